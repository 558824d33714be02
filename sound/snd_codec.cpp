// snd_codec.cpp: the codec list (WAV, then Ogg Vorbis) and the lookup that hides the formats.
// A requested name loses its extension and is tried with each codec's own in list order, so
// that game data may ship either format under the names the game asks for; a name that
// still carries a codec's extension after that (x.wav.ogg) is tried with that codec first.
// Also the stream helpers the codecs share.

#include "sound/snd_local.h"

static sndCodec_t *codecs;

void S_CodecRegister(sndCodec_t *codec) {
	codec->next = codecs;
	codecs = codec;
}

void S_CodecInit(void) {
	codecs = nullptr;
	S_CodecRegister(&ogg_codec);
	S_CodecRegister(&wav_codec);
}

void S_CodecShutdown(void) {
	codecs = nullptr;
}

static void *S_CodecTry(sndCodec_t *codec, const char *name, sndFormat_t *info) {
	return info ? codec->load(name, info) : (void *)codec->open(name);
}

// Loads (info given) or opens (info null) the sound through the codec list.
static void *S_CodecGetSound(const char *filename, sndFormat_t *info) {
	char localName[MAX_GAMEPATH];
	Y_strncpyz(localName, filename, sizeof(localName));
	COM_StripExtension(localName, localName, sizeof(localName));
	const char *ext = COM_GetExtension(localName);

	sndCodec_t *tried = nullptr;
	bool requestFailed = false;
	if (*ext) {
		if (!codecs) {
			Com_WPrintf("Failed to %s sound: " S_COLOR_WHITE "%s.\n", info ? "load" : "open", filename);
			return nullptr;
		}
		for (sndCodec_t *codec = codecs; codec; codec = codec->next) {
			if (Y_stricmp(ext, codec->ext))
				continue;
			if (void *rtn = S_CodecTry(codec, localName, info))
				return rtn;
			tried = codec;
			requestFailed = true;
			break;
		}
	}

	for (sndCodec_t *codec = codecs; codec; codec = codec->next) {
		if (codec == tried)
			continue;
		char altName[MAX_GAMEPATH];
		Com_sprintf(altName, sizeof(altName), "%s.%s", localName, codec->ext);
		if (void *rtn = S_CodecTry(codec, altName, info)) {
			if (requestFailed)
				Com_DPrintf(S_COLOR_YELLOW "WARNING: %s not present, using %s instead\n", filename, altName);
			return rtn;
		}
	}

	Com_WPrintf("Failed to %s sound: " S_COLOR_WHITE "%s.\n", info ? "load" : "open", filename);
	return nullptr;
}

void *S_CodecLoad(const char *filename, sndFormat_t *info) {
	return S_CodecGetSound(filename, info);
}

sndStream_t *S_CodecOpenStream(const char *filename) {
	return (sndStream_t *)S_CodecGetSound(filename, nullptr);
}

void S_CodecCloseStream(sndStream_t *stream) {
	stream->codec->close(stream);
}

int S_CodecReadStream(sndStream_t *stream, int bytes, void *buffer) {
	return stream->codec->read(stream, bytes, buffer);
}

// ---- Helpers of the codecs ----------------------------------------------------------------------------

sndStream_t *S_CodecUtilOpen(const char *filename, sndCodec_t *codec) {
	fileHandle_t file = 0;
	// A handle of its own: a stream keeps its position whoever else reads the archive.
	const int length = FS_FOpenFileRead(filename, &file, true);
	if (length < 0 || !file) {
		Com_DPrintf("Can't read sound file %s\n", filename);
		return nullptr;
	}
	sndStream_t *stream = (sndStream_t *)Z_Malloc(sizeof(sndStream_t));
	stream->codec = codec;
	stream->file = file;
	stream->length = length;
	return stream;
}

void S_CodecUtilClose(sndStream_t **stream) {
	FS_FCloseFile((*stream)->file);
	Z_Free(*stream);
	*stream = nullptr;
}

void *S_CodecTempAlloc(int size) {
	// The hunk raises a drop error when it cannot take a block; a size read from a file
	// answers "no memory" here instead. The margin covers the block's header and rounding.
	if (size < 0 || (int64_t)size + 64 > Hunk_MemoryRemaining())
		return nullptr;
	return Hunk_AllocateTempMemory(size);
}

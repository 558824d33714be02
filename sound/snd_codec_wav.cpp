// snd_codec_wav.cpp: the WAV (RIFF) reader. The header walk finds the "fmt " and "data"
// chunks, skipping others with their pad byte; only plain PCM of 8 or 16 bits, mono or
// stereo, at a positive rate is taken. A load reads the data chunk whole into temporary
// memory; a stream delivers it piece by piece.

#include "sound/snd_local.h"

static void *S_WAV_CodecLoad(const char *filename, sndFormat_t *info);
static sndStream_t *S_WAV_CodecOpenStream(const char *filename);
static int S_WAV_CodecReadStream(sndStream_t *stream, int bytes, void *buffer);
static void S_WAV_CodecCloseStream(sndStream_t *stream);

sndCodec_t wav_codec = {"wav", S_WAV_CodecLoad, S_WAV_CodecOpenStream, S_WAV_CodecReadStream,
                        S_WAV_CodecCloseStream, nullptr};

static int S_ReadLE(const byte *p, int bytes) {
	uint32_t v = 0;
	for (int i = bytes - 1; i >= 0; i--)
		v = v << 8 | p[i];
	return bytes == 2 ? (int)(int16_t)v : (int)v;
}

int S_FindRIFFChunk(fileHandle_t file, const char *id) {
	for (;;) {
		byte header[8];
		if (FS_Read(header, 4, file) != 4)
			return -1;
		if (FS_Read(header + 4, 4, file) != 4)
			return -1;
		const int length = S_ReadLE(header + 4, 4);
		if (length < 0) {
			Com_WPrintf("Negative chunk length\n");
			return -1;
		}
		if (!memcmp(header, id, 4))
			return length;
		// Chunks are padded to an even length. The skip only moves forward, and a skip past
		// the end leaves the next read short, so the walk always ends.
		FS_Seek(file, (long)(((int64_t)length + 1) & ~(int64_t)1), FS_SEEK_CUR);
	}
}

bool S_ReadRIFFHeader(fileHandle_t file, sndFormat_t *info) {
	byte riff[12];
	FS_Read(riff, sizeof(riff), file);  // "RIFF", a length and "WAVE": not looked at

	const int fmtLength = S_FindRIFFChunk(file, "fmt ");
	if (fmtLength < 0) {
		Com_Printf(S_COLOR_RED "ERROR: Couldn't find \"fmt\" chunk\n");
		return false;
	}
	byte fmt[16];
	if (fmtLength < (int)sizeof(fmt) || FS_Read(fmt, sizeof(fmt), file) != (int)sizeof(fmt))
		return false;
	const int tag = S_ReadLE(fmt, 2) & 0xFFFF;
	const int channels = S_ReadLE(fmt + 2, 2);
	const int rate = S_ReadLE(fmt + 4, 4);
	const int bits = S_ReadLE(fmt + 14, 2);
	if (bits < 8) {
		Com_Printf(S_COLOR_RED "ERROR: Less than 8 bit sound is not supported\n");
		return false;
	}
	// Only plain PCM as the mixer takes it: other tags, channel counts and widths would be
	// played as noise, and 0 channels would divide by zero below.
	if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate <= 0)
		return false;
	if (fmtLength > (int)sizeof(fmt))
		FS_Seek(file, (long)((((int64_t)fmtLength + 1) & ~(int64_t)1) - (int64_t)sizeof(fmt)), FS_SEEK_CUR);

	const int dataLength = S_FindRIFFChunk(file, "data");
	if (dataLength < 0) {
		Com_Printf(S_COLOR_RED "ERROR: Couldn't find \"data\" chunk\n");
		return false;
	}

	info->rate = rate;
	info->width = bits >> 3;
	info->channels = channels;
	info->dataofs = 0;
	info->size = dataLength;
	info->samples = dataLength / info->width / channels;
	return true;
}

static void *S_WAV_CodecLoad(const char *filename, sndFormat_t *info) {
	fileHandle_t file = 0;
	const int length = FS_FOpenFileRead(filename, &file, true);
	if (length < 0 || !file)
		return nullptr;

	// Data that runs past the end of the file would leave part of the block unread.
	if (!S_ReadRIFFHeader(file, info) || info->size > length - FS_FTell(file)) {
		FS_FCloseFile(file);
		Com_Printf(S_COLOR_RED "ERROR: Incorrect/unsupported format in \"%s\"\n", filename);
		return nullptr;
	}

	void *buffer = S_CodecTempAlloc(info->size);
	if (!buffer) {
		FS_FCloseFile(file);
		Com_Printf(S_COLOR_RED "ERROR: Out of memory reading \"%s\"\n", filename);
		return nullptr;
	}

	const int got = FS_Read(buffer, info->size, file);
	FS_FCloseFile(file);
	if (got != info->size) {
		Hunk_FreeTempMemory(buffer);
		Com_Printf(S_COLOR_RED "ERROR: Incorrect/unsupported format in \"%s\"\n", filename);
		return nullptr;
	}
	return buffer;
}

static sndStream_t *S_WAV_CodecOpenStream(const char *filename) {
	sndStream_t *stream = S_CodecUtilOpen(filename, &wav_codec);
	if (!stream)
		return nullptr;
	if (!S_ReadRIFFHeader(stream->file, &stream->info)) {
		S_CodecUtilClose(&stream);
		return nullptr;
	}
	return stream;
}

static int S_WAV_CodecReadStream(sndStream_t *stream, int bytes, void *buffer) {
	const int remaining = stream->info.size - stream->pos;
	if (remaining <= 0 || bytes <= 0)
		return 0;
	if (bytes > remaining)
		bytes = remaining;
	// Only what the file delivered counts: a data chunk may claim more than the file holds.
	const int got = FS_Read(buffer, bytes, stream->file);
	if (got <= 0)
		return 0;
	stream->pos += got;
	return got;
}

static void S_WAV_CodecCloseStream(sndStream_t *stream) {
	S_CodecUtilClose(&stream);
}

// snd_codec_ogg.cpp: the Ogg Vorbis reader over libvorbisfile, fed through four callbacks
// over the engine's file handles. Only seekable files with one logical bitstream are taken;
// they decode to 16-bit signed little-endian values, whatever the source.

#include "sound/snd_codec_ogg.h"

#include <cerrno>

#include "sound/snd_local.h"

static void *S_OGG_CodecLoad(const char *filename, sndFormat_t *info);
static sndStream_t *S_OGG_CodecOpenStream(const char *filename);
static int S_OGG_CodecReadStream(sndStream_t *stream, int bytes, void *buffer);
static void S_OGG_CodecCloseStream(sndStream_t *stream);

sndCodec_t ogg_codec = {"ogg", S_OGG_CodecLoad, S_OGG_CodecOpenStream, S_OGG_CodecReadStream,
                        S_OGG_CodecCloseStream, nullptr};

// ---- File callbacks -------------------------------------------------------------------------------

size_t S_OGG_Callback_read(void *ptr, size_t size, size_t nmemb, void *datasource) {
	if (!ptr) {
		errno = EFAULT;
		return 0;
	}
	if (!size || !nmemb) {
		errno = 0;
		return 0;
	}
	if (!datasource) {
		errno = EBADF;
		return 0;
	}
	sndStream_t *stream = (sndStream_t *)datasource;
	// One read never asks for more than a signed 32-bit count.
	const size_t want = nmemb > (size_t)INT32_MAX / size ? (size_t)INT32_MAX / size * size : size * nmemb;
	int got = FS_Read(ptr, (int)want, stream->file);
	if (got < 0)
		got = 0;
	const int64_t pos = (int64_t)stream->pos + got;
	stream->pos = pos > INT32_MAX ? INT32_MAX : (int)pos;
	return (size_t)got / size + ((size_t)got % size ? 1 : 0);
}

int S_OGG_Callback_seek(void *datasource, ogg_int64_t offset, int whence) {
	if (!datasource) {
		errno = EBADF;
		return -1;
	}
	sndStream_t *stream = (sndStream_t *)datasource;
	const int off = (int)offset;
	int64_t pos;
	int result;
	switch (whence) {
	case SEEK_SET:
		result = FS_Seek(stream->file, off, FS_SEEK_SET);
		pos = off;
		break;
	case SEEK_CUR:
		result = FS_Seek(stream->file, off, FS_SEEK_CUR);
		pos = (int64_t)stream->pos + off;
		break;
	case SEEK_END:
		result = FS_Seek(stream->file, off, FS_SEEK_END);
		pos = (int64_t)stream->length + off;
		break;
	default:
		errno = EINVAL;
		return -1;
	}
	if (result < 0)
		return result;
	stream->pos = (int)(pos < 0 ? 0 : pos > stream->length ? stream->length : pos);
	return 0;
}

int S_OGG_Callback_close(void *datasource) {
	return 0;  // the stream's owner closes the file
}

long S_OGG_Callback_tell(void *datasource) {
	if (!datasource) {
		errno = EBADF;
		return -1;
	}
	return FS_FTell(((sndStream_t *)datasource)->file);
}

const ov_callbacks S_OGG_Callbacks = {S_OGG_Callback_read, S_OGG_Callback_seek, S_OGG_Callback_close,
                                      S_OGG_Callback_tell};

// ---- The codec ---------------------------------------------------------------------------------------

static sndStream_t *S_OGG_CodecOpenStream(const char *filename) {
	if (!filename)
		return nullptr;
	sndStream_t *stream = S_CodecUtilOpen(filename, &ogg_codec);
	if (!stream)
		return nullptr;

	OggVorbis_File *vf = (OggVorbis_File *)Z_Malloc(sizeof(OggVorbis_File));
	// A failed open has already cleared the decoder.
	if (ov_open_callbacks(stream, vf, nullptr, 0, S_OGG_Callbacks) != 0) {
		Z_Free(vf);
		S_CodecUtilClose(&stream);
		return nullptr;
	}

	const vorbis_info *vi = ov_seekable(vf) && ov_streams(vf) == 1 ? ov_info(vf, 0) : nullptr;
	const ogg_int64_t frames = vi ? ov_pcm_total(vf, 0) : -1;
	// Mono or stereo whose decoded size a 32-bit count holds: the resampler and the raw
	// queue take no more channels, and the sizes below are 32-bit.
	if (!vi || vi->channels < 1 || vi->channels > 2 || vi->rate <= 0 || vi->rate > INT32_MAX || frames < 0 ||
	    frames * vi->channels * 2 > INT32_MAX) {
		ov_clear(vf);
		Z_Free(vf);
		S_CodecUtilClose(&stream);
		return nullptr;
	}

	stream->info.rate = (int)vi->rate;
	stream->info.width = 2;
	stream->info.channels = vi->channels;
	stream->info.samples = (int)frames;
	stream->info.size = (int)frames * vi->channels * 2;
	stream->info.dataofs = 0;
	stream->pos = 0;
	stream->ptr = vf;
	return stream;
}

static int S_OGG_CodecReadStream(sndStream_t *stream, int bytes, void *buffer) {
	if (!stream || !buffer || bytes <= 0)
		return 0;
	OggVorbis_File *vf = (OggVorbis_File *)stream->ptr;
	char *out = (char *)buffer;
	int total = 0;
	while (total < bytes) {
		int bitstream;
		const long got = ov_read(vf, out + total, bytes - total, 0, 2, 1, &bitstream);
		if (got <= 0)
			break;
		total += (int)got;
	}
	return total;
}

static void S_OGG_CodecCloseStream(sndStream_t *stream) {
	if (!stream)
		return;
	ov_clear((OggVorbis_File *)stream->ptr);
	Z_Free(stream->ptr);
	S_CodecUtilClose(&stream);
}

static void *S_OGG_CodecLoad(const char *filename, sndFormat_t *info) {
	if (!filename || !info)
		return nullptr;
	sndStream_t *stream = S_OGG_CodecOpenStream(filename);
	if (!stream)
		return nullptr;
	*info = stream->info;

	void *buffer = info->size > 0 ? S_CodecTempAlloc(info->size) : nullptr;
	if (!buffer) {
		S_OGG_CodecCloseStream(stream);
		return nullptr;
	}
	// All of it or nothing: a file that decodes to less than it declares would leave the
	// rest of the block unwritten.
	const int got = S_OGG_CodecReadStream(stream, info->size, buffer);
	S_OGG_CodecCloseStream(stream);
	if (got != info->size) {
		Com_DPrintf(S_COLOR_YELLOW "WARNING: %s decodes to %d of its %d bytes\n", filename, got, info->size);
		Hunk_FreeTempMemory(buffer);
		return nullptr;
	}
	return buffer;
}

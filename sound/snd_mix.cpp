// snd_mix.cpp: the mixer. It fills the device's ring from s_paintedtime up to a requested
// frame in blocks of at most 4096 frames: each block sums the raw samples (music and
// cinematic audio, already at their own volume), the one-shot channels and the loop
// channels into a paint buffer of 32-bit stereo pairs (sample units x 256), is replaced by
// a test tone when s_testSound asks, and is converted into the device's format: 16-bit,
// unsigned 8-bit, float or 32-bit integer, clamped rather than wrapped. While the window
// asks for silence the block goes to the shadow ring instead; a running video capture
// receives every converted block either way.
//
// All arithmetic on samples is integer except on the doppler path and the float output.
// A channel's chunk is found by walking its chain once per block; the inner loops then run
// a whole chunk at a time without further tests.

#include <cmath>

#include "sound/snd_local.h"

sndSamplePair_t paintbuffer[PAINTBUFFER_SIZE];
sndSamplePair_t s_rawsamples[MAX_RAW_SAMPLES];
int snd_vol;

static bool s_outputMuted;  // the last mix went to the shadow ring

// ---- Painting one channel ----------------------------------------------------------------------------

// The chunk that holds sample value offset of the sound (offset reduced into it); the chain
// starts over when it ends.
static const sndChunk_t *S_ChunkAt(const sfx_t *sc, int *offset) {
	const sndChunk_t *chunk = sc->soundData;
	while (*offset >= SND_CHUNK_SIZE) {
		*offset -= SND_CHUNK_SIZE;
		chunk = chunk->next ? chunk->next : sc->soundData;
	}
	return chunk;
}

// count frames at unit speed: value v adds (v x factor) >> 8, a chunk's run at a time.
template <int channels>
static void S_PaintRun(const sfx_t *sc, const sndChunk_t *chunk, int offset, sndSamplePair_t *out, int count,
                       int leftFactor, int rightFactor) {
	while (count > 0) {
		int n = (SND_CHUNK_SIZE - offset) / channels;
		if (n > count)
			n = count;
		const short *src = chunk->sndChunk + offset;
		for (int i = 0; i < n; i++) {
			const int l = src[i * channels];
			const int r = src[i * channels + channels - 1];
			out[i].left += (l * leftFactor) >> 8;
			out[i].right += (r * rightFactor) >> 8;
		}
		out += n;
		count -= n;
		offset = 0;
		chunk = chunk->next ? chunk->next : sc->soundData;
	}
}

// count frames at the channel's doppler scale: each output frame averages the source frames
// its window passes over. The window steps in whole frames, so a stereo sound's left and
// right values never trade places, and a sound's end leads back to its start (a doppler
// channel is always a loop).
static void S_PaintDoppler(const sndChannel_t *ch, const sfx_t *sc, int frame, sndSamplePair_t *out, int count,
                           int leftFactor, int rightFactor) {
	const int channels = sc->soundChannels;
	const int framesPerChunk = SND_CHUNK_SIZE / channels;
	const int length = sc->soundLength;
	frame %= length;
	int offset = frame * channels;
	const sndChunk_t *chunk = S_ChunkAt(sc, &offset);
	int inChunk = offset / channels;  // the frame's place in its chunk

	float pos = 0.0f;  // the window's start, in frames from where this run began
	int at = 0;        // the frames already read from there
	for (int i = 0; i < count; i++) {
		const int a = (int)pos;
		pos += ch->dopplerScale;
		const int b = (int)pos;
		float leftSum = 0.0f, rightSum = 0.0f;
		for (int j = a; j < b; j++) {
			// Step the reading frame up to j (it is at a when the window starts).
			for (; at < j; at++) {
				if (++frame == length) {
					frame = 0;
					chunk = sc->soundData;
					inChunk = 0;
				} else if (++inChunk == framesPerChunk) {
					chunk = chunk->next ? chunk->next : sc->soundData;
					inChunk = 0;
				}
			}
			leftSum += chunk->sndChunk[inChunk * channels];
			rightSum += chunk->sndChunk[inChunk * channels + channels - 1];
		}
		if (b == a)
			continue;
		const float divisor = (float)(256 * (b - a));
		out[i].left = (int)(leftSum * (float)leftFactor / divisor + (float)out[i].left);
		out[i].right = (int)(rightSum * (float)rightFactor / divisor + (float)out[i].right);
	}
}

// Adds count frames of the channel's sound, from its frame sampleOffset on, into the paint
// buffer from pair bufferOffset on.
static void S_PaintChannelFrom16_scalar(const sndChannel_t *ch, const sfx_t *sc, int count, int sampleOffset,
                                        int bufferOffset) {
	if (sc->soundChannels <= 0)
		return;
	const int leftFactor = ch->leftvol * snd_vol;
	const int rightFactor = ch->rightvol * snd_vol;
	sndSamplePair_t *out = paintbuffer + bufferOffset;

	if (ch->doppler && ch->dopplerScale != 1.0f) {
		S_PaintDoppler(ch, sc, sampleOffset, out, count, leftFactor, rightFactor);
		return;
	}
	int offset = sampleOffset * sc->soundChannels;
	const sndChunk_t *chunk = S_ChunkAt(sc, &offset);
	if (sc->soundChannels == 2)
		S_PaintRun<2>(sc, chunk, offset, out, count, leftFactor, rightFactor);
	else
		S_PaintRun<1>(sc, chunk, offset, out, count, leftFactor, rightFactor);
}

// A channel the mixer has nothing to paint from: silent, stopped, evicted or empty.
static bool S_Silent(const sndChannel_t *ch) {
	const sfx_t *sc = ch->thesfx;
	return !sc || (!ch->leftvol && !ch->rightvol) || !sc->soundData || sc->soundLength <= 0;
}

// The part of a one-shot sound inside the block [s_paintedtime, end). A sound that starts
// after the block's first frame (the play position moved back, s_mixOffset lowered) is
// painted from its own first frame on, never from before it.
static void S_PaintOneShot(const sndChannel_t *ch, int end) {
	const int64_t start = ch->startSample;
	const int64_t stop = start + ch->thesfx->soundLength;
	const int64_t from = start > s_paintedtime ? start : s_paintedtime;
	const int64_t to = stop < end ? stop : end;
	if (to > from)
		S_PaintChannelFrom16_scalar(ch, ch->thesfx, (int)(to - from), (int)(from - start), (int)(from - s_paintedtime));
}

// A loop channel over the whole block: every loop of a sound is at the same point of it at
// the same frame, and a sound shorter than the block is painted again where it ended.
static void S_PaintLoop(const sndChannel_t *ch, int end) {
	const int length = ch->thesfx->soundLength;
	int pos = s_paintedtime;
	while (pos - end < 0) {
		int offset = pos % length;
		if (offset < 0)
			offset += length;
		int count = end - pos;
		if (count > length - offset)
			count = length - offset;
		S_PaintChannelFrom16_scalar(ch, ch->thesfx, count, offset, pos - s_paintedtime);
		pos += count;
	}
}

// ---- Conversion into the device's format ------------------------------------------------------------

static inline int S_Clip16(int v) {
	v >>= 8;
	return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
}

static void S_WriteLinearBlastStereo16(short *out, const sndSamplePair_t *in, int frames) {
	for (int i = 0; i < frames; i++) {
		out[2 * i] = (short)S_Clip16(in[i].left);
		out[2 * i + 1] = (short)S_Clip16(in[i].right);
	}
}

// 16-bit stereo, in runs that stop at the end of the ring.
static void S_TransferStereo16(byte *out, int end) {
	const int ringFrames = dma.samples / 2;
	int t = s_paintedtime;
	while (t - end < 0) {
		const int pos = (int)((unsigned)t % (unsigned)ringFrames);
		int frames = ringFrames - pos;
		if (frames > end - t)
			frames = end - t;
		S_WriteLinearBlastStereo16((short *)out + pos * 2, paintbuffer + (t - s_paintedtime), frames);
		t += frames;
	}
}

struct S_Out8 {
	using type = byte;
	static byte From(int v) { return (byte)((S_Clip16(v) >> 8) + 128); }
};
struct S_Out16 {
	using type = short;
	static short From(int v) { return (short)S_Clip16(v); }
};
struct S_OutFloat {
	using type = float;
	static float From(int v) {
		v >>= 8;
		v = v > 32767 ? 32767 : v < -32767 ? -32767 : v;
		return (float)v * 3.0518509e-05f;
	}
};
struct S_Out32 {
	using type = int32_t;
	static int32_t From(int v) { return (int32_t)((uint32_t)S_Clip16(v) << 16); }
};

// Any format and one or two channels: value by value from (s_paintedtime x channels) mod
// samples, wrapping at the ring's end; a mono device takes the left values.
template <typename Format>
static void S_TransferPaintBuffer(byte *buffer, int end) {
	typename Format::type *out = (typename Format::type *)buffer;
	const int samples = dma.samples;
	const int frames = end - s_paintedtime;
	int pos = (int)(((int64_t)s_paintedtime * dma.channels) % samples);
	if (dma.channels == 2) {
		for (int i = 0; i < frames; i++) {
			out[pos] = Format::From(paintbuffer[i].left);
			pos = pos + 1 == samples ? 0 : pos + 1;
			out[pos] = Format::From(paintbuffer[i].right);
			pos = pos + 1 == samples ? 0 : pos + 1;
		}
	} else {
		for (int i = 0; i < frames; i++) {
			out[pos] = Format::From(paintbuffer[i].left);
			pos = pos + 1 == samples ? 0 : pos + 1;
		}
	}
}

// Other channel counts are never asked of the device; they, and unknown sample sizes, are
// left unwritten.
static void S_TransferBlock(byte *out, int end) {
	if (dma.channels != 1 && dma.channels != 2)
		return;
	if (dma.samplebits == 16 && dma.channels == 2)
		S_TransferStereo16(out, end);
	else if (dma.samplebits == 16)
		S_TransferPaintBuffer<S_Out16>(out, end);
	else if (dma.samplebits == 8)
		S_TransferPaintBuffer<S_Out8>(out, end);
	else if (dma.samplebits == 32 && dma.isfloat)
		S_TransferPaintBuffer<S_OutFloat>(out, end);
	else if (dma.samplebits == 32)
		S_TransferPaintBuffer<S_Out32>(out, end);
}

// The converted block to the video capture: one piece, or two when it runs past the ring's
// end (never more than the ring holds).
static void S_CaptureBlock(const byte *out, int end) {
	if (!s_capture.VideoRecording || !s_capture.VideoRecording() || !s_capture.WriteAVIAudioFrame)
		return;
	const int bytesPerValue = dma.samplebits / 8;
	const int values = (end - s_paintedtime) * dma.channels;
	const int pos = (int)(((int64_t)s_paintedtime * dma.channels) % dma.samples);
	const int first = values < dma.samples - pos ? values : dma.samples - pos;
	int second = values - first;
	if (second > pos)
		second = pos;
	s_capture.WriteAVIAudioFrame(out + pos * bytesPerValue, first * bytesPerValue);
	if (second > 0)
		s_capture.WriteAVIAudioFrame(out, second * bytesPerValue);
}

// ---- The mix -----------------------------------------------------------------------------------------

static void S_Silence(byte *buffer) {
	memset(buffer, dma.samplebits == 8 ? 0x80 : 0, (size_t)dma.samples * (size_t)(dma.samplebits / 8));
}

// The ring, or the shadow ring while the window asks for silence. Entering or leaving the
// silence starts the affected rings from silence.
static byte *S_ChooseOutput(void) {
	const bool muted = (gw_minimized && s_muteWhenMinimized->integer) ||
	                   (!gw_active && !gw_minimized && s_muteWhenUnfocused->integer);
	if (muted && !s_outputMuted) {
		S_Silence(dma.buffer);
	} else if (!muted && s_outputMuted) {
		S_Silence(dma.buffer);
		S_Silence(dma_buffer2);
	}
	s_outputMuted = muted;
	return muted ? dma_buffer2 : dma.buffer;
}

void S_PaintChannels(int endtime) {
	snd_vol = (int)(255 * s_volume->value);
	byte *out = S_ChooseOutput();

	while (s_paintedtime - endtime < 0) {
		const int end = endtime - s_paintedtime > PAINTBUFFER_SIZE ? s_paintedtime + PAINTBUFFER_SIZE : endtime;
		const int frames = end - s_paintedtime;
		memset(paintbuffer, 0, (size_t)frames * sizeof(paintbuffer[0]));

		if (s_rawend - s_paintedtime >= 0) {
			const int stop = s_rawend - end < 0 ? s_rawend : end;
			for (int t = s_paintedtime; t - stop < 0; t++) {
				const sndSamplePair_t &raw = s_rawsamples[t & (MAX_RAW_SAMPLES - 1)];
				paintbuffer[t - s_paintedtime].left += raw.left;
				paintbuffer[t - s_paintedtime].right += raw.right;
			}
		}

		for (const sndChannel_t &ch : s_channels)
			if (!S_Silent(&ch))
				S_PaintOneShot(&ch, end);
		for (int i = 0; i < numLoopChannels; i++)
			if (!S_Silent(&loop_channels[i]))
				S_PaintLoop(&loop_channels[i], end);

		if (s_testSound->integer) {
			for (int k = 0; k < frames; k++) {
				const int v = (int)(sin((s_paintedtime + k) * 0.1) * 5120000.0);
				paintbuffer[k].left = paintbuffer[k].right = v;
			}
		}

		S_TransferBlock(out, end);
		S_CaptureBlock(out, end);
		s_paintedtime = end;
	}
}

// sdl_snd.cpp: the audio device on SDL 2. The mixer paints into a ring buffer of samples
// while it holds the device lock; SDL's audio thread calls SNDDMA_AudioCallback, which
// copies the bytes asked for out of the ring from its own read position, wrapping at the
// ring's end as often as the request needs. The read position is the one value both
// threads touch outside the lock, so it is an atomic.

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "platform/sdl/sdl_public.h"
#include "sound/snd_device.h"

static SDL_AudioDeviceID sdlPlaybackDevice;
static std::atomic<bool> snd_inited;  // read by the callback: silence until it is set
static int dmasize;                   // the ring's size in bytes
static std::atomic<int> dmapos;       // the callback's read position, in samples

static cvar_t *s_sdlBits;
static cvar_t *s_sdlChannels;
static cvar_t *s_sdlDevSamps;
static cvar_t *s_sdlMixSamps;

// s_sdlMixSamps has no range; beyond this the ring (and its rounding) is cut here.
constexpr int MAX_RING_SAMPLES = 1 << 24;

int SNDDMA_RingSamples(int mixSamples, int deviceFrames, int channels) {
	long long samples = mixSamples ? mixSamples : (long long)deviceFrames * channels * 10;
	if (channels > 0)
		samples -= samples % channels;
	if (samples <= 1)
		return 1;
	if (samples > MAX_RING_SAMPLES)
		samples = MAX_RING_SAMPLES;
	int pow2 = 2;
	while (pow2 < samples)
		pow2 <<= 1;
	return pow2;
}

void SNDDMA_AudioCallback(void *userdata, Uint8 *stream, int len) {
	const int bytesPerSample = dma.samplebits / 8;
	int pos = dmapos.load(std::memory_order_relaxed) * bytesPerSample;
	if (pos >= dmasize) {
		dmapos.store(0, std::memory_order_relaxed);
		pos = 0;
	}
	if (!snd_inited.load(std::memory_order_acquire) || !dma.buffer || bytesPerSample <= 0 || dmasize <= 0) {
		memset(stream, 0, (size_t)len);
		return;
	}
	// A ring smaller than the request wraps more than once.
	while (len > 0) {
		const int chunk = len < dmasize - pos ? len : dmasize - pos;
		memcpy(stream, dma.buffer + pos, (size_t)chunk);
		stream += chunk;
		len -= chunk;
		pos += chunk;
		if (pos >= dmasize)
			pos = 0;
	}
	dmapos.store(pos / bytesPerSample, std::memory_order_relaxed);
}

static const char *SNDDMA_FormatName(SDL_AudioFormat format) {
	switch (format) {
	case AUDIO_U8: return "AUDIO_U8";
	case AUDIO_S8: return "AUDIO_S8";
	case AUDIO_U16LSB: return "AUDIO_U16LSB";
	case AUDIO_S16LSB: return "AUDIO_S16LSB";
	case AUDIO_U16MSB: return "AUDIO_U16MSB";
	case AUDIO_S16MSB: return "AUDIO_S16MSB";
	case AUDIO_F32LSB: return "AUDIO_F32LSB";
	case AUDIO_F32MSB: return "AUDIO_F32MSB";
	default: return nullptr;
	}
}

bool SNDDMA_Init(void) {
	if (snd_inited)
		return true;

	const int flags = CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT;
	s_sdlBits = Cvar_Get("s_sdlBits", "16", flags, "8", "16", CV_INTEGER);
	s_sdlChannels = Cvar_Get("s_sdlChannels", "2", flags, "1", "2", CV_INTEGER);
	s_sdlDevSamps = Cvar_Get("s_sdlDevSamps", "0", flags, "0", "2048", CV_INTEGER);
	s_sdlMixSamps = Cvar_Get("s_sdlMixSamps", "0", flags, nullptr, nullptr, CV_INTEGER);

	Com_Printf("SDL_Init( SDL_INIT_AUDIO )... ");
	if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
		Com_Printf("FAILED (%s)\n", SDL_GetError());
		return false;
	}
	Com_Printf("OK\n");
	Com_Printf("SDL audio driver is \"%s\".\n", SDL_GetCurrentAudioDriver());

	SDL_AudioSpec desired = {};
	const int khz = s_khz ? s_khz->integer : 22;
	desired.freq = khz == 44 ? 44100 : khz == 48 ? 48000 : khz == 11 ? 11025 : 22050;
	desired.format = s_sdlBits->integer == 16 ? AUDIO_S16SYS : AUDIO_U8;
	if (s_sdlDevSamps->integer)
		desired.samples = (Uint16)s_sdlDevSamps->integer;
	else if (desired.freq <= 11025)
		desired.samples = 256;
	else if (desired.freq <= 22050)
		desired.samples = 512;
	else if (desired.freq <= 44100)
		desired.samples = 1024;
	else
		desired.samples = 2048;
	desired.channels = (Uint8)s_sdlChannels->integer;
	desired.callback = SNDDMA_AudioCallback;

	SDL_AudioSpec obtained = {};
	// The rate and the sample format may change (the mixer writes any of them); the channel
	// count may not, since the mixer paints one or two: SDL converts for other layouts.
	sdlPlaybackDevice = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained,
	                                        SDL_AUDIO_ALLOW_ANY_CHANGE & ~SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
	if (!sdlPlaybackDevice) {
		Com_Printf("SDL_OpenAudioDevice() failed: %s\n", SDL_GetError());
		SDL_QuitSubSystem(SDL_INIT_AUDIO);
		return false;
	}

	Com_Printf("%s:\n", "SDL_AudioSpec");
	const char *formatName = SNDDMA_FormatName(obtained.format);
	if (formatName)
		Com_Printf("  Format:   %s\n", formatName);
	else
		Com_Printf("  Format:   " S_COLOR_RED "UNKNOWN\n");
	Com_Printf("  Freq:     %d\n", obtained.freq);
	Com_Printf("  Samples:  %d\n", obtained.samples);
	Com_Printf("  Channels: %d\n", obtained.channels);

	const int samples = SNDDMA_RingSamples(s_sdlMixSamps->integer, obtained.samples, obtained.channels);
	dma.channels = obtained.channels;
	dma.samples = samples;
	dma.fullsamples = samples / obtained.channels;
	dma.submission_chunk = 1;
	dma.samplebits = SDL_AUDIO_BITSIZE(obtained.format);
	dma.isfloat = SDL_AUDIO_ISFLOAT(obtained.format) ? 1 : 0;
	dma.speed = obtained.freq;
	dmasize = samples * (dma.samplebits / 8);
	dmapos = 0;
	dma.buffer = (byte *)calloc(1, (size_t)dmasize);
	if (!dma.buffer) {
		Com_Printf("SDL audio: no memory for a ring of %d bytes\n", dmasize);
		SNDDMA_Shutdown();
		return false;
	}

	Com_Printf("Starting SDL audio callback...\n");
	SDL_PauseAudioDevice(sdlPlaybackDevice, 0);
	Com_Printf("SDL audio initialized.\n");
	snd_inited.store(true, std::memory_order_release);
	return true;
}

// The device falls silent before it closes: no callback copies from a ring that is about to go.
void SNDDMA_Shutdown(void) {
	snd_inited.store(false, std::memory_order_release);
	if (sdlPlaybackDevice) {
		Com_Printf("Closing SDL audio playback device...\n");
		SDL_CloseAudioDevice(sdlPlaybackDevice);
		Com_Printf("SDL audio playback device closed.\n");
		sdlPlaybackDevice = 0;
	}
	SDL_QuitSubSystem(SDL_INIT_AUDIO);
	free(dma.buffer);
	dma.buffer = nullptr;
	dmasize = 0;
	dmapos = 0;
	Com_Printf("SDL audio shut down.\n");
}

int SNDDMA_GetDMAPos(void) {
	return dmapos.load(std::memory_order_relaxed);
}

void SNDDMA_BeginPainting(void) {
	SDL_LockAudioDevice(sdlPlaybackDevice);
}

void SNDDMA_Submit(void) {
	SDL_UnlockAudioDevice(sdlPlaybackDevice);
}

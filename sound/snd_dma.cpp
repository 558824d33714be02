// snd_dma.cpp: the base sound system over the audio device. Start-up opens the device,
// chooses the shadow ring the mixer paints while muted and fills the dispatch table;
// shutdown, stopping, clearing and muting reset it as a whole. Once per client frame the
// update takes the play position from the device's read position (or from the video frame
// rate while a capture runs), retires finished channels and starts new ones, tops the raw
// ring up from the music stream and mixes a little ahead of the play position. Raw samples
// (music and cinematic audio) are converted to the device rate into a ring of 16384 frames
// that the mixer reads.

#include "sound/snd_local.h"

bool s_soundStarted;
bool s_soundMuted;
int s_soundtime;
int s_paintedtime;
int s_rawend;

byte buffer2[65536];
byte *dma_buffer2;

cvar_t *s_mixAhead;
cvar_t *s_mixOffset;
cvar_t *s_debug;
cvar_t *s_testSound;

sndChannel_t s_channels[MAX_CHANNELS];
sndChannel_t loop_channels[MAX_CHANNELS];
int numLoopChannels;
sndChannel_t *freelist;
sndLoop_t loopSounds[MAX_LOOPSOUNDS];

sndStream_t *s_backgroundStream;
char s_backgroundLoop[MAX_GAMEPATH];

static float s_ownFrameRemainder;
sndCapture_t s_capture;

// The update's own state: how often the device's read position wrapped, where it read last,
// the play position and the engine clock of the last mix.
static int s_buffers;
static int s_oldsamplepos;
static int s_lastSoundTime = -1;
static int s_lastMixClock;

// The ring's byte size as the device record gives it.
static int S_RingBytes(void) {
	return dma.samples * dma.samplebits / 8;
}

// ---- Music stream ---------------------------------------------------------------------------------

void S_Base_StopBackgroundTrack(void) {
	if (!s_backgroundStream)
		return;
	S_CodecCloseStream(s_backgroundStream);
	s_backgroundStream = nullptr;
	s_rawend = 0;
}

// ---- Clearing, stopping, muting ---------------------------------------------------------------------

void S_Base_ClearSoundBuffer(void) {
	if (!s_soundStarted)
		return;

	memset(loopSounds, 0, sizeof(loopSounds));
	memset(loop_channels, 0, sizeof(loop_channels));
	numLoopChannels = 0;

	// Channel 95 is handed out first, channel 0 last.
	memset(s_channels, 0, sizeof(s_channels));
	freelist = &s_channels[0];
	for (int i = 1; i < MAX_CHANNELS; i++) {
		s_channels[i].nextFree = freelist;
		freelist = &s_channels[i];
	}
	Com_DPrintf("Channel memory manager started\n");

	s_rawend = 0;

	SNDDMA_BeginPainting();
	if (dma.buffer)
		memset(dma.buffer, dma.samplebits == 8 ? 0x80 : 0, (size_t)S_RingBytes());
	SNDDMA_Submit();
}

void S_Base_StopAllSounds(void) {
	if (!s_soundStarted)
		return;
	S_Base_StopBackgroundTrack();
	S_Base_ClearSoundBuffer();
}

void S_Base_DisableSounds(void) {
	S_Base_StopAllSounds();
	s_soundMuted = true;
}

// ---- The device report ---------------------------------------------------------------------------------

void S_Base_SoundInfo(void) {
	Com_Printf("----- Sound Info -----\n");
	if (!s_soundStarted) {
		Com_Printf("sound system not started\n");
	} else {
		Com_Printf("%5d channels\n", dma.channels);
		Com_Printf("%5d samples\n", dma.samples);
		Com_Printf("%5d samplebits (%s)\n", dma.samplebits, dma.isfloat ? "float" : "int");
		Com_Printf("%5d submission_chunk\n", dma.submission_chunk);
		Com_Printf("%5d speed\n", dma.speed);
		Com_Printf("%p dma buffer\n", (void *)dma.buffer);
		if (s_backgroundStream)
			Com_Printf("Background file: %s\n", s_backgroundLoop);
		else
			Com_Printf("No background file.\n");
	}
	Com_Printf("----------------------\n");
}

// ---- Start-up and shutdown ---------------------------------------------------------------------------

void S_Base_Shutdown(void) {
	if (!s_soundStarted)
		return;

	SNDDMA_Shutdown();
	// Kept for the next start of the sound system, which finds the pool of the same size again.
	if (com_dedicated && com_dedicated->integer)
		SND_shutdown();

	s_soundStarted = false;
	s_numSfx = 0;  // the next registration builds the table again

	if (dma_buffer2 != buffer2)
		free(dma_buffer2);
	dma_buffer2 = nullptr;
}

bool S_Base_Init(sndDispatch_t *table) {
	if (!table)
		return false;

	S_RegisterKHz();
	s_mixAhead = Cvar_Get("s_mixAhead", "0.2", CVAR_ARCHIVE | CVAR_NODEFAULT, "0.001", "0.5", CV_FLOAT);
	s_mixOffset = Cvar_Get("s_mixOffset", "0", CVAR_ARCHIVE | CVAR_NODEFAULT | CVAR_DEVELOPER, "0", "0.5", CV_FLOAT);
	s_debug = Cvar_Get("s_debug", "0", CVAR_CHEAT, "0", "2", CV_INTEGER);
	s_testSound = Cvar_Get("s_testSound", "0", CVAR_CHEAT, "0", "1", CV_INTEGER);

	if (!SNDDMA_Init())
		return false;

	// The shadow ring must match the device's whenever the output may be muted; without it
	// there is no sound system.
	const int ringBytes = S_RingBytes();
	if (ringBytes > (int)sizeof(buffer2)) {
		dma_buffer2 = (byte *)calloc(1, (size_t)ringBytes);
		if (!dma_buffer2) {
			Com_Printf("Sound: no memory for a shadow ring of %d bytes\n", ringBytes);
			SNDDMA_Shutdown();
			return false;
		}
	} else {
		dma_buffer2 = buffer2;
	}

	s_soundStarted = true;
	s_soundMuted = true;
	S_ClearSfxHash();
	s_soundtime = 0;
	s_paintedtime = 0;
	// A fresh device reads from the start of its ring.
	s_buffers = 0;
	s_oldsamplepos = 0;
	s_lastSoundTime = -1;
	s_lastMixClock = 0;

	S_Base_StopAllSounds();

	table->Shutdown = S_Base_Shutdown;
	table->StartSound = S_Base_StartSound;
	table->StartLocalSound = S_Base_StartLocalSound;
	table->StartBackgroundTrack = S_Base_StartBackgroundTrack;
	table->StopBackgroundTrack = S_Base_StopBackgroundTrack;
	table->RawSamples = S_Base_RawSamples;
	table->StopAllSounds = S_Base_StopAllSounds;
	table->ClearLoopingSounds = S_Base_ClearLoopingSounds;
	table->AddLoopingSound = S_Base_AddLoopingSound;
	table->AddRealLoopingSound = S_Base_AddRealLoopingSound;
	table->StopLoopingSound = S_Base_StopLoopingSound;
	table->Respatialize = S_Base_Respatialize;
	table->UpdateEntityPosition = S_Base_UpdateEntityPosition;
	table->Update = S_Base_Update;
	table->DisableSounds = S_Base_DisableSounds;
	table->BeginRegistration = S_Base_BeginRegistration;
	table->RegisterSound = S_Base_RegisterSound;
	table->ClearSoundBuffer = S_Base_ClearSoundBuffer;
	table->SoundInfo = S_Base_SoundInfo;
	table->SoundList = S_Base_SoundList;
	return true;
}

// ---- Raw samples ---------------------------------------------------------------------------------------

// One input value as 16 bits: 8-bit values are unsigned, 16-bit little-endian signed.
template <int width>
static inline int S_RawValue(const byte *data, int64_t index) {
	if (width == 1)
		return (data[index] - 128) * 256;
	short v;
	memcpy(&v, data + index * 2, 2);
	return v;
}

// Frames at the rate's step, source frame (int)(i x scale) for output frame i, until the
// source runs out.
template <int width, int channels>
static void S_RawResample(int samples, float scale, const byte *data, int intVolume) {
	for (int i = 0;; i++) {
		const int src = (int)((float)i * scale);
		if (src >= samples)
			break;
		sndSamplePair_t &pair = s_rawsamples[s_rawend & (MAX_RAW_SAMPLES - 1)];
		s_rawend++;
		pair.left = S_RawValue<width>(data, (int64_t)src * channels) * intVolume;
		pair.right = S_RawValue<width>(data, (int64_t)src * channels + channels - 1) * intVolume;
	}
}

void S_Base_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume) {
	if (!s_soundStarted || s_soundMuted)
		return;

	if (s_rawend - s_soundtime < 0) {
		Com_DPrintf("S_RawSamples: resetting minimum: %i < %i\n", s_rawend, s_soundtime);
		s_rawend = s_soundtime;
	}

	// A rate that is not positive would never advance through the source.
	if (samples <= 0 || rate <= 0 || !data)
		return;
	const int intVolume = (int)(256 * volume);
	const float scale = (float)rate / (float)dma.speed;

	if (channels == 2 && width == 2 && scale == 1.0f) {
		for (int i = 0; i < samples; i++) {
			sndSamplePair_t &pair = s_rawsamples[s_rawend & (MAX_RAW_SAMPLES - 1)];
			s_rawend++;
			pair.left = S_RawValue<2>(data, (int64_t)i * 2) * intVolume;
			pair.right = S_RawValue<2>(data, (int64_t)i * 2 + 1) * intVolume;
		}
	} else if (channels == 2 && width == 2) {
		S_RawResample<2, 2>(samples, scale, data, intVolume);
	} else if (channels == 1 && width == 2) {
		S_RawResample<2, 1>(samples, scale, data, intVolume);
	} else if (channels == 2 && width == 1) {
		S_RawResample<1, 2>(samples, scale, data, intVolume);
	} else if (channels == 1 && width == 1) {
		S_RawResample<1, 1>(samples, scale, data, intVolume);
	}

	if (s_rawend - s_soundtime > MAX_RAW_SAMPLES)
		Com_DPrintf("S_RawSamples: overflowed %i > %i\n", s_rawend, s_soundtime);
}

// ---- Music ---------------------------------------------------------------------------------------------

// Set while the stream is a loop file opened at the end of the previous one that has yielded
// no frame yet: if it ends too, the music stops instead of reopening it without end.
static bool s_backgroundFresh;

// Opens name as the music stream (closing the current one, leaving s_rawend alone); no music
// when it cannot be opened or the raw queue could not take it.
static void S_OpenBackgroundStream(const char *name) {
	if (s_backgroundStream) {
		S_CodecCloseStream(s_backgroundStream);
		s_backgroundStream = nullptr;
	}
	s_backgroundFresh = false;

	sndStream_t *stream = S_CodecOpenStream(name);
	if (!stream) {
		Com_WDPrintf("Couldn't open music file: %s\n", name);
		return;
	}
	const sndFormat_t &info = stream->info;
	// Only what the raw queue converts can play: anything else would be read to its end
	// without a frame queued, and its loop reopened without end.
	const bool usable =
	    (info.channels == 1 || info.channels == 2) && (info.width == 1 || info.width == 2) && info.rate > 0;
	if (!usable || info.channels != 2 || info.rate != 22050)
		Com_WDPrintf("Music file %s is not 22k stereo\n", name);
	if (!usable) {
		S_CodecCloseStream(stream);
		return;
	}
	s_backgroundStream = stream;
}

void S_Base_StartBackgroundTrack(const char *intro, const char *loop) {
	if (!intro)
		intro = "";
	if (!loop || !loop[0])
		loop = intro;
	Com_DPrintf("S_StartBackgroundTrack( %s, %s )\n", intro, loop);
	if (!intro[0]) {
		S_Base_StopBackgroundTrack();
		return;
	}
	char loopName[MAX_GAMEPATH];  // loop may be the current loop name itself
	Y_strncpyz(loopName, loop, sizeof(loopName));
	Y_strncpyz(s_backgroundLoop, loopName, sizeof(s_backgroundLoop));
	S_OpenBackgroundStream(intro);
}

void S_UpdateBackgroundTrack(void) {
	if (!s_backgroundStream || s_musicVolume->value == 0.0f)
		return;
	if (s_rawend - s_soundtime < 0)
		s_rawend = s_soundtime;

	// Read on the update's stack, never allocated: at most 30000 bytes a time.
	short raw[15000];
	while (s_rawend - s_soundtime <= MAX_RAW_SAMPLES - 1) {
		const sndFormat_t &info = s_backgroundStream->info;
		const int frameBytes = info.width * info.channels;
		const int64_t room = MAX_RAW_SAMPLES - (s_rawend - s_soundtime);
		int64_t fileFrames = room * info.rate / dma.speed;
		if (fileFrames == 0)
			break;
		int64_t bytes = fileFrames * frameBytes;
		if (bytes > (int64_t)sizeof(raw)) {
			bytes = sizeof(raw);
			fileFrames = bytes / frameBytes;
		}

		const int got = S_CodecReadStream(s_backgroundStream, (int)bytes, raw);
		if (got < bytes)
			fileFrames = got / frameBytes;

		if (got > 0) {
			if (fileFrames > 0) {
				S_Base_RawSamples((int)fileFrames, info.rate, info.width, info.channels, (const byte *)raw,
				                  s_musicVolume->value);
				s_backgroundFresh = false;
			}
			continue;
		}

		// The file ended: the loop file follows, unless it was the loop file just opened.
		if (s_backgroundFresh) {
			Com_WDPrintf("Music file %s holds no sound\n", s_backgroundLoop);
			S_CodecCloseStream(s_backgroundStream);
			s_backgroundStream = nullptr;
			return;
		}
		S_OpenBackgroundStream(s_backgroundLoop);
		if (!s_backgroundStream)
			return;
		s_backgroundFresh = true;
	}
}

// ---- The update ----------------------------------------------------------------------------------------

// The play position from the device's read position, counting the wraps of the ring; the mix
// starts s_mixOffset after it.
static void S_GetSoundtime(void) {
	if (s_capture.VideoRecording && s_capture.VideoRecording()) {
		// Sound time follows the video: one video frame of sound per update.
		float *remainder = s_capture.soundFrameRemainder ? s_capture.soundFrameRemainder : &s_ownFrameRemainder;
		float fps = Cvar_VariableValue("cl_aviFrameRate");
		if (fps > 1000.0f)
			fps = 1000.0f;
		if (!(fps >= 1.0f))
			fps = 1.0f;
		float duration = (float)dma.speed / fps;
		if (duration < 1.0f)
			duration = 1.0f;
		duration += *remainder;
		s_soundtime += (int)duration;
		*remainder = duration - (float)(int)duration;
		return;
	}

	const int samplepos = SNDDMA_GetDMAPos();
	if (samplepos < s_oldsamplepos) {
		s_buffers++;
		// Frame numbers stay far from the 32-bit limit: after some hours, start over.
		if (s_paintedtime > 0x40000000) {
			s_buffers = 0;
			S_Base_StopAllSounds();
		}
	}
	s_oldsamplepos = samplepos;
	s_soundtime = s_buffers * dma.fullsamples + samplepos / dma.channels;
	s_paintedtime = (int)((float)dma.speed * s_mixOffset->value + (float)s_soundtime);
}

void S_Base_Update(int msec) {
	if (!s_soundStarted || s_soundMuted)
		return;

	if (s_debug->integer == 2) {
		int total = 0;
		for (const sndChannel_t &ch : s_channels) {
			if (ch.thesfx && (ch.leftvol || ch.rightvol)) {
				Com_Printf("%d %d %s\n", ch.leftvol, ch.rightvol, ch.thesfx->soundName);
				total++;
			}
		}
		Com_Printf("----(%i)---- painted: %i\n", total, s_paintedtime);
	}

	const int now = s_clock();
	S_GetSoundtime();
	if (s_soundtime == s_lastSoundTime)
		return;
	s_lastSoundTime = s_soundtime;

	for (sndChannel_t &ch : s_channels) {
		if (!ch.thesfx)
			continue;
		if (ch.startSample == START_AT_NEXT_MIX)
			ch.startSample = s_paintedtime;
		else if ((int64_t)ch.startSample + ch.thesfx->soundLength - s_soundtime <= 0)
			S_ChannelFree(&ch);
	}

	// At least s_mixAhead seconds, and at least one and a half of the longer of the frame and
	// the time since the last mix.
	const int elapsed = msec > now - s_lastMixClock ? msec : now - s_lastMixClock;
	float byTime = (float)elapsed * (0.0015f * (float)dma.speed);
	if (byTime > (float)0x40000000)
		byTime = (float)0x40000000;  // a clock that jumped far: the ring's cap below holds anyway
	const int byFrame = (int)byTime;
	const int bySetting = (int)((float)dma.speed * s_mixAhead->value);
	const int ahead = byFrame > bySetting ? byFrame : bySetting;

	const int64_t chunk = dma.submission_chunk > 0 ? dma.submission_chunk : 1;
	int64_t endtime = ((int64_t)s_paintedtime + ahead + chunk - 1) & ~(chunk - 1);
	// Never more than one whole ring ahead of the play position (nor behind it).
	if (endtime < s_soundtime || endtime - s_soundtime > dma.fullsamples)
		endtime = (int64_t)s_soundtime + dma.fullsamples;

	S_UpdateBackgroundTrack();

	SNDDMA_BeginPainting();
	S_PaintChannels((int)endtime);
	SNDDMA_Submit();

	s_lastMixClock = now;
}

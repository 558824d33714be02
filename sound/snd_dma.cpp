// snd_dma.cpp: the base sound system's start-up and shutdown over the audio device, and the
// calls that reset it as a whole: stopping and clearing everything, muting, and the device
// report. S_Base_Init opens the device, chooses the shadow ring the mixer paints while muted
// and fills the dispatch table; the slots whose work the channel code, the mixer and the
// update do come from snd_pending.cpp.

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

	S_Base_StopAllSounds();

	table->Shutdown = S_Base_Shutdown;
	S_FillPendingSlots(table);  // slots 1 to 3, 5 and 7 to 13
	table->StopBackgroundTrack = S_Base_StopBackgroundTrack;
	table->StopAllSounds = S_Base_StopAllSounds;
	table->DisableSounds = S_Base_DisableSounds;
	table->BeginRegistration = S_Base_BeginRegistration;
	table->RegisterSound = S_Base_RegisterSound;
	table->ClearSoundBuffer = S_Base_ClearSoundBuffer;
	table->SoundInfo = S_Base_SoundInfo;
	table->SoundList = S_Base_SoundList;
	return true;
}

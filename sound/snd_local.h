// snd_local.h: the sound system's own records and the state its files share: the
// dispatch table the S_ entry points forward through (snd_main.cpp), the base system's
// start-up, update cycle, raw samples and music (snd_dma.cpp), the channels, looping
// sounds and the listener (snd_channels.cpp), the mixer (snd_mix.cpp), the sound table and
// chunk pool (snd_mem.cpp), and the codec list with its WAV and Ogg Vorbis readers
// (snd_codec*.cpp).
#pragma once

#include <cstdlib>

#include "core/common.h"
#include "sound/snd_public.h"

// ---- Dispatch table --------------------------------------------------------------------------
// The base system fills every slot when it starts; an empty slot means no sound system, and
// each S_ forwarder then does nothing (answering 0).
struct sndDispatch_t {
	void (*Shutdown)(void);  // closes the device; keeps the sample memory (except dedicated)
	// Starts a one-shot sound: at origin, or following the entity when origin is null.
	void (*StartSound)(const vec3_t origin, int entnum, int entchannel, sfxHandle_t sfx);
	void (*StartLocalSound)(sfxHandle_t sfx, int channelNum);  // on the listener's own entity
	void (*StartBackgroundTrack)(const char *intro, const char *loop);  // loop null/empty: intro
	void (*StopBackgroundTrack)(void);
	// Queues PCM (width 1 or 2 bytes, 1 or 2 channels) at the raw-sample end.
	void (*RawSamples)(int samples, int rate, int width, int channels, const byte *data, float volume);
	void (*StopAllSounds)(void);  // channels, loops, raw samples and music; silences the ring
	void (*ClearLoopingSounds)(bool killall);
	void (*AddLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
	void (*AddRealLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
	void (*StopLoopingSound)(int entityNum);
	void (*Respatialize)(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater);
	void (*UpdateEntityPosition)(int entityNum, const vec3_t origin);
	void (*Update)(int msec);       // once per client frame: sound time, channels, music, mix
	void (*DisableSounds)(void);    // stops everything, mutes until the next registration
	void (*BeginRegistration)(void);  // unmutes; builds the table on its first call
	sfxHandle_t (*RegisterSound)(const char *sample, bool compressed);  // 0 on any failure
	void (*ClearSoundBuffer)(void);  // channels and loops forgotten, the ring silenced
	void (*SoundInfo)(void);         // the device report
	void (*SoundList)(void);         // the table report
};
static_assert(sizeof(sndDispatch_t) == 20 * sizeof(void (*)(void)), "20 slots");

extern sndDispatch_t si;

// ---- Base system (snd_dma.cpp) --------------------------------------------------------------
bool S_Base_Init(sndDispatch_t *table);  // false for a null table or a device that did not open
void S_Base_StopAllSounds(void);
void S_Base_Update(int msec);
void S_Base_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume);
void S_Base_StartBackgroundTrack(const char *intro, const char *loop);
void S_Base_StopBackgroundTrack(void);
// Tops the raw ring up from the music stream, opening the loop file at each end.
void S_UpdateBackgroundTrack(void);

extern bool s_soundStarted;  // the device is open and the base system runs
extern bool s_soundMuted;    // nothing starts, nothing mixes, until the next registration
extern int s_paintedtime;    // frames: the end of the last mix
extern byte *dma_buffer2;    // the shadow ring the mixer paints while muted
extern byte buffer2[65536];  // the shadow ring while the device's ring is at most this large

extern cvar_t *s_musicVolume;
extern cvar_t *s_doppler;
extern cvar_t *s_muteWhenUnfocused;
extern cvar_t *s_muteWhenMinimized;
extern cvar_t *s_mixAhead;
extern cvar_t *s_mixOffset;
extern cvar_t *s_debug;
extern cvar_t *s_testSound;

// The engine clock as the sound table reads it (last use, eviction); tests put their own here.
extern int (*s_clock)(void);

// ---- Channels, looping sounds and the listener (snd_channels.cpp) -------------------------------
struct sfx_t;

constexpr int MAX_CHANNELS = 96;
constexpr int MAX_LOOPSOUNDS = 1024;  // one slot per entity number
constexpr int START_AT_NEXT_MIX = 0x7fffffff;  // a start sample the update resolves
// The number the server gives the world in its traces: its sounds are never refused as
// duplicates of the same millisecond.
constexpr int SND_ENTITYNUM_WORLD = MAX_LOOPSOUNDS - 2;

struct sndChannel_t {
	int allocTime;    // engine clock when taken
	int startSample;  // sound-time frame of the sound's first frame, or START_AT_NEXT_MIX
	int entnum;
	int entchannel;
	int leftvol, rightvol;  // 0..255 after spatialisation
	int master_vol;         // 0..255 before it
	float dopplerScale;
	vec3_t origin;
	bool fixed_origin;
	sfx_t *thesfx;           // null while free or stopped
	bool doppler;
	sndChannel_t *nextFree;  // the free list's link, only while free
};

struct sndLoop_t {
	vec3_t origin;
	vec3_t velocity;
	sfx_t *sfx;
	int mergeFrame;
	bool active;
	bool kill;
	bool doppler;
	float dopplerScale;
};

extern sndChannel_t s_channels[MAX_CHANNELS];
extern sndChannel_t loop_channels[MAX_CHANNELS];
extern int numLoopChannels;
extern sndChannel_t *freelist;
extern sndLoop_t loopSounds[MAX_LOOPSOUNDS];

extern int listener_number;
extern vec3_t listener_origin;
extern vec3_t listener_axis[3];  // forward, left, up as the client game hands them in

void S_Base_StartSound(const vec3_t origin, int entnum, int entchannel, sfxHandle_t sfx);
void S_Base_StartLocalSound(sfxHandle_t sfx, int channelNum);
void S_Base_ClearLoopingSounds(bool killall);
void S_Base_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_Base_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_Base_StopLoopingSound(int entityNum);
void S_Base_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater);
void S_Base_UpdateEntityPosition(int entityNum, const vec3_t origin);
// The left and right volume of a sound at origin for the current listener.
void S_SpatializeOrigin(const vec3_t origin, int master_vol, int *left_vol, int *right_vol);
// Merges the active looping sounds into the loop channels; the end of every respatialisation.
void S_AddLoopSounds(void);
// Puts a finished channel back at the front of the free list.
void S_ChannelFree(sndChannel_t *ch);

// ---- Mixer (snd_mix.cpp) -------------------------------------------------------------------------
struct sndSamplePair_t {
	int left;
	int right;  // sample units times 256: full scale at unit volume is 32767 * 256
};

constexpr int PAINTBUFFER_SIZE = 4096;  // frames mixed per block
constexpr int MAX_RAW_SAMPLES = 16384;  // frames of music and cinematic audio queued ahead

extern sndSamplePair_t paintbuffer[PAINTBUFFER_SIZE];
extern sndSamplePair_t s_rawsamples[MAX_RAW_SAMPLES];  // frame t at t % MAX_RAW_SAMPLES
extern int snd_vol;  // 255 x s_volume, at every mix

// Mixes from s_paintedtime up to endtime into the ring (the shadow ring while muted) and
// leaves s_paintedtime there. Called with the device locked.
void S_PaintChannels(int endtime);

// ---- Sound table and sample memory (snd_mem.cpp) -------------------------------------------------
constexpr int MAX_SFX = 4096;
constexpr int SFX_HASH_SIZE = 128;
constexpr int SND_CHUNK_SIZE = 1024;  // sample values per chunk (512 stereo frames)
constexpr int SND_CHUNK_BYTES = 2064;  // what the pool and its report count per chunk

struct sndChunk_t {
	short sndChunk[SND_CHUNK_SIZE];
	sndChunk_t *next;  // the sound's next chunk, or the free list's
	int size;          // sample values stored
	int reserved;
};
static_assert(sizeof(sndChunk_t) == SND_CHUNK_BYTES, "chunk record size");

struct sfx_t {
	sndChunk_t *soundData;  // first chunk, null while not in memory
	bool defaultSound;      // no codec loaded the file: registration answers 0
	bool inMemory;          // a load was tried and its result is current
	int soundLength;        // frames at the device rate
	int soundChannels;      // 1 or 2
	char soundName[MAX_GAMEPATH];
	int lastTimeUsed;       // engine clock of the last start or load
	sfx_t *next;            // the hash bucket's next record
};

extern sfx_t s_knownSfx[MAX_SFX];
extern int s_numSfx;

// The name's bucket: its characters up to the first '.', lower-cased, '\' read as '/'.
int S_HashSFXName(const char *name);
// The empty 128 buckets (the table's records stay until the next first registration).
void S_ClearSfxHash(void);
sfxHandle_t S_Base_RegisterSound(const char *name, bool compressed);
// True when name is the sound of handle 0 itself, loaded (not a missing sound answered by 0).
bool S_IsDefaultSound(const char *name);
void S_Base_BeginRegistration(void);
void S_Base_SoundList(void);
void S_DisplayFreeMemory(void);
// Loads a record's samples (retrying under "sound/"); the in-memory flag is set after.
void S_memoryLoad(sfx_t *sfx);

// The pool: chunk count for the cvar and device rate, cut to the largest pool whose byte size
// the 32-bit counters hold (clamped set to whether it was cut).
int SND_PoolChunks(int soundMegs, int speed, bool *clamped);
void SND_setup(void);
void SND_shutdown(void);
sndChunk_t *SND_malloc(void);  // null when nothing is free and nothing can be evicted
void SND_free(sndChunk_t *chunk);
int SND_FreeBytes(void);
int SND_UsedBytes(void);
const byte *SND_PoolBlock(void);  // the pool's one allocation, null while there is none
// Gives back the chunks of the sound used longest ago; false when that freed nothing.
bool S_FreeOldestSound(void);

// ---- Codecs (snd_codec.cpp, snd_codec_wav.cpp, snd_codec_ogg.cpp) ----------------------------------
struct sndFormat_t {
	int rate;        // Hz
	int width;       // bytes per sample value: 1 (unsigned) or 2 (signed little-endian)
	int channels;
	int samples;     // frames
	int size;        // bytes of PCM data
	int dataofs;     // where the first sample lies in a loaded block
};

struct sndStream_t;

struct sndCodec_t {
	const char *ext;  // without the dot
	// The whole file decoded into temporary hunk memory (the caller frees it), or null.
	void *(*load)(const char *filename, sndFormat_t *info);
	sndStream_t *(*open)(const char *filename);  // null when it cannot be read
	int (*read)(sndStream_t *stream, int bytes, void *buffer);  // bytes delivered, 0 at the end
	void (*close)(sndStream_t *stream);
	sndCodec_t *next;
};

struct sndStream_t {
	sndCodec_t *codec;
	fileHandle_t file;
	sndFormat_t info;
	int length;  // the file's bytes when opened
	int pos;     // WAV: PCM bytes delivered; Ogg: the decoder's file position
	void *ptr;   // codec state (the Ogg decoder)
};

void S_CodecInit(void);
void S_CodecShutdown(void);
void S_CodecRegister(sndCodec_t *codec);
void *S_CodecLoad(const char *filename, sndFormat_t *info);
sndStream_t *S_CodecOpenStream(const char *filename);
void S_CodecCloseStream(sndStream_t *stream);
int S_CodecReadStream(sndStream_t *stream, int bytes, void *buffer);
sndStream_t *S_CodecUtilOpen(const char *filename, sndCodec_t *codec);
void S_CodecUtilClose(sndStream_t **stream);
// Temporary hunk memory for a decoded file, or null when the hunk cannot hold that much:
// sizes come from the files, and a file must never turn into a drop error.
void *S_CodecTempAlloc(int size);

extern sndCodec_t wav_codec;
extern sndCodec_t ogg_codec;

// The WAV header from the file's current position; the file is left at the first sample.
bool S_ReadRIFFHeader(fileHandle_t file, sndFormat_t *info);
// From the current position: the length of the first chunk named id (the file is then at its
// contents), or -1.
int S_FindRIFFChunk(fileHandle_t file, const char *id);

// ---- Music (the update's streamer) --------------------------------------------------------------
extern sndStream_t *s_backgroundStream;
extern char s_backgroundLoop[MAX_GAMEPATH];

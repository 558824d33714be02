// snd_public.h: what the client, its cinematic player, its video capture and its game
// modules' system calls use of the sound system. Every call is harmless while no sound
// system runs: it does nothing and answers 0 (snd_main.cpp forwards each through the
// dispatch table only while the base system has filled it).
#pragma once

#include "shared/y_math.h"
#include "shared/y_shared.h"
#include "sound/snd_device.h"

typedef int sfxHandle_t;

void S_Init(void);
void S_Shutdown(void);
void S_BeginRegistration(void);  // a new registration after a map change; lifts the muting
void S_DisableSounds(void);      // stops every sound and mutes new ones until the next registration

// origin null: the sound follows the entity.
void S_StartSound(const vec3_t origin, int entnum, int entchannel, sfxHandle_t sfx);
void S_StartLocalSound(sfxHandle_t sfx, int channelNum);
void S_StartBackgroundTrack(const char *intro, const char *loop);
void S_StopBackgroundTrack(void);
// Raw PCM queued after the current raw-sample end, resampled to the device rate.
void S_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume);
void S_StopAllSounds(void);
void S_ClearLoopingSounds(bool killall);
void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_StopLoopingSound(int entityNum);
void S_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater);
void S_UpdateEntityPosition(int entityNum, const vec3_t origin);
void S_Update(int msec);  // one sound update with the frame's real milliseconds
sfxHandle_t S_RegisterSound(const char *sample, bool compressed);  // 0 without a sound system
void S_ClearSoundBuffer(void);
void S_SoundInfo(void);  // the soundInfo report: the device record and the music file
void S_SoundList(void);  // the listSounds report: every known sound and the sample memory

// The cinematic player queues its audio at s_rawend and moves that to the play position
// s_soundtime (both in frames at dma.speed) before a cinematic's first audio; its volume is
// s_volume's. The video capture describes its audio from dma.
extern int s_soundtime;
extern int s_rawend;
extern cvar_t *s_volume;

// The client's video capture as the sound system reaches it. While a capture runs, sound
// time follows the video frame rate (cl_aviFrameRate) instead of the device, and every
// mixed block is handed over in the device's format. Until the client's capture fills
// these in, the sound system sees no capture running.
struct sndCapture_t {
	bool (*VideoRecording)(void);  // true while a video is captured; null: never
	// Appends converted sound bytes to the capture's audio.
	void (*WriteAVIAudioFrame)(const byte *data, int size);
	// The fraction of a sound frame carried from one video frame to the next; the client's
	// connection state owns it (zeroed with that state). Null: the sound system keeps its own.
	float *soundFrameRemainder;
};
extern sndCapture_t s_capture;

// snd_main.cpp: the sound system's entry points while no sound system runs: each does
// nothing and answers 0, so every caller can use them unconditionally.

#include "sound/snd_public.h"

void S_Init(void) {
}
void S_Shutdown(void) {
}
void S_BeginRegistration(void) {
}
void S_DisableSounds(void) {
}
void S_StartSound(const vec3_t origin, int entnum, int entchannel, sfxHandle_t sfx) {
}
void S_StartLocalSound(sfxHandle_t sfx, int channelNum) {
}
void S_StartBackgroundTrack(const char *intro, const char *loop) {
}
void S_StopBackgroundTrack(void) {
}
void S_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume) {
}
void S_StopAllSounds(void) {
}
void S_ClearLoopingSounds(bool killall) {
}
void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
}
void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
}
void S_StopLoopingSound(int entityNum) {
}
void S_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater) {
}
void S_UpdateEntityPosition(int entityNum, const vec3_t origin) {
}
void S_Update(int msec) {
}
sfxHandle_t S_RegisterSound(const char *sample, bool compressed) {
	return 0;
}
void S_ClearSoundBuffer(void) {
}

// snd_pending.cpp: the dispatch slots whose work belongs to the channel code, the mixer and
// the update cycle, which are not built yet. Until they are, each slot answers as a sound
// system with nothing playing: sounds, loops, raw samples and music are not started, the
// listener is not moved and the update mixes nothing (the ring keeps the silence the clear
// left in it). This file is the one place that marks them; each goes when its real
// function takes its slot.

#include "sound/snd_local.h"

// Slot 1: nothing playing.
static void S_Base_StartSound(const vec3_t origin, int entnum, int entchannel, sfxHandle_t sfx) {
}
// Slot 2: nothing playing.
static void S_Base_StartLocalSound(sfxHandle_t sfx, int channelNum) {
}
// Slot 3: no music.
static void S_Base_StartBackgroundTrack(const char *intro, const char *loop) {
}
// Slot 5: no raw samples queued.
static void S_Base_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume) {
}
// Slot 7: no loops to clear.
static void S_Base_ClearLoopingSounds(bool killall) {
}
// Slot 8: no loops.
static void S_Base_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
}
// Slot 9: no loops.
static void S_Base_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity,
                                       sfxHandle_t sfx) {
}
// Slot 10: no loops to stop.
static void S_Base_StopLoopingSound(int entityNum) {
}
// Slot 11: no listener kept.
static void S_Base_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater) {
}
// Slot 12: no entity positions kept.
static void S_Base_UpdateEntityPosition(int entityNum, const vec3_t origin) {
}
// Slot 13: nothing mixed.
static void S_Base_Update(int msec) {
}

void S_FillPendingSlots(sndDispatch_t *table) {
	table->StartSound = S_Base_StartSound;
	table->StartLocalSound = S_Base_StartLocalSound;
	table->StartBackgroundTrack = S_Base_StartBackgroundTrack;
	table->RawSamples = S_Base_RawSamples;
	table->ClearLoopingSounds = S_Base_ClearLoopingSounds;
	table->AddLoopingSound = S_Base_AddLoopingSound;
	table->AddRealLoopingSound = S_Base_AddRealLoopingSound;
	table->StopLoopingSound = S_Base_StopLoopingSound;
	table->Respatialize = S_Base_Respatialize;
	table->UpdateEntityPosition = S_Base_UpdateEntityPosition;
	table->Update = S_Base_Update;
}

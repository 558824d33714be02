// snd_main.cpp: the sound system's door. Every S_ entry point forwards through the dispatch
// table si to the base system only while that slot is set, so each is harmless while sound
// is off, failed to start or is shut down. S_Init registers the sound cvars and commands,
// sets up the codec list and starts the base system, which fills the table; S_Shutdown
// empties it again.

#include "sound/snd_local.h"

// Being a global, the table starts out all null, so calls made before S_Init already fall through.
// Each forwarder tests just the slot it is about to call and keeps no separate "started" flag, so
// filling or emptying this table is what turns the whole interface on or off. Arguments pass
// through unchanged, except in S_RegisterSound, which turns away a missing name first.
sndDispatch_t si;

cvar_t *s_volume;
cvar_t *s_musicVolume;
cvar_t *s_doppler;
cvar_t *s_muteWhenUnfocused;
cvar_t *s_muteWhenMinimized;
// Read only inside S_Init, so a new value counts from the next S_Init on.
static cvar_t *s_initsound;

// ---- Forwarders --------------------------------------------------------------------------------

void S_StartSound(const vec3_t origin, int entnum, int entchannel, sfxHandle_t sfx) {
	if (si.StartSound)
		si.StartSound(origin, entnum, entchannel, sfx);
}

void S_StartLocalSound(sfxHandle_t sfx, int channelNum) {
	if (si.StartLocalSound)
		si.StartLocalSound(sfx, channelNum);
}

void S_StartBackgroundTrack(const char *intro, const char *loop) {
	if (si.StartBackgroundTrack)
		si.StartBackgroundTrack(intro, loop);
}

void S_StopBackgroundTrack(void) {
	if (si.StopBackgroundTrack)
		si.StopBackgroundTrack();
}

void S_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume) {
	if (si.RawSamples)
		si.RawSamples(samples, rate, width, channels, data, volume);
}

void S_StopAllSounds(void) {
	if (si.StopAllSounds)
		si.StopAllSounds();
}

void S_ClearLoopingSounds(bool killall) {
	if (si.ClearLoopingSounds)
		si.ClearLoopingSounds(killall);
}

void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
	if (si.AddLoopingSound)
		si.AddLoopingSound(entityNum, origin, velocity, sfx);
}

void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
	if (si.AddRealLoopingSound)
		si.AddRealLoopingSound(entityNum, origin, velocity, sfx);
}

void S_StopLoopingSound(int entityNum) {
	if (si.StopLoopingSound)
		si.StopLoopingSound(entityNum);
}

void S_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater) {
	if (si.Respatialize)
		si.Respatialize(entityNum, origin, axis, inwater);
}

void S_UpdateEntityPosition(int entityNum, const vec3_t origin) {
	if (si.UpdateEntityPosition)
		si.UpdateEntityPosition(entityNum, origin);
}

void S_Update(int msec) {
	if (si.Update)
		si.Update(msec);
}

void S_DisableSounds(void) {
	if (si.DisableSounds)
		si.DisableSounds();
}

// Ends the mute that S_DisableSounds leaves behind. The base builds its table here only while it
// holds no records, so a later call just unmutes and earlier handles stay valid.
void S_BeginRegistration(void) {
	if (si.BeginRegistration)
		si.BeginRegistration();
}

sfxHandle_t S_RegisterSound(const char *sample, bool compressed) {
	// Tested before the slot, because the base takes strlen of the name and a null must not get
	// that far.
	if (!sample || !*sample) {
		Com_Printf("NULL sound\n");
		return 0;
	}
	if (si.RegisterSound)
		return si.RegisterSound(sample, compressed);
	// The same value as the default sound's handle, so a caller cannot tell "sound is off" from
	// "answered by the default".
	return 0;
}

void S_ClearSoundBuffer(void) {
	if (si.ClearSoundBuffer)
		si.ClearSoundBuffer();
}

void S_SoundInfo(void) {
	if (si.SoundInfo)
		si.SoundInfo();
}

void S_SoundList(void) {
	if (si.SoundList)
		si.SoundList();
}

// ---- Commands -----------------------------------------------------------------------------------

static void S_Play_f(void) {
	if (!si.RegisterSound || !si.StartLocalSound)
		return;
	// The count includes the command's own name: "play a.wav b.wav" gives 3, and the loop below
	// runs over 1 and 2.
	const int c = Cmd_Argc();
	if (c < 2) {
		Cmd_PrintUsage(Cmd_Argv(0), "<sound filename> [sound filename] [sound filename] ...",
		               "Play a sound or list of sounds.");
		return;
	}
	for (int i = 1; i < c; i++) {
		// Handle 0 is also the answer for a sound that did not load: it plays only when asked
		// for by its own name.
		const sfxHandle_t h = si.RegisterSound(Cmd_Argv(i), false);
		// Must follow the registration above, which may be what builds the table and loads record
		// 0. With "play missing.wav sound/feedback/hit.wav" both handles are 0, but only the
		// second name matches record 0, so only that one plays.
		if (h || S_IsDefaultSound(Cmd_Argv(i)))
			si.StartLocalSound(h, 6);
	}
}

static void S_Music_f(void) {
	if (!si.StartBackgroundTrack)
		return;
	// With one file the loop name goes down as null, and the intro itself repeats.
	const int c = Cmd_Argc();
	if (c == 2)
		si.StartBackgroundTrack(Cmd_Argv(1), nullptr);
	else if (c == 3)
		si.StartBackgroundTrack(Cmd_Argv(1), Cmd_Argv(2));
	else
		Cmd_PrintUsage(Cmd_Argv(0), "<musicfile> [loopfile]", "Play a music track.");
}

static void S_StopMusic_f(void) {
	if (si.StopBackgroundTrack)
		si.StopBackgroundTrack();
}

// Kept by hand in step with the Cmd_AddCommand calls in S_Init: a command added there but not here
// would outlive S_Shutdown.
static const char *const s_commands[] = {"play", "music", "stopMusic", "listSounds", "stopAllSounds", "soundInfo"};

// ---- Start-up and shutdown ------------------------------------------------------------------------

// True when the base system left no slot empty.
static bool S_ValidSoundInterface(const sndDispatch_t *t) {
	// A slot added to sndDispatch_t needs a term here too. The size assertion beside the struct
	// catches a changed slot count, but not a slot left out of this test.
	return t->Shutdown && t->StartSound && t->StartLocalSound && t->StartBackgroundTrack &&
	       t->StopBackgroundTrack && t->RawSamples && t->StopAllSounds && t->ClearLoopingSounds &&
	       t->AddLoopingSound && t->AddRealLoopingSound && t->StopLoopingSound && t->Respatialize &&
	       t->UpdateEntityPosition && t->Update && t->DisableSounds && t->BeginRegistration &&
	       t->RegisterSound && t->ClearSoundBuffer && t->SoundInfo && t->SoundList;
}

void S_Init(void) {
	Com_Printf("------ Initializing Sound ------\n");

	// The cvars are registered before the s_init test, so these pointers are set even when sound
	// is disabled. The 0 to 1 range keeps the mixer's snd_vol within 0 to 255; the default gives
	// 255 x 0.8 = 204.
	s_volume = Cvar_Get("s_volume", "0.8", CVAR_ARCHIVE, "0", "1", CV_FLOAT);
	Cvar_SetDescription(s_volume, "Sets master volume for all game audio.");
	s_musicVolume = Cvar_Get("s_musicVolume", "0.25", CVAR_ARCHIVE, "0", "1", CV_FLOAT);
	Cvar_SetDescription(s_musicVolume, "Sets volume for in-game music.");
	s_doppler = Cvar_Get("s_doppler", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, "0", "1", CV_INTEGER);
	Cvar_SetDescription(s_doppler, "Enables doppler effect on moving projectiles.");
	s_muteWhenUnfocused = Cvar_Get("s_muteWhenUnfocused", "1", CVAR_ARCHIVE, "0", "1", CV_INTEGER);
	Cvar_SetDescription(s_muteWhenUnfocused, "Mutes all audio while game window is unfocused.");
	s_muteWhenMinimized = Cvar_Get("s_muteWhenMinimized", "1", CVAR_ARCHIVE, "0", "1", CV_INTEGER);
	Cvar_SetDescription(s_muteWhenMinimized, "Mutes all audio while game is minimized.");
	s_initsound = Cvar_Get("s_init", "1", 0, "0", "1", CV_INTEGER);

	if (!s_initsound->integer) {
		Com_Printf("Sound disabled.\n");
		Com_Printf("--------------------------------\n");
		return;
	}

	// Comes before the base system, since every sample load goes through the codec list.
	S_CodecInit();

	Cmd_AddCommand("play", S_Play_f);
	Cmd_AddCommand("music", S_Music_f);
	Cmd_AddCommand("stopMusic", S_StopMusic_f);
	// These three commands use the forwarders rather than the base functions, so they do nothing
	// while their slot is empty.
	Cmd_AddCommand("listSounds", S_SoundList);
	Cmd_AddCommand("stopAllSounds", S_StopAllSounds);
	Cmd_AddCommand("soundInfo", S_SoundInfo);

	// A failed start is not fatal: the game runs on without sound, and the commands above stay
	// registered until S_Shutdown.
	if (!S_Base_Init(&si)) {
		Com_Printf("Sound initialization failed.\n");
	} else {
		// Without this, an empty slot would look just like sound being off, and that one call
		// would silently do nothing.
		if (!S_ValidSoundInterface(&si))
			Com_Error(ERR_FATAL, "Sound interface invalid");
		S_SoundInfo();
		Com_Printf("Sound initialization successful.\n");
	}

	Com_Printf("--------------------------------\n");
}

// Playback stops first, while the device is open and the codecs are still registered, because a
// playing music stream points at its codec. The codec list therefore goes last.
void S_Shutdown(void) {
	if (si.StopAllSounds)
		si.StopAllSounds();
	if (si.Shutdown)
		si.Shutdown();

	// From here on the forwarders return without calling the base, and a second S_Shutdown skips
	// both calls above.
	si = {};

	for (const char *name : s_commands)
		Cmd_RemoveCommand(name);

	S_CodecShutdown();
}

// snd_channels.cpp: one-shot channels, looping sounds and the listener. A started sound takes
// one of 96 channels from the free list (95 first), or steals the oldest sound of the same
// entity, then of any other entity, sparing entity channel 7 in both passes; copies of one
// sound on one entity are refused within 20 ms of each other and beyond 9 (17 on the
// listener). Looping sounds live in 1024 slots, one per entity; every respatialisation
// merges the active slots that play the same sound into one loop channel whose volumes are
// the sums of theirs. Volumes come from the listener's position and axis: full within 80
// units, silent from 1330, split between the sides by the sound's direction.

#include "sound/snd_local.h"

int listener_number;
vec3_t listener_origin;
vec3_t listener_axis[3];

static int loopFrame;  // counts the respatialisations; a merged slot carries the current one

// The loop slots are indexed by entity number: a module's number outside them is a drop
// error naming the routine, as for a start without an origin.
static void S_CheckEntityNum(const char *routine, int entnum) {
	if (entnum < 0 || entnum >= MAX_LOOPSOUNDS)
		Com_Error(ERR_DROP, "%s: bad entitynum %i", routine, entnum);
}

// ---- Spatialisation ----------------------------------------------------------------------------------

// A volume from its float form: negative (far away) is 0. The test is made before the
// conversion, so that origins a module sends as huge or not-a-number end silent rather than
// as an undefined conversion; a volume never exceeds its master volume otherwise.
static int S_Volume(float v) {
	return v > 0.0f ? (int)v : 0;
}

void S_SpatializeOrigin(const vec3_t origin, int master_vol, int *left_vol, int *right_vol) {
	vec3_t source;
	VectorSubtract(origin, listener_origin, source);
	const float dist = VectorNormalize(source);
	const float attenuation = dist < 80.0f ? 0.0f : (dist - 80.0f) * 0.0008f;

	vec3_t local;
	for (int i = 0; i < 3; i++)
		local[i] = DotProduct(source, listener_axis[i]);

	float lscale, rscale;
	if (dma.channels == 1) {
		rscale = lscale = 1.0f;
	} else {
		const double dot = -local[1];  // towards the listener's right
		rscale = (float)(0.5 * (1.0 + dot));
		lscale = (float)(0.5 * (1.0 - dot));
		if (rscale < 0)
			rscale = 0;
		if (lscale < 0)
			lscale = 0;
	}

	*right_vol = S_Volume((float)((1.0 - attenuation) * rscale) * (float)master_vol);
	*left_vol = S_Volume((float)((1.0 - attenuation) * lscale) * (float)master_vol);
}

// ---- One-shot sounds ---------------------------------------------------------------------------------

void S_ChannelFree(sndChannel_t *ch) {
	ch->thesfx = nullptr;
	ch->nextFree = freelist;
	freelist = ch;
}

// The channel a new sound of entnum may take when none is free: the oldest by allocation time
// (wrapping differences, strictly older than time), or null.
static sndChannel_t *S_StealChannel(int entnum, int time) {
	int oldest = time;
	int chosen = -1;
	if (entnum != listener_number) {
		for (int i = 0; i < MAX_CHANNELS; i++) {
			const sndChannel_t *ch = &s_channels[i];
			if (ch->entnum == entnum && ch->allocTime - oldest < 0 && ch->entchannel != 7) {
				oldest = ch->allocTime;
				chosen = i;
			}
		}
	}
	if (chosen == -1) {
		for (int i = 0; i < MAX_CHANNELS; i++) {
			const sndChannel_t *ch = &s_channels[i];
			if (ch->entnum != listener_number && ch->allocTime - oldest < 0 && ch->entchannel != 7) {
				oldest = ch->allocTime;
				chosen = i;
			}
		}
	}
	if (chosen == -1 && s_channels[0].entnum == listener_number) {
		for (int i = 0; i < MAX_CHANNELS; i++) {
			if (s_channels[i].allocTime - oldest < 0) {
				oldest = s_channels[i].allocTime;
				chosen = i;
			}
		}
	}
	return chosen == -1 ? nullptr : &s_channels[chosen];
}

void S_Base_StartSound(const vec3_t origin, int entnum, int entchannel, sfxHandle_t sfxHandle) {
	if (!s_soundStarted || s_soundMuted)
		return;
	if (!origin && (entnum < 0 || entnum >= MAX_LOOPSOUNDS))
		Com_Error(ERR_DROP, "S_StartSound: bad entitynum %i", entnum);
	if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
		Com_WPrintf("S_StartSound: Handle %i out of range.\n", sfxHandle);
		return;
	}

	sfx_t *sfx = &s_knownSfx[sfxHandle];
	if (!sfx->inMemory)
		S_memoryLoad(sfx);
	if (s_debug->integer == 1)
		Com_Printf("%i : %s\n", s_paintedtime, sfx->soundName);

	const int time = s_clock();

	// The same sound on the same entity in this very millisecond is one sound.
	if (entnum != SND_ENTITYNUM_WORLD) {
		for (const sndChannel_t &ch : s_channels) {
			if (ch.entnum == entnum && ch.thesfx == sfx && ch.allocTime == time) {
				sfx->lastTimeUsed = time;
				return;
			}
		}
	}

	// A copy started under 20 ms ago, or too many copies already playing: refused.
	int copies = 0;
	for (const sndChannel_t &ch : s_channels) {
		if (ch.entnum == entnum && ch.thesfx == sfx) {
			if (time - ch.allocTime < 20)
				return;
			copies++;
		}
	}
	if (copies > (entnum == listener_number ? 16 : 8))
		return;

	sfx->lastTimeUsed = time;

	sndChannel_t *ch = freelist;
	if (ch) {
		freelist = ch->nextFree;
		ch->allocTime = s_clock();
	} else {
		ch = S_StealChannel(entnum, time);
		if (!ch) {
			Com_Printf("dropping sound %s\n", sfx->soundName);
			return;
		}
		ch->allocTime = time;
	}

	if (origin) {
		VectorCopy(origin, ch->origin);
		ch->fixed_origin = true;
	} else {
		ch->fixed_origin = false;
	}
	ch->entnum = entnum;
	ch->entchannel = entchannel;
	ch->thesfx = sfx;
	ch->startSample = START_AT_NEXT_MIX;
	ch->leftvol = ch->rightvol = ch->master_vol = 127;
	ch->doppler = false;
}

void S_Base_StartLocalSound(sfxHandle_t sfxHandle, int channelNum) {
	if (!s_soundStarted || s_soundMuted)
		return;
	if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
		Com_WPrintf("S_StartLocalSound: Handle %i out of range.\n", sfxHandle);
		return;
	}
	S_Base_StartSound(nullptr, listener_number, channelNum, sfxHandle);
}

void S_Base_UpdateEntityPosition(int entnum, const vec3_t origin) {
	S_CheckEntityNum("S_UpdateEntityPosition", entnum);
	VectorCopy(origin, loopSounds[entnum].origin);
}

// ---- Looping sounds ----------------------------------------------------------------------------------

// The entity's loop slot playing the sound from origin, active, with doppler off; null
// (with the routine's warning) for a bad handle. The slot's doppler scale is left alone. An
// empty sound cannot loop: a drop error.
static sndLoop_t *S_SetLoop(const char *routine, int entnum, const vec3_t origin, const vec3_t velocity,
                            sfxHandle_t sfxHandle, bool kill) {
	S_CheckEntityNum(routine, entnum);
	if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
		Com_WPrintf("%s: Handle %i out of range.\n", routine, sfxHandle);
		return nullptr;
	}
	sfx_t *sfx = &s_knownSfx[sfxHandle];
	if (!sfx->inMemory)
		S_memoryLoad(sfx);
	if (!sfx->soundLength)
		Com_Error(ERR_DROP, "%s has length 0", sfx->soundName);

	sndLoop_t *loop = &loopSounds[entnum];
	VectorCopy(origin, loop->origin);
	VectorCopy(velocity, loop->velocity);
	loop->sfx = sfx;
	loop->active = true;
	loop->kill = kill;
	loop->doppler = false;
	return loop;
}

void S_Base_AddLoopingSound(int entnum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfxHandle) {
	if (!s_soundStarted || s_soundMuted)
		return;
	sndLoop_t *loop = S_SetLoop("S_AddLoopingSound", entnum, origin, velocity, sfxHandle, true);
	if (!loop)
		return;
	loop->dopplerScale = 1.0f;

	// Doppler: the squared distance to the listener one second from now against now, over 100
	// (so more than ten times as far away), capped at 50.
	if (s_doppler->integer && VectorLengthSquared(velocity) > 0.0f) {
		loop->doppler = true;
		const float *listener = loopSounds[listener_number].origin;
		vec3_t ahead, out;
		VectorAdd(origin, velocity, ahead);
		VectorSubtract(listener, ahead, out);
		const float lenAhead = VectorLengthSquared(out);
		VectorSubtract(listener, origin, out);
		const float lenNow = VectorLengthSquared(out);
		// At the listener's own position the ratio is unbounded: the cap.
		loop->dopplerScale = lenNow > 0.0f ? lenAhead * 0.01f / lenNow : 50.0f;
		if (loop->dopplerScale <= 1.0f)
			loop->doppler = false;
		else if (!(loop->dopplerScale <= 50.0f))
			loop->dopplerScale = 50.0f;
	}
}

// Lasts until stopped, at master volume 90, never doppler.
void S_Base_AddRealLoopingSound(int entnum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfxHandle) {
	if (!s_soundStarted || s_soundMuted)
		return;
	S_SetLoop("S_AddRealLoopingSound", entnum, origin, velocity, sfxHandle, false);
}

void S_Base_StopLoopingSound(int entnum) {
	S_CheckEntityNum("S_StopLoopingSound", entnum);
	loopSounds[entnum].active = false;
	loopSounds[entnum].kill = false;
}

void S_Base_ClearLoopingSounds(bool killall) {
	for (sndLoop_t &loop : loopSounds) {
		if (killall || loop.kill || (loop.sfx && loop.sfx->soundLength == 0)) {
			loop.active = false;
			loop.kill = false;
		}
	}
	numLoopChannels = 0;
}

// Quadratic in the active loops (at most 1024 x 1024 comparisons), once per frame.
void S_AddLoopSounds(void) {
	numLoopChannels = 0;
	const int time = s_clock();
	loopFrame++;

	for (int i = 0; i < MAX_LOOPSOUNDS; i++) {
		sndLoop_t *loop = &loopSounds[i];
		if (!loop->active || loop->mergeFrame == loopFrame)
			continue;

		int left_total, right_total;
		S_SpatializeOrigin(loop->origin, loop->kill ? 127 : 90, &left_total, &right_total);
		loop->sfx->lastTimeUsed = time;

		// Later loops of the same sound sound the same on the mixer's common time line: add
		// their volumes to this one's. A doppler loop plays at its own speed and stays apart.
		for (int j = i + 1; j < MAX_LOOPSOUNDS; j++) {
			sndLoop_t *other = &loopSounds[j];
			if (!other->active || other->doppler || other->sfx != loop->sfx)
				continue;
			other->mergeFrame = loopFrame;
			int left, right;
			S_SpatializeOrigin(other->origin, other->kill ? 127 : 90, &left, &right);
			other->sfx->lastTimeUsed = time;
			left_total += left;
			right_total += right;
		}
		if (left_total == 0 && right_total == 0)
			continue;

		sndChannel_t *ch = &loop_channels[numLoopChannels];
		ch->leftvol = left_total > 255 ? 255 : left_total;
		ch->rightvol = right_total > 255 ? 255 : right_total;
		ch->master_vol = 127;
		ch->thesfx = loop->sfx;
		ch->doppler = loop->doppler;
		ch->dopplerScale = loop->dopplerScale;
		if (++numLoopChannels == MAX_CHANNELS)
			return;
	}
}

void S_Base_Respatialize(int entnum, const vec3_t origin, vec3_t axis[3], int inwater) {
	if (!s_soundStarted || s_soundMuted)
		return;
	S_CheckEntityNum("S_Respatialize", entnum);

	listener_number = entnum;
	VectorCopy(origin, listener_origin);
	for (int i = 0; i < 3; i++)
		VectorCopy(axis[i], listener_axis[i]);

	for (sndChannel_t &ch : s_channels) {
		if (!ch.thesfx)
			continue;
		if (ch.entnum == listener_number) {
			ch.leftvol = ch.rightvol = ch.master_vol;  // the listener's own sounds are not placed
		} else {
			const float *at = ch.fixed_origin ? ch.origin : loopSounds[ch.entnum].origin;
			S_SpatializeOrigin(at, ch.master_vol, &ch.leftvol, &ch.rightvol);
		}
	}

	S_AddLoopSounds();
}

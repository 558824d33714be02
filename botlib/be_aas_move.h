// be_aas_move.h: how a player moves, without the game's own movement code: the physics and
// travel-time settings read at each map load, the ground, ladder and swim tests, friction and
// acceleration, the jump, fall and weapon-jump formulas, and the frame-by-frame prediction of
// a player's movement through the areas until a stop event or a frame limit.
#pragma once

#include "botlib/be_aas_def.h"

// Bits of the stop events a prediction is asked for and reports.
enum : int {
	SE_HITGROUND = 0x1,           // stands on ground at the end of a frame
	SE_LEAVEGROUND = 0x2,         // does not stand on ground at the end of a frame
	SE_ENTERWATER = 0x4,          // the feet are in water, not rising faster than 10 a frame
	SE_ENTERSLIME = 0x8,
	SE_ENTERLAVA = 0x10,
	SE_HITGROUNDDAMAGE = 0x20,    // a landing or bump that hurts
	SE_GAP = 0x40,                // walked over a drop deeper than a step
	SE_TOUCHJUMPPAD = 0x80,       // passed a jump-pad area after the first frame
	SE_TOUCHTELEPORTER = 0x100,
	SE_ENTERAREA = 0x200,         // passed the stop area
	SE_HITGROUNDAREA = 0x400,     // landed on floor inside the stop area
	SE_HITBOUNDINGBOX = 0x800,    // the player's box touched the given box
	SE_TOUCHCLUSTERPORTAL = 0x1000,
};

// The settings that stand in for the game's movement rules (library variables of the same
// names), and the travel times of the reachability kinds in hundredths of a second.
struct aassettings_t {
	vec3_t phys_gravitydirection;  // (0, 0, -1); nothing reads it
	float phys_friction;
	float phys_stopspeed;
	float phys_gravity;
	float phys_waterfriction;
	float phys_watergravity;
	float phys_maxvelocity;
	float phys_maxwalkvelocity;
	float phys_maxcrouchvelocity;
	float phys_maxswimvelocity;
	float phys_walkaccelerate;
	float phys_airaccelerate;
	float phys_swimaccelerate;
	float phys_maxstep;
	float phys_maxsteepness;
	float phys_maxwaterjump;
	float phys_maxbarrier;
	float phys_jumpvel;
	float phys_falldelta5;
	float phys_falldelta10;
	float rs_waterjump;
	float rs_teleport;
	float rs_barrierjump;
	float rs_startcrouch;
	float rs_startgrapple;
	float rs_startwalkoffledge;
	float rs_startjump;
	float rs_rocketjump;
	float rs_fusionjump;
	float rs_jumppad;
	float rs_aircontrolledjumppad;
	float rs_funcbob;
	float rs_startelevator;
	float rs_falldamage5;
	float rs_falldamage10;
	float rs_maxfallheight;
	float rs_maxjumpfallheight;
};

extern aassettings_t aassettings;

// Reads the 36 settings (creating each library variable with its default); at every map load,
// so that a change made during a map takes effect at the next one.
void AAS_InitSettings(void);

// ---- Position tests (origin: the player's origin) ----
// Drops the box up to 100 units through the world; 0 (origin untouched) when it starts in
// solid, else 1 with origin at the trace's end.
int AAS_DropToFloor(vec3_t origin, vec3_t mins, vec3_t maxs);
// Walkable ground (a plane no steeper than phys_maxsteepness) at most 10 units below.
int AAS_OnGround(vec3_t origin, int presencetype, int passent);
// Export slot 20: lava, slime or water 2 units below origin (0 for a null point).
int AAS_Swimming(vec3_t origin);
// Within 3 units of a ladder face of a standing ladder area, inside the face.
int AAS_AgainstLadder(vec3_t origin);

// ---- Velocity changes (in place, in units per second) ----
void AAS_Accelerate(vec3_t velocity, float frametime, vec3_t wishdir, float wishspeed, float accel);
// Acts on the horizontal speed only.
void AAS_ApplyFriction(vec3_t vel, float friction, float stopspeed, float frametime);

// ---- Jump and fall formulas (with phys_gravity) ----
float AAS_MaxJumpHeight(float phys_jumpvel);
float AAS_MaxJumpDistance(float phys_jumpvel);
// The damage measure of landing after a fall of that height (its sign ignored).
float AAS_FallDelta(float distance);
// The height from which a fall lands at sqrt(300000) units per second.
int AAS_FallDamageDistance(void);
// The horizontal speed a jump with the vertical speed zvel needs to land at end; 0 (and the
// highest speed) when the jump cannot reach it.
int AAS_HorizontalVelocityForJump(float zvel, vec3_t start, vec3_t end, float *velocity);
// The upward speed an explosion of that radius damage at the player's feet adds to a jump.
float AAS_WeaponJumpZVelocity(vec3_t origin, float radiusdamage);
float AAS_RocketJumpZVelocity(vec3_t origin);

// ---- Movement prediction ----
// Simulates the player frame by frame from origin (passent: the entity the box traces
// ignore, -1 none) with the wished movement cmdmove during the first cmdframes frames, until
// one of the stop events or maxframes frames; the box (absolute mins and maxs, null for
// none) serves the hit-bounding-box event only, stopareanum the area events. 1 when it
// ended, 0 when one frame needed more than 20 sliding traces (or without a navigation file).
int AAS_ClientMovementPrediction(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground,
                                 vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
                                 int stopevent, int stopareanum, vec3_t mins, vec3_t maxs, int visualize);
// Export slot 21: the prediction without a box (the hit-bounding-box event is never
// reported), at most AAS_MAXPREDICTFRAMES frames; 0 for a missing record or vector.
int AAS_PredictClientMovement(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground,
                              vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
                              int stopevent, int stopareanum, int visualize);
// The prediction with the hit-bounding-box event alone.
int AAS_ClientMovementHitBBox(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground,
                              vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
                              vec3_t mins, vec3_t maxs, int visualize);
// Where a bot starts running for a jump reachability: two frames of running back from its
// start, or the start itself (raised by 1) when that way leads into slime, lava or a fall
// that hurts.
void AAS_JumpReachRunStart(aas_reachability_t *reach, vec3_t runstart);

// The frame limit of a module's prediction (slot 21): 100 s of movement at 0.1 s a frame.
constexpr int AAS_MAXPREDICTFRAMES = 1000;

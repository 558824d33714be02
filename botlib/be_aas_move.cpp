// be_aas_move.cpp: movement physics and client movement prediction. The settings are read
// once per map into aassettings; the tests and formulas are closed forms over them. The
// prediction keeps a per-frame displacement (velocity times frame time) and moves the
// player's box through the areas with up to 21 traces a frame, sliding along what it meets
// and stepping up walls no higher than phys_maxstep; each frame then checks liquids and
// ground. A frame costs its traces (two or three on the ground, one in the air) plus, when
// area events are asked for, one area listing per trace; nothing is kept between calls.
#include "botlib/be_aas_move.h"

#include <cmath>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_debug.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"

aassettings_t aassettings;

namespace {

// Traces of one frame before the prediction gives up on a player wedged between planes.
constexpr int AAS_MAXFRAMETRACES = 21;
// Areas listed per trace for the area events.
constexpr int AAS_MAXTRACEAREAS = 20;
// How far past a wall's plane the step test looks for the step's top: the trace stopped
// 0.25 short of the plane, and a point exactly on it may belong to either side.
constexpr float AAS_STEPPROBE = 0.25f + 0.125f;

struct setting_t {
	const char *name;
	const char *value;
	float aassettings_t::*field;
};

constexpr setting_t settings[] = {
    {"phys_friction", "6", &aassettings_t::phys_friction},
    {"phys_stopspeed", "100", &aassettings_t::phys_stopspeed},
    {"phys_gravity", "800", &aassettings_t::phys_gravity},
    {"phys_waterfriction", "1", &aassettings_t::phys_waterfriction},
    {"phys_watergravity", "400", &aassettings_t::phys_watergravity},
    {"phys_maxvelocity", "320", &aassettings_t::phys_maxvelocity},
    {"phys_maxwalkvelocity", "320", &aassettings_t::phys_maxwalkvelocity},
    {"phys_maxcrouchvelocity", "100", &aassettings_t::phys_maxcrouchvelocity},
    {"phys_maxswimvelocity", "150", &aassettings_t::phys_maxswimvelocity},
    {"phys_walkaccelerate", "10", &aassettings_t::phys_walkaccelerate},
    {"phys_airaccelerate", "1", &aassettings_t::phys_airaccelerate},
    {"phys_swimaccelerate", "4", &aassettings_t::phys_swimaccelerate},
    {"phys_maxstep", "19", &aassettings_t::phys_maxstep},
    {"phys_maxsteepness", "0.7", &aassettings_t::phys_maxsteepness},
    {"phys_maxwaterjump", "18", &aassettings_t::phys_maxwaterjump},
    {"phys_maxbarrier", "33", &aassettings_t::phys_maxbarrier},
    {"phys_jumpvel", "270", &aassettings_t::phys_jumpvel},
    {"phys_falldelta5", "40", &aassettings_t::phys_falldelta5},
    {"phys_falldelta10", "60", &aassettings_t::phys_falldelta10},
    {"rs_waterjump", "400", &aassettings_t::rs_waterjump},
    {"rs_teleport", "50", &aassettings_t::rs_teleport},
    {"rs_barrierjump", "100", &aassettings_t::rs_barrierjump},
    {"rs_startcrouch", "300", &aassettings_t::rs_startcrouch},
    {"rs_startgrapple", "500", &aassettings_t::rs_startgrapple},
    {"rs_startwalkoffledge", "70", &aassettings_t::rs_startwalkoffledge},
    {"rs_startjump", "300", &aassettings_t::rs_startjump},
    {"rs_rocketjump", "500", &aassettings_t::rs_rocketjump},
    {"rs_fusionjump", "500", &aassettings_t::rs_fusionjump},
    {"rs_jumppad", "250", &aassettings_t::rs_jumppad},
    {"rs_aircontrolledjumppad", "300", &aassettings_t::rs_aircontrolledjumppad},
    {"rs_funcbob", "300", &aassettings_t::rs_funcbob},
    {"rs_startelevator", "50", &aassettings_t::rs_startelevator},
    {"rs_falldamage5", "300", &aassettings_t::rs_falldamage5},
    {"rs_falldamage10", "500", &aassettings_t::rs_falldamage10},
    {"rs_maxfallheight", "0", &aassettings_t::rs_maxfallheight},
    {"rs_maxjumpfallheight", "450", &aassettings_t::rs_maxjumpfallheight},
};
static_assert(sizeof(settings) / sizeof(settings[0]) == 36);

// A formula's value as an int: NaN (a gravity of 0) gives 0, values beyond the range saturate.
int AAS_FormulaInt(float value) {
	return value == value ? BotLibInt(value) : 0;
}

// The record of a stop: what every stop fills, given where it ended and in which area.
int AAS_StopPrediction(aas_clientmove_t *move, const vec3_t endpos, int endarea, const vec3_t displacement,
                       float frametime, const aas_trace_t *trace, int presencetype, int stopevent, int endcontents,
                       int frame) {
	VectorCopy(endpos, move->endpos);
	move->endarea = endarea;
	VectorScale(displacement, 1.0f / frametime, move->velocity);
	if (trace)
		move->trace = *trace;
	else
		memset(&move->trace, 0, sizeof(move->trace));
	move->presencetype = presencetype;
	move->stopevent = stopevent;
	move->endcontents = endcontents;
	move->frames = frame;
	move->time = (float)frame * frametime;
	return 1;
}

// Clips the segment against the box widened by the presence box; on a hit fills the trace
// with the fraction and the point where the segment enters it.
int AAS_ClipToBBox(aas_trace_t *trace, const vec3_t start, const vec3_t end, int presencetype, const vec3_t mins,
                   const vec3_t maxs) {
	vec3_t bboxmins, bboxmaxs, absmins, absmaxs, dir;
	AAS_PresenceTypeBoundingBox(presencetype, bboxmins, bboxmaxs);
	VectorSubtract(mins, bboxmaxs, absmins);
	VectorSubtract(maxs, bboxmins, absmaxs);
	for (int i = 0; i < 3; i++) {
		if (start[i] < absmins[i] && end[i] < absmins[i])
			return 0;
		if (start[i] > absmaxs[i] && end[i] > absmaxs[i])
			return 0;
	}
	VectorSubtract(end, start, dir);
	for (int i = 0; i < 3; i++) {
		if (fabsf(dir[i]) < 0.001f)
			continue;
		const float planedist = dir[i] > 0 ? absmins[i] : absmaxs[i];
		const float frac = (start[i] - planedist) / (start[i] - end[i]);
		vec3_t mid;
		VectorMA(start, frac, dir, mid);
		const int j = (i + 1) % 3, k = (i + 2) % 3;
		if (mid[j] > absmins[j] && mid[j] < absmaxs[j] && mid[k] > absmins[k] && mid[k] < absmaxs[k]) {
			trace->startsolid = 0;
			trace->fraction = frac;
			VectorCopy(mid, trace->endpos);
			trace->ent = 0;
			trace->lastarea = 0;
			trace->area = 0;
			trace->planenum = 0;
			return 1;
		}
	}
	return 0;
}

// Velocity projected onto a plane, one component after the other (each dot product taken
// with the components already changed).
void AAS_ClipOntoPlane(vec3_t v, const vec3_t normal) {
	for (int i = 0; i < 3; i++)
		v[i] -= normal[i] * DotProduct(v, normal);
}

}  // namespace

// ---- Settings --------------------------------------------------------------------------------------

void AAS_InitSettings(void) {
	VectorSet(aassettings.phys_gravitydirection, 0, 0, -1);
	for (const setting_t &s : settings)
		aassettings.*s.field = LibVarValue(s.name, s.value);
}

// ---- Position tests --------------------------------------------------------------------------------

int AAS_DropToFloor(vec3_t origin, vec3_t mins, vec3_t maxs) {
	vec3_t end;
	VectorCopy(origin, end);
	end[2] -= 100;
	const bsp_trace_t trace = AAS_Trace(origin, mins, maxs, end, 0, MAPCONTENTS_SOLID);
	if (trace.startsolid)
		return 0;
	VectorCopy(trace.endpos, origin);
	return 1;
}

int AAS_OnGround(vec3_t origin, int presencetype, int passent) {
	vec3_t end;
	VectorCopy(origin, end);
	end[2] -= 10;
	const aas_trace_t trace = AAS_TraceClientBBox(origin, end, presencetype, passent);
	if (trace.startsolid || trace.fraction >= 1)
		return 0;
	if (origin[2] - trace.endpos[2] > 10)
		return 0;
	const aas_plane_t *plane = AAS_PlaneFromNum(trace.planenum);
	return plane && plane->normal[2] >= aassettings.phys_maxsteepness;
}

int AAS_Swimming(vec3_t origin) {
	if (!origin)
		return 0;
	vec3_t testorg;
	VectorCopy(origin, testorg);
	testorg[2] -= 2;
	return (AAS_PointContents(testorg) & (MAPCONTENTS_LAVA | MAPCONTENTS_SLIME | MAPCONTENTS_WATER)) ? 1 : 0;
}

int AAS_AgainstLadder(vec3_t origin) {
	static const float offsets[5][2] = {{0, 0}, {1, 0}, {1, 1}, {-1, 1}, {-1, -1}};
	vec3_t org;
	int areanum = 0;
	for (int i = 0; i < 5 && !areanum; i++) {
		VectorSet(org, origin[0] + offsets[i][0], origin[1] + offsets[i][1], origin[2]);
		areanum = AAS_PointAreaNum(org);
	}
	if (!areanum)
		return 0;
	const aas_areasettings_t &settings = aasworld.areasettings[areanum];
	if (!(settings.areaflags & AREA_LADDER) || !(settings.presencetype & PRESENCE_NORMAL))
		return 0;
	const aas_area_t &area = aasworld.areas[areanum];
	for (int i = 0; i < area.numfaces; i++) {
		const int entry = aasworld.faceindex[area.firstface + i];
		const int facenum = entry < 0 ? -entry : entry;
		const aas_face_t &face = aasworld.faces[facenum];
		if (!(face.faceflags & FACE_LADDER))
			continue;
		// The plane as seen from this area's side.
		const aas_plane_t &plane = aasworld.planes[face.planenum ^ (entry < 0)];
		if (fabsf(DotProduct(origin, plane.normal) - plane.dist) < 3 && AAS_PointInsideFace(facenum, origin, 0.1f))
			return 1;
	}
	return 0;
}

// ---- Velocity changes ------------------------------------------------------------------------------

void AAS_Accelerate(vec3_t velocity, float frametime, vec3_t wishdir, float wishspeed, float accel) {
	const float currentspeed = DotProduct(velocity, wishdir);
	const float addspeed = wishspeed - currentspeed;
	if (addspeed <= 0)
		return;
	float accelspeed = accel * frametime * wishspeed;
	if (accelspeed > addspeed)
		accelspeed = addspeed;
	VectorMA(velocity, accelspeed, wishdir, velocity);
}

void AAS_ApplyFriction(vec3_t vel, float friction, float stopspeed, float frametime) {
	const float speed = sqrtf(vel[0] * vel[0] + vel[1] * vel[1]);
	if (speed == 0)
		return;
	const float control = speed < stopspeed ? stopspeed : speed;
	float newspeed = speed - frametime * control * friction;
	if (newspeed < 0)
		newspeed = 0;
	newspeed /= speed;
	vel[0] *= newspeed;
	vel[1] *= newspeed;
}

// ---- Jump and fall formulas ------------------------------------------------------------------------

float AAS_MaxJumpHeight(float phys_jumpvel) {
	const float g = aassettings.phys_gravity;
	return 0.5f * g * (phys_jumpvel / g) * (phys_jumpvel / g);
}

float AAS_MaxJumpDistance(float phys_jumpvel) {
	const float g = aassettings.phys_gravity;
	// Rising at the jump velocity, then falling rs_maxjumpfallheight, at the highest speed.
	const float t = sqrtf(aassettings.rs_maxjumpfallheight / (0.5f * g));
	return aassettings.phys_maxvelocity * (t + phys_jumpvel / g);
}

float AAS_FallDelta(float distance) {
	const float g = aassettings.phys_gravity;
	const float t = sqrtf(fabsf(distance) * 2 / g);
	const float delta = t * g;
	return delta * delta * 0.0001f;
}

int AAS_FallDamageDistance(void) {
	const float g = aassettings.phys_gravity;
	const float t = 547.72253f / g;  // the landing speed sqrt(300000) reached from rest
	return AAS_FormulaInt(0.5f * g * t * t);
}

int AAS_HorizontalVelocityForJump(float zvel, vec3_t start, vec3_t end, float *velocity) {
	const float g = aassettings.phys_gravity;
	const float t_top = zvel / g;
	const float rise = 0.5f * g * t_top * t_top;
	const float height = rise + start[2] - end[2];
	if (height < 0) {
		// The end lies above the top of the jump.
		*velocity = aassettings.phys_maxvelocity;
		return 0;
	}
	const float t = sqrtf(height / (0.5f * g)) + t_top;
	if (t == 0) {
		*velocity = aassettings.phys_maxvelocity;
		return 0;
	}
	vec3_t dir;
	VectorSubtract(end, start, dir);
	dir[2] = 0;
	*velocity = VectorLength(dir) / t;
	if (*velocity > aassettings.phys_maxvelocity) {
		*velocity = aassettings.phys_maxvelocity;
		return 0;
	}
	return 1;
}

float AAS_WeaponJumpZVelocity(vec3_t origin, float radiusdamage) {
	vec3_t kvel, v, start, end, forward, right, viewangles, dir;
	// The view straight down: the weapon's muzzle at the eye, 8 forward and 8 to the right.
	VectorSet(viewangles, 90, 0, 0);
	AngleVectors(viewangles, forward, right, nullptr);
	VectorCopy(origin, start);
	start[2] += 8;
	VectorMA(start, 8, forward, start);
	VectorMA(start, 8, right, start);
	start[2] -= 8;
	VectorMA(start, 500, forward, end);
	vec3_t point = {0, 0, 0};  // a line: no box
	const bsp_trace_t trace = AAS_Trace(start, point, point, end, 1, MAPCONTENTS_SOLID);
	// The damage at the player's centre (4 above the origin), half of it taken.
	VectorCopy(origin, v);
	v[2] += 4;
	VectorSubtract(trace.endpos, v, v);
	float points = radiusdamage - 0.5f * VectorLength(v);
	if (points < 0)
		points = 0;
	points *= 0.5f;
	VectorSubtract(origin, trace.endpos, dir);
	VectorNormalize(dir);
	VectorScale(dir, 8 * points, kvel);
	return kvel[2] + aassettings.phys_jumpvel;
}

float AAS_RocketJumpZVelocity(vec3_t origin) {
	return AAS_WeaponJumpZVelocity(origin, 120);
}

// ---- Movement prediction ---------------------------------------------------------------------------

int AAS_ClientMovementPrediction(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground,
                                 vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
                                 int stopevent, int stopareanum, vec3_t mins, vec3_t maxs, int visualize) {
	// Also NaN: a frame time that is not above 0.
	if (!(frametime > 0))
		frametime = 0.1f;
	const float invframetime = 1.0f / frametime;
	memset(move, 0, sizeof(*move));
	if (!aasworld.loaded)
		return 0;
	// Without a box the box event has nothing to test against.
	if (!mins || !maxs)
		stopevent &= ~SE_HITBOUNDINGBOX;
	aas_trace_t trace;
	memset(&trace, 0, sizeof(trace));
	vec3_t org, frame_test_vel;
	VectorCopy(origin, org);
	org[2] += 0.25f;
	VectorScale(velocity, frametime, frame_test_vel);
	int jump_frame = -1;
	const aassettings_t &s = aassettings;
	for (int n = 0; n < maxframes; n++) {
		const int swimming = AAS_Swimming(org);
		const float gravity = swimming ? s.phys_watergravity : s.phys_gravity;
		frame_test_vel[2] -= gravity * 0.1f * frametime;
		if (onground || swimming) {
			const float friction = swimming ? s.phys_waterfriction : s.phys_friction;
			VectorScale(frame_test_vel, invframetime, frame_test_vel);
			AAS_ApplyFriction(frame_test_vel, friction, s.phys_stopspeed, frametime);
			VectorScale(frame_test_vel, frametime, frame_test_vel);
		}
		int crouch = 0;
		if (n < cmdframes) {
			float accelerate, maxvel;
			vec3_t wishdir;
			VectorCopy(cmdmove, wishdir);
			if (onground)
				crouch = cmdmove[2] < -300;
			if (swimming) {
				accelerate = s.phys_swimaccelerate;
				maxvel = s.phys_maxswimvelocity;
			} else if (onground && cmdmove[2] > 1) {
				// The jump: its upward speed replaces whatever this frame had.
				frame_test_vel[2] = s.phys_jumpvel * frametime + 5 - s.phys_gravity * 0.1f * frametime;
				jump_frame = n;
				accelerate = s.phys_airaccelerate;
				maxvel = s.phys_maxwalkvelocity;
				wishdir[2] = 0;
			} else {
				accelerate = onground ? s.phys_walkaccelerate : s.phys_airaccelerate;
				maxvel = crouch ? s.phys_maxcrouchvelocity : s.phys_maxwalkvelocity;
				wishdir[2] = 0;
			}
			float wishspeed = VectorNormalize(wishdir);
			if (wishspeed > maxvel)
				wishspeed = maxvel;
			VectorScale(frame_test_vel, invframetime, frame_test_vel);
			AAS_Accelerate(frame_test_vel, frametime, wishdir, wishspeed, accelerate);
			VectorScale(frame_test_vel, frametime, frame_test_vel);
		}
		if (crouch)
			presencetype = PRESENCE_CROUCH;
		else if (presencetype == PRESENCE_CROUCH && (AAS_PointPresenceType(org) & PRESENCE_NORMAL))
			presencetype = PRESENCE_NORMAL;
		vec3_t lastorg, left_test_vel, end;
		VectorCopy(org, lastorg);
		VectorCopy(frame_test_vel, left_test_vel);
		for (int j = 0;; j++) {
			VectorAdd(org, left_test_vel, end);
			trace = AAS_TraceClientBBox(org, end, presencetype, entnum);
			if (visualize) {
				if (trace.startsolid)
					botimport.Print(PRT_MESSAGE, "PredictMovement: start solid\n");
				AAS_DebugLine(org, trace.endpos, LINECOLOR_RED);
			}
			if (stopevent & (SE_ENTERAREA | SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER | SE_TOUCHCLUSTERPORTAL)) {
				int areas[AAS_MAXTRACEAREAS];
				vec3_t points[AAS_MAXTRACEAREAS];
				const int numareas = AAS_TraceAreas(org, trace.endpos, areas, points, AAS_MAXTRACEAREAS);
				for (int i = 0; i < numareas; i++) {
					const int area = areas[i];
					const int contents = aasworld.areasettings[area].contents;
					int event = 0;
					if ((stopevent & SE_ENTERAREA) && area == stopareanum)
						event = SE_ENTERAREA;
					else if ((stopevent & SE_TOUCHJUMPPAD) && n > 0 && (contents & AREACONTENTS_JUMPPAD))
						event = SE_TOUCHJUMPPAD;
					else if ((stopevent & SE_TOUCHTELEPORTER) && (contents & AREACONTENTS_TELEPORTER))
						event = SE_TOUCHTELEPORTER;
					else if ((stopevent & SE_TOUCHCLUSTERPORTAL) && (contents & AREACONTENTS_CLUSTERPORTAL))
						event = SE_TOUCHCLUSTERPORTAL;
					if (event)
						return AAS_StopPrediction(move, points[i], area, frame_test_vel, frametime, &trace,
						                          presencetype, event, 0, n);
				}
			}
			if (stopevent & SE_HITBOUNDINGBOX) {
				if (AAS_ClipToBBox(&trace, org, trace.endpos, presencetype, mins, maxs))
					return AAS_StopPrediction(move, trace.endpos, AAS_PointAreaNum(trace.endpos), frame_test_vel,
					                          frametime, &trace, presencetype, SE_HITBOUNDINGBOX, 0, n);
				// The frame ends where the box stopped, without sliding.
				trace.fraction = 1;
			}
			VectorCopy(trace.endpos, org);
			if (trace.fraction < 1) {
				const aas_plane_t *plane = AAS_PlaneFromNum(trace.planenum);
				if ((stopevent & SE_HITGROUNDAREA) && plane->normal[2] > s.phys_maxsteepness) {
					vec3_t start;
					VectorCopy(org, start);
					start[2] += 0.5f;
					if (AAS_PointAreaNum(start) == stopareanum)
						return AAS_StopPrediction(move, start, stopareanum, frame_test_vel, frametime, &trace,
						                          presencetype, SE_HITGROUNDAREA, 0, n);
				}
				bool stepped = false;
				if (plane->normal[2] == 0 && (jump_frame < 0 || n - jump_frame > 2)) {
					// A wall: is there a step's top within phys_maxstep above the foot of it?
					vec3_t start, stepend;
					VectorMA(org, -AAS_STEPPROBE, plane->normal, stepend);
					VectorCopy(stepend, start);
					start[2] += s.phys_maxstep;
					const aas_trace_t steptrace = AAS_TraceClientBBox(start, stepend, presencetype, entnum);
					// A trace that met nothing found no top (its plane number means nothing).
					if (!steptrace.startsolid && steptrace.fraction < 1 &&
					    AAS_PlaneFromNum(steptrace.planenum)->normal[2] > s.phys_maxsteepness) {
						VectorSubtract(end, steptrace.endpos, left_test_vel);
						left_test_vel[2] = 0;
						frame_test_vel[2] = 0;
						if (visualize && steptrace.endpos[2] - org[2] > 0.125f) {
							VectorCopy(org, start);
							start[2] = steptrace.endpos[2];
							AAS_DebugLine(org, start, LINECOLOR_YELLOW);
						}
						org[2] = steptrace.endpos[2];
						stepped = true;
					}
				}
				if (!stepped) {
					const float old_frame_test_vel_z = frame_test_vel[2];
					AAS_ClipOntoPlane(left_test_vel, plane->normal);
					AAS_ClipOntoPlane(frame_test_vel, plane->normal);
					if (plane->normal[2] > s.phys_maxsteepness)
						onground = 1;
					if (stopevent & SE_HITGROUNDDAMAGE) {
						float delta = 0;
						if (old_frame_test_vel_z < 0 && frame_test_vel[2] > old_frame_test_vel_z && !onground)
							delta = old_frame_test_vel_z;
						else if (onground)
							delta = frame_test_vel[2] - old_frame_test_vel_z;
						if (delta) {
							delta = delta * 10;
							delta = delta * delta * 0.0001f;
							if (!swimming && delta > 40)
								return AAS_StopPrediction(move, org, AAS_PointAreaNum(org), frame_test_vel,
								                          frametime, &trace, presencetype, SE_HITGROUNDDAMAGE, 0, n);
						}
					}
				}
			}
			if (j == AAS_MAXFRAMETRACES - 1)
				return 0;  // wedged: the result holds what earlier stops set, which is nothing
			if (trace.fraction >= 1)
				break;
		}
		// (Unasked, the liquids cannot stop anything: their two lookups are saved.)
		if (frame_test_vel[2] <= 10 && (stopevent & (SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA))) {
			// The feet in a liquid: the world's contents below the origin, or the area's.
			vec3_t feet;
			VectorCopy(org, feet);
			feet[2] -= 22;
			const int contents = AAS_PointContents(feet);
			const int areanum = AAS_PointAreaNum(org);
			const int areacontents = aasworld.areasettings[areanum].contents;
			int event = 0;
			if ((contents & MAPCONTENTS_LAVA) || (areacontents & AREACONTENTS_LAVA))
				event |= SE_ENTERLAVA;
			if ((contents & MAPCONTENTS_SLIME) || (areacontents & AREACONTENTS_SLIME))
				event |= SE_ENTERSLIME;
			if ((contents & MAPCONTENTS_WATER) || (areacontents & AREACONTENTS_WATER))
				event |= SE_ENTERWATER;
			event &= stopevent;
			if (event)
				return AAS_StopPrediction(move, org, areanum, frame_test_vel, frametime, nullptr, presencetype, event,
				                          contents, n);
		}
		onground = AAS_OnGround(org, presencetype, entnum);
		if (onground) {
			if (stopevent & SE_HITGROUND)
				return AAS_StopPrediction(move, org, AAS_PointAreaNum(org), frame_test_vel, frametime, &trace,
				                          presencetype, SE_HITGROUND, 0, n);
		} else if (stopevent & SE_LEAVEGROUND) {
			return AAS_StopPrediction(move, org, AAS_PointAreaNum(org), frame_test_vel, frametime, &trace,
			                          presencetype, SE_LEAVEGROUND, 0, n);
		} else if (stopevent & SE_GAP) {
			vec3_t gapend;
			VectorCopy(org, gapend);
			gapend[2] -= 48 + s.phys_maxbarrier;
			const aas_trace_t gaptrace = AAS_TraceClientBBox(org, gapend, PRESENCE_CROUCH, -1);
			if (!gaptrace.startsolid && gaptrace.endpos[2] < org[2] - s.phys_maxstep - 1) {
				vec3_t bottom;
				VectorCopy(gaptrace.endpos, bottom);
				if (!(AAS_PointContents(bottom) & MAPCONTENTS_WATER))
					return AAS_StopPrediction(move, lastorg, AAS_PointAreaNum(lastorg), frame_test_vel, frametime,
					                          &trace, presencetype, SE_GAP, 0, n);
			}
		}
	}
	// The frame limit.
	const int frames = maxframes > 0 ? maxframes : 0;
	return AAS_StopPrediction(move, org, AAS_PointAreaNum(org), frame_test_vel, frametime, &trace, presencetype, 0, 0,
	                          frames);
}

int AAS_PredictClientMovement(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground,
                              vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
                              int stopevent, int stopareanum, int visualize) {
	if (!move)
		return 0;
	if (!origin || !velocity || !cmdmove) {
		memset(move, 0, sizeof(*move));
		return 0;
	}
	// A module's frame limit is bounded, so that one call cannot hold the server for hours.
	if (maxframes > AAS_MAXPREDICTFRAMES)
		maxframes = AAS_MAXPREDICTFRAMES;
	return AAS_ClientMovementPrediction(move, entnum, origin, presencetype, onground, velocity, cmdmove, cmdframes,
	                                    maxframes, frametime, stopevent, stopareanum, nullptr, nullptr, visualize);
}

int AAS_ClientMovementHitBBox(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground,
                              vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
                              vec3_t mins, vec3_t maxs, int visualize) {
	return AAS_ClientMovementPrediction(move, entnum, origin, presencetype, onground, velocity, cmdmove, cmdframes,
	                                    maxframes, frametime, SE_HITBOUNDINGBOX, 0, mins, maxs, visualize);
}

void AAS_JumpReachRunStart(aas_reachability_t *reach, vec3_t runstart) {
	vec3_t hordir, start, cmdmove;
	vec3_t velocity = {0, 0, 0};
	hordir[0] = reach->start[0] - reach->end[0];
	hordir[1] = reach->start[1] - reach->end[1];
	hordir[2] = 0;
	VectorNormalize(hordir);
	VectorCopy(reach->start, start);
	start[2] += 1;
	VectorScale(hordir, 400, cmdmove);
	aas_clientmove_t move;
	const int ended = AAS_ClientMovementPrediction(
	    &move, -1, start, PRESENCE_NORMAL, 1, velocity, cmdmove, 1, 2, 0.1f,
	    SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_GAP, 0, nullptr, nullptr, 0);
	VectorCopy(move.endpos, runstart);
	// A run-up that fails, or leads into slime, lava or a hurting fall, starts at the start.
	if (!ended || (move.stopevent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE)))
		VectorCopy(start, runstart);
}

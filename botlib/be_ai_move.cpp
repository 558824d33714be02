// be_ai_move.cpp: move state handles and their operations, the avoided reachability and
// avoid spots, the classification of brush models into mover kinds from the map's entity
// text, and the library variables the movement code reads when it uses them. Handles and
// the state's client and entity numbers come from the game module and are checked.
#include "botlib/be_ai_move.h"

#include <cstdlib>
#include <cstring>

#include "botlib/be_aas_bspy3.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "shared/y_shared.h"

// Indexed by brush model number. An entry of 0 means no mover kind was found for the model, and
// BotMoveToGoal treats a bot standing on such a model as standing on an obstacle.
int modeltypes[256];

namespace {

// Slot 0 stays empty, so handle 0 can stand for a failed allocation. A null entry marks a free
// handle.
bot_movestate_t *botmovestates[MAX_MOVESTATES + 1];

// All null before BotSetupMoveAI and after BotShutdownMoveAI; the getters then return their
// built-in fallbacks.
struct MoveVars {
	libvar_t *sv_step, *sv_maxbarrier, *sv_gravity, *weapindex_rocketlauncher, *weapindex_fusion,
	    *weapindex_grapple, *entitytypemissile, *offhandgrapple, *cmd_grappleon, *cmd_grappleoff;
} vars;

// Each fallback passed in repeats the default string given to LibVar in BotSetupMoveAI. Change the
// two together, or the value before set-up differs from the one after it.
float Value(libvar_t *var, float fallback) {
	return var ? var->value : fallback;
}

}  // namespace

float BotMove_Step(void) {
	return Value(vars.sv_step, 18);
}
float BotMove_MaxBarrier(void) {
	return Value(vars.sv_maxbarrier, 32);
}
float BotMove_Gravity(void) {
	return Value(vars.sv_gravity, 800);
}
int BotMove_WeaponRocketLauncher(void) {
	return BotLibInt(Value(vars.weapindex_rocketlauncher, 5));
}
int BotMove_WeaponFusion(void) {
	return BotLibInt(Value(vars.weapindex_fusion, 9));
}

// The handle operations below go through this check first. A null result has already been
// reported, so callers just return.
bot_movestate_t *BotMoveStateFromHandle(int handle) {
	if (handle <= 0 || handle > MAX_MOVESTATES) {
		botimport.Print(PRT_FATAL, "move state handle %d out of range\n", handle);
		return nullptr;
	}
	if (!botmovestates[handle]) {
		botimport.Print(PRT_FATAL, "invalid move state %d\n", handle);
		return nullptr;
	}
	return botmovestates[handle];
}

// Takes the lowest free handle. The result is 0 both when all 64 are in use and when no memory was
// given, and in neither case is a slot taken.
int BotAllocMoveState(void) {
	for (int i = 1; i <= MAX_MOVESTATES; i++) {
		if (!botmovestates[i]) {
			botmovestates[i] = (bot_movestate_t *)GetClearedMemory(sizeof(bot_movestate_t));
			return botmovestates[i] ? i : 0;
		}
	}
	return 0;
}

void BotFreeMoveState(int handle) {
	if (!BotMoveStateFromHandle(handle))
		return;
	FreeMemory(botmovestates[handle]);
	// Marks the handle free again; left set, it would pass the handle check while pointing at
	// released memory.
	botmovestates[handle] = nullptr;
}

// Overwrites only the per-frame part of the state. The last area, the reachability in progress,
// its time and the avoid lists carry over, and BotMoveToGoal depends on that.
void BotInitMoveState(int handle, bot_initmove_t *initmove) {
	bot_movestate_t *ms = BotMoveStateFromHandle(handle);
	if (!ms)
		return;
	if (!initmove) {
		botimport.Print(PRT_ERROR, "BotInitMoveState: no initial move\n");
		return;
	}
	// The numbers index the input records and the entity table later on.
	if (initmove->client < 0 || initmove->client >= botlibglobals.maxclients || initmove->entitynum < 0 ||
	    initmove->entitynum >= botlibglobals.maxentities) {
		botimport.Print(PRT_ERROR, "BotInitMoveState: invalid client %d or entity %d\n", initmove->client,
		                initmove->entitynum);
		return;
	}
	VectorCopy(initmove->origin, ms->origin);
	VectorCopy(initmove->velocity, ms->velocity);
	VectorCopy(initmove->viewoffset, ms->viewoffset);
	ms->entitynum = initmove->entitynum;
	ms->client = initmove->client;
	ms->thinktime = initmove->thinktime;
	ms->presencetype = initmove->presencetype;
	VectorCopy(initmove->viewangles, ms->viewangles);
	// The game decides these five flags anew each frame, while the others belong to the movement
	// code and survive. A state holding MFL_GRAPPLERESET and MFL_ONGROUND that is given only
	// MFL_WALK ends with MFL_GRAPPLERESET and MFL_WALK.
	const int given = MFL_ONGROUND | MFL_TELEPORTED | MFL_WATERJUMP | MFL_WALK | MFL_GRAPPLEPULL;
	ms->moveflags = (ms->moveflags & ~given) | (initmove->or_moveflags & given);
}

// Clears the per-frame fields too, so client and entity number read 0 until the next
// BotInitMoveState.
void BotResetMoveState(int movestate) {
	if (bot_movestate_t *ms = BotMoveStateFromHandle(movestate))
		memset(ms, 0, sizeof(bot_movestate_t));
}

void BotResetAvoidReach(int movestate) {
	bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
	if (!ms)
		return;
	ms->avoidreach = 0;
	ms->avoidreachtime = 0;
	ms->avoidreachtries = 0;
}

// Ends the running avoid period early, so BotGetReachabilityToGoal may choose that reachability
// again. Its number stays recorded, and nothing happens when no time is set.
void BotResetLastAvoidReach(int movestate) {
	bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
	if (!ms || ms->avoidreachtime <= 0)
		return;
	ms->avoidreachtime = 0;
	if (ms->avoidreachtries > 0)
		ms->avoidreachtries--;
}

void BotAddAvoidSpot(int movestate, vec3_t origin, float radius, int type) {
	bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
	if (!ms)
		return;
	if (type == 0) {
		ms->numavoidspots = 0;
		return;
	}
	// With 32 spots stored, further ones are dropped and the earlier ones stay. The clearing call
	// above comes first, so it works on a full list and without an origin.
	if (ms->numavoidspots >= MAX_AVOIDSPOTS || !origin)
		return;
	bot_avoidspot_t &spot = ms->avoidspots[ms->numavoidspots++];
	VectorCopy(origin, spot.origin);
	spot.radius = radius;
	spot.type = type;
}

// Starts from an empty table, so no kind from an earlier map remains. When two entities name the
// same model, the later recognised one decides.
void BotSetBrushModelTypes(void) {
	memset(modeltypes, 0, sizeof(modeltypes));
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		char classname[128], model[128];
		if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)) ||
		    !AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model)))
			continue;
		// The number after the model's first character ("*12" is 12); an empty value is 0.
		const long modelnum = model[0] ? strtol(model + 1, nullptr, 10) : 0;
		// The number indexes modeltypes, so "*255" is the last one accepted and "*256" is reported
		// and skipped.
		if (modelnum < 0 || modelnum > 255) {
			botimport.Print(PRT_MESSAGE, "entity %s model number out of range\n", classname);
			continue;
		}
		if (!Y_stricmp(classname, "func_bobbing"))
			modeltypes[modelnum] = MODELTYPE_FUNC_BOB;
		else if (!Y_stricmp(classname, "func_plat"))
			modeltypes[modelnum] = MODELTYPE_FUNC_PLAT;
		else if (!Y_stricmp(classname, "func_door"))
			modeltypes[modelnum] = MODELTYPE_FUNC_DOOR;
		else if (!Y_stricmp(classname, "func_static"))
			modeltypes[modelnum] = MODELTYPE_FUNC_STATIC;
	}
}

float BotMove_OffhandGrapple(void) {
	return Value(vars.offhandgrapple, 0);
}
int BotMove_WeaponGrapple(void) {
	return BotLibInt(Value(vars.weapindex_grapple, 10));
}
int BotMove_EntityTypeMissile(void) {
	return BotLibInt(Value(vars.entitytypemissile, 3));
}
// Returns the variable's own string or a literal, so the caller must not free it.
const char *BotMove_CmdGrappleOn(void) {
	return vars.cmd_grappleon ? vars.cmd_grappleon->string : "grappleon";
}
const char *BotMove_CmdGrappleOff(void) {
	return vars.cmd_grappleoff ? vars.cmd_grappleoff->string : "grappleoff";
}

// Keeps pointers to the variables and not their values, so a changed value counts at the next read
// without another set-up.
int BotSetupMoveAI(void) {
	BotSetBrushModelTypes();
	vars.sv_step = LibVar("sv_step", "18");
	vars.sv_maxbarrier = LibVar("sv_maxbarrier", "32");
	vars.sv_gravity = LibVar("sv_gravity", "800");
	vars.weapindex_rocketlauncher = LibVar("weapindex_rocketlauncher", "5");
	vars.weapindex_fusion = LibVar("weapindex_fusion", "9");
	vars.weapindex_grapple = LibVar("weapindex_grapple", "10");
	vars.entitytypemissile = LibVar("entitytypemissile", "3");
	vars.offhandgrapple = LibVar("offhandgrapple", "0");
	vars.cmd_grappleon = LibVar("cmd_grappleon", "grappleon");
	vars.cmd_grappleoff = LibVar("cmd_grappleoff", "grappleoff");
	return BLERR_NOERROR;
}

void BotShutdownMoveAI(void) {
	for (int i = 1; i <= MAX_MOVESTATES; i++) {
		if (botmovestates[i]) {
			FreeMemory(botmovestates[i]);
			botmovestates[i] = nullptr;
		}
	}
	// The variables themselves are not freed here; dropping the pointers sends the getters back to
	// their fallbacks.
	memset(&vars, 0, sizeof(vars));
}

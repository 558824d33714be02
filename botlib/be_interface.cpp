// be_interface.cpp: the bot library's entry GetBotLibAPI, its export table and the
// library-level functions: set-up and shutdown in their module order, library variables,
// the start of frame, map loading and entity updates, with the not-set-up checks.
#include "botlib/be_interface.h"

#include <time.h>

#include <cstring>

#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_debug.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_routealt.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_goal.h"
#include "botlib/be_ai_goal_items.h"
#include "botlib/be_ai_move.h"
#include "botlib/be_ai_move_goal.h"
#include "botlib/be_ai_move_ground.h"
#include "botlib/be_ea.h"
#include "botlib/be_ai_char.h"
#include "botlib/be_ai_chat.h"
#include "botlib/be_ai_gen.h"
#include "botlib/be_ai_weap.h"
#include "botlib/be_ai_weight.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_precomp.h"

// Connects a host engine to the bot library: the host's service table is copied in, and a table of
// library functions is handed back. GetBotLibAPI comes first, since everything else reports
// through botimport. Library variables may be set next, then Export_BotLibSetup reads them into
// botlibglobals and starts the modules. Frame, map and entity calls are refused until that has
// succeeded, and are then passed on to the navigation and goal code. Export_BotLibShutdown takes
// the modules down and clears the flag, after which set-up has to run again.
botlib_import_t botimport;
botlibglobals_t botlibglobals;
int botDeveloper;

namespace {

// There is one static table for all callers, so GetBotLibAPI returns the same address each time
// and a later call rewrites what an earlier caller still holds.
botlib_export_t be_botlib_export;

// The report of every entry that needs a set-up library.
bool BotLibSetup(const char *str) {
	if (!botlibglobals.botlibsetup) {
		botimport.Print(PRT_ERROR, "%s: bot library used before being setup\n", str);
		return false;
	}
	return true;
}

}  // namespace

namespace {
int (*sys_clock)(void);  // a test's clock in place of the library's own
}  // namespace

void Sys_SetMilliSecondsClock(int (*clock)(void)) {
	sys_clock = clock;
}

int Sys_MilliSeconds(void) {
	// A replacement clock answers before start is touched, so the zero point of the library's own
	// clock stays at the first call made without a replacement.
	if (sys_clock)
		return sys_clock();
	// Monotonic, so that a change of the wall clock cannot stretch or stall the work that
	// the reachability computation bounds with it.
	static struct timespec start;
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	// Both fields at zero mean that no call has set the origin yet; the first call takes the
	// current time as origin and therefore returns 0.
	if (!start.tv_sec && !start.tv_nsec)
		start = now;
	// The nanosecond difference may be negative and then corrects the seconds. From 10 s 900000000
	// ns to 12 s 100000000 ns gives 2 * 1000 - 800 = 1200 ms.
	return (int)((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
}

int Export_BotLibSetup(void) {
	const float developer = LibVarGetValue("bot_developer");
	// Clears botlibsetup as well, so the checked entries refuse calls while the modules are still
	// starting.
	memset(&botlibglobals, 0, sizeof(botlibglobals));
	// Truncation decides here: a bot_developer of 0.5 becomes 0 and opens no log, while 1 or -1
	// does.
	botDeveloper = BotLibInt(developer);
	if (botDeveloper)
		Log_Open("botlib.log");
	botimport.Print(PRT_MESSAGE, "------- BotLib Initialization -------\n");
	// Both limits must be in place before the modules start: EA_Setup sizes its input records by
	// maxclients, and EA_ValidClient later checks against the same field. Changing it while the
	// library is up would break that match.
	botlibglobals.maxclients = BotLibInt(LibVarValue("maxclients", "64"));
	botlibglobals.maxentities = BotLibInt(LibVarValue("maxentities", "1024"));
	// Modules start one after another, and the first failing code is returned at once. Later
	// modules are then not started and botlibsetup stays 0.
	int errnum = AAS_Setup();
	if (errnum != BLERR_NOERROR)
		return errnum;
	errnum = EA_Setup();
	if (errnum != BLERR_NOERROR)
		return errnum;
	errnum = BotSetupWeaponAI();
	if (errnum != BLERR_NOERROR)
		return errnum;
	errnum = BotSetupGoalAI();
	if (errnum != BLERR_NOERROR)
		return errnum;
	errnum = BotSetupChatAI();
	if (errnum != BLERR_NOERROR)
		return errnum;
	errnum = BotSetupMoveAI();
	if (errnum != BLERR_NOERROR)
		return errnum;
	// Set last, so a non-zero flag means that all six modules reported success.
	botlibglobals.botlibsetup = 1;
	return BLERR_NOERROR;
}

int Export_BotLibShutdown(void) {
	if (!botlibglobals.botlibsetup)
		return BLERR_LIBRARYNOTSETUP;
	BotShutdownChatAI();
	BotShutdownMoveAI();
	BotShutdownGoalAI();
	BotShutdownWeaponAI();
	// Frees the cached weight configurations, so it follows the goal and weapon shutdowns, whose
	// states are loaded with weights.
	BotShutdownWeights();
	BotShutdownCharacters();
	AAS_Shutdown();
	EA_Shutdown();
	// The variables go too, so a host that wants its own maxclients or maxentities must set them
	// again before the next set-up.
	LibVarDeAllocAll();
	PC_RemoveAllGlobalDefines();
	Log_Shutdown();
	botlibglobals.botlibsetup = 0;
	PC_CheckOpenSourceHandles();
	return BLERR_NOERROR;
}

// Has no set-up check because Export_BotLibSetup itself reads variables that the host has to be
// able to set beforehand.
int Export_BotLibVarSet(const char *var_name, const char *value) {
	LibVarSet(var_name, value);
	return BLERR_NOERROR;
}

int Export_BotLibVarGet(const char *var_name, char *value, int size) {
	// A null buffer or a size of 0 or less copies nothing, yet the result is still BLERR_NOERROR,
	// so the code does not tell a caller whether text was written.
	if (value && size > 0)
		Y_strncpyz(value, LibVarGetString(var_name), size);
	return BLERR_NOERROR;
}

int Export_BotLibStartFrame(float time) {
	if (!BotLibSetup("BotStartFrame"))
		return BLERR_LIBRARYNOTSETUP;
	return AAS_StartFrame(time);
}

int Export_BotLibLoadMap(const char *mapname) {
	if (!BotLibSetup("BotLoadMap"))
		return BLERR_LIBRARYNOTSETUP;
	botimport.Print(PRT_MESSAGE, "------------ Map Loading ------------\n");
	// Navigation data comes first, as level items are placed in its areas. If loading fails, the
	// item and brush model steps are skipped and the code is passed on.
	const int errnum = AAS_LoadMap(mapname);
	if (errnum != BLERR_NOERROR)
		return errnum;
	BotInitLevelItems();
	BotSetBrushModelTypes();
	botimport.Print(PRT_MESSAGE, "-------------------------------------\n");
	return BLERR_NOERROR;
}

int Export_BotLibUpdateEntity(int ent, bot_entitystate_t *state) {
	if (!BotLibSetup("BotUpdateEntity"))
		return BLERR_LIBRARYNOTSETUP;
	// Checked after the set-up test because maxentities is filled in by set-up. With a limit of
	// 1024, entities 0 to 1023 pass and 1024 is refused. A null state is let through, as it means
	// unlinking the entity.
	if (ent < 0 || ent >= botlibglobals.maxentities) {
		botimport.Print(PRT_ERROR, "BotUpdateEntity: invalid entity number %d, [0, %d]\n", ent,
		                botlibglobals.maxentities);
		return BLERR_INVALIDENTITYNUMBER;
	}
	return AAS_UpdateEntity(ent, state);
}

// Ignores its arguments and exists to fill slot 133, since the table promises that every slot is
// set.
int BotExportTest(int parm0, char *parm1, vec3_t parm2, vec3_t parm3) {
	return 0;
}

botlib_export_t *GetBotLibAPI(int apiVersion, botlib_import_t *import) {
	if (!import)
		return nullptr;
	// Copied by value and before the version check: the mismatch message below already needs
	// Print, and the caller's struct need not outlive this call.
	botimport = *import;
	// Line and polygon numbers of an earlier host's debug table mean nothing to this one.
	AAS_ForgetDebugDrawing();
	// Cleared before the version is checked, so a refused call also empties the table that an
	// earlier caller may still hold.
	memset(&be_botlib_export, 0, sizeof(be_botlib_export));
	if (apiVersion != BOTLIB_API_VERSION) {
		botimport.Print(PRT_ERROR, "Mismatched BOTLIB_API_VERSION: expected %i, got %i\n", BOTLIB_API_VERSION,
		                apiVersion);
		return nullptr;
	}
	botlib_export_t *be = &be_botlib_export;
	// Slots are assigned by name, so the order here is free; the struct's declaration fixes the
	// interface order. The size assertion counts slots but not assignments, so a slot forgotten
	// here compiles and stays null. Module functions are entered directly, bypassing BotLibSetup,
	// and must check for themselves, as EA_Attack does through EA_ValidClient.
	be->AAS_EntityInfo = AAS_EntityInfo;
	be->AAS_Initialized = AAS_Initialized;
	be->AAS_PresenceTypeBoundingBox = AAS_PresenceTypeBoundingBox;
	be->AAS_Time = AAS_Time;
	be->AAS_PointAreaNum = AAS_PointAreaNum;
	be->AAS_PointReachabilityAreaIndex = AAS_PointReachabilityAreaIndex;
	be->AAS_TraceAreas = AAS_TraceAreas;
	be->AAS_BBoxAreas = AAS_BBoxAreas;
	be->AAS_AreaInfo = AAS_AreaInfo;
	be->AAS_PointContents = AAS_PointContents;
	be->AAS_NextBSPEntity = AAS_NextBSPEntity;
	be->AAS_ValueForBSPEpairKey = AAS_ValueForBSPEpairKey;
	be->AAS_VectorForBSPEpairKey = AAS_VectorForBSPEpairKey;
	be->AAS_FloatForBSPEpairKey = AAS_FloatForBSPEpairKey;
	be->AAS_IntForBSPEpairKey = AAS_IntForBSPEpairKey;
	be->AAS_AreaReachability = AAS_AreaReachability;
	be->AAS_AreaTravelTimeToGoalArea = AAS_AreaTravelTimeToGoalArea;
	be->AAS_EnableRoutingArea = AAS_EnableRoutingArea;
	be->AAS_PredictRoute = AAS_PredictRoute;
	be->AAS_AlternativeRouteGoals = AAS_AlternativeRouteGoals;
	be->AAS_Swimming = AAS_Swimming;
	be->AAS_PredictClientMovement = AAS_PredictClientMovement;
	// EA_Tell, EA_Walk and the item commands have no slot; inserting one among these would shift
	// every later slot that the game module's system calls map onto.
	be->EA_Command = EA_Command;
	be->EA_Say = EA_Say;
	be->EA_SayTeam = EA_SayTeam;
	be->EA_Action = EA_Action;
	be->EA_Gesture = EA_Gesture;
	be->EA_Talk = EA_Talk;
	be->EA_Attack = EA_Attack;
	be->EA_Use = EA_Use;
	be->EA_Respawn = EA_Respawn;
	be->EA_MoveUp = EA_MoveUp;
	be->EA_MoveDown = EA_MoveDown;
	be->EA_MoveForward = EA_MoveForward;
	be->EA_MoveBack = EA_MoveBack;
	be->EA_MoveLeft = EA_MoveLeft;
	be->EA_MoveRight = EA_MoveRight;
	be->EA_Crouch = EA_Crouch;
	be->EA_SelectWeapon = EA_SelectWeapon;
	be->EA_Jump = EA_Jump;
	be->EA_DelayedJump = EA_DelayedJump;
	be->EA_Move = EA_Move;
	be->EA_View = EA_View;
	be->EA_EndRegular = EA_EndRegular;
	be->EA_GetInput = EA_GetInput;
	be->EA_ResetInput = EA_ResetInput;
	be->BotLoadCharacter = BotLoadCharacter;
	be->BotFreeCharacter = BotFreeCharacter;
	be->Characteristic_Float = Characteristic_Float;
	be->Characteristic_BFloat = Characteristic_BFloat;
	be->Characteristic_Integer = Characteristic_Integer;
	be->Characteristic_BInteger = Characteristic_BInteger;
	be->Characteristic_String = Characteristic_String;
	be->BotAllocChatState = BotAllocChatState;
	be->BotFreeChatState = BotFreeChatState;
	be->BotQueueConsoleMessage = BotQueueConsoleMessage;
	be->BotRemoveConsoleMessage = BotRemoveConsoleMessage;
	be->BotNextConsoleMessage = BotNextConsoleMessage;
	be->BotNumConsoleMessages = BotNumConsoleMessages;
	be->BotInitialChat = BotInitialChat;
	be->BotNumInitialChats = BotNumInitialChats;
	be->BotReplyChat = BotReplyChat;
	be->BotChatLength = BotChatLength;
	be->BotEnterChat = BotEnterChat;
	be->BotGetChatMessage = BotGetChatMessage;
	be->StringContains = StringContains;
	be->BotFindMatch = BotFindMatch;
	be->BotMatchVariable = BotMatchVariable;
	be->UnifyWhiteSpaces = UnifyWhiteSpaces;
	be->BotReplaceSynonyms = BotReplaceSynonyms;
	be->BotLoadChatFile = BotLoadChatFile;
	be->BotSetChatGender = BotSetChatGender;
	be->BotSetChatName = BotSetChatName;
	be->BotResetGoalState = BotResetGoalState;
	be->BotResetAvoidGoals = BotResetAvoidGoals;
	be->BotRemoveFromAvoidGoals = BotRemoveFromAvoidGoals;
	be->BotPushGoal = BotPushGoal;
	be->BotPopGoal = BotPopGoal;
	be->BotEmptyGoalStack = BotEmptyGoalStack;
	be->BotDumpAvoidGoals = BotDumpAvoidGoals;
	be->BotDumpGoalStack = BotDumpGoalStack;
	be->BotGoalName = BotGoalName;
	be->BotGetTopGoal = BotGetTopGoal;
	be->BotGetSecondGoal = BotGetSecondGoal;
	be->BotChooseLTGItem = BotChooseLTGItem;
	be->BotChooseNBGItem = BotChooseNBGItem;
	be->BotTouchingGoal = BotTouchingGoal;
	be->BotItemGoalInVisButNotVisible = BotItemGoalInVisButNotVisible;
	be->BotGetLevelItemGoal = BotGetLevelItemGoal;
	be->BotGetNextCampSpotGoal = BotGetNextCampSpotGoal;
	be->BotGetMapLocationGoal = BotGetMapLocationGoal;
	be->BotAvoidGoalTime = BotAvoidGoalTime;
	be->BotSetAvoidGoalTime = BotSetAvoidGoalTime;
	be->BotInitLevelItems = BotInitLevelItems;
	be->BotUpdateEntityItems = BotUpdateEntityItems;
	be->BotLoadItemWeights = BotLoadItemWeights;
	be->BotFreeItemWeights = BotFreeItemWeights;
	be->BotInterbreedGoalFuzzyLogic = BotInterbreedGoalFuzzyLogic;
	be->BotSaveGoalFuzzyLogic = BotSaveGoalFuzzyLogic;
	be->BotMutateGoalFuzzyLogic = BotMutateGoalFuzzyLogic;
	be->BotAllocGoalState = BotAllocGoalState;
	be->BotFreeGoalState = BotFreeGoalState;
	be->BotResetMoveState = BotResetMoveState;
	be->BotMoveToGoal = BotMoveToGoal;
	be->BotMoveInDirection = BotMoveInDirection;
	be->BotResetAvoidReach = BotResetAvoidReach;
	be->BotResetLastAvoidReach = BotResetLastAvoidReach;
	be->BotReachabilityArea = BotReachabilityArea;
	be->BotMovementViewTarget = BotMovementViewTarget;
	be->BotPredictVisiblePosition = BotPredictVisiblePosition;
	be->BotAllocMoveState = BotAllocMoveState;
	be->BotFreeMoveState = BotFreeMoveState;
	be->BotInitMoveState = BotInitMoveState;
	be->BotAddAvoidSpot = BotAddAvoidSpot;
	be->BotChooseBestFightWeapon = BotChooseBestFightWeapon;
	be->BotGetWeaponInfo = BotGetWeaponInfo;
	be->BotLoadWeaponWeights = BotLoadWeaponWeights;
	be->BotAllocWeaponState = BotAllocWeaponState;
	be->BotFreeWeaponState = BotFreeWeaponState;
	be->BotResetWeaponState = BotResetWeaponState;
	be->GeneticParentsAndChildSelection = GeneticParentsAndChildSelection;
	be->Export_BotLibSetup = Export_BotLibSetup;
	be->Export_BotLibShutdown = Export_BotLibShutdown;
	be->Export_BotLibVarSet = Export_BotLibVarSet;
	be->Export_BotLibVarGet = Export_BotLibVarGet;
	// Defines added through this slot are dropped by Export_BotLibShutdown, so they have to be
	// added again after a restart.
	be->PC_AddGlobalDefine = PC_AddGlobalDefine;
	be->PC_LoadSourceHandle = PC_LoadSourceHandle;
	be->PC_FreeSourceHandle = PC_FreeSourceHandle;
	be->PC_ReadTokenHandle = PC_ReadTokenHandle;
	be->PC_SourceFileAndLine = PC_SourceFileAndLine;
	be->Export_BotLibStartFrame = Export_BotLibStartFrame;
	be->Export_BotLibLoadMap = Export_BotLibLoadMap;
	be->Export_BotLibUpdateEntity = Export_BotLibUpdateEntity;
	be->BotExportTest = BotExportTest;
	return be;
}

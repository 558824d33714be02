// sv_bot_calls.cpp: the server game module's bot calls: library control and the bot slots'
// messages and snapshots (200 to 211), and the library pass-through (300 to 581), each
// number calling one slot of the library's export table with its arguments in order.
// Every call is outside input: buffers with a size are tested against the module's data
// segment, and so are the arrays the library fills with as many records as the module
// asks for (records times the maximum) and the file name buffer that comes without a size;
// the source-handle calls, which follow their pointers without looking, refuse null ones.
// Single records and vectors need no test: a masked offset plus any of them stays inside the
// spare guard bytes behind the data segment. Records the library reads or writes as C
// structures must lie on word boundaries.
#include <cstdint>
#include <cstring>

#include "botlib/botlib.h"
#include "core/common.h"
#include "server/server.h"

namespace {

// Call 580 carries no size for the record it fills, so this constant stands in as the length for
// its bounds test. It has to cover the whole record that the library writes.
constexpr unsigned int PC_TOKEN_SIZE = 1040;  // the module's token record

// Keeps the low 32 bits of an argument slot and reads them as signed. A slot whose low half is
// 0xFFFFFFFF gives -1 whatever its upper half holds, so a 64-bit slot and a 32-bit one read alike.
inline int A(const intptr_t *args, int i) {
	return (int)(int32_t)args[i];
}

// The module passes a float as its raw bit pattern in an integer slot, so the bits are
// reinterpreted and not converted. A slot of 0x3F800000 gives 1.0, where a plain cast would give
// 1065353216.0. Reading a float argument with A, or an integer with F, compiles without complaint
// and hands the library a wrong value.
inline float F(const intptr_t *args, int i) {
	const int32_t bits = (int32_t)args[i];
	float f;
	// Copying the bytes is the defined way to reinterpret them; reading an int through a float
	// pointer would break the aliasing rules.
	memcpy(&f, &bits, sizeof(f));
	return f;
}

// The reverse of F: a float answer travels back as its bits in the integer result. 0.5 goes out as
// 0x3F000000, while returning the float directly would convert it to 0.
inline intptr_t FloatResult(float f) {
	int32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	return bits;
}

// The casts make a negative length a very large one (-1 becomes 4294967295) before it reaches the
// check. Both arguments come straight from the module, so this has to run before the library is
// given the buffer.
#define BOUNDS(addr, len) VM_CheckBounds(gvm, (unsigned)(addr), (unsigned)(len))

// A record of words or floats; null stays null (the library treats it as absent).
void *SV_BotWordPtr(const intptr_t *args, int i) {
	// The alignment test below is made on the translated host pointer, not on the module's own
	// offset.
	void *p = GVM_ArgPtr(args[i]);
	// The low two bits are zero on a word boundary: an address ending in 6 leaves 2 and drops the
	// map, one ending in 8 passes. Null passes too, so callers that cannot take null must test for
	// it themselves. The test is skipped for a module that has an entry point.
	if (((uintptr_t)p & 3) && !gvm->entryPoint)
		Com_Error(ERR_DROP, "Game system call %i: argument %i not on a word boundary", (int)args[0], i);
	return p;
}

// A pointer the library follows without looking: a null one ends the map instead.
void *SV_BotRequired(const intptr_t *args, int i, bool word) {
	// Word selects the alignment test for structures and integers; text buffers pass false because
	// they may start at any byte. Null gets through the alignment test, which is why it is looked
	// for afterwards.
	void *p = word ? SV_BotWordPtr(args, i) : GVM_ArgPtr(args[i]);
	if (!p)
		Com_Error(ERR_DROP, "Game system call %i: null pointer argument %i", (int)args[0], i);
	return p;
}

// The first call is made only for its null test and its result is dropped; the string itself then
// comes from VM_ArgString like the other string arguments.
const char *SV_BotRequiredString(const intptr_t *args, int i) {
	SV_BotRequired(args, i, false);
	return VM_ArgString(gvm, args[i]);
}

// An array of A(count) records of size bytes that the library fills (or reads) up to the
// count the module chose. A count below 1 has the library touch nothing.
void SV_BotRecords(const intptr_t *args, int array, int count, size_t size) {
	// The parameters array and count are positions in args, not values. For call 301 they are 3
	// and 4: the pointer is in args[3] and the number of records in args[4].
	const int n = A(args, count);
	// A null array is let through as well, since it reaches the library as null and there is no
	// range to test.
	if (n <= 0 || !args[array])
		return;
	// Count and record size are handed over separately because a product formed here in 32 bits
	// could wrap: 0x40000000 records of 4 bytes would come out as 0.
	VM_CheckArrayBounds(gvm, (unsigned)args[array], n, (unsigned)size);
}

// The client of calls 209 and 210: a bot's slot, or the map ends.
void SV_BotCheckClient(const char *function, int client) {
	// This has to come before the slot is read below. SV_BotGetSnapshotEntity and
	// SV_BotGetConsoleMessage index the client array without a test of their own and rely on this
	// one.
	if (client < 0 || client >= sv_maxclients->integer)
		Com_Error(ERR_DROP, "%s: bad clientNum: %i", function, client);
	const client_t *cl = &svs.clients[client];
	// Both conditions are needed. SV_BotFreeClient marks a slot free but leaves its address type
	// at NA_BOT, so the type alone would still accept a bot that has left.
	if (cl->state == CS_FREE || cl->remoteAddress.type != NA_BOT)
		Com_Error(ERR_DROP, "%s: client %i is not a bot", function, client);
}

// Library control and the bot slots.
intptr_t SV_BotControlCall(intptr_t *args) {
	// The work is split over two switches: the first holds the calls that can run without the
	// library's table, the second those that go through it.
	const int n = A(args, 0);
	switch (n) {
	// Set-up and shutdown test for the table themselves. Set-up answers 0 without touching the
	// library when bots are disabled, and -1 when the table is missing.
	case 200:
		return SV_BotLibSetup();
	case 201:
		return SV_BotLibShutdown();
	case 209: {
		const int client = A(args, 1);
		SV_BotCheckClient("SV_BotGetSnapshotEntity", client);
		// The sequence number needs no test here: SV_BotGetSnapshotEntity answers -1 for one that
		// is negative or past the end of the snapshot. The module can count up from 0 until it
		// gets -1.
		return SV_BotGetSnapshotEntity(client, A(args, 2));
	}
	case 210: {
		const int client = A(args, 1);
		const int size = A(args, 3);
		// The range is tested with the size the module claims, and that same size later limits the
		// copy, so the two must stay the same value.
		BOUNDS(args[2], size);
		SV_BotCheckClient("SV_BotGetConsoleMessage", client);
		char *buf = (char *)GVM_ArgPtr(args[2]);
		// The copy needs a real buffer with room for at least the terminating zero, so null and
		// sizes of 0 or below end the map.
		if (!buf || size < 1)
			Com_Error(ERR_DROP, "SV_BotGetConsoleMessage: bad buffer size %i", size);
		// Each call hands over at most one reliable command and moves the acknowledge counter on
		// by one, so the same command is not delivered twice. With none pending the answer is 0.
		// The call also refreshes the bot's last packet time, which no network traffic does for
		// it.
		return SV_BotGetConsoleMessage(client, buf, size);
	}
	case 211: {
		// As an unsigned number -1 becomes 4294967295, so the single comparison below rejects both
		// negative and too large slots. Unlike calls 209 and 210, a bad number is ignored and
		// answers 0.
		const unsigned client = (unsigned)A(args, 1);
		if (client < (unsigned)sv_maxclients->integer) {
			// SV_BotWordPtr lets null through, and the copy below would read from it, so null is
			// refused separately.
			const void *cmdp = SV_BotWordPtr(args, 2);
			if (!cmdp)
				Com_Error(ERR_DROP, "Game system call 211: null pointer argument 2");
			// The command is copied into a local, so SV_ClientThink works on the server's own
			// record and not on the module's memory.
			usercmd_t cmd;
			memcpy(&cmd, cmdp, sizeof(cmd));
			SV_ClientThink(&svs.clients[client], &cmd);
		}
		return 0;
	}
	}
	// The rest need the library's table; binding always succeeds in this program, and
	// without it they answer as a failed set-up does.
	if (n == 203)
		BOUNDS(args[2], A(args, 3));
	// Call 203 has its buffer tested before this return, so a bad range is caught whether or not
	// the table is there. Past this point the table is used without further tests.
	if (!botlib_export)
		return -1;
	switch (n) {
	case 202:
		return botlib_export->Export_BotLibVarSet(VM_ArgString(gvm, args[1]), VM_ArgString(gvm, args[2]));
	case 203:
		// The size given to the library is the same argument that the bounds test used; changing
		// one without the other would undo the test.
		return botlib_export->Export_BotLibVarGet(VM_ArgString(gvm, args[1]), (char *)GVM_ArgPtr(args[2]), A(args, 3));
	case 204:
		// The cast only removes const to fit the library's signature. Null is refused first
		// because the library follows this pointer without looking.
		return botlib_export->PC_AddGlobalDefine((char *)SV_BotRequiredString(args, 1));
	case 205:
		// The frame time arrives as float bits, hence F and not A.
		return botlib_export->Export_BotLibStartFrame(F(args, 1));
	case 206:
		return botlib_export->Export_BotLibLoadMap(VM_ArgString(gvm, args[1]));
	case 207:
		// A null record is passed on as null and not refused; only a misaligned one ends the map.
		return botlib_export->Export_BotLibUpdateEntity(A(args, 1), (bot_entitystate_t *)SV_BotWordPtr(args, 2));
	case 208:
		return botlib_export->BotExportTest(A(args, 1), (char *)VM_ArgString(gvm, args[2]),
		                                    (float *)SV_BotWordPtr(args, 3), (float *)SV_BotWordPtr(args, 4));
	}
	// The two switches between them answer 200 to 211, the whole range that SV_BotSystemCall sends
	// here. This line would answer a number added to that range without a case.
	return -1;
}

// The library pass-through; without a table (never in this program) every call answers 0.
intptr_t SV_BotLibraryCall(intptr_t *args) {
	const int n = A(args, 0);
	if (!botlib_export)
		return 0;
	// Cases follow one pattern. Tests of sized buffers and arrays stand first, so they finish
	// before the library can write. Integer answers are returned as they are, float answers go
	// through FloatResult, and calls without a result answer 0.
	switch (n) {
	case 300:  // AAS_EnableRoutingArea
		return botlib_export->AAS_EnableRoutingArea(A(args, 1), A(args, 2));
	case 301:  // AAS_BBoxAreas
		// With a maximum of 16 areas this tests 16 times 4, or 64 bytes, from the pointer in
		// argument 3.
		SV_BotRecords(args, 3, 4, sizeof(int));
		return botlib_export->AAS_BBoxAreas((float *)SV_BotWordPtr(args, 1), (float *)SV_BotWordPtr(args, 2), (int *)SV_BotWordPtr(args, 3), A(args, 4));
	case 302:  // AAS_AreaInfo
		return botlib_export->AAS_AreaInfo(A(args, 1), (aas_areainfo_t *)SV_BotWordPtr(args, 2));
	case 303:  // AAS_EntityInfo
		botlib_export->AAS_EntityInfo(A(args, 1), (aas_entityinfo_t *)SV_BotWordPtr(args, 2));
		return 0;
	case 304:  // AAS_Initialized
		return botlib_export->AAS_Initialized();
	case 305:  // AAS_PresenceTypeBoundingBox
		botlib_export->AAS_PresenceTypeBoundingBox(A(args, 1), (float *)SV_BotWordPtr(args, 2), (float *)SV_BotWordPtr(args, 3));
		return 0;
	case 306:  // AAS_Time
		// Without FloatResult the time would be cut to whole seconds and the module would read
		// that integer as float bits.
		return FloatResult(botlib_export->AAS_Time());
	case 307:  // AAS_PointAreaNum
		return botlib_export->AAS_PointAreaNum((float *)SV_BotWordPtr(args, 1));
	case 308:  // AAS_TraceAreas
		// One maximum governs two arrays with different record sizes, so each needs its own test.
		// For 10 areas that is 40 bytes of area numbers and 120 bytes of points.
		SV_BotRecords(args, 3, 5, sizeof(int));
		SV_BotRecords(args, 4, 5, sizeof(vec3_t));
		return botlib_export->AAS_TraceAreas((float *)SV_BotWordPtr(args, 1), (float *)SV_BotWordPtr(args, 2), (int *)SV_BotWordPtr(args, 3), (vec3_t *)SV_BotWordPtr(args, 4), A(args, 5));
	case 309:  // AAS_PointContents
		return botlib_export->AAS_PointContents((float *)SV_BotWordPtr(args, 1));
	case 310:  // AAS_NextBSPEntity
		return botlib_export->AAS_NextBSPEntity(A(args, 1));
	case 311:  // AAS_ValueForBSPEpairKey
		// Text buffers get only a range test; they are fetched with GVM_ArgPtr because text has no
		// alignment to keep.
		BOUNDS(args[3], A(args, 4));
		return botlib_export->AAS_ValueForBSPEpairKey(A(args, 1), VM_ArgString(gvm, args[2]), (char *)GVM_ArgPtr(args[3]), A(args, 4));
	case 312:  // AAS_VectorForBSPEpairKey
		// The result is one vector of fixed size, so there is no count to test, only its
		// alignment.
		return botlib_export->AAS_VectorForBSPEpairKey(A(args, 1), VM_ArgString(gvm, args[2]), (float *)SV_BotWordPtr(args, 3));
	case 313:  // AAS_FloatForBSPEpairKey
		return botlib_export->AAS_FloatForBSPEpairKey(A(args, 1), VM_ArgString(gvm, args[2]), (float *)SV_BotWordPtr(args, 3));
	case 314:  // AAS_IntForBSPEpairKey
		return botlib_export->AAS_IntForBSPEpairKey(A(args, 1), VM_ArgString(gvm, args[2]), (int *)SV_BotWordPtr(args, 3));
	case 315:  // AAS_AreaReachability
		return botlib_export->AAS_AreaReachability(A(args, 1));
	case 316:  // AAS_AreaTravelTimeToGoalArea
		return botlib_export->AAS_AreaTravelTimeToGoalArea(A(args, 1), (float *)SV_BotWordPtr(args, 2), A(args, 3), A(args, 4));
	case 317:  // AAS_Swimming
		return botlib_export->AAS_Swimming((float *)SV_BotWordPtr(args, 1));
	case 318:  // AAS_PredictClientMovement
		// Argument 10 is the only float passed by value in this long list; the others are integers
		// or pointers to records. Keep the positions in step with the library's signature when
		// editing.
		return botlib_export->AAS_PredictClientMovement((aas_clientmove_t *)SV_BotWordPtr(args, 1), A(args, 2), (float *)SV_BotWordPtr(args, 3), A(args, 4), A(args, 5), (float *)SV_BotWordPtr(args, 6), (float *)SV_BotWordPtr(args, 7), A(args, 8), A(args, 9), F(args, 10), A(args, 11), A(args, 12), A(args, 13));
	case 400:  // EA_Say
		botlib_export->EA_Say(A(args, 1), VM_ArgString(gvm, args[2]));
		return 0;
	case 401:  // EA_SayTeam
		botlib_export->EA_SayTeam(A(args, 1), VM_ArgString(gvm, args[2]));
		return 0;
	case 402:  // EA_Command
		// The client number is not tested here. The command returns to the server through the
		// BotClientCommand service, which refuses a slot that does not belong to a bot.
		botlib_export->EA_Command(A(args, 1), VM_ArgString(gvm, args[2]));
		return 0;
	case 403:  // EA_Action
		botlib_export->EA_Action(A(args, 1), A(args, 2));
		return 0;
	case 404:  // EA_Gesture
		botlib_export->EA_Gesture(A(args, 1));
		return 0;
	case 405:  // EA_Talk
		botlib_export->EA_Talk(A(args, 1));
		return 0;
	case 406:  // EA_Attack
		botlib_export->EA_Attack(A(args, 1));
		return 0;
	case 407:  // EA_Use
		botlib_export->EA_Use(A(args, 1));
		return 0;
	case 408:  // EA_Respawn
		botlib_export->EA_Respawn(A(args, 1));
		return 0;
	case 409:  // EA_Crouch
		botlib_export->EA_Crouch(A(args, 1));
		return 0;
	case 410:  // EA_MoveUp
		botlib_export->EA_MoveUp(A(args, 1));
		return 0;
	case 411:  // EA_MoveDown
		botlib_export->EA_MoveDown(A(args, 1));
		return 0;
	case 412:  // EA_MoveForward
		botlib_export->EA_MoveForward(A(args, 1));
		return 0;
	case 413:  // EA_MoveBack
		botlib_export->EA_MoveBack(A(args, 1));
		return 0;
	case 414:  // EA_MoveLeft
		botlib_export->EA_MoveLeft(A(args, 1));
		return 0;
	case 415:  // EA_MoveRight
		botlib_export->EA_MoveRight(A(args, 1));
		return 0;
	case 416:  // EA_SelectWeapon
		botlib_export->EA_SelectWeapon(A(args, 1), A(args, 2));
		return 0;
	case 417:  // EA_Jump
		botlib_export->EA_Jump(A(args, 1));
		return 0;
	case 418:  // EA_DelayedJump
		botlib_export->EA_DelayedJump(A(args, 1));
		return 0;
	case 419:  // EA_Move
		// The direction is a pointer to a vector, while the speed is a float held in the slot
		// itself, so they need different readers.
		botlib_export->EA_Move(A(args, 1), (float *)SV_BotWordPtr(args, 2), F(args, 3));
		return 0;
	case 420:  // EA_View
		botlib_export->EA_View(A(args, 1), (float *)SV_BotWordPtr(args, 2));
		return 0;
	case 421:  // EA_EndRegular
		botlib_export->EA_EndRegular(A(args, 1), F(args, 2));
		return 0;
	case 422:  // EA_GetInput
		botlib_export->EA_GetInput(A(args, 1), F(args, 2), (bot_input_t *)SV_BotWordPtr(args, 3));
		return 0;
	case 423:  // EA_ResetInput
		botlib_export->EA_ResetInput(A(args, 1));
		return 0;
	case 500:  // BotLoadCharacter
		return botlib_export->BotLoadCharacter(VM_ArgString(gvm, args[1]), F(args, 2));
	case 501:  // BotFreeCharacter
		botlib_export->BotFreeCharacter(A(args, 1));
		return 0;
	case 502:  // Characteristic_Float
		return FloatResult(botlib_export->Characteristic_Float(A(args, 1), A(args, 2)));
	case 503:  // Characteristic_BFloat
		// Both limits are floats here; the integer version, call 505, reads the same two positions
		// with A.
		return FloatResult(botlib_export->Characteristic_BFloat(A(args, 1), A(args, 2), F(args, 3), F(args, 4)));
	case 504:  // Characteristic_Integer
		return botlib_export->Characteristic_Integer(A(args, 1), A(args, 2));
	case 505:  // Characteristic_BInteger
		return botlib_export->Characteristic_BInteger(A(args, 1), A(args, 2), A(args, 3), A(args, 4));
	case 506:  // Characteristic_String
		BOUNDS(args[3], A(args, 4));
		botlib_export->Characteristic_String(A(args, 1), A(args, 2), (char *)GVM_ArgPtr(args[3]), A(args, 4));
		return 0;
	case 507:  // BotAllocChatState
		return botlib_export->BotAllocChatState();
	case 508:  // BotFreeChatState
		botlib_export->BotFreeChatState(A(args, 1));
		return 0;
	case 509:  // BotQueueConsoleMessage
		botlib_export->BotQueueConsoleMessage(A(args, 1), A(args, 2), VM_ArgString(gvm, args[3]));
		return 0;
	case 510:  // BotRemoveConsoleMessage
		botlib_export->BotRemoveConsoleMessage(A(args, 1), A(args, 2));
		return 0;
	case 511:  // BotNextConsoleMessage
		return botlib_export->BotNextConsoleMessage(A(args, 1), (bot_consolemessage_t *)SV_BotWordPtr(args, 2));
	case 512:  // BotNumConsoleMessages
		return botlib_export->BotNumConsoleMessages(A(args, 1));
	case 513:  // BotInitialChat
		// The eight strings for the chat's variables are arguments 4 to 11. In call 514 they move
		// to 5 to 12, because that call has one more integer ahead of them.
		botlib_export->BotInitialChat(A(args, 1), VM_ArgString(gvm, args[2]), A(args, 3), VM_ArgString(gvm, args[4]), VM_ArgString(gvm, args[5]), VM_ArgString(gvm, args[6]), VM_ArgString(gvm, args[7]), VM_ArgString(gvm, args[8]), VM_ArgString(gvm, args[9]), VM_ArgString(gvm, args[10]), VM_ArgString(gvm, args[11]));
		return 0;
	case 514:  // BotReplyChat
		return botlib_export->BotReplyChat(A(args, 1), VM_ArgString(gvm, args[2]), A(args, 3), A(args, 4), VM_ArgString(gvm, args[5]), VM_ArgString(gvm, args[6]), VM_ArgString(gvm, args[7]), VM_ArgString(gvm, args[8]), VM_ArgString(gvm, args[9]), VM_ArgString(gvm, args[10]), VM_ArgString(gvm, args[11]), VM_ArgString(gvm, args[12]));
	case 515:  // BotChatLength
		return botlib_export->BotChatLength(A(args, 1));
	case 516:  // BotEnterChat
		botlib_export->BotEnterChat(A(args, 1), A(args, 2), A(args, 3));
		return 0;
	case 517:  // StringContains
		return botlib_export->StringContains(VM_ArgString(gvm, args[1]), VM_ArgString(gvm, args[2]), A(args, 3));
	case 518:  // BotFindMatch
		return botlib_export->BotFindMatch(VM_ArgString(gvm, args[1]), (bot_match_t *)SV_BotWordPtr(args, 2), A(args, 3));
	case 519:  // BotMatchVariable
		BOUNDS(args[3], A(args, 4));
		botlib_export->BotMatchVariable((bot_match_t *)SV_BotWordPtr(args, 1), A(args, 2), (char *)GVM_ArgPtr(args[3]), A(args, 4));
		return 0;
	case 520:  // UnifyWhiteSpaces
		botlib_export->UnifyWhiteSpaces((char *)VM_ArgString(gvm, args[1]));
		return 0;
	case 521:  // BotReplaceSynonyms: the text is changed in place, in a 256-byte buffer
		// The call carries no size, and a synonym can be longer than the word it replaces. The
		// test therefore covers the full buffer the text may grow into, not just the present
		// length of the string.
		BOUNDS(args[1], 256);
		botlib_export->BotReplaceSynonyms((char *)VM_ArgString(gvm, args[1]), A(args, 2));
		return 0;
	case 522:  // BotLoadChatFile
		return botlib_export->BotLoadChatFile(A(args, 1), VM_ArgString(gvm, args[2]), VM_ArgString(gvm, args[3]));
	case 523:  // BotSetChatGender
		botlib_export->BotSetChatGender(A(args, 1), A(args, 2));
		return 0;
	case 524:  // BotSetChatName
		botlib_export->BotSetChatName(A(args, 1), VM_ArgString(gvm, args[2]), A(args, 3));
		return 0;
	case 525:  // BotResetGoalState
		botlib_export->BotResetGoalState(A(args, 1));
		return 0;
	case 526:  // BotResetAvoidGoals
		botlib_export->BotResetAvoidGoals(A(args, 1));
		return 0;
	case 527:  // BotPushGoal
		botlib_export->BotPushGoal(A(args, 1), (bot_goal_t *)SV_BotWordPtr(args, 2));
		return 0;
	case 528:  // BotPopGoal
		botlib_export->BotPopGoal(A(args, 1));
		return 0;
	case 529:  // BotEmptyGoalStack
		botlib_export->BotEmptyGoalStack(A(args, 1));
		return 0;
	case 530:  // BotDumpAvoidGoals
		botlib_export->BotDumpAvoidGoals(A(args, 1));
		return 0;
	case 531:  // BotDumpGoalStack
		botlib_export->BotDumpGoalStack(A(args, 1));
		return 0;
	case 532:  // BotGoalName
		BOUNDS(args[2], A(args, 3));
		botlib_export->BotGoalName(A(args, 1), (char *)GVM_ArgPtr(args[2]), A(args, 3));
		return 0;
	case 533:  // BotGetTopGoal
		return botlib_export->BotGetTopGoal(A(args, 1), (bot_goal_t *)SV_BotWordPtr(args, 2));
	case 534:  // BotGetSecondGoal
		return botlib_export->BotGetSecondGoal(A(args, 1), (bot_goal_t *)SV_BotWordPtr(args, 2));
	case 535:  // BotChooseLTGItem
		return botlib_export->BotChooseLTGItem(A(args, 1), (float *)SV_BotWordPtr(args, 2), (int *)SV_BotWordPtr(args, 3), A(args, 4));
	case 536:  // BotChooseNBGItem
		return botlib_export->BotChooseNBGItem(A(args, 1), (float *)SV_BotWordPtr(args, 2), (int *)SV_BotWordPtr(args, 3), A(args, 4), (bot_goal_t *)SV_BotWordPtr(args, 5), F(args, 6));
	case 537:  // BotTouchingGoal
		return botlib_export->BotTouchingGoal((float *)SV_BotWordPtr(args, 1), (bot_goal_t *)SV_BotWordPtr(args, 2));
	case 538:  // BotItemGoalInVisButNotVisible
		return botlib_export->BotItemGoalInVisButNotVisible(A(args, 1), (float *)SV_BotWordPtr(args, 2), (float *)SV_BotWordPtr(args, 3), (bot_goal_t *)SV_BotWordPtr(args, 4));
	case 539:  // BotGetLevelItemGoal
		return botlib_export->BotGetLevelItemGoal(A(args, 1), VM_ArgString(gvm, args[2]), (bot_goal_t *)SV_BotWordPtr(args, 3));
	case 540:  // BotAvoidGoalTime
		return FloatResult(botlib_export->BotAvoidGoalTime(A(args, 1), A(args, 2)));
	case 541:  // BotInitLevelItems
		botlib_export->BotInitLevelItems();
		return 0;
	case 542:  // BotUpdateEntityItems
		botlib_export->BotUpdateEntityItems();
		return 0;
	case 543:  // BotLoadItemWeights
		return botlib_export->BotLoadItemWeights(A(args, 1), VM_ArgString(gvm, args[2]));
	case 544:  // BotFreeItemWeights
		botlib_export->BotFreeItemWeights(A(args, 1));
		return 0;
	case 545:  // BotSaveGoalFuzzyLogic
		botlib_export->BotSaveGoalFuzzyLogic(A(args, 1), VM_ArgString(gvm, args[2]));
		return 0;
	case 546:  // BotAllocGoalState
		return botlib_export->BotAllocGoalState(A(args, 1));
	case 547:  // BotFreeGoalState
		botlib_export->BotFreeGoalState(A(args, 1));
		return 0;
	case 548:  // BotResetMoveState
		botlib_export->BotResetMoveState(A(args, 1));
		return 0;
	case 549:  // BotMoveToGoal
		// The outcome is written to the record in argument 1, so the call's own answer is just 0.
		// The move state comes second here, unlike in most neighbouring calls where the handle is
		// first.
		botlib_export->BotMoveToGoal((bot_moveresult_t *)SV_BotWordPtr(args, 1), A(args, 2), (bot_goal_t *)SV_BotWordPtr(args, 3), A(args, 4));
		return 0;
	case 550:  // BotMoveInDirection
		return botlib_export->BotMoveInDirection(A(args, 1), (float *)SV_BotWordPtr(args, 2), F(args, 3), A(args, 4));
	case 551:  // BotResetAvoidReach
		botlib_export->BotResetAvoidReach(A(args, 1));
		return 0;
	case 552:  // BotResetLastAvoidReach
		botlib_export->BotResetLastAvoidReach(A(args, 1));
		return 0;
	case 553:  // BotReachabilityArea
		return botlib_export->BotReachabilityArea((float *)SV_BotWordPtr(args, 1), A(args, 2));
	case 554:  // BotMovementViewTarget
		return botlib_export->BotMovementViewTarget(A(args, 1), (bot_goal_t *)SV_BotWordPtr(args, 2), A(args, 3), F(args, 4), (float *)SV_BotWordPtr(args, 5));
	case 555:  // BotAllocMoveState
		return botlib_export->BotAllocMoveState();
	case 556:  // BotFreeMoveState
		botlib_export->BotFreeMoveState(A(args, 1));
		return 0;
	case 557:  // BotInitMoveState
		botlib_export->BotInitMoveState(A(args, 1), (bot_initmove_t *)SV_BotWordPtr(args, 2));
		return 0;
	case 558:  // BotChooseBestFightWeapon
		return botlib_export->BotChooseBestFightWeapon(A(args, 1), (int *)SV_BotWordPtr(args, 2));
	case 559:  // BotGetWeaponInfo
		botlib_export->BotGetWeaponInfo(A(args, 1), A(args, 2), (weaponinfo_t *)SV_BotWordPtr(args, 3));
		return 0;
	case 560:  // BotLoadWeaponWeights
		return botlib_export->BotLoadWeaponWeights(A(args, 1), VM_ArgString(gvm, args[2]));
	case 561:  // BotAllocWeaponState
		return botlib_export->BotAllocWeaponState();
	case 562:  // BotFreeWeaponState
		botlib_export->BotFreeWeaponState(A(args, 1));
		return 0;
	case 563:  // BotResetWeaponState
		botlib_export->BotResetWeaponState(A(args, 1));
		return 0;
	case 564:  // GeneticParentsAndChildSelection
		// In this call the count comes before the array, so the positions are 2 for the array and
		// 1 for the count. The array holds one float rank for each candidate; the three integers
		// after it are single results.
		SV_BotRecords(args, 2, 1, sizeof(float));
		return botlib_export->GeneticParentsAndChildSelection(A(args, 1), (float *)SV_BotWordPtr(args, 2), (int *)SV_BotWordPtr(args, 3), (int *)SV_BotWordPtr(args, 4), (int *)SV_BotWordPtr(args, 5));
	case 565:  // BotInterbreedGoalFuzzyLogic
		botlib_export->BotInterbreedGoalFuzzyLogic(A(args, 1), A(args, 2), A(args, 3));
		return 0;
	case 566:  // BotMutateGoalFuzzyLogic
		botlib_export->BotMutateGoalFuzzyLogic(A(args, 1), F(args, 2));
		return 0;
	case 567:  // BotGetNextCampSpotGoal
		return botlib_export->BotGetNextCampSpotGoal(A(args, 1), (bot_goal_t *)SV_BotWordPtr(args, 2));
	case 568:  // BotGetMapLocationGoal
		return botlib_export->BotGetMapLocationGoal(VM_ArgString(gvm, args[1]), (bot_goal_t *)SV_BotWordPtr(args, 2));
	case 569:  // BotNumInitialChats
		return botlib_export->BotNumInitialChats(A(args, 1), VM_ArgString(gvm, args[2]));
	case 570:  // BotGetChatMessage
		BOUNDS(args[2], A(args, 3));
		botlib_export->BotGetChatMessage(A(args, 1), (char *)GVM_ArgPtr(args[2]), A(args, 3));
		return 0;
	case 571:  // BotRemoveFromAvoidGoals
		botlib_export->BotRemoveFromAvoidGoals(A(args, 1), A(args, 2));
		return 0;
	case 572:  // BotPredictVisiblePosition
		return botlib_export->BotPredictVisiblePosition((float *)SV_BotWordPtr(args, 1), A(args, 2), (bot_goal_t *)SV_BotWordPtr(args, 3), A(args, 4), (float *)SV_BotWordPtr(args, 5));
	case 573:  // BotSetAvoidGoalTime
		botlib_export->BotSetAvoidGoalTime(A(args, 1), A(args, 2), F(args, 3));
		return 0;
	case 574:  // BotAddAvoidSpot
		botlib_export->BotAddAvoidSpot(A(args, 1), (float *)SV_BotWordPtr(args, 2), F(args, 3), A(args, 4));
		return 0;
	case 575:  // AAS_AlternativeRouteGoals
		// Argument 7 is the most goals the library may store and argument 8 is a separate option,
		// so the test uses 7. The record size comes from the library's own structure, so it
		// follows any change made there.
		SV_BotRecords(args, 6, 7, sizeof(aas_altroutegoal_t));
		return botlib_export->AAS_AlternativeRouteGoals((float *)SV_BotWordPtr(args, 1), A(args, 2), (float *)SV_BotWordPtr(args, 3), A(args, 4), A(args, 5), (aas_altroutegoal_t *)SV_BotWordPtr(args, 6), A(args, 7), A(args, 8));
	case 576:  // AAS_PredictRoute
		return botlib_export->AAS_PredictRoute((aas_predictroute_t *)SV_BotWordPtr(args, 1), A(args, 2), (float *)SV_BotWordPtr(args, 3), A(args, 4), A(args, 5), A(args, 6), A(args, 7), A(args, 8), A(args, 9), A(args, 10), A(args, 11));
	case 577:  // AAS_PointReachabilityAreaIndex
		return botlib_export->AAS_PointReachabilityAreaIndex((float *)SV_BotWordPtr(args, 1));
	case 578:  // PC_LoadSourceHandle
		// The file name goes through the stricter string reader, so a null one ends the map before
		// the library tries to open it.
		return botlib_export->PC_LoadSourceHandle(SV_BotRequiredString(args, 1));
	case 579:  // PC_FreeSourceHandle
		return botlib_export->PC_FreeSourceHandle(A(args, 1));
	case 580:  // PC_ReadTokenHandle
		// The range test uses a fixed length because the module sends none. It does not replace
		// the null test, which SV_BotRequired makes on the next line.
		BOUNDS(args[2], PC_TOKEN_SIZE);
		return botlib_export->PC_ReadTokenHandle(A(args, 1), (pc_token_t *)SV_BotRequired(args, 2, true));
	case 581:  // PC_SourceFileAndLine
		// The library may write a name of up to MAX_SOURCEFILENAME bytes, so that whole length
		// must lie inside the module's data. The name may start at any byte, but the line number
		// is an integer and must be aligned, hence the different last arguments below.
		BOUNDS(args[2], MAX_SOURCEFILENAME);
		return botlib_export->PC_SourceFileAndLine(A(args, 1), (char *)SV_BotRequired(args, 2, false),
		                                           (int *)SV_BotRequired(args, 3, true));
	}
	// A number with no case above, such as 319 or 582, lands here and is answered with 0; it does
	// not end the map.
	return 0;
}

}  // namespace

// Slot 0 of args holds the call number and the call's own arguments start at slot 1, which is why
// the readers count from 1.
intptr_t SV_BotSystemCall(intptr_t *args) {
	const int n = A(args, 0);
	// Both ends are included: 200 and 211 go to the control calls, while 212 and 300 go to the
	// library calls, where 212 has no case and answers 0.
	if (n >= 200 && n <= 211)
		return SV_BotControlCall(args);
	return SV_BotLibraryCall(args);
}

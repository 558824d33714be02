// Fuzzes the bot library's input, goal-record and movement calls (export slots 22 to 45, the
// level items' and places' slots among 73 to 101, and 102 to 113, with forged goal records)
// on the sample arena's navigation file: each input is a string of calls, each a slot byte
// and the arguments it reads from the bytes that follow (client numbers and handles from a
// table that holds -1, maxclients, 10^6 and valid ones, or raw; floats raw, NaN and
// infinities included; whole records). Property: bad values print and do nothing, never a
// crash or an access outside the records; every move state an input allocates is freed
// again and every zone block comes back.
#include <cstdio>
#include <cstring>
#include <string>

#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "fuzz_aas_import.h"
#include "fuzz_support.h"

namespace {

using namespace fuzzaas;

botlib_export_t *g_be;

void StartWorld(void) {
	g_entities = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"FUNC_PLAT\"\n\"model\" \"*300\"\n}\n";
	std::string root;
	g_be = LoadArena("botexports", &root);
	// The world lives until the process ends.
	static std::vector<void *> *const kept = new std::vector<void *>(g_hunk);
	(void)kept;
}

struct Reader {
	const uint8_t *p, *end;
	uint8_t Byte() { return p < end ? *p++ : 0; }
	void Bytes(void *out, size_t n) {
		uint8_t *o = (uint8_t *)out;
		for (size_t i = 0; i < n; i++)
			o[i] = Byte();
	}
	int Int() {
		int v;
		Bytes(&v, sizeof(v));
		return v;
	}
	float Float() {
		float v;
		Bytes(&v, sizeof(v));
		return v;
	}
	// A client number or handle: mostly from the interesting ones.
	int Number() {
		static const int kTable[] = {-1, 0, 1, 63, 64, 65, 1000000, -1000000, 2, 3};
		const uint8_t b = Byte();
		if (b < 200)
			return kTable[b % 10];
		return Int();
	}
	void Vec(vec3_t v) {
		for (int i = 0; i < 3; i++)
			v[i] = (Byte() & 1) ? Float() : (float)(int8_t)Byte() * 8.0f;
	}
	// A short text (cut at 63 bytes), or none.
	const char *Text(char *buf) {
		const uint8_t n = Byte();
		if (n == 255)
			return nullptr;
		int i = 0;
		for (; i < (n & 63); i++)
			buf[i] = (char)(Byte() | 1);
		buf[i] = 0;
		return buf;
	}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	StartWorld();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 4096)
		return 0;
	const int blocks = g_zoneBlocks;
	Reader r{data, data + size};
	int allocated[64];
	int numAllocated = 0;
	char text[64];
	for (int calls = 0; calls < 256 && r.p < r.end; calls++) {
		const uint8_t op = r.Byte() % 44;
		vec3_t v;
		bot_input_t input;
		bot_initmove_t init;
		bot_moveresult_t result;
		bot_goal_t goal;
		switch (op) {
		case 0: g_be->EA_Command(r.Number(), r.Text(text)); break;
		case 1: g_be->EA_Say(r.Number(), r.Text(text)); break;
		case 2: g_be->EA_SayTeam(r.Number(), r.Text(text)); break;
		case 3: { const int c = r.Number(); g_be->EA_Action(c, r.Int()); break; }
		case 4: g_be->EA_Gesture(r.Number()); break;
		case 5: g_be->EA_Talk(r.Number()); break;
		case 6: g_be->EA_Attack(r.Number()); break;
		case 7: g_be->EA_Use(r.Number()); break;
		case 8: g_be->EA_Respawn(r.Number()); break;
		case 9: g_be->EA_MoveUp(r.Number()); break;
		case 10: g_be->EA_MoveDown(r.Number()); break;
		case 11: g_be->EA_MoveForward(r.Number()); break;
		case 12: g_be->EA_MoveBack(r.Number()); break;
		case 13: g_be->EA_MoveLeft(r.Number()); break;
		case 14: g_be->EA_MoveRight(r.Number()); break;
		case 15: g_be->EA_Crouch(r.Number()); break;
		case 16: { const int c = r.Number(); g_be->EA_SelectWeapon(c, r.Int()); break; }
		case 17: g_be->EA_Jump(r.Number()); break;
		case 18: g_be->EA_DelayedJump(r.Number()); break;
		case 19: { const int c = r.Number(); r.Vec(v); g_be->EA_Move(c, (r.Byte() & 7) ? v : nullptr, r.Float()); break; }
		case 20: { const int c = r.Number(); r.Vec(v); g_be->EA_View(c, v); break; }
		case 21: { const int c = r.Number(); g_be->EA_EndRegular(c, r.Float()); break; }
		case 22: {
			const int c = r.Number();
			memset(&input, 0xa5, sizeof(input));
			const bot_input_t before = input;
			g_be->EA_GetInput(c, r.Float(), &input);
			if ((c < 0 || c >= 64) && memcmp(&input, &before, sizeof(input)))
				abort();  // a refused client leaves the record alone
			break;
		}
		case 23: g_be->EA_ResetInput(r.Number()); break;
		case 24: g_be->BotResetMoveState(r.Number()); break;
		case 25: {
			memset(&result, 0, sizeof(result));
			const int h = r.Number();
			g_be->BotMoveToGoal(&result, h, nullptr, r.Int());
			break;
		}
		case 26: { const int h = r.Number(); r.Vec(v); g_be->BotMoveInDirection(h, v, r.Float(), r.Int()); break; }
		case 27: g_be->BotResetAvoidReach(r.Number()); break;
		case 28: g_be->BotResetLastAvoidReach(r.Number()); break;
		case 29: r.Vec(v); g_be->BotReachabilityArea(v, r.Byte() & 1); break;
		case 30: {
			const int h = g_be->BotAllocMoveState();
			if (h && numAllocated < 64)
				allocated[numAllocated++] = h;
			else if (h)
				g_be->BotFreeMoveState(h);
			break;
		}
		case 31: g_be->BotFreeMoveState(r.Number()); break;
		case 32: {
			const int h = r.Number();
			r.Bytes(&init, sizeof(init));
			// Mostly sane numbers, so that the moves that follow run.
			if (r.Byte() & 1) {
				init.client = r.Byte() % 64;
				init.entitynum = r.Byte();
				init.presencetype = (r.Byte() & 1) ? 2 : 4;
				r.Vec(init.origin);
			}
			g_be->BotInitMoveState(h, (r.Byte() & 15) ? &init : nullptr);
			break;
		}
		case 33: { const int h = r.Number(); r.Vec(v); const float rad = r.Float(); g_be->BotAddAvoidSpot(h, v, rad, r.Int() % 3); break; }
		case 34: { const int h = r.Number(); r.Vec(v); g_be->BotMovementViewTarget(h, nullptr, 0, r.Float(), v); break; }
		// The goal records' slots: the level items and places, and forged goal records.
		case 36: { const int n = r.Int(); const int sz = (int)(r.Byte() % 66) - 1; g_be->BotGoalName(n, (r.Byte() & 7) ? text : nullptr, sz); break; }
		case 37: { const int n = r.Number(); const char *t = r.Text(text); g_be->BotGetLevelItemGoal(n, t, (r.Byte() & 7) ? &goal : nullptr); break; }
		case 38: { const int n = r.Number(); g_be->BotGetNextCampSpotGoal(n, (r.Byte() & 7) ? &goal : nullptr); break; }
		case 39: { const char *t = r.Text(text); g_be->BotGetMapLocationGoal(t, (r.Byte() & 7) ? &goal : nullptr); break; }
		case 40: g_be->BotInitLevelItems(); break;
		case 41: g_be->BotUpdateEntityItems(); break;
		case 42: {
			memset(&result, 0, sizeof(result));
			const int h = r.Number();
			r.Bytes(&goal, sizeof(goal));
			g_be->BotMoveToGoal(&result, h, &goal, r.Int());
			break;
		}
		case 43: {
			r.Vec(v);
			r.Bytes(&goal, sizeof(goal));
			g_be->BotTouchingGoal(v, &goal);
			vec3_t target;
			g_be->BotMovementViewTarget(r.Number(), &goal, r.Int(), r.Float(), target);
			break;
		}
		default: {
			vec3_t target;
			r.Vec(v);
			g_be->BotPredictVisiblePosition(v, r.Int(), nullptr, 0, target);
			break;
		}
		}
	}
	for (int i = 0; i < numAllocated; i++)
		g_be->BotFreeMoveState(allocated[i]);
	for (int c = 0; c < 64; c++) {
		g_be->EA_ResetInput(c);
		g_be->EA_ResetInput(c);
	}
	if (g_zoneBlocks != blocks)
		abort();
	return 0;
}

// bench_cl_parse.cpp: the client parsing a delta snapshot of 256 moving entities (a
// whole server message: the acknowledgement, svc_snapshot with its header, the player
// state delta and the entity deltas against the base snapshot in the client's ring, the
// end marker), set against the server side writing the same message with the same
// message code (the layout SV_WriteSnapshotToClient emits), measured in the same run.
// The goal: parsing at most 1.5 times the writing. The summary prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "bench_core.h"
#include "bench_ratio.h"
#include "client/cl_local.h"

namespace {

constexpr int kEntities = 256;
constexpr int kBaseMessage = 100;

struct Snapshot {
	playerState_t psBase, ps;
	entityState_t base[kEntities], now[kEntities];
};

// Entities that move a little each frame, as in a running game.
const Snapshot &TheSnapshot() {
	static Snapshot s;
	static bool made;
	if (made)
		return s;
	made = true;
	std::mt19937 rng(29);
	auto coord = [&] { return (float)((int)(rng() % 8000) - 4000) + (float)(rng() % 8) * 0.125f; };
	for (int i = 0; i < kEntities; i++) {
		entityState_t &b = s.base[i];
		b = {};
		b.number = i * 3;
		b.eType = (int)(rng() % 12);
		b.modelindex = (int)(rng() % 200);
		b.pos.trType = (int)(rng() % 5);
		b.pos.trTime = (int)(rng() % 100000);
		for (int k = 0; k < 3; k++) {
			b.pos.trBase[k] = coord();
			b.origin[k] = b.pos.trBase[k];
			b.apos.trBase[k] = (float)(rng() % 360);
		}
		entityState_t &n = s.now[i];
		n = b;
		for (int k = 0; k < 3; k++) {
			n.pos.trBase[k] += (float)((int)(rng() % 64) - 32) * 0.25f;
			n.pos.trDelta[k] = (float)((int)(rng() % 640) - 320);
		}
		n.pos.trTime += 50;
		if (rng() % 4 == 0)
			n.frame = (int)(rng() % 60);
	}
	s.psBase = {};
	s.psBase.commandTime = 100000;
	s.ps = s.psBase;
	s.ps.commandTime += 50;
	s.ps.origin[0] = 100.5f;
	s.ps.velocity[1] = 320.0f;
	s.ps.viewangles[1] = 87.3f;
	s.ps.stats[0] = 100;
	return s;
}

// A server message with one snapshot: full (delta 0, from the baselines of zeros) or a
// delta one message back.
void WriteMessage(msg_t *msg, bool delta) {
	const Snapshot &s = TheSnapshot();
	MSG_Bitstream(msg);
	MSG_WriteLong(msg, 0);
	MSG_WriteByte(msg, svc_snapshot);
	MSG_WriteLong(msg, delta ? 100050 : 100000);
	MSG_WriteByte(msg, delta ? 1 : 0);
	MSG_WriteByte(msg, 0);
	MSG_WriteByte(msg, 1);
	MSG_WriteByte(msg, 0xff);
	MSG_WriteDeltaPlayerstate(msg, delta ? &s.psBase : nullptr, delta ? &s.ps : &s.psBase);
	static const entityState_t zero = {};
	for (int i = 0; i < kEntities; i++) {
		if (delta) {
			MSG_WriteDeltaEntity(msg, &s.base[i], &s.now[i], false);
		} else {
			entityState_t from = zero;
			from.number = s.base[i].number;
			MSG_WriteDeltaEntity(msg, &from, &s.base[i], true);
		}
	}
	MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
	MSG_WriteByte(msg, svc_EOF);
}

void Parse(msg_t *msg, int messageNum) {
	clc.serverMessageSequence = messageNum;
	msg->readcount = 0;
	msg->bit = 0;
	CL_ParseServerMessage(msg);
}

// The client's state after the base snapshot arrived as message kBaseMessage.
void StartClient() {
	static bool started;
	if (started)
		return;
	started = true;
	BenchStartCore(16 * 1024 * 1024, 16 * 1024 * 1024);
	com_dedicatedProgram = false;
	cl_showNet = Cvar_Get("cl_showNet", "0", CVAR_TEMP, "0", "4", CV_INTEGER);
	cl_paused = Cvar_Get("cl_paused", "0", CVAR_ROM);
	static byte data[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, data, sizeof(data));
	WriteMessage(&msg, false);
	cls.state = CA_CONNECTED;
	Parse(&msg, kBaseMessage);
	if (!cl.snap.valid || cl.snap.numEntities != kEntities) {
		fprintf(stderr, "bench_cl_parse: the base snapshot did not parse\n");
		exit(1);
	}
}

void BM_ServerWrite(benchmark::State &state) {
	static byte data[MAX_MSGLEN];
	msg_t msg;
	for (auto _ : state) {
		MSG_Init(&msg, data, sizeof(data));
		WriteMessage(&msg, true);
		benchmark::DoNotOptimize(data);
	}
	state.counters["msg_bytes"] = msg.cursize;
}

void BM_ClientParse(benchmark::State &state) {
	StartClient();
	static byte data[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, data, sizeof(data));
	WriteMessage(&msg, true);
	const clSnapshot_t &base = cl.snapshots[kBaseMessage & PACKET_MASK];
	for (auto _ : state) {
		// Each parse lands in the same place of the ring, right behind the base.
		cl.parseEntitiesNum = base.parseEntitiesNum + base.numEntities;
		Parse(&msg, kBaseMessage + 1);
		benchmark::DoNotOptimize(cl.parseEntities);
	}
	const Snapshot &s = TheSnapshot();
	bool same = cl.snap.valid && cl.snap.numEntities == kEntities && cl.snap.deltaNum == kBaseMessage &&
	            !memcmp(&cl.snap.ps, &s.ps, sizeof(s.ps));
	for (int i = 0; same && i < kEntities; i++)
		same = !memcmp(&cl.parseEntities[(cl.snap.parseEntitiesNum + i) & PARSE_ENTITIES_MASK], &s.now[i],
		               sizeof(entityState_t));
	if (!same)
		state.SkipWithError("parsed snapshot differs");
}

BENCHMARK(BM_ServerWrite);
BENCHMARK(BM_ClientParse);

}  // namespace

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	auto &t = reporter.nsPerIter;
	if (t.count("BM_ServerWrite") && t.count("BM_ClientParse"))
		std::printf("\ndelta snapshot of %d entities: parse %.2f us, write %.2f us: parse = %.2f x write (goal: at "
		            "most 1.5)\n",
		            kEntities, t["BM_ClientParse"] / 1e3, t["BM_ServerWrite"] / 1e3,
		            t["BM_ClientParse"] / t["BM_ServerWrite"]);
	benchmark::Shutdown();
	return 0;
}

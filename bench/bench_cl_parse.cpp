// bench_cl_parse.cpp: the client parsing a delta snapshot of 256 moving entities (a
// whole server message: the acknowledgement, svc_snapshot with its header, the player
// state delta and the entity deltas against the base snapshot in the client's ring, the
// end marker), set against the server side writing the same message with the same
// message code (the layout SV_WriteSnapshotToClient emits), measured in the same run.
// The goal: parsing at most 1.5 times the writing. The summary prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_core.h"
#include "bench_ratio.h"
#include "bench_snapshot.h"
#include "client/cl_local.h"

namespace {

constexpr int kBaseMessage = 100;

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

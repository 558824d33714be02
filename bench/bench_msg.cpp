// Benchmark of the message coders: one snapshot-sized message (a player state delta and
// 256 entity deltas) encoded and decoded, and the raw bit coder's byte rate (one call per
// byte, and one run of bytes through the batch writer), each set
// against memcpy of the same bytes measured in the same run. The summary at the end
// prints the ratios.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_snapshot.h"
#include "core/common.h"
#include "network/msg.h"

namespace {

constexpr int kMsgSize = 16384;

void EncodeSnapshot(msg_t *msg, const Snapshot &s) {
	MSG_WriteDeltaPlayerstate(msg, &s.psBase, &s.ps);
	for (int i = 0; i < kEntities; i++)
		MSG_WriteDeltaEntity(msg, &s.base[i], &s.now[i], false);
}

void BM_SnapshotEncode(benchmark::State &state) {
	const Snapshot &s = TheSnapshot();
	static byte storage[kMsgSize];
	msg_t msg;
	for (auto _ : state) {
		MSG_Init(&msg, storage, kMsgSize);
		EncodeSnapshot(&msg, s);
		benchmark::DoNotOptimize(storage);
	}
	state.counters["msg_bytes"] = msg.cursize;
	state.SetBytesProcessed(state.iterations() * (int64_t)(sizeof(playerState_t) + kEntities * sizeof(entityState_t)));
}

void BM_SnapshotDecode(benchmark::State &state) {
	const Snapshot &s = TheSnapshot();
	static byte storage[kMsgSize];
	msg_t msg;
	MSG_Init(&msg, storage, kMsgSize);
	EncodeSnapshot(&msg, s);
	static playerState_t ps;
	static entityState_t ents[kEntities];
	for (auto _ : state) {
		MSG_BeginReading(&msg);
		MSG_ReadDeltaPlayerstate(&msg, &s.psBase, &ps);
		for (int i = 0; i < kEntities; i++)
			MSG_ReadDeltaEntity(&msg, &s.base[i], &ents[i], MSG_ReadBits(&msg, GENTITYNUM_BITS));
		benchmark::DoNotOptimize(ents);
	}
	if (memcmp(ents, s.now, sizeof(ents)) != 0 || memcmp(&ps, &s.ps, sizeof(ps)) != 0)
		state.SkipWithError("decoded snapshot differs");
	state.SetBytesProcessed(state.iterations() * (int64_t)(sizeof(playerState_t) + kEntities * sizeof(entityState_t)));
}

// memcpy of the states the snapshot carries: the floor of any snapshot copy.
void BM_SnapshotMemcpy(benchmark::State &state) {
	const Snapshot &s = TheSnapshot();
	static byte out[sizeof(playerState_t) + kEntities * sizeof(entityState_t)];
	for (auto _ : state) {
		memcpy(out, &s.ps, sizeof(s.ps));
		memcpy(out + sizeof(s.ps), s.now, sizeof(s.now));
		benchmark::DoNotOptimize(out);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)sizeof(out));
}

// The bit coder on its own: bytes through MSG_WriteByte / MSG_ReadByte in bit mode.
constexpr int kCoderBytes = 8192;  // Huffman codes may take up to 11 bits each

const std::vector<byte> &CoderInput() {
	static std::vector<byte> in;
	if (in.empty()) {
		std::mt19937 rng(7);
		for (int i = 0; i < kCoderBytes; i++)
			in.push_back((byte)(rng() % 3 ? rng() % 32 : rng()));  // small values dominate, as in deltas
	}
	return in;
}

void BM_BitWrite(benchmark::State &state) {
	const std::vector<byte> &in = CoderInput();
	static byte storage[kMsgSize];
	msg_t msg;
	for (auto _ : state) {
		MSG_Init(&msg, storage, kMsgSize);
		for (byte b : in)
			MSG_WriteByte(&msg, b);
		benchmark::DoNotOptimize(storage);
	}
	if (msg.overflowed)
		state.SkipWithError("overflow");
	state.SetBytesProcessed(state.iterations() * kCoderBytes);
}

// The same bytes as one run through MSG_WriteData: the batch writer's table-driven path.
void BM_BitWriteData(benchmark::State &state) {
	const std::vector<byte> &in = CoderInput();
	static byte storage[kMsgSize];
	msg_t msg;
	for (auto _ : state) {
		MSG_Init(&msg, storage, kMsgSize);
		MSG_WriteData(&msg, in.data(), kCoderBytes);
		benchmark::DoNotOptimize(storage);
	}
	if (msg.overflowed)
		state.SkipWithError("overflow");
	state.SetBytesProcessed(state.iterations() * kCoderBytes);
}

void BM_BitRead(benchmark::State &state) {
	const std::vector<byte> &in = CoderInput();
	static byte storage[kMsgSize];
	msg_t msg;
	MSG_Init(&msg, storage, kMsgSize);
	for (byte b : in)
		MSG_WriteByte(&msg, b);
	int sum = 0;
	for (auto _ : state) {
		MSG_BeginReading(&msg);
		for (int i = 0; i < kCoderBytes; i++)
			sum += MSG_ReadByte(&msg);
		benchmark::DoNotOptimize(sum);
	}
	state.SetBytesProcessed(state.iterations() * kCoderBytes);
}

void BM_BitMemcpy(benchmark::State &state) {
	const std::vector<byte> &in = CoderInput();
	static byte out[kCoderBytes];
	for (auto _ : state) {
		memcpy(out, in.data(), kCoderBytes);
		benchmark::DoNotOptimize(out);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * kCoderBytes);
}

BENCHMARK(BM_SnapshotEncode);
BENCHMARK(BM_SnapshotDecode);
BENCHMARK(BM_SnapshotMemcpy);
BENCHMARK(BM_BitWrite);
BENCHMARK(BM_BitWriteData);
BENCHMARK(BM_BitRead);
BENCHMARK(BM_BitMemcpy);

}  // namespace

int main(int argc, char **argv) {
	// The server's side of the coders: no client trace cvar to look up.
	com_dedicatedProgram = true;
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	auto &t = reporter.nsPerIter;
	if (t.count("BM_SnapshotEncode") && t.count("BM_SnapshotMemcpy")) {
		const double copy = t["BM_SnapshotMemcpy"];
		std::printf("\nsnapshot (player state + %d entities, %zu bytes of state):\n", kEntities,
		            sizeof(playerState_t) + kEntities * sizeof(entityState_t));
		std::printf("  encode %.2f us = %.1f x memcpy; decode %.2f us = %.1f x memcpy; memcpy %.3f us\n",
		            t["BM_SnapshotEncode"] / 1e3, t["BM_SnapshotEncode"] / copy, t["BM_SnapshotDecode"] / 1e3,
		            t["BM_SnapshotDecode"] / copy, copy / 1e3);
	}
	if (t.count("BM_BitWrite") && t.count("BM_BitMemcpy")) {
		auto mbs = [](double ns) { return kCoderBytes / (ns / 1e9) / 1e6; };
		std::printf("bit coder (%d bytes): write %.0f MB/s, read %.0f MB/s, memcpy %.0f MB/s (%.0f x / %.0f x slower)\n",
		            kCoderBytes, mbs(t["BM_BitWrite"]), mbs(t["BM_BitRead"]), mbs(t["BM_BitMemcpy"]),
		            t["BM_BitWrite"] / t["BM_BitMemcpy"], t["BM_BitRead"] / t["BM_BitMemcpy"]);
		if (t.count("BM_BitWriteData"))
			std::printf("  as one run of bytes (MSG_WriteData): write %.0f MB/s (%.0f x memcpy)\n",
			            mbs(t["BM_BitWriteData"]), t["BM_BitWriteData"] / t["BM_BitMemcpy"]);
	}
	benchmark::Shutdown();
	return 0;
}

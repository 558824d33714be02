// bench_cl_browser.cpp: the server browser taking 4,096 addresses from 16 master replies of
// 256 entries each, a quarter of them repeats of addresses already listed (the duplicate
// filter drops them), set against inserting the same 4,096 addresses into a standard hash
// set, measured in the same run. The goal: at most 2 times the hash set. The summary
// prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_core.h"
#include "bench_ratio.h"
#include "client/cl_local.h"

namespace {

constexpr int kPackets = 16, kPerPacket = 256;

// The 4,096 addresses in reply order: every fourth repeats one of the earlier ones.
std::vector<uint64_t> Addresses() {
	std::vector<uint64_t> out;
	uint32_t seed = 12345;
	for (int i = 0; i < kPackets * kPerPacket; i++) {
		seed = seed * 1103515245u + 12345u;
		if (i % 4 == 3)
			out.push_back(out[seed % out.size()]);
		else
			out.push_back(((uint64_t)(seed | 0x01000000u) << 16) | (27960 + i % 7));
	}
	return out;
}

struct Replies {
	std::vector<std::string> packets;
	std::vector<uint64_t> addresses = Addresses();
	Replies() {
		for (int p = 0; p < kPackets; p++) {
			std::string s = "\xff\xff\xff\xffgetserversResponse";
			for (int i = 0; i < kPerPacket; i++) {
				const uint64_t a = addresses[p * kPerPacket + i];
				s += '\\';
				for (int shift = 40; shift >= 0; shift -= 8)
					s += (char)(a >> shift);
			}
			s += std::string("\\EOT\0\0\0", 7);
			packets.push_back(s);
		}
	}
};
const Replies &TheReplies() {
	static const Replies r;
	return r;
}

const netadr_t kMaster = [] {
	netadr_t a{};
	a.type = NA_IP;
	a.ip[0] = 127;
	a.ip[3] = 1;
	a.port = BigShort(27950);
	return a;
}();

void BM_HashSet(benchmark::State &state) {
	const Replies &r = TheReplies();
	for (auto _ : state) {
		std::unordered_set<uint64_t> set;
		for (const uint64_t a : r.addresses)
			set.insert(a);
		benchmark::DoNotOptimize(set.size());
	}
}

void BM_Browser(benchmark::State &state) {
	static bool started;
	if (!started) {
		BenchStartCore(16 * 1024 * 1024, 16 * 1024 * 1024);
		started = true;
	}
	const Replies &r = TheReplies();
	static byte data[MAX_MSGLEN_BUF];
	cls.numQueriedMasters = 1;
	cls.queriedMasters[0] = kMaster;
	for (auto _ : state) {
		cls.numglobalservers = -1;  // a new query
		for (const std::string &p : r.packets) {
			memcpy(data, p.data(), p.size());
			msg_t msg;
			MSG_Init(&msg, data, sizeof(data));
			msg.cursize = (int)p.size();
			CL_ServersResponsePacket(&kMaster, &msg, false);
		}
		benchmark::DoNotOptimize(cls.numglobalservers);
	}
	std::unordered_set<uint64_t> unique(r.addresses.begin(), r.addresses.end());
	if (cls.numglobalservers != (int)unique.size())
		state.SkipWithError("the list does not hold every address once");
	state.counters["listed"] = cls.numglobalservers;
}

BENCHMARK(BM_HashSet);
BENCHMARK(BM_Browser);

}  // namespace

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	auto &t = reporter.nsPerIter;
	if (t.count("BM_HashSet") && t.count("BM_Browser"))
		std::printf("\n4096 addresses from 16 master replies: browser %.1f us, hash set %.1f us: browser = %.2f x hash "
		            "set (goal: at most 2)\n",
		            t["BM_Browser"] / 1e3, t["BM_HashSet"] / 1e3, t["BM_Browser"] / t["BM_HashSet"]);
	benchmark::Shutdown();
	return 0;
}

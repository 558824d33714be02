// Decoding a 512 x 512 RoQ video (tools/make_cinematic.py: eight frames of every code type
// with motion at every edge) through the cinematic codec, frame after frame, against the
// reference measured in the same run: copying the same number of frame bytes (512 x 512 x 4
// per frame) with memcpy. Counters: us_frame and copy_us per frame, x_copy = decode / copy
// (goal: at most 10).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "client/cl_cin.h"

namespace {

struct Chunk {
	int id, arg;
	std::vector<byte> body;
};

std::vector<Chunk> chunks;
int pictures;
roqCodec_t codec;

void Load() {
	char dir[] = "/tmp/lf-bench-cin-XXXXXX";
	if (!mkdtemp(dir))
		abort();
	const std::string path = std::string(dir) + "/big.roq";
	const std::string cmd = "python3 '" LF_SOURCE_DIR "/tools/make_cinematic.py' '" + path +
	                        "' --width 512 --height 512 --frames 8 --sound none";
	if (system(cmd.c_str()) != 0)
		abort();
	std::ifstream in(path, std::ios::binary);
	const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	remove(path.c_str());
	rmdir(dir);
	for (size_t at = 8; at + 8 <= b.size();) {
		const byte *p = (const byte *)b.data() + at;
		Chunk c{p[0] | p[1] << 8, p[6] | p[7] << 8, {}};
		const size_t size = (size_t)(p[2] | p[3] << 8 | p[4] << 16);
		c.body.assign(p + 8, p + 8 + size);
		pictures += c.id == ROQ_QUAD_VQ;
		chunks.push_back(std::move(c));
		at += 8 + size;
	}
	ROQ_BuildTables(&codec);
}

void BM_Decode(benchmark::State &state) {
	for (auto _ : state) {
		int frame = 0;
		for (const Chunk &c : chunks) {
			const int size = (int)c.body.size();
			if (c.id == ROQ_QUAD_INFO)
				ROQ_SetSize(&codec, c.body[0] | c.body[1] << 8, c.body[2] | c.body[3] << 8);
			else if (c.id == ROQ_CODEBOOK)
				ROQ_Codebook(&codec, c.body.data(), size, c.arg);
			else if (c.id == ROQ_QUAD_VQ)
				ROQ_DecodeFrame(&codec, frame++ & 1, c.body.data(), size, (signed char)(c.arg >> 8),
				                (signed char)c.arg);
		}
		benchmark::DoNotOptimize(codec.frames[0][0]);
	}
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

void BM_Copy(benchmark::State &state) {
	static byte from[ROQ_MAX_SIDE * ROQ_MAX_SIDE * 4], to[ROQ_MAX_SIDE * ROQ_MAX_SIDE * 4];
	for (auto _ : state) {
		for (int i = 0; i < pictures; i++) {
			byte *src = from, *dst = to;
			benchmark::DoNotOptimize(src);
			benchmark::DoNotOptimize(dst);
			memcpy(dst, src, sizeof(to));
			benchmark::ClobberMemory();
		}
	}
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
	Load();
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	const double decode = reporter.nsPerIter["BM_Decode"] / pictures / 1000.0;
	const double copy = reporter.nsPerIter["BM_Copy"] / pictures / 1000.0;
	printf("us_frame=%.1f copy_us=%.1f x_copy=%.2f (goal: at most 10)\n", decode, copy, copy > 0 ? decode / copy : 0);
	return 0;
}

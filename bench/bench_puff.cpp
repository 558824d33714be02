// Benchmark of the raw deflate decoder against zlib's raw inflate on image-like data:
// 4 MB of RGBA rows with smooth gradients, noise and PNG-style row filtering, deflated
// raw by zlib at its default level and at level 9. Prints MB/s of inflated output per
// decoder and, at the end, how many times slower puff is than zlib on each stream.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "shared/puff.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kWidth = 1024, kHeight = 1024;

// RGBA pixels as a PNG encoder hands them to deflate: each row filtered with "sub"
// (the difference to the pixel on the left), which turns gradients into small repeats.
Bytes ImageLikeData() {
	std::mt19937 rng(42);
	Bytes raw((size_t)kWidth * kHeight * 4);
	for (int y = 0; y < kHeight; y++) {
		for (int x = 0; x < kWidth; x++) {
			unsigned char *p = &raw[((size_t)y * kWidth + x) * 4];
			bool textured = ((x / 64) ^ (y / 64)) & 1;
			p[0] = (unsigned char)(x / 4 + (textured ? rng() % 8 : 0));
			p[1] = (unsigned char)(y / 4);
			p[2] = (unsigned char)((x + y) / 8 + (textured ? rng() % 16 : 0));
			p[3] = 255;
		}
	}
	Bytes filtered;
	filtered.reserve(raw.size() + kHeight);
	for (int y = 0; y < kHeight; y++) {
		filtered.push_back(1);  // filter type: sub
		const unsigned char *row = &raw[(size_t)y * kWidth * 4];
		for (int i = 0; i < kWidth * 4; i++)
			filtered.push_back((unsigned char)(row[i] - (i >= 4 ? row[i - 4] : 0)));
	}
	return filtered;
}

Bytes RawDeflate(const Bytes &data, int level) {
	z_stream z{};
	deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
	Bytes out(deflateBound(&z, data.size()));
	z.next_in = const_cast<unsigned char *>(data.data());
	z.avail_in = (uInt)data.size();
	z.next_out = out.data();
	z.avail_out = (uInt)out.size();
	deflate(&z, Z_FINISH);
	out.resize(z.total_out);
	deflateEnd(&z);
	return out;
}

struct Fixture {
	Bytes plain;
	Bytes level6, level9;
	Fixture() : plain(ImageLikeData()), level6(RawDeflate(plain, 6)), level9(RawDeflate(plain, 9)) {}
};

const Fixture &Data() {
	static const Fixture f;
	return f;
}

// Seconds per run, for the ratios printed at the end.
double secondsPerRun[2][2];  // [decoder: 0 puff, 1 zlib][stream: 0 level 6, 1 level 9]

void Record(benchmark::State &state, int decoder, int stream, std::chrono::steady_clock::duration total) {
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Data().plain.size());
	if (state.iterations() > 0)
		secondsPerRun[decoder][stream] = std::chrono::duration<double>(total).count() / (double)state.iterations();
}

void BM_Puff(benchmark::State &state) {
	const int stream = (int)state.range(0);
	const Bytes &in = stream ? Data().level9 : Data().level6;
	Bytes out(Data().plain.size());
	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		unsigned long destlen = out.size(), sourcelen = in.size();
		int r = puff(out.data(), &destlen, in.data(), &sourcelen);
		if (r != 0 || destlen != Data().plain.size()) {
			state.SkipWithError("puff failed");
			return;
		}
		benchmark::DoNotOptimize(out.data());
	}
	Record(state, 0, stream, std::chrono::steady_clock::now() - start);
}

void BM_ZlibRawInflate(benchmark::State &state) {
	const int stream = (int)state.range(0);
	const Bytes &in = stream ? Data().level9 : Data().level6;
	Bytes out(Data().plain.size());
	z_stream z{};
	inflateInit2(&z, -15);
	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		inflateReset(&z);
		z.next_in = const_cast<unsigned char *>(in.data());
		z.avail_in = (uInt)in.size();
		z.next_out = out.data();
		z.avail_out = (uInt)out.size();
		if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
			state.SkipWithError("inflate failed");
			break;
		}
		benchmark::DoNotOptimize(out.data());
	}
	Record(state, 1, stream, std::chrono::steady_clock::now() - start);
	inflateEnd(&z);
}

BENCHMARK(BM_ZlibRawInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Puff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	const Fixture &f = Data();
	printf("data: %zu bytes inflated; level 6: %zu bytes, level 9: %zu bytes deflated\n", f.plain.size(),
	       f.level6.size(), f.level9.size());
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	const char *names[2] = {"level 6", "level 9"};
	for (int s = 0; s < 2; s++) {
		if (secondsPerRun[0][s] > 0 && secondsPerRun[1][s] > 0) {
			double mb = (double)f.plain.size() / 1e6;
			printf("%s: puff %.1f MB/s, zlib %.1f MB/s, puff takes %.2fx zlib's time\n", names[s],
			       mb / secondsPerRun[0][s], mb / secondsPerRun[1][s], secondsPerRun[0][s] / secondsPerRun[1][s]);
		}
	}
	return 0;
}

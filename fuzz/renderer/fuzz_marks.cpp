// Fuzzes mark fragments on the sample arena (written by the map writer at start-up): the
// input gives the point count, the maxima (zero and negative ones too), the projection and
// the points, either as small numbers around the arena or as raw floats. The buffers are
// exactly as large as the maxima, so a write past them is caught. The property: a result
// within both maxima whose fragments lie one after another inside the point buffer, each
// of 3 to 64 points, never a crash, an overrun or a hang. The front end is linked in
// directly over the tests' image host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_host.h"

namespace {

void Check(bool ok, const char *what) {
	if (!ok) {
		fprintf(stderr, "fuzz_marks: %s\n", what);
		abort();
	}
}

struct Reader {
	const uint8_t *data;
	size_t size, at;
	uint8_t Byte() {
		return at < size ? data[at++] : 0;
	}
	// A small number around the arena (-64 .. 575, quarter units) or raw bits.
	float Coordinate(bool raw) {
		if (raw) {
			uint32_t bits = 0;
			for (int i = 0; i < 4; i++)
				bits |= (uint32_t)Byte() << (8 * i);
			float f;
			memcpy(&f, &bits, sizeof(f));
			return f;
		}
		const int v = Byte() | Byte() << 8;
		return (float)(v % 2560) * 0.25f - 64.0f;
	}
};

std::string ReadAll(const std::string &path) {
	FILE *f = fopen(path.c_str(), "rb");
	Check(f != nullptr, "a file of the sample is missing");
	std::string bytes;
	char buffer[65536];
	for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;)
		bytes.append(buffer, n);
	fclose(f);
	return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	const char *tmp = getenv("TMPDIR");
	const std::string bsp = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_marks_arena.bsp";
	const std::string cmd = std::string("python3 '") + LF_SOURCE_DIR + "/tools/make_map.py' '" + bsp + "' '" +
	                        LF_SOURCE_DIR + "/sample/maps/arena.map'";
	Check(system(cmd.c_str()) == 0, "the map writer failed");
	const std::string map = ReadAll(bsp);
	remove(bsp.c_str());

	// The sample scripts, so that the soup's nomarks and the fog's contents count.
	ihost::state.memory = {{"maps/arena.bsp", map},
	                       {"scripts/arena.shader", ReadAll(std::string(LF_SOURCE_DIR) + "/sample/scripts/arena.shader")}};
	ihost::Start();
	ihost::StartImages();
	tr.registered = true;
	R_InitShaders();
	R_ModelInit();
	Check(!IMAGE_RAISES(RE_LoadWorldMap("maps/arena.bsp")), "the arena did not load");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Reader in = {data, size, 0};
	const uint8_t flags = in.Byte();
	const bool raw = flags & 1;
	ihost::Set("r_marksOnTriangleMeshes", flags & 2 ? "1" : "0");
	const int numPoints = (int)(in.Byte() % 80);
	const int maxPoints = (int)(int8_t)in.Byte() * 4;
	const int maxFragments = (int)(int8_t)in.Byte();
	vec3_t projection;
	for (int i = 0; i < 3; i++)
		projection[i] = raw ? in.Coordinate(true) : ((float)in.Byte() - 128.0f) * 0.5f;
	std::vector<float> points((size_t)numPoints * 3 + 3);
	for (int i = 0; i < numPoints * 3; i++)
		points[(size_t)i] = in.Coordinate(raw);

	std::vector<float> pointBuffer(maxPoints > 0 ? (size_t)maxPoints * 3 : 0);
	std::vector<markFragment_t> fragments(maxFragments > 0 ? (size_t)maxFragments : 0);
	const int count = R_MarkFragments(numPoints, (const vec3_t *)points.data(), projection, maxPoints,
	                                  pointBuffer.data(), maxFragments, fragments.data());
	Check(count >= 0 && count <= (maxFragments > 0 ? maxFragments : 0), "fragment count");
	int next = 0;
	for (int i = 0; i < count; i++) {
		Check(fragments[(size_t)i].firstPoint == next, "fragments one after another");
		Check(fragments[(size_t)i].numPoints >= 3 && fragments[(size_t)i].numPoints <= 64, "fragment size");
		next += fragments[(size_t)i].numPoints;
	}
	Check(next <= (maxPoints > 0 ? maxPoints : 0), "points within the maximum");
	return 0;
}

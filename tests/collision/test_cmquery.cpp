// The cmquery host, run as a program: it loads a writer-made map from disk and answers
// queries line by line, refuses a damaged map with the loader's message and status 2,
// and answers a malformed line with an error without stopping.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cm_fixture.h"
#include "program_runner.h"
#include "shared/md4.h"

using namespace cmtest;

namespace {

// The newline that ends the output adds no empty entry, so the size of the result equals the
// number of answers.
std::vector<std::string> Lines(const std::string &text) {
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// Model 1 is a bar 64 long that reaches from its origin along +x, with contents 0x10.
const std::string kDoorMap = std::string(kRoom) + R"(
region 300 0 0 400 100 100 cluster=1 area=1
see 0 1
brush 0 -4 -4 64 4 4 model=1 contents=0x10
)";

// Answer n belongs to query n, so a query added in the middle shifts the index of every later
// check. The order matters too: the portal query changes what later connected queries answer.
TEST(CmQuery, AnswersOneLinePerQuery) {
	const std::string path = OsPath(WriteMap("query", kDoorMap));
	const std::string bytes = lftest::ReadFile(path);
	const unsigned checksum = Com_BlockChecksum(bytes.data(), (int)bytes.size());
	const std::string queries =
	    "info\n"
	    "trace 0 1 128 128 64 128 128 -64 0 0 0 0 0 0\n"
	    "trace 0 1 128 128 64 400 128 64 -10 -30 -30 10 30 30 1\n"
	    "ttrace 1 -1 150 130 50 50 130 50 0 0 0 0 0 0 100 100 50 0 0 0\n"
	    "contents 0 128 128 -8\n"
	    "contents 1 32 0 0\n"
	    "leaf 128 128 64\n"
	    "pvs 1\n"
	    "connected 0 1\n"
	    "portal 0 1 1\n"
	    "connected 0 1\n"
	    "trace 0 1 nope 128 64 128 128 -64 0 0 0 0 0 0\n"
	    "trace 0 1\n"
	    "frobnicate\n"
	    "trace 77 1 0 0 0 1 1 1 0 0 0 0 0 0\n"
	    "connected 1 0\n";
	const lftest::ProgramResult r = lftest::RunProgram("cmquery", {"--set", "developer", "0", path}, {}, queries, 60);
	ASSERT_EQ(r.exitCode, 0) << r.output;
	const std::vector<std::string> lines = Lines(r.output);
	ASSERT_EQ(lines.size(), 16u) << r.output;
	EXPECT_EQ(lines[0], "2 2 1 2 " + std::to_string(checksum));
	// The point stops 0.125 above the floor at z 0: (64 - 0.125) / 128 = 0.499023438. End point,
	// plane normal and plane distance follow the fraction; the contents come last.
	EXPECT_EQ(lines[1], "0 0 0.499023438 128 128 0.125 0 0 1 0 2 0 0 1");
	// The box reaches 10 ahead of its centre, so it stops at 256 - 10 - 0.125 = 245.875, which is
	// 117.875 / 272 of the way. The plane distance stays -256, not widened by the box.
	EXPECT_EQ(lines[2], "0 0 0.433363974 245.875 128 64 -1 0 0 -256 3 1 0 1");
	// Placed at 100 100 50, the bar covers x 100 to 164 and y 96 to 104; the point travels at y
	// 130.
	EXPECT_EQ(lines[3], "0 0 1 50 130 50 0 0 0 0 0 0 0 0");  // unturned: passes beside the bar
	EXPECT_EQ(lines[4], "1");
	EXPECT_EQ(lines[5], "16");
	// The leaf number is left open; only the two fields after it are compared.
	EXPECT_EQ(lines[6].substr(lines[6].find(' ')), " 0 0");
	EXPECT_EQ(lines[7], "03");
	EXPECT_EQ(lines[8], "0");
	EXPECT_EQ(lines[9], "ok");
	EXPECT_EQ(lines[10], "1");
	EXPECT_EQ(lines[11], "error bad number 'nope'");
	EXPECT_EQ(lines[12], "error trace takes 14 or 15 fields, got 2");
	EXPECT_EQ(lines[13], "error unknown query 'frobnicate'");
	EXPECT_EQ(lines[14], "error CM_ClipHandleToModel: bad handle 2 < 77 < 256");
	EXPECT_EQ(lines[15], "1");  // the map stayed loaded after the drop error
}

TEST(CmQuery, SetsCvarsAroundTheLoad) {
	const std::string path = OsPath(WriteMap("query", kDoorMap));
	const lftest::ProgramResult r =
	    lftest::RunProgram("cmquery", {"--set", "cm_noAreas", "1", path}, {}, "connected 0 1\nconnected -1 0\n", 60);
	ASSERT_EQ(r.exitCode, 0) << r.output;
	// No portal was opened, which gave 0 in the test above; with cm_noAreas 1 even area -1 counts
	// as connected.
	EXPECT_EQ(r.output, "1\n1\n");
}

TEST(CmQuery, AnswersTracesAgainstPatches) {
	// A flat patch at z 64 in the room: a point falling on it stops 0.125 above it, with
	// the patch's flags; with cm_noCurves 1 nothing stops it.
	const std::string path =
	    OsPath(WriteMap("querypatch", std::string(kRoom) + "patch 3 3 32 32 224 224 64 surface=0x80\n"));
	const std::string queries =
	    "trace 0 1 128 128 100 128 128 20 0 0 0 0 0 0\n"
	    "trace 0 1 128 128 100 128 128 20 -8 -8 -8 8 8 8 1\n"
	    "trace 0 1 128 128 70 128 128 70 -8 -8 -8 8 8 8\n";
	lftest::ProgramResult r = lftest::RunProgram("cmquery", {path}, {}, queries, 60);
	ASSERT_EQ(r.exitCode, 0) << r.output;
	// Of a fall of 80 the point covers 35.875 and the box, whose bottom is 8 lower, 27.875. Unlike
	// at the brush wall, the plane distance includes the box: 64 + 8 = 72. The last box stays at z
	// 62 to 78, across the patch, so it is solid throughout.
	EXPECT_EQ(r.output,
	          "0 0 0.448437512 128 128 64.125 0 0 1 64 0 0 128 1\n"
	          "0 0 0.348437488 128 128 72.125 0 0 1 72 0 0 128 1\n"
	          "1 1 0 128 128 70 0 0 0 0 0 0 0 1\n");

	r = lftest::RunProgram("cmquery", {"--set", "cm_noCurves", "1", path}, {}, queries, 60);
	ASSERT_EQ(r.exitCode, 0) << r.output;
	EXPECT_EQ(r.output,
	          "0 0 1 128 128 20 0 0 0 0 0 0 0 0\n"
	          "0 0 1 128 128 20 0 0 0 0 0 0 0 0\n"
	          "0 0 1 128 128 70 0 0 0 0 0 0 0 0\n");
}

// Reading stops at the first field that is not a number, so an error line gives an empty vector
// and fails the caller's size check before anything is indexed.
std::vector<double> Numbers(const std::string &line) {
	std::vector<double> v;
	std::istringstream in(line);
	for (double x; in >> x;)
		v.push_back(x);
	return v;
}

// The temporary capsule made and traced against from the query line.
TEST(CmQuery, TracesAgainstTheTemporaryCapsule) {
	const std::string path = OsPath(WriteMap("query", kDoorMap));
	const std::string queries =
	    "tempbox -15 -15 -30 15 15 30 1\n"
	    "trace 254 -1 -100 0 0 100 0 0 -15 -15 -30 15 15 30 1\n"
	    "tempbox -15 -15 -30 15 15 30 1\n"
	    "trace 254 -1 -100 0 0 100 0 0 -8 -8 -8 8 8 8\n"
	    "tempbox -15 -15 -30 15 15 30 1\n"
	    "trace 254 -1 25 0 0 25 0 0 -15 -15 -30 15 15 30 1\n"
	    "tempbox -8 -8 -8 8 8 8 0\n"
	    "tempbox 1 2 3\n";
	const lftest::ProgramResult r = lftest::RunProgram("cmquery", {path}, {}, queries, 60);
	ASSERT_EQ(r.exitCode, 0) << r.output;
	const std::vector<std::string> lines = Lines(r.output);
	ASSERT_EQ(lines.size(), 8u) << r.output;
	EXPECT_EQ(lines[0], "254");
	// Capsule against capsule: stopped where the axes are 31 apart.
	const std::vector<double> capsule = Numbers(lines[1]);
	ASSERT_EQ(capsule.size(), 14u);
	// The radii 15 + 15 and a margin of 1 make 31, so the centre travels from -100 to -31, 69 of
	// 200.
	EXPECT_NEAR(capsule[2], 69.0 / 200, 2e-5);
	EXPECT_NEAR(capsule[3], -31, 1e-3);
	EXPECT_EQ(capsule[6], -1);
	EXPECT_EQ(capsule[13], 0x2000000);
	// A box against it: stopped 0.125 short of its radius.
	EXPECT_EQ(lines[3], "0 0 0.384375006 -23.125 0 0 -1 0 0 15.125 3 1 0 33554432");
	// The axes are 25 apart, less than the 30 of both radii, so the capsules overlap from the
	// start.
	EXPECT_EQ(lines[5], "1 1 0 25 0 0 0 0 0 0 0 0 0 33554432");
	EXPECT_EQ(lines[6], "255");
	EXPECT_EQ(lines[7], "error tempbox takes 7 fields, got 3");
}

TEST(CmQuery, RefusedMapExitsWithTheLoadersMessage) {
	// The extra arguments damage the written map: the final 2 becomes the side count that the
	// message reports.
	const std::string path = OsPath(WriteMap("refused", kRoom, {"--int", "8", "0", "1", "2"}));
	lftest::ProgramResult r = lftest::RunProgram("cmquery", {path}, {}, "info\n", 60);
	EXPECT_EQ(r.exitCode, 2);
	EXPECT_EQ(r.output, "CMod_Y3_LoadBrushes: brush 0 has 2 sides, fewer than its 6 axial ones\n");

	r = lftest::RunProgram("cmquery", {Root() + "/nowhere.bsp"}, {}, "", 60);
	EXPECT_EQ(r.exitCode, 2);
	EXPECT_EQ(r.output, "Couldn't load maps/nowhere.bsp\n");

	r = lftest::RunProgram("cmquery", {}, {}, "", 60);
	EXPECT_EQ(r.exitCode, 1);
}

}  // namespace

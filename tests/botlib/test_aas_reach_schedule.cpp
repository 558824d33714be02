// The reachability computation in the library's process, with the library's clock held or
// stepped by the test: the batches and progress lines over frames, the pairs of teleporter
// and jump-pad areas, the delay bound on a world of over a thousand areas, the pool limit, a
// map loaded again in the middle of a computation, and the optimisation of the completed
// file with its round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_file.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_sample.h"
#include "nav_world.h"
#include "program_runner.h"

namespace {

using navtest::NavWorld;

int HeldClock() {
	return 0;
}
int steppedNow;
int SteppedClock() {  // every reading a batch's delay later
	return steppedNow += 1001;
}

// Restores the library's own clock and pool size however a test ends.
struct ScheduleSeams {
	~ScheduleSeams() {
		Sys_SetMilliSecondsClock(nullptr);
		AAS_SetMaxReachabilityLinks(0);
	}
};

// kSteps with a third step at its east end: nine areas, the world's ten with area 0.
const std::string kNineAreas = navtest::kSteps + "brush 640 0 0 768 256 20\n";

std::string Progress(double percent) {
	char text[32];
	snprintf(text, sizeof(text), "\r%6.1f%%", percent);
	return text;
}

// What each frame printed, until the world is initialised (at most limit frames).
std::vector<std::string> FramePrints(botlib_export_t *be, int limit) {
	std::vector<std::string> frames;
	for (int f = 0; f < limit && !be->AAS_Initialized(); f++) {
		bltest::rec.clear();
		be->Export_BotLibStartFrame(1 + 0.05f * (float)f);
		frames.push_back(bltest::rec.printed(PRT_MESSAGE));
	}
	return frames;
}

TEST_F(NavWorld, ReachabilityScheduleOfATenAreaWorld) {
	ScheduleSeams seams;
	Sys_SetMilliSecondsClock(HeldClock);
	Start(kNineAreas);
	ASSERT_EQ(areas_.size(), 9u);
	ASSERT_EQ(aasworld.numareas, 10);
	// One area per frame, as the progress in tenths of a percent rises with each; the frame
	// of the last prints 100 %, the next stores, the one after completes the world.
	std::vector<std::string> expected = {"calculating reachability...\n" + Progress(20)};
	for (int p = 30; p <= 90; p += 10)
		expected.push_back(Progress(p));
	expected.push_back(Progress(100) + "\nplease wait while storing reachability...\n");
	expected.push_back("calculating clusters...\n");
	// The clustering of the next frame: one cluster, no portal, a usage of 3 x 6 x 6.
	expected.push_back("     0 forced portal areas\n\r     0 possible portal areas\n\r     0 removed portal areas\r     0\n"
	                   "     1 portals created\n     2 clusters created\ncluster 1 has 6 reachability areas\n"
	                   "     6 total reachability areas\n   108 AAS memory/CPU usage (the lower the better)\n"
	                   "writing maps/w.aas\nmaps/w.aas written successfully\nAAS initialized.\n");
	EXPECT_EQ(FramePrints(be_, 20), expected);
	ASSERT_GT(aasworld.reachabilitysize, 1);
	// Every area's records are its list, newest first: the first pass tries its areas in
	// increasing order, so their destinations fall.
	for (int a = 1; a < aasworld.numareas; a++) {
		const aas_areasettings_t &s = aasworld.areasettings[a];
		for (int r = 1; r < s.numreachableareas; r++)
			EXPECT_GT(aasworld.reachability[s.firstreachablearea + r - 1].areanum,
			          aasworld.reachability[s.firstreachablearea + r].areanum)
			    << "area " << a;
	}
	// The completed file has reachabilities: its next load computes nothing.
	ASSERT_EQ(be_->Export_BotLibLoadMap("w"), BLERR_NOERROR);
	EXPECT_EQ(FramePrints(be_, 5), std::vector<std::string>{"AAS initialized.\n"});
	// forcereachability computes them again.
	be_->Export_BotLibVarSet("forcereachability", "1");
	ASSERT_EQ(be_->Export_BotLibLoadMap("w"), BLERR_NOERROR);
	EXPECT_EQ(FramePrints(be_, 20).size(), 11u);
}

// Teleporter and jump-pad areas: a teleporter area is linked only with other teleporter or
// jump-pad areas in the first pass (its way out is its destination, from the teleporter
// builder), and a jump-pad area is skipped altogether; the other areas still walk into them.
TEST_F(NavWorld, TeleporterAndJumpPadAreasKeepToThemselves) {
	Start(navtest::kTwoRooms +
	      "teleporter 64 160 0 128 224 64 out\nteleporter 128 160 0 192 224 64 out\ndestination out 400 64 40\n"
	      "jumppad 400 160 0 464 224 16 up\ntarget up 400 192 200\n");
	Complete();
	int teleporters = 0, pads = 0, intoSpecial = 0, among = 0;
	auto special = [](int a) {
		return (aasworld.areasettings[a].contents & (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD)) != 0;
	};
	for (int a = 1; a < aasworld.numareas; a++) {
		const aas_areasettings_t &s = aasworld.areasettings[a];
		teleporters += (s.contents & AREACONTENTS_TELEPORTER) != 0;
		pads += (s.contents & AREACONTENTS_JUMPPAD) != 0;
		if (s.contents & AREACONTENTS_JUMPPAD)
			EXPECT_EQ(s.numreachableareas, 0) << "jump pad area " << a;
		for (int r = 0; r < s.numreachableareas; r++) {
			const int dest = aasworld.reachability[s.firstreachablearea + r].areanum;
			if (special(a)) {
				EXPECT_TRUE(special(dest)) << "teleporter area " << a << " -> " << dest;
				among++;
			} else {
				intoSpecial += special(dest);
			}
		}
	}
	EXPECT_GE(teleporters, 2);
	EXPECT_GE(pads, 1);
	EXPECT_GT(among, 0);  // the two teleporters side by side
	EXPECT_GT(intoSpecial, 0);
}

// The delay bound: on a world whose progress rises only every other area, a clock that
// passes the delay at every reading ends each batch after one area.
TEST_F(NavWorld, ReachabilityBatchesEndOnTheDelay) {
	ScheduleSeams seams;
	const std::string maps = base_ + "/maps/";
	std::filesystem::create_directories(maps);
	const lftest::ProgramResult made = lftest::RunProgram(
	    LF_PYTHON, {LF_MAKE_NAV, maps + "w.bsp", maps + "w.aas", "--rooms", "7", "7"}, {}, "", 120);
	ASSERT_EQ(made.exitCode, 0) << made.output;
	ASSERT_EQ(be_->Export_BotLibSetup(), BLERR_NOERROR);
	be_->Export_BotLibVarSet("sv_mapChecksum", navtest::MapChecksum(maps + "w.bsp").c_str());
	be_->Export_BotLibVarSet("forcereachability", "1");
	int frames[2];
	for (int run = 0; run < 2; run++) {
		Sys_SetMilliSecondsClock(run == 0 ? HeldClock : SteppedClock);
		ASSERT_EQ(be_->Export_BotLibLoadMap("w"), BLERR_NOERROR);
		ASSERT_GT(aasworld.numareas, 1000);
		frames[run] = Complete();
	}
	// Held: a batch per rise of the progress, about a thousand; stepped: one per area, then
	// the final step and the frame that completes the world.
	EXPECT_GE(frames[0], 1000);
	EXPECT_LE(frames[0], 1003);
	EXPECT_EQ(frames[1], aasworld.numareas + 1);
}

// A small pool: the last link is still handed out with the message, once; the rest of the
// pairs get nothing, and the computation completes and is written.
TEST_F(NavWorld, ReachabilityPoolLimit) {
	ScheduleSeams seams;
	Start(navtest::kTwoRooms);
	Complete();
	const int unlimited = aasworld.reachabilitysize - 1;
	ASSERT_GT(unlimited, 4);
	EXPECT_EQ(bltest::rec.printed(PRT_FATAL), "");

	AAS_SetMaxReachabilityLinks(4);
	be_->Export_BotLibVarSet("forcereachability", "1");
	ASSERT_EQ(be_->Export_BotLibLoadMap("w"), BLERR_NOERROR);
	bltest::rec.clear();
	Complete();
	EXPECT_EQ(bltest::rec.printed(PRT_FATAL), "AAS_MAX_REACHABILITYSIZE\n");
	EXPECT_EQ(aasworld.reachabilitysize, 5);
	EXPECT_NE(bltest::rec.printed(PRT_MESSAGE).find("maps/w.aas written successfully\n"), std::string::npos);
	int listed = 0;
	for (int a = 0; a < aasworld.numareas; a++)
		listed += aasworld.areasettings[a].numreachableareas;
	EXPECT_EQ(listed, 4);
}

// A map loaded again in the middle of a computation starts it over, with nothing of the
// first one left (the fixture checks that every zone block is given back at the end).
TEST_F(NavWorld, ReachabilityMapReloadedMidwayStartsClean) {
	ScheduleSeams seams;
	Sys_SetMilliSecondsClock(HeldClock);
	Start(kNineAreas);
	const int loaded = bltest::rec.zoneBlocks;
	EXPECT_EQ(FramePrints(be_, 3).size(), 3u);
	ASSERT_EQ(be_->Export_BotLibLoadMap("w"), BLERR_NOERROR);
	EXPECT_EQ(bltest::rec.zoneBlocks, loaded);
	const std::vector<std::string> frames = FramePrints(be_, 20);
	ASSERT_EQ(frames.size(), 11u);
	EXPECT_EQ(frames[0], "calculating reachability...\n" + Progress(20));
	// The library shut down in the middle of one (at the fixture's end) releases it too.
	be_->Export_BotLibVarSet("forcereachability", "1");
	ASSERT_EQ(be_->Export_BotLibLoadMap("w"), BLERR_NOERROR);
	EXPECT_EQ(FramePrints(be_, 2).size(), 2u);
}

// The optimisation keeps the ladder faces only; the written file reloads and answers the
// same point queries and reachabilities, and the lumps it leaves alone stay byte-identical.
TEST_F(NavWorld, OptimisationKeepsLaddersAndRoundTrips) {
	Start(navtest::kStairsPool);
	Complete();
	struct Snapshot {
		std::vector<aas_reachability_t> reaches;
		std::vector<int> points;
		std::string planes, settings, nodes;
	};
	auto snap = [] {
		Snapshot s;
		s.reaches.assign(aasworld.reachability, aasworld.reachability + aasworld.reachabilitysize);
		for (float x = 4; x < 512; x += 24)
			for (float y = 4; y < 256; y += 24)
				for (float z = 20; z < 160; z += 24) {
					vec3_t p = {x, y, z};
					s.points.push_back(AAS_PointAreaNum(p));
				}
		s.planes = navtest::WorldLumpBytes(AASLUMP_PLANES);
		s.settings = navtest::WorldLumpBytes(AASLUMP_AREASETTINGS);
		s.nodes = navtest::WorldLumpBytes(AASLUMP_NODES);
		return s;
	};
	// Each face and edge a reachability names, as the vertexes it runs through.
	auto faceVertexes = [](int facenum) {
		std::vector<float> v;
		const aas_face_t &face = aasworld.faces[std::abs(facenum)];
		for (int i = 0; i < face.numedges; i++) {
			const aas_edge_t &edge = aasworld.edges[std::abs(aasworld.edgeindex[face.firstedge + i])];
			for (int k = 0; k < 2; k++)
				v.insert(v.end(), aasworld.vertexes[edge.v[k]], aasworld.vertexes[edge.v[k]] + 3);
		}
		return v;
	};
	auto edgeVertexes = [](int edgenum) {
		const aas_edge_t &edge = aasworld.edges[std::abs(edgenum)];
		std::vector<float> v(aasworld.vertexes[edge.v[0]], aasworld.vertexes[edge.v[0]] + 3);
		v.insert(v.end(), aasworld.vertexes[edge.v[1]], aasworld.vertexes[edge.v[1]] + 3);
		return v;
	};
	const Snapshot before = snap();
	std::vector<std::vector<float>> faces, edges;
	std::vector<bool> ladder;
	int ladderFaces = 0, ladderReaches = 0;
	for (int f = 1; f < aasworld.numfaces; f++)
		ladderFaces += (aasworld.faces[f].faceflags & FACE_LADDER) != 0;
	for (const aas_reachability_t &r : before.reaches) {
		faces.push_back(r.facenum ? faceVertexes(r.facenum) : std::vector<float>{});
		edges.push_back(r.edgenum ? edgeVertexes(r.edgenum) : std::vector<float>{});
		ladder.push_back(r.facenum && (aasworld.faces[std::abs(r.facenum)].faceflags & FACE_LADDER));
		ladderReaches += ladder.back() ? 1 : 0;
	}
	ASSERT_GT(ladderFaces, 1);
	ASSERT_GT(ladderReaches, 1);
	const int numfaces = aasworld.numfaces;

	be_->Export_BotLibVarSet("aasoptimize", "1");
	be_->Export_BotLibVarSet("forcewrite", "1");
	ASSERT_EQ(be_->Export_BotLibLoadMap("w"), BLERR_NOERROR);  // the completed file of the home path
	bltest::rec.clear();
	Complete();
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE),
	          "AAS data optimized.\nwriting maps/w.aas\nmaps/w.aas written successfully\nAAS initialized.\n");
	be_->Export_BotLibVarSet("aasoptimize", "0");
	be_->Export_BotLibVarSet("forcewrite", "0");
	ASSERT_EQ(be_->Export_BotLibLoadMap("w"), BLERR_NOERROR);
	Complete();
	// Only the ladder faces, each once; every area lists only those.
	EXPECT_EQ(aasworld.numfaces, ladderFaces + 1);
	EXPECT_LT(aasworld.numfaces, numfaces);
	for (int f = 1; f < aasworld.numfaces; f++)
		EXPECT_TRUE(aasworld.faces[f].faceflags & FACE_LADDER) << "face " << f;
	for (int i = 0; i < aasworld.faceindexsize; i++)
		EXPECT_NE(aasworld.faceindex[i], 0);
	const Snapshot after = snap();
	EXPECT_EQ(after.points, before.points);
	EXPECT_EQ(after.planes, before.planes);
	EXPECT_EQ(after.settings, before.settings);
	EXPECT_EQ(after.nodes, before.nodes);
	ASSERT_EQ(after.reaches.size(), before.reaches.size());
	for (size_t i = 1; i < after.reaches.size(); i++) {
		const aas_reachability_t &a = after.reaches[i], &b = before.reaches[i];
		EXPECT_EQ(a.areanum, b.areanum);
		EXPECT_EQ(a.traveltype, b.traveltype);
		EXPECT_EQ(a.traveltime, b.traveltime);
		EXPECT_EQ(std::vector<float>(a.start, a.start + 3), std::vector<float>(b.start, b.start + 3));
		EXPECT_EQ(std::vector<float>(a.end, a.end + 3), std::vector<float>(b.end, b.end + 3));
		// A ladder face follows its renumbering, with its sign; any other face is gone.
		if (ladder[i]) {
			EXPECT_EQ(a.facenum < 0, b.facenum < 0) << i;
			EXPECT_EQ(faceVertexes(a.facenum), faces[i]) << i;
		} else {
			EXPECT_EQ(a.facenum, 0) << i;
		}
		// An edge stays where a kept face has it.
		if (a.edgenum)
			EXPECT_EQ(edgeVertexes(a.edgenum), edges[i]) << i;
	}
}

}  // namespace

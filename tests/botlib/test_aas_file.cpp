// Navigation files through the set-up library's map loading, on files the box-world tool
// writes (and damages) in the base path: the reader's result codes and messages, the checks
// that refuse files whose numbers index past their lumps (leaving nothing loaded), the
// version-4 file written back as version 5, lumps out of order, empty lumps and partial
// records, short writes, the travel flags, and the tool's output against the file's
// conventions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/be_aas_file.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib_fixture.h"
#include "cm_fixture.h"
#include "nav_fixture.h"
#include "program_runner.h"

namespace {

using navtest::kClustered;
using navtest::kTwoRooms;

class AasFile : public ::testing::Test {
protected:
	void SetUp() override {
		bltest::rec = bltest::Recorder{};
		home_ = bltest::StartEngine("aasfile");
		base_ = bltest::BaseGameFolder("aasfile");
		botlib_import_t imp = bltest::RecordingImport();
		be_ = GetBotLibAPI(BOTLIB_API_VERSION, &imp);
		ASSERT_NE(be_, nullptr);
		ASSERT_EQ(be_->Export_BotLibSetup(), BLERR_NOERROR);
	}
	void TearDown() override {
		be_->Export_BotLibShutdown();
		LibVarDeAllocAll();
		EXPECT_EQ(bltest::rec.zoneBlocks, 0);
	}

	// Writes maps/NAME.bsp and .aas (and damaged copies) into the base path.
	void Make(const std::string &name, const std::string &description, const std::vector<std::string> &options = {},
	          const std::vector<std::vector<std::string>> &copies = {}) {
		navtest::MakeNav(base_, name, description, options, copies);
		checksum_ = navtest::MapChecksum(base_ + "/maps/" + name + ".bsp");
	}
	// Loads maps/FILE.aas as the map FILE, with the checksum of the last map made.
	int Load(const std::string &file) {
		be_->Export_BotLibVarSet("sv_mapChecksum", checksum_.c_str());
		bltest::rec.clear();
		return be_->Export_BotLibLoadMap(file.c_str());
	}
	std::string Read(const std::string &path) { return lftest::ReadFile(path); }

	botlib_export_t *be_ = nullptr;
	std::string home_, base_, checksum_;
};

bool Empty() {
	for (int lump = 0; lump < AAS_LUMPS; lump++) {
		int count;
		AAS_LumpData(lump, &count);
		if (count)
			return false;
	}
	return !aasworld.loaded && !aasworld.initialized;
}

int Warnings() {
	int n = 0;
	for (const auto &p : bltest::rec.prints)
		n += p.first == PRT_WARNING && p.second == "AAS file not sequentially read\n";
	return n;
}

TEST_F(AasFile, CodesAndMessagesOfDamagedFiles) {
	// The numbers of the good files first, for the damage that needs them.
	Make("c", kClustered);
	ASSERT_EQ(Load("c"), BLERR_NOERROR) << bltest::rec.printed();
	const int areas = aasworld.numareas, settingsLength = areas * 28, reaches = aasworld.reachabilitysize;
	int inCluster = 0;
	for (int i = 1; i < areas && !inCluster; i++)
		if (aasworld.areasettings[i].cluster > 0)
			inCluster = i;
	ASSERT_GT(inCluster, 0);
	ASSERT_EQ(aasworld.numportals, 3);
	ASSERT_EQ(aasworld.numclusters, 3);
	// The first lump that a cut at byte 2000 leaves outside the file.
	const std::string good = Read(base_ + "/maps/c.aas");
	int cutLump = 0;
	while (cutLump < AAS_LUMPS && [&] {
		int entry[2];
		memcpy(entry, good.data() + 12 + 8 * cutLump, sizeof(entry));
		return entry[1] == 0 || entry[0] + entry[1] <= 2000;
	}())
		cutLump++;
	ASSERT_LT(cutLump, AAS_LUMPS);

	struct Case {
		std::vector<std::string> damage;
		int code;
		std::string message;  // the start of the type 4 text
	};
	const std::vector<Case> cases = {
	    {{"--header", "0", "0x53414146"}, BLERR_WRONGAASFILEID, "maps/c_0.aas is not an AAS file\n"},
	    {{"--header", "1", "6"}, BLERR_WRONGAASFILEVERSION, "aas file maps/c_1.aas is version 6, not 5\n"},
	    {{"--header", "2", "12345"}, BLERR_WRONGAASFILEVERSION, "aas file maps/c_2.aas is out of date\n"},
	    {{"--truncate", "100"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_3.aas: header: cut short at 100 of 124"},
	    {{"--truncate", "2000"}, BLERR_CANNOTREADAASLUMP,
	     "aas file maps/c_4.aas: " + std::string(AAS_LumpName(cutLump)) + " lump: "},
	    {{"--lump-len", "5", "-24"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_5.aas: faces lump: -24 bytes"},
	    {{"--lump-ofs", "10", "-12"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_6.aas: nodes lump: "},
	    {{"--int", "3", "1", "1", "100000"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_7.aas: edges lump: edge 1: vertex 100000"},
	    {{"--int", "4", "2", "0", "-2147483648"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_8.aas: edge index lump: entry 2"},
	    {{"--int", "5", "1", "0", "-2"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_9.aas: faces lump: face 1: plane -2"},
	    {{"--int", "5", "3", "3", "2147483647"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_10.aas: faces lump: face 3: 4 edges"},
	    {{"--int", "5", "4", "5", "-1"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_11.aas: faces lump: face 4: areas"},
	    {{"--int", "6", "0", "0", "100000"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_12.aas: face index lump: entry 0"},
	    {{"--int", "7", "2", "1", "100000"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_13.aas: areas lump: area 2: 100000 faces"},
	    {{"--lump-len", "8", std::to_string(settingsLength - 28)}, BLERR_CANNOTREADAASLUMP,
	     "aas file maps/c_14.aas: area settings lump: " + std::to_string(areas - 1) + " records for " +
	         std::to_string(areas) + " areas"},
	    {{"--int", "8", "1", "6", std::to_string(reaches + 1)}, BLERR_CANNOTREADAASLUMP,
	     "aas file maps/c_15.aas: area settings lump: area 1: 0 reachabilities from " + std::to_string(reaches + 1) +
	         " of " + std::to_string(reaches)},
	    {{"--int", "8", "1", "3", "-7"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_16.aas: area settings lump: area 1: cluster -7"},
	    {{"--int", "8", std::to_string(inCluster), "4", "1000"}, BLERR_CANNOTREADAASLUMP,
	     "aas file maps/c_17.aas: area settings lump: area " + std::to_string(inCluster) + ": cluster area 1000"},
	    {{"--int", "9", "1", "0", std::to_string(areas)}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_18.aas: reachabilities lump: reachability 1: area"},
	    {{"--int", "10", "1", "0", "99999"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_19.aas: nodes lump: node 1: plane 99999"},
	    {{"--int", "10", "1", "1", "99999"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_20.aas: nodes lump: node 1: child 99999"},
	    {{"--int", "10", "1", "2", std::to_string(-areas)}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_21.aas: nodes lump: node 1: child"},
	    {{"--int", "10", "2", "1", "1"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_22.aas: nodes lump: node 1 is reached twice"},
	    {{"--lump-len", "10", "0"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_23.aas: nodes lump: no root node for"},
	    {{"--int", "11", "1", "0", std::to_string(areas)}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_24.aas: portals lump: portal 1: area"},
	    {{"--int", "11", "1", "2", "3"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_25.aas: portals lump: portal 1: clusters"},
	    {{"--int", "11", "1", "3", "500"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_26.aas: portals lump: portal 1: cluster areas"},
	    {{"--int", "12", "0", "0", "3"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_27.aas: portal index lump: entry 0: portal 3"},
	    {{"--int", "13", "1", "1", "1000"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_28.aas: clusters lump: cluster 1: 1000 reachability areas"},
	    {{"--int", "13", "2", "3", "5"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_29.aas: clusters lump: cluster 2: 2 portals from entry 5"},
	    {{"--int", "13", "1", "0", "100000"}, BLERR_CANNOTREADAASLUMP, "aas file maps/c_30.aas: clusters lump: 1000"},
	};
	std::vector<std::vector<std::string>> damage;
	for (const Case &c : cases)
		damage.push_back(c.damage);
	Make("c", kClustered, {}, damage);
	for (size_t i = 0; i < cases.size(); i++) {
		SCOPED_TRACE("case " + std::to_string(i));
		EXPECT_EQ(Load("c_" + std::to_string(i)), cases[i].code);
		const std::string fatal = bltest::rec.printed(PRT_FATAL);
		EXPECT_EQ(fatal.compare(0, cases[i].message.size(), cases[i].message), 0) << fatal;
		EXPECT_EQ(fatal.find('\n'), fatal.size() - 1) << fatal;  // one message
		EXPECT_TRUE(Empty());
		EXPECT_EQ(be_->AAS_Initialized(), 0);
	}
	// No file at all, and the good one again after every refusal.
	EXPECT_EQ(Load("none"), BLERR_CANNOTOPENAASFILE);
	EXPECT_EQ(bltest::rec.printed(PRT_FATAL), "can't open maps/none.aas\n");
	EXPECT_EQ(Load("c"), BLERR_NOERROR);
	EXPECT_EQ(aasworld.numareas, areas);
}

// A version-4 file written back is the tool's version-5 file byte for byte (the scramble
// constant is the same on both sides), and it reads back with every lump unchanged.
TEST_F(AasFile, VersionFourWrittenBackAsFive) {
	Make("r5", kClustered, {"--v5"});
	Make("r", kClustered);
	ASSERT_EQ(Load("r"), BLERR_NOERROR) << bltest::rec.printed();
	const std::string v4 = Read(base_ + "/maps/r.aas");
	bltest::rec.clear();
	ASSERT_TRUE(AAS_WriteAASFile("maps/w.aas"));
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "writing maps/w.aas\n");
	const std::string written = Read(home_ + "/maps/w.aas");
	EXPECT_EQ(written, Read(base_ + "/maps/r5.aas"));
	ASSERT_GE(written.size(), 124u);
	EXPECT_EQ(written.substr(0, 8), std::string("EAAS\5\0\0\0", 8));
	EXPECT_NE(written.substr(8, 116), v4.substr(8, 116));

	for (const char *name : {"w", "r5"}) {
		SCOPED_TRACE(name);
		ASSERT_EQ(Load(name), BLERR_NOERROR) << bltest::rec.printed();
		EXPECT_EQ(Warnings(), 0);
		for (int lump = 0; lump < AAS_LUMPS; lump++)
			EXPECT_EQ(navtest::WorldLumpBytes(lump), navtest::LumpBytes(v4, lump)) << AAS_LumpName(lump);
	}
}

TEST_F(AasFile, LumpsOutOfOrderEmptyAndPartial) {
	Make("o", kTwoRooms);
	ASSERT_EQ(Load("o"), BLERR_NOERROR);
	const std::string plain = Read(base_ + "/maps/o.aas");
	const int areasLength = aasworld.numareas * 48;
	int nonEmpty = 0;
	for (int lump = 0; lump < AAS_LUMPS; lump++)
		nonEmpty += !navtest::LumpBytes(plain, lump).empty();

	// Stored back to front: every lump read is out of place, and says so once.
	Make("o", kTwoRooms, {"--reverse-lumps"});
	ASSERT_EQ(Load("o"), BLERR_NOERROR) << bltest::rec.printed();
	EXPECT_EQ(Warnings(), nonEmpty);
	for (int lump = 0; lump < AAS_LUMPS; lump++)
		EXPECT_EQ(navtest::WorldLumpBytes(lump), navtest::LumpBytes(plain, lump)) << AAS_LumpName(lump);

	// An empty lump has no records but an array; a partial record is not counted.
	Make("o", kTwoRooms, {}, {{"--lump-len", "0", "0"}, {"--lump-len", "7", std::to_string(areasLength + 47)}});
	ASSERT_EQ(Load("o_0"), BLERR_NOERROR) << bltest::rec.printed();
	EXPECT_EQ(aasworld.numbboxes, 0);
	EXPECT_NE(aasworld.bboxes, nullptr);
	EXPECT_EQ(aasworld.reachabilitysize, 0);
	EXPECT_NE(aasworld.reachability, nullptr);
	ASSERT_EQ(Load("o_1"), BLERR_NOERROR) << bltest::rec.printed();
	EXPECT_EQ(aasworld.numareas * 48, areasLength);
	// The partial record overlaps the settings that follow: a warning, no refusal.
	EXPECT_EQ(Warnings(), 1);
}

// The completed world is written at the first frame when asked; a disk that fills up is
// reported as a failure, and the short file is refused at its next load.
TEST_F(AasFile, ShortWritesAreReported) {
	Make("s", kClustered);  // complete: the first frame writes it at once
	be_->Export_BotLibVarSet("forcewrite", "1");
	ASSERT_EQ(Load("s"), BLERR_NOERROR);
	bltest::rec.writeLimit = 1000;
	bltest::rec.clear();
	EXPECT_EQ(be_->Export_BotLibStartFrame(0.1f), BLERR_NOERROR);
	EXPECT_EQ(bltest::rec.printed(PRT_ERROR), "couldn't write maps/s.aas\n");
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "writing maps/s.aas\nAAS initialized.\n");
	EXPECT_EQ(be_->AAS_Initialized(), 1);
	ASSERT_TRUE(std::filesystem::exists(home_ + "/maps/s.aas"));
	bltest::rec.writeLimit = -1;
	EXPECT_EQ(Load("s"), BLERR_CANNOTREADAASLUMP);
	EXPECT_NE(bltest::rec.printed(PRT_FATAL).find("lie outside the file"), std::string::npos)
	    << bltest::rec.printed(PRT_FATAL);

	std::filesystem::remove(home_ + "/maps/s.aas");
	be_->Export_BotLibVarSet("forcewrite", "1");
	ASSERT_EQ(Load("s"), BLERR_NOERROR);
	bltest::rec.clear();
	EXPECT_EQ(be_->Export_BotLibStartFrame(0.2f), BLERR_NOERROR);
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "writing maps/s.aas\nmaps/s.aas written successfully\nAAS initialized.\n");
	EXPECT_EQ(Read(home_ + "/maps/s.aas").substr(124), Read(base_ + "/maps/s.aas").substr(124));
	// A file that holds everything is not written again without forcewrite.
	be_->Export_BotLibVarSet("forcewrite", "0");
	ASSERT_EQ(Load("s"), BLERR_NOERROR);
	bltest::rec.clear();
	EXPECT_EQ(be_->Export_BotLibStartFrame(0.3f), BLERR_NOERROR);
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "AAS initialized.\n");
}

TEST(AasTravelFlags, TypesAndTeamBits) {
	AAS_InitTravelFlagFromType();
	const std::pair<int, int> cases[] = {
	    {0, TFL_INVALID},          {TRAVEL_INVALID, TFL_INVALID},  {TRAVEL_WALK, TFL_WALK},
	    {TRAVEL_LADDER, TFL_LADDER}, {TRAVEL_WALKOFFLEDGE, TFL_WALKOFFLEDGE}, {TRAVEL_TELEPORT, 0x400},
	    {TRAVEL_JUMPPAD, TFL_JUMPPAD}, {TRAVEL_FUNCBOB, 0x1000000},   {15, 0x8000},
	    {20, TFL_INVALID},          {31, TFL_INVALID},              {40, TFL_INVALID},
	    {TRAVEL_WALK | (1 << 24), 0x8000002}, {TRAVEL_JUMP | (2 << 24), TFL_JUMP | TFL_NOTTEAM2},
	    {40 | (3 << 24), TFL_INVALID | TFL_NOTTEAM1 | TFL_NOTTEAM2}, {-1, TFL_INVALID | TFL_NOTTEAM1 | TFL_NOTTEAM2},
	};
	for (const auto &[type, flags] : cases)
		EXPECT_EQ(AAS_TravelFlagForType(type), flags) << "type " << type;
}

// ---- The tool's output against the file's conventions ----

const float *Vertex(int edgeEntry, int end) {
	const aas_edge_t &e = aasworld.edges[std::abs(edgeEntry)];
	return aasworld.vertexes[e.v[edgeEntry < 0 ? 1 - end : end]];
}

int WalkTree(const vec3_t p) {
	int node = 1;
	while (node > 0) {
		const aas_node_t &n = aasworld.nodes[node];
		const aas_plane_t &pl = aasworld.planes[n.planenum];
		node = n.children[DotProduct(p, pl.normal) - pl.dist > 0 ? 0 : 1];
	}
	return -node;
}

TEST_F(AasFile, ToolOutputFollowsTheConventions) {
	Make("t", kTwoRooms);
	ASSERT_EQ(Load("t"), BLERR_NOERROR);
	ASSERT_GT(aasworld.numareas, 2);
	ASSERT_EQ(aasworld.numbboxes, 2);
	EXPECT_EQ(aasworld.bboxes[0].presencetype, PRESENCE_NORMAL);
	EXPECT_EQ(aasworld.bboxes[1].maxs[2], 8.0f);

	// Every face is listed once by its front area with + and once by its back area with -.
	std::map<int, std::vector<int>> listed;  // face -> the signed areas that list it
	for (int a = 1; a < aasworld.numareas; a++) {
		const aas_area_t &area = aasworld.areas[a];
		for (int i = 0; i < area.numfaces; i++) {
			const int entry = aasworld.faceindex[area.firstface + i];
			listed[std::abs(entry)].push_back(entry > 0 ? a : -a);
		}
	}
	int groundFaces = 0;
	for (int f = 1; f < aasworld.numfaces; f++) {
		SCOPED_TRACE("face " + std::to_string(f));
		const aas_face_t &face = aasworld.faces[f];
		std::vector<int> expect{face.frontarea};
		if (face.backarea)
			expect.push_back(-face.backarea);
		std::vector<int> got = listed[f];
		EXPECT_EQ(got, expect);
		EXPECT_GT(face.frontarea, 0);
		EXPECT_EQ(face.backarea == 0, (face.faceflags & FACE_SOLID) != 0);
		// The plane's normal points into the front area; the edges run clockwise seen from
		// there (the face's centre lies on the inner side of each edge), closed, in the plane.
		const aas_plane_t &plane = aasworld.planes[face.planenum];
		const aas_plane_t &pair = aasworld.planes[face.planenum ^ 1];
		EXPECT_EQ(pair.dist, -plane.dist);
		EXPECT_GT(DotProduct(aasworld.areas[face.frontarea].center, plane.normal) - plane.dist, 0);
		ASSERT_EQ(face.numedges, 4);
		vec3_t centre = {0, 0, 0};
		for (int i = 0; i < 4; i++)
			VectorAdd(centre, Vertex(aasworld.edgeindex[face.firstedge + i], 0), centre);
		VectorScale(centre, 0.25f, centre);
		for (int i = 0; i < 4; i++) {
			const int e = aasworld.edgeindex[face.firstedge + i];
			const int next = aasworld.edgeindex[face.firstedge + (i + 1) % 4];
			EXPECT_TRUE(VectorCompare(Vertex(e, 1), Vertex(next, 0)));
			EXPECT_FLOAT_EQ(DotProduct(Vertex(e, 0), plane.normal), plane.dist);
			vec3_t dir, sep, rel;
			VectorSubtract(Vertex(e, 1), Vertex(e, 0), dir);
			CrossProduct(dir, plane.normal, sep);
			VectorSubtract(centre, Vertex(e, 0), rel);
			EXPECT_GT(DotProduct(rel, sep), 0);
		}
		// Ground faces lie under their area, looking up into it.
		if (face.faceflags & FACE_GROUND) {
			groundFaces++;
			EXPECT_TRUE(face.faceflags & FACE_SOLID);
			EXPECT_EQ(plane.normal[2], 1.0f);
			EXPECT_EQ(plane.dist, aasworld.areas[face.frontarea].mins[2]);
			EXPECT_TRUE(aasworld.areasettings[face.frontarea].areaflags & AREA_GROUNDED);
		}
	}
	EXPECT_GT(groundFaces, 0);
	for (int a = 1; a < aasworld.numareas; a++) {
		SCOPED_TRACE("area " + std::to_string(a));
		const aas_area_t &area = aasworld.areas[a];
		const aas_areasettings_t &s = aasworld.areasettings[a];
		// Standing areas on the floor (whose origins are 24 above it) have ground under all
		// of their bottom; the others have none.
		float ground = 0;
		for (int i = 0; i < area.numfaces; i++) {
			const aas_face_t &face = aasworld.faces[std::abs(aasworld.faceindex[area.firstface + i])];
			if (face.faceflags & FACE_GROUND) {
				const float *p0 = Vertex(aasworld.edgeindex[face.firstedge], 0);
				const float *p2 = Vertex(aasworld.edgeindex[face.firstedge + 2], 0);
				ground += std::fabs((p2[0] - p0[0]) * (p2[1] - p0[1]));
			}
		}
		const float bottom = (area.maxs[0] - area.mins[0]) * (area.maxs[1] - area.mins[1]);
		EXPECT_EQ(ground, area.mins[2] == 24 ? bottom : 0);
		EXPECT_EQ((s.areaflags & AREA_GROUNDED) != 0, area.mins[2] == 24);
		// The tree finds every area at its centre.
		EXPECT_EQ(WalkTree(area.center), a);
	}
	// Where a player's origin may be: standing in the rooms; only crouching right under the
	// ceiling and in the top of the doorway; never outside, in the walls or below the floor.
	const struct {
		vec3_t p;
		int presence, contents;
	} places[] = {
	    {{64, 64, 40}, PRESENCE_NORMAL | PRESENCE_CROUCH, 0},  {{400, 200, 95}, PRESENCE_NORMAL | PRESENCE_CROUCH, 0},
	    {{64, 64, 110}, PRESENCE_CROUCH, 0},                   {{264, 128, 80}, PRESENCE_CROUCH, AREACONTENTS_VIEWPORTAL},
	    {{264, 128, 40}, PRESENCE_NORMAL | PRESENCE_CROUCH, AREACONTENTS_VIEWPORTAL},
	    {{248, 128, 40}, PRESENCE_NORMAL | PRESENCE_CROUCH, 0}, {{64, 64, 20}, 0, 0},
	    {{64, 64, 125}, 0, 0},                                 {{264, 50, 40}, 0, 0},
	    {{10, 64, 40}, 0, 0},
	};
	for (const auto &place : places) {
		const int a = WalkTree(place.p);
		SCOPED_TRACE(std::to_string(place.p[0]) + " " + std::to_string(place.p[1]) + " " + std::to_string(place.p[2]));
		EXPECT_EQ(a ? aasworld.areasettings[a].presencetype : 0, place.presence);
		EXPECT_EQ(a ? aasworld.areasettings[a].contents : 0, place.contents);
	}
}

// The tool's own statements reach the map and the navigation file: ladder faces, liquid
// and trigger areas, movers and triggers as inline models with their entities, and items
// as seeds of the space (the room with the item alone would otherwise be left out).
TEST_F(AasFile, ToolStatementsReachBothFiles) {
	Make("f", std::string(cmtest::kRoom) + R"(
brush 300 0 0 316 256 128
ladder 100 240 0 140 256 128
liquid 150 20 0 250 80 40 lava
teleporter 200 150 0 232 182 16 dest1
destination dest1 60 200 40 90
jumppad 40 100 0 72 132 8 aim
target aim 60 60 100
plat 160 100 0 200 140 8 height 64
bobbing 100 160 60 130 190 70
item weapon_rocketlauncher 400 128 40
brush 316 -16 -16 532 272 0
brush 316 -16 128 532 272 144
brush 316 -16 0 532 0 128
brush 316 256 0 532 272 128
brush 516 0 0 532 256 128
entity classname info_player_start origin "64 64 40"
)");
	ASSERT_EQ(Load("f"), BLERR_NOERROR) << bltest::rec.printed();
	const struct {
		vec3_t p;
		int contents, flags;  // flags: of grounded, ladder, liquid
	} places[] = {
	    {{120, 225, 60}, 0, AREA_LADDER},
	    {{200, 50, 30}, AREACONTENTS_LAVA, AREA_GROUNDED | AREA_LIQUID},
	    {{216, 166, 30}, AREACONTENTS_TELEPORTER, AREA_GROUNDED},
	    {{56, 116, 30}, AREACONTENTS_JUMPPAD, AREA_GROUNDED},
	    {{180, 120, 30}, 0, AREA_GROUNDED},  // movers are not in the world's solid
	    {{400, 128, 40}, 0, AREA_GROUNDED},  // the item's room, behind a wall
	};
	for (const auto &place : places) {
		SCOPED_TRACE(std::to_string(place.p[0]) + " " + std::to_string(place.p[1]));
		const int a = WalkTree(place.p);
		ASSERT_GT(a, 0);
		EXPECT_EQ(aasworld.areasettings[a].contents, place.contents);
		EXPECT_EQ(aasworld.areasettings[a].areaflags & (AREA_GROUNDED | AREA_LADDER | AREA_LIQUID), place.flags);
	}
	// The ladder area's face against the ladder brush.
	const aas_area_t &ladder = aasworld.areas[WalkTree(places[0].p)];
	int ladderFaces = 0;
	for (int i = 0; i < ladder.numfaces; i++) {
		const aas_face_t &face = aasworld.faces[std::abs(aasworld.faceindex[ladder.firstface + i])];
		if (face.faceflags & FACE_LADDER) {
			ladderFaces++;
			EXPECT_EQ(face.faceflags, FACE_LADDER | FACE_SOLID);
			EXPECT_EQ(aasworld.planes[face.planenum].normal[1], -1.0f);
		}
	}
	EXPECT_EQ(ladderFaces, 1);

	const std::string bsp = Read(base_ + "/maps/f.bsp");
	int entry[2];
	memcpy(entry, bsp.data() + 8, sizeof(entry));
	const std::string text = bsp.substr((size_t)entry[0], (size_t)entry[1]);
	for (const char *entity : {
	         "{\n\"classname\" \"info_player_start\"\n\"origin\" \"64 64 40\"\n}\n",
	         "{\n\"classname\" \"trigger_teleport\"\n\"target\" \"dest1\"\n\"model\" \"*1\"\n}\n",
	         "{\n\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"dest1\"\n\"origin\" \"60 200 40\"\n"
	         "\"angle\" \"90\"\n}\n",
	         "{\n\"classname\" \"trigger_push\"\n\"target\" \"aim\"\n\"model\" \"*2\"\n}\n",
	         "{\n\"classname\" \"target_position\"\n\"targetname\" \"aim\"\n\"origin\" \"60 60 100\"\n}\n",
	         "{\n\"classname\" \"func_plat\"\n\"height\" \"64\"\n\"model\" \"*3\"\n}\n",
	         "{\n\"classname\" \"func_bobbing\"\n\"model\" \"*4\"\n}\n",
	         "{\n\"classname\" \"weapon_rocketlauncher\"\n\"origin\" \"400 128 40\"\n}\n"})
		EXPECT_NE(text.find(entity), std::string::npos) << entity << " in\n" << text;
}

}  // namespace

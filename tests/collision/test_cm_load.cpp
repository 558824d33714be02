// Loading maps into the clip map: both versions, the checksum and version outputs, the
// inline and temporary models, the entity text, the repeated-load rules, and the refusal
// of damaged files (each before anything reads past the file or an array).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cm_fixture.h"
#include "engine_fixture.h"
#include "filesystem/files.h"
#include "program_runner.h"
#include "shared/md4.h"

using namespace cmtest;

namespace {

// No version line stands here, so a test can put either version before the same text. Models 1 and
// 2 give the file three models in all, with the world as model 0, and the last entity carries the
// one classname that CM_EntityString rewrites.
const std::string kMover = std::string(kRoom) + R"(
brush 100 100 0 120 140 20 model=1 contents=1 surface=0x20
brush 10 10 10 20 20 20 model=2 contents=8
patch 3 3 0 0 64 64 1
entity classname worldspawn
entity classname "advertisement" model *1
)";

TEST(CollisionLoad, BothVersionsLoadTheSameClipMap) {
	const std::string v46 = WriteMap("v46", "version 46\n" + kMover);
	const std::string v47 = WriteMap("v47", "version 47\n" + kMover);
	int checksum = 0, version = 0;
	// Load hands back the text of the drop error, and an empty string when the map loaded. The
	// second argument is the client flag; false makes this a server load, which also records the
	// map's name.
	ASSERT_EQ(Load(v46, false, &checksum, &version), "");
	EXPECT_EQ(version, 46);
	EXPECT_STREQ(Cvar_VariableString("com_bspVersion"), "46");
	// The checksum covers the whole file as it lies on disk, header included, so it is worked out
	// again here from the raw bytes and not from anything the loader kept.
	const std::string bytes = lftest::ReadFile(OsPath(v46));
	EXPECT_EQ((unsigned)checksum, Com_BlockChecksum(bytes.data(), (int)bytes.size()));
	EXPECT_EQ(cm.checksum, (unsigned)checksum);
	// These counts must be copied now, because the next load overwrites cm. The two files differ
	// in their version alone, so the second load has to give the same four numbers.
	const int leafs = cm.numLeafs, nodes = cm.numNodes, brushes = cm.numBrushes, surfaces = cm.numSurfaces;

	ASSERT_EQ(Load(v47, false, &checksum, &version), "");
	EXPECT_EQ(version, 47);
	EXPECT_EQ(cm.numLeafs, leafs);
	EXPECT_EQ(cm.numNodes, nodes);
	EXPECT_EQ(cm.numBrushes, brushes);
	EXPECT_EQ(cm.numSurfaces, surfaces);
	EXPECT_EQ(CM_NumInlineModels(), 3);
	EXPECT_EQ(cm.numAreas, 1);
	// Zero means that no file buffer is still held: the loader gave back what it read from both
	// maps.
	EXPECT_EQ(FS_LoadStack(), 0);
	EXPECT_STREQ(cm.name, v47.c_str());

	// Model bounds are one unit larger on each side than in the file.
	vec3_t mins, maxs;
	CM_ModelBounds(1, mins, maxs);
	// The brush of model 1 runs from 100 100 0 to 120 140 20, so the lowest x is 100 - 1 = 99, the
	// lowest z is 0 - 1 = -1 and the highest y is 140 + 1 = 141.
	EXPECT_EQ(mins[0], 99);
	EXPECT_EQ(mins[2], -1);
	EXPECT_EQ(maxs[1], 141);
	// With three models the last good number is 2, and 3 is the first bad one.
	EXPECT_EQ(CM_InlineModel(2), 2);
	EXPECT_EQ(CM_ERROR_OF(CM_InlineModel(3)), "CM_InlineModel: bad number");
	EXPECT_EQ(CM_ERROR_OF(CM_ClipHandleToModel(-1)), "CM_ClipHandleToModel: bad handle -1");
	EXPECT_EQ(CM_ERROR_OF(CM_ClipHandleToModel(256)), "CM_ClipHandleToModel: bad handle 256");
	// Handles fail in two ways with different texts. Those below 0 or from 256 up are out of range
	// altogether, while 7 lies within the range but past the 3 models loaded, so the message shows
	// the count, the handle and the limit.
	EXPECT_EQ(CM_ERROR_OF(CM_ClipHandleToModel(7)), "CM_ClipHandleToModel: bad handle 3 < 7 < 256");
}

TEST(CollisionLoad, UnsupportedVersionIsRefusedAfterItIsPublished) {
	// 45 and 48 are the nearest neighbours of the two supported versions, so a range check that is
	// off by one at either end fails here.
	for (int v : {45, 48}) {
		const std::string path = WriteMap("badversion", kRoom, {"--version", std::to_string(v)});
		int version = 0;
		EXPECT_EQ(Load(path, false, nullptr, &version),
		          "CM_LoadMap: " + path + " has unsupported BSP version number (" + std::to_string(v) + ")");
		// The caller's version and the cvar are both set before the version is judged, so they
		// hold the rejected number even though the load ended in an error.
		EXPECT_EQ(version, v);
		EXPECT_EQ(Cvar_VariableIntegerValue("com_bspVersion"), v);
		EXPECT_EQ(FS_LoadStack(), 0);
		// Callers build the name with va, whose buffers the loader's own messages reuse; the
		// checksum may be left out.
		EXPECT_EQ(CM_ERROR_OF(CM_LoadMap(va("%s", path.c_str()), false, nullptr, nullptr)),
		          "CM_LoadMap: " + path + " has unsupported BSP version number (" + std::to_string(v) + ")");
	}
	EXPECT_EQ(Load(""), "CM_LoadMap: NULL name");
	EXPECT_EQ(Load("maps/missing.bsp"), "Couldn't load maps/missing.bsp");
}

TEST(CollisionLoad, ClientLoadReusesOnlyWhatAServerLoaded) {
	const std::string path = WriteMap("reuse", kRoom);
	int first = 0, again = 0;
	// A server load comes first, because only that leaves a name in cm for the client load below
	// to match.
	ASSERT_EQ(Load(path, false, &first), "");
	// The file changes on disk: a client load of the server's map does not read it.
	WriteMap("reuse", std::string(kRoom) + "brush 50 50 0 60 60 10\n");
	// The value -7 is a marker no map could give. It survives because a reused map returns before
	// the version output is written, while the checksum output is still filled in.
	int version = -7;
	ASSERT_EQ(Load(path, true, &again, &version), "");
	EXPECT_EQ(again, first);
	EXPECT_EQ(version, -7);
	// The room alone has six brushes. Seven would mean that the changed file had been read.
	EXPECT_EQ(cm.numBrushes, 6);

	// A client load remembers no name: the next client load reads the file again.
	CM_ClearMap();
	// With the name cleared there is nothing to match, so even a client load goes to the disk and
	// finds the checksum of the changed file.
	ASSERT_EQ(Load(path, true, &again), "");
	EXPECT_NE(again, first);
	EXPECT_STREQ(cm.name, "");
	int third = 0;
	WriteMap("reuse", kRoom);
	// The same path was loaded just before, but by a client, so the file is read once more. Its
	// content is back to the first version, and so is the checksum.
	ASSERT_EQ(Load(path, true, &third), "");
	EXPECT_EQ(third, first);
}

TEST(CollisionLoad, EntityTextAndOverride) {
	MustLoad(WriteMap("ents", kMover));
	// The string is an allocated copy that belongs to the caller, so each one taken in this test
	// ends in Z_Free.
	char *text = CM_EntityString();
	EXPECT_NE(strstr(text, "\"classname\" \"func_static\""), nullptr);
	EXPECT_EQ(strstr(text, "advertisement"), nullptr);
	Z_Free(text);

	MustLoad(WriteMap("ents2", std::string(kRoom) + "rawentities {\\n\"a\" \"advertisement\"\\n\"b\" \"x\"\\n}\\n"
	                                                "advertisement\n"));
	text = CM_EntityString();
	// Only the quoted word is replaced. The bare one at the end of the text stays as it was, which
	// shows that the quotes are part of the match.
	EXPECT_STREQ(text, "{\n\"a\" \"func_static\"\n\"b\" \"x\"\n}\nadvertisement");
	char *second = CM_EntityString();
	EXPECT_NE(text, second);  // every call is a new copy
	Z_Free(second);
	Z_Free(text);

	// The length decides where the text ends, not the terminator: "{ override }" is 12 characters,
	// so "trailing" is left out.
	CMod_OverrideEntityString("{ override }trailing", 12);
	text = CM_EntityString();
	EXPECT_STREQ(text, "{ override }");
	Z_Free(text);
}

TEST(CollisionLoad, TemporaryBoxAndCapsule) {
	MustLoad(WriteMap("temp", kRoom));
	const vec3_t mins = {-8, -4, -2}, maxs = {8, 4, 30};
	EXPECT_EQ(CM_TempBoxModel(mins, maxs, 0), BOX_MODEL_HANDLE);
	vec3_t m0, m1;
	CM_ModelBounds(BOX_MODEL_HANDLE, m0, m1);
	// Unlike those of inline models, the bounds of the temporary model come back exactly as given,
	// without the extra unit on each side.
	EXPECT_TRUE(VectorCompare(m0, mins) && VectorCompare(m1, maxs));
	// Plane 0 holds the box's highest x, here 8. It is kept to show that the capsule call below,
	// whose highest x is 1, leaves it alone.
	const float boxDist = box_planes[0].dist;
	EXPECT_EQ(boxDist, 8);

	const vec3_t cmins = {-1, -1, -1}, cmaxs = {1, 1, 1};
	EXPECT_EQ(CM_TempBoxModel(cmins, cmaxs, 1), CAPSULE_MODEL_HANDLE);
	EXPECT_EQ(box_planes[0].dist, boxDist);  // the box planes are not touched
	CM_ModelBounds(CAPSULE_MODEL_HANDLE, m0, m1);
	EXPECT_TRUE(VectorCompare(m1, cmaxs));
}

TEST(CollisionLoad, ModelCountLimitKeepsTheTemporaryHandles) {
	// 254 models (253 inline) load; 255 would let an inline model take handle 254.
	std::string desc = kRoom;
	desc += "brush 1 1 1 2 2 2 model=253\n";
	MustLoad(WriteMap("models254", desc));
	// The model count follows the highest model number, not the number of brushes: one brush in
	// model 253 gives models 0 to 253, which is 254. The line added next makes it 255.
	EXPECT_EQ(CM_NumInlineModels(), 254);
	desc += "brush 1 1 1 2 2 2 model=254\n";
	EXPECT_EQ(Load(WriteMap("models255", desc)), "CMod_Y3_LoadSubmodels: MAX_SUBMODELS exceeded");
}

TEST(CollisionLoad, InvalidLeafBrushIsReplacedNotRefused) {
	// Leaf brush entry 0 points far past the brushes: a developer message, entry 0 used.
	const std::string path = WriteMap("leafbrush", kRoom, {"--int", "6", "0", "0", "0x7fff0000"});
	// The message is printed only in developer mode, so the cvar must be on before the load and is
	// put back to 0 afterwards for the tests that follow.
	Cvar_Set("developer", "1");
	lftest::PrintCapture capture;
	MustLoad(path);
	Cvar_Set("developer", "0");
	EXPECT_NE(lftest::Plain(capture.text()).find("[0] invalid leaf brush 7fff0000"), std::string::npos);
	EXPECT_EQ(cm.leafbrushes[0], 0);
}

// One way to spoil a good map. The args go to the map writer: "--int" takes a lump, a record, a
// 32-bit word within that record and the new value, so 8 5 0 40 sets the first word of brush 5 to
// 40. "--lump-len" and "--lump-ofs" take a lump and its new length or offset. One row may hold
// several changes, as the patch size rows do.
struct Damage {
	const char *what;
	std::vector<std::string> args;
	const char *message;  // a part of the drop error's message
};

// Every field the loader follows, damaged one at a time in a map that is otherwise good.
// Lumps: 1 shaders, 2 planes, 3 nodes, 4 leafs, 5 leaf surfaces, 6 leaf brushes, 7 models,
// 8 brushes, 9 sides, 10 vertices, 13 surfaces, 16 visibility.
const Damage kDamages[] = {
    {"header cut short", {"--truncate", "100"}, "is too short for its header"},
    {"tiny file", {"--truncate", "6"}, "is too short for its header"},
    {"lump past the end", {"--lump-len", "3", "100000"}, "lump 3 of maps/damaged_"},
    {"negative offset", {"--lump-ofs", "12", "-4"}, "lump 12 of maps/damaged_"},
    {"negative length", {"--lump-len", "14", "-1"}, "lump 14 of maps/damaged_"},
    {"offset overflow", {"--lump-ofs", "2", "0x7ffffff0"}, "lies outside the file"},
    {"shader lump size", {"--lump-len", "1", "71"}, "CMod_Y3_LoadShaders: funny lump size"},
    {"no shaders", {"--lump-len", "1", "0"}, "CMod_Y3_LoadShaders: map with no shaders"},
    {"leaf lump size", {"--lump-len", "4", "47"}, "CMod_Y3_LoadLeafs: funny lump size"},
    {"no leafs", {"--lump-len", "4", "0"}, "CMod_Y3_LoadLeafs: map with no leafs"},
    {"cluster -2", {"--int", "4", "0", "0", "-2"}, "leaf 0 has bad cluster -2"},
    {"cluster beyond leaves", {"--int", "4", "1", "0", "100000"}, "leaf 1 has bad cluster 100000"},
    {"area -2", {"--int", "4", "0", "1", "-2"}, "leaf 0 has bad area -2"},
    {"257 areas", {"--int", "4", "0", "1", "256"}, "leaf 0 has bad area 256 (at most 256 areas)"},
    {"leaf brush range", {"--int", "4", "0", "11", "1000"}, "leaf 0 has bad leaf brushes"},
    {"negative leaf brush count", {"--int", "4", "0", "11", "-1"}, "leaf 0 has bad leaf brushes"},
    {"leaf surface range", {"--int", "4", "0", "8", "-5"}, "leaf 0 has bad leaf surfaces"},
    {"leaf brush lump size", {"--lump-len", "6", "3"}, "CMod_Y3_LoadLeafBrushes: funny lump size"},
    {"leaf surface lump size", {"--lump-len", "5", "2"}, "CMod_Y3_LoadLeafSurfaces: funny lump size"},
    {"leaf surface entry", {"--int", "5", "0", "0", "5000"}, "CMod_Y3_LoadLeafSurfaces: entry 0 has bad surface 5000"},
    {"plane lump size", {"--lump-len", "2", "15"}, "CMod_Y3_LoadPlanes: funny lump size"},
    {"no planes", {"--lump-len", "2", "0"}, "CMod_Y3_LoadPlanes: map with no planes"},
    {"side plane", {"--int", "9", "3", "0", "9999"}, "CMod_Y3_LoadBrushSides: bad planeNum: 9999"},
    {"side shader", {"--int", "9", "2", "1", "7"}, "CMod_Y3_LoadBrushSides: bad shaderNum: 7"},
    {"side lump size", {"--lump-len", "9", "9"}, "CMod_Y3_LoadBrushSides: funny lump size"},
    {"brush lump size", {"--lump-len", "8", "13"}, "CMod_Y3_LoadBrushes: funny lump size"},
    {"brush shader", {"--int", "8", "1", "2", "-1"}, "CMod_Y3_LoadBrushes: bad shaderNum: -1"},
    {"brush sides range", {"--int", "8", "5", "0", "40"}, "brush 5 has bad sides 40 + 6"},
    {"brush negative sides", {"--int", "8", "2", "1", "-6"}, "brush 2 has bad sides"},
    {"brush with 3 sides", {"--int", "8", "2", "1", "3"}, "brush 2 has 3 sides, fewer than its 6 axial ones"},
    {"model lump size", {"--lump-len", "7", "41"}, "CMod_Y3_LoadSubmodels: funny lump size"},
    {"no models", {"--lump-len", "7", "0"}, "CMod_Y3_LoadSubmodels: map with no models"},
    {"model brushes", {"--int", "7", "1", "9", "50"}, "model 1 has bad brushes"},
    {"model first brush", {"--int", "7", "1", "8", "-1"}, "model 1 has bad brushes"},
    {"model surfaces", {"--int", "7", "0", "7", "1000"}, "model 0 has bad surfaces"},
    {"node lump size", {"--lump-len", "3", "35"}, "CMod_Y3_LoadNodes: funny lump size"},
    {"no nodes", {"--lump-len", "3", "0"}, "CMod_Y3_LoadNodes: map has no nodes"},
    {"node plane", {"--int", "3", "0", "0", "-3"}, "node 0 has bad planeNum: -3"},
    {"node child", {"--int", "3", "0", "1", "500"}, "node 0 has bad child 500"},
    {"node child at the node count", {"--int", "3", "0", "1", "24"}, "node 0 has bad child 24"},
    {"leaf child one past the leaves", {"--int", "3", "0", "2", "-26"}, "node 0 has bad child -26"},
    {"node leaf child", {"--int", "3", "0", "2", "-5000"}, "node 0 has bad child -5000"},
    {"leaf child INT_MIN", {"--int", "3", "0", "2", "-2147483648"}, "node 0 has bad child -2147483648"},
    {"node cycle", {"--int", "3", "1", "1", "0"}, "node 0 is reached twice"},
    {"node two parents", {"--int", "3", "0", "2", "2"}, "is reached twice"},
    {"surface lump size", {"--lump-len", "13", "103"}, "CMod_Y3_LoadPatches: funny lump size"},
    {"vertex lump size", {"--lump-len", "10", "45"}, "CMod_Y3_LoadPatches: funny lump size"},
    {"patch too large", {"--int", "13", "36", "24", "33", "--int", "13", "36", "25", "33"},
     "CMod_Y3_LoadPatches: MAX_PATCH_VERTS"},
    {"patch size overflow", {"--int", "13", "36", "24", "65536", "--int", "13", "36", "25", "65536"},
     "CMod_Y3_LoadPatches: MAX_PATCH_VERTS"},
    {"patch empty", {"--int", "13", "36", "24", "0"}, "surface 36 has a 0 x 3 patch"},
    {"patch vertices", {"--int", "13", "36", "3", "1000"}, "surface 36 has bad vertices 1000 + 9"},
    {"patch shader", {"--int", "13", "36", "0", "99"}, "CMod_Y3_LoadPatches: bad shaderNum: 99"},
};

TEST(CollisionLoad, DamagedMapsAreRefusedWithTheirMessage) {
	// The good map: the room with a patch (surface 36, after the world's 6 x 6 faces) and
	// an inline model, so that every range has something to point at.
	const std::string good = std::string(kRoom) + "brush 100 100 0 120 140 20 model=1\npatch 3 3 10 10 50 50 1\n";
	// The paths come back in the order of this list, so paths[i] belongs to kDamages[i]. Keep the
	// two in step, or messages are compared with the wrong row.
	std::vector<std::vector<std::string>> damage;
	for (const Damage &d : kDamages)
		damage.push_back(d.args);
	const std::vector<std::string> paths = WriteDamagedMaps("damaged", good, damage);
	// The undamaged map must load first; otherwise a refusal below could come from the map itself
	// and not from the damage.
	MustLoad("maps/damaged.bsp");
	// The world's 36 faces, the patch and the 6 faces of the inline brush make 43. The 7 brushes
	// likewise have 42 sides, which is why a first side of 40 with 6 sides runs past the end.
	ASSERT_EQ(cm.numSurfaces, 43);
	ASSERT_EQ(cm.numNodes, 24);  // the rows at the first bad child name these counts
	// A negative child c names leaf -1 - c. So -26 means leaf 25, one past the last of 25 leaves,
	// just as child 24 is one past the last node, 23.
	ASSERT_EQ(cm.numLeafs, 25);
	for (size_t i = 0; i < paths.size(); i++) {
		SCOPED_TRACE(kDamages[i].what);
		const std::string message = Load(paths[i]);
		// A damaged map that loads gives an empty message, in which the expected part is not
		// found, so a missing check fails here as well as a wrong text.
		EXPECT_NE(message.find(kDamages[i].message), std::string::npos) << "got: " << message;
		EXPECT_EQ(FS_LoadStack(), 0);  // the file buffer went back before the refusal
	}
	// After all the refusals the good map still loads, so no failed load left something behind
	// that blocks the next one.
	MustLoad("maps/damaged.bsp");
}

TEST(CollisionLoad, DamagedVisibilityIsRefused) {
	const std::string vis = std::string(kRoom) + "region 300 0 0 400 100 100 cluster=1 area=0\nvis\n";
	MustLoad(WriteMap("vis", vis));
	ASSERT_TRUE(cm.vised);
	ASSERT_EQ(cm.numClusters, 2);
	// Word 0 of lump 16 is the number of rows and word 1 the bytes in each, with the rows after
	// them. Here two clusters need 2 rows of 1 byte, 2 bytes in all. The count near INT_MAX checks
	// that the size test does not overflow, and one row of 1 byte would fit but leaves cluster 1
	// without its row.
	const Damage damages[] = {
	    {"rows past the lump", {"--int", "16", "0", "0", "3"}, "3 rows of 1 bytes do not fit 2 bytes"},
	    {"rows too short for the clusters", {"--int", "16", "0", "0", "9", "--int", "16", "0", "1", "0"},
	     "9 rows of 0 bytes"},
	    {"negative rows", {"--int", "16", "0", "0", "-1"}, "-1 rows"},
	    {"rows near INT_MAX", {"--int", "16", "0", "0", "2147483647"}, "2147483647 rows of 1 bytes do not fit"},
	    {"no rows but a row size", {"--int", "16", "0", "0", "0", "--int", "16", "0", "1", "5"},
	     "0 rows of 5 bytes do not fit 2 bytes"},
	    {"leaf cluster without row", {"--int", "16", "0", "0", "1"}, "leaf cluster 1 has no row of 1"},
	    {"no header", {"--lump-len", "16", "4"}, "lump of 4 bytes has no header"},
	};
	std::vector<std::vector<std::string>> damage;
	for (const Damage &d : damages)
		damage.push_back(d.args);
	const std::vector<std::string> paths = WriteDamagedMaps("visdamaged", vis, damage);
	for (size_t i = 0; i < paths.size(); i++) {
		SCOPED_TRACE(damages[i].what);
		const std::string message = Load(paths[i]);
		EXPECT_NE(message.find(damages[i].message), std::string::npos) << "got: " << message;
	}

	// Nine clusters need rows of two bytes: the map's own rows are the last good size, one
	// byte less the first bad one.
	std::string nine = "brush -16 -16 -16 272 272 0\nbrush -16 -16 128 272 272 144\nbrush -16 -16 0 0 272 128\n"
	                   "brush 256 -16 0 272 272 128\nbrush 0 -16 0 256 0 128\nbrush 0 256 0 256 272 128\nvis\n";
	// Regions 0 to 7 are 28 units wide, and the last one runs from 8 * 28 = 224 to the wall at
	// 256, so the nine clusters fill the room without a gap.
	for (int c = 0; c < 9; c++)
		nine += "region " + std::to_string(c * 28) + " 0 0 " + std::to_string(c == 8 ? 256 : c * 28 + 28) +
		        " 256 128 cluster=" + std::to_string(c) + " area=0\n";
	const std::vector<std::string> short9 = WriteDamagedMaps("vis9", nine, {{"--int", "16", "0", "1", "1"}});
	MustLoad("maps/vis9.bsp");
	ASSERT_EQ(cm.numClusters, 9);
	EXPECT_EQ(cm.clusterBytes, 2);
	// Nine rows of 1 byte would lie well inside the 18 bytes, so this is not about running past
	// the lump: one byte has 8 bits, and the ninth cluster would have none.
	const std::string message = Load(short9[0]);
	EXPECT_NE(message.find("9 rows of 1 bytes do not fit 18 bytes"), std::string::npos) << "got: " << message;
}

TEST(CollisionLoad, EmptyClipMapAnswersNothing) {
	Root();
	Hunk_Clear();
	CM_ClearMap();
	const vec3_t p = {1, 2, 3};
	// Without nodes to walk, the point lookup must answer leaf 0 and not follow a child.
	EXPECT_EQ(CM_PointLeafnum(p), 0);
	EXPECT_EQ(CM_PointContents(p, 0), 0);
	int list[4], last = -1;
	EXPECT_EQ(CM_BoxLeafnums(p, p, list, 4, &last), 0);
	// The marker -1 has been replaced, so the last leaf is written even when the list stays empty.
	EXPECT_EQ(last, 0);
	trace_t tr;
	// Even handle 0, the world, is refused while no models are loaded, because the handle must be
	// below the model count, which is 0.
	EXPECT_EQ(CM_ERROR_OF(CM_BoxTrace(&tr, p, p, nullptr, nullptr, 0, -1, 0)), "CM_ClipHandleToModel: bad handle 0 < 0 < 256");
	// The temporary box exists without a map but has nothing to sweep.
	CM_TempBoxModel(p, p, 0);
	// A fraction of 1 means that the sweep reached its end without being stopped.
	CM_BoxTrace(&tr, p, vec3_origin, nullptr, nullptr, BOX_MODEL_HANDLE, -1, 0);
	EXPECT_EQ(tr.fraction, 1);
}

}  // namespace

// The world loader with the front end linked in directly (image_host.h): the sample arena
// from the map writer checked field by field, a table of damaged maps from one run of the
// writer, the lightmap atlas geometry, the colour shift, and the entity token walk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "collision/cm_bspfile.h"
#include "image_host.h"
#include "temp_dir.h"
#include "world_fixture.h"

namespace wtest {
namespace {

class WorldLoad : public WorldTest {};

TEST_F(WorldLoad, TheArenaLoadsFieldByField) {
	const std::string map = Bytes(MakeMap("arena", ReadText(std::string(LF_SOURCE_DIR) + "/sample/maps/arena.map")));
	Begin({{"maps/arena.bsp", map}}, {{"r_mergeLightmaps", "0"}});
	ASSERT_FALSE(IMAGE_RAISES(RE_LoadWorldMap("maps/arena.bsp"))) << ihost::state.errorText;
	const worldData_t &w = s_worldData;
	ASSERT_EQ(tr.world, &s_worldData);
	EXPECT_FALSE(tr.mapLoading);
	EXPECT_STREQ(w.name, "maps/arena.bsp");
	EXPECT_STREQ(w.baseName, "arena");
	EXPECT_GT(w.dataSize, 0);
	// Every surface by kind: 11 brushes of 6 faces (the door's with them; the area-portal
	// brush in the doorway has none, as it is not seen), the mirror and the portal surface,
	// the arch, the soup and the flare; what the load printed.
	int kinds[SK_NUM_SURFACE_KINDS] = {};
	for (int i = 0; i < w.numSurfaces; i++)
		kinds[*w.surfaces[i].data]++;
	EXPECT_EQ(kinds[SK_FACE], 68);
	EXPECT_EQ(kinds[SK_GRID], 1);
	EXPECT_EQ(kinds[SK_TRIANGLES], 1);
	EXPECT_EQ(kinds[SK_FLARE], 1);
	EXPECT_NE(Printed().find("...loaded 68 faces, 1 meshes, 1 trisurfs, 1 flares\n"), std::string::npos) << Printed();
	EXPECT_NE(Printed().find("stitched 0 LoD cracks\n"), std::string::npos);

	// The floor: the first face, its lightmap the solid one, its colour shifted.
	const surfaceFace_t *floor = (const surfaceFace_t *)w.surfaces[0].data;
	EXPECT_EQ(floor->numPoints, 4);
	EXPECT_EQ(floor->numIndices, 6);
	EXPECT_EQ(floor->plane.normal[0], -1.0f);
	EXPECT_EQ(floor->plane.type, PLANE_NON_AXIAL);  // only +1 components are axial
	EXPECT_EQ(floor->plane.signbits, 1);
	EXPECT_EQ(floor->plane.dist, 16.0f);
	EXPECT_STREQ(w.surfaces[0].shader->name, "textures/lf/floor");
	EXPECT_EQ(w.surfaces[0].shader->lightmapIndex, 0);
	ASSERT_EQ(tr.numLightmaps, 3);
	EXPECT_STREQ(tr.lightmaps[0]->name, "*lightmap0");
	EXPECT_EQ(tr.lightmaps[0]->flags, 0xF4);
	// Sorted by index sums: (0, 2, 1) and (0, 3, 2) already ascend.
	const int *idx = R_FaceIndexes((surfaceFace_t *)floor);
	EXPECT_EQ(idx[0] + idx[1] + idx[2], 3);
	EXPECT_EQ(idx[3] + idx[4] + idx[5], 5);

	// The sky ceiling keeps its shader under r_singleShader too; the flare and soup.
	bool sawSky = false;
	for (int i = 0; i < w.numSurfaces; i++)
		sawSky |= w.surfaces[i].shader->isSky != 0;
	EXPECT_TRUE(sawSky);

	// Fogs: entry 0 none, the fog volume's box and shader colour.
	ASSERT_EQ(w.numFogs, 2);
	const worldFog_t &fog = w.fogs[1];
	EXPECT_EQ(fog.bounds[0][0], 400);
	EXPECT_EQ(fog.bounds[1][0], 512);
	EXPECT_EQ(fog.bounds[1][2], 48);
	EXPECT_FLOAT_EQ(fog.parms[3], 384);
	EXPECT_FLOAT_EQ(fog.tcScale, 0.125f / 384);
	EXPECT_EQ(fog.hasSurface, 1);
	EXPECT_EQ(fog.surface[2], -1.0f);  // the top, facing down into the fog
	EXPECT_EQ(fog.surface[3], -48.0f);

	// The tree: nodes first, then leaves, every child's parent its node.
	ASSERT_GT(w.numDecisionNodes, 0);
	EXPECT_EQ(w.nodes[0].parent, nullptr);
	for (int i = 0; i < w.numDecisionNodes; i++) {
		EXPECT_EQ(w.nodes[i].contents, -1);
		for (worldNode_t *child : w.nodes[i].children)
			EXPECT_EQ(child->parent, &w.nodes[i]);
	}
	for (int i = w.numDecisionNodes; i < w.numNodes; i++)
		EXPECT_EQ(w.nodes[i].contents, 0);

	// Brush models "*0" and "*1" after model 0; the door's six faces.
	ASSERT_EQ(tr.numModels, 3);
	EXPECT_STREQ(tr.models[1]->name, "*0");
	EXPECT_EQ(tr.models[2]->type, MOD_BRUSH);
	EXPECT_EQ(tr.models[2]->bmodel->numSurfaces, 6);
	EXPECT_EQ(tr.models[2]->bmodel->bounds[0][0], 254);

	// Visibility: two clusters of one byte; the all-visible row.
	EXPECT_EQ(w.numClusters, 2);
	EXPECT_EQ(w.clusterBytes, 1);
	ASSERT_NE(w.vis, nullptr);
	EXPECT_EQ(w.vis[0], 3);
	EXPECT_EQ(w.novis[63], 0xff);

	// The light grid of "gridsize" over model 0's bounds, colours shifted in place.
	EXPECT_EQ(w.lightGridSize[2], 128);
	EXPECT_EQ(w.lightGridBounds[0], 9);
	EXPECT_EQ(w.lightGridBounds[1], 5);
	EXPECT_EQ(w.lightGridBounds[2], 2);
	EXPECT_EQ(w.lightGridOrigin[0], 0);
	ASSERT_NE(w.lightGridData, nullptr);
	const int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
	EXPECT_EQ(w.lightGridData[0], 40 << shift);
	EXPECT_EQ(w.lightGridData[6], 0);  // direction bytes stay

	EXPECT_EQ(w.numAdvertisements, 0);
	EXPECT_EQ(ihost::state.worldBuffers, 1);
	EXPECT_EQ(ihost::state.worldSurfaces, w.numSurfaces);

	// The entity text, token by token, then once more from the start.
	char token[64];
	ASSERT_TRUE(RE_GetEntityToken(token, sizeof(token)));
	EXPECT_STREQ(token, "{");
	std::vector<std::string> tokens = {"{"};
	while (RE_GetEntityToken(token, sizeof(token)))
		tokens.push_back(token);
	EXPECT_EQ(tokens[1], "classname");
	EXPECT_EQ(tokens.back(), "}");
	ASSERT_TRUE(RE_GetEntityToken(token, sizeof(token)));
	EXPECT_STREQ(token, "{");

	// One load per registration.
	EXPECT_TRUE(IMAGE_RAISES(RE_LoadWorldMap("maps/arena.bsp")));
	EXPECT_EQ(ihost::state.errorText, "ERROR: attempted to redundantly load world map");
}

// The arena with its lightmaps merged: one 512 x 256 atlas of three tiles, uploaded by
// region, and every lightmap coordinate moved into its tile.
TEST_F(WorldLoad, MergedLightmapsRemapFacesIntoTheAtlas) {
	const std::string map = Bytes(MakeMap("arena", ReadText(std::string(LF_SOURCE_DIR) + "/sample/maps/arena.map")));
	Begin({{"maps/arena.bsp", map}});
	ASSERT_FALSE(IMAGE_RAISES(RE_LoadWorldMap("maps/arena.bsp"))) << ihost::state.errorText;
	ASSERT_EQ(tr.numLightmaps, 1);
	EXPECT_STREQ(tr.lightmaps[0]->name, "*mergedLightmap0");
	EXPECT_EQ(tr.lightmaps[0]->flags, 0xF8);
	EXPECT_EQ(lightmapWidth, 512);
	EXPECT_EQ(lightmapHeight, 256);
	ASSERT_EQ(ihost::state.subUploads.size(), 3u);
	EXPECT_EQ(ihost::state.subUploads[1].x, 132);
	EXPECT_EQ(ihost::state.subUploads[1].width, 132);
	const surfaceFace_t *floor = (const surfaceFace_t *)s_worldData.surfaces[0].data;
	// Corner (1, 1) of lightmap 0: its tile at the top left.
	EXPECT_FLOAT_EQ(floor->points[2][5], 0.25f + 2.0f / 512);
	EXPECT_FLOAT_EQ(floor->points[2][6], 0.5f + 2.0f / 256);
	EXPECT_EQ(s_worldData.surfaces[0].shader->lightmapIndex, 0);

	// The solid tile's texels and its border all carry the shifted colour.
	const byte solid[4] = {100, 60, 20, 100};
	byte shifted[4];
	R_ColorShiftLightingBytes(solid, shifted);
	const std::vector<byte> &tile = ihost::state.subUploads[0].pixels;
	for (int at : {0, (131 * 132 + 131) * 4, (66 * 132 + 1) * 4}) {
		EXPECT_EQ(tile[at], shifted[0]) << at;
		EXPECT_EQ(tile[at + 1], shifted[1]) << at;
	}
}

// Atlas sizes for 1, 2, 9 and 300 lightmaps, and the device limit.
TEST_F(WorldLoad, AtlasGeometry) {
	struct Case {
		int lightmaps, maxTexture;
		int width, height, atlases, lastTiles;
	} cases[] = {
	    {1, 2048, 256, 256, 1, 1},   {2, 2048, 512, 256, 1, 2},    {9, 2048, 512, 512, 1, 9},
	    {300, 2048, 2048, 2048, 2, 75}, {2, 256, 256, 256, 2, 1}, {300, 3000, 2048, 2048, 2, 75},
	};
	for (const Case &c : cases) {
		Begin({});
		glConfig.maxTextureSize = c.maxTexture;
		std::string lump((size_t)c.lightmaps * 49152 + 100, '\x10');
		ASSERT_FALSE(IMAGE_RAISES(R_Y3_LoadLightmaps((const byte *)lump.data(), (int)lump.size())));
		SCOPED_TRACE(c.lightmaps);
		EXPECT_EQ(lightmapWidth, c.width);
		EXPECT_EQ(lightmapHeight, c.height);
		EXPECT_EQ(tr.numLightmaps, c.atlases);
		EXPECT_FLOAT_EQ(tr.lightmapScale[0], 128.0f / c.width);
		const auto &u = ihost::state.subUploads;
		ASSERT_EQ((int)u.size(), c.lightmaps);
		int last = 0;
		for (const auto &s : u)
			last += s.image == u.back().image;
		EXPECT_EQ(last, c.lastTiles);
		// The tile places: row by row, left to right.
		if (c.lightmaps >= 2) {
			EXPECT_EQ(u[1].x, c.width > 256 ? 132 : 0);
			int offset = 1;
			float s0[2];
			R_LightmapAtlasOffsets(&offset, s0);
			EXPECT_FLOAT_EQ(s0[0], c.width > 256 ? 134.0f / c.width : 2.0f / c.width);
		}
	}
	// Without merging, and with vertex light: one image a lightmap, or none.
	Begin({}, {{"r_mergeLightmaps", "0"}});
	std::string one(49152, '\x20');
	R_Y3_LoadLightmaps((const byte *)one.data(), (int)one.size());
	EXPECT_EQ(tr.numLightmaps, 1);
	EXPECT_EQ(ihost::state.uploads.back().name, "*lightmap0");
	Begin({}, {{"r_vertexLight", "1"}});
	R_Y3_LoadLightmaps((const byte *)one.data(), (int)one.size());
	EXPECT_EQ(tr.numLightmaps, 0);
	EXPECT_EQ(lightmapWidth, 128);
	EXPECT_EQ(tr.lightmapScale[0], 1.0f);
}

// A tile's border repeats the edge; corners average their ring neighbours.
TEST_F(WorldLoad, TileBorder) {
	Begin({}, {{"r_mapOverBrightBits", "0"}});
	std::vector<byte> lightmap(49152);
	for (int y = 0; y < 128; y++) {
		for (int x = 0; x < 128; x++) {
			lightmap[(y * 128 + x) * 3] = (byte)x;
			lightmap[(y * 128 + x) * 3 + 1] = (byte)y;
		}
	}
	std::vector<byte> tile(132 * 132 * 4);
	R_ProcessLightmap(tile.data(), lightmap.data(), (int)lightmap.size(), true);
	auto at = [&](int x, int y, int c) { return (int)tile[(y * 132 + x) * 4 + c]; };
	EXPECT_EQ(at(2, 2, 0), 0);
	EXPECT_EQ(at(129, 2, 0), 127);
	EXPECT_EQ(at(131, 50, 0), 127);  // the outer ring repeats the edge
	EXPECT_EQ(at(50, 0, 1), 0);
	EXPECT_EQ(at(50, 0, 0), 48);
	EXPECT_EQ(at(0, 131, 1), 127);
	EXPECT_EQ(at(3, 2, 3), 2);       // alpha: the next texel's red (raw)
	EXPECT_EQ(at(129, 129, 3), 255); // past the lump's end: opaque
}

TEST_F(WorldLoad, ColourShift) {
	struct Case {
		const char *mapBits, *grey;
		byte in[4], out[4];
	} cases[] = {
	    {"2", "0", {200, 100, 50, 7}, {255, 127, 63, 7}},
	    {"2", "1", {200, 100, 50, 7}, {149, 149, 149, 7}},
	    {"2", "0.5", {200, 100, 50, 7}, {202, 138, 106, 7}},
	    {"1", "0", {200, 100, 50, 7}, {200, 100, 50, 7}},
	    {"0", "0", {200, 100, 50, 7}, {200, 100, 50, 7}},  // a negative shift is none
	};
	for (const Case &c : cases) {
		Begin({}, {{"r_mapOverBrightBits", c.mapBits}, {"r_mapGreyScale", c.grey}});
		tr.overbrightBits = 1;
		byte out[4];
		R_ColorShiftLightingBytes(c.in, out);
		EXPECT_EQ(std::vector<byte>(out, out + 4), std::vector<byte>(c.out, c.out + 4)) << c.mapBits << " " << c.grey;
	}
}

// Every check of the load: the map writer damages one good map in one run, each copy
// must end in the drop error of its step (or load with the warning), never read past
// the file.
TEST_F(WorldLoad, DamagedMaps) {
	const std::string desc =
	    "brush -16 -16 -16 272 272 0 lightmap=solid:10:20:30\n"
	    "brush -16 -16 128 272 272 144\n"
	    "brush -16 -16 0 0 272 128\nbrush 256 -16 0 272 272 128\n"
	    "brush 0 -16 0 256 0 128\nbrush 0 256 0 256 272 128\n"
	    "grid 3 3 10 10 0 10 20 8 10 30 0 20 10 0 20 20 8 20 30 0 30 10 0 30 20 8 30 30 0\n"
	    "soup 50 50 1 60 50 1 50 60 1\n"
	    "flare 100 100 100 1 1 1\n"
	    "fog 100 100 0 200 200 64\n"
	    "vis\n"
	    "entity classname worldspawn gridsize \"64 64 128\"\n";
	// Surfaces: 36 faces (0-35), the grid 36, the soup 37, the flare 38.
	struct Case {
		const char *name;
		std::vector<std::string> damage;
		const char *error;    // the drop error, or null: it loads
		const char *printed;  // and prints this (or null)
	} cases[] = {
	    {"short", {"--truncate", "100"}, "RE_LoadWorldMap: maps/short.bsp is too short for its header", nullptr},
	    {"tiny", {"--truncate", "6"}, "RE_LoadWorldMap: maps/tiny.bsp is too short for its header", nullptr},
	    {"version", {"--version", "45"}, "RE_LoadWorldMap: maps/version.bsp has unsupported version number (45)",
	     nullptr},
	    {"lumpofs", {"--lump-ofs", "13", "-4"}, "RE_LoadWorldMap: maps/lumpofs.bsp has lump 13 outside the file",
	     nullptr},
	    {"lumplen", {"--lump-len", "10", "99999999"}, "RE_LoadWorldMap: maps/lumplen.bsp has lump 10 outside the file",
	     nullptr},
	    {"truncated", {"--truncate", "20000"}, "has lump", nullptr},
	    {"funnyplanes", {"--lump-len", "2", "20"}, "R_Y3_LoadPlanes(): funny lump size in maps/funnyplanes.bsp", nullptr},
	    {"funnysurf", {"--lump-len", "13", "105"}, "R_Y3_LoadSurfaces(): funny lump size in maps/funnysurf.bsp", nullptr},
	    {"shadernum", {"--int", "13", "3", "0", "999"}, "ShaderForShaderNum: bad num 999", nullptr},
	    {"surftype", {"--int", "13", "3", "2", "7"}, "Bad surfaceType 7", nullptr},
	    {"fognum", {"--int", "13", "3", "1", "1"}, "surface 3 has a bad fog number 1", nullptr},
	    {"firstvert", {"--int", "13", "3", "3", "-1"}, "surface 3 has bad vertex or index ranges", nullptr},
	    {"numindexes", {"--int", "13", "3", "6", "99999"}, "surface 3 has bad vertex or index ranges", nullptr},
	    {"faceindex", {"--int", "11", "0", "0", "4"}, "face index 4 out of range", nullptr},
	    {"soupindex", {"--int", "11", "216", "0", "3"}, "Bad index in triangle surface", nullptr},
	    {"patchwide", {"--int", "13", "36", "24", "67"}, "ParseMesh: bad patch size 67 x 3", nullptr},
	    {"patcheven", {"--int", "13", "36", "24", "4"}, "ParseMesh: bad patch size 4 x 3", nullptr},
	    {"patchverts", {"--int", "13", "36", "3", "299"}, "ParseMesh: patch vertexes 299 + 9", nullptr},
	    {"fogbrush", {"--int", "12", "0", "16", "99"}, "fog brushNumber out of range", nullptr},
	    {"fogsides", {"--int", "8", "6", "0", "-3"}, "fog brush sideNumber out of range", nullptr},
	    {"fogplane", {"--int", "9", "36", "0", "9999"}, "fog brush side 36 has a bad plane 9999", nullptr},
	    {"fogside", {"--int", "12", "0", "17", "40"}, nullptr, "bad fog side offset 40\n"},
	    {"manyfogs", {"--lump-len", "12", "2304"}, "has 32 fogs, more than 31", nullptr},
	    {"marksurf", {"--int", "5", "0", "0", "500"}, "R_Y3_LoadMarkSurfaces(): bad surface number 500", nullptr},
	    {"leafsurfs", {"--int", "4", "1", "8", "-2"}, "leaf 1 has bad leaf surfaces", nullptr},
	    {"nodeplane", {"--int", "3", "0", "0", "-1"}, "node 0 has a bad plane -1", nullptr},
	    {"nodechild", {"--int", "3", "0", "1", "999"}, "node 0 has a bad child 999", nullptr},
	    {"nodeloop", {"--int", "3", "1", "1", "0"}, "node 0 is reached twice", nullptr},
	    {"modelsurfs", {"--int", "7", "0", "7", "9999"}, "model 0 has bad surfaces", nullptr},
	    {"visrows", {"--int", "16", "0", "0", "1000"}, "has 1000 clusters of 1 bytes", nullptr},
	    {"viscluster", {"--int", "4", "1", "0", "5"}, "has cluster 5 of 1", nullptr},
	    {"gridtext", {"--lump-len", "15", "16"}, nullptr, "light grid mismatch\n"},
	    {"manyfaces", {"--int", "13", "0", "4", "70"}, nullptr, "MAX_FACE_POINTS exceeded: 70\n"},
	};
	std::vector<std::pair<std::string, std::vector<std::string>>> copies;
	for (const Case &c : cases)
		copies.push_back({c.name, c.damage});
	const std::map<std::string, std::string> maps = MakeMaps(desc, copies);
	Begin({});
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// No temporary inside IMAGE_RAISES: the error's longjmp would skip its destructor.
		const std::string path = std::string("maps/") + c.name + ".bsp";
		Begin({{path, maps.at(c.name)}});
		const bool raised = IMAGE_RAISES(RE_LoadWorldMap(path.c_str()));
		if (c.error) {
			EXPECT_TRUE(raised);
			EXPECT_EQ(ihost::state.errorLevel, ERR_DROP);
			EXPECT_NE(ihost::state.errorText.find(c.error), std::string::npos) << ihost::state.errorText;
			EXPECT_EQ(tr.world, nullptr);
		} else {
			EXPECT_FALSE(raised) << ihost::state.errorText;
			EXPECT_NE(Printed().find(c.printed), std::string::npos) << Printed();
		}
	}
	// The good map: a sane load of every kind, and the file released.
	Begin({{"maps/good.bsp", maps.at("good")}});
	ASSERT_FALSE(IMAGE_RAISES(RE_LoadWorldMap("maps/good.bsp"))) << ihost::state.errorText;
	EXPECT_EQ(ihost::state.liveFiles, 0);
	// A missing map.
	Begin({});
	EXPECT_TRUE(IMAGE_RAISES(RE_LoadWorldMap("maps/none.bsp")));
	EXPECT_EQ(ihost::state.errorText, "RE_LoadWorldMap: maps/none.bsp not found");
}

// Entity keys: remaps, the grid size with a missing part, a value without its semicolon.
TEST_F(WorldLoad, EntityKeys) {
	struct Case {
		const char *text;
		const char *printed;
		float gridZ;
	} cases[] = {
	    {"{\n\"gridsize\" \"32 32\"\n}\n", "light grid mismatch\n", 0.0f},
	    {"{\n\"remapshader\" \"a\"\n\"gridsize\" \"8 8 8\"\n}\n", "no semi colon in shaderremap 'a'\n", 128.0f},
	    {"{\n\"vertexremapshader\" \"b\"\n}\n", "no semi colon in vertexshaderremap 'b'\n", 128.0f},
	    {"\"gridsize\" \"8 8 8\"\n", "light grid mismatch\n", 128.0f},  // no first brace: nothing read
	};
	int n = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		std::string desc = "brush 0 0 0 64 64 64\nrawentities ";
		for (const char *p = c.text; *p; p++)
			desc += *p == '\n' ? std::string("\\n") : std::string(1, *p);
		const std::string name = "keys" + std::to_string(n++), path = "maps/" + name + ".bsp";
		Begin({{path, Bytes(MakeMap(name, desc + "\n"))}});
		ASSERT_FALSE(IMAGE_RAISES(RE_LoadWorldMap(path.c_str()))) << ihost::state.errorText;
		EXPECT_NE(Printed().find(c.printed), std::string::npos) << Printed();
		EXPECT_EQ(s_worldData.lightGridSize[2], c.gridZ);
		EXPECT_EQ(s_worldData.lightGridData, nullptr);
	}
}

// Version 47 advertisements: 32 are kept, 33 none (with the message).
TEST_F(WorldLoad, Advertisements) {
	std::string ads;
	for (int i = 0; i < 33; i++)
		ads += "ad " + std::to_string(i) + " 0 0 0 1 0 0 1 1 0 0 1 0 models/ad.md3\n";
	const std::map<std::string, std::string> maps = MakeMaps(
	    "brush 0 0 0 64 64 64\n" + ads, {{"short", {"--lump-len", "17", "4096"}}, {"funny", {"--lump-len", "17", "4000"}}});
	Begin({{"maps/funny.bsp", maps.at("funny")}});
	EXPECT_TRUE(IMAGE_RAISES(RE_LoadWorldMap("maps/funny.bsp")));
	EXPECT_EQ(ihost::state.errorText, "R_Y3_LoadAdvertisements: funny lump size in maps/funny.bsp");
	Begin({{"maps/ad.bsp", maps.at("good")}});
	ASSERT_FALSE(IMAGE_RAISES(RE_LoadWorldMap("maps/ad.bsp"))) << ihost::state.errorText;
	EXPECT_EQ(s_worldData.numAdvertisements, 0);
	EXPECT_NE(Printed().find("R_Y3_LoadAdvertisements: count > Y3_MAX_MAP_ADVERTISEMENTS\n"), std::string::npos);
	Begin({{"maps/ad.bsp", maps.at("short")}});
	ASSERT_FALSE(IMAGE_RAISES(RE_LoadWorldMap("maps/ad.bsp"))) << ihost::state.errorText;
	EXPECT_EQ(s_worldData.numAdvertisements, 32);
	EXPECT_STREQ(s_worldData.advertisements[31].model, "models/ad.md3");
	EXPECT_EQ(s_worldData.advertisements[31].cellId, 31);
}

}  // namespace
}  // namespace wtest

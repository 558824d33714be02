// The server's own tables in process: config strings split into bcs pieces, the sector
// tree's split, the packed size code, and world traces that skip the pass entity and
// what it owns, point contents through entities and area queries. The entities are a
// plain array in the test, registered as a native module's would be.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cm_fixture.h"
#include "core/memory.h"
#include "server/server.h"

namespace {

using cmtest::MustLoad;
using cmtest::WriteMap;

constexpr int kEntities = 8;
sharedEntity_t g_ents[kEntities];

void ServerCvars() {
	cmtest::Root();
	sv_maxclients = Cvar_Get("sv_maxClients", "1", 0);
	sv_fps = Cvar_Get("sv_fps", "20", 0);
}

// A loaded map with an empty world and the test's entities registered.
void World(const std::string &name, const char *description) {
	ServerCvars();
	MustLoad(WriteMap(name, description));
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++)
		if (sv.configstrings[i])
			Z_Free(sv.configstrings[i]);
	memset(&sv, 0, sizeof(sv));
	memset(g_ents, 0, sizeof(g_ents));
	sv.state = SS_GAME;
	sv.gentities = g_ents;
	sv.gentitySize = sizeof(sharedEntity_t);
	sv.num_entities = kEntities;
	SV_ClearWorld();
}

sharedEntity_t *Box(int num, float x, float y, float z, int contents = CONTENTS_BODY, int owner = ENTITYNUM_NONE) {
	sharedEntity_t *e = &g_ents[num];
	e->s.number = num;
	VectorSet(e->r.mins, -8, -8, -8);
	VectorSet(e->r.maxs, 8, 8, 8);
	VectorSet(e->r.currentOrigin, x, y, z);
	e->r.contents = contents;
	e->r.ownerNum = owner;
	SV_LinkEntity(e);
	return e;
}

TEST(ServerConfigStrings, LongValuesGoInPiecesAndUnchangedOnesNotAtAll) {
	ServerCvars();
	static client_t client;
	memset(&client, 0, sizeof(client));
	client.state = CS_ACTIVE;
	svs.clients = &client;
	sv.state = SS_GAME;
	struct Case {
		int length;
		std::vector<std::pair<std::string, int>> pieces;  // command and characters
	} cases[] = {
	    {999, {{"cs", 999}}},
	    {1000, {{"bcs0", 999}, {"bcs2", 1}}},
	    {1998, {{"bcs0", 999}, {"bcs2", 999}}},
	    {1999, {{"bcs0", 999}, {"bcs1", 999}, {"bcs2", 1}}},
	    {3000, {{"bcs0", 999}, {"bcs1", 999}, {"bcs1", 999}, {"bcs2", 3}}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.length);
		const std::string value(c.length, 'v');
		const int before = client.reliableSequence;
		client.reliableAcknowledge = before;
		SV_SetConfigstring(7, value.c_str());
		ASSERT_EQ(client.reliableSequence - before, (int)c.pieces.size());
		for (size_t i = 0; i < c.pieces.size(); i++) {
			const std::string expected = c.pieces[i].first + " 7 \"" + std::string(c.pieces[i].second, 'v') + "\"";
			EXPECT_EQ(client.reliableCommands[(before + 1 + i) & 63], expected);
		}
		SV_SetConfigstring(7, value.c_str());
		EXPECT_EQ(client.reliableSequence - before, (int)c.pieces.size()) << "an unchanged value is not sent";
		SV_SetConfigstring(7, "");
		client.reliableAcknowledge = client.reliableSequence;
	}
	char buf[4];
	SV_GetConfigstring(7, buf, sizeof(buf));
	EXPECT_STREQ(buf, "");
	EXPECT_EQ(CM_ERROR_OF(SV_SetConfigstring(1024, "x")), "SV_SetConfigstring: bad index 1024");
	EXPECT_EQ(CM_ERROR_OF(SV_GetConfigstring(0, buf, 0)), "SV_GetConfigstring: bufferSize == 0");
	svs.clients = nullptr;
}

TEST(ServerWorld, TheRootSplitsTheLongerSideAndYOnATie) {
	struct Case {
		const char *name, *brush;
		int axis;
		float dist;
	} cases[] = {
	    {"square", "brush 0 0 0 4096 4096 16\n", 1, 2048},
	    {"wide", "brush 0 0 0 4096 2048 16\n", 0, 2048},
	    {"deep", "brush 0 0 0 1024 2048 16\n", 1, 1024},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		World(c.name, c.brush);
		EXPECT_EQ(sv_numworldSectors, 31);
		EXPECT_EQ(sv_worldSectors[0].axis, c.axis);
		EXPECT_FLOAT_EQ(sv_worldSectors[0].dist, c.dist);
		// Pre-order: the root's child 0 (the side above the split) comes next.
		EXPECT_EQ(sv_worldSectors[0].children[0], &sv_worldSectors[1]);
		int leaves = 0;
		for (int i = 0; i < sv_numworldSectors; i++)
			leaves += sv_worldSectors[i].axis == -1;
		EXPECT_EQ(leaves, 16);
	}
}

TEST(ServerWorld, PackedSizeCodes) {
	struct Case {
		float mins[3], maxs[3];
		int contents, bmodel, solid;
	} cases[] = {
	    {{-15, -15, -24}, {15, 15, 32}, CONTENTS_SOLID, 0, 0x40180F},
	    {{-15, -15, -24}, {15, 15, 32}, CONTENTS_BODY, 0, 0x40180F},
	    {{-15, -15, -24}, {15, 15, 32}, 0x10, 0, 0},
	    {{-1, -1, -1}, {1, 1, 1}, 0x10, 1, 0xFFFFFF},
	    {{-999, -999, -999}, {999, 999, 999}, CONTENTS_SOLID, 0, 0xFFFFFF},  // each held to 255
	    {{0, 0, 0}, {0.5f, 0.5f, -40}, CONTENTS_SOLID, 0, 0x010101},        // each raised to 1
	};
	for (const Case &c : cases) {
		sharedEntity_t e = {};
		VectorCopy(c.mins, e.r.mins);
		VectorCopy(c.maxs, e.r.maxs);
		e.r.contents = c.contents;
		e.r.bmodel = c.bmodel;
		EXPECT_EQ(SV_SolidSize(&e), c.solid) << c.maxs[0];
	}
}

TEST(ServerWorld, TracesSkipThePassEntityWhatItOwnsAndItsOwnersOtherThings) {
	World("room", cmtest::kRoom);
	// Along y 128, z 64: 1 at x 50 (owned by 5), 2 at 100 owned by 1, 3 at 150 also owned
	// by 5, 4 at 200 unrelated; 5 sits out of the way.
	Box(5, 30, 30, 30);
	Box(1, 50, 128, 64, CONTENTS_BODY, 5);
	Box(2, 100, 128, 64, CONTENTS_BODY, 1);
	Box(3, 150, 128, 64, CONTENTS_BODY, 5);
	Box(4, 200, 128, 64);
	const vec3_t start = {10, 128, 64}, end = {240, 128, 64};
	struct Case {
		int pass, hit;
	} cases[] = {{ENTITYNUM_NONE, 1}, {1, 4}, {2, 1}, {4, 1}, {5, 2}};
	for (const Case &c : cases) {
		trace_t tr;
		SV_Trace(&tr, start, nullptr, nullptr, end, c.pass, CONTENTS_BODY, 0);
		EXPECT_EQ(tr.entityNum, c.hit) << "pass " << c.pass;
		EXPECT_LT(tr.fraction, 1.0f);
	}
	// Nothing in the way: no entity; the wall: the world.
	trace_t tr;
	SV_Trace(&tr, start, nullptr, nullptr, end, ENTITYNUM_NONE, 0x10, 0);
	EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE);
	const vec3_t pastWall = {300, 128, 64};
	SV_Trace(&tr, start, nullptr, nullptr, pastWall, ENTITYNUM_NONE, CONTENTS_SOLID, 0);
	EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
	// Wholly inside a world brush: the world's trace, at once.
	const vec3_t inWall = {-8, 128, 64}, alsoInWall = {-4, 128, 64};
	SV_Trace(&tr, inWall, nullptr, nullptr, alsoInWall, ENTITYNUM_NONE, CONTENTS_SOLID | CONTENTS_BODY, 0);
	EXPECT_EQ(tr.fraction, 0.0f);
	EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
	// One entity whose contents the mask misses: fraction 1 and entity number 0.
	SV_ClipToEntity(&tr, start, nullptr, nullptr, end, 4, CONTENTS_SOLID, 0);
	EXPECT_EQ(tr.fraction, 1.0f);
	EXPECT_EQ(tr.entityNum, 0);
	SV_ClipToEntity(&tr, start, nullptr, nullptr, end, 4, CONTENTS_BODY, 0);
	EXPECT_EQ(tr.entityNum, 4);
}

TEST(ServerWorld, PointContentsAreaQueriesAndLinks) {
	World("room", cmtest::kRoom);
	sharedEntity_t *a = Box(1, 100, 100, 64);
	const vec3_t inside = {100, 100, 64};
	EXPECT_EQ(SV_PointContents(inside, ENTITYNUM_NONE), CONTENTS_BODY);
	EXPECT_EQ(SV_PointContents(inside, 1), 0);
	a->r.svFlags = SVF_CAPSULE;  // the capsule of the box still holds its centre
	EXPECT_EQ(SV_PointContents(inside, ENTITYNUM_NONE), CONTENTS_BODY);
	// A box that only touches the absolute bounds (91..109) lists the entity.
	int list[4];
	const vec3_t mins = {109, 0, 0}, maxs = {120, 200, 100};
	EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 4), 1);
	const vec3_t far = {110, 0, 0};
	EXPECT_EQ(SV_AreaEntities(far, maxs, list, 4), 0);
	EXPECT_EQ(a->r.linkcount, 1);
	EXPECT_EQ(sv.svEntities[1].areanum, 0);
	SV_UnlinkEntity(a);
	EXPECT_EQ(a->r.linked, 0);
	EXPECT_EQ(SV_PointContents(inside, ENTITYNUM_NONE), 0);
	// Records the module did not register.
	g_ents[3].s.number = kEntities;
	EXPECT_EQ(CM_ERROR_OF(SV_LinkEntity(&g_ents[3])), "SV_SvEntityForGentity: bad gEnt");
	EXPECT_EQ(CM_ERROR_OF(SV_LinkEntity((sharedEntity_t *)((char *)&g_ents[1] + 4))), "SV_SvEntityForGentity: bad gEnt");
	EXPECT_EQ(CM_ERROR_OF(SV_GentityNum(kEntities)), "SV_GentityNum: bad num 8");
	EXPECT_EQ(CM_ERROR_OF(SV_NumForGentity(&g_ents[kEntities - 1] + 1)), "SV_NumForGentity: bad gEnt");
}

}  // namespace

// Entities in the navigation world and their links into areas, in the library itself on
// tool worlds: a box linked into every area it touches on both lists, the link heap running
// out, the relink rules with a record of which updates relinked, entity 1022, entities the
// game stopped sending, and the entity queries with their range checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib_fixture.h"
#include "nav_world.h"

namespace {

using navtest::NavWorld;

// The areas of an entity's chain, in chain order; every link must be on its area's list.
std::vector<int> Chain(const aas_link_t *chain, int entnum) {
	std::vector<int> out;
	for (const aas_link_t *link = chain; link; link = link->next_area) {
		EXPECT_EQ(link->entnum, entnum);
		bool listed = false;
		for (const aas_link_t *l = aasworld.arealinkedentities[link->areanum]; l; l = l->next_ent)
			listed = listed || l == link;
		EXPECT_TRUE(listed) << "area " << link->areanum;
		out.push_back(link->areanum);
	}
	return out;
}

// The entities on an area's list.
std::vector<int> Listed(int area) {
	std::vector<int> out;
	for (const aas_link_t *l = aasworld.arealinkedentities[area]; l; l = l->next_ent)
		out.push_back(l->entnum);
	return out;
}

std::set<int> Sorted(const std::vector<int> &v) {
	return std::set<int>(v.begin(), v.end());
}

TEST_F(NavWorld, BoxesLinkIntoEveryAreaTheyTouch) {
	Start(navtest::kTwoRooms);
	const int heap = aasworld.numaaslinks;
	EXPECT_EQ(heap, 6144);
	// Across the doorway's standing cells at the first room's side: the room, the two cells
	// of the doorway's wall, and the room's strip beside the doorway.
	vec3_t mins = {230, 120, 30}, maxs = {260, 136, 40};
	const std::set<int> touched = {At(235, 128, 35), At(250, 128, 35), At(258, 128, 35)};
	ASSERT_EQ(touched.size(), 3u);
	aas_link_t *chain = AAS_AASLinkEntity(mins, maxs, 7);
	EXPECT_EQ(Sorted(Chain(chain, 7)), touched);
	EXPECT_EQ(aasworld.numaaslinks, heap - 3);
	for (int area : touched)
		EXPECT_EQ(Listed(area), std::vector<int>{7});
	// Linking the entity again over the same box finds every area taken.
	EXPECT_EQ(AAS_AASLinkEntity(mins, maxs, 7), nullptr);
	EXPECT_EQ(aasworld.numaaslinks, heap - 3);
	// Another entity shares the areas; unlinking one leaves the other on both lists.
	aas_link_t *other = AAS_AASLinkEntity(mins, maxs, 8);
	for (int area : touched)
		EXPECT_EQ(Listed(area), (std::vector<int>{8, 7}));
	AAS_UnlinkFromAreas(chain);
	for (int area : touched)
		EXPECT_EQ(Listed(area), std::vector<int>{8});
	EXPECT_EQ(Sorted(Chain(other, 8)), touched);
	AAS_UnlinkFromAreas(other);
	EXPECT_EQ(aasworld.numaaslinks, heap);
	for (int area : touched)
		EXPECT_TRUE(Listed(area).empty());

	// The export lists the chain (the last area linked first) and leaves nothing linked.
	int list[8] = {};
	ASSERT_EQ(be_->AAS_BBoxAreas(mins, maxs, list, 8), 3);
	EXPECT_EQ(Sorted(std::vector<int>(list, list + 3)), touched);
	int first = 0;
	EXPECT_EQ(be_->AAS_BBoxAreas(mins, maxs, &first, 1), 1);
	EXPECT_EQ(first, list[0]);
	int untouched = 99;
	EXPECT_EQ(be_->AAS_BBoxAreas(mins, maxs, &untouched, 0), 0);
	EXPECT_EQ(untouched, 99);
	EXPECT_EQ(aasworld.numaaslinks, heap);
	// A player box touching the box: grown by the standing box on every side.
	aas_link_t *grown = AAS_LinkEntityClientBBox(mins, maxs, 9, PRESENCE_NORMAL);
	vec3_t gmins = {230 - 15, 120 - 15, 30 - 32}, gmaxs = {260 + 15, 136 + 15, 40 + 24};
	int wide[32];
	const std::vector<int> grownAreas = Chain(grown, 9);
	ASSERT_EQ(be_->AAS_BBoxAreas(gmins, gmaxs, wide, 32), (int)grownAreas.size());
	EXPECT_EQ(Sorted(std::vector<int>(wide, wide + grownAreas.size())), Sorted(grownAreas));
	EXPECT_GT(grownAreas.size(), touched.size());
	AAS_UnlinkFromAreas(grown);
}

TEST_F(NavWorld, AnEmptyHeapShortensTheChain) {
	Start(navtest::kTwoRooms, {"max_aaslinks", "2", "bot_developer", "1"});
	EXPECT_EQ(aasworld.linkheapsize, 2);
	vec3_t mins = {230, 120, 30}, maxs = {260, 136, 40};
	aas_link_t *chain = AAS_AASLinkEntity(mins, maxs, 7);
	EXPECT_EQ(Chain(chain, 7).size(), 2u);
	EXPECT_EQ(aasworld.numaaslinks, 0);
	EXPECT_EQ(bltest::rec.printed(PRT_FATAL), "empty aas link heap\n");
	AAS_UnlinkFromAreas(chain);
	EXPECT_EQ(aasworld.numaaslinks, 2);
}

TEST_F(NavWorld, AHeapOfFewerThanOneLinkHasOne) {
	Start(navtest::kTwoRooms, {"max_aaslinks", "0"});
	EXPECT_EQ(aasworld.linkheapsize, 1);
	vec3_t mins = {230, 120, 30}, maxs = {260, 136, 40};
	int list[4];
	EXPECT_EQ(be_->AAS_BBoxAreas(mins, maxs, list, 4), 1);
	EXPECT_EQ(bltest::rec.printed(), "");  // the heap's message is for developers only
	EXPECT_EQ(aasworld.numaaslinks, 1);
}

bot_entitystate_t Box(float x, float y, float z) {
	bot_entitystate_t s{};
	s.solid = 2;
	s.origin[0] = x;
	s.origin[1] = y;
	s.origin[2] = z;
	for (int i = 0; i < 3; i++) {
		s.mins[i] = -8;
		s.maxs[i] = 8;
	}
	return s;
}

TEST_F(NavWorld, EntitiesRelinkOnlyWhenTheirAreasCanChange) {
	Start(navtest::kTwoRooms);
	// Each step clears the entity's links first, so that a relink shows as links again.
	std::vector<std::string> record;
	auto update = [&](const char *what, int entnum, bot_entitystate_t state) {
		aas_entity_t &ent = aasworld.entities[entnum];
		AAS_UnlinkFromAreas(ent.areas);
		ent.areas = nullptr;
		ASSERT_EQ(be_->Export_BotLibUpdateEntity(entnum, &state), BLERR_NOERROR);
		if (ent.areas)
			record.push_back(what);
	};
	const bot_entitystate_t box = Box(64, 64, 32);
	bot_entitystate_t model{};
	model.solid = 3;
	model.modelindex = 1;
	be_->Export_BotLibStartFrame(1);  // the first frame after set-up
	update("first frame", 5, box);
	update("first frame, unchanged", 5, box);
	update("first frame, the world", 1022, box);
	update("first frame, a model", 6, model);
	be_->Export_BotLibStartFrame(2);
	update("unchanged", 5, box);
	bot_entitystate_t turned = box;
	turned.angles[1] = 90;
	update("a box turned", 5, turned);
	EXPECT_EQ(aasworld.entities[5].i.angles[1], 90);
	bot_entitystate_t moved = turned;
	moved.origin[2] = 33;
	update("moved", 5, moved);
	bot_entitystate_t grown = moved;
	grown.maxs[0] = 9;
	update("a bigger box", 5, grown);
	update("a model unchanged", 6, model);
	bltest::rec.calls.clear();
	bot_entitystate_t rotated = model;
	rotated.angles[0] = 10;
	update("a model turned", 6, rotated);
	// A model's bounds are read on every update, with its angles.
	EXPECT_EQ(std::count(bltest::rec.calls.begin(), bltest::rec.calls.end(), "BSPModelMinsMaxsOrigin"), 1);
	bot_entitystate_t other = moved;
	other.solid = 0;  // neither a box nor a model: keeps the box it had
	other.maxs[0] = 30;
	update("another kind, same origin", 5, other);
	update("the world, moved", 1022, moved);
	EXPECT_EQ(record, (std::vector<std::string>{"first frame", "first frame, unchanged", "first frame, a model",
	                                            "moved", "a bigger box", "a model turned"}));
	EXPECT_EQ(aasworld.entities[5].i.maxs[0], 9);
	EXPECT_EQ(aasworld.entities[1022].i.valid, 1);  // stored all the same
	EXPECT_EQ(aasworld.entities[1022].i.origin[2], 33);
	// The model's box is the one the import gave, linked grown by the standing box.
	EXPECT_EQ(aasworld.entities[6].i.maxs[2], 16);
	EXPECT_EQ(Sorted(Chain(aasworld.entities[6].areas, 6)).count(At(20, 20, 30)), 1u);

	// A null state unlinks and keeps the record.
	grown.origin[2] = 34;
	be_->Export_BotLibUpdateEntity(5, &grown);
	EXPECT_NE(aasworld.entities[5].areas, nullptr);
	EXPECT_EQ(be_->Export_BotLibUpdateEntity(5, nullptr), BLERR_NOERROR);
	EXPECT_EQ(aasworld.entities[5].areas, nullptr);
	EXPECT_EQ(aasworld.entities[5].i.origin[2], 34);
}

TEST_F(NavWorld, EntitiesTheGameStopsSendingLeaveTheirAreas) {
	Start(navtest::kTwoRooms);
	const int heap = aasworld.numaaslinks;
	be_->Export_BotLibStartFrame(1);
	bot_entitystate_t a = Box(64, 64, 32), b = Box(400, 64, 32);
	be_->Export_BotLibUpdateEntity(3, &a);
	be_->Export_BotLibUpdateEntity(4, &b);
	EXPECT_EQ(aasworld.entities[3].i.update_time, 1);  // the first interval is the time itself
	const int used = heap - aasworld.numaaslinks;
	EXPECT_GT(used, 1);
	be_->Export_BotLibStartFrame(1.5f);  // both were updated during the frame before
	EXPECT_NE(aasworld.entities[3].areas, nullptr);
	EXPECT_NE(aasworld.entities[4].areas, nullptr);
	b.origin[0] = 401;
	be_->Export_BotLibUpdateEntity(4, &b);
	EXPECT_EQ(aasworld.entities[4].i.update_time, 0.5f);
	be_->Export_BotLibStartFrame(2);  // entity 3 was not
	EXPECT_EQ(aasworld.entities[3].areas, nullptr);
	EXPECT_NE(aasworld.entities[4].areas, nullptr);
	EXPECT_EQ(aasworld.entities[3].i.origin[0], 64);  // its last record stays
	EXPECT_EQ(AAS_NextEntity(-5), 0);                  // nobody updated since the start of frame
	be_->Export_BotLibUpdateEntity(4, &b);
	be_->Export_BotLibUpdateEntity(9, &b);
	EXPECT_EQ(AAS_NextEntity(-5), 4);
	EXPECT_EQ(AAS_NextEntity(4), 9);
	EXPECT_EQ(AAS_NextEntity(9), 0);
	be_->Export_BotLibStartFrame(3);
	be_->Export_BotLibStartFrame(4);
	EXPECT_EQ(aasworld.numaaslinks, heap);
}

TEST_F(NavWorld, EntityQueriesCheckTheirNumbers) {
	Start(navtest::kTwoRooms);
	aas_entityinfo_t info;
	memset(&info, 0x5a, sizeof(info));
	// Before the world is initialised (its reachabilities are computed over a frame per area).
	be_->AAS_EntityInfo(3, &info);
	EXPECT_EQ(info.valid, 0);
	EXPECT_EQ(info.number, 0);
	EXPECT_EQ(AAS_EntityType(3), 0);
	EXPECT_EQ(bltest::rec.printed(PRT_FATAL), "AAS_EntityInfo: aasworld not initialized\n");
	Complete();
	bot_entitystate_t s = Box(64, 64, 32);
	s.type = 4;
	s.modelindex = 3;
	s.angles[1] = 45;
	be_->Export_BotLibUpdateEntity(3, &s);
	bltest::rec.clear();

	be_->AAS_EntityInfo(3, &info);
	EXPECT_EQ(info.valid, 1);
	EXPECT_EQ(info.number, 3);
	EXPECT_EQ(info.type, 4);
	EXPECT_EQ(info.origin[1], 64);
	vec3_t v, mins, maxs;
	AAS_EntityOrigin(3, v);
	EXPECT_EQ(v[0], 64);
	EXPECT_EQ(AAS_EntityModelindex(3), 3);
	EXPECT_EQ(AAS_EntityType(3), 4);
	EXPECT_EQ(AAS_EntityModelNum(3), 3);
	AAS_EntitySize(3, mins, maxs);
	EXPECT_EQ(maxs[2], 8);
	bsp_entdata_t data;
	AAS_EntityBSPData(3, &data);
	EXPECT_EQ(data.absmins[2], 24);
	EXPECT_EQ(data.absmaxs[0], 72);
	EXPECT_EQ(data.angles[1], 45);
	EXPECT_EQ(data.solid, 2);
	EXPECT_EQ(data.modelnum, 2);
	EXPECT_EQ(AAS_OriginOfMoverWithModelNum(3, v), 1);
	EXPECT_EQ(AAS_OriginOfMoverWithModelNum(4, v), 0);
	vec3_t near1 = {80, 90, 0}, far1 = {104, 64, 32};
	EXPECT_EQ(AAS_NearestEntity(near1, 3), 3);
	EXPECT_EQ(AAS_NearestEntity(far1, 3), 0);  // 40 away in x
	EXPECT_EQ(AAS_BestReachableEntityArea(3), At(64, 64, 32));
	EXPECT_EQ(bltest::rec.printed(), "");

	// Out of range: the named message and the empty answer, outputs of size left alone.
	const int bad[] = {-1, 1024, INT_MIN};
	for (int n : bad) {
		bltest::rec.clear();
		memset(&info, 0x5a, sizeof(info));
		be_->AAS_EntityInfo(n, &info);
		EXPECT_EQ(info.valid, 0);
		VectorSet(v, 1, 1, 1);
		AAS_EntityOrigin(n, v);
		EXPECT_EQ(v[0], 0);
		EXPECT_EQ(AAS_EntityModelindex(n), 0);
		EXPECT_EQ(AAS_EntityType(n), 0);
		EXPECT_EQ(AAS_EntityModelNum(n), 0);
		VectorSet(maxs, 7, 7, 7);
		AAS_EntitySize(n, mins, maxs);
		EXPECT_EQ(maxs[0], 7);
		memset(&data, 0x5a, sizeof(data));
		AAS_EntityBSPData(n, &data);
		EXPECT_EQ(data.solid, 0);
		EXPECT_EQ(data.origin[0], 0);
		EXPECT_EQ(AAS_BestReachableEntityArea(n), 0);
		const std::string num = std::to_string(n);
		EXPECT_EQ(bltest::rec.printed(PRT_FATAL),
		          "AAS_EntityInfo: entnum " + num + " out of range\nAAS_EntityOrigin: entnum " + num +
		              " out of range\nAAS_EntityModelindex: entnum " + num + " out of range\nAAS_EntityType: entnum " +
		              num + " out of range\nAAS_EntityModelNum: entnum " + num + " out of range\nAAS_EntitySize: entnum " +
		              num + " out of range\nAAS_EntityBSPData: entnum " + num + " out of range\n");
	}
}

TEST_F(NavWorld, UpdatesStayInsideTheTableTheWorldHolds) {
	// More entities than per-map memory holds: set-up keeps no table, and the library's own
	// limit is still the variable's.
	Start(navtest::kTwoRooms, {"maxentities", "100000"});
	EXPECT_EQ(aasworld.maxentities, 0);
	EXPECT_EQ(botlibglobals.maxentities, 100000);
	bot_entitystate_t s = Box(64, 64, 32);
	EXPECT_EQ(be_->Export_BotLibUpdateEntity(5, &s), BLERR_INVALIDENTITYNUMBER);
	EXPECT_EQ(bltest::rec.printed(PRT_ERROR), "AAS_UpdateEntity: entnum 5 out of range\n");
	EXPECT_EQ(be_->Export_BotLibStartFrame(1), BLERR_NOERROR);
	aas_entityinfo_t info;
	be_->AAS_EntityInfo(5, &info);
	EXPECT_EQ(info.valid, 0);
	EXPECT_EQ(AAS_NextEntity(-1), 0);
}

}  // namespace

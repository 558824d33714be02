// Point location, presence types, box traces, line area lists, box area lists and entities
// blocking traces, asked through the navquery host (the library bound through the server's
// own imports) on tool worlds, with every expectation worked out from the boxes the tool
// lists: two rooms joined by a doorway whose top only a crouching box fits, a room with
// stairs, lava, a water pool and a plat, and a corridor whose tree is deeper than the
// traces' stacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <array>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nav_fixture.h"
#include "program_runner.h"

namespace {

using navtest::AreaAt;
using navtest::ToolArea;

struct World {
	std::string bsp;
	std::vector<ToolArea> areas;
	int at(float x, float y, float z) const { return AreaAt(areas, x, y, z); }
};

World Make(const std::string &dir, const std::string &name, const std::string &description) {
	const std::string listing = navtest::MakeNav(dir, name, description, {"--list"});
	return {dir + "/maps/" + name + ".bsp", navtest::ParseListing(listing)};
}

// The coordinates a grid is made of along one axis: every box boundary (points on the
// splitting planes), the middle between two of them, and a little beyond the ends.
std::vector<float> Samples(const std::vector<ToolArea> &areas, int axis) {
	std::set<float> bounds;
	for (const ToolArea &a : areas) {
		bounds.insert(a.lo[axis]);
		bounds.insert(a.hi[axis]);
	}
	std::vector<float> out{*bounds.begin() - 10, *bounds.rbegin() + 10};
	float previous = NAN;
	for (float b : bounds) {
		out.push_back(b);
		if (!std::isnan(previous))
			out.push_back((previous + b) / 2);
		previous = b;
	}
	return out;
}

TEST(AreaSampling, PointsFallInTheToolsBoxes) {
	const std::string dir = lftest::MakeTempDir("aas-sample");
	for (const World &w : {Make(dir, "rooms", navtest::kTwoRooms), Make(dir, "stairs", navtest::kStairsPool)}) {
		SCOPED_TRACE(w.bsp);
		ASSERT_GT(w.areas.size(), 20u);
		std::string queries;
		std::vector<std::array<float, 3>> points;
		for (float x : Samples(w.areas, 0))
			for (float y : Samples(w.areas, 1))
				for (float z : Samples(w.areas, 2)) {
					points.push_back({x, y, z});
					char line[128];
					snprintf(line, sizeof(line), "area %.9g %.9g %.9g\npresence %.9g %.9g %.9g\n", x, y, z, x, y, z);
					queries += line;
				}
		const std::vector<std::string> answers = navtest::NavQuery(w.bsp, queries);
		ASSERT_EQ(answers.size(), 2 * points.size());
		int wrong = 0, inAreas = 0;
		for (size_t i = 0; i < points.size() && wrong < 10; i++) {
			const auto &p = points[i];
			const int area = w.at(p[0], p[1], p[2]);
			inAreas += area != 0;
			// Solid is area 0 and presence "none" (1).
			const int presence = area ? navtest::Area(w.areas, area).presence : 1;
			if (answers[2 * i] != std::to_string(area) || answers[2 * i + 1] != std::to_string(presence)) {
				ADD_FAILURE() << p[0] << " " << p[1] << " " << p[2] << ": area " << answers[2 * i] << " presence "
				              << answers[2 * i + 1] << ", the boxes say " << area << " " << presence;
				wrong++;
			}
		}
		EXPECT_GT(inAreas, 100);
	}
}

struct Trace {
	int startsolid;
	float fraction;
	float end[3];
	int ent, lastarea, area, plane;
};

Trace ParseTrace(const std::string &line) {
	Trace t{};
	EXPECT_EQ(sscanf(line.c_str(), "startsolid %d fraction %f end %f %f %f ent %d lastarea %d area %d plane %d",
	                 &t.startsolid, &t.fraction, &t.end[0], &t.end[1], &t.end[2], &t.ent, &t.lastarea, &t.area,
	                 &t.plane),
	          9)
	    << line;
	return t;
}

float Length(const float *a, const float *b) {
	return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(AreaSampling, BoxTracesStopWhereTheBoxesSay) {
	const std::string dir = lftest::MakeTempDir("aas-trace");
	const World rooms = Make(dir, "rooms", navtest::kTwoRooms);
	const World stairs = Make(dir, "stairs", navtest::kStairsPool);
	enum Stop { FREE, BLOCKED, STARTSOLID };
	struct Case {
		const char *what;
		const World &w;
		float start[3], end[3];
		int presence;
		Stop stop;
		float stopAt[3];  // BLOCKED: where the line was cut, 0.125 before the plane it met
		float blocker[3];  // a point of the area that blocked the box (all 0: solid)
		int planeOdd;      // BLOCKED: 1 when the plane met faces -axis (the pair's odd half)
	};
	const Case cases[] = {
	    {"into the wall", rooms, {64, 64, 32}, {400, 64, 32}, 2, BLOCKED, {240.875f, 64, 32}, {}, 1},
	    {"through the doorway", rooms, {64, 128, 32}, {400, 128, 32}, 2, FREE},
	    {"standing under the doorway's top", rooms, {64, 128, 70}, {400, 128, 70}, 2, BLOCKED,
	     {240.875f, 128, 70}, {248, 128, 70}, 1},
	    {"crouching under the doorway's top", rooms, {64, 128, 70}, {400, 128, 70}, 4, FREE},
	    {"back from the far room", rooms, {400, 64, 32}, {100, 64, 32}, 2, BLOCKED, {287.125f, 64, 32}, {}, 0},
	    {"falling onto the floor", rooms, {64, 64, 60}, {64, 64, 0}, 4, BLOCKED, {64, 64, 24.125f}, {}, 0},
	    {"starting in solid", rooms, {64, 64, 10}, {64, 64, 50}, 2, STARTSOLID},
	    {"standing up in the doorway's top", rooms, {248, 128, 70}, {100, 128, 70}, 2, STARTSOLID, {},
	     {248, 128, 70}},
	    {"a line of no length", rooms, {64, 64, 32}, {64, 64, 32}, 2, FREE},
	    {"up the first step into the second", stairs, {64, 128, 50}, {300, 128, 50}, 2, BLOCKED,
	     {176.875f, 128, 50}, {}, 1},
	    {"down into the pool", stairs, {300, 128, 100}, {440, 128, 50}, 2, FREE},
	    {"along the lava", stairs, {344, 40, 30}, {344, 200, 30}, 4, FREE},
	};
	for (const World *w : {&rooms, &stairs}) {
		std::string queries;
		std::vector<const Case *> mine;
		for (const Case &c : cases) {
			if (&c.w != w)
				continue;
			char line[160];
			snprintf(line, sizeof(line), "trace %g %g %g %g %g %g %d\n", c.start[0], c.start[1], c.start[2], c.end[0],
			         c.end[1], c.end[2], c.presence);
			queries += line;
			mine.push_back(&c);
		}
		const std::vector<std::string> answers = navtest::NavQuery(w->bsp, queries);
		ASSERT_EQ(answers.size(), mine.size());
		for (size_t i = 0; i < mine.size(); i++) {
			const Case &c = *mine[i];
			SCOPED_TRACE(std::string(c.what) + ": " + answers[i]);
			const Trace t = ParseTrace(answers[i]);
			EXPECT_EQ(t.ent, 0);
			const float length = Length(c.start, c.end);
			if (c.stop == FREE) {
				EXPECT_EQ(t.startsolid, 0);
				EXPECT_EQ(t.fraction, 1);
				EXPECT_EQ(std::vector<float>(t.end, t.end + 3), std::vector<float>(c.end, c.end + 3));
				EXPECT_EQ(t.lastarea, c.w.at(c.end[0], c.end[1], c.end[2]));
				EXPECT_EQ(t.area, 0);
				EXPECT_EQ(t.plane, 0);
			} else if (c.stop == STARTSOLID) {
				EXPECT_EQ(t.startsolid, 1);
				EXPECT_EQ(t.fraction, 0);
				EXPECT_EQ(std::vector<float>(t.end, t.end + 3), std::vector<float>(c.start, c.start + 3));
				EXPECT_EQ(t.area, c.w.at(c.blocker[0], c.blocker[1], c.blocker[2]));
			} else {
				EXPECT_EQ(t.startsolid, 0);
				EXPECT_NEAR(t.fraction, Length(c.start, c.stopAt) / length, 1e-5);
				// 0.125 short of the cut, back along the line.
				for (int k = 0; k < 3; k++)
					EXPECT_NEAR(t.end[k], c.stopAt[k] - 0.125f * (c.end[k] - c.start[k]) / length, 1e-3) << k;
				// The last area is the one just before the cut.
				float before[3];
				for (int k = 0; k < 3; k++)
					before[k] = c.stopAt[k] - 0.5f * (c.end[k] - c.start[k]) / length;
				EXPECT_EQ(t.lastarea, c.w.at(before[0], before[1], before[2]));
				EXPECT_EQ(t.area, c.w.at(c.blocker[0], c.blocker[1], c.blocker[2]));
				// The tool's planes: 2k faces +axis, 2k + 1 the other way; the one reported
				// faces the start.
				EXPECT_EQ(t.plane & 1, c.planeOdd);
			}
		}
	}
}

using Point = std::array<float, 3>;

// The count, then "AREA X Y Z" for each area.
std::vector<std::pair<int, Point>> ParseAreas(const std::string &line) {
	std::vector<std::pair<int, Point>> out;
	std::istringstream in(line);
	size_t n = 0;
	in >> n;
	for (size_t i = 0; i < n; i++) {
		std::pair<int, Point> e;
		in >> e.first >> e.second[0] >> e.second[1] >> e.second[2];
		out.push_back(e);
	}
	EXPECT_TRUE(in.eof() || (in >> std::ws).eof()) << line;
	return out;
}

// A line's areas as the boxes give them: for each, a point inside it and the point where
// the line enters it.
struct Entry {
	Point inside, entry;
};
void ExpectLineAreas(const World &w, const std::string &answer, const std::vector<Entry> &entries) {
	SCOPED_TRACE(answer);
	const auto got = ParseAreas(answer);
	ASSERT_EQ(got.size(), entries.size());
	for (size_t i = 0; i < entries.size(); i++) {
		const Entry &e = entries[i];
		EXPECT_EQ(got[i].first, w.at(e.inside[0], e.inside[1], e.inside[2])) << i;
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(got[i].second[k], e.entry[k], 1e-3) << i;
	}
}

TEST(AreaSampling, LineAreasInOrderWithTheirEntryPoints) {
	const std::string dir = lftest::MakeTempDir("aas-lines");
	const World rooms = Make(dir, "rooms", navtest::kTwoRooms);
	const std::vector<std::string> answers = navtest::NavQuery(
	    rooms.bsp,
	    "lineareas 64 128 32 400 128 32 10\n"
	    "lineareas 64 128 32 400 128 32 2\n"
	    "lineareas 64 128 32 400 128 32 1\n"
	    "lineareas 64 128 32 100 128 40 10\n"
	    "lineareas 241 128 32 400 128 32 10\n"
	    "lineareas 64 64 64 64 64 110 10\n"
	    "lineareas 64 64 4 64 64 44 10\n"
	    "lineareas 64 64 30 64 64 110 0\n");
	ASSERT_EQ(answers.size(), 8u) << ::testing::PrintToString(answers);
	// Through the doorway: the first room, the doorway's three cells (its walls grown by
	// the player box, then the portal brush), the second room, each entered where its box
	// begins.
	const std::vector<Entry> doorway = {{{100, 128, 32}, {64, 128, 32}},
	                                    {{250, 128, 32}, {241, 128, 32}},
	                                    {{260, 128, 32}, {256, 128, 32}},
	                                    {{280, 128, 32}, {272, 128, 32}},
	                                    {{400, 128, 32}, {287, 128, 32}}};
	ExpectLineAreas(rooms, answers[0], doorway);
	ExpectLineAreas(rooms, answers[1], {doorway[0], doorway[1]});
	ExpectLineAreas(rooms, answers[2], {doorway[0]});
	ExpectLineAreas(rooms, answers[3], {doorway[0]});  // wholly inside one area
	// Starting on a plane: the start's own area (behind the plane, as for a point) holds
	// no more than the start, and the line goes on through the areas beyond.
	ExpectLineAreas(rooms, answers[4], {{{200, 128, 32}, {241, 128, 32}}, doorway[1], doorway[2], doorway[3], doorway[4]});
	ExpectLineAreas(rooms, answers[5],
	                {{{64, 64, 50}, {64, 64, 64}}, {{64, 64, 80}, {64, 64, 64}}, {{64, 64, 100}, {64, 64, 96}}});
	EXPECT_NE(rooms.at(64, 64, 100), rooms.at(64, 64, 80));
	// Out of the floor's solid into the room.
	ExpectLineAreas(rooms, answers[6], {{{64, 64, 30}, {64, 64, 24}}});
	EXPECT_EQ(answers[7], "0");
}

TEST(AreaSampling, DeepTreesEndTracesWithTheirPartialResults) {
	const std::string dir = lftest::MakeTempDir("aas-deep");
	const World deep = Make(dir, "deep", navtest::DeepPool());
	const std::vector<std::string> answers = navtest::NavQuery(deep.bsp,
	                                                           "trace 20 128 40 1000 128 40 4\n"
	                                                           "lineareas 20 128 40 1000 128 40 200\n"
	                                                           "boxareas 20 100 30 1000 150 45 200\n"
	                                                           "trace 1000 128 40 20 128 40 4\n"
	                                                           "lineareas 1000 128 40 20 128 40 2\n"
	                                                           "boxareas 997 100 30 1001 150 45 200\n");
	ASSERT_EQ(answers.size(), 9u) << ::testing::PrintToString(answers);
	// Eastwards every plane cut leaves a piece waiting: the stacks fill before any area.
	EXPECT_EQ(answers[0], "Error: AAS_TraceBoundingBox: stack overflow");
	EXPECT_EQ(answers[1], "startsolid 0 fraction 0 end 0 0 0 ent 0 lastarea 0 area 0 plane 0");
	EXPECT_EQ(answers[2], "Error: AAS_TraceAreas: stack overflow");
	EXPECT_EQ(answers[3], "0");
	EXPECT_EQ(answers[4], "Error: AAS_LinkEntity: stack overflow");
	EXPECT_EQ(answers[5], "0");
	// Westwards each cut's near part is an area: nothing waits.
	EXPECT_EQ(answers[6], "startsolid 0 fraction 1 end 20 128 40 ent 0 lastarea " +
	                          std::to_string(deep.at(20, 128, 40)) + " area 0 plane 0");
	ExpectLineAreas(deep, answers[7], {{{1000, 128, 40}, {1000, 128, 40}}, {{995, 128, 40}, {996, 128, 40}}});
	EXPECT_EQ(answers[8], "1 " + std::to_string(deep.at(999, 128, 40)));
}

TEST(AreaSampling, MoversBlockTracesWhileTheGameSendsThem) {
	const std::string dir = lftest::MakeTempDir("aas-entity");
	// With a reachability the file is complete: the first frame, which links every entity the
	// game sends, initialises the world.
	const World stairs = Make(dir, "stairs", navtest::kStairsPool + "reach 64,64,40 150,128,60 walk 1\n");
	// Westwards over the first step's foot and the plat (x 32..96, up to 40).
	const char *trace = "trace 150 192 60 20 192 60 2";
	const std::vector<std::string> answers = navtest::NavQuery(
	    stairs.bsp, std::string("frame 0.1\n") +
	                    "link 70 0 0 0 0 0 0 0 0 0 1\n" + trace + " 0\n" + trace + " 70\n" + trace + "\n" +
	                    // A box is a body to the server's traces: the library's pass it.
	                    "link 71 -8 -8 -8 8 8 8 130 192 60\n" + trace + " 0\n" +
	                    "frame 0.2\n" + trace + " 0\n" + "frame 0.3\n" + trace + " 0\n" +
	                    "link 1024 0 0 0 0 0 0 0 0 0\nlink 71 0 0 0 0 0 0 0 0 0 9\n");
	const std::string free = "startsolid 0 fraction 1 end 20 192 60 ent 0 lastarea " +
	                         std::to_string(stairs.at(20, 192, 60)) + " area 0 plane 0";
	ASSERT_EQ(answers.size(), 18u) << ::testing::PrintToString(answers);
	EXPECT_EQ(answers[0], "AAS initialized.");
	EXPECT_EQ(answers[2], "0");  // the mover's update
	// The plat grown by the standing box ends at x 111; the server's trace stops 0.125
	// before it and names the entity.
	const Trace hit = ParseTrace(answers[3]);
	EXPECT_EQ(hit.ent, 70);
	EXPECT_EQ(hit.startsolid, 0);
	EXPECT_EQ(std::vector<float>(hit.end, hit.end + 3), (std::vector<float>{111.125f, 192, 60}));
	EXPECT_NEAR(hit.fraction, (150 - 111.125f) / 130, 1e-6);
	EXPECT_EQ(hit.area, 0);
	EXPECT_EQ(hit.plane, 0);
	EXPECT_EQ(answers[4], free);  // the mover passed
	EXPECT_EQ(answers[5], free);  // no entities tested
	EXPECT_EQ(answers[6], "0");
	EXPECT_EQ(ParseTrace(answers[7]).ent, 70);  // the body is passed, the mover still hit
	// Updated in the frame before the next start of frame: kept; not updated since: gone.
	EXPECT_EQ(answers[8], "0");
	EXPECT_EQ(ParseTrace(answers[9]).ent, 70);
	EXPECT_EQ(answers[10], "0");
	EXPECT_EQ(answers[11], free);
	EXPECT_EQ(answers[12], "Error: BotUpdateEntity: invalid entity number 1024, [0, 1024]");
	EXPECT_EQ(answers[13], "2");
	// A model the map does not have is the server's drop error.
	EXPECT_EQ(answers[15], "ERROR: CM_InlineModel: bad number");
	EXPECT_EQ(answers[17], "error CM_InlineModel: bad number");
}

}  // namespace

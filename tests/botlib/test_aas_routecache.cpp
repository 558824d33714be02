// The route cache file on a tool world completed in-process (two clusters joined by a
// crouching doorway): the file written from the live caches and read at the next load gives
// the same travel times without building a cache, its caches count in the trimming like
// built ones, a file for other navigation data is ignored silently, and a table of damaged
// files (header fields, records, lengths) each of which is ignored with or without its
// message while routing builds its caches as usual.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_route_def.h"
#include "botlib/be_aas_sample.h"
#include "nav_world.h"

namespace {

using Bytes = std::string;

int GetInt(const Bytes &b, size_t at) {
	int v;
	memcpy(&v, b.data() + at, 4);
	return v;
}

void SetInt(Bytes &b, size_t at, int v) {
	memcpy(&b[at], &v, 4);
}

Bytes ReadAll(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

void WriteAll(const std::string &path, const Bytes &b) {
	std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
}

struct Counts {
	int area = 0, portal = 0, bytes = 0;
	bool operator==(const Counts &o) const { return area == o.area && portal == o.portal && bytes == o.bytes; }
};

Counts Live() {
	Counts c;
	AAS_RoutingCacheCounts(&c.area, &c.portal, &c.bytes);
	return c;
}

class RouteCacheFile : public navtest::NavWorld {
protected:
	std::string File() const { return home_ + "/maps/w.rcd"; }
	// The time of every ordered pair of areas with reachabilities, under the default flags.
	std::vector<int> AllTimes() {
		std::vector<int> times;
		for (int a = 1; a < aasworld.numareas; a++)
			for (int b = 1; b < aasworld.numareas; b++)
				times.push_back(be_->AAS_AreaTravelTimeToGoalArea(a, nullptr, b, TFL_DEFAULT));
		return times;
	}
	// Asks for saving and runs the frame that writes.
	void Save() {
		be_->Export_BotLibVarSet("saveroutingcache", "1");
		be_->Export_BotLibStartFrame(50);
	}
	// The map loaded again (the completed navigation file from the home path) and routing
	// set up, reading the route cache file when it fits.
	void Reload() {
		bltest::rec.clear();
		ASSERT_EQ(be_->Export_BotLibLoadMap("w"), BLERR_NOERROR) << bltest::rec.printed();
		Complete(60);
	}
	// Offsets of the records: the portal caches, then the area caches.
	static std::vector<size_t> Records(const Bytes &b) {
		std::vector<size_t> at;
		size_t pos = 32;
		for (int i = 0; i < GetInt(b, 24) + GetInt(b, 28) && pos + 12 <= b.size(); i++) {
			at.push_back(pos);
			pos += (size_t)GetInt(b, pos + 8);
		}
		return at;
	}
};

TEST_F(RouteCacheFile, CachesReadBackAnswerTheSameTimesAndAreTrimmedLikeBuiltOnes) {
	Start(navtest::kCrouchDoor);
	Complete();
	ASSERT_GE(aasworld.numclusters, 3);  // the placeholder and two
	// No caches yet: the header alone.
	Save();
	EXPECT_NE(bltest::rec.printed().find("\nroute cache written to maps/w.rcd\nwritten 0 bytes of routing cache\n"),
	          std::string::npos)
	    << bltest::rec.printed();
	Bytes b = ReadAll(File());
	ASSERT_EQ(b.size(), 32u);
	EXPECT_EQ(b.substr(0, 4), "MERC");
	EXPECT_EQ(GetInt(b, 4), 2);
	EXPECT_EQ(GetInt(b, 8), aasworld.numareas);
	EXPECT_EQ(GetInt(b, 12), aasworld.numclusters);
	EXPECT_EQ(GetInt(b, 24), 0);
	EXPECT_EQ(GetInt(b, 28), 0);
	EXPECT_EQ(LibVarGetValue("saveroutingcache"), 0);

	const std::vector<int> times = AllTimes();
	const Counts built = Live();
	ASSERT_GT(built.area, 0);
	ASSERT_GT(built.portal, 0);
	bltest::rec.clear();
	Save();
	EXPECT_NE(bltest::rec.printed().find("written " + std::to_string(built.bytes) + " bytes of routing cache\n"),
	          std::string::npos)
	    << bltest::rec.printed();
	b = ReadAll(File());
	EXPECT_EQ(b.size(), 32u + (size_t)built.bytes);
	EXPECT_EQ(GetInt(b, 24), built.portal);
	EXPECT_EQ(GetInt(b, 28), built.area);
	// Every record: its kind in its part of the file, 88 + 3n bytes, the list links zero.
	const std::vector<size_t> records = Records(b);
	ASSERT_EQ(records.size(), (size_t)(built.area + built.portal));
	for (size_t i = 0; i < records.size(); i++) {
		const size_t at = records[i];
		const bool area = i >= (size_t)built.portal;
		EXPECT_EQ(b[at], area ? 1 : 0);
		const int n = area ? aasworld.clusters[GetInt(b, at + 12)].numreachabilityareas : aasworld.numportals;
		EXPECT_EQ(GetInt(b, at + 8), 88 + 3 * n);
		EXPECT_EQ(b.substr(at + 40, 40), std::string(40, '\0'));
		EXPECT_EQ(b.substr(at + 80 + 2 * (size_t)n, 8), std::string(8, '\0'));
	}

	// The next load reads them: the same caches, no cache built, the same times.
	Reload();
	EXPECT_EQ(Live(), built);
	EXPECT_EQ(AllTimes(), times);
	EXPECT_EQ(Live(), built);
	EXPECT_EQ(aasrouting.numareacacheupdates + aasrouting.numportalcacheupdates, 0);
	// They take part in the trimming: the oldest goes first, and its bytes with it.
	const aas_routingcache_t *oldest = aasrouting.oldestcache;
	while (oldest && oldest->type == 1 && aasworld.areasettings[oldest->areanum].cluster < 0)
		oldest = oldest->time_next;
	ASSERT_NE(oldest, nullptr);
	const int size = oldest->size;
	ASSERT_TRUE(AAS_FreeOldestCache());
	EXPECT_EQ(Live().bytes, built.bytes - size);
	EXPECT_EQ(Live().area + Live().portal, built.area + built.portal - 1);
}

TEST_F(RouteCacheFile, AFileForOtherNavigationDataIsIgnoredSilently) {
	Start(navtest::kCrouchDoor);
	Complete();
	AllTimes();
	Save();
	ASSERT_GT(ReadAll(File()).size(), 32u);
	// The map rebuilt: other areas and the tool's own clusters, written into the home path.
	navtest::MakeNav(home_, "w", navtest::kClustered);
	be_->Export_BotLibVarSet("sv_mapChecksum", navtest::MapChecksum(home_ + "/maps/w.bsp").c_str());
	Reload();
	EXPECT_EQ(Live(), Counts{});
	EXPECT_EQ(bltest::rec.printed().find("route cache"), std::string::npos) << bltest::rec.printed();
	vec3_t west = {64, 64, 40}, east = {400, 64, 40};
	EXPECT_GT(be_->AAS_AreaTravelTimeToGoalArea(AAS_PointAreaNum(west), nullptr, AAS_PointAreaNum(east), TFL_DEFAULT),
	          0);
}

TEST_F(RouteCacheFile, AShortWriteIsReportedAsAFailure) {
	Start(navtest::kCrouchDoor);
	Complete();
	AllTimes();
	bltest::rec.clear();
	bltest::rec.writeLimit = 100;
	Save();
	bltest::rec.writeLimit = -1;
	EXPECT_NE(bltest::rec.printed().find("Unable to write file: maps/w.rcd"), std::string::npos)
	    << bltest::rec.printed();
	EXPECT_EQ(bltest::rec.printed().find("route cache written"), std::string::npos);
	// The cut file is ignored at the next load, with its message.
	Reload();
	EXPECT_EQ(Live(), Counts{});
	EXPECT_NE(bltest::rec.printed().find("is damaged, the file is ignored"), std::string::npos)
	    << bltest::rec.printed();
}

// Damage to a good file; the message its load prints ("" for none).
struct Damage {
	const char *name;
	std::function<void(Bytes &, const std::vector<size_t> &records, int portalrecords)> apply;
	const char *message;
};

const Damage kDamage[] = {
    {"ident", [](Bytes &b, auto &, int) { b[0] = 'X'; }, "maps/w.rcd is not a route cache dump"},
    {"short_header", [](Bytes &b, auto &, int) { b.resize(20); }, "maps/w.rcd is not a route cache dump"},
    {"version", [](Bytes &b, auto &, int) { SetInt(b, 4, 3); }, "route cache dump has wrong version 3, should be 2"},
    {"area_count", [](Bytes &b, auto &, int) { SetInt(b, 8, GetInt(b, 8) + 1); }, ""},
    {"cluster_count", [](Bytes &b, auto &, int) { SetInt(b, 12, GetInt(b, 12) - 1); }, ""},
    {"area_checksum", [](Bytes &b, auto &, int) { SetInt(b, 16, GetInt(b, 16) ^ 1); }, ""},
    {"cluster_checksum", [](Bytes &b, auto &, int) { SetInt(b, 20, GetInt(b, 20) ^ 1); }, ""},
    {"more_records_than_the_file_holds", [](Bytes &b, auto &, int) { SetInt(b, 28, GetInt(b, 28) + 1); },
     "is damaged, the file is ignored"},
    {"a_negative_record_count", [](Bytes &b, auto &, int) { SetInt(b, 24, -5); }, "is damaged, the file is ignored"},
    {"cut_inside_the_last_record", [](Bytes &b, auto &, int) { b.resize(b.size() - 5); },
     "is damaged, the file is ignored"},
    {"a_record_size_that_is_not_88_plus_3n", [](Bytes &b, auto &r, int) { SetInt(b, r[0] + 8, GetInt(b, r[0] + 8) + 3); },
     "record 1 is damaged"},
    {"a_huge_record_size", [](Bytes &b, auto &r, int) { SetInt(b, r[0] + 8, 0x7ffffff0); }, "record 1 is damaged"},
    {"an_area_cache_among_the_portal_caches", [](Bytes &b, auto &r, int) { b[r[0]] = 1; }, "record 1 is damaged"},
    {"an_unknown_kind", [](Bytes &b, auto &r, int p) { b[r[(size_t)p]] = 2; }, "is damaged, the file is ignored"},
    {"cluster_0", [](Bytes &b, auto &r, int p) { SetInt(b, r[(size_t)p] + 12, 0); }, "is damaged, the file is ignored"},
    {"a_cluster_past_the_last", [](Bytes &b, auto &r, int) { SetInt(b, r[0] + 12, 1000); }, "record 1 is damaged"},
    {"a_goal_area_past_the_last", [](Bytes &b, auto &r, int p) { SetInt(b, r[(size_t)p] + 16, 100000); },
     "is damaged, the file is ignored"},
    {"an_area_cache_whose_goal_lies_in_the_other_cluster",
     [](Bytes &b, auto &r, int p) {
	     // The first area cache of a goal that is no portal (those belong to both).
	     for (size_t i = (size_t)p; i < r.size(); i++)
		     if (aasworld.areasettings[GetInt(b, r[i] + 16)].cluster > 0) {
			     SetInt(b, r[i] + 12, 3 - GetInt(b, r[i] + 12));
			     return;
		     }
     },
     "is damaged, the file is ignored"},
    {"a_reachability_index_past_the_areas_ways",
     [](Bytes &b, auto &r, int p) {
	     // Every reachable entry of the first area cache names its area's way 250.
	     const size_t at = r[(size_t)p];
	     const int n = (GetInt(b, at + 8) - 88) / 3;
	     for (int i = 0; i < n; i++)
		     b[at + 88 + 2 * (size_t)n + (size_t)i] = (char)250;
     },
     "is damaged, the file is ignored"},
};

void PrintTo(const Damage &d, std::ostream *os) {
	*os << d.name;
}

class DamagedRouteCache : public RouteCacheFile, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedRouteCache, IsIgnoredAndRoutingBuildsItsCaches) {
	const Damage &d = GetParam();
	Start(navtest::kCrouchDoor);
	Complete();
	const std::vector<int> times = AllTimes();
	const int portalrecords = Live().portal;
	Save();
	Bytes b = ReadAll(File());
	const std::vector<size_t> records = Records(b);
	ASSERT_GT(records.size(), (size_t)portalrecords);
	d.apply(b, records, portalrecords);
	WriteAll(File(), b);
	Reload();
	EXPECT_EQ(Live(), Counts{});
	const std::string printed = bltest::rec.printed();
	if (*d.message)
		EXPECT_NE(printed.find(d.message), std::string::npos) << printed;
	else
		EXPECT_EQ(printed.find("rcd"), std::string::npos) << printed;
	EXPECT_EQ(AllTimes(), times);
	EXPECT_GT(aasrouting.numareacacheupdates, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedRouteCache, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<Damage> &info) { return info.param.name; });

}  // namespace

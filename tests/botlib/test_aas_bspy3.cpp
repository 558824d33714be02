// The world through the bot library's imports: the map's entity text parsed into entities
// (the last duplicate key wins, at most 2047 entities, nothing at all after a malformed
// text), the walk and the key readers with their range message, and the world services'
// wrappers and fixed answers.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "botlib/be_aas_bspy3.h"
#include "botlib/be_interface.h"
#include "botlib_fixture.h"

namespace {

// Each test loads entity text through the recording import and reads it back by entity number.
// SetUp starts from a fresh recorder, and TearDown dumps the BSP data before counting blocks,
// because loaded entities may still hold memory until then.
class EntityText : public ::testing::Test {
protected:
	void SetUp() override {
		bltest::rec = bltest::Recorder{};
		bltest::InstallImport();
	}
	void TearDown() override {
		AAS_DumpBSPData();
		EXPECT_EQ(bltest::rec.zoneBlocks, 0);  // the lexer's blocks are returned
	}
	// Parses the text; the number of entities.
	int Parse(const std::string &text) {
		bltest::rec.entityText = text;
		// Runs after the text is set, so it has to leave entityText alone; it drops the prints of
		// an earlier parse.
		bltest::rec.clear();
		EXPECT_EQ(AAS_LoadBSPFile(), BLERR_NOERROR);
		int n = 0;
		// The walk starts from 0 and ends when 0 comes back, so 0 is never an entity: three
		// entities give 1, 2, 3, then 0.
		for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent))
			n++;
		return n;
	}
	std::string Value(int ent, const char *key, int size = 256) {
		std::vector<char> buf((size_t)size > 0 ? (size_t)size : 1, 'x');
		// On a miss the buffer may hold no terminator, hence the bounded strnlen.
		if (!AAS_ValueForBSPEpairKey(ent, key, buf.data(), size))
			return "<none:" + std::string(buf.data(), strnlen(buf.data(), buf.size())) + ">";
		return buf.data();
	}
};

TEST_F(EntityText, KeysAndValues) {
	ASSERT_EQ(Parse("{\n\"classname\" \"worldspawn\"\n\"message\" \"c:\\new maps\"\n}\n"
	                "{ \"classname\" \"item\" \"k\" \"first\" \"k\" \"last\" \"origin\" \"1 -2.5 3\" }\n"
	                "{ \"s\" \"a\" \"b\" \"c\" \"n\" \"42\" \"f\" \"2.5\" \"big\" \"99999999999\" \"two\" \"4 5\" }"),
	          3);
	EXPECT_EQ(bltest::rec.prints.size(), 0u);
	EXPECT_EQ(AAS_NextBSPEntity(-1), 0);
	EXPECT_EQ(AAS_NextBSPEntity(0), 1);
	EXPECT_EQ(AAS_NextBSPEntity(3), 0);
	EXPECT_EQ(AAS_NextBSPEntity(INT_MAX), 0);
	EXPECT_EQ(Value(1, "message"), "c:\\new maps");  // no escapes
	EXPECT_EQ(Value(2, "k"), "last");
	EXPECT_EQ(Value(2, "K"), "<none:>");  // keys compare exactly, a miss is silent
	EXPECT_EQ(bltest::rec.prints.size(), 0u);
	EXPECT_EQ(Value(3, "s"), "a");  // strings side by side stay apart
	EXPECT_EQ(Value(3, "b"), "c");
	// Four bytes hold three characters and the terminator, so worldspawn is cut to wor.
	EXPECT_EQ(Value(1, "classname", 4), "wor");
	EXPECT_EQ(Value(1, "classname", 0), "<none:x>");  // no room to answer in

	vec3_t v = {9, 9, 9};
	EXPECT_EQ(AAS_VectorForBSPEpairKey(2, "origin", v), 1);
	EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{1, -2.5f, 3}));
	// v still holds 3 in its last component from the read before, so the 0 shows that components
	// absent from the text are cleared.
	EXPECT_EQ(AAS_VectorForBSPEpairKey(3, "two", v), 1);
	EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{4, 5, 0}));
	EXPECT_EQ(AAS_VectorForBSPEpairKey(3, "none", v), 0);
	EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{0, 0, 0}));
	float f = 7;
	EXPECT_EQ(AAS_FloatForBSPEpairKey(3, "f", &f), 1);
	EXPECT_EQ(f, 2.5f);
	EXPECT_EQ(AAS_FloatForBSPEpairKey(3, "none", &f), 0);
	EXPECT_EQ(f, 0);
	int i = 7;
	EXPECT_EQ(AAS_IntForBSPEpairKey(3, "n", &i), 1);
	EXPECT_EQ(i, 42);
	// 99999999999 does not fit in an int, and the result saturates at INT_MAX instead of wrapping.
	EXPECT_EQ(AAS_IntForBSPEpairKey(3, "big", &i), 1);
	EXPECT_EQ(i, INT_MAX);
	EXPECT_EQ(AAS_IntForBSPEpairKey(3, "none", &i), 0);
	EXPECT_EQ(i, 0);

	// Numbers outside 1 .. the last entity say so, and clear the output.
	bltest::rec.clear();
	// Three entities are loaded, so 4 is the first number past the end. These three reads and the
	// one of entity 9 below account for the four messages.
	for (int bad : {0, 4, -3})
		EXPECT_EQ(Value(bad, "classname"), "<none:>");
	EXPECT_EQ(AAS_IntForBSPEpairKey(9, "n", &i), 0);
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE),
	          "bsp entity out of range\nbsp entity out of range\nbsp entity out of range\nbsp entity out of range\n");
	EXPECT_EQ(AAS_BSPEntityInRange(3), 1);
}

// Every case begins with a well-formed entity, so a count of 0 shows that entities already parsed
// are thrown away with the bad one.
TEST_F(EntityText, MalformedTextsLeaveNoEntities) {
	const struct {
		const char *text;
		const char *error;
	} cases[] = {
	    {"{ \"a\" \"b\" } x { }", "file entdata, line 1: invalid x\n"},
	    {"{ \"a\" \"b\" } { \"c\" }", "file entdata, line 1: expected a string, found }\n"},
	    {"{ \"a\" \"b\" } { \"c\" \"d\"", "file entdata, line 1: missing }\n"},
	    {"{ \"a\" \"b\" } { name \"d\" }", "file entdata, line 1: invalid name\n"},
	    {"{ \"a\" \"b\" }\n{ \"c\" 5 }", "file entdata, line 2: expected a string, found 5\n"},
	    {"{ \"a\" \"b\" } {\n\"c", "file entdata, line 2: missing trailing quote\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(Parse(c.text), 0);
		EXPECT_EQ(AAS_NextBSPEntity(0), 0);
		// Only the start of the error text is compared, which leaves room for further errors after
		// the first.
		EXPECT_EQ(bltest::rec.printed(PRT_ERROR).substr(0, strlen(c.error)), c.error) << bltest::rec.printed();
	}
	// Empty text is not an error: it gives no entities and no prints.
	EXPECT_EQ(Parse(""), 0);
	EXPECT_EQ(bltest::rec.prints.size(), 0u);
	bltest::rec.entityText.clear();
	// An entity without keys still counts, and the failed parses before it leave nothing behind
	// that stops a good one.
	EXPECT_EQ(Parse("{ }"), 1);
}

// Entity i carries the value i, so reading 2047 back from entity 2047 proves that the first ones
// are kept in order and the 2048th is dropped.
TEST_F(EntityText, KeepsTheFirst2047Entities) {
	std::string text;
	for (int i = 0; i < 2048; i++)
		text += "{ \"n\" \"" + std::to_string(i + 1) + "\" }\n";
	EXPECT_EQ(Parse(text), 2047);
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "too many entities in BSP file\n");
	EXPECT_EQ(Value(2047, "n"), "2047");
	// The count includes the unused slot 0, hence one more than the walk finds.
	EXPECT_EQ(bspworld.numentities, 2048);
}

// The world services hand their arguments to the imports as they stand; an entity's hit
// replaces the trace only when it is nearer.
struct WorldCalls {
	// The lambdas below capture nothing, so they can be assigned to the import's function
	// pointers; they reach their log and settings through this global instead.
	std::vector<std::string> calls;
	float entityFraction = 1;
} world;

TEST(WorldAccess, WrappersAndFixedAnswers) {
	bltest::rec = bltest::Recorder{};
	bltest::InstallImport();
	world = WorldCalls{};
	// Logs the x of both ends, the pass entity and the mask; for a, b, 4 and 0x10001 that is
	// "Trace 1 5 4 65537".
	botimport.Trace = [](bsp_trace_t *t, vec3_t s, vec3_t mins, vec3_t maxs, vec3_t e, int pass, int mask) {
		world.calls.push_back("Trace " + std::to_string((int)s[0]) + " " + std::to_string((int)e[0]) + " " +
		                      std::to_string(pass) + " " + std::to_string(mask));
		t->fraction = 0.25f;
		t->ent = 1022;
	};
	botimport.EntityTrace = [](bsp_trace_t *t, vec3_t, vec3_t, vec3_t, vec3_t, int ent, int mask) {
		world.calls.push_back("EntityTrace " + std::to_string(ent) + " " + std::to_string(mask));
		t->fraction = world.entityFraction;
		t->ent = ent;
		// Set so that the test can see the whole trace being copied on a nearer hit, not just its
		// fraction and entity.
		t->startsolid = 1;
	};
	// These answers are computed from the arguments, so a wrapper that mixed them up would show: b
	// gives its z, 7, and the PVS check gives 1 + 5 = 6.
	botimport.PointContents = [](vec3_t p) { return (int)p[2]; };
	botimport.inPVS = [](vec3_t a, vec3_t b) { return (int)(a[0] + b[0]); };
	botimport.BSPModelMinsMaxsOrigin = [](int model, vec3_t, vec3_t mins, vec3_t, vec3_t) { mins[0] = (float)model; };

	vec3_t a = {1, 2, 3}, b = {5, 6, 7}, box = {0, 0, 0};
	const bsp_trace_t t = AAS_Trace(a, box, box, b, 4, 0x10001);
	EXPECT_EQ(t.fraction, 0.25f);
	EXPECT_EQ(t.ent, 1022);
	EXPECT_EQ(AAS_PointContents(b), 7);
	EXPECT_EQ(AAS_inPVS(a, b), 6);
	vec3_t mins = {0, 0, 0}, maxs, origin;
	AAS_BSPModelMinsMaxsOrigin(3, a, mins, maxs, origin);
	EXPECT_EQ(mins[0], 3);

	bsp_trace_t trace{};
	trace.fraction = 1;
	world.entityFraction = 0.5f;
	EXPECT_EQ(AAS_EntityCollision(9, a, box, box, b, 0x10001, &trace), 1);  // any hit beats no hit
	EXPECT_EQ(trace.fraction, 0.5f);
	EXPECT_EQ(trace.ent, 9);
	EXPECT_EQ(trace.startsolid, 1);
	// The entity trace still reports 0.5, which is farther than 0.3, so the call must return 0 and
	// leave the trace as it was.
	trace.fraction = 0.3f;
	trace.ent = 1;
	EXPECT_EQ(AAS_EntityCollision(8, a, box, box, b, 1, &trace), 0);  // farther than the trace
	EXPECT_EQ(trace.fraction, 0.3f);
	EXPECT_EQ(trace.ent, 1);
	// The rejected hit is logged too: the import is asked first and the fractions are compared
	// afterwards.
	EXPECT_EQ(world.calls, (std::vector<std::string>{"Trace 1 5 4 65537", "EntityTrace 9 65537", "EntityTrace 8 1"}));

	// Filled with 7 so that a write to the list would show even though the count returned is 0.
	int list[4] = {7, 7, 7, 7};
	EXPECT_EQ(AAS_inPHS(a, b), 1);
	EXPECT_EQ(AAS_BSPLinkEntity(a, b, 3, 0), nullptr);
	EXPECT_EQ(AAS_BoxEntities(a, b, list, 4), 0);
	EXPECT_EQ(list[0], 7);
	EXPECT_EQ(AAS_BSPTraceLight(a, b), 0);
	AAS_UnlinkFromBSPLeaves(nullptr);
}

}  // namespace

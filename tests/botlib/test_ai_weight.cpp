// Fuzzy weights: the weight file's grammar with its errors and warnings, the 128-weight
// limit, the cache and its ownership record, plain and undecided evaluation, mutation,
// interbreeding and scaling of balance leaves on a seeded random sequence, and genetic
// selection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "botfiles_fixture.h"
#include "botlib/be_ai_gen.h"
#include "botlib/be_ai_weight.h"
#include "botlib/l_libvar.h"
#include "botlib/l_random.h"
#include "script_fixture.h"

namespace {

using bftest::BotFiles;
using bftest::printed;

// A tree as text: cases "value:leaf" joined by ',' within "[index ...]"; a leaf is a
// number or "b(w,min,max)".
std::string Describe(const fuzzyseperator_t *fs) {
	std::string out = "[" + std::to_string(fs->index);
	char buf[96];
	for (; fs; fs = fs->next) {
		out += " " + (fs->value == MAX_INVENTORYVALUE ? std::string("d") : std::to_string(fs->value)) + ":";
		if (fs->child) {
			out += Describe(fs->child);
			continue;
		}
		if (fs->type == WT_BALANCE)
			snprintf(buf, sizeof(buf), "b(%g,%g,%g)", (double)fs->weight, (double)fs->minweight, (double)fs->maxweight);
		else
			snprintf(buf, sizeof(buf), "%g", (double)fs->weight);
		out += buf;
	}
	return out + "]";
}

std::string Describe(const weightconfig_t *wc) {
	std::string out;
	for (int i = 0; i < wc->numweights; i++)
		out += (i ? " " : "") + std::string(wc->weights[i].name) + "=" + Describe(wc->weights[i].firstseperator);
	return out;
}

struct ReadCase {
	const char *text;
	const char *loaded;  // the description, or "" when the read fails
	const char *message; // a message the read must print ("<type>:..."), or ""
};

TEST_F(BotFiles, WeightFiles) {
	const ReadCase cases[] = {
	    {"weight \"a\" return 5;", "a=[0 d:5]", ""},
	    {"#define W 7\nweight \"a\" { return W; } weight \"b\" return balance(5, 2, 8);",
	     "a=[0 d:7] b=[0 d:b(5,2,8)]", ""},
	    {"weight \"a\" { switch (3) { case 2: return 10; case 4: { return 20; } default: return 30; } }",
	     "a=[3 2:10 4:20 d:30]", ""},
	    {"weight \"a\" switch (1) { case 5: switch (2) { case 1: return 1; default: return 2; } default: return 3; }",
	     "a=[1 5:[2 1:1 d:2] d:3]", ""},
	    {"weight \"a\" switch (3) { case 2: return 10; }", "a=[3 2:10 d:0]", "2:file c.c, line 1: switch without default\n"},
	    {"weight \"a\" return -5;", "a=[0 d:0]", "2:file c.c, line 1: negative value set to zero\n"},
	    {"weight \"a\" return balance(-1, 0, 2);", "a=[0 d:b(0,0,2)]", "negative value set to zero"},
	    {"weight \"a\" return -", "", "3:file c.c, line 1: Missing return value\n"},
	    {"weight \"a\" return x;", "", "invalid return value x"},
	    {"weight \"a\" fetch 1;", "", "invalid name fetch"},
	    {"height \"a\" return 1;", "", "invalid name height"},
	    {"weight \"a\" switch (3) { case 1: return 1; lots: return 2; }", "", "invalid name lots"},
	    {"weight \"a\" switch (3) { default: return 1; default: return 2; }", "", "switch already has a default"},
	    {"weight \"a\" switch (3) { case 1: return 1 }", "", "expected ;"},
	    // Indexes outside the 256-entry inventory are refused when read.
	    {"weight \"a\" switch (256) { default: return 1; }", "", "inventory index 256 out of range [0, 255]"},
	    {"weight \"a\" switch (255) { default: return 1; }", "a=[255 d:1]", ""},
	    {"weight \"a\" return 1; weight \"b\" switch (2) { case 1: switch (3) { case 4: return 1; "
	     "default: return x; } }", "", "invalid return value x"},
	};
	LibVarSet("bot_reloadCharacters", "1");  // every read is a fresh one
	const int base = sctest::fx.liveBlocks;  // the variable's own blocks
	for (const ReadCase &c : cases) {
		Clear();
		Files({{"c.c", c.text}});
		weightconfig_t *wc = ReadWeightConfig("c.c");
		EXPECT_EQ(wc ? Describe(wc) : "", c.loaded) << c.text << "\n" << printed;
		if (wc) {
			EXPECT_NE(printed.find("1:loaded c.c\n"), std::string::npos);
			EXPECT_FALSE(wc->cached);
		}
		if (c.message[0])
			EXPECT_NE(printed.find(c.message), std::string::npos) << c.text << "\n" << printed;
		FreeWeightConfig(wc);
		EXPECT_EQ(sctest::fx.liveBlocks, base) << c.text;
	}
	Clear();
	EXPECT_EQ(ReadWeightConfig("none.c"), nullptr);
	EXPECT_EQ(printed, "3:counldn't load none.c\n");

	// Deep nesting is refused with a message, not followed down the stack.
	std::string deep = "weight \"a\" ";
	for (int i = 0; i < 100; i++)
		deep += "switch (1) { case 1: ";
	Files({{"c.c", deep}});
	Clear();
	EXPECT_EQ(ReadWeightConfig("c.c"), nullptr);
	EXPECT_NE(printed.find("switches nested deeper than 64"), std::string::npos) << printed;

	// 129 definitions: the first 128 stay, with a warning.
	std::string many;
	for (int i = 0; i < 129; i++)
		many += "weight \"w" + std::to_string(i) + "\" return " + std::to_string(i) + ";\n";
	Files({{"c.c", many}});
	Clear();
	weightconfig_t *wc = ReadWeightConfig("c.c");
	ASSERT_NE(wc, nullptr);
	EXPECT_EQ(wc->numweights, 128);
	EXPECT_EQ(FindFuzzyWeight(wc, "w127"), 127);
	EXPECT_EQ(FindFuzzyWeight(wc, "w128"), -1);
	EXPECT_EQ(printed, "2:file c.c, line 129: too many fuzzy weights\n1:loaded c.c\n");
	FreeWeightConfig(wc);
}

TEST_F(BotFiles, WeightCache) {
	Files({{"a.c", "weight \"x\" return 1;"}, {"bad.c", "weight \"x\" return y;"}});
	weightconfig_t *first = ReadWeightConfig("a.c");
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(ReadWeightConfig("a.c"), first);
	// A cached configuration outlives a free, even with reloading turned on since.
	LibVarSet("bot_reloadCharacters", "1");
	FreeWeightConfig(first);
	weightconfig_t *own = ReadWeightConfig("a.c");
	EXPECT_NE(own, first);
	LibVarSet("bot_reloadCharacters", "0");
	FreeWeightConfig(own);  // its own: freed (the fixture counts the blocks)
	EXPECT_EQ(FindFuzzyWeight(first, "x"), 0);
	// A failed read frees what it had read, whether the cache was on or not.
	EXPECT_EQ(ReadWeightConfig("bad.c"), nullptr);
	// A full cache refuses further files.
	for (int i = 1; i < MAX_WEIGHT_FILES; i++) {
		Files({{"f" + std::to_string(i), "weight \"x\" return 1;"}});
		ASSERT_NE(ReadWeightConfig(("f" + std::to_string(i)).c_str()), nullptr);
	}
	Files({{"last.c", "weight \"x\" return 1;"}});
	Clear();
	EXPECT_EQ(ReadWeightConfig("last.c"), nullptr);
	EXPECT_EQ(printed, "3:weightFileList was full trying to load last.c\n");
	EXPECT_EQ(ReadWeightConfig("a.c"), first);
}

TEST_F(BotFiles, WeightEvaluation) {
	Files({{"e.c", "weight \"steps\" switch (3) { case 2: return 10; case 4: return 20; default: return 30; }\n"
	               "weight \"nested\" switch (1) { case 2: switch (2) { case 10: return 4; default: return 8; }"
	               " default: return 100; }\n"
	               "weight \"balance\" return balance(5, 2, 8);\n"
	               "weight \"ramp\" switch (4) { case 0: return 0; case 10: return balance(10, 10, 20);"
	               " case 20: return 40; default: return 40; }\n"
	               // Case values at the ends of the integer range blend without overflowing.
	               "weight \"far\" switch (1) { case 2147483648: return 10; case 2147483647: return 20;"
	               " default: return 30; }\n"}});
	weightconfig_t *wc = ReadWeightConfig("e.c");
	ASSERT_NE(wc, nullptr) << printed;
	struct Case {
		const char *weight;
		std::vector<std::pair<int, int>> inventory;  // (index, count)
		float want;
	};
	const Case cases[] = {
	    {"steps", {{3, 1}}, 10},  {"steps", {{3, 2}}, 10}, {"steps", {{3, 3}}, 15},
	    {"steps", {{3, 4}}, 30},  {"steps", {{3, 99}}, 30},
	    // A nested switch stands in for its case's leaf.
	    {"nested", {{1, 1}, {2, 0}}, 4}, {"nested", {{1, 1}, {2, 10}}, 8}, {"nested", {{1, 5}}, 100},
	    {"balance", {}, 5},
	    {"ramp", {{4, 5}}, 5},    {"ramp", {{4, 15}}, 25}, {"ramp", {{4, 25}}, 40},
	    {"far", {{1, 5}}, 15},
	};
	for (const Case &c : cases) {
		int inventory[MAX_INVENTORY] = {};
		for (auto [index, count] : c.inventory)
			inventory[index] = count;
		EXPECT_FLOAT_EQ(FuzzyWeight(inventory, wc, FindFuzzyWeight(wc, c.weight)), c.want) << c.weight;
	}
	int inventory[MAX_INVENTORY] = {};
	EXPECT_EQ(FuzzyWeight(inventory, wc, -1), 0);
	EXPECT_EQ(FuzzyWeight(inventory, wc, 5), 0);
	// The undecided evaluation draws balance leaves inside their range, and fixed ones stay.
	float low = 8, high = 2;
	for (int i = 0; i < 200; i++) {
		const float w = FuzzyWeightUndecided(inventory, wc, FindFuzzyWeight(wc, "balance"));
		low = std::min(low, w);
		high = std::max(high, w);
	}
	EXPECT_GE(low, 2);
	EXPECT_LE(high, 8);
	EXPECT_LT(low, 3);
	EXPECT_GT(high, 7);
	inventory[3] = 3;
	EXPECT_FLOAT_EQ(FuzzyWeightUndecided(inventory, wc, FindFuzzyWeight(wc, "steps")), 15);
	inventory[4] = 15;  // halfway between a drawn 10..20 and 40
	const float r = FuzzyWeightUndecided(inventory, wc, FindFuzzyWeight(wc, "ramp"));
	EXPECT_GE(r, 25);
	EXPECT_LE(r, 30);
}

TEST_F(BotFiles, WeightEvolution) {
	const char *text = "weight \"a\" switch (1) { case 1: return balance(4, 0, 10); case 2: switch (2) {"
	                   " default: return balance(1, 0, 2); } default: return 3; }\n";
	Files({{"p1.c", text},
	       {"p2.c", "weight \"a\" switch (1) { case 1: return balance(8, 0, 10); case 2: switch (2) {"
	                " default: return balance(1, 0, 2); } default: return 3; }\n"},
	       {"o1.c", "weight \"a\" switch (1) { case 1: return balance(0, 5, 7); case 2: switch (2) {"
	                " default: return balance(1, 0, 2); } default: return 3; }\n"},
	       {"o2.c", "weight \"a\" switch (1) { case 1: return balance(0, 7, 9); case 2: switch (2) {"
	                " default: return balance(1, 0, 2); } default: return 3; }\n"},
	       {"fixed.c", "weight \"a\" switch (1) { case 1: return 4; case 2: return 1; default: return 3; }\n"},
	       {"short.c", "weight \"a\" switch (1) { case 1: return balance(4, 0, 10); default: switch (2) {"
	                   " default: return balance(1, 0, 2); } }\n"},
	       {"two.c", "weight \"a\" return 1; weight \"b\" return 2;\n"},
	       {"scale.c", text}});
	weightconfig_t *p1 = ReadWeightConfig("p1.c"), *p2 = ReadWeightConfig("p2.c");
	weightconfig_t *o1 = ReadWeightConfig("o1.c"), *o2 = ReadWeightConfig("o2.c");
	ASSERT_TRUE(p1 && p2 && o1 && o2) << printed;
	// The mean of the parents, the output's range widened to hold it when it must.
	InterbreedWeightConfigs(p1, p2, o1);
	EXPECT_EQ(Describe(o1), "a=[1 1:b(6,5,7) 2:[2 d:b(1,0,2)] d:3]");
	InterbreedWeightConfigs(p1, p2, o2);
	EXPECT_EQ(Describe(o2), "a=[1 1:b(6,6,9) 2:[2 d:b(1,0,2)] d:3]");
	Clear();
	InterbreedWeightConfigs(p1, ReadWeightConfig("fixed.c"), o1);
	InterbreedWeightConfigs(p1, ReadWeightConfig("short.c"), o1);
	InterbreedWeightConfigs(p1, ReadWeightConfig("two.c"), o1);
	EXPECT_EQ(printed, "1:loaded fixed.c\n3:cannot interbreed weight configs, unequal balance\n"
	                   "1:loaded short.c\n3:cannot interbreed weight configs, unequal next\n"
	                   "1:loaded two.c\n3:cannot interbreed weight configs, unequal numweights\n");

	// Mutation moves balance leaves by a seeded draw and widens their range to hold the move.
	BotSeedRandom(7);
	const float r1 = BotRandom(), r2 = BotRandom(), r3 = BotRandom(), r4 = BotRandom();
	BotSeedRandom(7);
	EvolveWeightConfig(p1);
	const float w1 = 4 + (r1 < 0.01f ? (r2 - 0.5f) * 2 * 10 : (r2 - 0.5f) * 10);
	const float w2 = 1 + (r3 < 0.01f ? (r4 - 0.5f) * 2 * 2 : (r4 - 0.5f) * 2);
	const fuzzyseperator_t *a = p1->weights[0].firstseperator;
	EXPECT_FLOAT_EQ(a->weight, w1);
	EXPECT_FLOAT_EQ(a->next->child->weight, w2);
	EXPECT_FLOAT_EQ(a->next->next->weight, 3);
	// A leaf with an empty range stays put.
	fuzzyseperator_t *leaf = p1->weights[0].firstseperator;
	leaf->weight = leaf->maxweight = leaf->minweight = 5;
	EvolveWeightConfig(p1);
	EXPECT_TRUE(leaf->weight == 5 && leaf->minweight == 5 && leaf->maxweight == 5);

	// Scaling: a weight's balance leaves to (min + max) x scale within their range, and every
	// range narrowed or widened about its middle.
	weightconfig_t *s = ReadWeightConfig("scale.c");
	ScaleWeight(s, "a", 0.3f);
	EXPECT_EQ(Describe(s), "a=[1 1:b(3,0,10) 2:[2 d:b(0.6,0,2)] d:3]");
	ScaleWeight(s, "a", 5);  // clamped to 1: (0 + 10) x 1
	EXPECT_EQ(Describe(s), "a=[1 1:b(10,0,10) 2:[2 d:b(2,0,2)] d:3]");
	ScaleFuzzyBalanceRange(s, 0.5f);
	EXPECT_EQ(Describe(s), "a=[1 1:b(10,2.5,7.5) 2:[2 d:b(2,0.5,1.5)] d:3]");
	ScaleFuzzyBalanceRange(s, 1000);  // clamped to 100
	EXPECT_EQ(Describe(s), "a=[1 1:b(10,-245,255) 2:[2 d:b(2,-49,51)] d:3]");
}

TEST_F(BotFiles, GeneticSelection) {
	struct Case {
		std::vector<float> ranks;
		int result, parent1, parent2, child;
		const char *prints;
	};
	const Case cases[] = {
	    {{1, 2, 3, 4}, 1, 3, 2, 0, ""},
	    {{5, -1, 3}, 0, 0, 0, 0, "2:GeneticParentsAndChildSelection: too few valid bots\n"},
	    {{4, 0, 0, 0}, 1, 0, 0, 0, ""},  // the drawn start index then the first usable upward
	    {std::vector<float>(257, 1.0f), 0, 0, 0, 0, "2:GeneticParentsAndChildSelection: too many bots\n"},
	};
	for (const Case &c : cases) {
		Clear();
		std::vector<float> ranks = c.ranks;
		int p1 = -1, p2 = -1, child = -1;
		const int result = GeneticParentsAndChildSelection((int)ranks.size(), ranks.data(), &p1, &p2, &child);
		EXPECT_EQ(printed, c.prints);
		EXPECT_EQ(ranks, c.ranks) << "the caller's rankings are left alone";
		if (c.ranks.size() == 4 && c.ranks[0] == 4) {
			// Only the first has a positive ranking; the other two are random but distinct.
			EXPECT_EQ(result, 1);
			EXPECT_EQ(p1, 0);
			EXPECT_NE(p2, 0);
			EXPECT_NE(child, p2);
			EXPECT_NE(child, 0);
			continue;
		}
		EXPECT_EQ(result, c.result);
		EXPECT_EQ(p1, c.parent1);
		EXPECT_EQ(p2, c.parent2);
		EXPECT_EQ(child, c.child);
	}
	// Missing records are refused, not followed.
	Clear();
	float four[] = {1, 2, 3, 4};
	int p1 = 5, p2 = 5;
	EXPECT_EQ(GeneticParentsAndChildSelection(4, four, &p1, &p2, nullptr), 0);
	EXPECT_EQ(GeneticParentsAndChildSelection(4, nullptr, &p1, &p2, &p2), 0);
	EXPECT_EQ(p1, 0);
	EXPECT_EQ(printed, std::string("3:GeneticParentsAndChildSelection: no rankings or results\n") +
	                       "3:GeneticParentsAndChildSelection: no rankings or results\n");
	// Without a positive sum, every usable index is reached from some start; excluded never.
	const float ranks[] = {0, -1, 0, -1};
	bool seen[4] = {};
	for (int i = 0; i < 200; i++)
		seen[GeneticSelection(4, ranks)] = true;
	EXPECT_TRUE(seen[0] && seen[2] && !seen[1] && !seen[3]);
	EXPECT_EQ(GeneticSelection(0, ranks), 0);
}

}  // namespace

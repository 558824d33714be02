// The bot library's entry and library-level functions against a recording import table:
// the version check, the slot order, set-up and shutdown, the not-set-up reports, entity
// numbers, map loading without navigation data and the library log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib_fixture.h"

namespace {

using Slot = void (*)(void);

// Treats the export table as an unbroken run of equally sized function pointers and copies out the
// one at position index; with 8-byte pointers, index 2 takes bytes 16 to 23. The index is not
// checked, so callers must keep it inside the table.
Slot SlotAt(const botlib_export_t *be, int index) {
	Slot s;
	memcpy(&s, (const char *)be + index * sizeof(Slot), sizeof(s));
	return s;
}

// Gives each test a bound export table with the library not yet set up, so a test calls
// Export_BotLibSetup itself, after setting any variables that set-up should read.
class Interface : public ::testing::Test {
protected:
	void SetUp() override {
		bltest::rec = bltest::Recorder{};
		gameDir_ = bltest::StartEngine("interface");
		botlib_import_t imp = bltest::RecordingImport();
		be_ = GetBotLibAPI(BOTLIB_API_VERSION, &imp);
		ASSERT_NE(be_, nullptr);
		// Drops what binding recorded, since tests compare whole print logs by equality.
		bltest::rec.clear();
	}
	void TearDown() override {
		// The result is ignored because a test may never have set the library up or may already
		// have shut it down.
		be_->Export_BotLibShutdown();
		// Variables can be set without any set-up, as EntriesBeforeSetUpReport does, and their
		// blocks must be gone before the count below.
		LibVarDeAllocAll();
		EXPECT_EQ(bltest::rec.zoneBlocks, 0);
	}
	botlib_export_t *be_ = nullptr;
	std::string gameDir_;
};

TEST(BotLibAPI, RefusesAnotherVersion) {
	bltest::rec = bltest::Recorder{};
	botlib_import_t imp = bltest::RecordingImport();
	EXPECT_EQ(GetBotLibAPI(1, &imp), nullptr);
	// Asserted rather than expected because the next lines index the first print.
	ASSERT_EQ(bltest::rec.prints.size(), 1u);
	EXPECT_EQ(bltest::rec.prints[0].first, PRT_ERROR);
	EXPECT_EQ(bltest::rec.prints[0].second, "Mismatched BOTLIB_API_VERSION: expected 2, got 1\n");
	// A matching version is not enough: a null import table is refused too.
	EXPECT_EQ(GetBotLibAPI(2, nullptr), nullptr);
}

TEST_F(Interface, EverySlotInItsPlace) {
	for (int i = 0; i < 134; i++)
		EXPECT_NE(SlotAt(be_, i), nullptr) << "slot " << i;
	// Anchors spread over the table catch a shift that the null check cannot. One extra entry
	// between slots 22 and 37 would leave EA_Crouch at 38, and the rows from 37 on would fail. The
	// casts serve comparison only; nothing is called through Slot.
	const struct {
		int slot;
		Slot fn;
	} places[] = {
	    {0, (Slot)be_->AAS_EntityInfo},
	    {21, (Slot)be_->AAS_PredictClientMovement},
	    {22, (Slot)be_->EA_Command},
	    {37, (Slot)be_->EA_Crouch},
	    {38, (Slot)be_->EA_SelectWeapon},
	    {46, (Slot)be_->BotLoadCharacter},
	    {53, (Slot)be_->BotAllocChatState},
	    {73, (Slot)be_->BotResetGoalState},
	    {102, (Slot)be_->BotResetMoveState},
	    {114, (Slot)be_->BotChooseBestFightWeapon},
	    {120, (Slot)be_->GeneticParentsAndChildSelection},
	    {121, (Slot)Export_BotLibSetup},
	    {125, (Slot)be_->PC_AddGlobalDefine},
	    {129, (Slot)be_->PC_SourceFileAndLine},
	    {130, (Slot)Export_BotLibStartFrame},
	    {133, (Slot)BotExportTest},
	};
	for (const auto &p : places)
		EXPECT_EQ(SlotAt(be_, p.slot), p.fn) << "slot " << p.slot;
}

TEST_F(Interface, EntriesBeforeSetUpReport) {
	// Shutdown reports only through its code, while the three calls further down also print an
	// error, so the empty log is checked before they run.
	EXPECT_EQ(be_->Export_BotLibShutdown(), BLERR_LIBRARYNOTSETUP);
	EXPECT_TRUE(bltest::rec.prints.empty());
	bot_entitystate_t state{};
	EXPECT_EQ(be_->Export_BotLibStartFrame(1), BLERR_LIBRARYNOTSETUP);
	EXPECT_EQ(be_->Export_BotLibLoadMap("q"), BLERR_LIBRARYNOTSETUP);
	EXPECT_EQ(be_->Export_BotLibUpdateEntity(0, &state), BLERR_LIBRARYNOTSETUP);
	EXPECT_EQ(bltest::rec.printed(PRT_ERROR),
	          "BotStartFrame: bot library used before being setup\n"
	          "BotLoadMap: bot library used before being setup\n"
	          "BotUpdateEntity: bot library used before being setup\n");
	// Variables may be set before set-up.
	EXPECT_EQ(be_->Export_BotLibVarSet("maxclients", "8"), 0);
	char buf[16] = "x";
	// Set in lower case and read in upper case: variable names match regardless of case.
	EXPECT_EQ(be_->Export_BotLibVarGet("MAXCLIENTS", buf, sizeof(buf)), 0);
	EXPECT_STREQ(buf, "8");
	// A size of 1 has room only for the terminator, so the value "8" is cut to an empty string.
	EXPECT_EQ(be_->Export_BotLibVarGet("maxclients", buf, 1), 0);
	EXPECT_STREQ(buf, "");
}

TEST_F(Interface, SetUpDefaultsAndEntityNumbers) {
	ASSERT_EQ(be_->Export_BotLibSetup(), BLERR_NOERROR);
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "------- BotLib Initialization -------\nloaded weapons.c\nloaded items.c\n");
	// No variable was set, so these are the defaults.
	EXPECT_EQ(botlibglobals.maxclients, 64);
	EXPECT_EQ(botlibglobals.maxentities, 1024);
	EXPECT_EQ(botlibglobals.botlibsetup, 1);
	EXPECT_EQ(bltest::rec.printed(PRT_FATAL), "");
	bltest::rec.clear();

	bot_entitystate_t state{};
	// In range: the navigation world answers (no file is loaded).
	EXPECT_EQ(be_->Export_BotLibUpdateEntity(1023, &state), BLERR_NOAASFILE);
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "AAS_UpdateEntity: not loaded\n");
	// With 1024 entities the valid numbers are 0 to 1023, so 1024 is the first one refused.
	EXPECT_EQ(be_->Export_BotLibUpdateEntity(1024, &state), BLERR_INVALIDENTITYNUMBER);
	EXPECT_EQ(be_->Export_BotLibUpdateEntity(-1, &state), BLERR_INVALIDENTITYNUMBER);
	EXPECT_EQ(bltest::rec.printed(PRT_ERROR),
	          "BotUpdateEntity: invalid entity number 1024, [0, 1024]\n"
	          "BotUpdateEntity: invalid entity number -1, [0, 1024]\n");

	// A frame succeeds without a map and still advances the library time, but does not initialise
	// navigation.
	EXPECT_EQ(be_->Export_BotLibStartFrame(2.5f), BLERR_NOERROR);
	EXPECT_EQ(be_->AAS_Time(), 2.5f);
	EXPECT_EQ(be_->AAS_Initialized(), 0);

	// Shutdown frees every variable and block and returns to bound.
	bltest::rec.clear();
	EXPECT_EQ(be_->Export_BotLibShutdown(), BLERR_NOERROR);
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "AAS shutdown.\n");
	// Checked here as well as in TearDown, so shutdown alone must have freed the variables,
	// without LibVarDeAllocAll.
	EXPECT_EQ(bltest::rec.zoneBlocks, 0);
	char buf[16] = "x";
	be_->Export_BotLibVarGet("maxclients", buf, sizeof(buf));
	EXPECT_STREQ(buf, "");
	EXPECT_EQ(be_->Export_BotLibShutdown(), BLERR_LIBRARYNOTSETUP);
	EXPECT_EQ(be_->AAS_Time(), 0);
}

TEST_F(Interface, SetUpReadsTheVariablesTheModuleSet) {
	// Must come before set-up, which copies these values into botlibglobals.
	be_->Export_BotLibVarSet("maxclients", "12");
	be_->Export_BotLibVarSet("maxentities", "99999999999");  // saturates, does not wrap
	// Set-up still answers no error although the entity table fails; the failure shows only as a
	// fatal print.
	ASSERT_EQ(be_->Export_BotLibSetup(), BLERR_NOERROR);
	EXPECT_EQ(botlibglobals.maxclients, 12);
	EXPECT_EQ(botlibglobals.maxentities, INT_MAX);
	// No table of that size exists: reported, and the library stays usable.
	EXPECT_NE(bltest::rec.printed(PRT_FATAL).find("AAS_Setup: no memory"), std::string::npos);
	EXPECT_EQ(be_->Export_BotLibStartFrame(1), BLERR_NOERROR);
}

TEST_F(Interface, MapWithoutNavigationData) {
	ASSERT_EQ(be_->Export_BotLibSetup(), BLERR_NOERROR);
	bltest::rec.clear();
	EXPECT_EQ(be_->Export_BotLibLoadMap("nomap"), BLERR_CANNOTOPENAASFILE);
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "------------ Map Loading ------------\ntrying to load maps/nomap.aas\n");
	EXPECT_EQ(bltest::rec.printed(PRT_FATAL), "can't open maps/nomap.aas\n");
	EXPECT_EQ(be_->Export_BotLibStartFrame(0.1f), BLERR_NOERROR);
	EXPECT_EQ(be_->AAS_Initialized(), 0);
	// Navigation queries answer with their empty results.
	vec3_t p = {0, 0, 0};
	// The 7s are markers: a query that finds no areas must leave the caller's array unwritten.
	int areas[4] = {7, 7, 7, 7};
	EXPECT_EQ(be_->AAS_PointAreaNum(p), 0);
	EXPECT_EQ(be_->AAS_BBoxAreas(p, p, areas, 4), 0);
	EXPECT_EQ(areas[0], 7);
	aas_entityinfo_t info;
	// Filled with non-zero bytes so that the zeros read back prove the call wrote them.
	memset(&info, 0x5a, sizeof(info));
	be_->AAS_EntityInfo(0, &info);
	EXPECT_EQ(info.valid, 0);
	EXPECT_EQ(info.number, 0);
	EXPECT_EQ(be_->PC_LoadSourceHandle("x.cfg"), 0);
	// Goal states exist without navigation; choosing a goal on the map finds nothing.
	const int gs = be_->BotAllocGoalState(0);
	// The first goal state handle is 1, not 0.
	EXPECT_EQ(gs, 1);
	int inventory[256] = {};
	EXPECT_EQ(be_->BotChooseLTGItem(gs, p, inventory, 0), 0);
	EXPECT_EQ(be_->BotLoadWeaponWeights(1, "w.c"), BLERR_CANNOTLOADWEAPONWEIGHTS);
}

TEST_F(Interface, LogFollowsDeveloperAndLog) {
	be_->Export_BotLibVarSet("bot_developer", "1");
	be_->Export_BotLibVarSet("log", "1");
	ASSERT_EQ(be_->Export_BotLibSetup(), BLERR_NOERROR);
	EXPECT_EQ(botDeveloper, 1);
	EXPECT_TRUE(std::filesystem::exists(gameDir_ + "/botlib.log"));
	EXPECT_NE(bltest::rec.printed(PRT_MESSAGE).find("Opened log botlib.log\n"), std::string::npos);
	bltest::rec.clear();
	EXPECT_EQ(be_->Export_BotLibShutdown(), BLERR_NOERROR);
	EXPECT_NE(bltest::rec.printed(PRT_MESSAGE).find("Closed log botlib.log\n"), std::string::npos);

	// bot_developer alone opens nothing.
	std::filesystem::remove(gameDir_ + "/botlib.log");
	// Shutdown freed both variables, so bot_developer is set again and log stays unset.
	be_->Export_BotLibVarSet("bot_developer", "1");
	ASSERT_EQ(be_->Export_BotLibSetup(), BLERR_NOERROR);
	EXPECT_FALSE(std::filesystem::exists(gameDir_ + "/botlib.log"));
}

TEST(BotLibClock, CountsFromTheFirstCall) {
	const int first = Sys_MilliSeconds();
	EXPECT_GE(first, 0);
	// Holds only if the clock's first call in this process came less than a second earlier.
	EXPECT_LT(first, 1000);
	// Equality is allowed because both calls can fall in the same millisecond.
	EXPECT_GE(Sys_MilliSeconds(), first);
}

}  // namespace

// Weapons: the weapon configuration's blocks, limits and errors, the records handed to the
// game module, weapon states with their weight files, and the best fight weapon, on small
// files and on the sample game's files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "botfiles_fixture.h"
#include "botlib/be_ai_weap.h"
#include "botlib/be_ai_weight.h"
#include "botlib/l_libvar.h"
#include "script_fixture.h"

namespace {

using bftest::BotFiles;
using bftest::printed;

// The name bolt is defined twice on purpose: weapons that use it show damage 10, so the first
// definition wins. Having three blocks also lets a limit of 2 be exceeded.
const char *kProjectiles = "projectileinfo { name \"bolt\" damage 10 radius 1.5 }\n"
                           "projectileinfo { name \"shell\" damage 80 bouncestop 0.25 }\n"
                           "projectileinfo { name \"bolt\" damage 99 }\n";

// The defined weapons as "number:name/projectile(damage)".
std::string Describe(const weaponconfig_t *wc) {
	// Builds the text in slot order, which lets one string comparison check which weapons exist
	// and which projectile each was joined to. The damage comes from the projectile record held
	// inside the weapon, so it tells the two bolts apart. A configuration without weapons gives an
	// empty string.
	std::string out;
	for (int i = 0; i < wc->numweapons; i++) {
		const weaponinfo_t &w = wc->weaponinfo[i];
		if (!w.valid)
			continue;
		out += (out.empty() ? "" : " ") + std::to_string(w.number) + ":" + w.name + "/" + w.proj.name + "(" +
		       std::to_string(w.proj.damage) + ")";
	}
	return out;
}

// One load: the file text, the library variables set before it, and the outcome expected.
struct ConfigCase {
	std::string text;
	std::map<std::string, std::string> vars;
	const char *loaded;   // the description, or null when the load fails
	const char *message;  // a message the load must print, or ""
};

TEST_F(BotFiles, WeaponConfiguration) {
	const std::string gun = "weaponinfo { number 1 name \"gun\" projectile \"bolt\" }\n";
	// Weapon numbers must lie below the limit: 32 is refused by default, and 4 once max_weaponinfo
	// is 4. Projectile names are matched with case, so "Bolt" does not find "bolt". An empty file
	// still loads, with a warning.
	const ConfigCase cases[] = {
	    {std::string(kProjectiles) + gun +
	         "weaponinfo { number 2 name \"cannon\" projectile \"shell\" recoil { 1, 2, 3 } speed 700.5 }\n",
	     {}, "1:gun/bolt(10) 2:cannon/shell(80)", "1:loaded w.c\n"},
	    // A second block with one number replaces the first; blocks come in any order.
	    {gun + "weaponinfo { number 1 name \"gun2\" projectile \"shell\" }\n" + kProjectiles, {}, "1:gun2/shell(80)",
	     ""},
	    {"", {}, "", "2:no weapon info loaded\n1:loaded w.c\n"},
	    {"weaponinfo { number 32 name \"x\" projectile \"bolt\" }", {}, nullptr,
	     "3:weapon info number 32 out of range in w.c\n"},
	    {"weaponinfo { number 4 name \"x\" projectile \"bolt\" }", {{"max_weaponinfo", "4"}}, nullptr,
	     "3:weapon info number 4 out of range in w.c\n"},
	    {"weaponinfo { number -1 name \"x\" projectile \"bolt\" }", {}, nullptr,
	     "3:weapon info number -1 out of range in w.c\n"},
	    {kProjectiles, {{"max_projectileinfo", "2"}}, nullptr, "3:more than 2 projectiles defined in w.c\n"},
	    {"bulletinfo { }", {}, nullptr, "3:unknown definition bulletinfo in w.c\n"},
	    {"weaponinfo { number 1 projectile \"bolt\" }", {}, nullptr, "3:weapon 1 has no name in w.c\n"},
	    {"weaponinfo { number 1 name \"gun\" }", {}, nullptr, "3:weapon gun has no projectile in w.c\n"},
	    {std::string(kProjectiles) + "weaponinfo { number 1 name \"gun\" projectile \"Bolt\" }", {}, nullptr,
	     "3:weapon gun uses undefined projectile in w.c\n"},
	    {"weaponinfo { number 1 colour 3 }", {}, nullptr, "unknown structure field colour"},
	    {"projectileinfo { name \"p\" damage 1.5 }", {}, nullptr, "unexpected float"},
	    {"weaponinfo { number 1 name \"gun\" projectile \"bolt\"", {}, nullptr, "couldn't read expected token"},
	};
	for (const ConfigCase &c : cases) {
		// Drops the messages of the case before, so the search below can find only what this load
		// printed.
		Clear();
		Files({{"w.c", c.text}});
		// The limits are read during the load, so the variables have to be set first.
		for (const auto &v : c.vars)
			LibVarSet(v.first.c_str(), v.second.c_str());
		weaponconfig_t *wc = LoadWeaponConfig("w.c");
		if (c.loaded) {
			// Stops the test on null, because Describe reads through the pointer.
			ASSERT_NE(wc, nullptr) << c.text << "\n" << printed;
			EXPECT_EQ(Describe(wc), c.loaded) << c.text;
		} else {
			EXPECT_EQ(wc, nullptr) << c.text;
		}
		if (c.message[0])
			EXPECT_NE(printed.find(c.message), std::string::npos) << c.text << "\n" << printed;
		// Removes this case's limits, so that the next case runs with the defaults. The block
		// count after it covers the refused loads as well: an error halfway through a file must
		// not leave a block behind.
		LibVarDeAllocAll();
		EXPECT_EQ(sctest::fx.liveBlocks, 0) << c.text;  // the configuration is per-map memory
	}
	Clear();
	EXPECT_EQ(LoadWeaponConfig("none.c"), nullptr);
	EXPECT_EQ(printed, "3:counldn't load none.c\n");
	// Set-up fails on it with code 12.
	LibVarSet("weaponconfig", "none.c");
	Clear();
	EXPECT_EQ(BotSetupWeaponAI(), BLERR_CANNOTLOADWEAPONCONFIG);
	EXPECT_EQ(printed, "3:counldn't load none.c\n4:couldn't load the weapon config\n");
}

TEST_F(BotFiles, WeaponStatesAndInfo) {
	Files({{"weapons.c", std::string(kProjectiles) +
	                         "weaponinfo { number 1 name \"gun\" projectile \"bolt\" offset { 1, 2, 3 } }\n"
	                         "weaponinfo { number 2 name \"cannon\" projectile \"shell\" level 3 }\n"},
	       {"w.c", "weight \"gun\" return 1;"}});
	// No variable names a configuration here, so set-up loads the default, weapons.c.
	ASSERT_EQ(BotSetupWeaponAI(), BLERR_NOERROR) << printed;
	const int ws = BotAllocWeaponState();
	ASSERT_EQ(ws, 1);
	weaponinfo_t info;
	// The fill pattern shows that the whole record is written: recoil, which the cannon's block
	// never sets, must come back as 0 and not as leftover bytes.
	memset(&info, 0x55, sizeof(info));
	BotGetWeaponInfo(ws, 2, &info);
	EXPECT_EQ(info.valid, 1);
	EXPECT_EQ(info.number, 2);
	EXPECT_EQ(info.level, 3);
	EXPECT_STREQ(info.name, "cannon");
	EXPECT_STREQ(info.proj.name, "shell");
	EXPECT_FLOAT_EQ(info.proj.bouncestop, 0.25f);
	EXPECT_EQ(info.recoil[0], 0);
	BotGetWeaponInfo(ws, 1, &info);
	EXPECT_FLOAT_EQ(info.offset[2], 3);
	EXPECT_FLOAT_EQ(info.proj.radius, 1.5f);
	// Number 3 is within range but undefined. It is not refused: an empty record with valid 0 is
	// copied out, so callers have to look at that field.
	BotGetWeaponInfo(ws, 3, &info);
	EXPECT_EQ(info.valid, 0);
	EXPECT_STREQ(info.name, "");
	Clear();
	memset(&info, 0x55, sizeof(info));
	// Numbers 0 and 32 lie outside the range, and state 9 was never allocated. These calls print
	// and leave the caller's record untouched, unlike the undefined number above.
	BotGetWeaponInfo(ws, 0, &info);
	BotGetWeaponInfo(ws, 32, &info);
	BotGetWeaponInfo(9, 1, &info);
	EXPECT_EQ(printed, "3:weapon number out of range\n3:weapon number out of range\n4:invalid weapon state 9\n");
	EXPECT_EQ(info.valid, 0x55555555) << "nothing copied";

	// States: 64 of them; bad handles print and do nothing.
	for (int i = 2; i <= MAX_WEAPONSTATES; i++)
		EXPECT_EQ(BotAllocWeaponState(), i);
	EXPECT_EQ(BotAllocWeaponState(), 0);
	Clear();
	BotFreeWeaponState(0);
	BotFreeWeaponState(65);
	BotFreeWeaponState(64);
	// The second free finds a handle in range with no state behind it, hence the other message.
	BotFreeWeaponState(64);
	EXPECT_EQ(printed, "4:weapon state handle 0 out of range\n4:weapon state handle 65 out of range\n"
	                   "4:invalid weapon state 64\n");
	// The weight file exists, so the failure here comes from the freed state.
	EXPECT_EQ(BotLoadWeaponWeights(64, "w.c"), BLERR_CANNOTLOADWEAPONWEIGHTS);
	// A missing weight file: code 11, no weapon chosen, and freeing stays safe.
	Clear();
	EXPECT_EQ(BotLoadWeaponWeights(ws, "none.c"), BLERR_CANNOTLOADWEAPONWEIGHTS);
	EXPECT_EQ(printed, "3:counldn't load none.c\n4:couldn't load weapon config none.c\n");
	int inventory[MAX_INVENTORY] = {};
	EXPECT_EQ(BotChooseBestFightWeapon(ws, inventory), 0);
	EXPECT_EQ(BotLoadWeaponWeights(ws, nullptr), BLERR_CANNOTLOADWEAPONWEIGHTS);
	EXPECT_EQ(BotLoadWeaponWeights(ws, "w.c"), BLERR_NOERROR);
	EXPECT_EQ(BotChooseBestFightWeapon(ws, nullptr), 0);
	// The gun's weight is a constant 1, so it is chosen even with an empty inventory. The cannon
	// has no weight in the file and is passed over.
	EXPECT_EQ(BotChooseBestFightWeapon(ws, inventory), 1);
	BotFreeWeaponState(ws);
	// Resetting a freed handle must do no harm, and choosing with it gives 0.
	BotResetWeaponState(ws);
	EXPECT_EQ(BotChooseBestFightWeapon(ws, inventory), 0);
	// Without a configuration the weights load but give code 12.
	BotShutdownWeaponAI();
	// States 2 to 63 were still allocated at the shutdown. Getting handle 1 again shows that the
	// shutdown cleared the table.
	const int again = BotAllocWeaponState();
	EXPECT_EQ(again, 1);
	EXPECT_EQ(BotLoadWeaponWeights(again, "w.c"), BLERR_CANNOTLOADWEAPONCONFIG);
	EXPECT_EQ(BotChooseBestFightWeapon(again, inventory), 0);
}

TEST_F(BotFiles, BestFightWeapon) {
	// The number in each switch is an inventory index, so a depends on inventory[1] and b on
	// inventory[2]. The weight of 100 for "z" would win if names without a weapon were not
	// ignored.
	Files({{"weapons.c", std::string(kProjectiles) +
	                         "weaponinfo { number 1 name \"a\" projectile \"bolt\" }\n"
	                         "weaponinfo { number 2 name \"b\" projectile \"bolt\" }\n"
	                         "weaponinfo { number 3 name \"c\" projectile \"bolt\" }\n"},
	       // c has no weight; "z" names no weapon.
	       {"w.c", "weight \"z\" return 100;\n"
	               "weight \"a\" switch (1) { case 1: return 0; default: return 10; }\n"
	               "weight \"b\" switch (2) { case 1: return 0; case 5: return 20; default: return 10; }\n"}});
	ASSERT_EQ(BotSetupWeaponAI(), BLERR_NOERROR);
	const int ws = BotAllocWeaponState();
	ASSERT_EQ(BotLoadWeaponWeights(ws, "w.c"), BLERR_NOERROR);
	struct Case {
		int have_a, have_b;
		int want;
	};
	// b's weight rises from 0 at 1 to 20 at 5 and is 10 from 5 on; a tie with a's 10 keeps the
	// lower slot, and weights of 0 choose nothing.
	const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 3, 1}, {1, 4, 2}, {1, 9, 1}, {0, 9, 2}};
	for (const Case &c : cases) {
		int inventory[MAX_INVENTORY] = {};
		inventory[1] = c.have_a;
		inventory[2] = c.have_b;
		EXPECT_EQ(BotChooseBestFightWeapon(ws, inventory), c.want) << c.have_a << " " << c.have_b;
	}
}

// The sample game's weapons with the sample bots' weapon weights.
TEST_F(BotFiles, SampleWeapons) {
	// Has to come before set-up, which reads weapons.c from these files.
	bftest::InstallSampleFiles();
	ASSERT_EQ(BotSetupWeaponAI(), BLERR_NOERROR) << printed;
	// The whole output is compared, so a warning while loading the sample files fails the test.
	EXPECT_EQ(printed, "1:loaded weapons.c\n");
	EXPECT_EQ(Describe(BotWeaponConfig()), "1:Blaster/bolt(12) 2:Launcher/shell(80)");
	const int ws = BotAllocWeaponState();
	ASSERT_EQ(BotLoadWeaponWeights(ws, "bots/sample_w.c"), BLERR_NOERROR) << printed;
	struct Case {
		int blaster, cells, launcher, rockets;
		int want;
	};
	// A weapon counts only with its ammunition: the blaster without cells gives 0, and the
	// launcher without rockets leaves the blaster chosen. With both usable the launcher wins.
	const Case cases[] = {
	    {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 10, 0, 0, 1}, {1, 10, 1, 0, 1}, {1, 10, 1, 5, 2}, {0, 0, 1, 2, 2},
	};
	for (const Case &c : cases) {
		int inventory[MAX_INVENTORY] = {};
		// These indices have to agree with the ones the sample weight file switches on.
		inventory[10] = c.blaster;
		inventory[20] = c.cells;
		inventory[11] = c.launcher;
		inventory[21] = c.rockets;
		EXPECT_EQ(BotChooseBestFightWeapon(ws, inventory), c.want) << c.blaster << c.cells << c.launcher << c.rockets;
	}
	// The item weights read too.
	weightconfig_t *items = ReadWeightConfig("bots/sample_i.c");
	// Stops on null, since the lookup and the evaluation below both use the configuration.
	ASSERT_NE(items, nullptr) << printed;
	int inventory[MAX_INVENTORY] = {};
	inventory[1] = 75;
	EXPECT_FLOAT_EQ(FuzzyWeight(inventory, items, FindFuzzyWeight(items, "item_sample_vial")), 70);
}

}  // namespace

// The navigation tests' in-process fixture: the bot library bound to the recording import
// table, set up with chosen library variables, with a tool world loaded from the base path
// and the tool's listing of its areas at hand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib_fixture.h"
#include "nav_fixture.h"

namespace navtest {

class NavWorld : public ::testing::Test {
protected:
	void SetUp() override {
		bltest::rec = bltest::Recorder{};
		home_ = bltest::StartEngine("navworld");
		base_ = bltest::BaseGameFolder("navworld");
		botlib_import_t imp = bltest::RecordingImport();
		be_ = GetBotLibAPI(BOTLIB_API_VERSION, &imp);
		ASSERT_NE(be_, nullptr);
	}
	void TearDown() override {
		be_->Export_BotLibShutdown();
		LibVarDeAllocAll();
		EXPECT_EQ(bltest::rec.zoneBlocks, 0);
	}
	// Sets the library up with the variables ("NAME VALUE" pairs) and loads the world.
	void Start(const std::string &description, const std::vector<std::string> &libvars = {}) {
		const std::string listing = MakeNav(base_, "w", description, {"--list"});
		areas_ = ParseListing(listing);
		for (size_t i = 0; i + 1 < libvars.size(); i += 2)
			be_->Export_BotLibVarSet(libvars[i].c_str(), libvars[i + 1].c_str());
		ASSERT_EQ(be_->Export_BotLibSetup(), BLERR_NOERROR);
		be_->Export_BotLibVarSet("sv_mapChecksum", MapChecksum(base_ + "/maps/w.bsp").c_str());
		ASSERT_EQ(be_->Export_BotLibLoadMap("w"), BLERR_NOERROR) << bltest::rec.printed();
		bltest::rec.clear();
	}
	int At(float x, float y, float z) const { return AreaAt(areas_, x, y, z); }
	// Library frames from time on, 0.05 s apart, until the world is initialised (a tool
	// world without reachabilities computes them, a frame per area); the frames it took.
	int Complete(float time = 1) {
		int frames = 0;
		while (!be_->AAS_Initialized() && frames < 100000) {
			be_->Export_BotLibStartFrame(time + 0.05f * (float)frames);
			frames++;
		}
		EXPECT_EQ(be_->AAS_Initialized(), 1);
		return frames;
	}

	botlib_export_t *be_ = nullptr;
	std::string base_, home_;  // the game folders of the base and home paths
	std::vector<ToolArea> areas_;
};

}  // namespace navtest

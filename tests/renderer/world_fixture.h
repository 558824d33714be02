// world_fixture.h: the world loader over the front end linked in directly (image_host.h):
// maps from the map writer (tools/make_map.py) in a temporary folder, and a registration
// over them with the sample arena's shader scripts.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "image_host.h"

namespace wtest {

struct Setting {
	const char *name;
	const char *value;
};

class WorldTest : public ::testing::Test {
protected:
	void TearDown() override;
	// A registration: images, the arena's shader scripts, the model registry, over these
	// files (game paths to contents) with the settings.
	static void Begin(const std::map<std::string, std::string> &files, const std::vector<Setting> &settings = {});
};

// A file's contents.
std::string ReadText(const std::string &path);
std::string Bytes(const std::string &path);
// Writes a map from a description with the map writer; its path.
std::string MakeMap(const std::string &name, const std::string &desc);
// One run of the writer: the good map as "good" and a damaged copy per entry.
std::map<std::string, std::string> MakeMaps(const std::string &desc,
                                            const std::vector<std::pair<std::string, std::vector<std::string>>> &copies);
// Everything printed, joined.
std::string Printed(void);

}  // namespace wtest

// The file system over a fresh temporary base and home path, for the tests of the event
// journal and the configuration writer. One file system serves the whole test program:
// when another test started it already, that one is used.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine_fixture.h"
#include "temp_dir.h"

namespace lftest {

// The home path's game folder, where files are written.
inline std::string HomeGameDir() {
	if (!FS_Initialized()) {
		const std::string root = MakeTempFolder("lf_events_");
		if (root.empty())
			abort();
		const std::string base = root + "/install", home = root + "/home";
		mkdir(base.c_str(), 0755);
		mkdir((base + "/base").c_str(), 0755);
		mkdir(home.c_str(), 0755);
		mkdir((home + "/base").c_str(), 0755);
		std::ofstream(base + "/base/default.cfg") << "// defaults\n";
		Cvar_Set("fs_basePath", base.c_str());
		Cvar_Set("fs_homePath", home.c_str());
		PrintCapture quiet;
		FS_InitFilesystem();
	}
	return std::string(FS_GetHomePath()) + "/" + FS_GetCurrentGameDir();
}

inline std::string ReadWhole(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// Runs one command line at once and returns what it printed, without colour escapes.
inline std::string Exec(const std::string &line) {
	PrintCapture capture;
	Cmd_ExecuteString(line.c_str());
	return Plain(capture.text());
}

}  // namespace lftest

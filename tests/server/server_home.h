// The file system over a fresh temporary folder that is both base and home path, started
// once per test program, for the server tests that read and write real files.
#pragma once

#include <string>

#include "engine_fixture.h"
#include "filesystem/files.h"
#include "program_runner.h"

namespace svtest {

// The home path (started on first use).
inline std::string HomePath() {
	if (!FS_Initialized()) {
		com_dedicatedProgram = true;
		lftest::InitCore();
		const std::string root = lftest::MakeTempDir("svhome");
		lftest::WriteFile(root + "/base/default.cfg", "// defaults\n");
		Cvar_Get("fs_basePath", "", CVAR_INIT);
		Cvar_Get("fs_homePath", "", CVAR_INIT);
		Cvar_Set2("fs_basePath", root.c_str(), true);
		Cvar_Set2("fs_homePath", root.c_str(), true);
		lftest::PrintCapture quiet;
		FS_Restart(0);
	}
	return FS_GetHomePath();
}

// The home path's current game folder.
inline std::string GameDir() {
	const std::string home = HomePath();  // first: it starts the file system
	return home + "/" + FS_GetCurrentGameDir();
}

}  // namespace svtest

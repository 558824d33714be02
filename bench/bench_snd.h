// The sound benchmarks' ground: the engine core, a fresh temporary base path with a
// default.cfg, the project's sound generators, and the file system started on that path.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_core.h"
#include "filesystem/files.h"

// The core up and an empty game folder under a fresh temporary root; the root.
inline std::string BenchSoundRoot(void) {
	BenchStartCore(64 << 20, 64 << 20);
	char dir[] = "/tmp/lf_bench_snd_XXXXXX";
	if (!mkdtemp(dir))
		abort();
	const std::string root = dir;
	std::filesystem::create_directories(root + "/base");
	FILE *f = fopen((root + "/base/default.cfg").c_str(), "wb");
	fputs("// defaults\n", f);
	fclose(f);
	return root;
}

// tools/make_wav.py OUT OPTIONS, as a command to run.
inline std::string BenchMakeWav(const std::string &out, const std::string &options) {
	std::string source = __FILE__;
	source = source.substr(0, source.rfind('/'));
	source = source.substr(0, source.rfind('/'));
	return "python3 '" + source + "/tools/make_wav.py' '" + out + "' " + options;
}

// The file system on the root, home below it.
inline void BenchStartSoundFS(const std::string &root) {
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Set2("fs_basePath", root.c_str(), true);
	Cvar_Set2("fs_homePath", (root + "/home").c_str(), true);
	FS_Restart(0);
}

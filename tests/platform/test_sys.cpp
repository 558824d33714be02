// The system services over POSIX: clocks and sleeping, files and listings, libraries,
// random bytes, the home path, game detection and the renderer's two platform slots.
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "filesystem/fs_fixture.h"
#include "core/common_misc.h"
#include "platform/sys.h"

using fstest::WriteFile;

// ---- A controllable getrandom -------------------------------------------------------------
// Defined in the test program, it takes the place of the C library's for the engine code
// linked in, so the random source can be made to fail, to stall or to give known bytes.
namespace {
enum class RandomMode { System, Fail, Empty, Pattern };
RandomMode randomMode = RandomMode::System;
int randomCalls = 0;
}  // namespace

extern "C" ssize_t getrandom(void *buf, size_t buflen, unsigned int flags) {
	static unsigned char next;
	randomCalls++;
	switch (randomMode) {
	case RandomMode::Fail:
		errno = ENOSYS;
		return -1;
	case RandomMode::Empty:
		return 0;
	case RandomMode::Pattern: {
		if (randomCalls % 3 == 1) {
			errno = EINTR;
			return -1;
		}
		if (randomCalls == 2)
			next = 0;
		const size_t n = buflen < 7 ? buflen : 7;
		for (size_t i = 0; i < n; i++)
			((unsigned char *)buf)[i] = next++;
		return (ssize_t)n;
	}
	default:
		return syscall(SYS_getrandom, buf, buflen, flags);
	}
}

namespace {

std::vector<std::string> Listing(const std::string &dir, const char *ext, const char *filter, bool subs = false) {
	int n = -1;
	char **list = Sys_ListFiles(dir.c_str(), ext, filter, &n, subs);
	std::vector<std::string> names;
	for (int i = 0; i < n; i++)
		names.push_back(list[i]);
	if (!n)
		EXPECT_EQ(list, nullptr);
	Sys_FreeFileList(list);
	return names;
}

std::set<std::string> AsSet(const std::vector<std::string> &v) {
	return {v.begin(), v.end()};
}

}  // namespace

TEST(Sys, ClockAndSleep) {
	const int t0 = Sys_Milliseconds();
	const int64_t u0 = Sys_Microseconds();
	Sys_Sleep(30);
	EXPECT_GE(Sys_Milliseconds() - t0, 30);
	EXPECT_GE(Sys_Microseconds() - u0, 30000);
	const int t1 = Sys_Milliseconds();
	Sys_Sleep(0);
	// No sleep at all, yet a loaded machine may hold the thread back for a while.
	EXPECT_LT(Sys_Milliseconds() - t1, 1000);
}

TEST(Sys, FOpenRefusesNamesOtherHostsWouldChange) {
	const std::string dir = fstest::TempDir("fopen");
	for (const char *bad : {"/x.", "/x ", ""}) {
		const std::string path = bad[0] ? dir + bad : std::string();
		EXPECT_EQ(Sys_FOpen(path.c_str(), "wb"), nullptr) << bad;
	}
	EXPECT_FALSE(fstest::Exists(dir + "/x."));
	EXPECT_EQ(Sys_FOpen(dir.c_str(), "rb"), nullptr);  // a folder is no file
	FILE *f = Sys_FOpen((dir + "/ok.txt").c_str(), "wb");
	ASSERT_NE(f, nullptr);
	fputs("12345", f);
	fclose(f);

	unsigned size;
	int64_t mtime, ctime;
	EXPECT_TRUE(Sys_GetFileStats((dir + "/ok.txt").c_str(), &size, &mtime, &ctime));
	EXPECT_EQ(size, 5u);
	EXPECT_GT(mtime, 0);
	EXPECT_FALSE(Sys_GetFileStats((dir + "/none").c_str(), &size, &mtime, &ctime));
	EXPECT_EQ(size, 0u);
	EXPECT_EQ(mtime, 0);
	EXPECT_EQ(ctime, 0);

	EXPECT_FALSE(Sys_ResetReadOnlyAttribute((dir + "/ok.txt").c_str()));
	chmod((dir + "/ok.txt").c_str(), 0444);
	EXPECT_TRUE(Sys_ResetReadOnlyAttribute((dir + "/ok.txt").c_str()));
	struct stat st;
	stat((dir + "/ok.txt").c_str(), &st);
	EXPECT_TRUE(st.st_mode & S_IWUSR);
	EXPECT_EQ(Sys_Mkdir((dir + "/sub").c_str()), 0);
	EXPECT_NE(Sys_Mkdir((dir + "/sub").c_str()), 0);
}

TEST(Sys, Listings) {
	fstest::InitEngine();
	const std::string dir = fstest::TempDir("list");
	for (const char *f : {"a.cfg", "B.CFG", "a.cfg.bak", "a.ceg", "noext", "cfg/x.cfg", "cfg/deep/y.cfg", "autoexec.cfg"})
		WriteFile(dir + "/" + f, "x");
	std::filesystem::create_directories(dir + "/z.pk3dir");

	EXPECT_EQ(Listing(dir, ".cfg", nullptr), (std::vector<std::string>{"B.CFG", "a.cfg", "autoexec.cfg"}));
	EXPECT_EQ(AsSet(Listing(dir, ".c?g", nullptr)), (std::set<std::string>{"B.CFG", "a.ceg", "a.cfg", "autoexec.cfg"}));
	EXPECT_EQ(AsSet(Listing(dir, "/", nullptr)), (std::set<std::string>{".", "..", "cfg", "z.pk3dir"}));
	EXPECT_EQ(AsSet(Listing(dir, ".cfg", nullptr, true)), (std::set<std::string>{}));
	EXPECT_EQ(AsSet(Listing(dir, "", nullptr, true)), (std::set<std::string>{".", "..", "cfg", "z.pk3dir"}));
	EXPECT_EQ(Listing(dir + "/missing", ".cfg", nullptr).size(), 0u);

	// A filter walks the tree; names are relative, the top-level ones begin with '/'. The
	// filter succeeds once it is used up, so a.cfg.bak matches *.cfg too.
	EXPECT_EQ(AsSet(Listing(dir, nullptr, "*.cfg")), (std::set<std::string>{"/a.cfg", "/B.CFG", "/a.cfg.bak",
	                                                                        "/autoexec.cfg", "cfg/x.cfg", "cfg/deep/y.cfg"}));
	EXPECT_EQ(AsSet(Listing(dir, nullptr, "cfg\\d*")), (std::set<std::string>{"cfg/deep", "cfg/deep/y.cfg"}));
	EXPECT_EQ(AsSet(Listing(dir, nullptr, "?[a-b].c[e]g")), (std::set<std::string>{"/a.ceg"}));
	// After a star, brackets are literal text.
	EXPECT_EQ(AsSet(Listing(dir, nullptr, "*/[a-b].c[e]g")), (std::set<std::string>{}));
}

TEST(Sys, WildcardRules) {
	EXPECT_TRUE(Com_FilterPath("*.cfg", "a.CFG"));
	EXPECT_TRUE(Com_FilterPath("map_[a-c]*", "MAP_b1"));
	EXPECT_TRUE(Com_FilterPath("ab", "abc"));  // the filter may end first
	EXPECT_FALSE(Com_FilterExt("ab", "abc"));   // the extension filter may not
	EXPECT_TRUE(Com_FilterPath("maps\\*", "maps/a1.bsp"));
	EXPECT_FALSE(Com_FilterPath("[x", "x"));    // a set without its end fails
	EXPECT_TRUE(Com_FilterExt("c?g", "cfg"));
	EXPECT_TRUE(Com_HasPatterns("a*"));
	EXPECT_FALSE(Com_HasPatterns("abc"));
}

TEST(Sys, Libraries) {
	fstest::InitEngine();
	EXPECT_EQ(Sys_LoadLibrary(nullptr), nullptr);
	EXPECT_EQ(Sys_LoadLibrary(""), nullptr);
	// The refusal names the refused name's own extension.
	struct Refused {
		const char *name, *ext;
	} refused[] = {{"default.cfg", "cfg"}, {"base/ygame.TXT", "TXT"}, {"noextension", ""}, {"dir.d/noext", ""}};
	for (const Refused &c : refused) {
		EXPECT_EQ(FS_ERROR_LEVEL(Sys_LoadLibrary(c.name)), 2) << c.name;
		EXPECT_EQ(fstest::lastFatal, std::string("Sys_LoadLibrary: Unable to load library with '") + c.ext +
		                                 "' extension")
		    << c.name;
	}
	void *m = Sys_LoadLibrary("libm.so.6");
	ASSERT_NE(m, nullptr);
	Sys_LoadFunctionErrors();
	auto cosine = (double (*)(double))Sys_LoadFunction(m, "cos");
	ASSERT_NE(cosine, nullptr);
	EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
	EXPECT_EQ(Sys_LoadFunctionErrors(), 0);
	EXPECT_EQ(Sys_LoadFunction(m, "no_such_symbol_here"), nullptr);
	EXPECT_EQ(Sys_LoadFunction(nullptr, "cos"), nullptr);
	EXPECT_EQ(Sys_LoadFunction(m, ""), nullptr);
	EXPECT_EQ(Sys_LoadFunctionErrors(), 3);
	EXPECT_EQ(Sys_LoadFunctionErrors(), 0);
	Sys_UnloadLibrary(m);
	Sys_UnloadLibrary(nullptr);
	EXPECT_EQ(Sys_LoadLibrary("/nonexistent/lib.so"), nullptr);
}

TEST(Sys, RandomBytesAndPaths) {
	byte a[64] = {}, b[64] = {};
	EXPECT_TRUE(Sys_RandomBytes(a, sizeof(a)));
	EXPECT_TRUE(Sys_RandomBytes(b, sizeof(b)));
	EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
	// Interruptions and short reads are ridden out; a failing or empty source is a failure.
	randomMode = RandomMode::Pattern;
	randomCalls = 0;
	byte key[128];
	EXPECT_TRUE(Sys_RandomBytes(key, sizeof(key)));
	EXPECT_GT(randomCalls, 128 / 7);
	for (int i = 0; i < 128; i++)
		ASSERT_EQ(key[i], (byte)i) << i;
	for (const RandomMode broken : {RandomMode::Fail, RandomMode::Empty}) {
		randomMode = broken;
		EXPECT_FALSE(Sys_RandomBytes(key, sizeof(key)));
	}
	randomMode = RandomMode::System;

	const std::string xdg = fstest::TempDir("xdg");
	const char *old = getenv("XDG_DATA_HOME");
	const std::string saved = old ? old : "";
	setenv("XDG_DATA_HOME", xdg.c_str(), 1);
	const char *home = Sys_DefaultHomePath();
	ASSERT_NE(home, nullptr);
	EXPECT_EQ(std::string(home), xdg + "/Lumenforge");
	EXPECT_TRUE(std::filesystem::is_directory(xdg + "/Lumenforge"));
	// One too long for the home buffer is refused, not cut into some other folder.
	const std::string longXdg = xdg + "/" + std::string(240, 'x');
	setenv("XDG_DATA_HOME", longXdg.c_str(), 1);
	{
		fstest::Capture cap;
		EXPECT_EQ(Sys_DefaultHomePath(), nullptr);
		EXPECT_NE(cap.text().find("The home path from XDG_DATA_HOME is too long ("), std::string::npos) << cap.text();
		EXPECT_NE(cap.text().find("): no home path\n"), std::string::npos) << cap.text();
	}
	EXPECT_FALSE(std::filesystem::exists(xdg + "/" + std::string(240, 'x')));
	if (old)
		setenv("XDG_DATA_HOME", saved.c_str(), 1);
	else
		unsetenv("XDG_DATA_HOME");
	EXPECT_TRUE(std::filesystem::is_directory(Sys_Pwd()));
	EXPECT_STREQ(Sys_DefaultBasePath(), Sys_Pwd());
}

TEST(Sys, GameDetectionAndInstalls) {
	fstest::InitEngine();
	Cvar_Get("fs_gameDetect", "", CVAR_ROM);
	const std::string dir = fstest::TempDir("detect");
	for (const char *f : {"yalvo3.exe", "basey3/pak0.pk3", "yalvolyre_steam.exe", "basey3/pak00.pk3", "yalvo2.exe"})
		WriteFile(dir + "/" + f, "x");
	Sys_CheckForGame(dir.c_str());
	EXPECT_STREQ(Cvar_VariableString("fs_gameDetect"), "40");  // the second game lacks its archive
	Sys_CheckForGame((dir + "/none").c_str());
	EXPECT_STREQ(Cvar_VariableString("fs_gameDetect"), "0");
	EXPECT_STREQ(Sys_Y3_Path(), "");
	EXPECT_STREQ(Sys_Y3_SteamPath("2200", "Yalvo 3 Tarsa"), "");
	EXPECT_STREQ(Sys_Y2_GOGPath(), "");
}

TEST(Sys, RendererSlots) {
	const byte bitmap[16] = {};
	EXPECT_FALSE(Sys_SetClipboardBitmap(bitmap, sizeof(bitmap)));
	EXPECT_TRUE(Sys_IsLowMemoryAmount(96ull * 1024 * 1024));
	EXPECT_FALSE(Sys_IsLowMemoryAmount(96ull * 1024 * 1024 + 1));
	EXPECT_FALSE(Sys_LowPhysicalMemory());  // no build machine has 96 MiB
}

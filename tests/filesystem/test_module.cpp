// Module file access (handles owned by a module slot, the leaked-handle sweep), the pipe
// into a program (started from an argument vector, never by a shell), library loading
// from the game folders' roots, and the path getters.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>

#include "fs_fixture.h"

using fstest::WriteFile;

TEST(Module, HandlesBelongToTheirOwner) {
	const fstest::Roots r = fstest::MakeRoots("owners");
	WriteFile(r.baseGame() + "/a.txt", "abcdef");
	fstest::StartFS(r);
	fileHandle_t cg = 0, ui = 0, sys = 0;
	EXPECT_EQ(FS_VM_OpenFile("a.txt", &cg, FS_READ, H_CGAME), 6);
	EXPECT_EQ(FS_VM_OpenFile("out.txt", &ui, FS_WRITE, H_UI), 0);
	EXPECT_EQ(FS_FOpenFileRead("a.txt", &sys, false), 6);
	fileHandle_t none = 0;
	EXPECT_EQ(FS_VM_OpenFile("missing.txt", &none, FS_READ, H_UI), -1);
	EXPECT_EQ(none, 0);
	// A mode the module made up is refused, never the engine's fatal error.
	for (int mode : {4, -1, 1 << 20}) {
		none = 7;
		int result = 0;
		EXPECT_EQ(FS_ERROR_LEVEL(result = FS_VM_OpenFile("a.txt", &none, (fsMode_t)mode, H_UI)), 0) << mode;
		EXPECT_EQ(result, -1) << mode;
		EXPECT_EQ(none, 0) << mode;
	}

	char buf[8] = {};
	// Another module's handle, the engine's, a closed one and ones out of range give nothing.
	for (fileHandle_t h : {cg, sys, 40, 0, -1, MAX_FILE_HANDLES, 1 << 30})
		EXPECT_EQ(FS_VM_ReadFile(buf, 6, h, H_UI), 0) << h;
	EXPECT_EQ(FS_VM_SeekFile(cg, 0, FS_SEEK_SET, H_UI), -1);
	EXPECT_EQ(FS_VM_SeekFile(ui, 0, (fsOrigin_t)7, H_UI), -1);  // a bad origin is no fatal error
	FS_VM_WriteFile("xyz", 3, cg, H_UI);
	FS_VM_WriteFile("zz", 2, sys, H_UI);
	FS_VM_CloseFile(cg, H_UI);
	FS_VM_CloseFile(sys, H_YGAME);
	EXPECT_TRUE(fsh[cg].handleFiles.o);
	EXPECT_TRUE(fsh[sys].handleFiles.o);

	EXPECT_EQ(FS_VM_ReadFile(buf, 3, cg, H_CGAME), 3);
	EXPECT_STREQ(buf, "abc");
	EXPECT_EQ(FS_VM_SeekFile(cg, 1, FS_SEEK_CUR, H_CGAME), 0);
	EXPECT_EQ(FS_VM_ReadFile(buf, 2, cg, H_CGAME), 2);
	EXPECT_EQ(std::string(buf, 2), "ef");
	FS_VM_WriteFile("hello", 5, ui, H_UI);

	// What a module leaves open is closed when it shuts down, and reported; the others' stay.
	fileHandle_t ui2 = 0;
	FS_VM_OpenFile("a.txt", &ui2, FS_READ, H_UI);
	{
		fstest::Capture cap;
		FS_VM_CloseFiles(H_UI);
		EXPECT_NE(cap.text().find("UI:" + std::to_string(ui) + ":out.txt leaked filehandle\n"), std::string::npos);
		EXPECT_NE(cap.text().find("UI:" + std::to_string(ui2) + ":a.txt leaked filehandle\n"), std::string::npos);
	}
	EXPECT_FALSE(fsh[ui].handleFiles.o);
	EXPECT_FALSE(fsh[ui2].handleFiles.o);
	EXPECT_TRUE(fsh[cg].handleFiles.o);
	EXPECT_EQ(fstest::ReadFile(r.homeGame() + "/out.txt"), "hello");
	FS_VM_CloseFile(cg, H_CGAME);
	EXPECT_FALSE(fsh[cg].handleFiles.o);
	FS_FCloseFile(sys);
	fstest::StopFS();
}

TEST(Module, PipeStartsTheProgramWithoutAShell) {
	const fstest::Roots r = fstest::MakeRoots("pipe");
	const std::string dir = fstest::TempDir("pipeprobe");
	const std::string probe = dir + "/probe.py", out = dir + "/out.txt";
	WriteFile(probe, "import sys\ndata = sys.stdin.buffer.read().decode('latin-1')\n"
	                 "open(sys.argv[1], 'w').write('\\n'.join(sys.argv[2:]) + '\\n--\\n' + data)\n");
	fstest::StartFS(r);

	const std::string x = dir + "/x", y = dir + "/y", z = dir + "/z", v = dir + "/v";
	const std::string cmd = "python3 " + probe + " " + out + " \"two words\" ; touch " + x + " $(touch " + y +
	                        ") `touch " + z + "` <" + x + " >" + v + " |cat && rm -rf " + dir;
	const fileHandle_t h = FS_PipeOpenWrite(cmd.c_str(), "videos/cap.avi");
	ASSERT_GT(h, 0);
	EXPECT_STREQ(fsh[h].name, "videos/cap.avi");
	EXPECT_TRUE(std::filesystem::is_directory(r.homeGame() + "/videos"));
	FS_Write("frame ", 6, h);
	FS_Printf(h, "%d", 42);
	FS_PipeClose(h);  // waits for the program
	EXPECT_FALSE(fsh[h].handleFiles.o);

	EXPECT_EQ(fstest::ReadFile(out), "two words\n;\ntouch\n" + x + "\n$(touch\n" + y + ")\n`touch\n" + z + "`\n<" +
	                                     x + "\n>" + v + "\n|cat\n&&\nrm\n-rf\n" + dir + "\n--\nframe 42");
	for (const std::string &p : {x, y, z, v})
		EXPECT_FALSE(fstest::Exists(p)) << p;

	// A program that ends without reading makes the writes fail, not the engine. The block
	// is larger than a pipe holds, so the write meets the program's end whether that
	// comes before it or during it.
	const fileHandle_t early = FS_PipeOpenWrite("true", "videos/early.avi");
	ASSERT_GT(early, 0);
	const std::string block(1 << 20, 'b');
	FS_Write(block.data(), (int)block.size(), early);
	FS_PipeClose(early);

	EXPECT_EQ(FS_PipeOpenWrite("lf-no-such-program", "videos/none.avi"), 0);
	EXPECT_EQ(FS_PipeOpenWrite("", "videos/none.avi"), 0);
	EXPECT_EQ(FS_PipeOpenWrite("true", "../videos/none.avi"), 0);
	for (int i = 1; i < MAX_FILE_HANDLES; i++)
		EXPECT_FALSE(fsh[i].handleFiles.o);
	EXPECT_EQ(FS_ERROR_LEVEL(FS_PipeOpenWrite("true", "videos/x.so")), 2);
	fstest::StopFS();
	EXPECT_EQ(FS_ERROR_LEVEL(FS_PipeOpenWrite("true", "videos/x.avi")), 2);
	EXPECT_EQ(fstest::lastFatal, "Filesystem call made without initialization");
}

TEST(Module, LibrariesFromTheGameFolderRoots) {
	Dl_info info;
	ASSERT_TRUE(dladdr((void *)&zlibVersion, &info));  // any real library serves
	const fstest::Roots r = fstest::MakeRoots("libs");
	std::filesystem::copy_file(info.dli_fname, r.baseGame() + "/ygamex86_64.so");
	fstest::StartFS(r);
	void *lib = FS_LoadLibrary("base/ygamex86_64.so");
	ASSERT_TRUE(lib);
	EXPECT_TRUE(Sys_LoadFunction(lib, "zlibVersion"));
	Sys_UnloadLibrary(lib);
	EXPECT_FALSE(FS_LoadLibrary("base/missingx86_64.so"));
	EXPECT_FALSE(FS_LoadLibrary("../install/base/ygamex86_64.so"));
	EXPECT_EQ(FS_ERROR_LEVEL(FS_LoadLibrary("base/ygame.txt")), 2);
	fstest::StopFS();
}

TEST(Module, PathGetters) {
	const fstest::Roots r = fstest::MakeRoots("getters");
	fstest::StartFS(r);
	EXPECT_STREQ(FS_GetGamePath(), "");
	EXPECT_STREQ(FS_GetCurrentGameDir(), "base");
	EXPECT_STREQ(FS_GetBaseGameDir(), "base");
	EXPECT_EQ(std::string(FS_GetBasePath()), r.base);
	EXPECT_EQ(std::string(FS_GetHomePath()), r.home);
	fstest::StartFS(r, "mod");
	EXPECT_EQ(std::string(FS_GetGamePath()), r.home + "/mod");
	EXPECT_STREQ(FS_GetCurrentGameDir(), "mod");
	Cvar_Set2("fs_homePath", "", true);
	EXPECT_EQ(std::string(FS_GetHomePath()), r.base);
	fstest::StopFS();
}

// A module may pass a name of any length. One too long for an operating-system path is
// refused by every entry point without a word: never a formatter's fatal error, never a
// warning per search-path folder, never a file under a cut name.
TEST(Module, OverlongNamesAreRefusedQuietly) {
	const fstest::Roots r = fstest::MakeRoots("overlong");
	fstest::StartFS(r);  // two folder elements: the base and the home game folders
	for (const size_t len : {600u, 32000u, 40000u}) {
		SCOPED_TRACE(len);
		const std::string name(len, 'a');
		const char *n = name.c_str();
		fstest::Capture cap;
		const int level = FS_ERROR_LEVEL({
			for (const fsMode_t mode : {FS_READ, FS_WRITE, FS_APPEND}) {
				fileHandle_t f = 7;
				EXPECT_EQ(FS_VM_OpenFile(n, &f, mode, H_UI), -1) << mode;
				EXPECT_EQ(f, 0) << mode;
			}
			EXPECT_EQ(FS_ReadFile(n, nullptr), -1);
			fileHandle_t f = 7;
			EXPECT_EQ(FS_SV_FOpenFileRead(n, &f), -1);
			EXPECT_EQ(f, 0);
			EXPECT_EQ(FS_Home_FOpenFileRead(n, &f), -1);
			EXPECT_EQ(FS_SV_FOpenFileWrite(n), 0);
			EXPECT_FALSE(FS_FileExists(n));
			EXPECT_FALSE(FS_SV_FileExists(n));
			char list[256];
			EXPECT_EQ(FS_GetFileList(n, "", list, sizeof(list)), 0);
			FS_Rename(n, "b.txt");
			FS_HomeRemove(n);
		});
		EXPECT_EQ(level, 0) << fstest::lastFatal.substr(0, 200);
		EXPECT_TRUE(cap.text().empty()) << cap.text().substr(0, 200);
	}
	for (int i = 1; i < MAX_FILE_HANDLES; i++)
		EXPECT_FALSE(fsh[i].handleFiles.o) << i;
	for (const auto &e : std::filesystem::recursive_directory_iterator(r.home))
		EXPECT_NE(e.path().filename().string()[0], 'a') << e.path();
	// The path builder itself cuts as it always did, quietly: the tail at 519 characters.
	fstest::Capture cap;
	EXPECT_EQ(strlen(FS_BuildOSPath("/b", "g", std::string(600, 'x').c_str())), 2u + 519u);
	EXPECT_EQ(FS_BuildWholeOSPath("/b", "g", std::string(600, 'x').c_str()), nullptr);
	EXPECT_TRUE(cap.text().empty()) << cap.text().substr(0, 200);
	fstest::StopFS();
}

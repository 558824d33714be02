// The two programs and the two renderer libraries as a user meets them: start-up, commands
// from the command line and the terminal, drop and fatal errors, exit statuses, the log.
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "program_runner.h"

using lftest::ProgramResult;
using lftest::RunProgram;

namespace {

// A fresh home path, so that nothing of the user's own or of another test is read.
std::vector<std::string> FreshHome(std::string *homeOut = nullptr) {
	const std::string home = lftest::MakeTempDir("home");
	if (homeOut)
		*homeOut = home + "/Lumenforge";
	return {"XDG_DATA_HOME=" + home};
}

// Waits (within a generous bound) until the process sleeps in an open call, as it does on a
// pipe that nobody writes, so that a signal finds it there rather than anywhere at all.
// Returns at once where the host does not show a process's system call.
void WaitAsleepInOpen(pid_t pid) {
	const std::string proc = "/proc/" + std::to_string(pid);
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (std::chrono::steady_clock::now() < end) {
		std::ifstream call(proc + "/syscall"), stat(proc + "/stat");
		std::string number, pidField, name, state;
		if (!(call >> number) || !(stat >> pidField >> name >> state))
			return;
		if ((number == std::to_string(SYS_openat) || number == std::to_string(SYS_open)) && state == "S")
			return;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));  // nothing to wait on but the state
	}
}

void ExpectStartedAndSaid(const ProgramResult &r, const std::string &said) {
	EXPECT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(std::regex_search(r.output, std::regex("^Lumenforge 0\\.5\\.0 linux-x86_64 [A-Z][a-z][a-z] [ 0-9]\\d \\d{4}\n")))
	    << r.output;
	EXPECT_NE(r.output.find("\n" + said + "\n"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("--- Common Initialization Complete ---\n"), std::string::npos) << r.output;
}

}  // namespace

TEST(Programs, BothStartRunACommandAndQuit) {
	ExpectStartedAndSaid(RunProgram("Lumenforge.server.x64", {"+set", "developer", "1", "+echo", "hello", "+quit"}, FreshHome()),
	                     "hello");
	ExpectStartedAndSaid(RunProgram("Lumenforge.client.x64",
	                                {"+set", "dedicated", "1", "+set", "developer", "1", "+echo", "hello", "+quit"}, FreshHome()),
	                     "hello");
}

TEST(Programs, ClientProgramStartsItsClientUnlessDedicated) {
	// The recording renderer: the listen client binds a renderer, and this one needs no display.
	const ProgramResult listen =
	    RunProgram("Lumenforge.client.x64", {"+set", "cl_renderer", "record", "+echo", "up", "+quit"}, FreshHome());
	ExpectStartedAndSaid(listen, "up");
	EXPECT_NE(listen.output.find("----- Client Initialization Complete -----\n"), std::string::npos) << listen.output;
	EXPECT_NE(listen.output.find("----- Client Shutdown (Client quit) -----\n"), std::string::npos) << listen.output;

	const ProgramResult dedicated = RunProgram("Lumenforge.client.x64", {"+set", "dedicated", "1", "+quit"}, FreshHome());
	EXPECT_EQ(dedicated.exitCode, 0);
	EXPECT_EQ(dedicated.output.find("Client Initialization"), std::string::npos) << dedicated.output;
}

TEST(Programs, StartupValuesAreHeldToTheirRanges) {
	// The dedicated program cannot be talked out of being dedicated, and a hunk below its
	// minimum is raised to it.
	const ProgramResult r = RunProgram("Lumenforge.server.x64",
	                                   {"+set", "dedicated", "0", "+set", "com_hunkMegs", "1", "+dedicated", "+com_hunkMegs",
	                                    "+echo", "alive", "+quit"},
	                                   FreshHome());
	ExpectStartedAndSaid(r, "alive");
	EXPECT_NE(r.output.find("dedicated is \"1\""), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("com_hunkMegs is \"48\""), std::string::npos) << r.output;
}

TEST(Programs, TerminalLinesAreCommands) {
	const ProgramResult r = RunProgram("Lumenforge.server.x64", {}, FreshHome(), "echo typed\nquit\n");
	ExpectStartedAndSaid(r, "typed");
}

TEST(Programs, DropErrorPrintsBannerAndTheNextFrameRuns) {
	// The error empties the command buffer, so the quit comes from the terminal afterwards.
	const ProgramResult r = RunProgram("Lumenforge.server.x64", {"+set", "developer", "1", "+error", "x"}, FreshHome(), "",
	                                   30, {{"********************\n", "echo still here\nquit\n"}});
	EXPECT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_NE(r.output.find("********************\nERROR: Testing drop error\n********************\n"), std::string::npos)
	    << r.output;
	EXPECT_NE(r.output.find("still here\n"), std::string::npos) << r.output;
}

TEST(Programs, FatalErrorEndsWithFailureStatus) {
	const ProgramResult r = RunProgram("Lumenforge.server.x64", {"+set", "developer", "1", "+error"}, FreshHome());
	EXPECT_FALSE(r.timedOut);
	EXPECT_NE(r.exitCode, 0) << r.output;
	EXPECT_NE(r.output.find("Testing fatal error\n"), std::string::npos) << r.output;
}

TEST(Programs, ErrorCommandNeedsDeveloperAtStartup) {
	const ProgramResult r = RunProgram("Lumenforge.server.x64", {"+error", "x", "+echo", "ok", "+quit"}, FreshHome());
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_EQ(r.output.find("Testing drop error"), std::string::npos) << r.output;
}

TEST(Programs, StartWithoutDefaultCfgIsFatal) {
	const std::string base = lftest::MakeTempDir("base");
	std::filesystem::create_directories(base + "/base");
	const ProgramResult r = RunProgram("Lumenforge.server.x64", {"+set", "fs_basePath", base, "+quit"}, FreshHome());
	EXPECT_FALSE(r.timedOut);
	EXPECT_NE(r.exitCode, 0) << r.output;
	EXPECT_NE(r.output.find("default.cfg"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("--- Common Initialization Complete ---"), std::string::npos) << r.output;
}

// Memory sizes from the configuration that the 32-bit byte counts cannot hold are refused
// as failed allocations, not wrapped into a tiny, negative or empty zone or hunk.
TEST(Programs, MemorySizesBeyondTheByteCountsAreFatal) {
	struct Case {
		const char *cvar;
		const char *megs;
		const char *message;
	} cases[] = {
	    {"com_zoneMegs", "2048", "Zone data failed to allocate 2048 megs"},
	    {"com_hunkMegs", "2048", "Hunk data failed to allocate 2048 megs"},
	    {"com_hunkMegs", "4096", "Hunk data failed to allocate 4096 megs"},
	};
	for (const Case &c : cases) {
		const ProgramResult r =
		    RunProgram("Lumenforge.server.x64", {"+set", c.cvar, c.megs, "+echo", "alive", "+quit"}, FreshHome());
		EXPECT_FALSE(r.timedOut) << c.cvar;
		EXPECT_NE(r.exitCode, 0) << c.cvar << " " << c.megs << "\n" << r.output;
		EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
		EXPECT_EQ(r.output.find("alive\n"), std::string::npos) << r.output;
	}
}

TEST(Programs, DropErrorDuringStartUpEndsTheProgram) {
	// default.cfg is a pipe nobody writes, so start-up waits on it; a processor fault
	// there is a drop error, which start-up turns into its own fatal end.
	const std::string base = lftest::MakeTempDir("blocked");
	std::filesystem::create_directories(base + "/base");
	ASSERT_EQ(mkfifo((base + "/base/default.cfg").c_str(), 0600), 0);
	const ProgramResult r = RunProgram(
	    "Lumenforge.server.x64", {"+set", "fs_basePath", base, "+set", "net_enabled", "0"},
	    {FreshHome()[0], "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1"}, "", 30,
	    {{"pk3 files", "", [] {
		      WaitAsleepInOpen(lftest::runningPid);
		      kill(lftest::runningPid, SIGSEGV);
	      }}});
	EXPECT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 1) << r.output;
	EXPECT_NE(r.output.find("ERROR: Unhandled exception caught\nException Code: ACCESS_VIOLATION\n"), std::string::npos)
	    << r.output;
	EXPECT_NE(r.output.find("Error during initialization\n"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("--- Common Initialization Complete ---"), std::string::npos) << r.output;
}

TEST(Programs, ProcessorFaultBecomesDropError) {
	const ProgramResult r = RunProgram("Lumenforge.server.x64", {"+set", "developer", "1", "+crash"},
	                                   {FreshHome()[0], "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1"}, "", 30,
	                                   {{"********************\n", "quit\n"}});
	EXPECT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_TRUE(std::regex_search(r.output, std::regex("ERROR: Unhandled exception caught\nException Code: ACCESS_VIOLATION\n"
	                                                   "Exception Address: 0x[0-9a-f]+ \\(VMA\\)\n")))
	    << r.output;
}

// The log file in each of its modes, in a temporary home path. While the program still
// runs, a log that flushes every write already holds the start-up lines.
TEST(Programs, LogFileModes) {
	struct Case {
		const char *mode;
		bool keepsOldText;
		bool flushesEveryWrite;
	} cases[] = {{"1", false, false}, {"2", false, true}, {"3", true, false}, {"4", true, true}};
	for (const Case &c : cases) {
		std::string home;
		const std::vector<std::string> env = FreshHome(&home);
		const std::string log = home + "/base/sv/logs/console.log";
		lftest::WriteFile(log, "old text\n");
		std::string whileRunning;
		const ProgramResult r = RunProgram(
		    "Lumenforge.server.x64", {"+set", "logFile", c.mode, "+echo", "logged line", "+echo", "marker"}, env, "", 30,
		    {{"marker\n", "quit\n", [&] { whileRunning = lftest::ReadFile(log); }}});
		ASSERT_EQ(r.exitCode, 0) << r.output;
		const std::string text = lftest::ReadFile(log);
		EXPECT_EQ(text.find("old text\n") == 0, c.keepsOldText) << c.mode << ":\n" << text;
		const size_t opened = text.find("Logfile console.log opened on ");
		EXPECT_EQ(opened, c.keepsOldText ? std::string("old text\n").size() : 0u) << c.mode << ":\n" << text;
		EXPECT_NE(text.find("logged line\n"), std::string::npos) << c.mode << ":\n" << text;
		// What start-up prints once the file system is up belongs to the log as well.
		EXPECT_NE(text.find("execing default.cfg\n"), std::string::npos) << c.mode << ":\n" << text;
		if (c.flushesEveryWrite)
			EXPECT_NE(whileRunning.find("logged line\n"), std::string::npos) << c.mode << ":\n" << whileRunning;
	}
}

// A log that cannot be written (a full disk: the log is /dev/full; a file-size limit) is
// reported once on the console and closed, in every mode, and the program goes on: the
// report never goes into the log, where it would fail again without end. A log flushed
// every write fails at start-up; a buffered one at the latest when it is closed.
TEST(Programs, ALogThatCannotBeWrittenIsReportedOnceAndClosed) {
	struct Case {
		const char *mode;
		bool fileSizeLimit;  // else the disk is full
	} cases[] = {{"1", false}, {"2", false}, {"3", false}, {"4", false}, {"2", true}, {"3", true}};
	const std::string report = "Writing sv/logs/console.log failed: the log is closed until logFile changes.\n";
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string("logFile ") + c.mode + (c.fileSizeLimit ? ", file-size limit" : ", full disk"));
		std::string home;
		const std::vector<std::string> env = FreshHome(&home);
		const std::string log = home + "/base/sv/logs/console.log";
		std::filesystem::create_directories(std::filesystem::path(log).parent_path());
		if (!c.fileSizeLimit)
			std::filesystem::create_symlink("/dev/full", log);
		// The program inherits the limit; this process writes no file while it runs.
		rlimit saved{};
		ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
		if (c.fileSizeLimit) {
			rlimit small = saved;
			small.rlim_cur = 256;  // less than start-up prints
			ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
		}
		const ProgramResult r = RunProgram(
		    "Lumenforge.server.x64",
		    {"+set", "net_enabled", "0", "+set", "logFile", c.mode, "+echo", "logged line", "+echo", "marker"}, env, "",
		    30, {{"marker\n", "echo still running\nquit\n"}});
		ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
		ASSERT_FALSE(r.timedOut) << r.output;
		EXPECT_EQ(r.exitCode, 0) << r.output;
		EXPECT_NE(r.output.find("\nstill running\n"), std::string::npos) << r.output;
		const size_t first = r.output.find(report);
		ASSERT_NE(first, std::string::npos) << r.output;
		EXPECT_EQ(r.output.find(report, first + 1), std::string::npos) << r.output;
		if (!c.fileSizeLimit && (c.mode[0] == '2' || c.mode[0] == '4'))
			EXPECT_LT(first, r.output.find("--- Common Initialization Complete ---\n")) << r.output;
		if (c.fileSizeLimit)
			EXPECT_LE(std::filesystem::file_size(log), 256u);
	}
}

TEST(RendererLibraries, ExportOnlyTheirEntry) {
	for (const char *name : {"Lumenforge_vulkan_x86_64.so", "Lumenforge_opengl_x86_64.so"}) {
		const std::string path = std::string(LF_RUNTIME_DIR) + "/" + name;
		void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
		ASSERT_NE(lib, nullptr) << dlerror();
		EXPECT_NE(dlsym(lib, "GetRefAPI"), nullptr) << name;
		for (const char *hidden : {"Com_Printf", "Com_Error", "Y_strncpyz", "va", "Com_sprintf"})
			EXPECT_EQ(dlsym(lib, hidden), nullptr) << name << " exports " << hidden;
		dlclose(lib);

		// The dynamic symbol table holds GetRefAPI and nothing else of ours.
		FILE *nm = popen(("nm -D --defined-only " + path).c_str(), "r");
		ASSERT_NE(nm, nullptr);
		char line[512];
		std::vector<std::string> defined;
		while (fgets(line, sizeof(line), nm)) {
			std::string l(line);
			const std::string sym = l.substr(l.rfind(' ') + 1, l.size() - l.rfind(' ') - 2);
			defined.push_back(sym);
		}
		pclose(nm);
		EXPECT_EQ(defined, std::vector<std::string>{"GetRefAPI"}) << name;
	}
}

// The file-system commands as the dedicated server program runs them from its console:
// `fdir`, `dir`, `touchFile`, `lsof`, `which` and `fs_restart` over a base path holding an
// archive, a .pk3dir folder and plain files; and the console history file that lines typed
// at a terminal fill.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "program_runner.h"

using lftest::ProgramResult;
using lftest::RunProgram;

TEST(FsCommandsE2E, ListingAndLookupCommands) {
	const std::string base = lftest::MakeTempDir("fscmd_base");
	const std::string xdg = lftest::MakeTempDir("fscmd_home");
	lftest::WriteFile(base + "/base/default.cfg", "// defaults\n");
	lftest::WriteFile(base + "/base/maps/plain.bsp", "plain");
	lftest::WriteFile(base + "/base/extra.pk3dir/maps/dir.bsp", "from a pk3dir");
	const std::string cmd = "python3 '" + std::string(LF_SOURCE_DIR) + "/tools/make_pk3.py' '" + base +
	                        "/base/pak0.pk3' 'maps/arena.bsp=map' 'maps/sub/deep.bsp=deep' 'scripts/a.shader=s'";
	ASSERT_EQ(system(cmd.c_str()), 0);

	const ProgramResult r = RunProgram(
	    "Lumenforge.server.x64", {"+set", "fs_basePath", base}, {"XDG_DATA_HOME=" + xdg},
	    "fdir *.bsp\nfdir\ndir maps bsp\ntouchFile maps/arena.bsp\ntouchFile\nlsof\nwhich maps/arena.bsp\n"
	    "which /maps/dir.bsp\nwhich maps/none.bsp\nfs_restart\nfdir *deep*\nquit\n");
	ASSERT_EQ(r.exitCode, 0) << r.output;
	const auto has = [&](const std::string &text) { return r.output.find(text) != std::string::npos; };
	// The base folder's own walk also finds the .pk3dir folder's file under its folder name.
	EXPECT_TRUE(has("---------------\nextra.pk3dir/maps/dir.bsp\nmaps/arena.bsp\nmaps/dir.bsp\nmaps/plain.bsp\n"
	                "maps/sub/deep.bsp\n5 files listed\n"))
	    << r.output;
	EXPECT_TRUE(has("Usage: fdir <filter>\n\nReturns a list of files matching filters.\n\nExample: fdir *y3dm*.bsp\n"))
	    << r.output;
	EXPECT_TRUE(has("Directory of maps bsp\n---------------\narena.bsp\nsub/deep.bsp\ndir.bsp\nplain.bsp\n"))
	    << r.output;
	EXPECT_TRUE(has("The only purpose of this function is to allow game script files to copy arbitrary files "
	                "during an \"fs_copyFiles 1\" run."))
	    << r.output;
	EXPECT_TRUE(has("File \"maps/arena.bsp\" found in \"" + base + "/base/pak0.pk3\"\n")) << r.output;
	EXPECT_TRUE(has("File \"maps/dir.bsp\" found at \"" + base + "/base/extra.pk3dir\"\n")) << r.output;
	EXPECT_TRUE(has("File not found: \"maps/none.bsp\"\n")) << r.output;
	// The restart rebuilt the search path and registered the commands again.
	EXPECT_TRUE(has("---------------\nmaps/sub/deep.bsp\n1 files listed\n")) << r.output;
}

TEST(FsCommandsE2E, TypedLinesFillTheHistoryFile) {
	const std::string xdg = lftest::MakeTempDir("history_home");
	const std::string program = std::string(LF_RUNTIME_DIR) + "/Lumenforge.server.x64";
	int master = -1;
	const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		setenv("XDG_DATA_HOME", xdg.c_str(), 1);
		execl(program.c_str(), program.c_str(), (char *)nullptr);
		_exit(127);
	}
	// fs_y_path is a private cvar: the line that sets it stays out of the file.
	const std::string typed = "echo typed  line\nfs_y_path hidden_value\nquit\n";
	ASSERT_EQ(write(master, typed.data(), typed.size()), (ssize_t)typed.size());
	std::string output;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	for (;;) {
		struct pollfd pfd = {master, POLLIN, 0};
		if (std::chrono::steady_clock::now() > deadline || poll(&pfd, 1, 1000) < 0)
			break;
		char buf[4096];
		const ssize_t n = pfd.revents ? read(master, buf, sizeof(buf)) : 0;
		if (pfd.revents && n <= 0)
			break;  // the program closed the terminal
		output.append(buf, n > 0 ? (size_t)n : 0);
	}
	// The terminal closes a moment before the process has ended: wait for the end itself
	// (killing it only when the time is up).
	int status = 0;
	while (waitpid(pid, &status, WNOHANG) == 0) {
		if (std::chrono::steady_clock::now() > deadline) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	close(master);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
	const std::string history = lftest::ReadFile(xdg + "/Lumenforge/base/sv/logs/console_history.log");
	EXPECT_EQ(history, "4 0 4 quit 16 0 16 echo typed  line ") << output;
}

// Runs one of the build's programs with arguments, an environment and standard input,
// and collects what it printed and how it ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lftest {

struct ProgramResult {
	int exitCode = -1;      // the exit status, or 128 + signal
	bool timedOut = false;
	std::string output;     // standard output and standard error, interleaved
};

// program: a file name inside the runnable tree (LF_RUNTIME_DIR), or an absolute path.
// env: extra NAME=value entries. The program is killed after timeoutSeconds.
// stdinText is written at once; then each response's text is written as soon as the output
// holds its trigger (in order); standard input closes after the last one.
struct Response {
	std::string trigger;
	std::string text;
	std::function<void()> action = nullptr;  // runs when the trigger appears, before the text is sent
	int times = 1;                           // how often the trigger must have appeared
};
ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::vector<std::string> &env = {}, const std::string &stdinText = "",
                         int timeoutSeconds = 30, const std::vector<Response> &responses = {});

// The process RunProgram is running, for a response's action (0 when none runs).
extern int runningPid;

// A fresh temporary folder, removed at exit of the test program.
std::string MakeTempDir(const std::string &tag);

// Completes a map's navigation file the way a program's first start on a fresh home path
// does, with the navquery host, into XDGHOME/Lumenforge/base/maps (XDGHOME being what a
// program's XDG_DATA_HOME names), so that runs on that home compute nothing; bsp is the
// map file with its navigation file beside it. Returns navquery's output; throws
// std::runtime_error when it fails.
std::string CompleteNavigation(const std::string &xdgHome, const std::string &bsp);

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &text);

}  // namespace lftest

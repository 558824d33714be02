// Starting one of the build's programs for a test: its standard input on one pipe, its
// standard output and standard error together on another.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lftest {

struct SpawnedProgram {
	pid_t pid = -1;
	int inFd = -1;   // the write end of the program's standard input
	int outFd = -1;  // the read end of its standard output and standard error
};

// program: a file inside the runnable tree, or an absolute path; env: NAME=value entries
// that replace inherited ones of the same name. Throws std::runtime_error when the program
// cannot start.
SpawnedProgram SpawnProgram(const std::string &program, const std::vector<std::string> &args,
                            const std::vector<std::string> &env);

// A wait status as an exit code: the exit status, or 128 + the signal that ended it.
int ExitCodeOf(int status);

}  // namespace lftest

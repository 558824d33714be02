/*
 * Runs a child program to its end under a deadline while feeding its standard input in reply to
 * what it prints, and offers the temporary folder and file helpers the tests build their home
 * paths with. RunProgram is a single-threaded loop: it polls the output pipe, appends what it
 * reads to the result, then checks the next scripted response against all the output so far.
 * CompleteNavigation is built on it and turns a failed run into an exception. runningPid is shared
 * state, set only while a run is in progress.
 */
#include "program_runner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "spawn_program.h"
#include "temp_dir.h"

namespace lftest {

int runningPid = 0;

namespace {

// The search resumes one character after each match, so overlapping matches count: "aa" appears
// twice in "aaa".
bool Appears(const std::string &output, const std::string &trigger, int times) {
	size_t at = 0;
	for (int i = 0; i < times; i++, at++)
		if ((at = output.find(trigger, at)) == std::string::npos)
			return false;
	return true;
}

}  // namespace

std::string MakeTempDir(const std::string &tag) {
	const std::string dir = MakeTempFolder("lf-" + tag + "-");
	if (dir.empty())
		throw std::runtime_error("mkdtemp failed");
	return dir;
}

std::string CompleteNavigation(const std::string &xdgHome, const std::string &bsp) {
	const ProgramResult r = RunProgram("navquery", {"--home", xdgHome + "/Lumenforge", bsp}, {}, "complete\n", 120);
	// The exit code alone is not enough; the output must also confirm that the file was written.
	if (r.timedOut || r.exitCode != 0 || r.output.find(" written successfully\n") == std::string::npos)
		throw std::runtime_error("navquery could not complete " + bsp + ": " + r.output);
	return r.output;
}

std::string ReadFile(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

void WriteFile(const std::string &path, const std::string &text) {
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	std::ofstream out(path, std::ios::binary);
	out << text;
}

ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::vector<std::string> &env, const std::string &stdinText, int timeoutSeconds,
                         const std::vector<Response> &responses) {
	ProgramResult result;
	const SpawnedProgram p = SpawnProgram(program, args, env);
	const pid_t pid = p.pid;
	int outFd = p.outFd;
	int stdinFd = p.inFd;

	runningPid = pid;
	auto send = [&](const std::string &text) {
		ssize_t ignored = write(stdinFd, text.data(), text.size());
		(void)ignored;
	};
	send(stdinText);
	size_t nextResponse = 0;
	// With nothing scripted, closing the pipe now lets a program that reads to end of input
	// finish.
	if (responses.empty()) {
		close(stdinFd);
		stdinFd = -1;
	}

	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
	char buf[4096];
	for (;;) {
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
		if (left <= 0) {
			result.timedOut = true;
			kill(pid, SIGKILL);
			break;
		}
		struct pollfd pfd = {outFd, POLLIN, 0};
		// Waiting at most 200 ms returns control to the deadline check even when the program stays
		// silent.
		const int n = poll(&pfd, 1, (int)std::min<long long>(left, 200));
		if (n < 0 && errno == EINTR)
			continue;
		if (n > 0) {
			const ssize_t got = read(outFd, buf, sizeof(buf));
			if (got <= 0)
				break;
			result.output.append(buf, (size_t)got);
			// A loop, because one read may satisfy several triggers. Earlier output still counts,
			// so a repeated trigger needs a higher times.
			while (stdinFd >= 0 && nextResponse < responses.size() &&
			       Appears(result.output, responses[nextResponse].trigger, responses[nextResponse].times)) {
				if (responses[nextResponse].action)
					responses[nextResponse].action();
				send(responses[nextResponse++].text);
				if (nextResponse == responses.size()) {
					close(stdinFd);
					stdinFd = -1;
				}
			}
		}
	}
	close(outFd);
	if (stdinFd >= 0)
		close(stdinFd);
	int status = 0;
	waitpid(pid, &status, 0);
	runningPid = 0;
	result.exitCode = ExitCodeOf(status);
	return result;
}

}  // namespace lftest

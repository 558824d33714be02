#include "program_runner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

extern char **environ;

namespace lftest {

int runningPid = 0;

std::string MakeTempDir(const std::string &tag) {
	const std::string dir = MakeTempFolder("lf-" + tag + "-");
	if (dir.empty())
		throw std::runtime_error("mkdtemp failed");
	return dir;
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
	const std::string path = std::string(LF_RUNTIME_DIR) + "/" + program;

	int outPipe[2], inPipe[2];
	if (pipe(outPipe) != 0 || pipe(inPipe) != 0)
		throw std::runtime_error("pipe failed");

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
	posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
	posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDERR_FILENO);
	posix_spawn_file_actions_addclose(&actions, inPipe[1]);
	posix_spawn_file_actions_addclose(&actions, outPipe[0]);

	std::vector<std::string> argStore{path};
	argStore.insert(argStore.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &a : argStore)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	// The extra entries replace inherited ones of the same name.
	auto nameOf = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
	std::vector<std::string> envStore;
	for (char **e = environ; *e; e++) {
		const std::string entry(*e);
		bool replaced = false;
		for (const std::string &extra : env)
			replaced = replaced || nameOf(extra) == nameOf(entry);
		if (!replaced)
			envStore.push_back(entry);
	}
	envStore.insert(envStore.end(), env.begin(), env.end());
	std::vector<char *> envp;
	for (std::string &e : envStore)
		envp.push_back(e.data());
	envp.push_back(nullptr);

	pid_t pid;
	const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	close(inPipe[0]);
	close(outPipe[1]);
	if (rc != 0) {
		close(inPipe[1]);
		close(outPipe[0]);
		throw std::runtime_error("posix_spawn " + path + ": " + strerror(rc));
	}

	runningPid = pid;
	signal(SIGPIPE, SIG_IGN);
	auto send = [&](const std::string &text) {
		ssize_t ignored = write(inPipe[1], text.data(), text.size());
		(void)ignored;
	};
	send(stdinText);
	size_t nextResponse = 0;
	int stdinFd = inPipe[1];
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
		struct pollfd pfd = {outPipe[0], POLLIN, 0};
		const int n = poll(&pfd, 1, (int)std::min<long long>(left, 200));
		if (n < 0 && errno == EINTR)
			continue;
		if (n > 0) {
			const ssize_t got = read(outPipe[0], buf, sizeof(buf));
			if (got <= 0)
				break;
			result.output.append(buf, (size_t)got);
			while (stdinFd >= 0 && nextResponse < responses.size() &&
			       result.output.find(responses[nextResponse].trigger) != std::string::npos) {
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
	close(outPipe[0]);
	if (stdinFd >= 0)
		close(stdinFd);
	int status = 0;
	waitpid(pid, &status, 0);
	runningPid = 0;
	if (WIFEXITED(status))
		result.exitCode = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		result.exitCode = 128 + WTERMSIG(status);
	return result;
}

}  // namespace lftest

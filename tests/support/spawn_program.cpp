// posix_spawn with pipes and an edited environment, for the tests that run the programs.
#include "spawn_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char **environ;

namespace lftest {

SpawnedProgram SpawnProgram(const std::string &program, const std::vector<std::string> &args,
                            const std::vector<std::string> &env) {
	// A name without a leading slash is looked up under LF_RUNTIME_DIR, so "tool" becomes
	// LF_RUNTIME_DIR/tool; an absolute path is used as it is.
	const std::string path = program[0] == '/' ? program : std::string(LF_RUNTIME_DIR) + "/" + program;
	int outPipe[2], inPipe[2];
	if (pipe(outPipe) != 0)
		throw std::runtime_error("pipe failed");
	if (pipe(inPipe) != 0) {
		close(outPipe[0]);
		close(outPipe[1]);
		throw std::runtime_error("pipe failed");
	}
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
	posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
	posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDERR_FILENO);
	// The child must not keep the write end of its own input, or it would see no end of file after
	// the test closes inFd.
	posix_spawn_file_actions_addclose(&actions, inPipe[1]);
	posix_spawn_file_actions_addclose(&actions, outPipe[0]);

	std::vector<std::string> argStore{path};
	argStore.insert(argStore.end(), args.begin(), args.end());
	std::vector<char *> argv;
	// Pointers are taken only once argStore is complete, since a later insertion could move the
	// strings and leave argv dangling. envp below follows the same order.
	for (std::string &a : argStore)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	auto nameOf = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
	std::vector<std::string> envStore;
	// An inherited entry is dropped when env has one of the same name: with HOME=/t in env, an
	// inherited HOME=/root is left out and only HOME=/t is appended.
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

	SpawnedProgram p;
	const int rc = posix_spawn(&p.pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	// The parent gives up the child's ends on success and failure alike. With outPipe[1] still
	// open here, reading outFd would never reach end of file.
	close(inPipe[0]);
	close(outPipe[1]);
	if (rc != 0) {
		close(inPipe[1]);
		close(outPipe[0]);
		// posix_spawn returns the error number itself, so the text comes from rc and not from
		// errno.
		throw std::runtime_error("posix_spawn " + path + ": " + strerror(rc));
	}
	// A program that ends early must not take the test with it on the next write.
	signal(SIGPIPE, SIG_IGN);
	p.inFd = inPipe[1];
	p.outFd = outPipe[0];
	return p;
}

int ExitCodeOf(int status) {
	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	// A program ended by SIGKILL (9) gives 137.
	if (WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return -1;
}

}  // namespace lftest

// The server program behind a test: spawn with pipes, a reader thread, bounded waits.
#include "server_process.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char **environ;

namespace lftest {

int FreeUdpPort() {
	const int fd = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(fd, (sockaddr *)&a, sizeof(a));
	socklen_t len = sizeof(a);
	getsockname(fd, (sockaddr *)&a, &len);
	close(fd);
	return ntohs(a.sin_port);
}

static std::string TempHome() {
	std::string templ = std::filesystem::temp_directory_path().string() + "/lf-svproc-XXXXXX";
	std::vector<char> buf(templ.begin(), templ.end());
	buf.push_back('\0');
	if (!mkdtemp(buf.data()))
		throw std::runtime_error("mkdtemp failed");
	return buf.data();
}

ServerProcess::ServerProcess(const std::vector<std::string> &args, const std::vector<std::string> &env,
                             const std::string &program) {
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

	std::vector<std::string> extra = env;
	bool hasHome = false;
	for (const std::string &e : extra)
		hasHome = hasHome || e.rfind("XDG_DATA_HOME=", 0) == 0;
	if (!hasHome) {
		tempHome_ = TempHome();
		extra.push_back("XDG_DATA_HOME=" + tempHome_);
	}
	auto nameOf = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
	std::vector<std::string> envStore;
	for (char **e = environ; *e; e++) {
		const std::string entry(*e);
		bool replaced = false;
		for (const std::string &x : extra)
			replaced = replaced || nameOf(x) == nameOf(entry);
		if (!replaced)
			envStore.push_back(entry);
	}
	envStore.insert(envStore.end(), extra.begin(), extra.end());
	std::vector<char *> envp;
	for (std::string &e : envStore)
		envp.push_back(e.data());
	envp.push_back(nullptr);

	const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	close(inPipe[0]);
	close(outPipe[1]);
	if (rc != 0) {
		close(inPipe[1]);
		close(outPipe[0]);
		throw std::runtime_error("posix_spawn " + path + ": " + strerror(rc));
	}
	signal(SIGPIPE, SIG_IGN);
	inFd_ = inPipe[1];
	outFd_ = outPipe[0];
	reader_ = std::thread([this] { Reader(); });
}

void ServerProcess::Reader() {
	char buf[8192];
	for (;;) {
		const ssize_t n = read(outFd_, buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		std::lock_guard<std::mutex> lock(mutex_);
		if (n <= 0) {
			eof_ = true;
			cv_.notify_all();
			return;
		}
		output_.append(buf, (size_t)n);
		cv_.notify_all();
	}
}

void ServerProcess::Send(const std::string &consoleText) {
	if (inFd_ < 0)
		return;
	ssize_t ignored = write(inFd_, consoleText.data(), consoleText.size());
	(void)ignored;
}

bool ServerProcess::WaitFor(const std::string &text, int timeoutMs, size_t from) {
	std::unique_lock<std::mutex> lock(mutex_);
	return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
		return output_.find(text, from) != std::string::npos || eof_;
	}) && output_.find(text, from) != std::string::npos;
}

bool ServerProcess::Contains(const std::string &text, size_t from) {
	std::lock_guard<std::mutex> lock(mutex_);
	return output_.find(text, from) != std::string::npos;
}

size_t ServerProcess::Count(const std::string &text) {
	std::lock_guard<std::mutex> lock(mutex_);
	size_t n = 0;
	for (size_t p = output_.find(text); p != std::string::npos; p = output_.find(text, p + 1))
		n++;
	return n;
}

std::string ServerProcess::Output() {
	std::lock_guard<std::mutex> lock(mutex_);
	return output_;
}

size_t ServerProcess::OutputSize() {
	std::lock_guard<std::mutex> lock(mutex_);
	return output_.size();
}

int ServerProcess::Quit(int timeoutMs) {
	if (pid_ <= 0)
		return exitCode_;
	Send("quit\n");
	if (inFd_ >= 0) {
		close(inFd_);
		inFd_ = -1;
	}
	{
		std::unique_lock<std::mutex> lock(mutex_);
		if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return eof_; }))
			kill(pid_, SIGKILL);
	}
	int status = 0;
	waitpid(pid_, &status, 0);
	pid_ = -1;
	if (reader_.joinable())
		reader_.join();
	close(outFd_);
	outFd_ = -1;
	if (WIFEXITED(status))
		exitCode_ = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		exitCode_ = 128 + WTERMSIG(status);
	return exitCode_;
}

ServerProcess::~ServerProcess() {
	Quit();
	if (!tempHome_.empty()) {
		std::error_code ec;
		std::filesystem::remove_all(tempHome_, ec);
	}
}

}  // namespace lftest

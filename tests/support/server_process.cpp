// The server program behind a test: spawn with pipes, a reader thread, bounded waits.
#include "server_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "spawn_program.h"
#include "temp_dir.h"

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

ServerProcess::ServerProcess(const std::vector<std::string> &args, const std::vector<std::string> &env,
                             const std::string &program) {
	std::vector<std::string> extra = env;
	bool hasHome = false;
	for (const std::string &e : extra)
		hasHome = hasHome || e.rfind("XDG_DATA_HOME=", 0) == 0;
	if (!hasHome) {
		tempHome_ = MakeTempFolder("lf-svproc-");
		if (tempHome_.empty())
			throw std::runtime_error("mkdtemp failed");
		extra.push_back("XDG_DATA_HOME=" + tempHome_);
	}
	const SpawnedProgram p = SpawnProgram(program, args, extra);
	pid_ = p.pid;
	inFd_ = p.inFd;
	outFd_ = p.outFd;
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
	exitCode_ = ExitCodeOf(status);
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

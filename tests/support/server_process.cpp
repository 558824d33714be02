// The server program behind a test: spawn with pipes, a reader thread, bounded waits.
#include "server_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "spawn_program.h"
#include "temp_dir.h"

namespace lftest {

// True when a UDP socket can take the port on every IPv4 and IPv6 address, as a server does.
static bool UdpPortFree(int port) {
	// Both sockets are closed again before returning, so the answer holds only for this moment.
	// Where IPv6 sockets cannot be made, IPv4 alone decides.
	const int fd4 = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_ANY);
	a.sin_port = htons((uint16_t)port);
	bool ok = fd4 >= 0 && bind(fd4, (sockaddr *)&a, sizeof(a)) == 0;
	if (fd4 >= 0)
		close(fd4);
	const int fd6 = socket(AF_INET6, SOCK_DGRAM, 0);
	if (ok && fd6 >= 0) {
		// Keeps the second bind to IPv6 only, as IPv4 had its own test above.
		int only = 1;
		setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
		sockaddr_in6 b{};
		b.sin6_family = AF_INET6;
		b.sin6_addr = in6addr_any;
		b.sin6_port = htons((uint16_t)port);
		ok = bind(fd6, (sockaddr *)&b, sizeof(b)) == 0;
	}
	if (fd6 >= 0)
		close(fd6);
	return ok;
}

// Ports below the kernel's ephemeral range: a port the kernel handed out and took back
// would soon be handed to another test's client socket, while these are only ever taken
// on purpose. Each test process starts at its own place in the range.
int FreeUdpPort() {
	int low = 32768;
	if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
		// Only the first number is read, the low end of the range; 32768 is used when the file is
		// missing or unreadable.
		if (fscanf(f, "%d", &low) != 1)
			low = 32768;
		fclose(f);
	}
	const int first = 10000, count = low - first;
	// With low at 32768 there are 22768 candidates, 10000 to 32767. Fewer than 1000 are not
	// searched, and the kernel picks a port below.
	if (count >= 1000) {
		// The multiplier spreads neighbouring process ids over the range. The counter lives on
		// between calls, so the next call goes on to the following port: 50000 % 22768 is 4464,
		// which gives port 14464, then 14465.
		static unsigned next = (unsigned)getpid() * 2654435761u;
		for (int tries = 0; tries < 200; tries++) {
			const int port = first + (int)(next++ % (unsigned)count);
			if (UdpPortFree(port))
				return port;
		}
	}
	// Last resort: binding to port 0 lets the kernel choose, and getsockname tells which port it
	// was.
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
	// Started last, because the thread reads outFd_ at once.
	reader_ = std::thread([this] { Reader(); });
}

void ServerProcess::Reader() {
	char buf[8192];
	for (;;) {
		// The blocking read runs without the lock, so the waiting methods can look at output_
		// meanwhile. End of file and read errors both set eof_, which releases every waiter.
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
	// Does nothing once Quit has closed the pipe.
	if (inFd_ < 0)
		return;
	ssize_t ignored = write(inFd_, consoleText.data(), consoleText.size());
	(void)ignored;
}

bool ServerProcess::WaitFor(const std::string &text, int timeoutMs, size_t from) {
	std::unique_lock<std::mutex> lock(mutex_);
	// The end of the output also wakes the wait, so the text is searched for once more to tell the
	// two apart. Passing an earlier OutputSize() as from skips text printed before it.
	return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
		return output_.find(text, from) != std::string::npos || eof_;
	}) && output_.find(text, from) != std::string::npos;
}

bool ServerProcess::Contains(const std::string &text, size_t from) {
	std::lock_guard<std::mutex> lock(mutex_);
	return output_.find(text, from) != std::string::npos;
}

// The caller must hold mutex_. The search resumes one character after each hit, so overlapping
// matches count: "aa" is found twice in "aaa".
size_t ServerProcess::CountLocked(const std::string &text) const {
	size_t n = 0;
	for (size_t p = output_.find(text); p != std::string::npos; p = output_.find(text, p + 1))
		n++;
	return n;
}

size_t ServerProcess::Count(const std::string &text) {
	std::lock_guard<std::mutex> lock(mutex_);
	return CountLocked(text);
}

bool ServerProcess::WaitForCount(const std::string &text, size_t count, int timeoutMs) {
	std::unique_lock<std::mutex> lock(mutex_);
	return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
		return CountLocked(text) >= count || eof_;
	}) && CountLocked(text) >= count;
}

std::string ServerProcess::Output() {
	std::lock_guard<std::mutex> lock(mutex_);
	return output_;
}

size_t ServerProcess::OutputSize() {
	std::lock_guard<std::mutex> lock(mutex_);
	return output_.size();
}

// This only sees the output close; the process is still reaped by Quit.
bool ServerProcess::WaitForExit(int timeoutMs) {
	std::unique_lock<std::mutex> lock(mutex_);
	return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return eof_; });
}

int ServerProcess::Quit(int timeoutMs) {
	// A second call, such as the destructor's after a test's own, returns the stored code.
	if (pid_ <= 0)
		return exitCode_;
	Send("quit\n");
	if (inFd_ >= 0) {
		close(inFd_);
		inFd_ = -1;
	}
	{
		// The block frees the mutex before the join below; Reader needs it to finish, so joining
		// while holding it would deadlock.
		std::unique_lock<std::mutex> lock(mutex_);
		if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return eof_; }))
			kill(pid_, SIGKILL);
	}
	int status = 0;
	waitpid(pid_, &status, 0);
	pid_ = -1;
	// The reader is joined before outFd_ is closed, since it may still be reading from it.
	if (reader_.joinable())
		reader_.join();
	close(outFd_);
	outFd_ = -1;
	exitCode_ = ExitCodeOf(status);
	return exitCode_;
}

ServerProcess::~ServerProcess() {
	// The program must have ended before its home folder is removed. The error_code form keeps a
	// failed removal from throwing out of the destructor.
	Quit();
	if (!tempHome_.empty()) {
		std::error_code ec;
		std::filesystem::remove_all(tempHome_, ec);
	}
}

}  // namespace lftest

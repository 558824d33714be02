// A dedicated server program run for a test while the test talks to it: its output is
// read on a thread of its own (so the server never blocks on a full pipe while the test
// waits on its sockets), console lines go to its standard input, and waits for a text in
// its output are bounded and woken by the output itself.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lftest {

class ServerProcess {
public:
	// program: a file inside the runnable tree; args: its command line. The home path is
	// a fresh temporary folder unless env names XDG_DATA_HOME.
	ServerProcess(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
	              const std::string &program = "Lumenforge.server.x64");
	~ServerProcess();  // "quit", then a bounded wait, then SIGKILL
	ServerProcess(const ServerProcess &) = delete;
	ServerProcess &operator=(const ServerProcess &) = delete;

	void Send(const std::string &consoleText);
	// True when text appears in the output after position from (default: anywhere).
	bool WaitFor(const std::string &text, int timeoutMs = 30000, size_t from = 0);
	// Whether text appears in the output after position from, without waiting.
	bool Contains(const std::string &text, size_t from = 0);
	// The number of times text appears in the output.
	size_t Count(const std::string &text);
	// True once text has appeared at least count times (a reply on a socket can arrive
	// before the line the server printed on its way is read from the pipe).
	bool WaitForCount(const std::string &text, size_t count, int timeoutMs = 30000);
	std::string Output();
	size_t OutputSize();
	// True once the program has ended of its own accord (its output closed) within timeoutMs.
	bool WaitForExit(int timeoutMs = 30000);
	// Sends "quit" and waits for the exit; the exit code (128 + signal when killed).
	int Quit(int timeoutMs = 30000);
	int pid() const { return pid_; }

private:
	void Reader();
	size_t CountLocked(const std::string &text) const;
	int pid_ = -1;
	int inFd_ = -1, outFd_ = -1;
	std::thread reader_;
	std::mutex mutex_;
	std::condition_variable cv_;
	std::string output_;
	bool eof_ = false;
	int exitCode_ = -1;
	std::string tempHome_;  // removed at the end when this object made it
};

// A UDP port that no one uses at the moment of asking, outside the range the kernel hands
// out to sockets that ask for any port.
int FreeUdpPort();

}  // namespace lftest

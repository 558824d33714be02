// The programs' terminal console, driven through a pseudo-terminal: the input line (a
// submitted line's echo, Up, Tab, Ctrl+L), the terminal modes while it runs and after
// every kind of end (quit, a fatal error, a stop signal, a second stop signal), a
// processor fault that the program survives, the client program's hidden console,
// and the stop signals' quit, which writes the configuration even while a `wait` holds
// the command buffer.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

constexpr int kBoundSeconds = 60;  // generous: the machine may be slow and loaded
// The input line, drawn empty.
const std::string kPrompt = "\r]\x1b[K\r\x1b[1C";

// The server on the slave side of a pseudo-terminal. The test keeps the slave open too,
// so that the terminal's modes can still be read after the program has ended.
class PtyServer {
public:
	explicit PtyServer(const std::vector<std::string> &args, const char *program = "Lumenforge.server.x64",
	                   const char *term = "xterm-256color") {
		home = lftest::MakeTempDir("console_home");
		struct winsize ws = {};
		ws.ws_row = 24;
		ws.ws_col = 80;
		if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
			throw std::runtime_error("openpty failed");
		tcgetattr(slave, &startModes);
		std::vector<std::string> argStore{std::string(LF_RUNTIME_DIR) + "/" + program, "+set", "net_enabled", "0"};
		argStore.insert(argStore.end(), args.begin(), args.end());
		pid = fork();
		if (pid == 0) {
			close(master);
			login_tty(slave);
			setenv("XDG_DATA_HOME", home.c_str(), 1);
			setenv("TERM", term, 1);
			std::vector<char *> argv;
			for (std::string &a : argStore)
				argv.push_back(a.data());
			argv.push_back(nullptr);
			execv(argv[0], argv.data());
			_exit(127);
		}
	}
	~PtyServer() {
		if (pid > 0 && !ended) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		close(master);
		close(slave);
	}

	// Reads until text appears after the position of the last match; false at the bound.
	bool WaitFor(const std::string &text) {
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
		for (;;) {
			const size_t at = output.find(text, searchFrom);
			if (at != std::string::npos) {
				searchFrom = at + text.size();
				return true;
			}
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			ReadSome(200);
		}
	}
	void Type(const std::string &keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), (ssize_t)keys.size()); }
	// The exit status, reading on so that the program is never stuck writing; -1 at the bound.
	int Wait() {
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
		while (std::chrono::steady_clock::now() < deadline) {
			int status = 0;
			if (waitpid(pid, &status, WNOHANG) == pid) {
				ended = true;
				while (ReadSome(0)) {
				}
				return status;
			}
			ReadSome(100);
		}
		return -1;
	}
	struct termios Modes() const {
		struct termios t = {};
		tcgetattr(slave, &t);
		return t;
	}
	// Start-up is over and the empty input line drawn: the program is ready for keys.
	bool Ready() { return WaitFor("Working directory: ") && WaitFor(kPrompt); }
	// True once sig is no longer pending: the program's handler has taken it.
	bool Delivered(int sig) const {
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
		const unsigned long long bit = 1ull << (sig - 1);
		while (std::chrono::steady_clock::now() < deadline) {
			const std::string status = lftest::ReadFile("/proc/" + std::to_string(pid) + "/status");
			bool pending = false;
			for (const char *field : {"\nSigPnd:", "\nShdPnd:"}) {
				const size_t at = status.find(field);
				if (at != std::string::npos && std::stoull(status.substr(at + strlen(field)), nullptr, 16) & bit)
					pending = true;
			}
			if (!pending && !status.empty())
				return true;
			struct pollfd none = {-1, 0, 0};
			poll(&none, 1, 10);  // the kernel delivers at the program's next step; look again soon
		}
		return false;
	}
	bool Canonical() const { return (Modes().c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }
	std::string Config() const { return lftest::ReadFile(home + "/Lumenforge/base/sv/cfg/config.cfg"); }

	pid_t pid = -1;
	std::string home;
	std::string output;
	struct termios startModes = {};

private:
	bool ReadSome(int ms) {
		struct pollfd pfd = {master, POLLIN, 0};
		if (poll(&pfd, 1, ms) <= 0)
			return false;
		char buf[4096];
		const ssize_t n = read(master, buf, sizeof(buf));
		if (n <= 0)
			return false;
		output.append(buf, (size_t)n);
		return true;
	}
	int master = -1, slave = -1;
	size_t searchFrom = 0;
	bool ended = false;
};

}  // namespace

TEST(ConsoleE2E, InputLineEchoHistoryCompletionAndClear) {
	PtyServer server({});
	ASSERT_TRUE(server.Ready()) << server.output;
	EXPECT_TRUE(server.startModes.c_lflag & ICANON);
	EXPECT_EQ(server.Modes().c_lflag & (ICANON | ECHO), 0u) << "the console edits its own line";

	server.Type("/echo hi\r");
	EXPECT_TRUE(server.WaitFor("]/echo hi\r\n")) << server.output;
	EXPECT_TRUE(server.WaitFor("\r\x1b[Khi\r\n")) << server.output;
	server.Type("\x1b[A");
	EXPECT_TRUE(server.WaitFor("\r]/echo hi\x1b[K\r\x1b[9C")) << server.output;
	server.Type("\x15" "ech\t");
	EXPECT_TRUE(server.WaitFor("\r]\\echo \x1b[K\r\x1b[7C")) << server.output;
	server.Type("\x0c");
	EXPECT_TRUE(server.WaitFor("\x1b[H\x1b[2J\r]\\echo \x1b[K")) << server.output;
	server.Type("\x15quit\r");
	const int status = server.Wait();
	ASSERT_TRUE(WIFEXITED(status)) << status << server.output;
	EXPECT_EQ(WEXITSTATUS(status), 0) << server.output;
	EXPECT_TRUE(server.Canonical());
}

TEST(ConsoleE2E, FatalErrorShowsRedWaitsForEnterAndRestoresTheTerminal) {
	PtyServer server({"+set", "developer", "1"});
	ASSERT_TRUE(server.Ready()) << server.output;
	server.Type("error\r");
	EXPECT_TRUE(server.WaitFor("\x1b[1;31mTesting fatal error")) << server.output;
	ASSERT_TRUE(server.WaitFor("Press Enter to exit.")) << server.output;
	// The program still waits: the terminal is already its own again for that Enter.
	EXPECT_EQ(waitpid(server.pid, nullptr, WNOHANG), 0);
	EXPECT_TRUE(server.Canonical());
	server.Type("\r");
	const int status = server.Wait();
	ASSERT_TRUE(WIFEXITED(status)) << status << server.output;
	EXPECT_NE(WEXITSTATUS(status), 0) << server.output;
	EXPECT_TRUE(server.Canonical());
}

TEST(ConsoleE2E, ProcessorFaultKeepsTheInputLine) {
	PtyServer server({"+set", "developer", "1"});
	ASSERT_TRUE(server.Ready()) << server.output;
	server.Type("crash\r");
	ASSERT_TRUE(server.WaitFor("Unhandled exception caught")) << server.output;
	ASSERT_TRUE(server.WaitFor(kPrompt)) << server.output;
	EXPECT_EQ(server.Modes().c_lflag & ICANON, 0u);
	server.Type("echo alive\r");
	EXPECT_TRUE(server.WaitFor("\r\x1b[Kalive\r\n")) << server.output;
	server.Type("quit\r");
	const int status = server.Wait();
	ASSERT_TRUE(WIFEXITED(status)) << status << server.output;
	EXPECT_EQ(WEXITSTATUS(status), 0) << server.output;
	EXPECT_TRUE(server.Canonical());
}

// The client program hides the console after start-up unless viewLog asks for it: the
// terminal then edits its own lines, and typed lines still reach the engine.
TEST(ConsoleE2E, ClientHidesTheInputLineUnlessViewLog) {
	{
		// The command line's commands run in the first frame, after the console was hidden.
		PtyServer client({"+set", "cl_renderer", "record", "+set", "viewLog", "0", "+echo", "started"},
		                 "Lumenforge.client.x64");
		ASSERT_TRUE(client.WaitFor("Working directory: ")) << client.output;
		ASSERT_TRUE(client.WaitFor("started\r\n")) << client.output;
		client.Type("echo typed\r");
		EXPECT_TRUE(client.WaitFor("\r\ntyped\r\n")) << client.output;
		EXPECT_TRUE(client.Canonical());
		client.Type("quit\r");
		EXPECT_EQ(client.Wait(), 0) << client.output;
	}
	{
		PtyServer client({"+set", "cl_renderer", "record", "+set", "viewLog", "1"}, "Lumenforge.client.x64");
		ASSERT_TRUE(client.Ready()) << client.output;
		EXPECT_EQ(client.Modes().c_lflag & (ICANON | ECHO), 0u);
		client.Type("quit\r");
		EXPECT_EQ(client.Wait(), 0) << client.output;
		EXPECT_TRUE(client.Canonical());
	}
}

// A terminal that understands no escape sequences (an editor's shell window) gets plain
// text and keeps its own line editing.
TEST(ConsoleE2E, DumbTerminalGetsPlainText) {
	PtyServer server({"+echo", "^1started"}, "Lumenforge.server.x64", "dumb");
	ASSERT_TRUE(server.WaitFor("\r\nstarted\r\n")) << server.output;
	EXPECT_TRUE(server.Canonical());
	server.Type("echo typed\r");
	EXPECT_TRUE(server.WaitFor("\r\ntyped\r\n")) << server.output;
	server.Type("quit\r");
	EXPECT_EQ(server.Wait(), 0) << server.output;
	EXPECT_EQ(server.output.find('\x1b'), std::string::npos) << server.output;
}

TEST(ConsoleE2E, StopSignalQuitsAndWritesTheConfiguration) {
	for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
		PtyServer server({});
		ASSERT_TRUE(server.Ready()) << server.output;
		server.Type("seta e2e_kept yes\recho ready\r");
		ASSERT_TRUE(server.WaitFor("ready\r\n")) << server.output;
		kill(server.pid, sig);
		const int status = server.Wait();
		ASSERT_TRUE(WIFEXITED(status)) << sig << " " << status << server.output;
		EXPECT_EQ(WEXITSTATUS(status), 0) << sig << server.output;
		EXPECT_NE(server.Config().find("seta e2e_kept \"yes\""), std::string::npos) << sig << server.Config();
		EXPECT_TRUE(server.Canonical()) << sig;
	}
}

TEST(ConsoleE2E, SecondStopSignalEndsAtOnce) {
	PtyServer server({"+set", "developer", "1"});
	ASSERT_TRUE(server.Ready()) << server.output;
	// A frame that does not end: only the second signal can stop it.
	server.Type("echo freezing;freeze 600\r");
	ASSERT_TRUE(server.WaitFor("freezing")) << server.output;
	kill(server.pid, SIGTERM);
	// Two signals sent at once would merge into one: the second follows the first's delivery.
	ASSERT_TRUE(server.Delivered(SIGTERM));
	kill(server.pid, SIGTERM);
	const int status = server.Wait();
	ASSERT_TRUE(WIFSIGNALED(status)) << status << server.output;
	EXPECT_EQ(WTERMSIG(status), SIGTERM);
	EXPECT_TRUE(server.Canonical());
}

// Without a terminal (a service manager's pipe): the stop's quit runs even while a huge
// `wait` holds every later line.
TEST(ConsoleE2E, StopSignalQuitRunsWhileTheBufferWaits) {
	const std::string home = lftest::MakeTempDir("console_wait");
	const lftest::ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64", {"+set", "net_enabled", "0"}, {"XDG_DATA_HOME=" + home}, "", kBoundSeconds,
	    {{"Working directory: ", "seta e2e_kept yes\necho waiting\nwait 1000000000\necho held\n"},
	     {"waiting\n", "", [] { kill(lftest::runningPid, SIGTERM); }}});
	EXPECT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_EQ(r.output.find("held"), std::string::npos) << r.output;
	const std::string config = lftest::ReadFile(home + "/Lumenforge/base/sv/cfg/config.cfg");
	EXPECT_NE(config.find("seta e2e_kept \"yes\""), std::string::npos) << config;
}

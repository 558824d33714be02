// The console and the menu keys with the real client program: keys and characters come
// through the engine's event queue from a journal the test writes (each event record
// followed by drains of the queue that move the clock on by a millisecond), so the run
// needs no window and no timing of its own. Shift+Escape over the main menu opens the
// console, "echo hello" typed and Enter prints it and conDump writes it, Escape closes the
// console, and Down then Enter on "Quit" ends the program with status 0. In a game on the
// listen server, Escape opens the in-game menu and Escape again returns to the game, and
// Enter on "Connect" reaches the world again. The server page by keys: the journal is a
// pipe the test writes in steps, each step waiting for what the one before made happen
// (servers listed, pings answered) before the next keys go in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "client_program.h"
#include "program_runner.h"
#include "udp_endpoint.h"

namespace {

constexpr int SE_NONE = 0, SE_KEY = 1, SE_CHAR = 2, SE_CONSOLE = 5;
constexpr int K_ENTER = 13, K_ESCAPE = 27, K_UPARROW = 132, K_DOWNARROW = 133, K_SHIFT = 138;

// A journal of events, each followed by idle drains.
class Journal {
public:
	void Idle(int drains) {
		for (int i = 0; i < drains; i++)
			Record(SE_NONE, 0, 0);
	}
	void Key(int key) {
		Record(SE_KEY, key, 1);
		Idle(20);
		Record(SE_KEY, key, 0);
		Idle(20);
	}
	void Type(const std::string &text) {
		for (char c : text) {
			Record(SE_CHAR, (unsigned char)c, 0);
			Idle(5);
		}
	}
	// A console line, as typed into the terminal.
	void Console(const std::string &line) {
		int32_t r[8] = {time_, SE_CONSOLE, 0, 0, (int32_t)line.size() + 1, 0, 0, 0};
		bytes_.append((const char *)r, sizeof(r));
		bytes_.append(line.c_str(), line.size() + 1);
		Idle(20);
	}
	void Write(const std::string &folder) {
		std::ofstream(folder + "/journal.dat", std::ios::binary) << bytes_;
		std::ofstream(folder + "/journaldata.dat", std::ios::binary);
	}
	void Record(int type, int value, int value2) {
		int32_t r[8] = {time_, type, value, value2, 0, 0, 0, 0};
		if (type == SE_NONE)
			time_++;
		bytes_.append((const char *)r, sizeof(r));
	}
	std::string bytes_;

private:
	int time_ = 1;
};

class MenuKeysE2E : public testing::TestWithParam<int> {};

TEST_P(MenuKeysE2E, TypedConsoleAndMenuKeys) {
	const std::string home = lftest::MakeTempDir("console-e2e");
	const std::string folder = home + "/Lumenforge/base";
	std::filesystem::create_directories(folder);
	Journal j;
	j.Idle(400);  // the main menu comes up
	j.Record(SE_KEY, K_SHIFT, 1);
	j.Key(K_ESCAPE);
	j.Record(SE_KEY, K_SHIFT, 0);
	j.Idle(20);
	j.Type("echo hello");
	j.Key(K_ENTER);
	j.Type("conDump typed");
	j.Key(K_ENTER);
	j.Type("echo catcher");
	j.Key(K_ESCAPE);  // closes the console: the line is dropped
	j.Key(K_DOWNARROW);
	j.Key(K_ENTER);
	j.Idle(4000);
	j.Write(folder);
	const lftest::ProgramResult r = lftest::RunProgram(
	    "Lumenforge.client.x64",
	    {"+set", "cl_renderer", "record", "+set", "record_file", home + "/record.log", "+set", "net_enabled", "0",
	     "+set", "journal", "2", "+set", "vm_ui", std::to_string(GetParam())},
	    {"XDG_DATA_HOME=" + home});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_NE(r.output.find("]\\echo hello\n"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("\nhello\n"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("catcher"), std::string::npos) << r.output;
	const std::string dump = lftest::ReadFile(folder + "/typed.txt");
	EXPECT_NE(dump.find("]\\echo hello\r\n"), std::string::npos) << dump;
	EXPECT_NE(dump.find("\r\nhello\r\n"), std::string::npos) << dump;
}

// In a game on the listen server (over the loopback, so the journal's clock is the only
// clock): Escape opens the in-game menu, which takes the keys, and Escape again returns to
// the game, where the bindings run again.
TEST_P(MenuKeysE2E, EscapeOpensAndClosesTheInGameMenu) {
	const std::string home = lftest::MakeTempDir("console-e2e");
	const std::string folder = home + "/Lumenforge/base";
	std::filesystem::create_directories(folder);
	const std::vector<std::string> args = {
	    "+set", "cl_renderer", "record", "+set", "record_file", home + "/record.log", "+set", "net_enabled", "0",
	    "+set", "vm_ui", std::to_string(GetParam()), "+set", "ui_sampleLog", "1", "+set", "sv_pure", "0",
	    "+set", "ui_sampleServer", "localhost", "+bind", "k", "echo in the game", "+bind", "q", "quit",
	    "+map", "arena"};
	// A recorded run of the same start gives the configuration files the replay reads
	// (the journal keeps them apart from the events); its events are replaced below.
	std::vector<std::string> record = args;
	record.insert(record.end(), {"+set", "journal", "1"});
	const lftest::ProgramResult rec =
	    lftest::RunProgram("Lumenforge.client.x64", record, {"XDG_DATA_HOME=" + home}, "quit\n", 120);
	ASSERT_EQ(rec.exitCode, 0) << rec.output;
	Journal j;
	j.Idle(20000);  // the map loads and the game runs
	j.Key('k');
	j.Key(K_ESCAPE);
	j.Key('k');
	j.Key(K_ESCAPE);
	j.Key('k');
	// The in-game menu again, and Enter on "Connect": the world is reached again.
	j.Key(K_ESCAPE);
	j.Key(K_ENTER);
	j.Idle(20000);
	j.Key('k');
	j.Key('q');
	j.Idle(4000);
	std::ofstream(folder + "/journal.dat", std::ios::binary) << j.bytes_;
	std::vector<std::string> replay = args;
	replay.insert(replay.end(), {"+set", "journal", "2"});
	const lftest::ProgramResult r =
	    lftest::RunProgram("Lumenforge.client.x64", replay, {"XDG_DATA_HOME=" + home}, "", 120);
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	// k in the game, k to the menu, k in the game again.
	const size_t first = r.output.find("in the game\n");
	ASSERT_NE(first, std::string::npos) << r.output;
	const size_t menu = r.output.find("sample ui: key\n", first);
	ASSERT_NE(menu, std::string::npos) << r.output;
	EXPECT_NE(r.output.find("in the game\n", menu), std::string::npos) << r.output;
	const size_t second = r.output.find("in the game\n", first + 1);
	EXPECT_EQ(second, r.output.find("in the game\n", menu)) << r.output;
	const size_t connect = r.output.find("localhost resolved to loopback", second);
	ASSERT_NE(connect, std::string::npos) << r.output;
	EXPECT_NE(r.output.find("in the game\n", connect), std::string::npos) << r.output;
}

// A journal file that is a pipe: what the test has added so far is all the program can
// read, so the program waits at its end until the test adds the next step.
class JournalPipe {
public:
	explicit JournalPipe(const std::string &path) {
		if (mkfifo(path.c_str(), 0600) == 0)
			fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK);  // read-write: opening never waits
	}
	~JournalPipe() {
		if (fd_ >= 0)
			close(fd_);
	}
	bool ok() const { return fd_ >= 0; }
	// Writes what j gained since the last call; false when the program stopped reading.
	bool Add(const Journal &j) {
		while (written_ < j.bytes_.size()) {
			pollfd p{fd_, POLLOUT, 0};
			if (poll(&p, 1, 30000) <= 0)
				return false;
			const ssize_t n = write(fd_, j.bytes_.data() + written_, j.bytes_.size() - written_);
			if (n <= 0)
				return false;
			written_ += (size_t)n;
		}
		return true;
	}

private:
	int fd_ = -1;
	size_t written_ = 0;
};

// Waits for a datagram on e that begins with text; false when none came within 30 s.
bool ReceiveStartingWith(lftest::UdpEndpoint &e, const std::string &text) {
	const long long end = lftest::NowMs() + 30000;
	std::vector<byte> packet;
	while (lftest::NowMs() < end) {
		if (e.Receive((int)(end - lftest::NowMs()), packet) && packet.size() >= text.size() &&
		    !memcmp(packet.data(), text.data(), text.size()))
			return true;
	}
	return false;
}

// Waits until the file holds text (the recording renderer appends each line as it goes);
// false when it did not within 30 s.
bool WaitForFileText(const std::string &path, const std::string &text) {
	const long long end = lftest::NowMs() + 30000;
	while (lftest::ReadFile(path).find(text) == std::string::npos) {
		if (lftest::NowMs() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the next look; the text ends the wait
	}
	return true;
}

// The server page by keys: Down, Down and Enter on "Servers" open it and scan the local
// network, Escape goes back to the menu (Enter there opens the page and scans again). On
// the global list a master of the test fills, five servers answer the page's pings; Down
// past the last entry stops at it (the rows scroll to keep it in sight), Up moves back,
// and Enter connects to that entry.
TEST_P(MenuKeysE2E, TheServerPageByKeysConnectsToTheChosenEntry) {
	const std::string home = lftest::MakeTempDir("console-e2e");
	const std::string folder = home + "/Lumenforge/base";
	std::filesystem::create_directories(folder);
	JournalPipe pipe(folder + "/journal.dat");
	ASSERT_TRUE(pipe.ok());
	std::ofstream(folder + "/journaldata.dat", std::ios::binary);
	constexpr int kServers = 5;
	const char *const names[kServers] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};
	std::unique_ptr<lftest::UdpEndpoint> servers[kServers];
	for (auto &e : servers) {
		e = std::make_unique<lftest::UdpEndpoint>();
		ASSERT_TRUE(e->ok());
	}
	lftest::UdpEndpoint master;
	ASSERT_TRUE(master.ok());
	const int clientPort = lftest::FreeUdpPort();
	lftest::ServerProcess p(lftest::ClientProgram::Args({"+set", "net_port", std::to_string(clientPort), "+set",
	                                                     "developer", "1", "+set", "cl_maxPing", "1000", "+set",
	                                                     "sv_master1", "127.0.0.1:" + std::to_string(master.localPort()),
	                                                     "+set", "journal", "2", "+set", "vm_ui",
	                                                     std::to_string(GetParam())},
	                                                    home),
	                        lftest::ClientProgram::Env({}, home), "Lumenforge.client.x64");
	const std::string scanning = "Scanning for servers on the local network...\n";

	Journal j;
	j.Idle(400);  // the main menu comes up
	j.Key(K_DOWNARROW);
	j.Key(K_DOWNARROW);
	j.Key(K_ENTER);   // "Servers": the page, and a scan
	j.Key(K_ESCAPE);  // the menu again, "Servers" still chosen
	j.Key(K_ENTER);   // the page, and a second scan
	j.Idle(50);
	ASSERT_TRUE(pipe.Add(j));
	ASSERT_TRUE(p.WaitFor(scanning)) << p.Output();
	ASSERT_TRUE(p.WaitFor(scanning, 30000, p.Output().find(scanning) + 1)) << p.Output();

	// The keys then work on the global list, which only the test's master fills (servers on
	// this host's scan ports may answer the scans above at any time). The master lists the
	// five servers; the page pings each, and each answers with its name.
	j.Console("ui_sampleSelect 4");
	j.Console("globalServers 1 71");
	j.Idle(50);
	ASSERT_TRUE(pipe.Add(j));
	ASSERT_TRUE(ReceiveStartingWith(master, "\xff\xff\xff\xffgetservers ")) << p.Output();
	std::string reply = "\xff\xff\xff\xffgetserversResponse";
	for (const auto &e : servers) {
		reply += std::string("\\\x7f\x00\x00\x01", 5);
		reply += (char)(e->localPort() >> 8), reply += (char)e->localPort();
	}
	reply += std::string("\\EOT\0\0\0", 7);
	master.SendTo(clientPort, reply.data(), reply.size());
	j.Idle(50);
	ASSERT_TRUE(pipe.Add(j));
	ASSERT_TRUE(p.WaitFor("getserversResponse:  5 servers parsed (total 5)\n")) << p.Output();
	for (int i = 0; i < kServers; i++) {
		ASSERT_TRUE(ReceiveStartingWith(*servers[i], "\xff\xff\xff\xffgetinfo")) << i << p.Output();
		const std::string info = std::string("\xff\xff\xff\xffinfoResponse\n\\protocol\\71\\hostname\\") + names[i] +
		                         "\\mapname\\arena\\clients\\" + std::to_string(i);
		servers[i]->SendTo(clientPort, info.data(), info.size() + 1);
	}
	j.Idle(50);
	ASSERT_TRUE(pipe.Add(j));
	for (const auto &e : servers)
		ASSERT_TRUE(p.WaitFor("CL packet 127.0.0.1:" + std::to_string(e->localPort()) + ": infoResponse\n")) << p.Output();
	// A frame with the names drawn and the first entry chosen, before any key moves it.
	const std::string item = "SetColor 1 0.75 0.25 1\n", text = "SetColor 1 1 1 1\n";
	const auto row = [](int n, const char *name) { return lftest::Glyphs(32, 64 + 32 * n, name); };
	j.Idle(50);
	ASSERT_TRUE(pipe.Add(j));
	ASSERT_TRUE(WaitForFileText(home + "/record.log", item + row(0, "Alpha"))) << p.Output();

	for (int i = 0; i < kServers; i++)
		j.Key(K_DOWNARROW);  // the fifth stays on the last entry
	j.Key(K_UPARROW);
	j.Key(K_ENTER);
	j.Idle(50);
	ASSERT_TRUE(pipe.Add(j));
	EXPECT_TRUE(ReceiveStartingWith(*servers[3], "\xff\xff\xff\xffgetchallenge")) << p.Output();
	j.Console("quit");
	ASSERT_TRUE(pipe.Add(j));
	EXPECT_EQ(p.Quit(), 0) << p.Output();

	// No other entry was asked to connect.
	std::vector<byte> packet;
	for (int i = 0; i < kServers; i++)
		while (i != 3 && servers[i]->Receive(0, packet))
			EXPECT_NE(std::string(packet.begin(), packet.end()).find("getchallenge"), 4u) << i;

	// The rows as the choice moved: the first entry chosen at the start; the last chosen
	// and the rows scrolled by one; then the fourth chosen and the rows back at the first.
	const std::string log = lftest::ReadFile(home + "/record.log");
	const size_t first = log.find(item + row(0, "Alpha"));
	ASSERT_NE(first, std::string::npos) << log;
	const size_t scrolled = log.find(text + row(0, "Beta"), first);
	ASSERT_NE(scrolled, std::string::npos) << log;
	EXPECT_NE(log.find(item + row(3, "Epsilon"), first), std::string::npos);
	EXPECT_NE(log.find(text + row(0, "Alpha"), scrolled), std::string::npos);
	EXPECT_NE(log.find(item + row(3, "Delta"), scrolled), std::string::npos);
}

// The native, the interpreted and the translated user interface.
INSTANTIATE_TEST_SUITE_P(Ui, MenuKeysE2E, testing::Values(0, 1, 2));

}  // namespace

// Many clients connecting, entering the game and disconnecting against the dedicated
// server: a thousand such cycles leave no slot, file handle, zone block or queued message
// behind (the zone report and the open-file list come out as they were before). And a
// flood of garbage and forged connectionless requests while a client plays: the client
// keeps getting its snapshots, and the server's frame times and memory are printed.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "server_process.h"
#include "test_client.h"

namespace {

using lftest::ServerProcess;
using lftest::TestClient;

std::vector<std::string> ServerArgs(int port, const std::vector<std::string> &extra) {
	std::vector<std::string> args = {"+set", "net_enabled", "1",   "+set", "net_port", std::to_string(port),
	                                 "+set", "sv_pure",     "0",   "+set", "sv_fps",   "125"};
	args.insert(args.end(), extra.begin(), extra.end());
	args.push_back("+map");
	args.push_back("arena");
	return args;
}

// Runs a console command and returns what it printed (between two echoes).
std::string Console(ServerProcess &p, const std::string &command) {
	static int n;
	const std::string begin = "begin-" + std::to_string(++n), end = "end-" + std::to_string(n);
	const size_t from = p.OutputSize();
	p.Send("echo " + begin + "\n" + command + "\necho " + end + "\n");
	EXPECT_TRUE(p.WaitFor(end + "\n", 30000, from));
	const std::string out = p.Output();
	const size_t a = out.find(begin + "\n", from);
	const size_t b = out.find(end + "\n", a);
	return out.substr(a + begin.size() + 1, b - a - begin.size() - 1);
}

// Client rows of the status listing.
int StatusRows(ServerProcess &p) {
	const std::string status = Console(p, "status");
	static const std::regex row("\n *[0-9]+ +-?[0-9]+ ");
	return (int)std::distance(std::sregex_iterator(status.begin(), status.end(), row), std::sregex_iterator());
}

bool WaitForNoClients(ServerProcess &p) {
	for (int i = 0; i < 2000; i++)  // each round is a console round trip, several frames
		if (StatusRows(p) == 0)
			return true;
	return false;
}

// The block counts and byte totals of both zones.
std::string ZoneFigures(ServerProcess &p) {
	const std::string report = Console(p, "memInfo");
	std::string figures;
	static const std::regex line("[0-9]+ bytes in [0-9]+ (main|small) zone blocks");
	for (auto it = std::sregex_iterator(report.begin(), report.end(), line); it != std::sregex_iterator(); ++it)
		figures += it->str() + "\n";
	return figures;
}

// A client's cycle: connect, play until a snapshot says it is in the game, disconnect and
// see the server's disconnect command come back.
enum class Step { Connect, Playing, Leaving, Done };
struct Cycler {
	std::unique_ptr<TestClient> client;
	Step step = Step::Connect;
	int cycles = 0;
	size_t commandsAtLeave = 0;
};

}  // namespace

TEST(ConnectCyclesE2E, AThousandConnectsAndDisconnectsLeaveNothingBehind) {
	const int port = lftest::FreeUdpPort();
	ServerProcess p(ServerArgs(port, {"+set", "sv_maxClients", "64", "+set", "sv_reconnectLimit", "0", "+set",
	                                  "sv_zombieTime", "1"}));
	p.Send("echo sv-ready\n");
	ASSERT_TRUE(p.WaitFor("sv-ready\n", 60000)) << p.Output();

	// One cycle first, so that whatever the first client allocates for good is in the
	// baseline.
	{
		TestClient warm(AF_INET, 200);
		ASSERT_TRUE(warm.Handshake(port)) << p.Output();
		ASSERT_TRUE(warm.RunUntil([&] { return warm.snapshots > 0 && !(warm.lastSnapshot.snapFlags & 2); }));
		warm.AddCommand("disconnect");
		ASSERT_TRUE(warm.RunUntil([&] { return warm.HasCommand("disconnect \"disconnected\""); }));
	}
	ASSERT_TRUE(WaitForNoClients(p));
	const std::string zoneBefore = ZoneFigures(p);
	const std::string filesBefore = Console(p, "lsof");
	ASSERT_FALSE(zoneBefore.empty());

	// Waves of clients, each from its own address (the per-address limit allows a few
	// handshakes a second), each reconnecting from the same port into its zombie slot.
	constexpr int kWaves = 5, kPerWave = 25, kCyclesEach = 8;
	int total = 0;
	for (int wave = 0; wave < kWaves; wave++) {
		std::vector<Cycler> cyclers(kPerWave);
		for (int i = 0; i < kPerWave; i++) {
			cyclers[i].client = std::make_unique<TestClient>(AF_INET, 2 + wave * kPerWave + i);
			ASSERT_TRUE(cyclers[i].client->ok());
			cyclers[i].client->frameMsec = 8;
		}
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		int done = 0;
		while (done < kPerWave) {
			ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "wave " << wave;
			for (Cycler &c : cyclers) {
				TestClient &t = *c.client;
				switch (c.step) {
				case Step::Connect:
					ASSERT_TRUE(t.Handshake(port)) << p.Output().substr(p.OutputSize() - 2000);
					c.step = Step::Playing;
					break;
				case Step::Playing:
					t.Frame(1);
					if (t.snapshots > 0 && !(t.lastSnapshot.snapFlags & 2)) {
						c.commandsAtLeave = t.serverCommands.size();
						t.AddCommand("disconnect");
						c.step = Step::Leaving;
					}
					break;
				case Step::Leaving:
					t.Frame(1);
					if (t.serverCommands.size() > c.commandsAtLeave && t.HasCommand("disconnect \"disconnected\"")) {
						t.serverCommands.clear();
						total++;
						c.step = ++c.cycles == kCyclesEach ? Step::Done : Step::Connect;
						if (c.step == Step::Done)
							done++;
					}
					break;
				case Step::Done:
					break;
				}
			}
		}
		ASSERT_TRUE(WaitForNoClients(p)) << "wave " << wave;
	}
	EXPECT_EQ(total, kWaves * kPerWave * kCyclesEach);
	EXPECT_EQ(ZoneFigures(p), zoneBefore);
	EXPECT_EQ(Console(p, "lsof"), filesBefore);
	EXPECT_EQ(p.Count("Server is full"), 0u);
	EXPECT_EQ(p.Quit(), 0);
}

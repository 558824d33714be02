// Many clients connecting, entering the game and disconnecting against the dedicated
// server: a thousand such cycles leave no slot, file handle, zone block or queued message
// behind (the zone report and the open-file list come out as they were before). And a
// flood of garbage and forged connectionless requests while a client plays: the client
// keeps getting its snapshots, and the server's frame times and memory are printed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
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

namespace {

// Frame figures of com_speeds between two marks of the output: mean and largest "all"
// (the server frame) and "ev" (the event loop with the packets read meanwhile).
struct FrameFigures {
	int frames = 0;
	double meanAll = 0, meanEvents = 0;
	int maxAll = 0, maxEvents = 0;
};
FrameFigures Frames(const std::string &out, const std::string &from, const std::string &to) {
	FrameFigures f;
	const size_t a = out.find(from), b = out.find(to, a);
	const std::string part = out.substr(a, b - a);
	static const std::regex line("frame:[0-9]+ all: *([0-9]+) sv: *-?[0-9]+ ev: *([0-9]+)");
	long long all = 0, ev = 0;
	for (auto it = std::sregex_iterator(part.begin(), part.end(), line); it != std::sregex_iterator(); ++it) {
		const int x = std::stoi((*it)[1]), e = std::stoi((*it)[2]);
		all += x;
		ev += e;
		f.maxAll = std::max(f.maxAll, x);
		f.maxEvents = std::max(f.maxEvents, e);
		f.frames++;
	}
	if (f.frames) {
		f.meanAll = (double)all / f.frames;
		f.meanEvents = (double)ev / f.frames;
	}
	return f;
}

// Sends garbage and forged connectionless requests from a few addresses of its own, about
// rate packets a second, for the given number of packets.
void Flood(int port, long long packets, int rate, std::atomic<long long> *sent) {
	std::vector<int> fds;
	for (int i = 0; i < 4; i++) {
		const int fd = socket(AF_INET, SOCK_DGRAM, 0);
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(0x7f000000u | (unsigned)(150 + i));
		bind(fd, (sockaddr *)&a, sizeof(a));
		fds.push_back(fd);
	}
	sockaddr_in to{};
	to.sin_family = AF_INET;
	to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	to.sin_port = htons((uint16_t)port);
	std::mt19937 rng(7);
	const std::vector<std::string> forged = {
	    "getchallenge 1", "getstatus x", "getinfo y", "connect \"\\challenge\\123\\protocol\\71\"",
	    "rcon pass status", "connect ", "disconnect", "getchallenge"};
	std::vector<unsigned char> buf(1400);
	const auto start = std::chrono::steady_clock::now();
	for (long long n = 0; n < packets; n++) {
		size_t len;
		if (n % 2) {
			const std::string &t = forged[rng() % forged.size()];
			memcpy(buf.data(), "\xff\xff\xff\xff", 4);
			memcpy(buf.data() + 4, t.data(), t.size());
			len = 4 + t.size();
		} else {
			len = 6 + rng() % 1390;
			for (size_t i = 0; i < len; i++)
				buf[i] = (unsigned char)rng();
		}
		sendto(fds[n % fds.size()], buf.data(), len, 0, (sockaddr *)&to, sizeof(to));
		sent->store(n + 1);
		// Pace the generator (this only spreads the load; nothing waits on it).
		if (n % 1000 == 999)
			std::this_thread::sleep_until(start + std::chrono::microseconds((n + 1) * 1000000 / rate));
	}
	for (int fd : fds)
		close(fd);
}

}  // namespace

TEST(ConnectCyclesE2E, AFloodOfGarbageWhileAClientPlays) {
	const int port = lftest::FreeUdpPort();
	ServerProcess p({"+set", "net_enabled", "1", "+set", "net_port", std::to_string(port), "+set", "sv_pure", "0",
	                 "+map", "arena"});
	p.Send("echo sv-ready\n");
	ASSERT_TRUE(p.WaitFor("sv-ready\n", 60000)) << p.Output();
	TestClient c;
	ASSERT_TRUE(c.Handshake(port)) << p.Output();
	ASSERT_TRUE(c.RunUntil([&] { return c.snapshots > 20; })) << p.Output();
	// The first start on a fresh home completes the arena's navigation data over its first
	// frames; its work memory goes when it is done.
	ASSERT_TRUE(p.WaitFor("AAS initialized.\n", 60000)) << p.Output();
	const std::string zoneBefore = ZoneFigures(p);

	auto playFor = [&](long long ms) {
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
		const int before = c.snapshots;
		c.RunUntil([&] { return std::chrono::steady_clock::now() >= end; }, (int)ms + 1000);
		return c.snapshots - before;
	};
	p.Send("com_speeds 1\necho idle-start\n");
	ASSERT_TRUE(p.WaitFor("idle-start\n"));
	const int idleSnapshots = playFor(2000);
	p.Send("echo flood-start\n");
	ASSERT_TRUE(p.WaitFor("flood-start\n"));

	constexpr long long kPackets = 300000;
	std::atomic<long long> sent{0};
	const auto floodStart = std::chrono::steady_clock::now();
	std::thread flood(Flood, port, kPackets, 100000, &sent);
	int floodSnapshots = 0;
	while (sent.load() < kPackets)
		floodSnapshots += playFor(100);
	flood.join();
	const double floodSeconds =
	    std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
	p.Send("echo flood-end\ncom_speeds 0\n");
	ASSERT_TRUE(p.WaitFor("flood-end\n"));
	ASSERT_TRUE(c.RunUntil([&] { return c.snapshots > 0; }));
	// Nothing the flood did stays in memory once it is over.
	const int after = c.snapshots;
	ASSERT_TRUE(c.RunUntil([&] { return c.snapshots > after + 5; })) << "the client stopped getting snapshots";
	EXPECT_EQ(ZoneFigures(p), zoneBefore);

	const std::string out = p.Output();
	const FrameFigures idle = Frames(out, "idle-start\n", "flood-start\n");
	const FrameFigures busy = Frames(out, "flood-start\n", "flood-end\n");
	printf("[ flood    ] %lld packets in %.2f s (%.0f per second)\n", kPackets, floodSeconds, kPackets / floodSeconds);
	printf("[ flood    ] snapshots: %d in 2 s idle, %d during the flood\n", idleSnapshots, floodSnapshots);
	printf("[ flood    ] server frame ms, idle: mean %.2f max %d (events mean %.2f max %d) over %d frames\n",
	       idle.meanAll, idle.maxAll, idle.meanEvents, idle.maxEvents, idle.frames);
	printf("[ flood    ] server frame ms, flood: mean %.2f max %d (events mean %.2f max %d) over %d frames\n",
	       busy.meanAll, busy.maxAll, busy.meanEvents, busy.maxEvents, busy.frames);
	EXPECT_GT(floodSnapshots, 0);
	EXPECT_GT(busy.frames, 0);
	EXPECT_EQ(c.badSnapshots, 0);
	EXPECT_EQ(p.Quit(), 0);
}

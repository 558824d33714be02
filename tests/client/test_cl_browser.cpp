// The server browser in process: master replies, info and status answers go in through
// the client's packet entry (CL_PacketEvent) from made-up senders, the pings run on a
// clock of the test, and the cache is a real file in the engine's home path. The engine
// has no sockets here, so what the browser sends goes nowhere; what it keeps is read back
// through the lists and the user interface's list calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "engine_fixture.h"
#include "platform/sys.h"
#include "shared/y_info.h"

using cltest::Exec;

namespace {

int testNow;
int TestClock() {
	return testNow;
}

netadr_t V4(int a, int b, int c, int d, int port) {
	netadr_t adr;
	memset(&adr, 0, sizeof(adr));
	adr.type = NA_IP;
	adr.ip[0] = (uint8_t)a, adr.ip[1] = (uint8_t)b, adr.ip[2] = (uint8_t)c, adr.ip[3] = (uint8_t)d;
	adr.port = (uint16_t)BigShort((short)port);
	return adr;
}

const netadr_t kMaster = V4(127, 0, 0, 1, 27950);

// Hands one connectionless packet (the four 0xFF bytes and body) to the client.
void Deliver(const netadr_t &from, const std::string &body) {
	static byte data[MAX_MSGLEN_BUF];
	const std::string packet = "\xff\xff\xff\xff" + body;
	ASSERT_LE(packet.size(), sizeof(data));
	memcpy(data, packet.data(), packet.size());
	msg_t msg;
	MSG_Init(&msg, data, sizeof(data));
	msg.cursize = (int)packet.size();
	CL_PacketEvent(&from, &msg);
}

// A master reply's entries: '\' with 4 address bytes and a big-endian port.
std::string Entry4(int n, int port = 27960) {
	std::string e = "\\";
	e += (char)10, e += (char)(n >> 16), e += (char)(n >> 8), e += (char)n;
	e += (char)(port >> 8), e += (char)port;
	return e;
}
std::string Entry6(int n, int port = 27960) {
	std::string e = "/";
	e += (char)0x20, e += (char)0x01, e += std::string(11, '\0');
	e += (char)(n >> 16), e += (char)(n >> 8), e += (char)n;
	e += (char)(port >> 8), e += (char)port;
	return e;
}
std::string Entries(int first, int count) {
	std::string s;
	for (int i = 0; i < count; i++)
		s += Entry4(first + i);
	return s;
}
const std::string kTrailer = "\\EOT\0\0\0";

class Browser : public testing::Test {
protected:
	void SetUp() override {
		cltest::StartClientEngine();
		cl_browserClock = TestClock;
		testNow = 100000;
		memset(cl_pinglist, 0, sizeof(cl_pinglist));
		memset(cl_serverStatusList, 0, sizeof(cl_serverStatusList));
		cls.numlocalservers = cls.numglobalservers = cls.numfavoriteservers = 0;
		cls.numGlobalServerAddresses = 0;
		memset(cls.globalServers, 0, sizeof(cls.globalServers));
		memset(cls.localServers, 0, sizeof(cls.localServers));
		memset(cls.favoriteServers, 0, sizeof(cls.favoriteServers));
		Cvar_Set2("sv_master1", "127.0.0.1", true);  // a server setting fixed at start-up
		for (int n = 2; n <= 5; n++)
			Cvar_Set2(va("sv_master%d", n), "", true);
		Exec("set cl_maxPing 800");
	}
	void TearDown() override { cl_browserClock = Sys_Milliseconds; }
	// A new master query; the replies of kMaster are taken until the next.
	void Query() {
		lftest::PrintCapture capture;
		Exec("globalServers 1 71");
		EXPECT_NE(capture.text().find("Requesting servers from 127.0.0.1 (127.0.0.1:27950)...\n"), std::string::npos)
		    << capture.text();
		EXPECT_EQ(cls.numglobalservers, -1);
	}
	std::string Reply(const std::string &entries, bool ext = false, const netadr_t &from = kMaster) {
		lftest::PrintCapture capture;
		Deliver(from, (ext ? "getserversExtResponse" : "getserversResponse") + entries);
		return capture.text();
	}
};

TEST_F(Browser, MasterRepliesAreParsedEntryByEntry) {
	struct Case {
		const char *name;
		std::string body;
		bool extended;
		int parsed;  // counted in this packet
		int listed;  // in the global list afterwards
	};
	const Case cases[] = {
	    {"three and the trailer", Entries(1, 3) + kTrailer, false, 3, 3},
	    {"no trailer: the last entry has no separator after it", Entries(1, 3), false, 2, 2},
	    {"an entry cut at the end", Entries(1, 2) + std::string("\\\x0a\x00\x00", 4), false, 2, 2},
	    {"one stray byte after the list", Entries(1, 2) + kTrailer + "x", false, 2, 2},
	    {"300 entries: 256 count", Entries(1, 300) + kTrailer, false, 256, 256},
	    {"repeated addresses are listed once", Entries(1, 3) + Entries(1, 3) + Entry4(2) + kTrailer, false, 7, 3},
	    {"IPv6 entries in the extended reply", Entries(1, 2) + Entry6(7) + Entry6(8) + kTrailer, true, 4, 4},
	    {"'/' ends a plain reply", Entries(1, 2) + Entry6(7) + kTrailer, false, 1, 1},
	    {"no separator at all", "\x01\x02\x03\x04\x05\x06\x07\x08", false, 0, 0},
	    {"text before the first separator is skipped", " junk" + Entries(1, 1) + kTrailer, false, 1, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Query();
		const std::string out = Reply(c.body, c.extended);
		char line[80];
		snprintf(line, sizeof(line), "getserversResponse:%3d servers parsed (total %d)\n", c.parsed, c.listed);
		EXPECT_NE(out.find(line), std::string::npos) << out;
		EXPECT_EQ(cls.numglobalservers, c.listed);
	}
	// The IPv6 entries carry the sender's scope and a fresh entry's values.
	Query();
	netadr_t scoped = kMaster;
	scoped.scope_id = 0;
	Reply(Entry6(7) + kTrailer, true);
	ASSERT_EQ(cls.numglobalservers, 1);
	const serverInfo_t &e = cls.globalServers[0];
	EXPECT_EQ(e.adr.type, NA_IP6);
	EXPECT_EQ(e.ping, -1);
	EXPECT_STREQ(NET_AdrToStringwPort(&e.adr), "[2001::7]:27960");
}

TEST_F(Browser, ASecondReplyContinuesTheListAndOnlyAskedMastersAreHeard) {
	Query();
	Reply(Entries(1, 200) + kTrailer);
	const std::string out = Reply(Entries(150, 100) + kTrailer);  // 50 repeated
	EXPECT_NE(out.find("getserversResponse:100 servers parsed (total 249)\n"), std::string::npos) << out;
	EXPECT_EQ(cls.numglobalservers, 249);

	// Another host, or the master's address on another port, fills nothing.
	Reply(Entries(1000, 10) + kTrailer, false, V4(127, 0, 0, 2, 27950));
	Reply(Entries(1000, 10) + kTrailer, false, V4(127, 0, 0, 1, 27951));
	EXPECT_EQ(cls.numglobalservers, 249);
	// Nor does the master once a local scan closed its query.
	Exec("localServers");
	Reply(Entries(1000, 10) + kTrailer);
	EXPECT_EQ(cls.numglobalservers, 249);
	// Master 0 asks every configured master; the usage and the errors.
	Cvar_Set2("sv_master2", "127.0.0.2:27000", true);
	Exec("globalServers 0 71 full empty");
	Cbuf_Execute();  // the queued queries
	Reply(Entries(1, 1) + kTrailer, false, V4(127, 0, 0, 2, 27000));
	EXPECT_EQ(cls.numglobalservers, 1);
	Cvar_Set2("sv_master2", "", true);
	struct Usage {
		const char *command, *printed;
	} usages[] = {
	    {"globalServers 1", "^YUsage: ^BglobalServers ^7globalServers <master# 0-5> <protocol> [keywords]\n"},
	    {"globalServers 6 71", "^YUsage: ^BglobalServers ^7globalServers <master# 0-5> <protocol> [keywords]\n"},
	    {"globalServers 4 71", "CL_GlobalServers_f: Error: No master server address given.\n"},
	};
	for (const Usage &u : usages) {
		lftest::PrintCapture capture;
		Exec(u.command);
		EXPECT_NE(capture.text().find(u.printed), std::string::npos) << u.command << capture.text();
	}
}

TEST_F(Browser, AddressesPastTheListWaitAndReplaceServersThatNeverAnswered) {
	Query();
	for (int i = 0; i < 16; i++)
		Reply(Entries(i * 256, 256) + kTrailer);
	EXPECT_EQ(cls.numglobalservers, 4096);
	const std::string out = Reply(Entries(5000, 1) + Entry4(0) + kTrailer);
	EXPECT_NE(out.find("servers parsed (total 4097)"), std::string::npos) << out;
	EXPECT_EQ(cls.numGlobalServerAddresses, 1);

	// The first entry timed out (ping 0); the next update puts the waiting address there.
	LAN_MarkServerVisible(AS_GLOBAL, 0, true);
	cls.globalServers[0].ping = 0;
	EXPECT_FALSE(CL_UpdateVisiblePings_f(AS_GLOBAL));
	EXPECT_EQ(cls.numGlobalServerAddresses, 0);
	EXPECT_TRUE(NET_CompareAdr(&cls.globalServers[0].adr, &cls.globalServerAddresses[0]));
	EXPECT_EQ(cls.globalServers[0].ping, -1);
	EXPECT_EQ(cls.globalServers[0].visible, 1);
	// The next one pings it.
	EXPECT_TRUE(CL_UpdateVisiblePings_f(AS_GLOBAL));
	EXPECT_EQ(CL_GetPingQueueCount(), 1);
	LAN_MarkServerVisible(AS_GLOBAL, -1, false);
}

TEST_F(Browser, PingsTimeOutAfterTheLongestPingAndAnswersFillEveryList) {
	const netadr_t server = V4(10, 1, 2, 3, 27960);
	LAN_AddServer(AS_FAVORITES, "fav", "10.1.2.3:27960");
	ASSERT_EQ(cls.numfavoriteservers, 1);
	Exec("ping 10.1.2.3");
	EXPECT_EQ(CL_GetPingQueueCount(), 1);
	EXPECT_EQ(cls.favoriteServers[0].ping, 0);  // pinging

	struct Step {
		int maxPing, elapsed, expected;
	} steps[] = {{800, 799, 0}, {800, 800, 800}, {100, 99, 0}, {100, 150, 150}, {1000, 900, 0}};
	for (const Step &s : steps) {
		Exec("set cl_maxPing " + std::to_string(s.maxPing));
		testNow = cl_pinglist[0].start + s.elapsed;
		char buf[64];
		int ping = -5;
		CL_GetPing(0, buf, sizeof(buf), &ping);
		EXPECT_EQ(ping, s.expected) << s.maxPing << " " << s.elapsed;
		EXPECT_STREQ(buf, "10.1.2.3:27960");
	}
	// Bad and free slots.
	char buf[16] = "x";
	int ping = 7;
	CL_GetPing(32, buf, sizeof(buf), &ping);
	EXPECT_EQ(ping, 0);
	EXPECT_STREQ(buf, "");

	// The answer: the time measured (at least 1), the info kept with its net type, the
	// entry updated.
	testNow = cl_pinglist[0].start;
	Deliver(server, "infoResponse\n\\protocol\\70\\hostname\\old");
	EXPECT_EQ(cl_pinglist[0].time, 0);  // another protocol: ignored
	Deliver(server, "infoResponse\n\\protocol\\71\\hostname\\Arena One\\mapname\\arena\\clients\\3\\sv_maxClients\\8"
	                "\\gametype\\4\\g_humanplayers\\2\\g_needpass\\1");
	EXPECT_EQ(cl_pinglist[0].time, 1);
	CL_GetPing(0, buf, sizeof(buf), &ping);
	EXPECT_EQ(ping, 1);
	char info[MAX_INFO_STRING];
	CL_GetPingInfo(0, info, sizeof(info));
	EXPECT_STREQ(Info_ValueForKey(info, "nettype"), "1");
	const serverInfo_t &f = cls.favoriteServers[0];
	EXPECT_STREQ(f.hostName, "Arena One");
	EXPECT_STREQ(f.mapName, "arena");
	EXPECT_EQ(f.clients, 3);
	EXPECT_EQ(f.maxClients, 8);
	EXPECT_EQ(f.gameType, 4);
	EXPECT_EQ(f.humans, 2);
	EXPECT_EQ(f.needPassword, 1);
	EXPECT_EQ(f.ping, 1);
	CL_ClearPing(0);
	EXPECT_EQ(CL_GetPingQueueCount(), 0);
	LAN_RemoveServer(AS_FAVORITES, "10.1.2.3:27960");
}

TEST_F(Browser, VisiblePingsUseThe32SlotsAndFreeThemWhenAnswered) {
	for (int i = 0; i < 40; i++)
		ASSERT_EQ(LAN_AddServer(AS_FAVORITES, "s", va("10.0.0.%d:27960", i + 1)), 1);
	LAN_ResetPings(AS_FAVORITES);
	EXPECT_TRUE(CL_UpdateVisiblePings_f(AS_FAVORITES));
	EXPECT_EQ(CL_GetPingQueueCount(), 32);
	EXPECT_TRUE(CL_UpdateVisiblePings_f(AS_FAVORITES));  // full: nothing new
	EXPECT_EQ(CL_GetPingQueueCount(), 32);
	// One answer frees its slot at the next update and the next entry takes one.
	Deliver(cls.favoriteServers[0].adr, "infoResponse\n\\protocol\\68\\hostname\\a");
	EXPECT_TRUE(CL_UpdateVisiblePings_f(AS_FAVORITES));
	EXPECT_EQ(CL_GetPingQueueCount(), 31);
	EXPECT_EQ(cls.favoriteServers[0].ping, 1);
	EXPECT_TRUE(CL_UpdateVisiblePings_f(AS_FAVORITES));
	EXPECT_EQ(CL_GetPingQueueCount(), 32);
	// Past the longest ping the rest time out, free their slots and the last eight go out.
	testNow += 1000;
	EXPECT_TRUE(CL_UpdateVisiblePings_f(AS_FAVORITES));
	EXPECT_EQ(CL_GetPingQueueCount(), 0);
	EXPECT_TRUE(CL_UpdateVisiblePings_f(AS_FAVORITES));
	EXPECT_EQ(CL_GetPingQueueCount(), 7);
	EXPECT_FALSE(CL_UpdateVisiblePings_f(1));
	EXPECT_FALSE(CL_UpdateVisiblePings_f(4));
	cls.numfavoriteservers = 0;
}

TEST_F(Browser, TheLocalScanListsEachAnsweringServerOnce) {
	Exec("set developer 1");
	{
		lftest::PrintCapture capture;
		Exec("localServers");
		EXPECT_NE(capture.text().find("Scanning for servers on the local network...\n"), std::string::npos);
	}
	for (int i = 0; i < MAX_OTHER_SERVERS; i++)
		Deliver(V4(192, 168, 0, i, 27960), "infoResponse\n\\protocol\\71\\hostname\\h");
	EXPECT_EQ(cls.numlocalservers, 128);
	lftest::PrintCapture capture;
	Deliver(V4(192, 168, 0, 5, 27960), "infoResponse\n\\protocol\\71");  // listed already
	EXPECT_EQ(capture.text().find("MAX_OTHER_SERVERS"), std::string::npos);
	Deliver(V4(192, 168, 1, 0, 27960), "infoResponse\n\\protocol\\71");
	EXPECT_NE(capture.text().find("MAX_OTHER_SERVERS hit, dropping infoResponse\n"), std::string::npos);
	Deliver(V4(192, 168, 2, 0, 27960), "infoResponse\n\\protocol\\70");
	EXPECT_NE(capture.text().find("Different protocol info packet: \\protocol\\70\n"), std::string::npos);
	Exec("set developer 0");
	// A second string is the server's own message.
	Exec("localServers");
	lftest::PrintCapture message;
	Deliver(V4(192, 168, 0, 1, 27960), std::string("infoResponse\n\\protocol\\71") + '\0' + "hello\n");
	EXPECT_NE(message.text().find("192.168.0.1:27960: hello\n"), std::string::npos) << message.text();
	EXPECT_EQ(cls.numlocalservers, 1);
}

TEST_F(Browser, CompareKeysWithTheDescendingFlag) {
	struct Row {
		const char *host, *map;
		int clients, gametype, ping;
	} rows[] = {{"alpha", "Zeta", 5, 1, 40}, {"BETA", "atlas", 5, 3, 20}};
	for (int i = 0; i < 2; i++) {
		LAN_AddServer(AS_LOCAL, rows[i].host, va("10.9.9.%d", i + 1));
		serverInfo_t &s = cls.localServers[i];
		Y_strncpyz(s.mapName, rows[i].map, sizeof(s.mapName));
		s.clients = rows[i].clients, s.gameType = rows[i].gametype, s.ping = rows[i].ping;
	}
	struct Case {
		int key, ascending;
	} cases[] = {{0, -1}, {1, 1}, {2, 0}, {3, -1}, {4, 1}, {5, 0}};
	for (const Case &c : cases) {
		EXPECT_EQ(LAN_CompareServers(AS_LOCAL, c.key, 0, 0, 1), c.ascending) << c.key;
		EXPECT_EQ(LAN_CompareServers(AS_LOCAL, c.key, 1, 0, 1), -c.ascending) << c.key;
		EXPECT_EQ(LAN_CompareServers(AS_LOCAL, c.key, 0, 1, 0), -c.ascending) << c.key;
	}
	EXPECT_EQ(LAN_CompareServers(AS_LOCAL, 4, 0, 0, 128), 0);
	EXPECT_EQ(LAN_CompareServers(7, 4, 0, 0, 1), 0);
}

TEST_F(Browser, StatusAnswersAreKeptForTheUserInterfaceAndPrintedWhenAskedByHand) {
	const netadr_t server = V4(10, 4, 4, 4, 27960);
	char buf[BIG_INFO_STRING];
	CL_ServerStatus(nullptr, nullptr, 0);  // the interface frees the slots first
	EXPECT_FALSE(CL_ServerStatus("10.4.4.4", buf, sizeof(buf)));  // the first ask sends
	EXPECT_TRUE(NET_CompareAdr(&cl_serverStatusList[0].address, &server));
	EXPECT_TRUE(cl_serverStatusList[0].pending);
	// Another sender's answer is no answer.
	Deliver(V4(10, 4, 4, 5, 27960), "statusResponse\n\\a\\b\n");
	EXPECT_FALSE(CL_ServerStatus("10.4.4.4", buf, sizeof(buf)));
	// Still pending past the resend time: asked again.
	testNow += 1000;
	EXPECT_FALSE(CL_ServerStatus("10.4.4.4", buf, sizeof(buf)));
	EXPECT_EQ(cl_serverStatusList[0].startTime, testNow);
	Deliver(server, "statusResponse\n\\sv_hostname\\Arena\\mapname\\arena\n3 40 \"Tester\"\n0 12 \"Bot\"\n");
	EXPECT_TRUE(CL_ServerStatus("10.4.4.4", buf, sizeof(buf)));
	EXPECT_STREQ(buf, "\\sv_hostname\\Arena\\mapname\\arena\\\\3 40 \"Tester\"\\0 12 \"Bot\"\\");
	EXPECT_FALSE(CL_ServerStatus("no.such.host.invalid", buf, sizeof(buf)));

	// By hand: printed.
	lftest::PrintCapture capture;
	Exec("serverStatus 10.4.4.4");
	Deliver(server, "statusResponse\n\\sv_hostname\\Arena\\mapname\\arena\n3 40 \"Tester\"\nbad\n");
	EXPECT_EQ(lftest::Plain(capture.text()),
	          "Server settings:\nsv_hostname             Arena\nmapname                 arena\n\nPlayers:\n"
	          "num: score: ping: name:\n0    3      40    \"Tester\"\n1    0      0     unknown\n");
	{
		lftest::PrintCapture usage;
		Exec("serverStatus");
		EXPECT_NE(usage.text().find("Not connected to a server.\n"), std::string::npos);
		EXPECT_NE(usage.text().find("^BserverStatus ^7[-4|-6] <server>\n"), std::string::npos);
	}
	CL_ServerStatus(nullptr, nullptr, 0);
	for (const serverStatus_t &s : cl_serverStatusList)
		EXPECT_TRUE(s.retrieved && !s.address.port);
}

// servercache.dat files: written by the browser, or made by the test from its layout.
std::string CachePath() {
	return cltest::HomePath() + "/base/servercache.dat";
}
void WriteCache(int globals, int favorites, int size, size_t arrays = 709632) {
	std::ofstream f(CachePath(), std::ios::binary | std::ios::trunc);
	const int header[3] = {globals, favorites, size};
	f.write((const char *)header, sizeof(header));
	std::vector<char> data(arrays, '\x7f');  // names without an end, addresses of no type
	f.write(data.data(), (std::streamsize)data.size());
}

TEST_F(Browser, TheCacheRoundTripsAndForeignFilesLeaveTheListsEmpty) {
	Query();
	Reply(Entries(1, 3) + kTrailer);
	LAN_AddServer(AS_FAVORITES, "mine", "10.7.7.7:27961");
	Y_strncpyz(cls.globalServers[1].hostName, "Kept", sizeof(cls.globalServers[1].hostName));
	LAN_SaveServersToCache();
	std::ifstream in(CachePath(), std::ios::binary | std::ios::ate);
	EXPECT_EQ((long)in.tellg(), 12 + 709632);

	cls.numglobalservers = cls.numfavoriteservers = 0;
	memset(cls.globalServers, 0, sizeof(cls.globalServers));
	LAN_LoadCachedServers();
	EXPECT_EQ(cls.numglobalservers, 3);
	EXPECT_EQ(cls.numfavoriteservers, 1);
	EXPECT_STREQ(cls.globalServers[1].hostName, "Kept");
	char addr[64];
	LAN_GetServerAddressString(AS_FAVORITES, 0, addr, sizeof(addr));
	EXPECT_STREQ(addr, "10.7.7.7:27961");

	struct Case {
		const char *name;
		int globals, favorites, size;
		size_t arrays;
		int loadedGlobals, loadedFavorites;
	} cases[] = {
	    {"good, full", 4096, 128, 709632, 709632, 4096, 128},
	    {"wrong size field", 3, 1, 709631, 709632, 0, 0},
	    {"too many globals", 4097, 1, 709632, 709632, 0, 0},
	    {"too many favourites", 3, 129, 709632, 709632, 0, 0},
	    {"negative count", -1, 1, 709632, 709632, 0, 0},
	    {"arrays cut short", 3, 1, 709632, 1000, 0, 0},
	    {"header only", 3, 1, 709632, 0, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		WriteCache(c.globals, c.favorites, c.size, c.arrays);
		cls.numGlobalServerAddresses = 5;
		LAN_LoadCachedServers();
		EXPECT_EQ(cls.numglobalservers, c.loadedGlobals);
		EXPECT_EQ(cls.numfavoriteservers, c.loadedFavorites);
		EXPECT_EQ(cls.numGlobalServerAddresses, 0);
		// Whatever was read, every entry's name ends and no address has a bad type.
		char info[MAX_INFO_STRING];
		LAN_ServerInfoString(AS_GLOBAL, 4095, info, sizeof(info));
		EXPECT_EQ(strlen(cls.globalServers[4095].hostName), 31u);
		EXPECT_EQ(cls.favoriteServers[127].adr.type, NA_BAD);
	}
	std::remove(CachePath().c_str());
	LAN_LoadCachedServers();  // none: empty lists
	EXPECT_EQ(cls.numglobalservers, 0);
	memset(cls.globalServers, 0, sizeof(cls.globalServers));
	memset(cls.favoriteServers, 0, sizeof(cls.favoriteServers));
}

}  // namespace

// A client's settings from its userinfo: the rate (unlimited only for the loopback and,
// when the server allows it, LAN clients; otherwise clamped to a range), the snapshot
// interval from "snaps", the handicap's repair and the address keys.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "server/server.h"
#include "shared/y_info.h"

namespace {

// Shared by both tests. PrepareClient zeroes it before each case, so no rate, name or userinfo
// carries over from the last one; cvars are not reset this way.
client_t g_client;

netadr_t Ip(int a, int b, int c, int d) {
	netadr_t n{};
	n.type = NA_IP;
	n.ip[0] = (uint8_t)a;
	n.ip[1] = (uint8_t)b;
	n.ip[2] = (uint8_t)c;
	n.ip[3] = (uint8_t)d;
	n.port = 0x1234;
	return n;
}

// The order matters: the memset wipes the whole client, so the state, address, channel and
// userinfo have to be filled in after it. SV_UserinfoChanged is then called on the result.
void PrepareClient(const netadr_t &from, const std::string &userinfo) {
	lftest::InitCore();
	sv_fps = Cvar_Get("sv_fps", "20", 0);
	com_dedicated = Cvar_Get("dedicated", "0", 0);
	memset(&g_client, 0, sizeof(g_client));
	g_client.state = CS_CONNECTED;
	g_client.remoteAddress = from;
	Netchan_Setup(NS_SERVER, &g_client.netchan, &from, 1, 1, false);
	Y_strncpyz(g_client.userinfo, userinfo.c_str(), sizeof(g_client.userinfo));
}

}  // namespace

TEST(Userinfo, RatesAndSnapshotIntervals) {
	netadr_t loop{};
	loop.type = NA_LOOPBACK;
	const netadr_t lan = Ip(192, 168, 1, 5), remote = Ip(198, 51, 100, 7);
	struct Row {
		const char *what;
		netadr_t from;
		const char *userinfo;
		const char *dedicated, *lanForceRate, *minRate, *maxRate;
		int rate, snapshotMsec;
	};
	// A rate of 0 in the expected column means unlimited. With both rate cvars at 0 the range is
	// 1000 to 60000, so 500 becomes 1000 and 999999 becomes 60000. The interval is 1000 / snaps,
	// with snaps held between 1 and sv_fps: 10 gives 100, 40 is cut to 20 and gives 50, and 0 or
	// -3 is raised to 1 and gives 1000. Without the key it is 50, and the loopback row expects 50
	// even with snaps 5.
	const Row rows[] = {
	    {"loopback", loop, "\\rate\\3000\\snaps\\5", "1", "1", "0", "0", 0, 50},
	    {"LAN, forced", lan, "\\rate\\3000\\snaps\\10", "1", "1", "0", "0", 0, 100},
	    {"LAN on a public server", lan, "\\rate\\3000", "2", "1", "0", "0", 3000, 50},
	    {"LAN not forced", lan, "\\rate\\0", "1", "0", "0", "0", 1000, 50},
	    {"no rate key", remote, "\\snaps\\0", "1", "1", "0", "0", 10000, 1000},
	    {"too low", remote, "\\rate\\500", "1", "1", "0", "0", 1000, 50},
	    {"unlimited asked", remote, "\\rate\\0", "1", "1", "0", "0", 1000, 50},
	    {"too high, no cap set", remote, "\\rate\\999999\\snaps\\40", "1", "1", "0", "0", 60000, 50},
	    {"cap", remote, "\\rate\\30000", "1", "1", "0", "25000", 25000, 50},
	    {"floor", remote, "\\rate\\2000", "1", "1", "5000", "0", 5000, 50},
	    {"negative snaps", remote, "\\snaps\\-3", "1", "1", "0", "0", 10000, 1000},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		PrepareClient(row.from, row.userinfo);
		Cvar_Set("dedicated", row.dedicated);
		// Cvar_Get leaves the value of an existing cvar alone, so each row also needs the Cvar_Set
		// to replace the previous row's setting.
		Cvar_Get("sv_lanForceRate", "1", 0);
		Cvar_Set("sv_lanForceRate", row.lanForceRate);
		Cvar_Get("sv_minRate", "0", 0);
		Cvar_Set("sv_minRate", row.minRate);
		Cvar_Get("sv_maxRate", "0", 0);
		Cvar_Set("sv_maxRate", row.maxRate);
		SV_UserinfoChanged(&g_client, false, false);
		EXPECT_EQ(g_client.rate, row.rate);
		EXPECT_EQ(g_client.snapshotMsec, row.snapshotMsec);
	}
	// Cvars are global to the process, so the last row's values would otherwise reach later tests.
	Cvar_Set("dedicated", "0");
	Cvar_Set("sv_lanForceRate", "1");
	Cvar_Set("sv_minRate", "0");
	Cvar_Set("sv_maxRate", "0");
}

TEST(Userinfo, NameHandicapAndAddress) {
	// A handicap outside 1 to 100 or not a number becomes 100, and so does "00050", although it
	// reads as 50.
	const struct {
		const char *given, *kept;
	} handicaps[] = {{"0", "100"}, {"101", "100"}, {"00050", "100"}, {"50", "50"}, {"x", "100"}};
	for (const auto &h : handicaps) {
		SCOPED_TRACE(h.given);
		PrepareClient(Ip(198, 51, 100, 7), std::string("\\name\\Ann^1ie\\handicap\\") + h.given + "\\ip\\1.2.3.4");
		SV_UserinfoChanged(&g_client, true, false);
		EXPECT_STREQ(Info_ValueForKey(g_client.userinfo, "handicap"), h.kept);
		EXPECT_STREQ(Info_ValueForKey(g_client.userinfo, "ip"), "198.51.100.7");  // the server's, not the client's
		EXPECT_STREQ(g_client.name, "Ann^1ie");
		// Info_ValueForKey gives an empty string for a missing key, so this holds whether "tld" is
		// absent or blank.
		EXPECT_STREQ(Info_ValueForKey(g_client.userinfo, "tld"), "");
	}
	netadr_t loop{};
	loop.type = NA_LOOPBACK;
	PrepareClient(loop, "\\name\\host");
	SV_UserinfoChanged(&g_client, true, false);
	EXPECT_STREQ(Info_ValueForKey(g_client.userinfo, "ip"), "localhost");
}

// The connection in process, against the loopback scripted server: the reliable command
// ring and its overflow, forwarding commands to the server, the remote console's packet,
// the user info sent again after a change, the time-out, the map change of a listen
// server, disconnecting, and what clientInfo shows.
#include <gtest/gtest.h>

#include "client_fixture.h"

using cltest::Exec;

namespace {

// Commands not yet acknowledged fill the ring. 64 ordinary ones fit, and the second argument,
// true, lets the disconnect in as number 65, where an ordinary command raises the overflow error
// and drops the connection.
TEST(Connection, SixtyFourCommandsFillTheRingAndADisconnectStillFits) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++)
		ASSERT_FALSE(LF_RAISES_ERROR(CL_AddReliableCommand(va("say %i", i), false))) << i;
	EXPECT_FALSE(LF_RAISES_ERROR(CL_AddReliableCommand("disconnect", true)));
	EXPECT_EQ(clc.reliableSequence, MAX_RELIABLE_COMMANDS + 1);
	clc.reliableAcknowledge = clc.reliableSequence;  // as if the server took them all

	auto again = cltest::Connect();
	ASSERT_TRUE(again);
	for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++)
		CL_AddReliableCommand(va("say %i", i), false);
	EXPECT_TRUE(LF_RAISES_ERROR(CL_AddReliableCommand("say one too many", false)));
	EXPECT_EQ(cltest::ErrorMessage(), "Client command overflow");
	EXPECT_EQ(cls.state, CA_DISCONNECTED);
}

TEST(Connection, AMessageTooLongForTheChannelIsADropErrorThatSendsNothingMore) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	// Each command comes to 1004 characters. Twenty of them stay far below the ring's 64, so the
	// error can come only from the size of the message, not from the ring.
	const std::string longText(1000, 'x');
	for (int i = 0; i < 20; i++)  // 20 000 characters: more than one message holds
		CL_AddReliableCommand(("say " + longText).c_str(), false);
	// Takes in and forgets what is already on its way, so the check at the end counts only packets
	// sent from CL_WritePacket on.
	server->Drain();
	server->packets.clear();
	EXPECT_TRUE(LF_RAISES_ERROR(CL_WritePacket()));
	EXPECT_EQ(cltest::ErrorMessage(), "CL_Netchan_Transmit: message overflowed");
	EXPECT_EQ(cls.state, CA_DISCONNECTED);
	server->Drain();
	EXPECT_TRUE(server->packets.empty()) << "neither the cut message nor a disconnect went out";
}

TEST(Connection, PureChecksumsNameTheServerId) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	CL_SendPureChecksums();
	// The sequence number masked with 63 is the slot of the newest command: sequence 65 lies in
	// slot 1.
	const std::string cp = clc.reliableCommands[clc.reliableSequence & 63];
	// With a start position of 0, rfind can match only at the beginning, so a result of 0 means
	// that the command starts with this text.
	EXPECT_EQ(cp.rfind("cp 77 ", 0), 0u) << cp;
	EXPECT_LE(cp.size(), 1023u);
}

TEST(Connection, UnclaimedCommandsGoToTheServerAsReliableCommands) {
	struct Case {
		const char *typed;
		const char *sent;    // the reliable command, or null
		// Null here only skips the check and does not demand silence. A null in sent is stricter:
		// the sequence must not move.
		const char *printed; // or null
	};
	const Case cases[] = {
	    {"say hello there", "say hello there", nullptr},
	    {"kill", "kill", nullptr},
	    {"+zoom", nullptr, "Unknown command \"+zoom^7\"\n"},
	    {"-zoom", nullptr, nullptr},
	    {"userinfo \\name\\x", nullptr, nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.typed);
		auto server = cltest::Connect();
		ASSERT_TRUE(server);
		// Read after Connect, so that reliable commands added while connecting are not counted as
		// forwarded.
		const int before = clc.reliableSequence;
		lftest::PrintCapture capture;
		Exec(c.typed);
		if (c.sent) {
			ASSERT_EQ(clc.reliableSequence, before + 1);
			EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & 63], c.sent);
		} else {
			EXPECT_EQ(clc.reliableSequence, before);
		}
		if (c.printed)
			EXPECT_NE(capture.text().find(c.printed), std::string::npos) << capture.text();
	}
	// cmd needs a game that runs; before that it only says so.
	lftest::PrintCapture capture;
	Exec("cmd say x");
	EXPECT_NE(capture.text().find("Not connected to a server.\n"), std::string::npos);

	// Not connected: nothing is forwarded.
	Exec("disconnect");
	lftest::PrintCapture offline;
	Exec("say hello");
	EXPECT_NE(offline.text().find("Unknown command \"say^7\"\n"), std::string::npos) << offline.text();
}

TEST(Connection, TheRemoteConsoleQuotesAPasswordWithASpace) {
	struct Case {
		const char *password;
		const char *typed;
		const char *packet;
	};
	// The quotes appear only for a password with a space. Without them the second packet would
	// read rcon two words map arena, and nothing would show where the password ends.
	const Case cases[] = {
	    {"secret", "rcon status", "rcon secret status"},
	    {"two words", "rcon map arena", "rcon \"two words\" map arena"},
	    {"secret", "rcon", "rcon secret "},  // nothing after the word: no text from beyond it
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.typed);
		auto server = cltest::Connect();
		ASSERT_TRUE(server);
		Cvar_Set("rconPassword", c.password);
		Exec(c.typed);
		EXPECT_EQ(server->ReceiveOOB(5000), c.packet);
	}
	Cvar_Set("rconPassword", "");
	lftest::PrintCapture capture;
	Exec("rcon status");
	EXPECT_NE(capture.text().find("You must set 'rconpassword' before\nissuing an rcon command.\n"), std::string::npos);
}

TEST(Connection, ChangedUserInfoGoesOutAgainAndClientInfoHidesThePassword) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	cl_paused->modified = false;  // as the first snapshot leaves it: a paused client sends none
	Cvar_Set("password", "letmein");
	Cvar_Set("name", "Changed");
	cltest::PumpClient();
	const char *sent = clc.reliableCommands[clc.reliableSequence & 63];
	EXPECT_EQ(std::string(sent).rfind("userinfo \"", 0), 0u) << sent;
	EXPECT_NE(std::string(sent).find("\\name\\Changed"), std::string::npos) << sent;

	lftest::PrintCapture capture;
	Exec("clientInfo");
	const std::string out = capture.text();
	EXPECT_NE(out.find("State: 7\n"), std::string::npos) << out;
	EXPECT_NE(out.find("Server: localhost\n"), std::string::npos) << out;
	// This check and the next belong together: the key must still be listed while its value must
	// not, so leaving out the whole entry would fail too.
	EXPECT_EQ(out.find("letmein"), std::string::npos) << out;
	EXPECT_NE(out.find("password"), std::string::npos) << out;
	Cvar_Set("password", "");
}

TEST(Connection, SilenceTimesOutOnlyInTheSixthFrameOverTheLimit) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	Cvar_Set("cl_timeout", "5");
	lftest::PrintCapture capture;
	cltest::PumpClient(5500);  // 5.5 s of silence in one frame
	// The silence is already past 5000 ms, so even a 10 ms frame counts as one over the limit. The
	// long frame and these four make five, at 5540 ms, and the next one disconnects.
	for (int i = 0; i < 4; i++)
		cltest::PumpClient(10);
	EXPECT_EQ(cls.state, CA_PRIMED) << "five frames over the limit";
	cltest::PumpClient(10);
	EXPECT_EQ(cls.state, CA_DISCONNECTED);
	EXPECT_NE(capture.text().find("\nServer connection timed out.\n"), std::string::npos);
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "Server connection timed out.");

	// A packet within the limit starts the count again.
	auto again = cltest::Connect();
	ASSERT_TRUE(again);
	// Brings the count to five again, one short of the time-out. The packet is read in the 10 ms
	// frame and clears the count, so the last 5100 ms frame is the first over the limit and not a
	// sixth.
	for (int i = 0; i < 5; i++)
		cltest::PumpClient(5100);
	again->SendMessage([](msg_t *m) { MSG_WriteByte(m, svc_nop); });
	cltest::PumpClient(10);
	cltest::PumpClient(5100);
	EXPECT_EQ(cls.state, CA_PRIMED);
	// The cvar outlives the test, so a long limit is set again for the tests that follow in this
	// process.
	Cvar_Set("cl_timeout", "200");
}

TEST(Connection, DisconnectSendsThreePacketsWithTheCommand) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	server->Drain();
	server->packets.clear();
	Exec("disconnect");
	EXPECT_EQ(cls.state, CA_DISCONNECTED);
	server->Drain();
	ASSERT_EQ(server->packets.size(), 3u);
	for (const lftest::ClientPacket &p : server->packets) {
		// Must be an ASSERT, as calling back() on an empty list is undefined. The disconnect has
		// to be the last command of each packet, though others may stand before it.
		ASSERT_FALSE(p.commands.empty());
		EXPECT_EQ(p.commands.back().second, "disconnect");
	}
}

TEST(Connection, MapLoadingKeepsALocalConnectionAndLeavesARemoteOne) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	Y_strncpyz(cls.servername, "LOCALHOST", sizeof(cls.servername));  // names compare in any case
	CL_MapLoading();
	EXPECT_EQ(cls.state, CA_CONNECTED);
	EXPECT_EQ(cl.gameState.dataCount, 0) << "the gamestate waits for the new map's";

	auto remote = cltest::Connect();
	ASSERT_TRUE(remote);
	// Only the name changes and the connection underneath is still the loopback one, so it is the
	// name that makes CL_MapLoading treat the server as remote and start connecting to localhost.
	Y_strncpyz(cls.servername, "192.0.2.7:27960", sizeof(cls.servername));
	CL_MapLoading();
	EXPECT_EQ(cls.state, CA_CHALLENGING);
	EXPECT_STREQ(cls.servername, "localhost");
	EXPECT_EQ(clc.serverAddress.type, NA_LOOPBACK);
	// The first request went out at once.
	EXPECT_EQ(remote->ReceiveOOB(5000).rfind("connect \"", 0), 0u);
}

TEST(Connection, ConnectStripsLinkPrefixesAndSlashes) {
	cltest::StartClientEngine();
	struct Case {
		const char *typed;
		const char *servername;  // null: nothing happens
	};
	// The prefix matches in any case and with one slash or two, and a trailing slash goes too. If
	// nothing is left after that, the command does nothing.
	const Case cases[] = {
	    {"connect y3t://192.0.2.1:5000/", "192.0.2.1:5000"},
	    {"connect Y3T:/192.0.2.1", "192.0.2.1"},
	    {"connect ///", nullptr},
	    {"connect y3t://", nullptr},
	    {"connect -4 192.0.2.2", "192.0.2.2"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.typed);
		Exec("disconnect");
		// A marker that shows whether connect wrote a name. It is set after the disconnect, so
		// that command cannot disturb it.
		Y_strncpyz(cls.servername, "untouched", sizeof(cls.servername));
		Exec(c.typed);
		if (!c.servername) {
			EXPECT_STREQ(cls.servername, "untouched");
			EXPECT_EQ(cls.state, CA_DISCONNECTED);
			continue;
		}
		EXPECT_STREQ(cls.servername, c.servername);
		EXPECT_EQ(cls.state, CA_CONNECTING);
		// The port is kept in network byte order, so BigShort turns it into the host's before
		// comparing. A name without a colon gets PORT_SERVER.
		EXPECT_EQ(BigShort((short)clc.serverAddress.port), strchr(c.servername, ':') ? 5000 : PORT_SERVER);
	}
	Exec("disconnect");
	// The arguments of the last connect survive the disconnect, with the -4 that servername lacks
	// and the address in quotes.
	EXPECT_STREQ(cl_reconnectArgs, "-4 \"192.0.2.2\"");
}

}  // namespace

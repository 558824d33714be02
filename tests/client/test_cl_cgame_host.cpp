// The client game host's answers to a module: snapshots by age and size (the ring of 32,
// the entity ring of 8192, the 256 a module can take), server commands by age and by
// their first word (long config strings in pieces, config-string changes, the disconnect,
// the restart, the level shot), user commands by number, and how the module is loaded
// when the server is pure. The connection is a real one to the loopback scripted server;
// the rings are filled by the parser where the size matters and set in place for ages.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "client_fixture.h"

namespace {

using lftest::ScriptedServer;

snapshot_t g_out;  // 53 KB: kept off the stack

// The ring as if messages up to `newest` had each brought a snapshot of `perSnapshot`
// entities.
void FillSnapshotRing(int newest, int perSnapshot) {
	cl.parseEntitiesNum = (newest + 1) * perSnapshot;
	for (int n = newest - PACKET_BACKUP + 1; n <= newest; n++) {
		clSnapshot_t &s = cl.snapshots[n & PACKET_MASK];
		s = clSnapshot_t{};
		s.valid = 1;
		s.messageNum = n;
		s.serverTime = 1000 + n;
		s.numEntities = perSnapshot;
		s.parseEntitiesNum = n * perSnapshot;
	}
	cl.snap = cl.snapshots[newest & PACKET_MASK];
}

TEST(CgameHost, SnapshotsUpTo31BehindWhileTheirEntitiesLast) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	struct Case {
		const char *name;
		int perSnapshot;
		int number;  // asked, with the newest 1000
		bool given;
	} const cases[] = {
	    {"the newest", 4, 1000, true},
	    {"31 behind", 4, 969, true},
	    {"32 behind", 4, 968, false},
	    {"far behind, no overflow", 4, INT_MIN, false},
	    // 256 entities a snapshot: 32 of them fill the entity ring.
	    {"30 behind, its entities in the ring", 256, 970, true},
	    {"31 behind, the ring full since", 256, 969, false},
	    {"entities written over", 300, 973, false},
	    {"entities only just kept", 300, 974, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		FillSnapshotRing(1000, c.perSnapshot);
		EXPECT_EQ(CL_GetSnapshot(c.number, &g_out), c.given);
		if (c.given) {
			EXPECT_EQ(g_out.serverTime, 1000 + c.number);
			EXPECT_EQ(g_out.numEntities, c.perSnapshot > 256 ? 256 : c.perSnapshot);
		}
	}
	// A slot the parser marked invalid (a snapshot that could not be read) gives none.
	FillSnapshotRing(1000, 4);
	cl.snapshots[990 & PACKET_MASK].valid = 0;
	EXPECT_FALSE(CL_GetSnapshot(990, &g_out));
	// One the client has not received is the module's error.
	EXPECT_TRUE(LF_RAISES_ERROR(CL_GetSnapshot(1001, &g_out)));
	EXPECT_EQ(cltest::ErrorMessage(), "CL_GetSnapshot: snapshotNumber > cl.snap.messageNum");
}

TEST(CgameHost, ASnapshotOfMoreThan256EntitiesReachesTheModuleCut) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	ASSERT_FALSE(cltest::Deliver(*server, [](msg_t *m) { cltest::WriteFullSnapshot(m, 100, 300); }));
	ASSERT_EQ(cl.snap.numEntities, 300);
	Cvar_Set("developer", "1");
	lftest::PrintCapture capture;
	ASSERT_TRUE(CL_GetSnapshot(cl.snap.messageNum, &g_out));
	Cvar_Set("developer", "0");
	EXPECT_NE(capture.text().find("CL_GetSnapshot: truncated 300 entities to 256\n"), std::string::npos)
	    << capture.text();
	EXPECT_EQ(g_out.numEntities, 256);
	EXPECT_EQ(g_out.entities[255].number, 255);
	EXPECT_EQ(g_out.serverTime, 100);
	EXPECT_EQ(g_out.serverCommandSequence, clc.serverCommandSequence);
}

TEST(CgameHost, ASnapshotWhoseEntitiesWrapTheRingComesOutInOrder) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	FillSnapshotRing(50, 4);
	clSnapshot_t &s = cl.snapshots[50 & PACKET_MASK];
	s.parseEntitiesNum = MAX_PARSE_ENTITIES - 2;
	s.numEntities = 5;
	cl.parseEntitiesNum = MAX_PARSE_ENTITIES + 3;
	for (int i = 0; i < 5; i++)
		cl.parseEntities[(MAX_PARSE_ENTITIES - 2 + i) & PARSE_ENTITIES_MASK] = cltest::Entity(10 + i, 0);
	cl.snap = s;
	ASSERT_TRUE(CL_GetSnapshot(50, &g_out));
	ASSERT_EQ(g_out.numEntities, 5);
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(g_out.entities[i].number, 10 + i);
}

// The server command ring as the parser leaves it: commands 1.. with these texts.
void SetServerCommands(const std::vector<std::string> &texts) {
	for (size_t i = 0; i < texts.size(); i++) {
		const int seq = (int)i + 1;
		Y_strncpyz(clc.serverCommands[seq & (MAX_RELIABLE_COMMANDS - 1)], texts[i].c_str(), MAX_STRING_CHARS);
		clc.serverCommandsIgnore[seq & (MAX_RELIABLE_COMMANDS - 1)] = 0;
	}
	clc.serverCommandSequence = (int)texts.size();
}

// "bcs0 5 <piece>", then count "bcs1 5 <piece>": the first pieces of a long config string,
// each command within the 1024 characters of one.
std::vector<std::string> BigConfigString(int count, const std::string &piece) {
	std::vector<std::string> commands = {"bcs0 5 \"" + piece + "\""};
	for (int i = 0; i < count; i++)
		commands.push_back("bcs1 5 \"" + piece + "\"");
	return commands;
}

std::vector<std::string> Then(std::vector<std::string> commands, const std::string &last) {
	commands.push_back(last);
	return commands;
}

TEST(CgameHost, ServerCommandsByTheirFirstWord) {
	const std::string piece(1000, 'x');
	struct Case {
		const char *name;
		std::vector<std::string> commands;
		std::vector<bool> answers;  // CL_GetServerCommand of 1, 2, ... in turn
		std::function<void()> check;
	} const cases[] = {
	    {"a long config string in three pieces is one change",
	     Then(BigConfigString(1, piece), "bcs2 5 \"yz\""),
	     {false, false, true},
	     [&] {
		     EXPECT_EQ(CL_ConfigString(5), piece + piece + "yz");
		     EXPECT_STREQ(Cmd_Argv(0), "cs");  // the module reads the assembled command
		     EXPECT_STREQ(Cmd_Argv(1), "5");
	     }},
	    {"a change of the system info is applied", {"cs 1 \"\\sv_serverID\\123\""}, {true}, [] {
		     EXPECT_EQ(cl.serverId, 123);
	     }},
	    {"a restart forgets the user commands",
	     {"map_restart 0"},
	     {true},
	     [] {
		     for (const usercmd_t &cmd : cl.cmds)
			     EXPECT_EQ(cmd.serverTime, 0);
		     EXPECT_STREQ(Cmd_Argv(0), "map_restart");
	     }},
	    {"a level shot from a remote server is neither run nor handed on",
	     {"clientLevelShot"},
	     {false},
	     [] {
		     // A command queued would reach the server as an unclaimed one.
		     const int before = clc.reliableSequence;
		     for (int i = 0; i < 5; i++)
			     Cbuf_Execute();  // past the waits it would have queued
		     EXPECT_EQ(clc.reliableSequence, before);
	     }},
	    {"any other command is the module's, tokenised", {"print \"hello there\""}, {true}, [] {
		     EXPECT_STREQ(Cmd_Argv(1), "hello there");
	     }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		auto server = cltest::Connect();
		ASSERT_TRUE(server);
		for (usercmd_t &cmd : cl.cmds)
			cmd.serverTime = 77;
		SetServerCommands(c.commands);
		for (size_t i = 0; i < c.answers.size(); i++)
			EXPECT_EQ(CL_GetServerCommand((int)i + 1), c.answers[i]) << "command " << i + 1;
		c.check();
	}

	// A change to the text a config string already holds changes nothing: the system info
	// is not applied again (it would set the server id back).
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	SetServerCommands({std::string("cs 1 \"") + CL_ConfigString(CS_SYSTEMINFO) + "\""});
	cl.serverId = 5;
	EXPECT_TRUE(CL_GetServerCommand(1));
	EXPECT_EQ(cl.serverId, 5);
}

TEST(CgameHost, ServerCommandsTheModuleMayNotHaveAreErrorsOrNothing) {
	// "cs 5 \"" and seven pieces of 1000 make 8006 characters of the 8191.
	const std::string piece(1000, 'x');
	std::vector<std::string> fill;
	for (int i = 0; i < 16; i++)
		fill.push_back("cs " + std::to_string(10 + i) + " \"" + piece + "\"");
	struct Case {
		const char *name;
		std::vector<std::string> commands;
		int asked;
		const char *error;  // null: the answer is false, and nothing was tokenised
	} const cases[] = {
	    {"cycled out", std::vector<std::string>(70, "print x"), 6, "CL_GetServerCommand: a reliable command was cycled out"},
	    {"not received", {"print x"}, 2, "CL_GetServerCommand: requested a command not received"},
	    {"the server leaves with a reason", {"disconnect \"bye now\""}, 1, "Server disconnected - bye now"},
	    {"the server leaves", {"disconnect"}, 1, "Server disconnected"},
	    // 8191 characters fit (the ninth command); one more does not.
	    {"a piece past the long config string's room",
	     Then(Then(BigConfigString(7, piece), "bcs1 5 \"" + std::string(185, 'y') + "\""), "bcs1 5 \"z\""),
	     10,
	     "bcs exceeded BIG_INFO_STRING"},
	    {"a last piece past it with its quote",
	     Then(BigConfigString(7, piece), "bcs2 5 \"" + std::string(185, 'y') + "\""),
	     9,
	     "bcs exceeded BIG_INFO_STRING"},
	    {"a change past the game state's room", fill, 16, "MAX_GAMESTATE_CHARS exceeded"},
	    {"a config string that does not exist", {"cs 1024 \"x\""}, 1, "CL_ConfigstringModified: bad index 1024"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		auto server = cltest::Connect();
		ASSERT_TRUE(server);
		SetServerCommands(c.commands);
		for (int i = 1; i < c.asked; i++)
			if (i > clc.serverCommandSequence - MAX_RELIABLE_COMMANDS)
				ASSERT_FALSE(LF_RAISES_ERROR(CL_GetServerCommand(i))) << cltest::ErrorMessage();
		EXPECT_TRUE(LF_RAISES_ERROR(CL_GetServerCommand(c.asked)));
		EXPECT_EQ(cltest::ErrorMessage(), c.error);
		EXPECT_EQ(cls.state, CA_DISCONNECTED);
	}

	// While a demo plays, a command cycled out is only missing; so is one superseded by the
	// game state that came after it.
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	SetServerCommands(std::vector<std::string>(70, "print x"));
	clc.demoplaying = 1;
	EXPECT_FALSE(CL_GetServerCommand(6));
	EXPECT_EQ(Cmd_Argc(), 0);
	clc.demoplaying = 0;
	clc.serverCommandsIgnore[60 & (MAX_RELIABLE_COMMANDS - 1)] = 1;
	EXPECT_FALSE(CL_GetServerCommand(60));
	EXPECT_EQ(Cmd_Argc(), 0);
	EXPECT_TRUE(CL_GetServerCommand(61));
}

TEST(CgameHost, UserCommandsOfTheLast64) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	cl.cmdNumber = 200;
	for (int n = 137; n <= 200; n++)
		cl.cmds[n & CMD_MASK].serverTime = n;
	usercmd_t cmd;
	EXPECT_TRUE(CL_GetUserCmd(200, &cmd));
	EXPECT_EQ(cmd.serverTime, 200);
	EXPECT_TRUE(CL_GetUserCmd(137, &cmd));
	EXPECT_EQ(cmd.serverTime, 137);
	EXPECT_FALSE(CL_GetUserCmd(136, &cmd));
	EXPECT_TRUE(LF_RAISES_ERROR(CL_GetUserCmd(201, &cmd)));
	EXPECT_EQ(cltest::ErrorMessage(), "CL_GetUserCmd: 201 >= 200");
}

TEST(CgameHost, APureServerNeverRunsANativeClientGame) {
	struct Case {
		const char *vmCgame;
		const char *pure;
		bool native;
		bool compiled;
	} const cases[] = {
	    {"0", "0", true, false}, {"0", "1", false, true}, {"1", "1", false, false}, {"2", "0", false, true},
	};
	cltest::StartClientEngine();
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string("vm_cgame ") + c.vmCgame + ", sv_pure " + c.pure);
		Cvar_Set("vm_cgame", c.vmCgame);
		auto server = cltest::Connect();
		ASSERT_TRUE(server);
		// A second gamestate from a server that says whether it is pure starts the module again.
		ASSERT_FALSE(cltest::Deliver(*server, [&](msg_t *m) {
			ScriptedServer::WriteGamestate(
			    m, 0, {{CS_SERVERINFO, "\\mapname\\arena"}, {CS_SYSTEMINFO, std::string("\\sv_serverID\\78\\sv_pure\\") + c.pure}},
			    {}, 3, 0x5eed);
		})) << cltest::ErrorMessage();
		ASSERT_TRUE(cgvm);
		EXPECT_EQ(cgvm->dllHandle != nullptr, c.native);
		EXPECT_EQ(cgvm->compiled != 0, c.compiled);
		EXPECT_EQ(cls.state, CA_PRIMED);
	}
	Cvar_Set("vm_cgame", "2");
}

// After a gamestate with nothing to fetch the game starts; an archive the server names and
// the client lacks is reported (fetching it is not built), and the game starts without it.
TEST(CgameHost, AGamestateStartsTheGameAndReportsMissingArchives) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	EXPECT_TRUE(Cmd_CompleteArgument("callVote", "", 0)) << "handed to the modules, then to the server";
	// With downloads off the client only says what it lacks (fetching is the download
	// tests').
	Cvar_Set("cl_allowDownload", "0");
	lftest::PrintCapture capture;
	ASSERT_FALSE(cltest::Deliver(*server, [](msg_t *m) {
		ScriptedServer::WriteGamestate(m, 0,
		                               {{CS_SERVERINFO, "\\mapname\\arena"},
		                                {CS_SYSTEMINFO, "\\sv_serverID\\79\\sv_pure\\1\\sv_referencedPaks\\12345 "
		                                                "\\sv_referencedPakNames\\base/zz_missing"}},
		                               {}, 3, 0x5eed);
	})) << cltest::ErrorMessage();
	Cvar_Set("cl_allowDownload", "1");
	const std::string out = lftest::Plain(capture.text());
	EXPECT_NE(out.find("You are missing some files referenced by the server:\n base/zz_missing.pk3\n"),
	          std::string::npos)
	    << out;
	EXPECT_NE(out.find("CL_InitCGame: "), std::string::npos) << out;
	EXPECT_EQ(cls.state, CA_PRIMED);
	// A pure server hears the client's checksums at once.
	EXPECT_TRUE(server->RunUntil([&] { return server->HasCommand("cp 79 "); }, 5000));
}

}  // namespace

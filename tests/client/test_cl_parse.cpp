// Server messages as the client reads them, crafted by the loopback scripted server: the
// gamestate's text block to its last character, malformed gamestates and messages, the
// snapshot ring with its delta bases, the area mask, entity lists (removals, numbers that
// must rise, deltas that would run over their base in the ring), server commands, the
// reliable acknowledgement and the system-info rules.
#include <gtest/gtest.h>

#include "client_fixture.h"

namespace {

using lftest::ScriptedServer;

using cltest::Deliver;
using cltest::Entity;
using cltest::WriteFullSnapshot;

const playerState_t kNoPlayer = {};

// The entity numbers of the client's current snapshot, from the ring.
std::vector<int> SnapshotNumbers() {
	std::vector<int> numbers;
	for (int i = 0; i < cl.snap.numEntities; i++)
		numbers.push_back(cl.parseEntities[(cl.snap.parseEntitiesNum + i) & PARSE_ENTITIES_MASK].number);
	return numbers;
}

TEST(ServerMessages, GamestateHoldsItsTextBlockToTheLastCharacter) {
	struct Case {
		int second;          // length of config string 2 beside 8000 characters in config string 3
		const char *error;   // or null
	};
	// 1 (the empty string) + 15 (the server info naming the map) + 7986 + (second + 1)
	// characters of the 16000.
	const Case cases[] = {{7997, nullptr}, {7998, "MAX_GAMESTATE_CHARS exceeded: 16001"}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.second);
		auto server = cltest::Connect();
		ASSERT_TRUE(server);
		// Characters with short codes, so that 16000 of them fit one message.
		const std::string a(7985, 'h'), b((size_t)c.second, '0');
		const bool raised = Deliver(*server, [&](msg_t *m) {
			ScriptedServer::WriteGamestate(m, 0, {{CS_SERVERINFO, "\\mapname\\arena"}, {2, b}, {3, a}}, {}, 1, 0);
		});
		EXPECT_EQ(raised, c.error != nullptr);
		if (c.error) {
			EXPECT_EQ(cltest::ErrorMessage(), c.error);
			EXPECT_EQ(cls.state, CA_DISCONNECTED);
		} else {
			EXPECT_EQ(cl.gameState.dataCount, MAX_GAMESTATE_CHARS);
			EXPECT_EQ(CL_ConfigString(2), b);
			EXPECT_EQ(CL_ConfigString(3), a);
			EXPECT_EQ(cls.state, CA_PRIMED);
		}
	}
}

TEST(ServerMessages, MalformedMessagesAreDropErrorsThatSayWhat) {
	struct Case {
		const char *name;
		std::function<void(msg_t *)> body;
		bool eof;
		const char *error;
	};
	const Case cases[] = {
	    {"config string index 1024",
	     [](msg_t *m) {
		     MSG_WriteByte(m, svc_gamestate);
		     MSG_WriteLong(m, 0);
		     MSG_WriteByte(m, svc_configstring);
		     MSG_WriteShort(m, 1024);
		     MSG_WriteBigString(m, "x");
	     },
	     true, "configstring > MAX_CONFIGSTRINGS"},
	    {"config string index -1",
	     [](msg_t *m) {
		     MSG_WriteByte(m, svc_gamestate);
		     MSG_WriteLong(m, 0);
		     MSG_WriteByte(m, svc_configstring);
		     MSG_WriteShort(m, -1);
		     MSG_WriteBigString(m, "x");
	     },
	     true, "configstring > MAX_CONFIGSTRINGS"},
	    {"a snapshot inside the gamestate",
	     [](msg_t *m) {
		     MSG_WriteByte(m, svc_gamestate);
		     MSG_WriteLong(m, 0);
		     MSG_WriteByte(m, svc_snapshot);
	     },
	     true, "CL_ParseGamestate: bad command byte"},
	    {"a gamestate cut short", [](msg_t *m) { MSG_WriteByte(m, svc_gamestate); }, false,
	     "CL_ParseServerMessage: read past end of server message"},
	    {"nothing after the acknowledgement", [](msg_t *) {}, false,
	     "CL_ParseServerMessage: read past end of server message"},
	    {"an opcode no server sends", [](msg_t *m) { MSG_WriteByte(m, 42); }, true,
	     "CL_ParseServerMessage: Illegible server message"},
	    {"an area mask of 33 bytes",
	     [](msg_t *m) {
		     ScriptedServer::WriteSnapshot(m, 100, 0, 0, std::vector<byte>(33), nullptr, kNoPlayer, {});
	     },
	     true, "CL_ParseSnapshot: Invalid size 33 for areamask"},
	    {"a download block of -1 bytes",
	     [](msg_t *m) {
		     MSG_WriteByte(m, svc_download);
		     MSG_WriteShort(m, 3);
		     MSG_WriteShort(m, -1);
	     },
	     true, "CL_ParseDownload: Invalid size -1 for download chunk"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		auto server = cltest::Connect();
		ASSERT_TRUE(server);
		EXPECT_TRUE(Deliver(*server, c.body, c.eof));
		EXPECT_EQ(cltest::ErrorMessage(), c.error);
		EXPECT_EQ(cls.state, CA_DISCONNECTED);
	}
}

TEST(ServerMessages, EntityListsRemoveInOrderAndNumbersMustRise) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	const entityState_t e5 = Entity(5, 1), e9 = Entity(9, 2), e12 = Entity(12, 3);
	const std::vector<byte> mask32(32, 0xff);
	ASSERT_FALSE(Deliver(*server, [&](msg_t *m) {
		ScriptedServer::WriteSnapshot(m, 100, 0, 0, mask32, nullptr, kNoPlayer,
		                              {{5, nullptr, &e5}, {9, nullptr, &e9}, {12, nullptr, &e12}});
	}));
	ASSERT_TRUE(cl.snap.valid);
	EXPECT_EQ(cl.snap.areamaskLen, 32);
	EXPECT_EQ(SnapshotNumbers(), (std::vector<int>{5, 9, 12}));

	// A delta from it that removes 5 and moves 12: one entity less, 9 unchanged.
	const entityState_t e12b = Entity(12, 30);
	ASSERT_FALSE(Deliver(*server, [&](msg_t *m) {
		ScriptedServer::WriteSnapshot(m, 150, 1, 0, {}, &kNoPlayer, kNoPlayer, {{5, &e5, nullptr}, {12, &e12, &e12b}});
	}));
	ASSERT_TRUE(cl.snap.valid);
	EXPECT_EQ(SnapshotNumbers(), (std::vector<int>{9, 12}));
	EXPECT_EQ(cl.parseEntities[(cl.snap.parseEntitiesNum + 1) & PARSE_ENTITIES_MASK].pos.trBase[0], 30.0f);

	// A list whose numbers do not rise could grow without end: refused.
	struct Case {
		int first, second;
	} const cases[] = {{7, 7}, {9, 4}};
	for (const Case &c : cases) {
		auto again = cltest::Connect();
		ASSERT_TRUE(again);
		const entityState_t a = Entity(c.first, 1), b = Entity(c.second, 2);
		EXPECT_TRUE(Deliver(*again, [&](msg_t *m) {
			ScriptedServer::WriteSnapshot(m, 100, 0, 0, {}, nullptr, kNoPlayer,
			                              {{c.first, nullptr, &a}, {c.second, nullptr, &b}});
		}));
		EXPECT_EQ(cltest::ErrorMessage(),
		          "CL_ParsePacketEntities: entity " + std::to_string(c.second) + " after " + std::to_string(c.first));
	}
}

TEST(ServerMessages, DeltasAgainstLostOrOverwrittenBasesAreReadAndDropped) {
	struct Case {
		const char *name;
		// Sends what comes before the delta; returns how many messages back the base lies.
		std::function<int(ScriptedServer &)> before;
		const char *message;
	};
	const Case cases[] = {
	    {"a base that never was a snapshot",
	     [](ScriptedServer &s) {
		     Deliver(s, [&](msg_t *m) { s.WriteServerCommand(m, 1, "print \"no snapshot\""); });
		     return 1;
	     },
	     "Delta from invalid frame (not supposed to happen!).\n"},
	    {"a base whose slot a newer snapshot took",
	     [](ScriptedServer &s) {
		     for (int i = 0; i < 33; i++)
			     Deliver(s, [&](msg_t *m) { WriteFullSnapshot(m, 100 + i, 1); });
		     return 33;
	     },
	     "Delta frame too old.\n"},
	    {"a base whose entities the ring overwrote",
	     [](ScriptedServer &s) {
		     Deliver(s, [&](msg_t *m) { WriteFullSnapshot(m, 100, 0); });
		     for (int i = 0; i < 8; i++)
			     Deliver(s, [&](msg_t *m) { WriteFullSnapshot(m, 200 + i, 1000); });
		     return 9;
	     },
	     "Delta parseEntitiesNum too old.\n"},
	    {"a delta that would run over its own base in the ring",
	     [](ScriptedServer &s) {
		     // The base (300 entities numbered from 600) lies 7800 entries back: a valid base,
		     // but the delta's 500 new entities below 600 reach its first entries in the ring
		     // before it has read them.
		     Deliver(s, [&](msg_t *m) { WriteFullSnapshot(m, 100, 300, 600); });
		     for (int i = 0; i < 7500 / 750; i++)
			     Deliver(s, [&](msg_t *m) { WriteFullSnapshot(m, 200 + i, 750); });
		     return 11;
	     },
	     "Delta parseEntitiesNum too old.\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		auto server = cltest::Connect();
		ASSERT_TRUE(server);
		const int back = c.before(*server);
		ASSERT_GE(cls.state, CA_PRIMED) << cltest::ErrorMessage();
		const int current = cl.snap.messageNum;
		std::vector<entityState_t> fresh(500);
		std::vector<ScriptedServer::SnapshotEntity> list;
		for (int i = 0; i < 500; i++) {
			fresh[(size_t)i] = Entity(i, 5);
			list.push_back({i, nullptr, &fresh[(size_t)i]});
		}
		lftest::PrintCapture capture;
		EXPECT_FALSE(Deliver(*server, [&](msg_t *m) {
			ScriptedServer::WriteSnapshot(m, 999, back, 0, {}, &kNoPlayer, kNoPlayer, list);
		}));
		EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
		EXPECT_EQ(cl.snap.messageNum, current) << "the snapshot was dropped";
	}
}

TEST(ServerMessages, ServerCommandsKeepTheirFirstTextAndStayWithinTheRing) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	ASSERT_FALSE(Deliver(*server, [&](msg_t *m) { server->WriteServerCommand(m, 5, "print \"first\""); }));
	ASSERT_FALSE(Deliver(*server, [&](msg_t *m) {
		MSG_WriteByte(m, svc_serverCommand);  // a resend with other text
		MSG_WriteLong(m, 5);
		MSG_WriteString(m, "print \"second\"");
		MSG_WriteByte(m, svc_serverCommand);  // an older one
		MSG_WriteLong(m, 4);
		MSG_WriteString(m, "print \"older\"");
	}));
	EXPECT_EQ(clc.serverCommandSequence, 5);
	EXPECT_STREQ(clc.serverCommands[5], "print \"first\"");

	// A download block nobody asked for is read and dropped; what follows still counts.
	ASSERT_FALSE(Deliver(*server, [&](msg_t *m) {
		MSG_WriteByte(m, svc_download);
		MSG_WriteShort(m, 0);
		MSG_WriteLong(m, 4);
		MSG_WriteShort(m, 4);
		MSG_WriteData(m, "PK\3\4", 4);
		server->WriteServerCommand(m, 6, "print \"after the block\"");
	}));
	EXPECT_EQ(clc.serverCommandSequence, 6);

	// A command further ahead than the ring holds is a drop error: the client game would
	// step through every number in between.
	ASSERT_FALSE(Deliver(*server, [&](msg_t *m) { server->WriteServerCommand(m, 6 + 64, "print \"last\""); }));
	EXPECT_EQ(clc.serverCommandSequence, 70);
	EXPECT_TRUE(Deliver(*server, [&](msg_t *m) { server->WriteServerCommand(m, 70 + 65, "print \"far\""); }));
	EXPECT_NE(cltest::ErrorMessage().find("more than 64 past 70"), std::string::npos) << cltest::ErrorMessage();
}

TEST(ServerMessages, VoiceEndsTheMessage) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	ASSERT_FALSE(Deliver(*server, [&](msg_t *m) { server->WriteServerCommand(m, 6, "print \"first\""); }));
	// Voice data is not read: the rest of its message is not either.
	ASSERT_FALSE(Deliver(*server, [&](msg_t *m) {
		MSG_WriteByte(m, svc_voipOpus);
		server->WriteServerCommand(m, 7, "print \"unread\"");
	}));
	EXPECT_EQ(clc.serverCommandSequence, 6);
}

TEST(ServerMessages, ReliableAcknowledgementStaysWithinWhatWasSent) {
	struct Case {
		int sent;          // commands the client queued
		int acknowledged;  // what the server claims
		int kept;
	} const cases[] = {{5, 3, 3}, {5, 15, 5}, {70, 2, 70}, {70, 6, 6}};
	for (const Case &c : cases) {
		auto server = cltest::Connect();
		ASSERT_TRUE(server);
		for (int i = 0; i < c.sent; i++) {
			CL_AddReliableCommand(va("say %i", i), false);
			clc.reliableAcknowledge = clc.reliableSequence;  // as a server that keeps up would
		}
		clc.reliableAcknowledge = 0;
		server->SendMessage([](msg_t *m) { MSG_WriteByte(m, svc_nop); }, true, c.acknowledged);
		cltest::PumpClient();
		EXPECT_EQ(clc.reliableAcknowledge, c.kept) << c.sent << " sent, " << c.acknowledged << " claimed";
	}
}

TEST(ServerMessages, SystemInfoSetsOnlyWhatTheServerMaySet) {
	auto server = cltest::Connect();
	ASSERT_TRUE(server);
	Cvar_Get("pmove_msec", "8", 0);       // an ordinary game cvar the server may set all the same
	Cvar_Get("sample_local", "1", 0);     // an ordinary cvar it may not
	lftest::PrintCapture capture;
	ASSERT_FALSE(Deliver(*server, [&](msg_t *m) {
		ScriptedServer::WriteGamestate(m, 0,
		                               {{CS_SERVERINFO, "\\mapname\\arena"},
		                                {CS_SYSTEMINFO,
		                                 "\\sv_serverID\\9\\pmove_msec\\11\\name\\Evil\\sample_local\\2"
		                                 "\\sv_newThing\\on\\cl_renderer\\opengl\\fs_game\\../up"
		                                 "\\nextdemo\\quit\\nextmap\\quit"}},
		                               {}, 0, 0);
	}));
	const std::string out = lftest::Plain(capture.text());
	EXPECT_EQ(Cvar_VariableIntegerValue("pmove_msec"), 11);
	EXPECT_STRNE(Cvar_VariableString("name"), "Evil");
	EXPECT_NE(out.find("Server is not allowed to set name=Evil\n"), std::string::npos) << out;
	EXPECT_EQ(Cvar_VariableIntegerValue("sample_local"), 1);
	EXPECT_NE(out.find("Server is not allowed to set sample_local=2\n"), std::string::npos) << out;
	EXPECT_STREQ(Cvar_VariableString("cl_renderer"), "record");
	// A name the client does not know becomes a read-only cvar of the server's.
	EXPECT_STREQ(Cvar_VariableString("sv_newThing"), "on");
	EXPECT_TRUE(Cvar_Flags("sv_newThing") & CVAR_SERVER_CREATED);
	EXPECT_TRUE(Cvar_Flags("sv_newThing") & CVAR_ROM);
	EXPECT_NE(out.find("Server sent invalid fs_game value ../up\n"), std::string::npos) << out;
	EXPECT_STREQ(Cvar_VariableString("fs_game"), "");
	EXPECT_EQ(cl.serverId, 9);
	// Both run as commands later: a server may neither set nor create them.
	for (const char *name : {"nextdemo", "nextmap"}) {
		EXPECT_STRNE(Cvar_VariableString(name), "quit") << name;
		EXPECT_NE(out.find(std::string("Server is not allowed to set ") + name + "=quit\n"), std::string::npos) << out;
	}
	const unsigned nextmap = Cvar_Flags("nextmap");
	EXPECT_TRUE(nextmap == CVAR_NONEXISTENT || !(nextmap & CVAR_SERVER_CREATED));
}

}  // namespace

// Demos in the test's own process: recordings of a loopback scripted server's game (the
// names, the temporary file, the wait for a full snapshot, the protocol in the name, the
// counter of unnamed recordings, what stops a recording, automatic recording), playback
// of them through the sample client game (the search over the protocols, damaged files
// from tools/demo_edit.py, the end of a demo, nextdemo, the time demo) and a recording made
// while a demo plays, which must parse to the same gamestate and snapshots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "core/completion.h"
#include "demo_capture.h"
#include "demo_game.h"
#include "platform/sys.h"
#include "program_runner.h"

namespace {

using cltest::Game;
using cltest::RecordDemo;
using lftest::ScriptedServer;

std::string DemoPath(const std::string &name) {
	return cltest::HomePath() + "/base/demos/" + name;
}

bool Exists(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

void Touch(const std::string &path) {
	mkdir((cltest::HomePath() + "/base/demos").c_str(), 0755);
	std::ofstream(path) << "x";
}

void RemoveDemos() {
	cltest::StartClientEngine();
	const std::string cmd = "rm -rf '" + cltest::HomePath() + "/base/demos'";
	ASSERT_EQ(system(cmd.c_str()), 0);
}

int Tool(const std::string &args) {
	const std::string cmd = "python3 '" LF_SOURCE_DIR "/tools/demo_edit.py' " + args;
	return system(cmd.c_str());
}

// Plays a demo to its end (bounded); false when a drop error ended it.
bool PlayToEnd(const std::string &name, std::string *out = nullptr) {
	lftest::PrintCapture capture;
	bool ok = !LF_RAISES_ERROR(cltest::Exec("demo " + name));
	for (int i = 0; ok && i < 20000 && cls.state != CA_DISCONNECTED; i++)
		ok = !LF_RAISES_ERROR(cltest::PumpClient(16));
	if (out)
		*out = lftest::Plain(capture.text());
	Cvar_Set("sv_killServer", "0");
	return ok;
}

TEST(DemoRecording, NamesTheFileByTheNameAndTheProtocol) {
	RemoveDemos();
	struct Case {
		const char *arg;       // the record command's argument, or null
		bool voice;            // a voice opcode arrived while recording
		bool existing;         // a file of the final name exists before
		const char *file;      // the demo's final name
	} const cases[] = {
	    {"mydemo.dm_71", false, false, "mydemo.dm_68"},
	    {"mydemo.DM_68", true, false, "mydemo.dm_71"},
	    {"mydemo.dm_70", false, false, "mydemo.dm_70.dm_68"},
	    {"plain", false, true, "plain.dm_68"},  // an explicit name replaces the file
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		Game game;
		ASSERT_TRUE(game.Start());
		if (c.existing)
			Touch(DemoPath(c.file));
		lftest::PrintCapture capture;
		cltest::Exec(std::string("record ") + c.arg);
		std::string stem = c.arg;
		if (stem.size() > 6 && (stem.substr(stem.size() - 6) == ".dm_71" || stem.substr(stem.size() - 6) == ".DM_68"))
			stem.resize(stem.size() - 6);
		EXPECT_TRUE(clc.demorecording);
		EXPECT_TRUE(Exists(DemoPath(stem + ".tmp")));
		EXPECT_NE(capture.text().find("Recording to: demos/" + stem + ".\n"), std::string::npos) << capture.text();
		game.Play(3);
		if (c.voice)
			game.Snap(false, true);
		game.Play(2);
		cltest::Exec("stopRecord");
		EXPECT_FALSE(clc.demorecording);
		EXPECT_NE(capture.text().find("Stopped demo recording.\n"), std::string::npos);
		EXPECT_FALSE(Exists(DemoPath(stem + ".tmp")));
		ASSERT_TRUE(Exists(DemoPath(c.file)));
		EXPECT_EQ(Tool("list '" + DemoPath(c.file) + "' >/dev/null"), 0);
	}
	// Not active, or already recording: said, and nothing else happens.
	lftest::PrintCapture capture;
	CL_Disconnect(false);
	cltest::Exec("record x");
	cltest::Exec("stopRecord");
	Game game;
	ASSERT_TRUE(game.Start());
	cltest::Exec("record y");
	cltest::Exec("record z");
	cltest::Exec("record a b");
	const std::string out = lftest::Plain(capture.text());
	EXPECT_NE(out.find("You must be in a level to record.\nNot recording a demo.\n"), std::string::npos) << out;
	EXPECT_NE(out.find("Already recording.\n"), std::string::npos) << out;
	EXPECT_NE(out.find("Usage: record <demoname>"), std::string::npos) << out;
	EXPECT_FALSE(Exists(DemoPath("z.tmp")));
	CL_Disconnect(false);  // stops the recording
	EXPECT_TRUE(Exists(DemoPath("y.dm_68")));
}

// The recording starts with the gamestate and then waits for a full snapshot: the deltas
// before it are not in the file, so its first snapshot refers to nothing missing.
TEST(DemoRecording, WaitsForAFullSnapshot) {
	RemoveDemos();
	Game game;
	ASSERT_TRUE(game.Start());
	cltest::Exec("record wait");
	EXPECT_TRUE(clc.demowaiting);
	game.Play(3);  // deltas: skipped
	EXPECT_TRUE(clc.demowaiting);
	game.Snap(true);
	cltest::PumpClient(50);
	EXPECT_FALSE(clc.demowaiting);
	game.Play(2);
	cltest::Exec("stopRecord");
	// The gamestate, the full snapshot and two deltas, then the end record.
	const std::string list = DemoPath("wait.txt");
	ASSERT_EQ(Tool("list '" + DemoPath("wait.dm_68") + "' > '" + list + "'"), 0);
	const std::string listed = lftest::ReadFile(list);
	EXPECT_TRUE(std::regex_match(listed, std::regex("0 seq [0-9]+ len [0-9]+\n(. seq [0-9]+ len [0-9]+\n){3}end\n")))
	    << listed;
	const cltest::ParsedDemo demo = cltest::ParseDemo("wait");
	ASSERT_EQ(demo.snapshots.size(), 3u);
	EXPECT_EQ(demo.snapshots[0].deltaNum, -1);
	EXPECT_EQ(demo.snapshots[2].serverTime, game.time);
}

TEST(DemoRecording, UnnamedRecordingsCountUpAndNeverReplaceADemo) {
	RemoveDemos();
	Game game;
	ASSERT_TRUE(game.Start());
	auto record = [&]() {
		lftest::PrintCapture capture;
		cltest::Exec("record");
		std::smatch m;
		const std::string text = capture.text();
		const std::regex re("Recording to: demos/(demo-[0-9]{8}-[0-9]{6})\\.\n");
		EXPECT_TRUE(std::regex_search(text, m, re)) << text;
		game.Play(1);
		return m.size() > 1 ? m[1].str() : std::string("none");
	};
	const std::string first = record();
	cltest::Exec("stopRecord");
	EXPECT_TRUE(Exists(DemoPath(first + ".dm_68")));
	// A second in the same second (its name made so if the clock moved on) gets -01.
	const std::string second = record();
	Touch(DemoPath(second + ".dm_68"));
	cltest::Exec("stopRecord");
	EXPECT_TRUE(Exists(DemoPath(second + "-01.dm_68")));

	// Every name up to -999 taken: the recording stays under its temporary name.
	const std::string third = record();
	Touch(DemoPath(third + ".dm_68"));
	for (int n = 1; n <= 999; n++) {
		char suffix[8];
		snprintf(suffix, sizeof(suffix), "-%02d", n);
		Touch(DemoPath(third + suffix + ".dm_68"));
	}
	const std::string before = lftest::ReadFile(DemoPath(third + "-999.dm_68"));
	lftest::PrintCapture capture;
	cltest::Exec("stopRecord");
	EXPECT_NE(capture.text().find("the demo stays demos/" + third + ".tmp\n"), std::string::npos) << capture.text();
	EXPECT_TRUE(Exists(DemoPath(third + ".tmp")));
	EXPECT_EQ(lftest::ReadFile(DemoPath(third + "-999.dm_68")), before);
	RemoveDemos();
}

// Recordings end at a disconnect, a video restart and a block of a requested download;
// an automatic one also at a new gamestate, and is named after the time, server and map.
TEST(DemoRecording, StopsWhereTheConnectionChanges) {
	struct Case {
		const char *name;
		std::function<void(Game &)> stop;
	} const cases[] = {
	    {"disconnect", [](Game &) { CL_Disconnect(false); }},
	    {"vid_restart", [](Game &) { cls.lastVidRestart = 0; cltest::Exec("vid_restart"); }},
	    {"download block",
	     [](Game &g) {
		     Y_strncpyz(clc.downloadTempName, "base/x.pk3.tmp", sizeof(clc.downloadTempName));
		     g.server->SendMessage([](msg_t *m) {
			     MSG_WriteByte(m, svc_download);
			     MSG_WriteShort(m, 0);
			     MSG_WriteLong(m, 10);
			     MSG_WriteShort(m, 0);
		     });
		     cltest::PumpClient();
	     }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		RemoveDemos();
		Game game;
		ASSERT_TRUE(game.Start());
		cltest::Exec("record stop");
		game.Play(2);
		c.stop(game);
		EXPECT_FALSE(clc.demorecording);
		EXPECT_TRUE(Exists(DemoPath("stop.dm_68")));
	}

	RemoveDemos();
	Cvar_Set("cl_autoRecordDemo", "1");
	Game game;
	ASSERT_TRUE(game.Start());
	cltest::PumpClient();
	EXPECT_TRUE(clc.demorecording);
	EXPECT_TRUE(std::regex_match(std::string(clc.recordName), std::regex("demos/[0-9]{14}-localhost-arena")))
	    << clc.recordName;
	const std::string name = clc.recordName;
	game.Play(2);
	game.server->SendMessage([&](msg_t *m) {
		ScriptedServer::WriteGamestate(m, 0, {{CS_SERVERINFO, "\\mapname\\arena"}, {CS_SYSTEMINFO, "\\sv_serverID\\78"}},
		                               {}, 3, 0x5eed);
	});
	cltest::PumpClient();
	EXPECT_FALSE(clc.demorecording);
	EXPECT_TRUE(Exists(cltest::HomePath() + "/base/" + name + ".dm_68")) << name;
	Cvar_Set("cl_autoRecordDemo", "0");
	CL_Disconnect(false);
}

TEST(DemoPlayback, SearchesTheProtocolsInOrder) {
	RemoveDemos();
	struct Case {
		const char *arg;
		const char *present;   // the one file there, or null
		const char *expected;  // the lines printed, in order
	} const cases[] = {
	    {"four", nullptr,
	     "Not found: demos/four.dm_66\nNot found: demos/four.dm_67\nNot found: demos/four.dm_68\n"
	     "Not found: demos/four.dm_71\nWARNING: Couldn't open demo file: demos/four.dm_71\n"},
	    {"four.dm_69", nullptr,
	     "Protocol 69 not supported for demos.\nNot found: demos/four.dm_66\nNot found: demos/four.dm_67\n"
	     "Not found: demos/four.dm_68\nNot found: demos/four.dm_71\n"},
	    {"four", "four.dm_67", "Not found: demos/four.dm_66\nDemo file: demos/four.dm_67\n"},
	    {"four.dm_69", "four.dm_71", "Protocol 69 not supported for demos.\nNot found: demos/four.dm_66\n"
	                                 "Not found: demos/four.dm_67\nNot found: demos/four.dm_68\n"
	                                 "Demo file: demos/four.dm_71\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.arg) + " with " + (c.present ? c.present : "none"));
		RemoveDemos();
		if (c.present) {
			Touch(DemoPath(c.present));
			std::ofstream(DemoPath(c.present), std::ios::binary | std::ios::trunc).write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
		}
		std::string out;
		EXPECT_TRUE(PlayToEnd(c.arg, &out));
		EXPECT_NE(out.find(c.expected), std::string::npos) << out;
		EXPECT_EQ(cls.state, CA_DISCONNECTED);
	}
	std::string out;
	EXPECT_TRUE(PlayToEnd("", &out));
	EXPECT_NE(out.find("Usage: demo <demoname>"), std::string::npos) << out;
}

// A recording plays back to its end through the sample client game: connected, primed
// and active, each snapshot in turn, then disconnected and nextdemo run; damaged copies
// end as their damage says.
TEST(DemoPlayback, PlaysARecordingAndEndsDamagedOnesCleanly) {
	RemoveDemos();
	RecordDemo("base", 12);
	const std::string base = DemoPath("base.dm_68");
	const cltest::ParsedDemo whole = cltest::ParseDemo("base");
	ASSERT_EQ(whole.snapshots.size(), 13u);
	EXPECT_EQ(whole.configstrings[CS_SERVERINFO], "\\mapname\\arena\\sv_hostname\\scripted");

	Cvar_Set("nextdemo", "set demo_next_ran 1");
	std::string out;
	ASSERT_TRUE(PlayToEnd("base", &out));
	EXPECT_NE(out.find("Demo file: demos/base.dm_68\n"), std::string::npos) << out;
	EXPECT_STREQ(Cvar_VariableString("demo_next_ran"), "1");
	EXPECT_STREQ(Cvar_VariableString("nextdemo"), "");

	struct Case {
		const char *name;
		const char *damage;
		const char *error;     // the drop error, or null for a clean end
		const char *printed;   // or null
		size_t snapshots;      // read before the end
	} const cases[] = {
	    {"oversize", "--oversize 8", "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN", nullptr, 7},
	    {"negative", "--length 8 -2", "CL_ReadDemoMessage: demoMsglen -2 is negative", nullptr, 7},
	    {"cut", "--cut 8", nullptr, "Demo file is truncated.\n", 7},
	    {"noend", "--no-end", nullptr, nullptr, 13},
	    {"cutgamestate", "--cut 0", nullptr, "Demo file is truncated.\n", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(Tool("damage '" + base + "' '" + DemoPath(std::string(c.name) + ".dm_68") + "' " + c.damage), 0);
		const cltest::ParsedDemo demo = cltest::ParseDemo(c.name);
		EXPECT_EQ(demo.error, c.error ? c.error : "");
		if (c.printed)
			EXPECT_NE(demo.output.find(c.printed), std::string::npos) << demo.output;
		EXPECT_EQ(demo.snapshots.size(), c.snapshots);
		EXPECT_EQ(cls.state, CA_DISCONNECTED);
		EXPECT_EQ(clc.demofile, 0);
	}
}

// A demo recorded again while it plays: a file of its own (protocol 68, a gamestate and
// snapshots numbered 1, 2, 3 ...) that parses to the same gamestate and snapshots as the
// part of the first it covers. The first holds more entities than a snapshot may carry
// too: both are cut to 256.
TEST(DemoPlayback, ARecordingOfAPlayingDemoParsesToTheSameGame) {
	RemoveDemos();
	RecordDemo("first", 30);
	cltest::Exec("demo first");
	for (int i = 0; i < 20000 && cls.state != CA_ACTIVE; i++)
		cltest::PumpClient(16);
	ASSERT_EQ(cls.state, CA_ACTIVE);
	for (int i = 0; i < 10; i++)
		cltest::PumpClient(16);
	cltest::Exec("record again");
	ASSERT_TRUE(clc.demorecording);
	for (int i = 0; i < 20000 && cls.state != CA_DISCONNECTED; i++)
		cltest::PumpClient(16);
	Cvar_Set("sv_killServer", "0");
	ASSERT_TRUE(Exists(DemoPath("again.dm_68")));

	const cltest::ParsedDemo first = cltest::ParseDemo("first");
	const cltest::ParsedDemo again = cltest::ParseDemo("again");
	EXPECT_EQ(again.error, "");
	EXPECT_EQ(again.configstrings, first.configstrings);
	ASSERT_GT(again.snapshots.size(), 5u);
	ASSERT_LT(again.snapshots.size(), first.snapshots.size());
	EXPECT_EQ(again.snapshots[0].deltaNum, -1);
	for (size_t i = 0; i < again.snapshots.size(); i++) {
		SCOPED_TRACE(i);
		const cltest::DemoSnapshot &a = again.snapshots[i];
		EXPECT_EQ(a.messageNum, (int)i + 1);
		const cltest::DemoSnapshot &f = first.snapshots[first.snapshots.size() - again.snapshots.size() + i];
		EXPECT_TRUE(a.SameGame(f)) << a.serverTime << " vs " << f.serverTime;
	}
}

TEST(DemoPlayback, ATimeDemoReportsItsFramesAndRunsWithoutDelay) {
	RemoveDemos();
	RecordDemo("timed", 20);
	Cvar_Set("timeDemo", "1");
	lftest::PrintCapture capture;
	cltest::Exec("demo timed");
	bool noDelay = false;
	for (int i = 0; i < 20000 && cls.state != CA_DISCONNECTED; i++) {
		noDelay = noDelay || (cls.state == CA_ACTIVE && CL_NoDelay());
		// Each frame on the next millisecond, so that the demo's time is never 0 (which
		// prints no line).
		const int now = Sys_Milliseconds();
		while (Sys_Milliseconds() == now)
			;
		cltest::PumpClient(1);
	}
	Cvar_Set("timeDemo", "0");
	Cvar_Set("sv_killServer", "0");
	EXPECT_TRUE(noDelay);
	EXPECT_FALSE(CL_NoDelay());
	const std::string text = capture.text();
	EXPECT_TRUE(std::regex_search(text, std::regex("\n[0-9]+ frames, [0-9]+\\.[0-9]+ seconds: [0-9]+\\.[0-9] fps\n")))
	    << text;
}

}  // namespace

namespace {

// Name completion: `record` offers protocol-68 demos without their extension, `demo` the
// files whose extension is ".dm_" and a protocol of 66 to 71.
TEST(DemoNames, CompleteFromTheDemosFolder) {
	RemoveDemos();
	for (const char *name : {"alpha.dm_68", "alpha2.DM_70", "alphb.dm_72", "alphc.txt", "alphd.dm_7"})
		Touch(DemoPath(name));
	auto complete = [](const std::string &text, std::string *printed) {
		static field_t field;
		field = {};
		Y_strncpyz(field.buffer, text.c_str(), sizeof(field.buffer));
		field.cursor = (int)text.size();
		lftest::PrintCapture capture;
		Field_AutoComplete(&field);
		*printed = lftest::Plain(capture.text());
		return std::string(field.buffer);
	};
	std::string printed;
	EXPECT_EQ(complete("\\record al", &printed), "\\record alpha ");
	EXPECT_EQ(complete("\\demo al", &printed), "\\demo alpha");
	EXPECT_NE(printed.find("alpha.dm_68\n"), std::string::npos) << printed;
	EXPECT_NE(printed.find("alpha2.DM_70\n"), std::string::npos) << printed;
	for (const char *refused : {"alphb", "alphc", "alphd"})
		EXPECT_EQ(printed.find(refused), std::string::npos) << printed;
	RemoveDemos();
}

}  // namespace

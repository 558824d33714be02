// Demos end to end: the client program on its own listen server with the sample game and
// two bots records ten seconds of play, plays the demo to its end (the listen server gone,
// the view following the recorded player states in the recording renderer's log, nextdemo
// run at the end), records it again while it plays, and plays it as a time demo. The test's
// own in-process client then reads both files: the second holds the same gamestate and
// the same snapshots as the part of the first it covers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "client_fixture.h"
#include "client_program.h"
#include "demo_capture.h"

namespace {

using lftest::ClientProgram;

bool Has(const std::string &text, const std::string &part) {
	return text.find(part) != std::string::npos;
}

// The server time of the newest view in the renderer's log, -1 before any.
int LastViewTime(const std::string &log) {
	const size_t at = log.rfind("cgame=1 ");
	if (at == std::string::npos)
		return -1;
	const size_t time = log.rfind(" time=", at);
	return time == std::string::npos ? -1 : atoi(log.c_str() + time + 6);
}

// The view origins of the client game's scenes in a part of the renderer's log.
std::set<std::string> ViewOrigins(const std::string &log) {
	std::set<std::string> origins;
	const std::regex re("cgame=1 origin=([^ ]+) ");
	for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
		origins.insert((*it)[1].str());
	return origins;
}

std::string Origin(const playerState_t &ps) {
	char text[128];
	snprintf(text, sizeof(text), "%g,%g,%g", ps.origin[0], ps.origin[1], ps.origin[2] + (float)ps.viewheight);
	return text;
}

TEST(DemoE2E, RecordsPlaysRecordsAgainAndTimesTheListenServersGame) {
	ClientProgram client({"+set", "sv_pure", "0", "+set", "sample_bots", "2", "+set", "vm_cgame", "0", "+map", "arena"});
	lftest::ServerProcess &p = client.process;
	ASSERT_TRUE(p.WaitFor("CL_InitCGame: ")) << p.Output();
	ASSERT_TRUE(Has(client.AskUntil("clientInfo", "State: 8\n"), "State: 8\n")) << p.Output();

	// Ten seconds of the game's time: standing, walking to the wall and back.
	std::string out = client.Ask("record t1");
	EXPECT_TRUE(Has(out, "Recording to: demos/t1.\n")) << out;
	const int start = LastViewTime(client.RendererLog());
	ASSERT_GE(start, 0);
	const char *const steps[] = {"", "+forward", "-forward\n+back", "-back"};
	for (int step = 0; step < 4; step++) {
		client.Ask(steps[step]);
		const int until = start + 2500 * (step + 1);
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (LastViewTime(client.RendererLog()) < until && std::chrono::steady_clock::now() < end)
			client.Ask("");
		ASSERT_GE(LastViewTime(client.RendererLog()), until);
	}
	out = client.Ask("stopRecord");
	EXPECT_TRUE(Has(out, "Stopped demo recording.\n")) << out;

	// Played back to its end, then nextdemo; recorded again meanwhile.
	const size_t logFrom = client.RendererLog().size();
	const size_t from = p.OutputSize();
	client.Ask("set nextdemo \"echo e2e-demo-ended\"\ndemo t1");
	const auto recordBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (!Has(out = client.Ask("record t2"), "Recording to: demos/t2.") &&
	       std::chrono::steady_clock::now() < recordBy && !Has(p.Output().substr(from), "e2e-demo-ended"))
		;
	EXPECT_TRUE(Has(out, "Recording to: demos/t2.")) << p.Output().substr(from);
	ASSERT_TRUE(p.WaitFor("e2e-demo-ended\n", 60000, from)) << p.Output().substr(from);
	const std::string played = p.Output().substr(from);
	EXPECT_TRUE(Has(played, "Demo file: demos/t1.dm_68\n")) << played;
	EXPECT_TRUE(Has(played, "----- Server Shutdown (Server was killed) -----\n")) << played;
	EXPECT_TRUE(Has(played, "Stopped demo recording.\n")) << played;
	EXPECT_TRUE(Has(client.Ask("clientInfo"), "State: 1\n"));
	const std::set<std::string> shown = ViewOrigins(client.RendererLog().substr(logFrom));

	// A time demo: the frames line.
	const size_t timedFrom = p.OutputSize();
	client.Ask("timedemo 1\ndemo t1");
	ASSERT_TRUE(p.WaitFor(" fps\n", 60000, timedFrom)) << p.Output().substr(timedFrom);
	const std::string timed = p.Output().substr(timedFrom);
	EXPECT_TRUE(std::regex_search(timed, std::regex("\n[0-9]+ frames, [0-9.]+ seconds: [0-9.]+ fps\n"))) << timed;
	EXPECT_EQ(p.Quit(), 0) << p.Output();

	// Both files read again here: the view followed the recorded player, and the second
	// recording is the same game as the end of the first.
	cltest::StartClientEngine();
	const std::string demos = client.home + "/Lumenforge/base/demos/";
	const std::string mine = cltest::HomePath() + "/base/demos/";
	const std::string copy = "mkdir -p '" + mine + "' && cp '" + demos + "t1.dm_68' '" + demos + "t2.dm_68' '" + mine + "'";
	ASSERT_EQ(system(copy.c_str()), 0);
	const cltest::ParsedDemo t1 = cltest::ParseDemo("t1");
	cltest::ParsedDemo t2 = cltest::ParseDemo("t2");
	// A message that brought only a server command is recorded again with the snapshot
	// it left current: the same snapshot once more.
	for (size_t i = 1; i < t2.snapshots.size();)
		if (t2.snapshots[i].serverTime == t2.snapshots[i - 1].serverTime && t2.snapshots[i].SameGame(t2.snapshots[i - 1]))
			t2.snapshots.erase(t2.snapshots.begin() + (long)i);
		else
			i++;
	ASSERT_EQ(t1.error, "");
	ASSERT_EQ(t2.error, "");
	ASSERT_GT(t1.snapshots.size(), 100u);
	std::set<std::string> recorded;
	for (const cltest::DemoSnapshot &s : t1.snapshots)
		recorded.insert(Origin(s.ps));
	EXPECT_GT(recorded.size(), 2u);
	EXPECT_GT(shown.size(), 2u);
	for (const std::string &o : shown)
		EXPECT_TRUE(recorded.count(o)) << o;

	EXPECT_EQ(t2.configstrings, t1.configstrings);
	ASSERT_GT(t2.snapshots.size(), 10u);
	ASSERT_LE(t2.snapshots.size(), t1.snapshots.size());
	// The first of the second file is one of the first's; from there on they match.
	size_t at = 0;
	while (at < t1.snapshots.size() && t1.snapshots[at].serverTime != t2.snapshots[0].serverTime)
		at++;
	ASSERT_LT(at, t1.snapshots.size());
	ASSERT_EQ(t1.snapshots.size() - at, t2.snapshots.size());
	for (size_t i = 0; i < t2.snapshots.size(); i++)
		EXPECT_TRUE(t2.snapshots[i].SameGame(t1.snapshots[at + i])) << i;
}

}  // namespace

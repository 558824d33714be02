// The bot library host in process: the import services the server hands the library (as
// the library holds them after the binding): the print types, debug polygons and lines with
// their table limits, the hunk refused while marks are set, a bot command for a slot that
// holds no bot; and the set-up and shutdown answers of game calls 200 and 201.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "botlib/be_interface.h"
#include "cm_fixture.h"
#include "core/cvar.h"
#include "core/memory.h"
#include "engine_fixture.h"
#include "server/server.h"

namespace {

client_t g_botClients[MAX_CLIENTS];

struct Drawn {
	int color;
	std::vector<float> points;
};
std::vector<Drawn> g_drawn;

void RecordPoly(int color, int numPoints, float *points) {
	g_drawn.push_back({color, std::vector<float>(points, points + 3 * numPoints)});
}

std::vector<Drawn> DrawAll() {
	g_drawn.clear();
	BotDrawDebugPolygons(RecordPoly);
	return g_drawn;
}

class BotHost : public ::testing::Test {
protected:
	void SetUp() override {
		cmtest::Root();
		sv_maxclients = Cvar_Get("sv_maxClients", "8", 0);
		sv_fps = Cvar_Get("sv_fps", "20", 0);
		SV_BotInitCvars();
		Cvar_Set("bot_maxDebugPolys", "3");
		SV_BotInitBotLib();
		ASSERT_NE(botlib_export, nullptr);
	}
	void TearDown() override { svs.clients = nullptr; }
};

std::string ErrorOf(bool raised) {
	return raised ? Cvar_VariableString("com_errorMessage") : "<no error>";
}

TEST_F(BotHost, PrintTypes) {
	const struct {
		int type;
		const char *printed;
	} cases[] = {
	    {PRT_MESSAGE, "x 1\n"},          {PRT_WARNING, "^EWARNING: ^Dx 2\n"}, {PRT_ERROR, "^1Error: x 3\n"},
	    {PRT_FATAL, "^1Fatal: x 4\n"},   {0, "unknown print type\n"},         {6, "unknown print type\n"},
	};
	for (const auto &c : cases) {
		lftest::PrintCapture capture;
		botimport.Print(c.type, "x %d\n", c.type);
		EXPECT_EQ(capture.text(), c.printed) << c.type;
	}
	EXPECT_EQ(ErrorOf(LF_RAISES_ERROR(botimport.Print(PRT_EXIT, "gone %d\n", 5))), "^1Exit: gone 5\n");
}

TEST_F(BotHost, DebugPolygonsAndLines) {
	vec3_t tri[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
	vec3_t many[129] = {};
	EXPECT_EQ(botimport.DebugPolygonCreate(7, 129, many), 0);  // more than an entry holds
	EXPECT_EQ(botimport.DebugPolygonCreate(7, 3, tri), 1);     // entry 0 is never given
	const int line = botimport.DebugLineCreate();
	EXPECT_EQ(line, 2);
	EXPECT_EQ(botimport.DebugPolygonCreate(7, 3, tri), 0);  // full

	// A vertical line is a quad offset along x.
	vec3_t start = {0, 0, 0}, end = {0, 0, 100};
	botimport.DebugLineShow(line, start, end, 4);
	std::vector<Drawn> drawn = DrawAll();
	ASSERT_EQ(drawn.size(), 2u);
	EXPECT_EQ(drawn[0].color, 7);
	EXPECT_EQ(drawn[0].points.size(), 9u);
	EXPECT_EQ(drawn[1].color, 4);
	EXPECT_EQ(drawn[1].points, (std::vector<float>{2, 0, 0, -2, 0, 0, -2, 0, 100, 2, 0, 100}));
	// A horizontal one along x is offset along y.
	vec3_t east = {10, 0, 0};
	botimport.DebugLineShow(line, start, east, 4);
	drawn = DrawAll();
	EXPECT_EQ(drawn[1].points, (std::vector<float>{0, -2, 0, 0, 2, 0, 10, 2, 0, 10, -2, 0}));

	// Numbers outside the table are ignored, whoever passes them.
	for (int bad : {-1, 3, 1000000}) {
		botimport.DebugLineShow(bad, start, end, 1);
		botimport.DebugLineDelete(bad);
		botimport.DebugPolygonDelete(bad);
	}
	EXPECT_EQ(DrawAll().size(), 2u);
	botimport.DebugLineDelete(line);
	botimport.DebugPolygonDelete(1);
	EXPECT_TRUE(DrawAll().empty());
	EXPECT_EQ(botimport.DebugPolygonCreate(7, 128, many), 1);
}

TEST_F(BotHost, HunkRefusedWhileMarksAreSet) {
	ASSERT_NE(botimport.HunkAlloc(64), nullptr);
	Hunk_SetMark();
	EXPECT_EQ(ErrorOf(LF_RAISES_ERROR(botimport.HunkAlloc(64))), "SV_Bot_HunkAlloc: Alloc with marks already set");
	Hunk_Clear();
}

TEST_F(BotHost, ClientCommandsOnlyForBots) {
	memset(g_botClients, 0, sizeof(g_botClients));
	svs.clients = g_botClients;
	g_botClients[0].state = CS_ACTIVE;
	g_botClients[0].remoteAddress.type = NA_IP;  // a human player
	for (int client : {0, 1, -1, 8, 1000}) {
		lftest::PrintCapture capture;
		botimport.BotClientCommand(client, "disconnect");
		EXPECT_EQ(capture.text(), "BotClientCommand: client " + std::to_string(client) + " is not a bot\n");
	}
	EXPECT_EQ(g_botClients[0].state, CS_ACTIVE);
}

TEST_F(BotHost, SetUpAndShutdownFollowBotEnable) {
	gvm_bot_enable = 0;
	intptr_t setup[16] = {200};
	intptr_t shutdown[16] = {201};
	EXPECT_EQ(SV_GameSystemCalls(setup), 0);
	EXPECT_EQ(botlibglobals.botlibsetup, 0);
	gvm_bot_enable = 1;
	EXPECT_EQ(SV_GameSystemCalls(setup), 0);
	EXPECT_EQ(botlibglobals.botlibsetup, 1);
	EXPECT_EQ(SV_GameSystemCalls(shutdown), 0);
	EXPECT_EQ(SV_GameSystemCalls(shutdown), 1);  // not set up
	gvm_bot_enable = 0;
}

}  // namespace

// The bot library host in process: the import services the server hands the library (as
// the library holds them after the binding): the print types, debug polygons and lines with
// their table limits and the library's own drawing through them, inline model bounds, the trace record, the hunk refused while marks
// are set, a bot command for a slot that holds no bot; the set-up and shutdown answers of
// game calls 200 and 201; and the library calls reaching their export slots with every
// argument in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_debug.h"
#include "botlib/be_interface.h"
#include "cm_fixture.h"
#include "collision/cm_public.h"
#include "core/cvar.h"
#include "core/memory.h"
#include "engine_fixture.h"
#include "program_runner.h"
#include "query_host.h"
#include "server/server.h"
#include "vm/vm.h"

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
		lftest::WriteItemConfig(cmtest::Root() + "/base");  // the library's set-up needs one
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

// The library's own drawing lands in the table through these imports, and the server's
// drawing (what the renderer's debug surface calls, with bot_debug set) hands it on. With
// the table full the library drops its line rather than show it on entry 0.
TEST_F(BotHost, TheLibrarysDrawingReachesTheTable) {
	Cvar_Set("bot_debug", "1");
	vec3_t a = {0, 0, 0}, b = {0, 10, 0}, c = {5, 5, 5};
	vec3_t tri[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
	AAS_DebugLine(a, b, 2);
	AAS_ShowPolygon(5, 3, tri);
	AAS_DebugLine(a, c, 1);
	std::vector<Drawn> drawn = DrawAll();
	ASSERT_EQ(drawn.size(), 2u);
	EXPECT_EQ(drawn[0].color, 2);
	EXPECT_EQ(drawn[0].points, (std::vector<float>{2, 0, 0, -2, 0, 0, -2, 10, 0, 2, 10, 0}));
	EXPECT_EQ(drawn[1].color, 5);
	EXPECT_EQ(drawn[1].points.size(), 9u);
	AAS_ClearShownDebugLines();
	drawn = DrawAll();
	ASSERT_EQ(drawn.size(), 1u);
	EXPECT_EQ(drawn[0].color, 5);
	AAS_ClearShownPolygons();
	EXPECT_TRUE(DrawAll().empty());
	Cvar_Set("bot_debug", "0");
}

TEST_F(BotHost, HunkRefusedWhileMarksAreSet) {
	ASSERT_NE(botimport.HunkAlloc(64), nullptr);
	Hunk_SetMark();
	EXPECT_EQ(ErrorOf(LF_RAISES_ERROR(botimport.HunkAlloc(64))), "SV_Bot_HunkAlloc: Alloc with marks already set");
	Hunk_Clear();
}

// An inline model's bounds as the library asks for them: a rotated model answers with the
// cube of its radius, and the origin is always zero. The map's entity text is the clip map's.
TEST_F(BotHost, ModelBoundsAndEntityText) {
	cmtest::MustLoad(cmtest::WriteMap("botmodel", "brush -64 -64 -16 64 64 0\nbrush 10 20 30 14 24 34 model=1\n"
	                                                "entity classname worldspawn message botmap\n"));
	vec3_t bmins, bmaxs;  // the clip model's bounds (its brush, slightly grown)
	CM_ModelBounds(CM_InlineModel(1), bmins, bmaxs);
	vec3_t mins, maxs, origin = {5, 5, 5};
	vec3_t none = {0, 0, 0}, turned = {0, 90, 0};
	botimport.BSPModelMinsMaxsOrigin(1, none, mins, maxs, origin);
	EXPECT_EQ(std::vector<float>(mins, mins + 3), std::vector<float>(bmins, bmins + 3));
	EXPECT_EQ(std::vector<float>(maxs, maxs + 3), std::vector<float>(bmaxs, bmaxs + 3));
	EXPECT_EQ(std::vector<float>(origin, origin + 3), (std::vector<float>{0, 0, 0}));
	botimport.BSPModelMinsMaxsOrigin(1, turned, mins, maxs, nullptr);
	const float r = RadiusFromBounds(bmins, bmaxs);
	EXPECT_EQ(std::vector<float>(mins, mins + 3), (std::vector<float>{-r, -r, -r}));
	EXPECT_EQ(std::vector<float>(maxs, maxs + 3), (std::vector<float>{r, r, r}));
	botimport.BSPModelMinsMaxsOrigin(1, turned, nullptr, nullptr, nullptr);  // every output optional
	EXPECT_NE(std::string(botimport.BSPEntityData()).find("botmap"), std::string::npos);
}

// The trace record as the library receives it from the server's world traces: the fields
// the server fills, the ones it zeroes, and the world or no entity as the hit entity.
TEST_F(BotHost, TracesFillTheLibraryRecord) {
	cmtest::MustLoad(cmtest::WriteMap("bottrace", "brush -64 -64 -16 64 64 0 surface=0x10\n"
	                                                "brush -64 -64 100 64 64 116\n"));
	static sharedEntity_t ents[4];
	memset(ents, 0, sizeof(ents));
	sv.gentities = ents;
	sv.gentitySize = sizeof(sharedEntity_t);
	sv.num_entities = 4;
	SV_ClearWorld();
	vec3_t start = {0, 0, 50}, down = {0, 0, -50}, up = {0, 0, 60}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
	const bsp_trace_t hit = AAS_Trace(start, mins, maxs, down, 0, 1);
	EXPECT_EQ(hit.allsolid, 0);
	EXPECT_EQ(hit.startsolid, 0);
	EXPECT_FLOAT_EQ(hit.fraction, (42 - 0.125f) / 100);
	EXPECT_EQ(std::vector<float>(hit.endpos, hit.endpos + 3), (std::vector<float>{0, 0, 8.125f}));
	EXPECT_EQ(std::vector<float>(hit.plane.normal, hit.plane.normal + 3), (std::vector<float>{0, 0, 1}));
	EXPECT_EQ(hit.plane.dist, 0);
	EXPECT_EQ(hit.plane.type, 2);
	EXPECT_EQ(hit.plane.signbits, 0);
	EXPECT_EQ(hit.exp_dist, 0);
	EXPECT_EQ(hit.sidenum, 0);
	EXPECT_EQ(hit.surface.flags, 0x10);
	EXPECT_EQ(hit.surface.value, 0);
	EXPECT_EQ(hit.contents, 0);
	EXPECT_EQ(hit.ent, ENTITYNUM_WORLD);
	const bsp_trace_t miss = AAS_Trace(start, mins, maxs, up, 0, 1);
	EXPECT_EQ(miss.fraction, 1.0f);
	EXPECT_EQ(miss.ent, ENTITYNUM_NONE);
	vec3_t inFloor = {0, 0, -8};
	const bsp_trace_t solid = AAS_Trace(inFloor, mins, maxs, inFloor, 0, 1);
	EXPECT_EQ(solid.startsolid, 1);
	EXPECT_EQ(solid.allsolid, 1);
	EXPECT_EQ(solid.fraction, 0);
	// An entity without contents is never hit: the given trace stays as it was.
	bsp_trace_t nearer = hit;
	EXPECT_EQ(AAS_EntityCollision(1, start, mins, maxs, down, 1, &nearer), 0);
	EXPECT_EQ(nearer.fraction, hit.fraction);
	EXPECT_EQ(AAS_PointContents(inFloor), 1);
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
	// The library's set-up reads the weapon configuration.
	lftest::WriteFile(cmtest::Root() + "/base/botfiles/weapons.c",
	                  "weaponinfo { number 1 name \"gun\" projectile \"pellet\" }\nprojectileinfo { name \"pellet\" }\n");
	EXPECT_EQ(SV_GameSystemCalls(setup), 0);
	EXPECT_EQ(botlibglobals.botlibsetup, 1);
	EXPECT_EQ(SV_GameSystemCalls(shutdown), 0);
	EXPECT_EQ(SV_GameSystemCalls(shutdown), 1);  // not set up
	gvm_bot_enable = 0;
}

// What the fake export table's slots were called with.
std::vector<std::string> g_calls;

std::string Ptr(const void *p) {
	return p ? "p" + std::to_string((uintptr_t)p % 1000) : "null";
}

intptr_t Bits(float f) {
	int32_t b;
	memcpy(&b, &f, sizeof(b));
	return b;
}

float FromBits(intptr_t r) {
	const int32_t b = (int32_t)r;
	float f;
	memcpy(&f, &b, sizeof(f));
	return f;
}

intptr_t NativeDummyMain(int, int, int, int) {
	return 0;
}

// Calls through a fake export table as a native module makes them: pointers as they are.
TEST(BotLibraryCalls, ReachTheirSlotsWithTheirArguments) {
	lftest::InitCore();
	botlib_export_t fake;
	memset(&fake, 0, sizeof(fake));
	fake.AAS_PredictClientMovement = [](aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype,
	                                    int onground, vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes,
	                                    float frametime, int stopevent, int stopareanum, int visualize) {
		g_calls.push_back("21 " + Ptr(move) + " " + std::to_string(entnum) + " " + Ptr(origin) + " " +
		                  std::to_string(presencetype) + " " + std::to_string(onground) + " " + Ptr(velocity) + " " +
		                  Ptr(cmdmove) + " " + std::to_string(cmdframes) + " " + std::to_string(maxframes) + " " +
		                  std::to_string(frametime) + " " + std::to_string(stopevent) + " " +
		                  std::to_string(stopareanum) + " " + std::to_string(visualize));
		return 42;
	};
	fake.AAS_Time = []() { return 2.5f; };
	fake.Characteristic_BFloat = [](int character, int index, float min, float max) {
		g_calls.push_back("49 " + std::to_string(character) + " " + std::to_string(index) + " " +
		                  std::to_string(min) + " " + std::to_string(max));
		return min + max;
	};
	fake.BotInitialChat = [](int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
	                         const char *var2, const char *var3, const char *var4, const char *var5, const char *var6,
	                         const char *var7) {
		g_calls.push_back(std::string("59 ") + std::to_string(chatstate) + " " + type + " " + std::to_string(mcontext) +
		                  " " + var0 + " " + (var1 ? var1 : "null") + " " + var7);
		(void)var2, (void)var3, (void)var4, (void)var5, (void)var6;
	};
	fake.EA_Move = [](int client, vec3_t dir, float speed) {
		g_calls.push_back("41 " + std::to_string(client) + " " + Ptr(dir) + " " + std::to_string(speed));
	};
	fake.AAS_PredictRoute = [](aas_predictroute_t *route, int areanum, vec3_t origin, int goalareanum, int travelflags,
	                           int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl,
	                           int stopareanum) {
		g_calls.push_back("18 " + Ptr(route) + " " + std::to_string(areanum) + " " + Ptr(origin) + " " +
		                  std::to_string(goalareanum) + " " + std::to_string(travelflags) + " " +
		                  std::to_string(maxareas) + " " + std::to_string(maxtime) + " " + std::to_string(stopevent) +
		                  " " + std::to_string(stopcontents) + " " + std::to_string(stoptfl) + " " +
		                  std::to_string(stopareanum));
		return 1;
	};
	fake.PC_SourceFileAndLine = [](int handle, char *filename, int *line) {
		g_calls.push_back("129 " + std::to_string(handle) + " " + Ptr(filename) + " " + Ptr(line));
		return 1;
	};
	fake.Export_BotLibStartFrame = [](float time) {
		g_calls.push_back("130 " + std::to_string(time));
		return 0;
	};

	vm_t native;
	memset(&native, 0, sizeof(native));
	native.entryPoint = NativeDummyMain;
	native.dataMask = 0xffffffffu;
	vm_t *const savedVm = gvm;
	botlib_export_t *const savedExport = botlib_export;
	gvm = &native;
	botlib_export = &fake;

	float vecs[4][3];
	char text[4][8] = {"type", "v0", "v7", "name"};
	const intptr_t p0 = (intptr_t)vecs[0], p1 = (intptr_t)vecs[1], p2 = (intptr_t)vecs[2], p3 = (intptr_t)vecs[3];
	const struct {
		intptr_t args[14];
		intptr_t result;
		std::string call;
	} cases[] = {
	    {{318, p0, 5, p1, 2, 1, p2, p3, 3, 4, Bits(0.25f), 6, 7, 8}, 42,
	     "21 " + Ptr(vecs[0]) + " 5 " + Ptr(vecs[1]) + " 2 1 " + Ptr(vecs[2]) + " " + Ptr(vecs[3]) +
	         " 3 4 0.250000 6 7 8"},
	    {{503, 9, 10, Bits(1.5f), Bits(2.0f)}, Bits(3.5f), "49 9 10 1.500000 2.000000"},
	    {{513, 4, (intptr_t)text[0], 11, (intptr_t)text[1], 0, 0, 0, 0, 0, 0, (intptr_t)text[2]}, 0,
	     "59 4 type 11 v0 null v7"},
	    {{419, 3, p0, Bits(320.0f)}, 0, "41 3 " + Ptr(vecs[0]) + " 320.000000"},
	    {{576, p0, 1, p1, 2, 3, 4, 5, 6, 7, 8, 9}, 1,
	     "18 " + Ptr(vecs[0]) + " 1 " + Ptr(vecs[1]) + " 2 3 4 5 6 7 8 9"},
	    {{581, 12, (intptr_t)text[3], p0}, 1, "129 12 " + Ptr(text[3]) + " " + Ptr(vecs[0])},
	    {{205, Bits(1.25f)}, 0, "130 1.250000"},
	};
	for (const auto &c : cases) {
		g_calls.clear();
		intptr_t args[14];
		memcpy(args, c.args, sizeof(args));
		EXPECT_EQ(SV_GameSystemCalls(args), c.result) << c.args[0];
		ASSERT_EQ(g_calls.size(), 1u) << c.args[0];
		EXPECT_EQ(g_calls[0], c.call);
	}
	intptr_t timeCall[14] = {306};
	EXPECT_EQ(FromBits(SV_GameSystemCalls(timeCall)), 2.5f);

	gvm = savedVm;
	botlib_export = savedExport;
}

}  // namespace

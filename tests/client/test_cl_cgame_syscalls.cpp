// The client game's system calls from a small hostile bytecode module, made with the
// project's assembler and put in the home path's game folder, where it ranks above the
// sample's: entry 0x41414141 makes whatever call the test wrote into its data (the number
// at address 4, twelve argument words from 8), so that every number reaches the engine
// exactly as a module's call does, interpreted and translated. Each call is checked at its
// owner (the recording renderer's log, the cvars, files, commands, collision model, key
// state, script precompiler), the gaps and call 700 by their answers; then pointers at and
// past the segment's end, huge counts and strings without an end, each a drop error.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "hostile_module.h"
#include "collision/cm_public.h"
#include "core/common_misc.h"
#include "core/keys.h"
#include "platform/sys.h"
#include "program_runner.h"
#include "sound/snd_local.h"
#include "sound/snd_public.h"

namespace {

// The module: vmMain(0x41414141) calls system call [4] with the words at 8..52; any other
// entry answers 0. Its scratch memory, where the test puts strings and records, starts at 64.
constexpr uint32_t kScratch = 163840;
// The shared call snippet sits inside vmMain, and the label "other" after it is where the
// procedure answers 0 for entries that are not the agreed one. The data part reserves memory from
// kScratch up.
const std::string kHostile = std::string("proc vmMain 64") + cltest::kHostileCall + "other:\n  CONST 0\n  ret\nendproc\n" +
                             cltest::HostileData(kScratch);

// Gives the bit pattern of a float as an argument word, because a module passes floats in integer
// slots. Fl(1) is 0x3f800000; a plain conversion would pass the integer 1.
int32_t Fl(float f) {
	int32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	return bits;
}

// The inverse of Fl for a call's result. The result is cut to 32 bits first, so that the four
// bytes copied are the ones holding the float even where intptr_t has eight.
float AsFloat(intptr_t r) {
	const int32_t bits = (int32_t)r;
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

// Runs every test against the same bytecode under both executors; the parameter is the vm_cgame
// value, 1 interpreted and 2 translated. HostileMemory hands out addresses in the module's scratch
// area (Block, Str, Vec) and reads them back (At, Text). It must be attached anew whenever a
// module is loaded, which Start does after a connection and a test does itself after a restart.
class HostileCgame : public testing::TestWithParam<int>, public cltest::HostileMemory {
public:
	// The script file and the archive are written once and serve both executors. The script's
	// second word is a define that only gets its value from call 64, so calls 64 to 67 are tested
	// as a chain.
	static void SetUpTestSuite() {
		cltest::StartClientEngine();
		const std::string home = cltest::HomePath();
		lftest::WriteFile(home + "/base/scripts/hostile.txt", "alpha HOSTILE_DEF\n");
		cltest::WriteModulePak(kHostile, Pak(), "vm/cgame.yvm");
	}
	static void TearDownTestSuite() {
		// The client leaves the game before the archive is deleted, and the file system is
		// restarted after that, so that the search path no longer lists it and later suites load
		// the sample's module again.
		CL_Disconnect(false);
		std::remove(Pak().c_str());
		FS_Restart(0);
		Cvar_Set("vm_cgame", "2");
	}
	static std::string Pak() { return cltest::HomePath() + "/base/zz_hostile.pk3"; }
	void SetUp() override {
		// Set before Start, because the connection is what loads the module and the executor is
		// chosen at loading.
		Cvar_Set("vm_cgame", std::to_string(GetParam()).c_str());
		Start();
	}
	// Connects and binds the scratch memory to the module that came up. A failed ASSERT in here
	// leaves only this helper, so the calling test still runs on.
	void Start() {
		// The new server is made before the one held so far is destroyed by the assignment.
		server_ = cltest::Connect();
		ASSERT_TRUE(server_);
		Attach();
	}
	// The module loaded now (after a connection or a restart).
	void Attach() {
		ASSERT_TRUE(cgvm && cgvm->dataBase);
		// Checks the executor that was really chosen. Without this a fall back from translated to
		// interpreted code would pass unnoticed, and half of the runs would test nothing new.
		ASSERT_EQ(cgvm->compiled != 0, GetParam() == 2);
		// Addresses handed out before this belong to the module attached earlier; strings and
		// records have to be put in place again for the new one.
		AttachMemory(cgvm, kScratch);
	}
	intptr_t Call(int number, const std::vector<int32_t> &args = {}) { return CallModule(cgvm, number, args); }
	// The call ends in a drop error with this message; the connection is then made again.
	void Refused(int number, const std::vector<int32_t> &args, const std::string &message) {
		// Tables of refused calls go through this one line, so the trace tells which number
		// failed.
		SCOPED_TRACE("call " + std::to_string(number));
		EXPECT_TRUE(LF_RAISES_ERROR(Call(number, args)));
		EXPECT_EQ(cltest::ErrorMessage(), message);
		// The drop error has ended the connection and unloaded the module. Anything the test had
		// stored in its memory is gone, so each refused call needs its arguments built afresh.
		EXPECT_EQ(cgvm, nullptr);
		Start();
	}
	// Owned by the fixture, so the scripted server lives as long as the test that talks to it, or
	// until Start replaces it.
	std::unique_ptr<lftest::ScriptedServer> server_;
};

bool Has(const std::string &text, const std::string &part) {
	return text.find(part) != std::string::npos;
}

// Each row makes one call and compares the whole renderer log with one line, which shows both that
// the call arrived and that its arguments were passed in the right order and type.
TEST_P(HostileCgame, RendererCallsReachTheRenderer) {
	// The model and origin are set to distinct values that show up in the log as "model=4
	// origin=1,2,3". Calls 41 and 112 take the same record and differ only in the last field
	// logged.
	refEntity_t ent = {};
	ent.hModel = 4;
	ent.origin[0] = 1;
	ent.origin[1] = 2;
	ent.origin[2] = 3;
	const uint32_t entity = Block(sizeof(ent), &ent);
	refdef_t fd = {};
	fd.width = 320;
	fd.height = 240;
	fd.time = 7;
	fd.fov_x = 75;
	fd.vieworg[2] = 9;
	// Only the first byte of the area mask is set, and the log shows the first two bytes in hex:
	// a5 and 00 give "areamask=a500".
	fd.areamask[0] = 0xa5;
	const uint32_t view = Block(sizeof(fd), &fd);
	// Room for six vertexes: call 87 passes two polygons of three, while call 42 uses only the
	// first three.
	const uint32_t verts = Block(6 * sizeof(polyVert_t));
	const uint32_t points = Block(3 * sizeof(vec3_t));
	const uint32_t origin = Vec(1, 2, 3), v2 = Vec(4, 5, 6), v3 = Vec(0, 0, 0), v4 = Vec(0, 0, 0);
	// Fractions that a float holds exactly, so they print as 0.5 and 0.25 with no rounding digits.
	const float rgba[4] = {1, 0.5f, 0.25f, 1};
	const uint32_t colour = Block(sizeof(rgba), rgba);
	struct Case {
		int number;
		std::vector<int32_t> args;
		std::string logged;  // the renderer's log line, %d the call's result
	} const cases[] = {
	    {27, {3, (int32_t)points, (int32_t)v2, 10, (int32_t)Block(10 * 12), 4, (int32_t)Block(4 * 8)},
	     "MarkFragments 3 10 4"},
	    {36, {(int32_t)Str("maps/arena.bsp")}, "LoadWorld maps/arena.bsp"},
	    {37, {(int32_t)Str("models/h.md3")}, "RegisterModel models/h.md3 %d"},
	    {38, {(int32_t)Str("models/h.skin")}, "RegisterSkin models/h.skin %d"},
	    {39, {(int32_t)Str("hostile/shader")}, "RegisterShader hostile/shader %d"},
	    {57, {(int32_t)Str("hostile/nomip")}, "RegisterShaderNoMip hostile/nomip %d"},
	    {40, {}, "ClearScene"},
	    {41, {(int32_t)entity}, "AddRefEntityToScene type=0 model=4 origin=1,2,3 int=0"},
	    {112, {(int32_t)entity}, "AddRefEntityToScene type=0 model=4 origin=1,2,3 int=1"},
	    {42, {5, 3, (int32_t)verts}, "AddPolyToScene shader=5 verts=3 polys=1"},
	    {87, {5, 3, (int32_t)verts, 2}, "AddPolyToScene shader=5 verts=3 polys=2"},
	    {43, {(int32_t)origin, Fl(100), Fl(1), Fl(0.5f), Fl(0)}, "AddLightToScene 1,2,3 100 1 0.5 0"},
	    {85, {(int32_t)origin, Fl(100), Fl(1), Fl(0.5f), Fl(0)}, "AddAdditiveLightToScene 1,2,3 100 1 0.5 0"},
	    {114, {(int32_t)origin, (int32_t)v2, Fl(100), Fl(1), Fl(0.5f), Fl(0)}, "AddLinearLightToScene 100 1 0.5 0"},
	    {44, {(int32_t)view}, "RenderScene 0,0 320x240 time=7 cgame=1 origin=0,0,9 fov=75 areamask=a500"},
	    {45, {(int32_t)colour}, "SetColor 1 0.5 0.25 1"},
	    {45, {0}, "SetColor none"},
	    {46, {Fl(1), Fl(2), Fl(3), Fl(4), Fl(0), Fl(0), Fl(1), Fl(1), 3}, "DrawStretchAspectPic 1 2 3 4 0 0 1 1 3 1"},
	    {47, {2, (int32_t)v3, (int32_t)v4}, "ModelBounds 2"},
	    {48, {(int32_t)Block(sizeof(orientation_t)), 2, 0, 1, Fl(0.5f), (int32_t)Str("tag_head")},
	     "LerpTag 2 0 1 0.5 tag_head"},
	    {59, {(int32_t)Str("fonts/f"), 12, (int32_t)Block(sizeof(fontInfo_t))}, "RegisterFont fonts/f 12"},
	    {73, {(int32_t)origin, (int32_t)v3, (int32_t)v4, (int32_t)Vec(0, 0, 0)}, "LightForPoint 1,2,3"},
	    {79, {(int32_t)Str("a"), (int32_t)Str("b"), (int32_t)Str("0.5")}, "RemapShader a b 0.5"},
	    {86, {(int32_t)Block(64), 64}, "GetEntityToken"},
	    {88, {(int32_t)origin, (int32_t)v2}, "inPVS"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE("call " + std::to_string(c.number));
		// Emptied before each call, since the comparison below is with the whole log and not a
		// search in it.
		cltest::ClearRendererLog();
		const intptr_t r = Call(c.number, c.args);
		// A copy, because the table is const and the result is only known after the call. A handle
		// of 6 turns "RegisterModel models/h.md3 %d" into "RegisterModel models/h.md3 6".
		std::string line = c.logged;
		const size_t at = line.find("%d");
		if (at != std::string::npos)
			line.replace(at, 2, std::to_string(r));
		// Equality also catches a call that reaches the renderer twice or brings a second renderer
		// call with it.
		EXPECT_EQ(cltest::RendererLog(), line + "\n");
	}
	// 17: a whole screen (the user interface draws its connection screen over this frame).
	cltest::ClearRendererLog();
	Call(17);
	const std::string log = cltest::RendererLog();
	// Searching backwards from position 0 can only match at the start, so this asks whether the
	// log begins with the frame's opening.
	EXPECT_EQ(log.rfind("BeginFrame 0\n", 0), 0u) << log;
	// "EndFrame" and its newline are 9 characters, so a distance of 9 from its last occurrence to
	// the end means nothing was logged after it.
	EXPECT_EQ(log.size() - log.rfind("EndFrame\n"), 9u) << log;
}

// Goes through the table in groups and compares each answer with the engine's own state or
// function. Later groups reuse buffers and handles of earlier ones, so the order of the blocks
// matters.
TEST_P(HostileCgame, EngineCallsReachTheirOwners) {
	// 0, 2: printing and the clock.
	{
		lftest::PrintCapture capture;
		Call(0, {(int32_t)Str("hostile says hi\n")});
		EXPECT_TRUE(Has(capture.text(), "hostile says hi\n"));
	}
	// The clock is read before and after the call, and the module's answer must lie between the
	// two; no fixed time is needed.
	const int before = Sys_Milliseconds();
	const intptr_t now = Call(2);
	EXPECT_GE(now, before);
	EXPECT_LE(now, Sys_Milliseconds());

	// 3 to 6: cvars through the module's mirror; protected and private ones stay out of reach.
	const std::string name = "hostile_cv" + std::to_string(GetParam());  // new for each run
	// The module's copy of a cvar. The tests below read its integer value at offset 12.
	const uint32_t mirror = Block(272);
	Call(3, {(int32_t)mirror, (int32_t)Str(name), (int32_t)Str("7"), 0});
	EXPECT_EQ(At<int>(mirror + 12), 7);
	Cvar_Set(name.c_str(), "8");
	// The engine's change to 8 is read from the mirror after this call, which is the one that
	// brings the copy up to date.
	Call(4, {(int32_t)mirror});
	EXPECT_EQ(At<int>(mirror + 12), 8);
	Call(5, {(int32_t)Str(name), (int32_t)Str("9")});
	EXPECT_EQ(Cvar_VariableIntegerValue(name.c_str()), 9);
	Call(5, {(int32_t)Str("vm_cgame"), (int32_t)Str("0")});
	// The write of "0" must have had no effect: the value is still 1 or 2, whichever executor this
	// run uses.
	EXPECT_EQ(Cvar_VariableIntegerValue("vm_cgame"), GetParam());
	const uint32_t text = Block(64);
	Call(6, {(int32_t)Str(name), (int32_t)text, 64});
	EXPECT_STREQ(Text(text), "9");
	Cvar_Set("rconPassword", "secret");
	Call(6, {(int32_t)Str("rconPassword"), (int32_t)text, 64});
	// The buffer still held "9" from the call before, so an empty text shows that the call wrote
	// an empty string and did not merely leave the buffer alone.
	EXPECT_STREQ(Text(text), "");
	Cvar_Set("rconPassword", "");

	// 7 to 9: the tokenised command.
	Cmd_TokenizeString("one two three");
	EXPECT_EQ(Call(7), 3);
	Call(8, {1, (int32_t)text, 64});
	EXPECT_STREQ(Text(text), "two");
	// The words after the first are "two three", ten bytes with the closing zero. Four bytes leave
	// room for "two" and its zero.
	Call(9, {(int32_t)text, 4});
	EXPECT_STREQ(Text(text), "two");  // cut to the buffer

	// 10 to 13 and 89: a file of the module's own.
	const uint32_t handle = Block(4);
	EXPECT_EQ(Call(10, {(int32_t)Str("hostile/h.txt"), (int32_t)handle, FS_WRITE}), 0);
	// Fatal on failure, because the write, seek and read below all use this handle.
	ASSERT_GT(At<int>(handle), 0);
	Call(12, {(int32_t)Str("abc"), 3, At<int>(handle)});
	Call(13, {At<int>(handle)});
	// Opening for reading answers the file's length, the three bytes just written. The file had to
	// be closed first for them to be there for certain.
	EXPECT_EQ(Call(10, {(int32_t)Str("hostile/h.txt"), (int32_t)handle, FS_READ}), 3);
	// Moves to offset 1, so the read of 8 bytes that follows finds only "bc" and answers 2.
	EXPECT_EQ(Call(89, {At<int>(handle), 1, FS_SEEK_SET}), 0);
	EXPECT_EQ(Call(11, {(int32_t)text, 8, At<int>(handle)}), 2);
	// The length is given because a read adds no closing zero. The buffer held "two", so as a
	// plain string it would now read "bco".
	EXPECT_EQ(std::string(Text(text), 2), "bc");
	EXPECT_EQ(Call(89, {At<int>(handle) + 1, 0, FS_SEEK_SET}), -1) << "a handle it does not own";
	Call(13, {At<int>(handle)});

	// 14 to 16: the command buffer, the module's commands, reliable commands.
	Call(14, {(int32_t)Str("set hostile_cbuf 1\n")});
	// Call 14 only queues its text; the cvar is set when the buffer is executed.
	Cbuf_Execute();
	EXPECT_EQ(Cvar_VariableIntegerValue("hostile_cbuf"), 1);
	Call(15, {(int32_t)Str("hostile_cmd")});
	// Completion serves as a probe here: it answers true while a command of that name is
	// registered and false after call 72 has removed it.
	EXPECT_TRUE(Cmd_CompleteArgument("hostile_cmd", "", 0));
	Call(72, {(int32_t)Str("hostile_cmd")});
	EXPECT_FALSE(Cmd_CompleteArgument("hostile_cmd", "", 0));
	Call(16, {(int32_t)Str("hostile reliable")});
	// The sequence number of the newest command, masked to the ring's size, is the slot it was
	// written to.
	EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], "hostile reliable");

	// 18 to 26, 82 to 84: the collision model of the sample arena.
	Call(18, {(int32_t)Str("maps/arena.bsp")});
	EXPECT_EQ(Call(19), CM_NumInlineModels());
	EXPECT_EQ(Call(20, {1}), CM_InlineModel(1));
	const uint32_t mins = Vec(-8, -8, -8), maxs = Vec(8, 8, 8);
	EXPECT_EQ(Call(22, {(int32_t)mins, (int32_t)maxs}), BOX_MODEL_HANDLE);
	EXPECT_EQ(Call(82, {(int32_t)mins, (int32_t)maxs}), CAPSULE_MODEL_HANDLE);
	// This point lies inside a wall; the one in the next line, at 64 on each axis, is in the open
	// room.
	EXPECT_EQ(Call(23, {(int32_t)Vec(-8, 64, 64), 0}), CONTENTS_SOLID);
	EXPECT_EQ(Call(23, {(int32_t)Vec(64, 64, 64), 0}), 0);
	// The same wall reached through a moved model: with the model at x 16, the point at x 8 is at
	// 8 - 16 = -8 in the model's own space, which is the solid point tested above.
	EXPECT_EQ(Call(24, {(int32_t)Vec(8, 64, 64), 0, (int32_t)Vec(16, 0, 0), (int32_t)Vec(0, 0, 0)}), CONTENTS_SOLID);
	const uint32_t start = Vec(64, 64, 64), end = Vec(400, 64, 64), none = Vec(0, 0, 0);
	// Four traces along the same path must stop at the same place, whatever the shape and whether
	// or not a transform is given.
	for (const int n : {25, 26, 83, 84}) {
		SCOPED_TRACE("trace " + std::to_string(n));
		const uint32_t trace = Block(sizeof(trace_t));
		std::vector<int32_t> args = {(int32_t)trace, (int32_t)start, (int32_t)end, (int32_t)mins, (int32_t)maxs, 0,
		                             CONTENTS_SOLID};
		// These two calls take an origin and angles as well. Both are zero, so the transform
		// changes nothing and the expected end is the same.
		if (n == 26 || n == 84) {
			args.push_back((int32_t)none);
			args.push_back((int32_t)none);
		}
		Call(n, args);
		const trace_t &tr = At<trace_t>(trace);
		EXPECT_LT(tr.fraction, 1.0f);
		// The path runs from x 64 to x 400 and the wall's face is at 256. The mover reaches 8
		// units ahead of its centre, so the centre stops near 248, a little over half of the way.
		EXPECT_NEAR(tr.endpos[0], 256 - 8, 1.0f) << "stopped by the wall between the rooms";
	}

	// 28 to 35, 69, 80, 81: the sound system (what each does there: SoundCallsReachTheSoundSystem).
	const int32_t hum = Str("sound/world/marker_hum.wav");
	const intptr_t sfx = Call(34, {hum, 0});
	EXPECT_GT(sfx, 0);
	// Registering the same name again must give the same handle, and so must the engine's own
	// registration in the next line.
	EXPECT_EQ(Call(34, {hum, 0}), sfx);
	EXPECT_EQ(sfx, S_RegisterSound("sound/world/marker_hum.wav", false));
	struct SoundCall {
		int number;
		std::vector<int32_t> args;
	} const sounds[] = {
	    {28, {0, 1, 0, (int32_t)sfx}},
	    {29, {(int32_t)sfx, 0}},
	    {30, {1}},
	    {31, {1, (int32_t)start, (int32_t)none, (int32_t)sfx}},
	    {32, {1, (int32_t)start}},
	    {33, {1, (int32_t)start, (int32_t)Block(36), 0}},
	    {35, {(int32_t)Str("music/intro.ogg"), 0}},
	    {69, {}},
	    {80, {1, (int32_t)start, (int32_t)none, (int32_t)sfx}},
	    {81, {1}},
	};
	// Only the absence of an error is checked for these; their effects have a test of their own
	// further down.
	for (const SoundCall &c : sounds) {
		SCOPED_TRACE("sound " + std::to_string(c.number));
		EXPECT_FALSE(LF_RAISES_ERROR(Call(c.number, c.args)));
	}

	// 49 to 58: what the client holds.
	const uint32_t config = Block(sizeof(glconfig_t));
	Call(49, {(int32_t)config});
	EXPECT_EQ(At<glconfig_t>(config).vidWidth, cls.glconfig.vidWidth);
	const uint32_t gs = Block(sizeof(gameState_t));
	Call(50, {(int32_t)gs});
	// Compared byte for byte, so the offsets, the text and the fill count of the game state all
	// have to match.
	EXPECT_EQ(memcmp(data_ + gs, &cl.gameState, sizeof(gameState_t)), 0);
	// Calls 51 and 52 need a snapshot to answer with; this one has server time 100 and three
	// entities, the values expected below.
	ASSERT_FALSE(cltest::Deliver(*server_, [](msg_t *m) { cltest::WriteFullSnapshot(m, 100, 3); }));
	const uint32_t numbers = Block(8);
	// The two results go to neighbouring words, the snapshot's number to the first and its server
	// time to the second.
	Call(51, {(int32_t)numbers, (int32_t)numbers + 4});
	EXPECT_EQ(At<int>(numbers), cl.snap.messageNum);
	EXPECT_EQ(At<int>(numbers + 4), 100);
	const uint32_t snap = Block(sizeof(snapshot_t));
	EXPECT_EQ(Call(52, {cl.snap.messageNum, (int32_t)snap}), 1);
	EXPECT_EQ(At<snapshot_t>(snap).numEntities, 3);
	// The text goes into the slot after the newest before the sequence is raised to cover it, as
	// if the command had just arrived.
	Y_strncpyz(clc.serverCommands[(clc.serverCommandSequence + 1) & (MAX_RELIABLE_COMMANDS - 1)], "print via 53",
	           MAX_STRING_CHARS);
	clc.serverCommandSequence++;
	EXPECT_EQ(Call(53, {clc.serverCommandSequence}), 1);
	EXPECT_STREQ(Cmd_Argv(1), "via");
	EXPECT_EQ(Call(54), cl.cmdNumber);
	const uint32_t cmd = Block(sizeof(usercmd_t));
	EXPECT_EQ(Call(55, {cl.cmdNumber, (int32_t)cmd}), 1);
	EXPECT_EQ(At<usercmd_t>(cmd).serverTime, cl.cmds[cl.cmdNumber & CMD_MASK].serverTime);
	Call(56, {3, Fl(2.5f)});
	EXPECT_EQ(cl.cgameUserCmdValue, 3);
	// 2.5 is exact in a float, so it survives the trip through the argument word and can be
	// compared for equality.
	EXPECT_EQ(cl.cgameSensitivity, 2.5f);
	EXPECT_EQ(Call(58), Hunk_MemoryRemaining());

	// 60 to 63: keys. The module may not close the console.
	keys[K_SPACE].down = 1;
	EXPECT_EQ(Call(60, {K_SPACE}), 1);
	keys[K_SPACE].down = 0;
	EXPECT_EQ(Call(60, {K_SPACE}), 0);
	// A key number far past the key table has to be answered with 0, like a key that is up.
	EXPECT_EQ(Call(60, {100000}), 0);
	Key_SetCatcher(KEYCATCH_CONSOLE);
	Call(62, {0});
	// The module asked for no catcher at all, yet the console's bit stays. Its own bit is then
	// added beside the console's, not in place of it.
	EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
	Call(62, {KEYCATCH_CGAME});
	EXPECT_EQ(Call(61), KEYCATCH_CONSOLE | KEYCATCH_CGAME);
	// Key state is global to the client, so the catcher and, further down, the binding are put
	// back for the tests that follow.
	Key_SetCatcher(0);
	Key_SetBinding('h', "hostile_bind");
	EXPECT_EQ(Call(63, {(int32_t)Str("hostile_bind")}), 'h');
	EXPECT_EQ(Call(63, {(int32_t)Str("nothing bound")}), -1);
	Key_SetBinding('h', "");

	// 64 to 68: the script precompiler.
	EXPECT_EQ(Call(64, {(int32_t)Str("HOSTILE_DEF 42")}), 1);
	const intptr_t source = Call(65, {(int32_t)Str("scripts/hostile.txt")});
	ASSERT_GT(source, 0);
	// The record's text is read at offset 16, which leaves 1024 of the 1040 bytes for it.
	const uint32_t token = Block(1040);
	EXPECT_EQ(Call(67, {(int32_t)source, (int32_t)token}), 1);
	EXPECT_STREQ(Text(token + 16), "alpha");
	EXPECT_EQ(Call(67, {(int32_t)source, (int32_t)token}), 1);
	EXPECT_STREQ(Text(token + 16), "42");
	const uint32_t file = Block(1024), line = Block(4);
	EXPECT_EQ(Call(68, {(int32_t)source, (int32_t)file, (int32_t)line}), 1);
	EXPECT_TRUE(Has(Text(file), "hostile.txt")) << Text(file);
	EXPECT_EQ(At<int>(line), 1);
	EXPECT_EQ(Call(66, {(int32_t)source}), 1);
	// The handle was given back by the call before, so a second release finds nothing and answers
	// 0.
	EXPECT_EQ(Call(66, {(int32_t)source}), 0);

	// 70, 71, 74 to 78, 113, 115.
	const uint32_t when = Block(sizeof(qtime_t));
	EXPECT_GT(Call(70, {(int32_t)when}), 1000000000);
	// The year is counted from 1900, so more than 100 means a date after the year 2000. The next
	// line passes no record and still expects the time.
	EXPECT_GT(At<qtime_t>(when).tm_year, 100);
	EXPECT_GT(Call(70, {0}), 1000000000);
	// One value to round down, one to round up and one exactly between: 1.4 gives 1, 2.6 gives 3,
	// and -0.5 gives zero, where a negative zero compares equal too.
	const uint32_t snapped = Vec(1.4f, 2.6f, -0.5f);
	Call(71, {(int32_t)snapped});
	EXPECT_EQ(At<float>(snapped), 1.0f);
	EXPECT_EQ(At<float>(snapped + 4), 3.0f);
	EXPECT_EQ(At<float>(snapped + 8), 0.0f);
	EXPECT_EQ(Call(74, {(int32_t)Str("video/x.roq"), 0, 0, 640, 480, 0}), -1);
	// A handle that plays nothing: stopped and run it reports the end (2); drawn and moved, nothing.
	for (const int n : {75, 76, 77, 78})
		EXPECT_EQ(Call(n, {0, 0, 0, 1, 1}), n <= 76 ? 2 : 0) << n;
	Cvar_Set("r_dlightMode", "5");
	Call(113);
	// The module's request replaces the 5 set just before with 2.
	EXPECT_EQ(Cvar_VariableIntegerValue("r_dlightMode"), 2);
	EXPECT_EQ(Call(115), 0);
	// The flag is set by hand, so no demo file is needed to see both answers of call 115.
	clc.demorecording = 1;
	EXPECT_EQ(Call(115), 1);
	clc.demorecording = 0;
}

TEST_P(HostileCgame, MemoryMathAndTextCalls) {
	// 100 to 102 answer with the module's own address.
	const uint32_t a = Block(16);
	EXPECT_EQ(Call(100, {(int32_t)a, 0x5a, 8}), (intptr_t)a);
	EXPECT_EQ(std::string(Text(a), 8), std::string(8, 'Z'));
	// Eight bytes were asked for, so the ninth must still be zero.
	EXPECT_EQ(At<char>(a + 8), 0);
	memcpy(data_ + a, "abcdefgh", 8);
	EXPECT_EQ(Call(101, {(int32_t)a + 2, (int32_t)a, 6}), (intptr_t)a + 2);  // overlapping
	// The six bytes "abcdef" move up by two, giving "ababcdef". A simple copy from the front would
	// read bytes it had already overwritten and give "abababab".
	EXPECT_EQ(std::string(Text(a), 8), "ababcdef");
	const uint32_t d = Block(8);
	// Filled with a letter first, so that the zeros written by the bounded copy can be told from
	// bytes it never touched.
	memset(data_ + d, 'q', 8);
	EXPECT_EQ(Call(102, {(int32_t)d, (int32_t)Str("abc"), 6}), (intptr_t)d);
	// "abc" is padded with zeros to the six bytes asked for, and the last two letters stay. The
	// length 8 is needed because the literal contains zero bytes.
	EXPECT_EQ(std::string(Text(d), 8), std::string("abc\0\0\0qq", 8));

	// 103 to 108 and 111: computed in double precision from the float, rounded to float.
	struct MathCase {
		// Every row passes both x and y, though only the arctangent, 105, uses the second. The two
		// rows at -1.5 tell rounding down (-2) from rounding up (-1), and the arccosine of 2,
		// which is outside its range, is expected to be pi.
		int number;
		float x, y;
		double expected;
	} const math[] = {
	    {103, 0.7f, 0, std::sin((double)0.7f)},   {104, 0.7f, 0, std::cos((double)0.7f)},
	    {105, 1.0f, 3.0f, std::atan2(1.0, 3.0)}, {106, 2.0f, 0, std::sqrt(2.0)},
	    {107, -1.5f, 0, -2.0},                    {108, -1.5f, 0, -1.0},
	    {111, 0.5f, 0, std::acos(0.5)},           {111, 2.0f, 0, M_PI},
	    {103, 1e6f, 0, std::sin(1e6)},
	};
	for (const MathCase &m : math)
		EXPECT_EQ(AsFloat(Call(m.number, {Fl(m.x), Fl(m.y)})), (float)m.expected) << m.number << " of " << m.x;

	// 109, 110: the whole text and its length.
	const uint32_t t = Block(64);
	// The answer is the length without the closing zero: the sign and five digits make 6.
	EXPECT_EQ(Call(109, {(int32_t)t, -12345}), 6);
	EXPECT_STREQ(Text(t), "-12345");
	// Six decimals are written, as %f does, so 2.5 takes 8 characters.
	EXPECT_EQ(Call(110, {(int32_t)t, Fl(2.5f)}), 8);
	EXPECT_STREQ(Text(t), "2.500000");
}

// An extension the engine knows is answered with 1 and its call number as text. The last row
// differs from a known name by one letter and by case, and has to be treated as unknown.
TEST_P(HostileCgame, ValueQueryNamesTheExtensions) {
	struct Case {
		const char *name;
		intptr_t answer;
		const char *text;
	} const cases[] = {
	    {"trap_R_AddRefEntityToScene2", 1, "112"},
	    {"trap_R_ForceFixedDLights", 1, "113"},
	    {"trap_R_AddLinearLightToScene_Y3E", 1, "114"},
	    {"TRAP_ISRECORDINGDEMO", 1, "115"},
	    {"trap_IsRecordingDemos", 0, "untouched"},
	};
	const uint32_t buffer = Block(16);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Written again before each query, since the row before may have put a number there; an
		// unknown name must leave this text as it is.
		strcpy((char *)data_ + buffer, "untouched");
		EXPECT_EQ(Call(700, {(int32_t)buffer, 16, (int32_t)Str(c.name)}), c.answer);
		EXPECT_STREQ(Text(buffer), c.text);
	}
	// A renderer without the linear light: the module is told there is none.
	const auto linear = re.AddLinearLightToScene;
	// The renderer's function table is global. Nothing between here and the line that puts the
	// entry back can leave the test early, as the checks are all non-fatal.
	re.AddLinearLightToScene = nullptr;
	strcpy((char *)data_ + buffer, "untouched");
	EXPECT_EQ(Call(700, {(int32_t)buffer, 16, (int32_t)Str("trap_R_AddLinearLightToScene_Y3E")}), 0);
	EXPECT_STREQ(Text(buffer), "untouched");
	// The module may make the call without having asked first; with no function behind it, the
	// answer is 0.
	EXPECT_EQ(Call(114, {(int32_t)Vec(0, 0, 0), (int32_t)Vec(1, 1, 1), Fl(1), Fl(1), Fl(1), Fl(1)}), 0);
	re.AddLinearLightToScene = linear;
}

TEST_P(HostileCgame, NumbersOutsideTheTableAreRefused) {
	// The numbers lie in gaps and at edges: 116 follows the last extension, 115, and 699 and 701
	// are the neighbours of the query call, 700. Each refusal ends with a new connection.
	for (const int n : {21, 90, 99, 116, 699, 701, 100000})
		Refused(n, {}, "Bad cgame system trap: " + std::to_string(n));
}

// The channel playing sfx for entity entnum, or null.
const sndChannel_t *Playing(int entnum, int sfx) {
	// A channel refers to its sound by address, so the handle is turned into its entry in the
	// table of known sounds for the comparison.
	for (const sndChannel_t &ch : s_channels)
		if (ch.thesfx == &s_knownSfx[sfx] && ch.entnum == entnum)
			return &ch;
	return nullptr;
}

TEST_P(HostileCgame, SoundCallsReachTheSoundSystem) {
	ASSERT_TRUE(s_soundStarted && !s_soundMuted) << "the disk driver runs and the connection registered sounds";
	// Silences whatever the connection started, so that the channels found below come from this
	// test's own calls.
	S_StopAllSounds();
	const int32_t hum = (int32_t)Call(34, {(int32_t)Str("sound/world/marker_hum.wav"), 0});
	ASSERT_GT(hum, 0);
	const uint32_t origin = Vec(1, 2, 3), moved = Vec(4, 5, 6), still = Vec(0, 0, 0);
	// A quarter turn about the vertical axis, chosen so that the second row starts with -1 and a
	// swapped or untouched axis would show.
	const float axis[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
	const uint32_t axisAt = Block(sizeof(axis), axis);

	// One-shot sounds: at a fixed origin, following their entity, on the listener.
	Call(33, {7, (int32_t)Vec(10, 20, 30), (int32_t)axisAt, 0});
	EXPECT_EQ(listener_number, 7);
	EXPECT_EQ(listener_origin[2], 30.0f);
	EXPECT_EQ(listener_axis[1][0], -1.0f);
	Call(28, {(int32_t)origin, 5, 2, hum});
	const sndChannel_t *ch = Playing(5, hum);
	ASSERT_TRUE(ch);
	// An origin was passed, so the sound stays at that place. The next call passes address 0 for
	// it, and the sound follows entity 6 instead.
	EXPECT_TRUE(ch->fixed_origin);
	EXPECT_EQ(ch->origin[1], 2.0f);
	EXPECT_EQ(ch->entchannel, 2);
	Call(28, {0, 6, 0, hum});
	ASSERT_TRUE(Playing(6, hum));
	EXPECT_FALSE(Playing(6, hum)->fixed_origin);
	Call(29, {hum, 3});
	// A local sound takes no entity: it plays on the listener, which call 33 made entity 7.
	ASSERT_TRUE(Playing(7, hum));
	EXPECT_EQ(Playing(7, hum)->entchannel, 3);

	// Loops: a frame's loop until the next clear, a real loop until stopped.
	Call(31, {9, (int32_t)origin, (int32_t)still, hum});
	Call(80, {10, (int32_t)origin, (int32_t)still, hum});
	Call(32, {9, (int32_t)moved});
	// The kill mark is what tells a loop of one frame from a real loop: entity 9 has it, entity 10
	// does not, and the clearing call below goes by it.
	EXPECT_TRUE(loopSounds[9].active && loopSounds[9].kill);
	EXPECT_EQ(loopSounds[9].sfx, &s_knownSfx[hum]);
	// Entity 9 was moved after its loop was added, so the loop's x has gone from 1 to 4.
	EXPECT_EQ(loopSounds[9].origin[0], 4.0f);
	EXPECT_TRUE(loopSounds[10].active && !loopSounds[10].kill);
	Call(33, {7, (int32_t)Vec(10, 20, 30), (int32_t)axisAt, 0});
	EXPECT_EQ(numLoopChannels, 1) << "the two loops of one sound merged";
	// With argument 0 this drops the frame's loops only. The loop of entity 10 survives it and
	// needs call 81.
	Call(30, {0});
	EXPECT_FALSE(loopSounds[9].active);
	EXPECT_TRUE(loopSounds[10].active);
	Call(81, {10});
	EXPECT_FALSE(loopSounds[10].active);

	// Music: an intro and its loop, and the stop; no names is no music.
	Call(35, {(int32_t)Str("music/intro.ogg"), (int32_t)Str("music/loop.ogg")});
	EXPECT_TRUE(s_backgroundStream);
	// The loop's name is kept while the intro plays, to be started after it.
	EXPECT_STREQ(s_backgroundLoop, "music/loop.ogg");
	Call(69);
	EXPECT_FALSE(s_backgroundStream);
	// Two null names are a valid request, unlike the null vectors refused further down.
	EXPECT_FALSE(LF_RAISES_ERROR(Call(35, {0, 0})));
	EXPECT_FALSE(s_backgroundStream);

	// A handle out of range is the routine's warning, and nothing plays.
	struct BadHandle {
		int number;
		std::vector<int32_t> args;
		std::string warning;
	} const handles[] = {
	    {28, {(int32_t)origin, 11, 0, MAX_SFX}, "S_StartSound: Handle 4096 out of range."},
	    {28, {(int32_t)origin, 11, 0, -1}, "S_StartSound: Handle -1 out of range."},
	    {29, {s_numSfx, 0}, "S_StartLocalSound: Handle " + std::to_string(s_numSfx) + " out of range."},
	    {31, {11, (int32_t)origin, (int32_t)still, -5}, "S_AddLoopingSound: Handle -5 out of range."},
	    {80, {11, (int32_t)origin, (int32_t)still, INT_MAX}, "S_AddRealLoopingSound: Handle 2147483647 out of range."},
	};
	for (const BadHandle &c : handles) {
		SCOPED_TRACE(c.warning);
		// The warnings are looked for with the developer cvar on, and it is switched off again
		// before anything is checked.
		Cvar_Set("developer", "1");
		lftest::PrintCapture capture;
		EXPECT_FALSE(LF_RAISES_ERROR(Call(c.number, c.args))) << cltest::ErrorMessage();
		Cvar_Set("developer", "0");
		EXPECT_TRUE(Has(capture.text(), c.warning)) << capture.text();
		EXPECT_FALSE(loopSounds[11].active);
	}
	for (const sndChannel_t &c : s_channels)
		EXPECT_NE(c.entnum, 11);

	// Entity numbers outside the loop slots, and records outside the segment or off their
	// word boundary, are drop errors.
	constexpr const char *kBounds = "program tried to bypass data segment bounds";
	// The segment's size is a power of two and the mask is one less, so this is the first address
	// outside it.
	const uint32_t end = mask_ + 1;
	// The arguments are functions because each refused call unloads the module: strings and
	// vectors must be placed in the memory of the module that is loaded when the row runs. An
	// empty message marks a row that must succeed.
	struct Bad {
		int number;
		std::function<std::vector<int32_t>(HostileCgame &)> args;
		std::string message;
	} const bad[] = {
	    {28, [&](HostileCgame &) -> std::vector<int32_t> { return {0, 1024, 0, 0}; },
	     "S_StartSound: bad entitynum 1024"},
	    {29, [&](HostileCgame &h) -> std::vector<int32_t> {
		     // Making this row's arguments also makes a call: the listener becomes entity 1023,
		     // the last one allowed, before the local sound is played on it. The row with 1024 for
		     // the listener is refused.
		     h.Call(33, {1023, (int32_t)h.Vec(0, 0, 0), (int32_t)h.Block(36), 0});  // a listener of the greatest number
		     return {0, 0};
	     },
	     ""},
	    {31, [&](HostileCgame &h) -> std::vector<int32_t> {
		     const uint32_t v = h.Vec(0, 0, 0);
		     return {-1, (int32_t)v, (int32_t)v, 0};
	     },
	     "S_AddLoopingSound: bad entitynum -1"},
	    {80, [&](HostileCgame &h) -> std::vector<int32_t> {
		     const uint32_t v = h.Vec(0, 0, 0);
		     return {1024, (int32_t)v, (int32_t)v, 0};
	     },
	     "S_AddRealLoopingSound: bad entitynum 1024"},
	    {81, [&](HostileCgame &) -> std::vector<int32_t> { return {INT_MIN}; },
	     "S_StopLoopingSound: bad entitynum -2147483648"},
	    {32, [&](HostileCgame &h) -> std::vector<int32_t> { return {4096, (int32_t)h.Vec(0, 0, 0)}; },
	     "S_UpdateEntityPosition: bad entitynum 4096"},
	    {33, [&](HostileCgame &h) -> std::vector<int32_t> {
		     return {1024, (int32_t)h.Vec(0, 0, 0), (int32_t)h.Block(36), 0};
	     },
	     "S_Respatialize: bad entitynum 1024"},
	    {28, [&](HostileCgame &) -> std::vector<int32_t> { return {(int32_t)(end - 8), 1, 0, 0}; }, kBounds},
	    {31, [&](HostileCgame &h) -> std::vector<int32_t> {
		     return {1, (int32_t)h.Vec(0, 0, 0), 0, 0};
	     },
	     "Cgame system call 31: null pointer argument 3"},
	    {32, [&](HostileCgame &h) -> std::vector<int32_t> { return {1, (int32_t)h.Block(16) + 2}; },
	     "Cgame system call 32: argument 2 not on a word boundary"},
	    {33, [&](HostileCgame &h) -> std::vector<int32_t> {
		     return {1, (int32_t)h.Vec(0, 0, 0), (int32_t)(end - 32), 0};  // two of the axis' nine floats past
	     },
	     kBounds},
	    {33, [&](HostileCgame &h) -> std::vector<int32_t> { return {1, (int32_t)h.Vec(0, 0, 0), 0, 0}; },
	     "Cgame system call 33: null pointer argument 3"},
	    {34, [&](HostileCgame &) -> std::vector<int32_t> { return {(int32_t)(end - 16), 0}; }, kBounds},
	    {35, [&](HostileCgame &h) -> std::vector<int32_t> {
		     return {(int32_t)h.Str("music/intro.ogg"), (int32_t)(end - 16)};
	     },
	     kBounds},
	};
	for (const Bad &c : bad) {
		SCOPED_TRACE(c.message);
		// Built before the call is made, against the module now loaded, so any call made while
		// building them has taken effect by then.
		const std::vector<int32_t> args = c.args(*this);
		if (c.message.empty())
			EXPECT_FALSE(LF_RAISES_ERROR(Call(c.number, args))) << cltest::ErrorMessage();
		else
			Refused(c.number, args, c.message);
	}
}

// Most rows place a record or text so that it runs just past the segment's end, and a few use
// counts whose byte size would not fit in 32 bits. The rows that must be served show that the
// check does not refuse too much.
TEST_P(HostileCgame, PointersMustStayInsideTheDataSegment) {
	constexpr const char *kBounds = "program tried to bypass data segment bounds";
	const uint32_t end = mask_ + 1;  // the first address past the segment
	struct Case {
		const char *name;
		int number;
		std::function<std::vector<int32_t>(HostileCgame &)> args;
		const char *message;  // null: the call is served
	} const cases[] = {
	    {"a snapshot that fits", 52, [&](HostileCgame &) -> std::vector<int32_t> {
		     // Four bytes are left over behind the record. In the next row it would reach right up
		     // to the end, and that already gives the bounds error.
		     return {0, (int32_t)(end - (uint32_t)sizeof(snapshot_t) - 4)};
	     },
	     nullptr},
	    {"a snapshot past the end", 52, [&](HostileCgame &) -> std::vector<int32_t> {
		     return {0, (int32_t)(end - (uint32_t)sizeof(snapshot_t))};
	     },
	     kBounds},
	    {"a font record past the end", 59,
	     [&](HostileCgame &h) -> std::vector<int32_t> {
		     // The record starts four bytes too late, so its last word falls outside.
		     return {(int32_t)h.Str("fonts/f"), 12, (int32_t)(end - (uint32_t)sizeof(fontInfo_t) + 4)};
	     },
	     kBounds},
	    {"a token record past the end", 67, [&](HostileCgame &) -> std::vector<int32_t> {
		     // The token record is 1040 bytes, so from here its last four lie outside. The source
		     // handle need not exist, as the bounds error is what must come first.
		     return {1, (int32_t)(end - 1036)};
	     },
	     kBounds},
	    {"a file name buffer past the end", 68,
	     [&](HostileCgame &h) -> std::vector<int32_t> {
		     return {1, (int32_t)(end - 1020), (int32_t)h.Block(4)};
	     },
	     kBounds},
	    {"an entity past the end", 41, [&](HostileCgame &) -> std::vector<int32_t> {
		     return {(int32_t)(end - 136)};
	     },
	     kBounds},
	    {"a pointer past the end", 36, [&](HostileCgame &) -> std::vector<int32_t> { return {(int32_t)end}; },
	     kBounds},
	    {"a pointer far past it", 36, [&](HostileCgame &) -> std::vector<int32_t> { return {-4096}; }, kBounds},
	    {"a string without an end", 0, [&](HostileCgame &) -> std::vector<int32_t> {
		     return {(int32_t)(end - 16)};  // the entry's frame: no zero byte up to the end
	     },
	     kBounds},
	    {"a copy from a source without an end", 102,
	     [&](HostileCgame &h) -> std::vector<int32_t> {
		     // The source has 16 bytes left and no zero among them, so a copy of up to 64 would
		     // have to read on past the end.
		     return {(int32_t)h.Block(64), (int32_t)(end - 16), 64};
	     },
	     kBounds},
	    {"a copy of the same bytes within the end", 102,
	     [&](HostileCgame &h) -> std::vector<int32_t> {
		     // The same source with a count of 16: the copy stops at the count, exactly at the
		     // end, and is served.
		     return {(int32_t)h.Block(64), (int32_t)(end - 16), 16};
	     },
	     nullptr},
	    {"a huge fragment count", 27,
	     [&](HostileCgame &h) -> std::vector<int32_t> {
		     // At 8 bytes a fragment this count needs far more than 32 bits can hold; cut to 32
		     // bits the size would be 0xfffffff8, or -8 when read as signed.
		     return {1, (int32_t)h.Vec(0, 0, 0), (int32_t)h.Vec(0, 0, 1), 1, (int32_t)h.Block(12), 0x7fffffff,
		             (int32_t)h.Block(8)};
	     },
	     kBounds},
	    {"a negative point count", 27,
	     [&](HostileCgame &h) -> std::vector<int32_t> {
		     // A negative count must not pass as a small or negative size; it gets the same error
		     // as one that is too large.
		     return {-1, (int32_t)h.Vec(0, 0, 0), (int32_t)h.Vec(0, 0, 1), 1, (int32_t)h.Block(12), 1,
		             (int32_t)h.Block(8)};
	     },
	     kBounds},
	    {"a huge vertex count", 42,
	     [&](HostileCgame &h) -> std::vector<int32_t> { return {1, 0x10000000, (int32_t)h.Block(24)}; }, kBounds},
	    // 65536 x 65536 x 24 is 0 in 32 bits.
	    {"vertexes times polygons past 32 bits", 87,
	     [&](HostileCgame &h) -> std::vector<int32_t> { return {1, 65536, (int32_t)h.Block(24), 65536}; }, kBounds},
	    {"a fill past the end", 100, [&](HostileCgame &h) -> std::vector<int32_t> {
		     // The length is one less than the whole segment, but the start is in the scratch
		     // area, far above address 0, so the fill would run over the end.
		     return {(int32_t)h.Block(4), 0, (int32_t)h.mask_};
	     },
	     kBounds},
	    {"a copy from past the end", 101,
	     [&](HostileCgame &h) -> std::vector<int32_t> {
		     // Half of the 64 bytes lie past the end. The target is large enough, so only the
		     // source can be the cause of the error.
		     return {(int32_t)h.Block(64), (int32_t)(end - 32), 64};
	     },
	     kBounds},
	    {"a number's text one byte short", 109,
	     [&](HostileCgame &) -> std::vector<int32_t> { return {(int32_t)(end - 7), -12345}; }, kBounds},
	    {"a float's text one byte short", 110,
	     [&](HostileCgame &) -> std::vector<int32_t> { return {(int32_t)(end - 9), Fl(2.5f)}; }, kBounds},
	    {"a text buffer of no bytes", 6,
	     [&](HostileCgame &h) -> std::vector<int32_t> { return {(int32_t)h.Str("vm_cgame"), (int32_t)h.Block(4), 0}; },
	     "Cgame system call 6: bad buffer size 0"},
	    {"a trace off its word boundary", 25,
	     [&](HostileCgame &h) -> std::vector<int32_t> {
		     const uint32_t v = h.Vec(0, 0, 0);
		     // The block has room for the trace's start, but the address is moved by one byte, so
		     // the alignment check is the one that answers.
		     return {(int32_t)h.Block(64) + 1, (int32_t)v, (int32_t)v, 0, 0, 0, 1};
	     },
	     "Cgame system call 25: argument 1 not on a word boundary"},
	    {"a missing trace", 25,
	     [&](HostileCgame &h) -> std::vector<int32_t> {
		     const uint32_t v = h.Vec(0, 0, 0);
		     return {0, (int32_t)v, (int32_t)v, 0, 0, 0, 1};
	     },
	     "Cgame system call 25: null pointer argument 1"},
	    {"a module's own error", 1, [&](HostileCgame &h) -> std::vector<int32_t> { return {(int32_t)h.Str("mine")}; },
	     "mine"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::vector<int32_t> args = c.args(*this);
		// Refused connects again for the next row, while a call that is served leaves the module
		// in place.
		if (c.message) {
			Refused(c.number, args, c.message);
		} else {
			EXPECT_FALSE(LF_RAISES_ERROR(Call(c.number, args))) << cltest::ErrorMessage();
		}
	}
}

// Leaves a file open and a command registered on purpose, then stops the module in two ways, by a
// video restart and directly, and looks at what is left.
TEST_P(HostileCgame, ShutdownTakesTheModulesCommandsAndFilesAway) {
	const uint32_t handle = Block(4);
	Call(10, {(int32_t)Str("hostile/left.txt"), (int32_t)handle, FS_WRITE});
	// Kept on the test's side, because the module's memory is replaced by the restart and the
	// number is needed afterwards for the message and the comparison.
	const int f = At<int>(handle);
	ASSERT_GT(f, 0);
	Call(15, {(int32_t)Str("hostile_left")});
	ASSERT_TRUE(Cmd_CompleteArgument("hostile_left", "", 0));

	// A video restart stops the module and starts it again.
	Cvar_Set("developer", "1");
	lftest::PrintCapture capture;
	cls.lastVidRestart = 0;
	CL_Vid_Restart();
	Cvar_Set("developer", "0");
	// The warning has to name the module, the handle and the file, so that a leak can be traced to
	// its source.
	EXPECT_TRUE(Has(capture.text(), "CG:" + std::to_string(f) + ":hostile/left.txt leaked filehandle"))
	    << capture.text();
	EXPECT_FALSE(Cmd_CompleteArgument("hostile_left", "", 0));
	// The restart loaded the module again without a new connection, so only the memory has to be
	// attached, not the server.
	Attach();
	// The handle is free again.
	Call(10, {(int32_t)Str("hostile/again.txt"), (int32_t)handle, FS_WRITE});
	// Getting the same number back shows that the leaked file was really closed and not just
	// reported.
	EXPECT_EQ(At<int>(handle), f);
	Call(13, {f});
	// The restarted module registers the name as new, once.
	Call(15, {(int32_t)Str("hostile_left")});
	Call(15, {(int32_t)Str("hostile_left")});
	// The capture has been running since before the restart, so this covers the first registration
	// after it as well as the repeated one.
	EXPECT_FALSE(Has(capture.text(), "already defined")) << capture.text();
	Call(72, {(int32_t)Str("hostile_left")});
	EXPECT_FALSE(Cmd_CompleteArgument("hostile_left", "", 0));
	// An engine command of the same name is neither taken over nor taken away.
	Call(15, {(int32_t)Str("clientInfo")});
	CL_ShutdownCGame();
	// The engine's own command outlives the module, even though the module had asked for the same
	// name.
	EXPECT_TRUE(Cmd_CompleteArgument("clientInfo", "", 0));
}

INSTANTIATE_TEST_SUITE_P(Executors, HostileCgame, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int> &info) {
	                         // Gives each run a readable suffix in the test's name in place of the
	                         // bare parameter index.
	                         return info.param == 1 ? "interpreted" : "translated";
                         });

}  // namespace

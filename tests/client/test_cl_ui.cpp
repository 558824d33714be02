// The user interface's host and system calls from a small hostile bytecode module, made
// with the project's assembler and put in the home path's game folder, where it ranks
// above the sample's: entry 0 answers interface version 6, entry 0x41414141 makes whatever
// call the test wrote into its data (the number at address 4, twelve argument words from
// 8), and the refresh entry asks for a screen update from inside its own drawing as often
// as the word at 56 says. Each call is checked at its owner, the list calls against the
// lists' capacities; then pointers at and past the segment's end, huge counts and strings
// without an end, each a drop error. Also: the interface versions the host accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "hostile_module.h"
#include "core/keys.h"
#include "program_runner.h"

namespace {

// The module: entry 0 answers version 6; the refresh entry (5) asks for a screen update
// while the word at 56, counted down each time, is not 0; entry 0x41414141 makes the call.
constexpr uint32_t kScratch = 65536;
const std::string kHostile = std::string(R"(
proc vmMain 64
  LOCAL 72
  LOAD4
  CONST 0
  NE not_version
  CONST 6
  ret
not_version:
  LOCAL 72
  LOAD4
  CONST 5
  NE not_refresh
  CONST 56
  LOAD4
  CONST 0
  EQ done
  CONST 56
  CONST 56
  LOAD4
  CONST 1
  SUB
  STORE4
  syscall 28
  POP
done:
  CONST 0
  ret
not_refresh:)") + cltest::kHostileCall + "other:\n  CONST 0\n  ret\nendproc\n" + cltest::HostileData(kScratch);

// A module that only answers its interface version.
std::string VersionModule(int version) {
	return "proc vmMain 64\n  CONST " + std::to_string(version) + "\n  ret\nendproc\n";
}

std::string HomePak(const char *name) {
	return cltest::HomePath() + "/base/" + name;
}

void WriteUiPak(const std::string &source, const std::string &pak) {
	cltest::WriteModulePak(source, pak, "vm/ui.yvm");
}

// The user interface started again from what the search path holds now.
void RestartUi() {
	CL_ShutdownUI();
	cls.uiStarted = 1;
	CL_InitUI();
}

bool Has(const std::string &text, const std::string &part) {
	return text.find(part) != std::string::npos;
}

int32_t Fl(float f) {
	int32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	return bits;
}

class HostileUi : public testing::TestWithParam<int>, public cltest::HostileMemory {
public:
	static void SetUpTestSuite() {
		cltest::StartClientEngine();
		WriteUiPak(kHostile, HomePak("zz_hostile_ui.pk3"));
	}
	static void TearDownTestSuite() {
		CL_Disconnect(false);
		std::remove(HomePak("zz_hostile_ui.pk3").c_str());
		FS_Restart(0);
		Cvar_Set("vm_ui", "2");
		RestartUi();
	}
	void SetUp() override {
		Cvar_Set("vm_ui", std::to_string(GetParam()).c_str());
		RestartUi();
		Start();
	}
	void Start() {
		server_ = cltest::Connect();
		ASSERT_TRUE(server_);
		Attach();
	}
	// The module loaded now (after a start or an error's restart).
	void Attach() {
		ASSERT_TRUE(uivm && uivm->dataBase);
		ASSERT_EQ(uivm->compiled != 0, GetParam() == 2);
		AttachMemory(uivm, kScratch);
	}
	intptr_t Call(int number, const std::vector<int32_t> &args = {}) { return CallModule(uivm, number, args); }
	// The call ends in a drop error with this message; the error's restart brings the
	// module back, and the connection is made again.
	void Refused(int number, const std::vector<int32_t> &args, const std::string &message) {
		SCOPED_TRACE("call " + std::to_string(number));
		EXPECT_TRUE(LF_RAISES_ERROR(Call(number, args)));
		EXPECT_EQ(cltest::ErrorMessage(), message);
		Start();
	}
	std::unique_ptr<lftest::ScriptedServer> server_;
};

TEST_P(HostileUi, CallsReachTheirOwners) {
	// 44: the connection as the module sees it.
	const uint32_t state = Block(sizeof(uiClientState_t));
	Call(44, {(int32_t)state});
	EXPECT_EQ(At<uiClientState_t>(state).connState, CA_PRIMED);
	EXPECT_STREQ(At<uiClientState_t>(state).servername, "localhost");
	// 43: the display description.
	const uint32_t config = Block(sizeof(glconfig_t));
	Call(43, {(int32_t)config});
	EXPECT_EQ(At<glconfig_t>(config).vidWidth, 640);

	// 45: config strings; an index outside the table leaves the buffer as it was.
	const uint32_t text = Block(64);
	struct ConfigCase {
		int index, size;
		intptr_t result;
		const char *text;
	} const configCases[] = {
	    {CS_SERVERINFO, 64, 1, "\\mapname\\arena\\sv_hostname\\scripted"},
	    {CS_SERVERINFO, 8, 1, "\\mapnam"},
	    {5, 64, 0, ""},
	    {-1, 64, 0, "untouched"},
	    {MAX_CONFIGSTRINGS, 64, 0, "untouched"},
	    {CS_SERVERINFO, 0, 0, "untouched"},
	};
	for (const ConfigCase &c : configCases) {
		SCOPED_TRACE(c.index);
		strcpy((char *)data_ + text, "untouched");
		EXPECT_EQ(Call(45, {c.index, (int32_t)text, c.size}), c.result);
		EXPECT_STREQ(Text(text), c.text);
	}

	// The renderer: the module's pictures, scenes and entities are marked as its own.
	const uint32_t ent = Block(sizeof(refEntity_t));
	struct RendererCase {
		int number;
		std::vector<int32_t> args;
		const char *logged;
	} const rendererCases[] = {
	    {27, {Fl(1), Fl(2), Fl(3), Fl(4), Fl(0), Fl(0), Fl(1), Fl(1), 3}, "DrawStretchAspectPic 1 2 3 4 0 0 1 1 3 0"},
	    {25, {(int32_t)Block(sizeof(refdef_t))}, "RenderScene 0,0 0x0 time=0 cgame=0 "},
	    {22, {(int32_t)ent}, "AddRefEntityToScene type=0 model=0 origin=0,0,0 int=0"},
	    {109, {(int32_t)ent}, "AddRefEntityToScene type=0 model=0 origin=0,0,0 int=1"},
	    {23, {5, 3, (int32_t)Block(3 * sizeof(polyVert_t))}, "AddPolyToScene shader=5 verts=3 polys=1"},
	};
	for (const RendererCase &c : rendererCases) {
		SCOPED_TRACE(c.number);
		cltest::ClearRendererLog();
		Call(c.number, c.args);
		EXPECT_EQ(cltest::RendererLog().rfind(c.logged, 0), 0u) << cltest::RendererLog();
	}

	// Keys: names, bindings, the catcher (the console's bit stays).
	Call(33, {K_TAB, (int32_t)text, 64});
	EXPECT_STREQ(Text(text), "TAB");
	Call(35, {K_TAB, (int32_t)Str("echo tabbed")});
	Call(34, {K_TAB, (int32_t)text, 64});
	EXPECT_STREQ(Text(text), "echo tabbed");
	Call(35, {K_TAB, (int32_t)Str("")});
	// Numbers outside the key table: no name, no binding, never down, nothing bound.
	for (int32_t key : {-1, -270, MAX_KEYS, 0x7fffffff}) {
		SCOPED_TRACE(key);
		strcpy((char *)data_ + text, "untouched");
		Call(33, {key, (int32_t)text, 64});
		EXPECT_STREQ(Text(text), "");
		strcpy((char *)data_ + text, "untouched");
		Call(34, {key, (int32_t)text, 64});
		EXPECT_STREQ(Text(text), "");
		Call(35, {key, (int32_t)Str("echo never")});
		EXPECT_EQ(Call(36, {key}), 0);
	}
	Key_SetCatcher(KEYCATCH_CONSOLE);
	Call(41, {KEYCATCH_UI});
	EXPECT_EQ(Call(40), KEYCATCH_CONSOLE | KEYCATCH_UI);
	Key_SetCatcher(0);

	// 42: no clipboard text is an empty buffer. 87: accepted. 700: the extensions.
	strcpy((char *)data_ + text, "untouched");
	Call(42, {(int32_t)text, 64});
	EXPECT_STREQ(Text(text), "");
	EXPECT_EQ(Call(87), 0);
	EXPECT_EQ(Call(700, {(int32_t)text, 64, (int32_t)Str("TRAP_R_ADDREFENTITYTOSCENE2")}), 1);
	EXPECT_STREQ(Text(text), "109");
	EXPECT_EQ(Call(700, {(int32_t)text, 64, (int32_t)Str("trap_R_AddLinearLightToScene_Y3E")}), 1);
	EXPECT_STREQ(Text(text), "110");
	EXPECT_EQ(Call(700, {(int32_t)text, 64, (int32_t)Str("trap_IsRecordingDemo")}), 0);
}

TEST_P(HostileUi, TextToRunAtOnceWaitsWhenItWouldUnloadTheModule) {
	struct Case {
		const char *text;
		const char *deferred;  // the message's quoted part, or null when run at once
	} const cases[] = {
	    {"vid_restart fast", "vid_restart"}, {"snd_restartX", "snd_restart"}, {"disconnect", "disconnect"},
	    {"quit", "quit"},                    {"echo quit now", nullptr},       {"echo vid_restart", nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		lftest::PrintCapture capture;
		Call(12, {EXEC_NOW, (int32_t)Str(c.text)});
		const std::string out = lftest::Plain(capture.text());
		if (c.deferred) {
			EXPECT_TRUE(Has(out, std::string("turning EXEC_NOW '") + c.deferred + "' into EXEC_INSERT\n")) << out;
		} else {
			EXPECT_FALSE(Has(out, "turning")) << out;
			EXPECT_TRUE(Has(out, c.text + 5)) << out;  // echoed during the call
		}
		Cbuf_Init();  // what was deferred goes
	}
	// The deferred text runs first thing after the call: the disconnect.
	Call(12, {EXEC_NOW, (int32_t)Str("disconnect")});
	EXPECT_EQ(cls.state, CA_PRIMED);
	Cbuf_Execute();
	EXPECT_EQ(cls.state, CA_DISCONNECTED);
}

TEST_P(HostileUi, ServerListsAnswerByCapacity) {
	const uint32_t text = Block(MAX_INFO_STRING);
	const uint32_t a = Str("10.0.0.1:27960"), b = Str("10.0.0.2"), name = Str("first");
	// Added once; the same address again is already listed; another source is refused.
	EXPECT_EQ(Call(73, {3, (int32_t)name, (int32_t)a}), 1);
	EXPECT_EQ(Call(73, {3, (int32_t)name, (int32_t)a}), 0);
	EXPECT_EQ(Call(73, {3, (int32_t)Str("second"), (int32_t)b}), 1);
	EXPECT_EQ(Call(73, {7, (int32_t)name, (int32_t)a}), -1);
	EXPECT_EQ(Call(65, {3}), 2);
	EXPECT_EQ(Call(65, {7}), 0);
	Call(66, {3, 1, (int32_t)text, 64});
	EXPECT_STREQ(Text(text), "10.0.0.2:27960");
	Call(67, {3, 0, (int32_t)text, MAX_INFO_STRING});
	EXPECT_TRUE(Has(Text(text), "\\hostname\\first\\")) << Text(text);
	EXPECT_TRUE(Has(Text(text), "\\addr\\10.0.0.1:27960\\")) << Text(text);
	// Indexes are tested against the capacity (128), not the count.
	EXPECT_EQ(Call(84, {3, 1}), 1);
	EXPECT_EQ(Call(84, {3, 127}), 0);
	EXPECT_EQ(Call(83, {3, 128}), -1);
	EXPECT_EQ(Call(84, {3, 128}), 0);
	Call(66, {3, 128, (int32_t)text, 64});
	EXPECT_STREQ(Text(text), "");
	// Pings and sorting: by ping, the descending flag turns the order round.
	cls.favoriteServers[0].ping = 20;
	cls.favoriteServers[1].ping = 90;
	EXPECT_EQ(Call(83, {3, 1}), 90);
	EXPECT_EQ(Call(85, {3, 4, 0, 0, 1}), -1);
	EXPECT_EQ(Call(85, {3, 4, 1, 0, 1}), 1);
	EXPECT_EQ(Call(85, {3, 0, 0, 0, 1}), -1);  // "first" before "second"
	EXPECT_EQ(Call(85, {3, 9, 0, 0, 1}), 0);
	EXPECT_EQ(Call(85, {3, 4, 0, 0, 128}), 0);
	Call(70, {3});
	EXPECT_EQ(Call(83, {3, 127}), -1);
	// Removing shifts the rest down.
	Call(74, {3, (int32_t)a});
	EXPECT_EQ(Call(65, {3}), 1);
	Call(66, {3, 0, (int32_t)text, 64});
	EXPECT_STREQ(Text(text), "10.0.0.2:27960");
	// Visibility: -1 marks every entry of the capacity, an index beyond it nothing.
	Call(68, {2, -1, 1});
	EXPECT_EQ(cls.globalServers[MAX_GLOBAL_SERVERS - 1].visible, 1);
	Call(68, {2, MAX_GLOBAL_SERVERS, 0});
	Call(68, {2, -2, 0});
	EXPECT_EQ(cls.globalServers[MAX_GLOBAL_SERVERS - 1].visible, 1);
	Call(68, {2, -1, 0});
	// A full local list refuses the 129th.
	for (int i = 0; i < MAX_OTHER_SERVERS; i++)
		ASSERT_EQ(Call(73, {0, (int32_t)name, (int32_t)Str("10.1.0." + std::to_string(i))}), 1) << i;
	EXPECT_EQ(Call(73, {0, (int32_t)name, (int32_t)Str("10.2.0.1")}), -1);
	cls.numlocalservers = cls.numfavoriteservers = 0;
}

TEST_P(HostileUi, NumbersOutsideTheTableAreRefused) {
	for (const int n : {30, 53, 54, 81, 88, 99, 111, 699, 701, 100000})
		Refused(n, {}, "Bad UI system trap: " + std::to_string(n));
}

TEST_P(HostileUi, PointersMustStayInsideTheDataSegment) {
	constexpr const char *kBounds = "program tried to bypass data segment bounds";
	const uint32_t end = mask_ + 1;  // the first address past the segment
	struct Case {
		const char *name;
		int number;
		std::function<std::vector<int32_t>(HostileUi &)> args;
		const char *message;  // null: the call is served
	} const cases[] = {
	    // (The last word of the segment holds the entry's own stack: the record stops short.)
	    {"a client state that fits", 44,
	     [&](HostileUi &) -> std::vector<int32_t> { return {(int32_t)(end - (uint32_t)sizeof(uiClientState_t) - 4)}; },
	     nullptr},
	    {"a client state past the end", 44,
	     [&](HostileUi &) -> std::vector<int32_t> { return {(int32_t)(end - (uint32_t)sizeof(uiClientState_t) + 4)}; },
	     kBounds},
	    {"a display description past the end", 43,
	     [&](HostileUi &) -> std::vector<int32_t> { return {(int32_t)(end - (uint32_t)sizeof(glconfig_t) + 1)}; },
	     kBounds},
	    {"a font record past the end", 55,
	     [&](HostileUi &h) -> std::vector<int32_t> {
		     return {(int32_t)h.Str("fonts/f"), 12, (int32_t)(end - (uint32_t)sizeof(fontInfo_t) + 4)};
	     },
	     kBounds},
	    {"a token record past the end", 60,
	     [&](HostileUi &) -> std::vector<int32_t> { return {1, (int32_t)(end - 1036)}; }, kBounds},
	    {"a file name buffer past the end", 61,
	     [&](HostileUi &h) -> std::vector<int32_t> { return {1, (int32_t)(end - 1020), (int32_t)h.Block(4)}; },
	     kBounds},
	    {"a huge vertex count", 23,
	     [&](HostileUi &h) -> std::vector<int32_t> { return {1, 0x10000000, (int32_t)h.Block(24)}; }, kBounds},
	    {"a negative vertex count", 23, [&](HostileUi &h) -> std::vector<int32_t> { return {1, -1, (int32_t)h.Block(24)}; },
	     kBounds},
	    {"a config string buffer past the end", 45,
	     [&](HostileUi &) -> std::vector<int32_t> { return {0, (int32_t)(end - 8), 64}; }, kBounds},
	    {"a config string buffer of negative size", 45,
	     [&](HostileUi &h) -> std::vector<int32_t> { return {0, (int32_t)h.Block(8), -1}; },
	     "UI system call 45: bad buffer size -1"},
	    {"a ping time past the end", 48,
	     [&](HostileUi &h) -> std::vector<int32_t> { return {0, (int32_t)h.Block(8), 8, (int32_t)end}; }, kBounds},
	    {"a string without an end", 1, [&](HostileUi &) -> std::vector<int32_t> { return {(int32_t)(end - 16)}; },
	     kBounds},
	    {"a server name without an end", 73,
	     [&](HostileUi &h) -> std::vector<int32_t> { return {3, (int32_t)(end - 16), (int32_t)h.Str("10.0.0.9")}; },
	     kBounds},
	    {"a text buffer of no bytes", 5,
	     [&](HostileUi &h) -> std::vector<int32_t> { return {(int32_t)h.Str("vm_ui"), (int32_t)h.Block(4), 0}; },
	     "UI system call 5: bad buffer size 0"},
	    {"a client state off its word boundary", 44,
	     [&](HostileUi &h) -> std::vector<int32_t> { return {(int32_t)h.Block(sizeof(uiClientState_t) + 4) + 2}; },
	     "UI system call 44: argument 1 not on a word boundary"},
	    {"a missing text", 1, [&](HostileUi &) -> std::vector<int32_t> { return {0}; },
	     "UI system call 1: null pointer argument 1"},
	    {"text to run at an unknown time", 12, [&](HostileUi &h) -> std::vector<int32_t> { return {7, (int32_t)h.Str("echo")}; },
	     "UI system call 12: bad exec_when 7"},
	    {"a module's own error", 0, [&](HostileUi &h) -> std::vector<int32_t> { return {(int32_t)h.Str("mine")}; },
	     "mine"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::vector<int32_t> args = c.args(*this);
		if (c.message) {
			Refused(c.number, args, c.message);
		} else {
			EXPECT_FALSE(LF_RAISES_ERROR(Call(c.number, args))) << cltest::ErrorMessage();
		}
	}
}

TEST_P(HostileUi, AnUpdateFromInsideTheDrawingIsDrawnOnceAndNoDeeper) {
	// Once: the module's refresh asks for a whole screen inside the outer one.
	At<int>(56) = 1;
	cltest::ClearRendererLog();
	EXPECT_FALSE(LF_RAISES_ERROR(SCR_UpdateScreen())) << cltest::ErrorMessage();
	const std::string log = cltest::RendererLog();
	EXPECT_EQ(log.rfind("BeginFrame 0\n", 0), 0u) << log;
	EXPECT_NE(log.find("BeginFrame 0\n", 1), std::string::npos) << log;
	EXPECT_EQ(At<int>(56), 0);
	// Twice: the module's error, and the client goes on.
	At<int>(56) = 2;
	EXPECT_TRUE(LF_RAISES_ERROR(SCR_UpdateScreen()));
	EXPECT_EQ(cltest::ErrorMessage(), "SCR_UpdateScreen: recursively called");
	EXPECT_EQ(cls.state, CA_DISCONNECTED);
	ASSERT_TRUE(uivm);
	cltest::PumpClient();
	EXPECT_EQ(uivm->callLevel, 0);
}

TEST_P(HostileUi, ShutdownClosesTheModulesFilesAndItsCatcherBit) {
	const uint32_t handle = Block(4);
	Call(13, {(int32_t)Str("hostile/ui_left.txt"), (int32_t)handle, FS_WRITE});
	const int f = At<int>(handle);
	ASSERT_GT(f, 0);
	Key_SetCatcher(KEYCATCH_UI | KEYCATCH_CONSOLE);
	Cvar_Set("developer", "1");
	lftest::PrintCapture capture;
	CL_ShutdownUI();
	Cvar_Set("developer", "0");
	EXPECT_TRUE(Has(capture.text(), "UI:" + std::to_string(f) + ":hostile/ui_left.txt leaked filehandle"))
	    << capture.text();
	EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
	EXPECT_EQ(uivm, nullptr);
	EXPECT_FALSE(CL_UIRunning());
	Key_SetCatcher(0);
	RestartUi();
}

INSTANTIATE_TEST_SUITE_P(Executors, HostileUi, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int> &info) {
	                         return std::string(info.param == 1 ? "interpreted" : "translated");
                         });

// Interface versions 4 and 6 start; any other unloads the module with a drop error, and
// the error's own restart of the client leaves the interface out rather than failing
// again.
TEST(UiHost, InterfaceVersions) {
	cltest::StartClientEngine();
	CL_Disconnect(false);
	Cvar_Set("vm_ui", "1");
	struct Case {
		int version;
		bool accepted;
	} const cases[] = {{4, true}, {5, false}, {6, true}, {7, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.version);
		// An archive of its own each time: the archive cache knows a file by its name, size
		// and time, which a rewrite within the same second would keep.
		const std::string pak = HomePak(("zz_version" + std::to_string(c.version) + "_ui.pk3").c_str());
		WriteUiPak(VersionModule(c.version), pak);
		CL_ShutdownUI();
		cls.uiStarted = 1;
		const std::string message = "User Interface is version " + std::to_string(c.version) + ", expected 6";
		lftest::PrintCapture capture;
		EXPECT_EQ(LF_RAISES_ERROR(CL_InitUI()), !c.accepted);
		EXPECT_EQ(CL_UIRunning(), c.accepted);
		if (!c.accepted) {
			EXPECT_EQ(cltest::ErrorMessage(), message);
			// Said by the error, and once more by its restart, which goes on without the
			// module.
			const std::string out = lftest::Plain(capture.text());
			EXPECT_NE(out.find(message + "\n", out.find(message) + 1), std::string::npos) << out;
		}
		std::remove(pak.c_str());
	}
	FS_Restart(0);
	Cvar_Set("vm_ui", "2");
	RestartUi();
	EXPECT_TRUE(CL_UIRunning());
}

}  // namespace

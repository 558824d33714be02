// The dedicated server against small hostile bytecode game modules (made with the project's
// assembler and shipped in an archive of the home path): unlisted call numbers, bad
// registrations, entity records outside what was registered, buffers outside the data
// segment, and the other refusals of the system calls each end the map with a drop error,
// after which the server takes commands again. Also: "execute now" of a command that would
// stop the server waits until the module has returned, the value query, entity override
// files, the entity text copy per module start, and the maps and modules a start refuses.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <regex>

#include "hostile_module.h"

namespace {

using lftest::ProgramResult;
using lftest::Response;
using lftest::RunUntilError;
using lftest::Sh;
using lftest::Tool;

std::string Quote(const std::string &s) {
	return lftest::ShellQuote(s);
}

// A module whose init (entry 0) runs body; every other entry returns 0.
std::string Module(const std::string &body) {
	return "proc vmMain 64\n  LOCAL 72\n  LOAD4\n  CONST 0\n  NE skip\n" + body +
	       "skip:\n  CONST 0\n  ret\nendproc\n"
	       ".data\nnullguard: .word 0\n"
	       ".lit\ns_md3: .string \"models/box.md3\"\ns_msg: .string \"hostile module gives up\"\n"
	       "s_echo: .string \"echo from the module\\n\"\ns_kill: .string \"killServer\\n\"\n"
	       "s_key: .string \"svf_self_portal2_y3e\"\ns_nl: .string \"\\n\"\n.align 4\n"
	       ".bss\n.align 4\nbuf: .space 64\nents: .space 34056\nclients: .space 29952\n";
}

std::string Register(int count, int size, const std::string &at = "ents", int clientSize = 468) {
	return "  CONST " + at + "\n  ARG 8\n  CONST " + std::to_string(count) + "\n  ARG 12\n  CONST " +
	       std::to_string(size) + "\n  ARG 16\n  CONST clients\n  ARG 20\n  CONST " + std::to_string(clientSize) +
	       "\n  ARG 24\n  syscall 15\n  POP\n";
}

// Arguments in order, each a CONST operand, then the call; its result is dropped.
std::string Call(int number, const std::vector<std::string> &args) {
	std::string s;
	for (size_t i = 0; i < args.size(); i++)
		s += "  CONST " + args[i] + "\n  ARG " + std::to_string(8 + 4 * i) + "\n";
	return s + "  syscall " + std::to_string(number) + "\n  POP\n";
}

// The error of a row whose call passed: the registration of no entities behind it.
const char *const kPassed = "SV_LocateGameData: bad entity count 0";

std::string HomeWithModule(const std::string &source) {
	return lftest::HomeWithModule(source, "server-hostile");
}

struct HostileCase {
	const char *name;
	std::string body;
	const char *error;
};

// Each refusal a test of its own, so that they run side by side.
std::vector<HostileCase> Refusals() {
	return {
	    {"unlisted number 46", "  syscall 46\n  POP\n", "Bad game system trap: 46"},
	    {"unlisted number 114", "  syscall 114\n  POP\n", "Bad game system trap: 114"},
	    {"unlisted number 699", "  syscall 699\n  POP\n", "Bad game system trap: 699"},
	    {"the module's own error", "  CONST s_msg\n  ARG 8\n  syscall 1\n  POP\n", "hostile module gives up"},
	    {"no entities registered", Register(0, 516), "SV_LocateGameData: bad entity count 0"},
	    {"fewer entities than client slots", Register(8, 516), "SV_LocateGameData: bad entity count 8"},
	    {"more entities than numbers", Register(1025, 516), "SV_LocateGameData: bad entity count 1025"},
	    {"records smaller than the shared record", Register(66, 100), "SV_LocateGameData: bad entity size 100"},
	    {"entities past the data segment", Register(66, 516, "ents+60000"),
	     "SV_LocateGameData: entities located out of data segment"},
	    {"entities off word boundaries", Register(66, 516, "ents+2"),
	     "SV_LocateGameData: entities not on word boundaries"},
	    {"client records too large", Register(66, 516, "ents", 5000), "SV_LocateGameData: bad game client size 5000"},
	    {"linking a pointer between records", Register(66, 516) + "  CONST ents+4\n  ARG 8\n  syscall 30\n  POP\n",
	     "SV_SvEntityForGentity: bad gEnt"},
	    {"linking a number past the registered count",
	     Register(66, 516) + "  CONST ents\n  CONST 66\n  STORE4\n  CONST ents\n  ARG 8\n  syscall 30\n  POP\n",
	     "SV_SvEntityForGentity: bad gEnt"},
	    {"linking before any registration", "  CONST ents\n  ARG 8\n  syscall 30\n  POP\n",
	     "SV_SvEntityForGentity: bad gEnt"},
	    {"a portal of an unregistered record", Register(66, 516) + "  CONST buf\n  ARG 8\n  CONST 1\n  ARG 12\n  syscall 28\n  POP\n",
	     "SV_SvEntityForGentity: bad gEnt"},
	    {"an entity token into no room", "  CONST buf\n  ARG 8\n  CONST 0\n  ARG 12\n  syscall 37\n  POP\n",
	     "SV_GetEntityToken: bad buffer size 0"},
	    {"filling past the segment", "  CONST buf\n  ARG 8\n  CONST 0\n  ARG 12\n  CONST 0x7fffffff\n  ARG 16\n  syscall 100\n  POP\n",
	     "program tried to bypass data segment bounds"},
	    {"a word into a buffer outside", "  CONST 0\n  ARG 8\n  CONST 0x10000000\n  ARG 12\n  CONST 64\n  ARG 16\n  syscall 9\n  POP\n",
	     "program tried to bypass data segment bounds"},
	    {"a decimal into the segment's last bytes", "  CONST 0x1fffffff\n  ARG 8\n  CONST 5\n  ARG 12\n  syscall 112\n  POP\n",
	     "program tried to bypass data segment bounds"},
	    {"server info into no room", "  CONST buf\n  ARG 8\n  CONST 0\n  ARG 12\n  syscall 22\n  POP\n",
	     "SV_GetServerinfo: bufferSize == 0"},
	    {"a brush model that is a file name",
	     Register(66, 516) + "  CONST ents\n  ARG 8\n  CONST s_md3\n  ARG 12\n  syscall 23\n  POP\n",
	     "SV_SetBrushModel: models/box.md3 isn't a brush model"},
	    {"a trace with no start",
	     "  CONST buf\n  ARG 8\n  CONST 0\n  ARG 12\n  CONST 0\n  ARG 16\n  CONST 0\n  ARG 20\n  CONST buf\n  ARG 24\n"
	     "  CONST 1023\n  ARG 28\n  CONST 1\n  ARG 32\n  syscall 24\n  POP\n",
	     "Game system call 24: null pointer argument 2"},
	    {"a point off a word boundary", "  CONST buf+1\n  ARG 8\n  CONST 1023\n  ARG 12\n  syscall 25\n  POP\n",
	     "Game system call 25: argument 1 not on a word boundary"},
	    {"a word into no room", "  CONST 0\n  ARG 8\n  CONST buf\n  ARG 12\n  CONST 0\n  ARG 16\n  syscall 9\n  POP\n",
	     "Game system call 9: bad buffer size 0"},
	    {"text to run at no known time", "  CONST 7\n  ARG 8\n  CONST s_nl\n  ARG 12\n  syscall 14\n  POP\n",
	     "Game system call 14: bad exec_when 7"},
	    {"a user command of slot 64", "  CONST 64\n  ARG 8\n  CONST buf\n  ARG 12\n  syscall 36\n  POP\n",
	     "SV_GetUsercmd: bad clientNum:64"},
	    // sv_maxClients is 16: slot 15 is the last, 16 the first past it.
	    {"a user command of the last slot", Call(36, {"15", "buf"}) + Register(0, 516), kPassed},
	    {"a user command of the slot one past the last", Call(36, {"16", "buf"}), "SV_GetUsercmd: bad clientNum:16"},
	    // Lists the server fills, at the segment's end (the data segment is 128 KB: offsets
	    // up to 0x1ffff, and a range may not reach the last byte). Call 32 lists 4-byte
	    // entity numbers, call 39 reads 12-byte points.
	    {"an entity list that fits", Register(66, 516) + Call(32, {"buf", "buf", "0x1fff8", "1"}) + Register(0, 516),
	     kPassed},
	    {"an entity list one entry past the end", Register(66, 516) + Call(32, {"buf", "buf", "0x1fff8", "2"}),
	     "program tried to bypass data segment bounds"},
	    {"an entity list whose size wraps 32 bits", Register(66, 516) + Call(32, {"buf", "buf", "buf", "0x40000001"}),
	     "program tried to bypass data segment bounds"},
	    {"a negative entity list", Register(66, 516) + Call(32, {"buf", "buf", "buf", "-1"}),
	     "program tried to bypass data segment bounds"},
	    {"polygon points that fit", Call(39, {"1", "99", "0x1fb50"}) + Register(0, 516), kPassed},
	    {"polygon points one past the end", Call(39, {"1", "100", "0x1fb50"}),
	     "program tried to bypass data segment bounds"},
	};
}

class ServerCallsRefused : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ServerCallsRefused, IsADropErrorAndTheServerRecovers) {
	const HostileCase &c = GetParam();
	const ProgramResult r = RunUntilError(HomeWithModule(Module(c.body)));
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	const size_t error = r.output.find(std::string("ERROR: ") + c.error + "\n");
	ASSERT_NE(error, std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Server is not running.\n", error), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(ServerHostileModule, ServerCallsRefused, ::testing::ValuesIn(Refusals()),
                         [](const ::testing::TestParamInfo<HostileCase> &info) {
	                         std::string name = info.param.name;
	                         for (char &ch : name)
		                         if (!isalnum((unsigned char)ch))
			                         ch = '_';
	                         return name;
                         });

// "Execute now" of killServer from inside the module's init waits for the init to return
// (an echo before it runs at once): the spawn completes and only then does the server stop.
TEST(ServerHostileModule, ExecuteNowOfAServerStopWaitsForTheModule) {
	const std::string body = Register(66, 516) + Call(14, {"0", "s_kill"}) + Call(14, {"0", "s_echo"});
	const ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64", {"+set", "net_enabled", "0", "+set", "vm_game", "1", "+map", "arena"},
	    {"XDG_DATA_HOME=" + HomeWithModule(Module(body))}, "", 60,
	    {{"----- Server Shutdown (killServer) -----\n", "status\nquit\n"}});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	const size_t echoed = r.output.find("\nfrom the module\n");
	const size_t spawned =
	    r.output.find("\n-----------------------------------\n", r.output.find("------ Server Initialization ------\n"));
	const size_t stopped = r.output.find("----- Server Shutdown (killServer) -----\n");
	ASSERT_NE(spawned, std::string::npos) << r.output;
	ASSERT_NE(stopped, std::string::npos) << r.output;
	EXPECT_LT(echoed, spawned) << r.output;
	EXPECT_LT(spawned, stopped) << r.output;
	EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
}

// Call 700 knows one name, in any case; calls 112 and 113 write numbers as text.
TEST(ServerHostileModule, ValueQueryAndNumberText) {
	const std::string print = "  CONST buf\n  ARG 8\n  syscall 0\n  POP\n  CONST s_nl\n  ARG 8\n  syscall 0\n  POP\n";
	const std::string body = "  CONST buf\n  ARG 8\n  CONST 64\n  ARG 12\n  CONST s_key\n  ARG 16\n  syscall 700\n  POP\n" +
	                         print + "  CONST buf\n  ARG 8\n  CONST -42\n  ARG 12\n  syscall 112\n  POP\n" + print +
	                         "  CONST buf\n  ARG 8\n  CONST 2.5f\n  ARG 12\n  syscall 113\n  POP\n" + print +
	                         Register(0, 516);
	const ProgramResult r = RunUntilError(HomeWithModule(Module(body)));
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_NE(r.output.find("\n131072\n-42\n2.500000\n"), std::string::npos) << r.output;
}

// An override file replaces the map's entity text; a path that cannot fit is skipped with
// a message rather than cut into another name.
TEST(ServerEntityFiles, OverrideAndTooLongPath) {
	const std::string home = lftest::MakeTempDir("server-ents");
	lftest::WriteFile(home + "/Lumenforge/base/maps/alt/arena.ent",
	                  "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"100 120 40\"\n}\n");
	ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64",
	    {"+set", "net_enabled", "0", "+set", "vm_game", "0", "+set", "sv_ent_load_path", "alt", "+map", "arena"},
	    {"XDG_DATA_HOME=" + home}, "", 60, {{"Game: door open", "quit\n"}});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_NE(r.output.find("Entities loaded from maps/alt/arena.ent.\nGame: init at 8, restart 0\n"
	                        "Game: spawn point 100 120 40\n"),
	          std::string::npos)
	    << r.output;

	const std::string longFolder(60, 'f');
	r = lftest::RunProgram(
	    "Lumenforge.server.x64",
	    {"+set", "net_enabled", "0", "+set", "vm_game", "0", "+set", "sv_ent_load_path", longFolder, "+map", "arena"},
	    {"XDG_DATA_HOME=" + home}, "", 60, {{"Game: door open", "quit\n"}});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_NE(r.output.find("Entity file path for arena is too long, skipped.\n"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Game: spawn point 64 64 32\n"), std::string::npos) << r.output;
}

// Restarting the module again and again leaves no entity text behind in the zone.
TEST(ServerEntityFiles, RestartsKeepNoEntityTextCopies) {
	const std::string home = lftest::MakeTempDir("server-ents");
	// Each restart in a frame of its own: the next is sent once the previous has run.
	const std::vector<Response> steps = {
	    {"Game: door open", "memInfo\n"},
	    {" main zone blocks", "map_restart 0\necho restarted once\n"},
	    {"restarted once\n", "map_restart 0\necho restarted twice\n"},
	    {"restarted twice\n", "map_restart 0\necho restarted thrice\n"},
	    {"restarted thrice\n", "memInfo\nquit\n"},
	};
	const ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64", {"+set", "net_enabled", "0", "+set", "vm_game", "1", "+map", "arena"},
	    {"XDG_DATA_HOME=" + home}, "", 60, steps);
	ASSERT_FALSE(r.timedOut) << r.output;
	std::vector<int> blocks;
	const std::regex re("([0-9]+) main zone blocks");
	for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), re); it != std::sregex_iterator(); ++it)
		blocks.push_back(std::stoi((*it)[1]));
	ASSERT_EQ(blocks.size(), 2u) << r.output;
	EXPECT_EQ(blocks[0], blocks[1]) << r.output;
}

// A map that fails to load, a module that fails to start and a hunk too small for the
// module: each a drop error after which the server takes commands again.
TEST(ServerStartErrors, RefusedMapFailedModuleFullHunk) {
	const std::string home = lftest::MakeTempDir("server-errors");
	const std::string game = home + "/Lumenforge/base";
	Sh("mkdir -p " + Quote(game + "/maps") + " && " + Tool("make_map.py") + " " + Quote(game + "/maps/broken.bsp") + " " +
	   Quote(std::string(LF_SOURCE_DIR) + "/sample/maps/arena.map") + " --version 12");
	ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64", {"+set", "net_enabled", "0", "+set", "vm_game", "0", "+map", "broken"},
	    {"XDG_DATA_HOME=" + home}, "", 60, {{"********************\n", "map arena\n"}, {"Game: door open", "quit\n"}});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_TRUE(std::regex_search(r.output, std::regex("ERROR: CM_LoadMap: [^\n]*unsupported BSP version number \\(12\\)\n"))) << r.output;
	EXPECT_NE(r.output.find("Game: spawn point 64 64 32\n"), std::string::npos) << r.output;

	// A bytecode image that is no image: nothing to fall back to.
	const std::string bad = lftest::MakeTempDir("server-errors");
	lftest::WriteFile(bad + "/junk.yvm", "not a module at all");
	Sh("mkdir -p " + Quote(bad + "/Lumenforge/base") + " && " + Tool("make_pk3.py") + " " +
	   Quote(bad + "/Lumenforge/base/zz_bad.pk3") + " " + Quote("vm/ygame.yvm@" + bad + "/junk.yvm"));
	r = RunUntilError(bad);
	ASSERT_FALSE(r.timedOut) << r.output;
	const size_t error = r.output.find("ERROR: VM_Create on game failed\n");
	ASSERT_NE(error, std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Server is not running.\n", error), std::string::npos) << r.output;

	// A module whose zero-filled data wants more than the hunk holds.
	r = RunUntilError(HomeWithModule("proc vmMain 8\n  CONST 0\n  ret\nendproc\n.data\nw: .word 0\n.bss\nhuge: .space 200000000\n"));
	ASSERT_FALSE(r.timedOut) << r.output;
	const size_t full = r.output.find("ERROR: Hunk_Alloc failed on ");
	ASSERT_NE(full, std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Server is not running.\n", full), std::string::npos) << r.output;
}

}  // namespace

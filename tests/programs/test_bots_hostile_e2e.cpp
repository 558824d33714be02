// The bot calls of the dedicated server against small hostile bytecode game modules (made
// with the project's assembler): arrays the library would fill with as many records as
// the module asks for, a file name buffer without a size, null records and names for the
// source-handle calls, and bot client numbers that name no bot each end the map with a
// drop error, after which the server takes commands again; a movement prediction without
// its record or vectors answers 0; debug polygons of too many points and numbers outside
// the table are refused quietly, and the lines a visualised prediction draws take entries
// of the server's table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "hostile_module.h"

namespace {

using lftest::ProgramResult;
using lftest::RunUntilError;

// A module whose init (entry 0) runs body, then ends the map with a registration of no
// entities (a drop error); every other entry returns 0. data goes into its data segment.
std::string Module(const std::string &body, const std::string &data = "") {
	return "proc vmMain 64\n  LOCAL 72\n  LOAD4\n  CONST 0\n  NE skip\n" + body +
	       "  CONST ents\n  ARG 8\n  CONST 0\n  ARG 12\n  CONST 516\n  ARG 16\n  CONST clients\n  ARG 20\n"
	       "  CONST 468\n  ARG 24\n  syscall 15\n  POP\n"
	       "skip:\n  CONST 0\n  ret\nendproc\n"
	       ".data\nnullguard: .word 0\n" + data +
	       ".lit\ns_nl: .string \"\\n\"\n.align 4\n"
	       ".bss\n.align 4\nbuf: .space 64\nnum: .space 16\nents: .space 34056\nclients: .space 29952\n";
}

// Arguments in order, each a CONST operand, then the call.
std::string Call(int number, const std::vector<std::string> &args) {
	std::string s;
	for (size_t i = 0; i < args.size(); i++)
		s += "  CONST " + args[i] + "\n  ARG " + std::to_string(8 + 4 * i) + "\n";
	return s + "  syscall " + std::to_string(number) + "\n";
}

// The call's result printed on a line of its own.
std::string PrintCall(int number, const std::vector<std::string> &args) {
	return "  CONST buf\n" + Call(number, args) + "  STORE4\n" +
	       "  CONST num\n  ARG 8\n  CONST buf\n  LOAD4\n  ARG 12\n  syscall 112\n  POP\n"
	       "  CONST num\n  ARG 8\n  syscall 0\n  POP\n  CONST s_nl\n  ARG 8\n  syscall 0\n  POP\n";
}

std::string HomeWithModule(const std::string &source) {
	return lftest::HomeWithModule(source, "bots-hostile");
}

// The last word-aligned address of the data segment, whatever its size: a record there
// runs past the segment's end.
const char *const END = "0x1ffffffc";

const char *const kBypass = "program tried to bypass data segment bounds";
// The error of a row whose call passed: the registration of no entities behind it.
const char *const kPassed = "SV_LocateGameData: bad entity count 0";

struct HostileCase {
	const char *name;
	std::string body;
	const char *error;
};

const HostileCase kCases[] = {
    {"box_areas_at_the_segment_end", Call(301, {"buf", "buf", END, "4"}), "program tried to bypass data segment bounds"},
    {"box_areas_of_a_maximum_past_32_bits", Call(301, {"buf", "buf", "buf", "0x40000000"}),
     "program tried to bypass data segment bounds"},
    {"trace_area_points_at_the_segment_end", Call(308, {"buf", "buf", "buf", END, "2"}),
     "program tried to bypass data segment bounds"},
    {"alternative_route_goals_at_the_segment_end", Call(575, {"buf", "1", "buf", "1", "0", END, "1", "1"}),
     "program tried to bypass data segment bounds"},
    {"genetic_ranks_at_the_segment_end", Call(564, {"2", END, "buf", "buf", "buf"}),
     "program tried to bypass data segment bounds"},
    // Each array at the last count that fits below the segment's last byte (the segment
    // is 128 KB: offsets up to 0x1ffff, and a range may not reach the last byte), one
    // more, and a count whose size wraps 32 bits (to 4 bytes for 4-byte records, 8 for
    // 24-byte ones).
    {"box_areas_that_fit", Call(301, {"buf", "buf", "0x1fff8", "1"}), kPassed},
    {"box_areas_one_past_the_end", Call(301, {"buf", "buf", "0x1fff8", "2"}), kBypass},
    {"box_areas_whose_size_wraps", Call(301, {"buf", "buf", "buf", "0x40000001"}), kBypass},
    {"trace_areas_and_points_that_fit", Call(308, {"buf", "buf", "0x1fff8", "0x1ffe8", "1"}), kPassed},
    {"trace_areas_one_past_the_end", Call(308, {"buf", "buf", "0x1fff8", "buf", "2"}), kBypass},
    {"trace_points_one_past_the_end", Call(308, {"buf", "buf", "buf", "0x1ffe8", "2"}), kBypass},
    {"trace_areas_whose_size_wraps", Call(308, {"buf", "buf", "buf", "buf", "0x40000001"}), kBypass},
    {"genetic_ranks_that_fit", Call(564, {"1", "0x1fff8", "buf", "buf", "buf"}), kPassed},
    {"genetic_ranks_one_past_the_end", Call(564, {"2", "0x1fff8", "buf", "buf", "buf"}), kBypass},
    {"genetic_ranks_whose_size_wraps", Call(564, {"0x40000001", "buf", "buf", "buf", "buf"}), kBypass},
    {"alternative_route_goals_that_fit", Call(575, {"buf", "1", "buf", "1", "0", "0x1ffd0", "1", "1"}), kPassed},
    {"alternative_route_goals_one_past_the_end", Call(575, {"buf", "1", "buf", "1", "0", "0x1ffd0", "2", "1"}),
     kBypass},
    {"alternative_route_goals_whose_size_wraps", Call(575, {"buf", "1", "buf", "1", "0", "buf", "178956971", "1"}),
     kBypass},
    {"a_source_file_name_without_room", Call(581, {"1", "0x1fffff00", "buf"}),
     "program tried to bypass data segment bounds"},
    {"a_token_record_without_room", Call(580, {"1", "0x1fffff00"}), "program tried to bypass data segment bounds"},
    {"no_token_record", Call(580, {"1", "0"}), "Game system call 580: null pointer argument 2"},
    {"no_line_for_the_file_and_line", Call(581, {"1", "buf", "0"}), "Game system call 581: null pointer argument 3"},
    {"no_name_of_a_source_to_load", Call(578, {"0"}), "Game system call 578: null pointer argument 1"},
    {"no_global_define", Call(204, {"0"}), "Game system call 204: null pointer argument 1"},
    {"debug_polygon_points_at_the_segment_end", Call(39, {"1", "100", END}),
     "program tried to bypass data segment bounds"},
    // The prediction's record is a single record (inside the segment's guard bytes at its
    // end); without the record or a vector the library answers 0.
    {"a_prediction_into_the_segment_end", Call(318, {END, "-1", "buf", "2", "1", "buf", "buf", "1", "5", "0.1f",
                                                     "0", "0", "0"}), kPassed},
    {"a_prediction_without_a_record", Call(318, {"0", "-1", "buf", "2", "1", "buf", "buf", "1", "5", "0.1f", "0",
                                                 "0", "0"}), kPassed},
    {"a_prediction_without_an_origin", Call(318, {"buf", "-1", "0", "2", "1", "buf", "buf", "1", "5", "0.1f", "0",
                                                  "0", "0"}), kPassed},
    {"the_snapshot_of_slot_64", Call(209, {"64", "0"}), "SV_BotGetSnapshotEntity: bad clientNum: 64"},
    {"the_snapshot_of_slot_minus_1", Call(209, {"-1", "0"}), "SV_BotGetSnapshotEntity: bad clientNum: -1"},
    {"the_snapshot_of_a_slot_without_a_bot", Call(209, {"0", "0"}), "SV_BotGetSnapshotEntity: client 0 is not a bot"},
    {"the_messages_of_a_slot_without_a_bot", Call(210, {"0", "buf", "64"}),
     "SV_BotGetConsoleMessage: client 0 is not a bot"},
    {"the_messages_of_slot_64", Call(210, {"64", "buf", "64"}), "SV_BotGetConsoleMessage: bad clientNum: 64"},
};

class BotCallsRefused : public ::testing::TestWithParam<HostileCase> {};

TEST_P(BotCallsRefused, IsADropErrorAndTheServerRecovers) {
	const HostileCase &c = GetParam();
	const ProgramResult r = RunUntilError(HomeWithModule(Module(c.body + "  POP\n")));
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	const size_t error = r.output.find(std::string("ERROR: ") + c.error + "\n");
	ASSERT_NE(error, std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Server is not running.\n", error), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(HostileModule, BotCallsRefused, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

// bot_maxDebugPolys is 2: one polygon fits (number 1). More than 128 points are refused,
// and numbers outside the table are ignored by delete.
TEST(BotCallsHostileModule, DebugPolygonsRefuseQuietly) {
	const std::string body = PrintCall(39, {"5", "129", "ents"}) + PrintCall(39, {"5", "-1", "ents"}) +
	                         PrintCall(39, {"5", "3", "ents"}) + PrintCall(39, {"5", "3", "ents"}) +
	                         Call(40, {"99999"}) + "  POP\n" + Call(40, {"-5"}) + "  POP\n" +
	                         PrintCall(39, {"5", "3", "ents"}) + Call(40, {"1"}) + "  POP\n" +
	                         PrintCall(39, {"5", "128", "ents"});
	const ProgramResult r = RunUntilError(HomeWithModule(Module(body)));
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_NE(r.output.find("\n0\n0\n1\n0\n0\n1\n"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Server is not running.\n"), std::string::npos) << r.output;
}

// With bot_developer 1 the library is set up on the arena and predicts a fall of two frames
// through slot 21, visualised: each frame's trace is a debug line, which takes an entry of
// the server's table (bot_maxDebugPolys 8), so the module's own polygon gets entry 3; without
// visualising it gets entry 1. The prediction answers 1 either way.
TEST(BotCallsHostileModule, VisualisedPredictionLinesTakeTheServersEntries) {
	const std::string data = "s_dev: .string \"bot_developer\"\ns_one: .string \"1\"\n"
	                         "s_sum: .string \"sv_mapChecksum\"\ns_arena: .string \"arena\"\n.align 4\n"
	                         "org: .float 64, 64, 60\nvel: .float 0, 0, 0\nmove: .space 84\n";
	for (const char *visualize : {"1", "0"}) {
		const std::string body = Call(202, {"s_dev", "s_one"}) + "  POP\n" + Call(200, {}) + "  POP\n" +
		                         Call(7, {"s_sum", "buf", "64"}) + "  POP\n" + Call(202, {"s_sum", "buf"}) +
		                         "  POP\n" + PrintCall(206, {"s_arena"}) +
		                         PrintCall(318, {"move", "-1", "org", "2", "0", "vel", "vel", "0", "2", "0.1f", "0",
		                                         "0", visualize}) +
		                         PrintCall(39, {"5", "3", "ents"});
		const ProgramResult r = RunUntilError(HomeWithModule(Module(body, data)), {"+set", "bot_maxDebugPolys", "8"});
		ASSERT_FALSE(r.timedOut) << r.output;
		const size_t loaded = r.output.find("loaded maps/arena.aas\n");
		ASSERT_NE(loaded, std::string::npos) << r.output;
		EXPECT_NE(r.output.find("-\n0\n1\n" + std::string(visualize[0] == '1' ? "3" : "1") + "\n", loaded),
		          std::string::npos)
		    << r.output;
	}
}

}  // namespace

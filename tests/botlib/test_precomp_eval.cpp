// Precompiler expressions in integer and float mode: priorities, grouping, the conditional
// operator, defines in expressions, the divisor tests and every error.
#include <gtest/gtest.h>

#include <string>

#include "botlib/l_precomp.h"
#include "script_fixture.h"

namespace {

// Runs the precompiler's expression evaluator on short texts and compares the success flag, the
// value and the printed messages. Eval gives each text a source of its own and frees it again, so
// between cases only the messages collected in sctest::fx.printed carry over. The tables fix the
// results in integer mode, in float mode and on failure, and the last test pins the priorities
// behind the grouping. After each test no memory block may be left, which covers the error paths
// too.
class Expressions : public ::testing::Test {
protected:
	void SetUp() override { sctest::Install(); }
	void TearDown() override { EXPECT_EQ(sctest::fx.liveBlocks, 0); }

	// Evaluates the text as the rest of an #if line, with X defined as 41.
	int Eval(const std::string &text, int integer, int *iv, float *fv) {
		source_t *source = LoadSourceMemory(text.data(), (int)text.size(), "e");
		EXPECT_TRUE(PC_AddDefine(source, "X 41"));
		// The result is held so that the source is freed on failure as well; TearDown would count
		// its blocks.
		const int ok = PC_Evaluate(source, iv, fv, integer);
		FreeSource(source);
		return ok;
	}
};

// The values fix 32-bit arithmetic: 0xFFFFFFFF reads as -1, 65536 * 65536 wraps to 0, and a shift
// count of 33 acts as 33 - 32 = 1, so 1 << 33 gives 2. Division cuts toward zero: -7 / 2 is -3.
TEST_F(Expressions, IntegerMode) {
	const struct {
		const char *text;
		int value;
	} cases[] = {
	    {"1 + 2 * 3 == 7", 1},
	    {"(1 + 2) * 3", 9},
	    {"8 - 2 - 1", 5},
	    {"-5 + 3", -2},
	    {"2 - -3", 5},
	    {"7 / 2", 3},
	    {"-7 / 2", -3},
	    {"7 % 3", 1},
	    {"1 << 33", 2},
	    {"-8 >> 1", -4},
	    {"0xFFFFFFFF", -1},
	    {"2147483647 + 1", -2147483647 - 1},
	    {"65536 * 65536", 0},
	    {"6 & 3 | 8 ^ 1", 11},
	    {"!0 + ~0", 0},
	    {"1 + !(2 + 3)", 1},
	    {"1 && 0 || 1", 1},
	    {"3 >= 3 && 2 <= 1", 0},
	    {"2 != 2", 0},
	    {"1 > 0 == 0 < 1", 1},
	    {"1 ? 2 : 3", 2},
	    {"0 ? 2 : 3", 3},
	    {"1 ? 2 : 3 == 2", 2},
	    {"0 ? 1 : 0 ? 2 : 3", 3},
	    {"1 ? (0 ? 4 : 5) : 6", 5},
	    {"0.5 ? 1 : 2", 2},  // the integer of 0.5 is 0
	    {"defined(X) + defined X + defined(Y)", 2},
	    {"X + 1", 42},
	    {"(((((1)))))", 1},
	};
	for (const auto &c : cases) {
		// No case expects 12345, so an evaluation that succeeds without writing iv still fails the
		// comparison.
		int iv = 12345;
		float fv = 1;
		EXPECT_TRUE(Eval(c.text, 1, &iv, &fv)) << c.text << "\n" << sctest::fx.printed;
		EXPECT_EQ(iv, c.value) << c.text;
	}
	EXPECT_EQ(sctest::fx.printed, "");
}

TEST_F(Expressions, FloatMode) {
	const struct {
		const char *text;
		float value;
	} cases[] = {
	    {"1 / 0.5", 2.0f},  // the float divisor is the one tested
	    {"1 / 3", 1.0f / 3.0f},
	    {"1.5 * 2 + 0.25", 3.25f},
	    {"-2.5 + 1", -1.5f},
	    {"0 ? 1.5 : 2.5", 2.5f},
	    {"0.5 ? 1 : 2", 1.0f},  // the float condition chooses
	    {"(1 + 2) * 1.5", 4.5f},
	    {"!0.0 + (2.5 > 2)", 2.0f},
	    {"(-2147483647 - 1) / -1", 2147483648.0f},  // no integer division is attempted
	};
	for (const auto &c : cases) {
		int iv = 0;
		float fv = 12345;
		EXPECT_TRUE(Eval(c.text, 0, &iv, &fv)) << c.text << "\n" << sctest::fx.printed;
		EXPECT_FLOAT_EQ(fv, c.value) << c.text;
	}
	EXPECT_EQ(sctest::fx.printed, "");
}

TEST_F(Expressions, Errors) {
	std::string values = "1";
	// This makes 65 values with 64 operators between them, while the text below has 65 operators
	// before one value, so each overruns its own limit.
	for (int i = 0; i < 64; i++)
		values += "+1";
	const std::string operators = std::string(65, '!') + "1";
	const struct {
		std::string text;
		int integer;
		const char *message;
	} cases[] = {
	    {"7 % 0", 1, "divide by zero in #if/#elif"},
	    {"1 / 0", 1, "divide by zero in #if/#elif"},
	    {"1 / 0.5", 1, "divide by zero in #if/#elif"},
	    {"1 / 0", 0, "divide by zero in #if/#elif"},
	    {"(-2147483647 - 1) / -1", 1, "integer overflow in #if/#elif"},
	    {"(-2147483647 - 1) % -1", 1, "integer overflow in #if/#elif"},
	    {"3 % 2", 0, "illigal operator % on floating point operands"},
	    {"1 << 2", 0, "illigal operator << on floating point operands"},
	    {"~1", 0, "illigal operator ~ on floating point operands"},
	    {"1 ++ 2", 1, "++ or -- used in #if/#elif"},
	    {"- (5)", 1, "misplaced minus sign in #if/#elif"},
	    {"1 +", 1, "trailing operator in #if/#elif"},
	    {"(1", 1, "too many ( in #if/#elif"},
	    {"1)", 1, "too many ) in #if/#elsif"},
	    {"1 2", 1, "syntax error in #if/#elif"},
	    {"1 defined X", 1, "syntax error in #if/#elif"},
	    {"1 !", 1, "! or ~ after value in #if/#elif"},
	    {"* 1", 1, "operator * after operator in #if/#elif"},
	    {"1 = 2", 1, "invalid operator = in #if/#elif"},
	    {"UNDEF", 1, "can't evaluate UNDEF, not defined"},
	    {"\"s\"", 1, "can't evaluate \"s\""},
	    {"defined", 1, "defined without name in #if/#elif"},
	    {"defined(X", 1, "defined without ) in #if/#elif"},
	    {"1 ? 2 ? 3 : 4 : 5", 1, "? after ? in #if/#elif"},
	    {"1 : 2", 1, ": without ? in #if/#elif"},
	    {values, 1, "out of value space"},
	    {operators, 1, "out of operator space"},
	};
	for (const auto &c : cases) {
		sctest::fx.printed.clear();
		int iv = 7;
		float fv = 7;
		EXPECT_FALSE(Eval(c.text, c.integer, &iv, &fv)) << c.text;
		// A failed evaluation sets both results to 0, whatever the mode; the 7s would show a
		// skipped write.
		EXPECT_EQ(iv, 0);
		EXPECT_EQ(fv, 0);
		EXPECT_EQ(sctest::fx.printed, std::string("E:file e, line 1: ") + c.message + "\n") << c.text;
	}
	// Nothing on the line.
	sctest::fx.printed.clear();
	source_t *source = LoadSourceMemory("", 0, "e");
	int iv;
	EXPECT_FALSE(PC_Evaluate(source, &iv, nullptr, 1));
	EXPECT_EQ(sctest::fx.printed, "E:file e, line 1: no value after #if/#elif\n");
	FreeSource(source);
}

// A higher number binds tighter. With & at 10, ^ at 9 and | at 8, the text 6 & 3 | 8 ^ 1 becomes 2
// | 9, which is 11.
TEST_F(Expressions, PrioritiesOfThePunctuations) {
	EXPECT_EQ(PC_OperatorPriority(P_LOGIC_NOT), 16);
	EXPECT_EQ(PC_OperatorPriority(P_MOD), 15);
	EXPECT_EQ(PC_OperatorPriority(P_SUB), 14);
	EXPECT_EQ(PC_OperatorPriority(P_LSHIFT), 13);
	EXPECT_EQ(PC_OperatorPriority(P_LOGIC_LESS), 12);
	EXPECT_EQ(PC_OperatorPriority(P_LOGIC_UNEQ), 11);
	EXPECT_EQ(PC_OperatorPriority(P_BIN_AND), 10);
	EXPECT_EQ(PC_OperatorPriority(P_BIN_XOR), 9);
	EXPECT_EQ(PC_OperatorPriority(P_BIN_OR), 8);
	EXPECT_EQ(PC_OperatorPriority(P_LOGIC_AND), 7);
	EXPECT_EQ(PC_OperatorPriority(P_LOGIC_OR), 6);
	// The colon ranks below the comparisons and logical operators, so 1 ? 2 : 3 == 2 takes 3 == 2
	// as its last operand and gives 2.
	EXPECT_EQ(PC_OperatorPriority(P_COLON), 5);
	EXPECT_EQ(PC_OperatorPriority(P_ASSIGN), 0);
}

}  // namespace

// Hunk memory: permanent blocks from both ends, the swap of the two roles, temporary
// blocks and their release order, marks, the report and running out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine_fixture.h"
#include "temp_dir.h"

namespace {

int NumberBefore(const std::string &text, const std::string &suffix) {
	const size_t end = text.find(suffix);
	if (end == std::string::npos)
		return -1;
	size_t start = end;
	while (start > 0 && isdigit((unsigned char)text[start - 1]))
		start--;
	return start == end ? -1 : std::stoi(text.substr(start, end - start));
}

std::string HunkReport() {
	lftest::PrintCapture capture;
	Hunk_Meminfo();
	return capture.text();
}

class Hunk : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		lftest::PrintCapture quiet;
		Hunk_Clear();
		total = NumberBefore(HunkReport(), " bytes total hunk\n");
		ASSERT_GT(total, 0);
	}
	int total = 0;
};

}  // namespace

TEST_F(Hunk, ClearResetsAndTheFirstLowBlockIsTheStart) {
	byte *first = (byte *)Hunk_Alloc(1, h_low);
	const std::string report = HunkReport();
	EXPECT_NE(report.find("      64 low permanent\n"), std::string::npos) << report;
	EXPECT_EQ(Hunk_MemoryRemaining(), total - 64);

	byte *second = (byte *)Hunk_Alloc(100, h_low);
	EXPECT_EQ(second, first + 64);
	EXPECT_EQ(second[0] | second[99], 0);  // zero-filled
	byte *high = (byte *)Hunk_Alloc(10, h_high);
	// The permanent role moved to the high end: the block sits at the very end.
	EXPECT_EQ(high, first + total - 64);

	lftest::PrintCapture capture;
	Hunk_Clear();
	EXPECT_NE(capture.text().find("Hunk_Clear: reset the hunk ok\n"), std::string::npos);
	EXPECT_EQ(Hunk_Alloc(1, h_low), first);
	EXPECT_FALSE(Hunk_CheckMark());
}

TEST_F(Hunk, TemporaryBlocksAndTheirReleaseOrder) {
	void *a = Hunk_AllocateTempMemory(10);  // 16 plus the 8-byte header
	EXPECT_EQ(Hunk_MemoryRemaining(), total - 24);
	EXPECT_EQ((uintptr_t)a % 8, 0u);
	void *b = Hunk_AllocateTempMemory(10);
	EXPECT_EQ(Hunk_MemoryRemaining(), total - 48);
	{
		lftest::PrintCapture capture;
		Hunk_FreeTempMemory(a);
		EXPECT_NE(capture.text().find("Hunk_FreeTempMemory: not the final block\n"), std::string::npos);
	}
	{
		lftest::PrintCapture capture;
		Hunk_FreeTempMemory(b);
		EXPECT_EQ(capture.text(), "");
	}
	// The first block's space stays counted until the temporary memory is cleared.
	EXPECT_EQ(Hunk_MemoryRemaining(), total - 24);
	const std::string report = HunkReport();
	EXPECT_NE(report.find("      24 high temp\n"), std::string::npos) << report;
	EXPECT_NE(report.find("      48 high tempHighwater\n"), std::string::npos) << report;
	Hunk_ClearTempMemory();
	EXPECT_EQ(Hunk_MemoryRemaining(), total);

	// In the right order both give their space back.
	a = Hunk_AllocateTempMemory(100);
	b = Hunk_AllocateTempMemory(1);
	Hunk_FreeTempMemory(b);
	Hunk_FreeTempMemory(a);
	EXPECT_EQ(Hunk_MemoryRemaining(), total);
}

TEST_F(Hunk, RolesSwapWhenTemporaryUseOutgrewThePermanentEnd) {
	byte *low = (byte *)Hunk_Alloc(64, h_low);  // the hunk's start
	// The permanent (low) end has used more than its temporary high-water mark: the first
	// temporary block swaps the roles and lands on the low end, behind the permanent data.
	byte *t = (byte *)Hunk_AllocateTempMemory(4096);
	EXPECT_EQ(t, low + 64 + 8);
	// While a temporary block is out nothing swaps: a low request goes to the high end.
	byte *q = (byte *)Hunk_Alloc(64, h_low);
	EXPECT_EQ(q, low + total - 64);
	Hunk_FreeTempMemory(t);
	// Now the low end's temporary high-water mark outgrew the high end's: swap back.
	byte *p = (byte *)Hunk_Alloc(64, h_dontcare);
	EXPECT_EQ(p, low + 64);
	// A preferred end that already has the permanent role is used without a swap test.
	EXPECT_EQ((byte *)Hunk_Alloc(64, h_low), low + 128);
}

TEST_F(Hunk, ClearToMarkRestoresTheMarkedUseOnBothEnds) {
	Hunk_Alloc(1000, h_low);
	Hunk_Alloc(3000, h_high);
	Hunk_SetMark();
	EXPECT_TRUE(Hunk_CheckMark());
	const int remaining = Hunk_MemoryRemaining();
	const std::string marked = HunkReport();
	Hunk_Alloc(5000, h_low);
	Hunk_Alloc(7000, h_high);
	Hunk_ClearToMark();
	EXPECT_EQ(Hunk_MemoryRemaining(), remaining);
	EXPECT_EQ(HunkReport(), marked);
}

TEST_F(Hunk, RunningOutIsADropError) {
	// Errors in a quick row would turn fatal: leave the burst rule out of this.
	auto raises = [](auto stmt) {
		usleep(120 * 1000);
		return LF_RAISES_ERROR(stmt());
	};
	EXPECT_TRUE(raises([&] { Hunk_Alloc(total + 1, h_low); }));
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), va("Hunk_Alloc failed on %i", total + 64));
	EXPECT_TRUE(raises([&] { Hunk_AllocateTempMemory(total); }));
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), va("Hunk_AllocateTempMemory: failed on %i", total + 8));
	// Sizes that do not fit an int once rounded, or are negative, fail the same way.
	EXPECT_TRUE(raises([] { Hunk_Alloc(0x7fffffff, h_low); }));
	EXPECT_TRUE(raises([] { Hunk_Alloc(-64, h_low); }));
	EXPECT_TRUE(raises([] { Hunk_AllocateTempMemory(-1); }));
	// Nothing was taken, and the whole hunk is still there to use.
	EXPECT_EQ(Hunk_MemoryRemaining(), total);
	EXPECT_NE(Hunk_Alloc(total, h_low), nullptr);
	EXPECT_EQ(Hunk_MemoryRemaining(), 0);
}

// A permanent block may take everything but what an outstanding temporary block holds:
// running out while one is out fails cleanly and leaves that block's bytes alone.
TEST_F(Hunk, PermanentBlocksRespectAnOutstandingTemporaryBlock) {
	constexpr int tempSize = 4096;
	byte *temp = (byte *)Hunk_AllocateTempMemory(tempSize);
	memset(temp, 0xAB, tempSize);
	const int tempBlock = tempSize + 8;  // with its header
	const int fits = (total - tempBlock) & ~63;
	EXPECT_TRUE(LF_RAISES_ERROR(Hunk_Alloc(fits + 64, h_low)));
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), va("Hunk_Alloc failed on %i", fits + 64));
	byte *perm = (byte *)Hunk_Alloc(fits, h_low);
	ASSERT_NE(perm, nullptr);
	EXPECT_TRUE(perm + fits <= temp - 8 || perm >= temp + tempSize) << "the blocks overlap";
	for (int i = 0; i < tempSize; i++)
		ASSERT_EQ(temp[i], 0xAB) << i;
	Hunk_FreeTempMemory(temp);
}

TEST_F(Hunk, BadTemporaryBlockIsFatal) {
	EXPECT_EXIT(
	    {
		    dup2(STDERR_FILENO, STDOUT_FILENO);
		    byte *p = (byte *)Hunk_AllocateTempMemory(16);
		    Hunk_FreeTempMemory(p);
		    Hunk_FreeTempMemory(p);  // already marked freed
	    },
	    [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }, "Hunk_FreeTempMemory: bad magic");
	EXPECT_EXIT(
	    {
		    dup2(STDERR_FILENO, STDOUT_FILENO);
		    static byte outside[64];
		    Hunk_FreeTempMemory(outside + 8);
	    },
	    [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }, "Hunk_FreeTempMemory: bad magic");
}

// The whole engine in a child process of its own: a command that overfills the hunk is a
// drop error that ends its frame and the rest of the buffered script; the next frame runs.
namespace {

[[noreturn]] void RunFramesWithAFullHunk() {
	const std::string home = lftest::MakeTempFolder("lf_hunk_");
	if (home.empty())
		exit(10);
	const std::string base = home + "/install";
	mkdir(base.c_str(), 0755);
	mkdir((base + "/base").c_str(), 0755);
	FILE *f = fopen((base + "/base/default.cfg").c_str(), "w");
	if (!f)
		exit(11);
	fputs("// defaults\n", f);
	fclose(f);
	setenv("XDG_DATA_HOME", home.c_str(), 1);

	static char commandLine[MAX_COMMAND_LINE];
	Com_sprintf(commandLine, sizeof(commandLine), "+set fs_basePath %s +set fs_homePath %s/home", base.c_str(),
	            home.c_str());
	com_dedicatedProgram = true;
	Com_Init(commandLine);

	Cmd_AddCommand("fillHunk", [] { Hunk_Alloc(Hunk_MemoryRemaining() + 64, h_low); });
	Cbuf_AddText("fillHunk\nset leaked 1\n");
	Com_Frame(true);
	if (Cvar_VariableString("leaked")[0])
		exit(2);
	if (strncmp(Cvar_VariableString("com_errorMessage"), "Hunk_Alloc failed on ", 21))
		exit(3);
	Cbuf_AddText("set after 2\n");
	Com_Frame(true);
	exit(Cvar_VariableIntegerValue("after") == 2 ? 0 : 4);
}

}  // namespace

TEST(HunkFrames, AFullHunkDropsTheFrameAndTheNextOneRuns) {
	// A fresh process: the engine starts here for real, not over the test fixture's core.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(RunFramesWithAFullHunk(), ::testing::ExitedWithCode(0), "");
}

// Zone memory: block sizes and splits, merging of free neighbours, growth by segments,
// the constant strings, the memory report and the faults that end the program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "engine_fixture.h"

namespace {

// The block header as the zone lays it out in front of the caller's data.
struct BlockHeader {
	BlockHeader *next;
	BlockHeader *prev;
	int size;
	int tag;
	int id;
};
static_assert(sizeof(BlockHeader) == 32);
constexpr int ZONEID = 0x1d4a11;

BlockHeader *HeaderOf(void *p) {
	return (BlockHeader *)p - 1;
}

std::string MemInfo(const char *args = "") {
	lftest::PrintCapture capture;
	Cmd_ExecuteString(va("memInfo %s", args));
	return capture.text();
}

class Zone : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		static bool registered;
		if (!registered) {
			Cmd_AddCommand("memInfo", Com_Meminfo_f);
			registered = true;
		}
	}
};

// The number printed right before suffix, or -1.
int NumberBefore(const std::string &text, const std::string &suffix) {
	const size_t end = text.find(suffix);
	if (end == std::string::npos)
		return -1;
	size_t start = end;
	while (start > 0 && isdigit((unsigned char)text[start - 1]))
		start--;
	return start == end ? -1 : std::stoi(text.substr(start, end - start));
}

bool FailedExit(int status) {
	return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

// In a child: the fatal message goes to standard error, where the death test reads it.
void ChildOutputToStderr() {
	dup2(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace

TEST_F(Zone, BlockSizesAndSplits) {
	// Below 16 bytes the minimum block; above it header + data + end marker rounded to 8.
	struct {
		int request;
		int block;
	} sizes[] = {{0, 56}, {1, 56}, {15, 56}, {16, 56}, {20, 56}, {21, 64}, {100, 136}, {1000, 1040}};
	for (const auto &s : sizes) {
		void *p = Z_Malloc(s.request);
		EXPECT_EQ(HeaderOf(p)->size, s.block) << s.request;
		EXPECT_EQ(HeaderOf(p)->tag, TAG_GENERAL);
		EXPECT_EQ(HeaderOf(p)->id, ZONEID);
		EXPECT_EQ(((uintptr_t)p) % 8, 0u);
		Z_Free(p);
	}

	// A freed 240-byte hole between two guards: a request whose block leaves less than the
	// minimum fragment keeps the whole hole, one that leaves enough splits it.
	void *hole = Z_Malloc(200);
	void *guard = Z_Malloc(8);
	ASSERT_EQ(HeaderOf(hole)->size, 240);
	Z_Free(hole);
	void *whole = Z_Malloc(190);  // block 232: 8 bytes left over stay inside
	EXPECT_EQ(whole, hole);
	EXPECT_EQ(HeaderOf(whole)->size, 240);
	Z_Free(whole);
	void *split = Z_Malloc(120);  // block 160: 80 bytes left over become a free block
	EXPECT_EQ(split, hole);
	EXPECT_EQ(HeaderOf(split)->size, 160);
	BlockHeader *rest = HeaderOf(split)->next;
	EXPECT_EQ(rest->tag, TAG_FREE);
	EXPECT_EQ(rest->size, 80);
	Z_Free(split);
	Z_Free(guard);
}

TEST_F(Zone, FreeingAdjacentBlocksInAnyOrderLeavesOneFreeBlock) {
	std::array<int, 3> order = {0, 1, 2};
	do {
		void *block[3];
		for (void *&b : block)
			b = Z_Malloc(300);
		void *guard = Z_Malloc(8);
		ASSERT_EQ(HeaderOf(block[0])->next, HeaderOf(block[1]));
		ASSERT_EQ(HeaderOf(block[1])->next, HeaderOf(block[2]));
		BlockHeader *before = HeaderOf(block[0])->prev;
		const int total = 3 * HeaderOf(block[0])->size;
		for (int i : order)
			Z_Free(block[i]);
		// Whatever merged, the three now lie inside one free block that touches the guard.
		BlockHeader *free = HeaderOf(guard)->prev;
		EXPECT_EQ(free->tag, TAG_FREE);
		EXPECT_GE(free->size, total);
		EXPECT_NE(free->prev->tag, TAG_FREE);
		EXPECT_TRUE(free == HeaderOf(block[0]) || free == before);
		Z_Free(guard);
	} while (std::next_permutation(order.begin(), order.end()));
	const std::string report = MemInfo("all");
	EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
	Com_TouchMemory();
}

TEST_F(Zone, ConstantStringsAreSharedAndOthersGoToTheSmallZone) {
	for (const char *text : {"", "0", "7", "9"}) {
		char *a = CopyString(text);
		char *b = CopyString(text);
		EXPECT_EQ(a, b) << text;
		EXPECT_STREQ(a, text);
		EXPECT_EQ(HeaderOf(a)->tag, TAG_STATIC);
		Z_Free(a);  // ignored
		EXPECT_STREQ(a, text);
		EXPECT_EQ(HeaderOf(a)->tag, TAG_STATIC);
	}
	char *a = CopyString("77");
	char *b = CopyString("77");
	EXPECT_NE(a, b);
	EXPECT_EQ(HeaderOf(a)->tag, TAG_SMALL);
	EXPECT_STREQ(a, "77");
	Z_Free(a);
	Z_Free(b);
	EXPECT_EQ(Z_AvailableMemory(), 0x40000000);
}

TEST_F(Zone, FreeTagsReleasesOnlyThatTag) {
	void *keep[4];
	int made = 0;
	for (int i = 0; i < 4; i++) {
		Z_TagMalloc(64 + i, TAG_BOTLIB);
		keep[i] = Z_Malloc(32);
		Z_TagMalloc(500, TAG_BOTLIB);
		made += 2;
	}
	EXPECT_NE(MemInfo().find("bytes in botlib"), std::string::npos);
	EXPECT_EQ(Z_FreeTags(TAG_BOTLIB), made);
	EXPECT_EQ(Z_FreeTags(TAG_BOTLIB), 0);
	for (void *p : keep) {
		EXPECT_EQ(HeaderOf(p)->tag, TAG_GENERAL);
		Z_Free(p);
	}
	const std::string report = MemInfo();
	EXPECT_NE(report.find("       0 bytes in botlib\n"), std::string::npos) << report;
	Com_TouchMemory();
}

TEST_F(Zone, LargeRequestAddsASegmentOfWhole2MBUnits) {
	const int totalBefore = NumberBefore(MemInfo(), " bytes total main zone");
	ASSERT_GT(totalBefore, 0);

	const int request = 20 * 1024 * 1024;  // more than the whole 16 MB zone
	byte *big = (byte *)Z_Malloc(request);
	big[request - 1] = 1;
	const std::string after = MemInfo("main");
	EXPECT_NE(after.find(" and 2 segments\n"), std::string::npos) << after.substr(0, 2000);
	EXPECT_NE(after.find("---------- main zone segment #"), std::string::npos);
	// The segment holds the block rounded up to 22 MB, plus its header.
	EXPECT_NE(after.find(va("%8i bytes total main zone", totalBefore + 22 * 1024 * 1024 + 32)), std::string::npos)
	    << after.substr(after.size() > 3000 ? after.size() - 3000 : 0);
	EXPECT_EQ(after.find("ERROR"), std::string::npos);
	Com_TouchMemory();
	Z_Free(big);
	// The segment stays, and its space is reused.
	void *again = Z_Malloc(request);
	EXPECT_EQ(again, big);
	Z_Free(again);
	Com_TouchMemory();
}

TEST_F(Zone, FreeingNullIsADropError) {
	EXPECT_TRUE(LF_RAISES_ERROR(Z_Free(nullptr)));
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "Z_Free: NULL pointer");
}

TEST_F(Zone, FaultsAreFatal) {
	struct Case {
		const char *what;
		std::function<void()> fault;
		const char *message;
	} cases[] = {
	    {"double free",
	     [] {
		     void *p = Z_Malloc(40);
		     Z_Free(p);
		     Z_Free(p);
	     },
	     "Z_Free: freed a freed pointer"},
	    {"write past end",
	     [] {
		     char *p = (char *)Z_Malloc(44);  // the end marker follows the data directly
		     p[44] = 'x';
		     Z_Free(p);
	     },
	     "Z_Free: memory block wrote past end"},
	    {"foreign pointer",
	     [] {
		     static char notAZoneBlock[64] = {};
		     Z_Free(notAZoneBlock + 32);
	     },
	     "Z_Free: freed a pointer without ZONEID"},
	    {"free tag", [] { Z_TagMalloc(10, TAG_FREE); }, "Z_TagMalloc: tried to use with TAG_FREE"},
	    {"negative size", [] { Z_Malloc(-5); }, "Z_Malloc: failed on allocation of -5 bytes from the main zone"},
	    {"zone too small to hold itself",
	     [] {
		     static byte tiny[64];
		     Z_InitMemory(tiny, sizeof(tiny));
	     },
	     "Z_InitMemory: a zone of 64 bytes is too small"},
	    {"free static tag", [] { Z_FreeTags(TAG_STATIC); }, "Z_FreeTags\\( TAG_STATIC \\)"},
	    {"corrupted size",
	     [] {
		     void *p = Z_Malloc(100);
		     Z_Malloc(8);
		     HeaderOf(p)->size += 8;
		     Com_TouchMemory();
	     },
	     "Z_CheckHeap: block size does not touch the next block"},
	    {"broken back link",
	     [] {
		     void *p = Z_Malloc(100);
		     void *q = Z_Malloc(8);
		     HeaderOf(q)->prev = HeaderOf(q);
		     (void)p;
		     Com_TouchMemory();
	     },
	     "Z_CheckHeap: next block doesn't have proper back link"},
	    {"two free neighbours",
	     [] {
		     void *p = Z_Malloc(100);
		     Z_Malloc(8);
		     HeaderOf(p)->tag = TAG_FREE;
		     HeaderOf(p)->next->tag = TAG_FREE;
		     Com_TouchMemory();
	     },
	     "Z_CheckHeap: two consecutive free blocks"},
	};
	for (const Case &c : cases) {
		EXPECT_EXIT(
		    {
			    ChildOutputToStderr();
			    c.fault();
			    exit(0);
		    },
		    FailedExit, c.message)
		    << c.what;
	}
}

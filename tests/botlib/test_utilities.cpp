// The bot library's utilities: tagged memory, library variables, the log and CRC-16.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "botlib/be_interface.h"
#include "botlib/l_crc.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "botlib_fixture.h"

namespace {

class Utilities : public ::testing::Test {
protected:
	void SetUp() override {
		bltest::InstallImport();
		bltest::rec = bltest::Recorder{};
	}
	void TearDown() override {
		Log_Shutdown();
		LibVarDeAllocAll();
		EXPECT_EQ(bltest::rec.zoneBlocks, 0);
	}
};

std::string Slurp(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

TEST_F(Utilities, MemoryTagsTellZoneFromHunk) {
	unsigned char *zone = (unsigned char *)GetClearedMemory(40);
	ASSERT_NE(zone, nullptr);
	for (int i = 0; i < 40; i++)
		ASSERT_EQ(zone[i], 0);
	unsigned int tag;
	memcpy(&tag, zone - 4, 4);
	EXPECT_EQ(tag, 0x12345678u);
	EXPECT_EQ(bltest::rec.zoneBlocks, 1);
	FreeMemory(zone);
	EXPECT_EQ(bltest::rec.zoneBlocks, 0);

	unsigned char *hunk = (unsigned char *)GetClearedHunkMemory(24);
	ASSERT_NE(hunk, nullptr);
	memcpy(&tag, hunk - 4, 4);
	EXPECT_EQ(tag, 0x87654321u);
	memset(hunk, 0xAB, 24);
	bltest::rec.calls.clear();
	FreeMemory(hunk);  // hunk blocks are released with the hunk, never singly
	EXPECT_TRUE(bltest::rec.calls.empty());
	EXPECT_EQ(hunk[0], 0xAB);
	memcpy(&tag, hunk - 4, 4);
	EXPECT_EQ(tag, 0x87654321u);

	EXPECT_EQ(AvailableMemory(), 123456);
}

TEST_F(Utilities, MemoryRefusalsComeBackAsNull) {
	bltest::rec.refuseMemory = true;
	EXPECT_EQ(GetMemory(16), nullptr);
	EXPECT_EQ(GetClearedMemory(16), nullptr);
	EXPECT_EQ(GetClearedHunkMemory(16), nullptr);
	bltest::rec.refuseMemory = false;
	// A size that cannot carry the tag in the engine's signed size is refused, not wrapped.
	bltest::rec.calls.clear();
	EXPECT_EQ(GetMemory(UINT_MAX - 2), nullptr);
	EXPECT_EQ(GetHunkMemory((unsigned int)INT_MAX), nullptr);
	// With its 16-byte header the largest size is INT_MAX - 16: that one is asked of the
	// engine (which refuses it here), one byte more is not.
	EXPECT_EQ(GetMemory((unsigned int)INT_MAX - 15), nullptr);
	EXPECT_EQ(GetHunkMemory((unsigned int)INT_MAX - 15), nullptr);
	EXPECT_TRUE(bltest::rec.calls.empty());
	bltest::rec.refuseMemory = true;
	EXPECT_EQ(GetMemory((unsigned int)INT_MAX - 16), nullptr);
	EXPECT_EQ(GetHunkMemory((unsigned int)INT_MAX - 16), nullptr);
	EXPECT_EQ(bltest::rec.calls, (std::vector<std::string>{"GetMemory", "HunkAlloc"}));
	bltest::rec.refuseMemory = false;
	FreeMemory(nullptr);
	// Without memory a variable reads as empty and zero instead of failing.
	bltest::rec.refuseMemory = true;
	EXPECT_STREQ(LibVarString("nomem", "7"), "");
	EXPECT_EQ(LibVarValue("nomem", "7"), 0);
	LibVarSet("nomem", "1");
	EXPECT_EQ(LibVarGet("nomem"), nullptr);
}

TEST_F(Utilities, VariablesIgnoreCaseAndKeepOneRecord) {
	LibVarSet("Log", "1");
	EXPECT_EQ(LibVarGetValue("log"), 1);
	LibVarSetNotModified("LOG");
	EXPECT_EQ(LibVarChanged("log"), 0);
	LibVarSet("log", "2");
	EXPECT_EQ(LibVarChanged("log"), 1);
	EXPECT_STREQ(LibVarGetString("log"), "2");
	int records = 0;
	for (libvar_t *v = libvarlist; v; v = v->next)
		records++;
	EXPECT_EQ(records, 1);
	EXPECT_EQ(bltest::rec.zoneBlocks, 3);  // record, name, string

	// A default creates once; a later default does not change it.
	EXPECT_EQ(LibVarValue("scale", "3.5"), 3.5f);
	EXPECT_EQ(LibVarValue("scale", "9"), 3.5f);
	EXPECT_STREQ(LibVarString("scale", "9"), "3.5");
	EXPECT_EQ(libvarlist, LibVarGet("SCALE"));  // newest first
	EXPECT_EQ(LibVarChanged("scale"), 1);

	// Readers of missing variables create nothing.
	EXPECT_STREQ(LibVarGetString("missing"), "");
	EXPECT_EQ(LibVarGetValue("missing"), 0);
	EXPECT_EQ(LibVarChanged("missing"), 0);
	EXPECT_EQ(LibVarGet("missing"), nullptr);

	LibVarDeAllocAll();
	EXPECT_EQ(libvarlist, nullptr);
	EXPECT_EQ(bltest::rec.zoneBlocks, 0);
	EXPECT_STREQ(LibVarGetString("log"), "");
}

TEST(LibVarValues, OnlyPlainUnsignedDecimals) {
	const struct {
		const char *text;
		float value;
	} cases[] = {
	    {"12", 12}, {"0.25", 0.25f}, {"007", 7}, {"5.", 5}, {"", 0},       {"-1", 0},
	    {"1e3", 0}, {"1.5.2", 0},    {"1.x", 0}, {".5", 0.5f}, {"1024", 1024}, {" 1", 0},
	};
	for (const auto &c : cases)
		EXPECT_FLOAT_EQ(LibVarStringValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(Crc16, CcittFalse) {
	const unsigned char digits[] = "123456789";
	EXPECT_EQ(CRC_ProcessString(digits, 9), 0x29B1);
	EXPECT_EQ(CRC_ProcessString(digits, 0), 0xFFFF);
	EXPECT_EQ(CRC_ProcessString(digits, -5), 0xFFFF);

	unsigned short crc;
	CRC_Init(&crc);
	EXPECT_EQ(crc, 0xFFFF);
	for (int i = 0; i < 9; i++)
		CRC_ProcessByte(&crc, digits[i]);
	EXPECT_EQ(CRC_Value(crc), 0x29B1);

	// Split across calls, and high bytes index the upper half of the table.
	const unsigned char high[] = {0x80, 0xFF, 0x00, 0xC3};
	unsigned short split;
	CRC_Init(&split);
	CRC_ContinueProcessString(&split, (const char *)high, 2);
	CRC_ContinueProcessString(&split, (const char *)high + 2, 2);
	CRC_ContinueProcessString(&split, (const char *)high, 0);
	EXPECT_EQ(split, CRC_ProcessString(high, 4));
	unsigned short one = 0x0000;
	CRC_ProcessByte(&one, 0x80);
	EXPECT_EQ(one, 0x9188);  // table entry 128

	// Strings are taken four bytes a step: every length and alignment gives the byte-wise
	// checksum.
	unsigned char bytes[67];
	for (int i = 0; i < 67; i++)
		bytes[i] = (unsigned char)(i * 151 + 7);
	for (int start = 0; start < 3; start++)
		for (int length = 0; length + start <= 67; length++) {
			unsigned short bytewise;
			CRC_Init(&bytewise);
			for (int i = 0; i < length; i++)
				CRC_ProcessByte(&bytewise, bytes[start + i]);
			EXPECT_EQ(CRC_ProcessString(bytes + start, length), bytewise) << start << " " << length;
		}
}

TEST_F(Utilities, LogOpensOnlyWithLogSet) {
	const std::string gameDir = bltest::StartEngine("log");
	const std::string path = gameDir + "/botlib.log";

	Log_Open("botlib.log");  // log is 0: nothing at all
	Log_Write("lost\n");
	EXPECT_TRUE(bltest::rec.prints.empty());
	EXPECT_FALSE(std::filesystem::exists(path));
	EXPECT_EQ(Log_FilePointer(), nullptr);

	LibVarSet("log", "1");
	Log_Open("");
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "openlog <filename>\n");
	bltest::rec.clear();

	Log_Open("botlib.log");
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "Opened log botlib.log\n");
	ASSERT_NE(Log_FilePointer(), nullptr);
	Log_Open("other.log");
	EXPECT_EQ(bltest::rec.printed(PRT_ERROR), "log file botlib.log is already opened\n");

	Log_Write("plain %d", 1);
	botlibglobals.time = 3725.5f;
	Log_WriteTimeStamped("stamped %s", "a");
	Log_WriteTimeStamped("again");
	botlibglobals.time = 0;
	EXPECT_EQ(Slurp(path), "plain 10   01:02:05:50   stamped a\r\n1   01:02:05:50   again\r\n");

	bltest::rec.clear();
	Log_Shutdown();
	EXPECT_EQ(bltest::rec.printed(PRT_MESSAGE), "Closed log botlib.log\n");
	EXPECT_EQ(Log_FilePointer(), nullptr);
	Log_Write("after");
	Log_Close();
	EXPECT_EQ(Slurp(path), "plain 10   01:02:05:50   stamped a\r\n1   01:02:05:50   again\r\n");
}

TEST_F(Utilities, LogThatCannotOpenIsOnlyReported) {
	const std::string gameDir = bltest::StartEngine("lognoopen");
	LibVarSet("log", "1");
	std::filesystem::create_directories(gameDir + "/taken.log");  // a folder where the file should go
	Log_Open("taken.log");
	EXPECT_EQ(bltest::rec.printed(PRT_ERROR), "can't open the log file taken.log\n");
	EXPECT_EQ(Log_FilePointer(), nullptr);
}

}  // namespace

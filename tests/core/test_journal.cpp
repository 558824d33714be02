// The event journal: records read back as the events written, a recorded run replays from
// the file with its times and console lines, and damaged journals are refused before
// anything is allocated for or read past them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/events.h"
#include "home_files.h"

namespace {

struct MemorySource {
	std::string bytes;
	size_t pos = 0;
};

// Copies at most what is left, so pos stops at the end of bytes and the subtraction cannot wrap.
// With 3 bytes left, a request for 32 returns 3, and the next one returns 0: the short count is
// how the decoder learns that the data has ended.
int ReadMemory(void *context, void *buffer, int len) {
	MemorySource *src = (MemorySource *)context;
	const size_t n = std::min((size_t)len, src->bytes.size() - src->pos);
	memcpy(buffer, src->bytes.data() + src->pos, n);
	src->pos += n;
	return (int)n;
}

// Encodes only the fixed-size record. A caller that gives a length appends the data bytes itself,
// so a test can make the two disagree, as with a length of 100 followed by just "echo hi".
std::string Record(int time, int type, int value, int value2, int length) {
	sysEvent_t ev = {};
	ev.evTime = time;
	ev.evType = (sysEventType_t)type;
	ev.evValue = value;
	ev.evValue2 = value2;
	ev.evPtrLength = length;
	ev.evPtr = length ? (void *)&ev : nullptr;  // only its presence matters to the encoder
	byte out[JOURNAL_RECORD_SIZE];
	Com_JournalEncodeEvent(&ev, out);
	return std::string((const char *)out, sizeof(out));
}

// The length counts the terminating zero, which a console event must carry. The copy comes from
// the zone because whoever takes the event releases it with Z_Free.
void QueueLine(const std::string &text) {
	char *copy = (char *)Z_Malloc((int)text.size() + 1);
	memcpy(copy, text.c_str(), text.size() + 1);
	Sys_QueEvent(0, SE_CONSOLE, 0, 0, (int)text.size() + 1, copy);
}

class Journal : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		if (!com_journal)
			com_journal = Cvar_Get("journal", "0", CVAR_INIT | CVAR_PROTECTED);
	}
	// The cvar and the file handle are global and outlive the test, so both go back to their idle
	// state before another test asks for events.
	void TearDown() override {
		Cvar_Set("journal", "0");
		if (com_journalFile)
			FS_FCloseFile(com_journalFile);
		com_journalFile = 0;
	}
};

}  // namespace

TEST_F(Journal, RecordsAreLittleEndianWithTheirDataBehind) {
	// Each byte of this time differs, so a wrong byte order would show: 0x01020304 must be stored
	// as 04 03 02 01.
	const std::string rec = Record(0x01020304, SE_KEY, 178, 1, 0);
	ASSERT_EQ(rec.size(), 32u);
	EXPECT_EQ(rec.substr(0, 8), std::string("\x04\x03\x02\x01\x01\x00\x00\x00", 8));
	// The two values end at byte 16. With no data behind the record, the remaining half is all
	// zero.
	EXPECT_EQ(rec.substr(16), std::string(16, '\0'));

	MemorySource src;
	// The explicit count of 6 keeps the zero after "hello", which a plain string literal would
	// lose here.
	src.bytes = rec + Record(7, SE_CONSOLE, 0, 0, 6) + std::string("hello\0", 6);
	sysEvent_t ev;
	ASSERT_EQ(Com_JournalReadEvent(ReadMemory, &src, &ev), nullptr);
	EXPECT_EQ(ev.evTime, 0x01020304);
	EXPECT_EQ(ev.evType, SE_KEY);
	EXPECT_EQ(ev.evValue, 178);
	EXPECT_EQ(ev.evPtr, nullptr);
	ASSERT_EQ(Com_JournalReadEvent(ReadMemory, &src, &ev), nullptr);
	ASSERT_NE(ev.evPtr, nullptr);
	EXPECT_STREQ((const char *)ev.evPtr, "hello");
	EXPECT_EQ(ev.evPtrLength, 6);
	// The decoder allocated this text, and the caller owns it.
	Z_Free(ev.evPtr);
}

TEST_F(Journal, DamagedRecordsAreRefused) {
	const int blocksBefore = lftest::ZoneBlocks();
	struct Case {
		const char *what;
		std::string bytes;
		const char *error;
	} cases[] = {
	    {"a cut record", Record(1, SE_KEY, 1, 1, 0).substr(0, 31), "Error reading from journal file"},
	    {"no record at all", "", "Error reading from journal file"},
	    {"data past the end", Record(1, SE_CONSOLE, 0, 0, 100) + "echo hi", "past the end of the file"},
	    {"a negative length", Record(1, SE_CONSOLE, 0, 0, -5), "data length -5"},
	    {"a huge length", Record(1, SE_KEY, 0, 0, 0x7fffffff) + "x", "data length 2147483647"},
	    {"a console text without its end", Record(1, SE_CONSOLE, 0, 0, 5) + "hello", "without its end"},
	    {"a console event without text", Record(1, SE_CONSOLE, 0, 0, 0), "without its text"},
	    {"data on the end of a drain", Record(1, SE_NONE, 0, 0, 4) + "data", "end of the queue with 4 bytes"},
	};
	for (Case &c : cases) {
		MemorySource src;
		src.bytes = c.bytes;
		// Left unset on purpose of the check below: a refused record must still leave evPtr null,
		// so a caller never frees a stray pointer.
		sysEvent_t ev;
		const char *error = Com_JournalReadEvent(ReadMemory, &src, &ev);
		ASSERT_NE(error, nullptr) << c.what;
		EXPECT_NE(std::string(error).find(c.error), std::string::npos) << c.what << ": " << error;
		EXPECT_EQ(ev.evPtr, nullptr) << c.what;
		EXPECT_LE(src.pos, src.bytes.size());
	}
	EXPECT_EQ(lftest::ZoneBlocks(), blocksBefore);  // nothing kept from the refused data
}

TEST_F(Journal, AReplayGivesBackTheRecordedEventsAndIgnoresTheLiveQueue) {
	lftest::HomeGameDir();
	Cvar_Set("journal", "1");
	com_journalFile = FS_FOpenFileWrite("journal.dat");
	ASSERT_NE(com_journalFile, 0);

	QueueLine("echo journaled");
	Sys_QueEvent(0, SE_KEY, 'x', 1, 0, nullptr);
	Sys_QueEvent(0, SE_MOUSE, 4, -4, 0, nullptr);
	std::vector<sysEvent_t> recorded;
	std::vector<std::string> texts;
	// Three queued events, then the SE_NONE that reports an empty queue. That one is journaled as
	// well, so the replay needs the same four reads.
	for (int i = 0; i < 4; i++) {
		sysEvent_t ev = Com_GetRealEvent();
		recorded.push_back(ev);
		texts.push_back(ev.evPtr ? (const char *)ev.evPtr : "");
		if (ev.evPtr)
			Z_Free(ev.evPtr);
	}
	ASSERT_EQ(recorded[3].evType, SE_NONE);
	// The file has to be closed before it is opened again for reading through the same handle
	// variable.
	FS_FCloseFile(com_journalFile);

	Cvar_Set("journal", "2");
	ASSERT_GT(FS_FOpenFileRead("journal.dat", &com_journalFile, true), 0);
	QueueLine("echo live input");  // not part of the recorded run
	// Had the live queue been read, its console line would turn up among these four events and
	// break the comparison.
	for (int i = 0; i < 4; i++) {
		sysEvent_t ev = Com_GetRealEvent();
		EXPECT_EQ(ev.evTime, recorded[i].evTime) << i;
		EXPECT_EQ(ev.evType, recorded[i].evType) << i;
		EXPECT_EQ(ev.evValue, recorded[i].evValue) << i;
		EXPECT_EQ(ev.evValue2, recorded[i].evValue2) << i;
		EXPECT_EQ(ev.evPtr ? (const char *)ev.evPtr : "", texts[i]) << i;
		if (ev.evPtr)
			Z_Free(ev.evPtr);
	}
	EXPECT_EQ(texts[0], "echo journaled");

	// The recorded run ends here: reading on is fatal, and says why.
	EXPECT_EXIT(
	    {
		    dup2(STDERR_FILENO, STDOUT_FILENO);
		    Com_GetRealEvent();
	    },
	    [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }, "Error reading from journal file");
}

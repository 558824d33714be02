// The event journal with the real program: a run recorded with journal 1 replays with
// journal 2 to the same console output without any input, and a damaged journal is
// refused with a message and a failure status instead of being read past.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "program_runner.h"

namespace {

const char kInitDone[] = "--- Common Initialization Complete ---\n";

std::string AfterStartUp(const std::string &output) {
	const size_t at = output.find(kInitDone);
	return at == std::string::npos ? "" : output.substr(at);
}

int GetLong(const std::string &s, size_t at) {
	uint32_t v = 0;
	memcpy(&v, s.data() + at, 4);
	return (int)v;
}

void PutLong(std::string *s, size_t at, int v) {
	memcpy(s->data() + at, &v, 4);
}

// The offset of the first console record (type 5) of a journal.
size_t FirstConsoleRecord(const std::string &journal) {
	for (size_t at = 0; at + 32 <= journal.size(); at += 32 + (size_t)GetLong(journal, at + 16)) {
		if (GetLong(journal, at + 4) == 5)
			return at;
	}
	return std::string::npos;
}

}  // namespace

TEST(Journal, ARecordedRunReplaysToTheSameOutput) {
	const std::string home = lftest::MakeTempDir("journal-e2e");
	const std::vector<std::string> env = {"XDG_DATA_HOME=" + home};
	// No sockets: the port a run gets depends on what else runs, and would differ.
	const lftest::ProgramResult rec =
	    lftest::RunProgram("Lumenforge.server.x64", {"+set", "net_enabled", "0", "+set", "journal", "1"}, env,
	                       "echo hello journal\nset q 5\nprint q\nexec nosuch\nquit\n");
	ASSERT_FALSE(rec.timedOut) << rec.output;
	EXPECT_EQ(rec.exitCode, 0) << rec.output;
	EXPECT_NE(rec.output.find("Journaling events\n"), std::string::npos) << rec.output;

	const lftest::ProgramResult rep =
		    lftest::RunProgram("Lumenforge.server.x64", {"+set", "net_enabled", "0", "+set", "journal", "2"}, env);
	ASSERT_FALSE(rep.timedOut) << rep.output;
	EXPECT_EQ(rep.exitCode, 0) << rep.output;
	EXPECT_NE(rep.output.find("Replaying journaled events\n"), std::string::npos) << rep.output;
	const std::string recorded = AfterStartUp(rec.output);
	EXPECT_NE(recorded.find("hello journal\n"), std::string::npos) << rec.output;
	EXPECT_NE(recorded.find("q is \"5\""), std::string::npos) << rec.output;
	EXPECT_EQ(AfterStartUp(rep.output), recorded);
}

TEST(Journal, ADamagedJournalIsRefused) {
	const std::string home = lftest::MakeTempDir("journal-e2e");
	const std::vector<std::string> env = {"XDG_DATA_HOME=" + home};
	// No sockets: the port a run gets depends on what else runs, and would differ.
	const lftest::ProgramResult rec =
	    lftest::RunProgram("Lumenforge.server.x64", {"+set", "net_enabled", "0", "+set", "journal", "1"}, env, "echo recorded\nquit\n");
	ASSERT_EQ(rec.exitCode, 0) << rec.output;
	const std::string path = home + "/Lumenforge/base/journal.dat";
	const std::string journal = lftest::ReadFile(path);
	const size_t console = FirstConsoleRecord(journal);
	ASSERT_NE(console, std::string::npos);

	struct Case {
		const char *what;
		std::string bytes;
		const char *message;
	} cases[] = {
	    {"a length past the file", journal, "past the end of the file"},
	    {"a console text without its end", journal, "console text without its end"},
	    {"a cut record", journal.substr(0, console + 20), "Error reading from journal file"},
	};
	// A length that runs past the end of the file: cut the file short behind the record, as
	// a recorded run's journal may be far longer than any length an event may have.
	cases[0].bytes = journal.substr(0, console + 32 + (size_t)GetLong(journal, console + 16) + 64);
	PutLong(&cases[0].bytes, console + 16, 60000);
	const int length = GetLong(journal, console + 16);
	cases[1].bytes[console + 32 + (size_t)length - 1] = 'x';
	for (const Case &c : cases) {
		lftest::WriteFile(path, c.bytes);
		const lftest::ProgramResult rep =
		    lftest::RunProgram("Lumenforge.server.x64", {"+set", "net_enabled", "0", "+set", "journal", "2"}, env);
		EXPECT_FALSE(rep.timedOut) << c.what << rep.output;
		EXPECT_NE(rep.exitCode, 0) << c.what << rep.output;
		EXPECT_NE(rep.output.find(c.message), std::string::npos) << c.what << rep.output;
		EXPECT_EQ(rep.output.find("\nrecorded\n"), std::string::npos) << c.what;
	}
}

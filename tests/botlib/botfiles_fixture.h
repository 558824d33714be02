// The fixture of the character, weight and weapon tests: the in-memory files of the script
// tests under "botfiles/", every print kept as "<type>:" and its text, per-map memory kept
// until the fixture ends, a millisecond clock the test moves, and the library's random
// sequence restarted; the AI modules are shut down and every zone block checked at the end.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace bftest {

extern std::string printed;  // "<type>:text" of every print since the last Clear
extern int clockMs;          // what the import's MilliSeconds answers

class BotFiles : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	// Puts the files under botfiles/ (names as the loaders are given them).
	void Files(const std::map<std::string, std::string> &files);
	void Clear() { printed.clear(); }
};

// A file of the sample game's bot files (sample/botfiles/ in the source tree).
std::string SampleFile(const std::string &name);
// Puts every sample bot file under botfiles/.
void InstallSampleFiles();

}  // namespace bftest

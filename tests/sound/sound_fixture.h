// The sound tests' fixture: the engine core and the file system on fresh temporary roots
// (tests/filesystem's fixture), sound files written there by the project's generators
// (tools/make_wav.py and tools/make_ogg, whose options describe each file), an engine
// clock the test sets, and a look at a sound's stored samples.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../filesystem/fs_fixture.h"
#include "engine_fixture.h"
#include "sound/snd_local.h"

namespace sndtest {

// tools/make_wav.py OUT OPTIONS / make_ogg OUT OPTIONS (options split at spaces).
void MakeWav(const std::string &path, const std::string &options);
void MakeOgg(const std::string &path, const std::string &options);

// The clock s_clock reads while a SoundFiles test runs.
extern int now;

// Fresh roots with the file system started on them; the sound cvars back at their defaults,
// developer messages on, the clock at 1000. Files go under Game().
class SoundFiles : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	std::string Game() const { return roots_.baseGame(); }
	fstest::Roots roots_;
};

// The 16-bit values a record holds, chunk after chunk, and the number of chunks.
std::vector<short> StoredValues(const sfx_t *sfx, int *chunks = nullptr);

// Sets a cvar as the command line's set would (a cvar not registered yet takes the value as
// the user's, and its registration keeps it), whatever its latching or protection.
void Force(const char *name, const char *value);

// What a command line printed, colour escapes removed.
std::string Command(const std::string &line);

bool Contains(const std::string &text, const std::string &part);

}  // namespace sndtest

/*
 * Prepares and clears away the surroundings of each sound test. SetUp starts the engine and file
 * system and points s_clock at now; TearDown stops sound before the files. The remaining helpers
 * run the generator programs, gather stored samples and reach cvars and commands.
 */
#include "sound_fixture.h"

#include <cstdlib>
#include <stdexcept>

#include "engine_fixture.h"

namespace sndtest {

int now;

static int TestClock() {
	return now;
}

static void RunTool(const std::string &command) {
	if (system(command.c_str()) != 0)
		throw std::runtime_error("failed: " + command);
}

void MakeWav(const std::string &path, const std::string &options) {
	// The options stay outside the quotes so that the shell splits them into separate arguments.
	RunTool("python3 '" + std::string(LF_SOURCE_DIR) + "/tools/make_wav.py' '" + path + "' " + options);
}

void MakeOgg(const std::string &path, const std::string &options) {
	RunTool("'" + std::string(LF_TOOLS_DIR) + "/make_ogg' '" + path + "' " + options);
}

void SoundFiles::SetUp() {
	fstest::InitEngine();
	roots_ = fstest::MakeRoots("snd");
	fstest::StartFS(roots_);
	for (const char *name : {"s_init", "s_kHz", "com_soundMegs", "s_volume", "s_musicVolume"})
		if (Cvar_FindVar(name))
			Cvar_ForceReset(name);
	now = 1000;
	s_clock = TestClock;
}

void SoundFiles::TearDown() {
	S_Shutdown();
	SND_shutdown();
	fstest::StopFS();
}

std::vector<short> StoredValues(const sfx_t *sfx, int *chunks) {
	std::vector<short> values;
	int count = 0;
	for (const sndChunk_t *c = sfx->soundData; c; c = c->next, count++)
		values.insert(values.end(), c->sndChunk, c->sndChunk + c->size);
	if (chunks)
		*chunks = count;
	return values;
}

void Force(const char *name, const char *value) {
	// Cvar_Set2 runs in either case; an unknown cvar is first created as a user's own.
	if (!Cvar_FindVar(name))
		Cvar_Get(name, value, CVAR_USER_CREATED);
	Cvar_Set2(name, value, true);
}

std::string Command(const std::string &line) {
	return lftest::Plain(fstest::Exec(line));
}

bool Contains(const std::string &text, const std::string &part) {
	return text.find(part) != std::string::npos;
}

}  // namespace sndtest

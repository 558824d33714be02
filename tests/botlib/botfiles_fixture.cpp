// botfiles_fixture.cpp: see botfiles_fixture.h.
#include "botfiles_fixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "botlib/be_ai_char.h"
#include "botlib/be_ai_weap.h"
#include "botlib/be_ai_weight.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_random.h"
#include "script_fixture.h"

namespace bftest {

// Prints are joined with no separator, so type 1 "a" then type 3 "b" reads "1:a3:b" unless the
// texts bring their own newlines.
std::string printed;
int clockMs;

namespace {

std::vector<void *> hunks;

void Print(int type, const char *fmt, ...) {
	// A text of 2048 characters or more is cut to 2047.
	char text[2048];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	printed += std::to_string(type) + ":" + text;
}

void *Hunk(int size) {
	// The block is zeroed and stays valid until TearDown frees the whole list.
	void *p = calloc(1, (size_t)size);
	hunks.push_back(p);
	return p;
}

int Clock(void) {
	return clockMs;
}

}  // namespace

void BotFiles::SetUp() {
	sctest::Install();
	botimport.Print = Print;
	botimport.HunkAlloc = Hunk;
	botimport.MilliSeconds = Clock;
	printed.clear();
	clockMs = 1000;
	botDeveloper = 0;
	BotSeedRandom(1);
}

void BotFiles::TearDown() {
	BotShutdownWeaponAI();
	BotShutdownWeights();
	BotShutdownCharacters();
	LibVarDeAllocAll();
	// The count means something only after the modules and library variables have let go of their
	// zone blocks; hunk blocks are not in it and are freed below.
	EXPECT_EQ(sctest::fx.liveBlocks, 0) << "zone blocks left";
	for (void *p : hunks)
		free(p);
	hunks.clear();
}

void BotFiles::Files(const std::map<std::string, std::string> &files) {
	// A name given again replaces the earlier text, while files already put there under other
	// names stay.
	for (const auto &f : files)
		sctest::fx.files["botfiles/" + f.first] = f.second;
}

std::string SampleFile(const std::string &name) {
	std::ifstream in(std::string(LF_SOURCE_DIR) + "/sample/botfiles/" + name, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

void InstallSampleFiles() {
	for (const char *name : {"inv.h", "weapons.c", "chars.h", "bots/default_c.c", "bots/sample_c.c",
	                         "bots/sample_i.c", "bots/sample_w.c"}) {
		const std::string text = SampleFile(name);
		// An unreadable file comes back as empty text, so this catches it by name, and the loop
		// goes on to the remaining files.
		EXPECT_FALSE(text.empty()) << name;
		sctest::fx.files[std::string("botfiles/") + name] = text;
	}
}

}  // namespace bftest

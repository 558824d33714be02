// Reads a demo the way playback does, in the test's own process (the in-process client of
// client_fixture.h, its sample client game and the recording renderer), and keeps what
// the parser made of it: the config strings after the gamestate and every snapshot in
// order, with the drop error that ended it, if any, and what was printed.
#pragma once

#include <string>
#include <vector>

#include "client/cl_local.h"

namespace cltest {

struct DemoSnapshot {
	int serverTime, messageNum, deltaNum, snapFlags;
	std::vector<byte> areamask;
	playerState_t ps;
	std::vector<entityState_t> entities;
	// The same game state: time, flags, area mask, player and entities (not the numbering).
	bool SameGame(const DemoSnapshot &o) const;
};

struct ParsedDemo {
	std::vector<std::string> configstrings;  // all 1024, "" where unset
	std::vector<DemoSnapshot> snapshots;
	std::string error;   // the drop error's text, "" when the demo ended cleanly
	std::string output;  // printed while it played, without colour escapes
};

// Plays "demos/NAME.dm_*" (the name as `demo` takes it) to its end as a time demo.
ParsedDemo ParseDemo(const std::string &name);

}  // namespace cltest

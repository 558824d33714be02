// gl_host.h: a host's view of the OpenGL calls a renderer library makes. Install puts an
// entry of its own into import slot 51 that, with counting on, hands the library for every
// name of its tables a stand-in that counts the call and forwards it to the driver's
// function (without counting, the driver's functions themselves). A state-setting call is
// also compared with what the layer saw last set for that state: one that sets what is set
// already counts as redundant. ClearLoop is the bare frame on the library's own context:
// clear the window and swap. Used by renderhost; one library at a time.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "renderer/common/tr_public.h"

namespace glhost {

struct Counts {
	long long calls = 0;      // every call through the layer
	long long draws = 0;      // glDrawArrays and glDrawElements
	long long stateCalls = 0; // calls the layer compares with the state it saw
	long long redundant = 0;  // of those, calls that changed nothing
	std::map<std::string, long long> byName, redundantByName;
};

// Wraps slot 51 (keeping the entry it held for the driver's functions).
void Install(refimport_t *ri, bool counting);
// The counts since the last call (or Install), which start again from zero. The state the
// layer compares with is kept.
Counts Take();
// Frames of the bare loop on the current context: the window's framebuffer (width x height)
// cleared to the colour, colour and depth, then the swap (the window layer's). What the
// loop changed of the library's state (bindings, draw buffer, viewport, scissor, depth
// writes, clear colour) goes back as it was. False (with the reason) without the driver's functions.
bool ClearLoop(int frames, const float rgba[4], int width, int height, void (*swap)(void), char *error,
               size_t size);

}  // namespace glhost

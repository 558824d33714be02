// gl_fake.h: a recording OpenGL for the OpenGL library, with no driver: GetProcAddress
// (import slot 51) answers every name of the library's six tables with a stand-in that
// records the call with its numeric arguments, unless the test made the name missing.
// glGetString, glGetIntegerv, glGetError, the name generators, glRenderbufferStorageMultisample
// and glCheckFramebufferStatus answer from the state below; glGetBooleanv answers true;
// glProgramStringARB keeps its text; glReadPixels writes rows at the pack alignment's
// stride (depth reads: the depth below); every other call only records.
// FillWindow stands in for the window slots (46 to 50):
// a window of the configured size and no gamma ramps.
// Used by the OpenGL tests and the command-list fuzz target; one fake at a time.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "renderer/common/tr_public.h"

namespace glfake {

struct Call {
	std::string name;
	// Integers and floats in order; pointers as 0. glTexImage2D adds the first texel's
	// four bytes (-1 each without pixels).
	std::vector<double> args;
};

struct State {
	std::vector<Call> calls;
	bool record = true;                 // false: calls are answered but not kept (fuzzing)
	std::set<std::string> missing;      // names GetProcAddress answers null for
	std::string vendor = "Lumenforge";
	std::string renderer = "fake renderer\n";
	std::string version = "2.1 fake";
	std::string extensions;
	bool nullExtensions = false;        // glGetString(GL_EXTENSIONS) answers null
	std::map<int, int> integers;        // glGetIntegerv answers by name (others 0)
	std::deque<int> errors;             // glGetError answers, taken in order; 0 once empty
	// The error the next glGetError answers after the first glRenderbufferStorageMultisample
	// of a sample count (before the queue above).
	std::map<int, int> storageErrors;
	int framebufferStatus = 0x8CD5;     // glCheckFramebufferStatus's answer (complete)
	unsigned nextTexture = 1;           // also the framebuffer and renderbuffer names
	unsigned nextProgram = 1;
	bool bufferNames = false;           // glGenBuffersARB answers names (else leaves them 0)
	int bufferDataError = 0;            // the next glGetError's answer after a glBufferDataARB
	// Program texts by name as glProgramStringARB loaded them (under the name bound to its
	// target); a text holding rejectProgram (when not empty) is refused: the next query of
	// GL_PROGRAM_ERROR_POSITION_ARB answers 0.
	std::map<unsigned, std::string> programTexts;
	std::string rejectProgram;
	float depth = 1.0f;                 // what a depth read answers
	int width = 320, height = 240;      // the window FillWindow makes
	bool stereo = false;                // with a stereo pixel format
	int windowInits = 0, windowShutdowns = 0, swaps = 0;
};
extern State state;

// The defaults: no calls, the integers of a small driver (4096 texture size, 8 image and
// 16 combined units, 4 multitexture units, anisotropy 16, program texts accepted: error
// position -1) and every extension the library looks for.
void Reset();
// The extension string that names every extension the library looks for.
std::string AllExtensions();
void *GetProcAddress(const char *name);
// Points slots 46 to 50 at the fake window.
void FillWindow(refimport_t *ri);

// The calls of that name, and their count.
std::vector<Call> Calls(const std::string &name);
int Count(const std::string &name);
// The names of the calls in order, from a position of state.calls on.
std::vector<std::string> Names(size_t from = 0);

}  // namespace glfake

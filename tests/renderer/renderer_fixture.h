// The renderer libraries as the client loads them, for the renderer tests: the engine
// core with a hunk large enough for the per-frame block, the SDL window layer on the
// test's own Xvfb display (Mesa's llvmpipe and lavapipe), and an import table filled from
// the engine's services whose slots are wrapped to record what the library asked for.
// Errors the library raises through its import unwind to the test (RENDERER_RAISES).
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "renderer/common/tr_public.h"
#include "ref_host.h"
#include "renderer/null/tr_null_public.h"

namespace rtest {

struct CvarCall {
	std::string name, value, mins, maxs;  // a null range bound records as "-"
	int flags;
	int type;
	int group;
	bool described;
	std::string description;
};

struct Print {
	int level;
	std::string text;
};

// What the library did through its imports since the test began.
struct Record {
	std::vector<Print> prints;
	std::vector<CvarCall> cvars;  // Cvar_Get calls, in order
	std::vector<std::string> commandsAdded;
	std::vector<std::string> commandsRemoved;
	std::vector<int> hunkAllocs;
	int freeAlls = 0;
	int windowInits = 0;
	std::vector<bool> windowShutdowns;  // each with its unload flag
	int errorLevel = -1;
	std::string errorText;
	jmp_buf *errorJump = nullptr;
	// Set by tests before a registration: the window's answers are changed to these.
	int gammaSupport = -1;  // -1 leaves GLimp_InitGamma's answer
	bool stereo = false;
};
extern Record rec;

// Sets a cvar with force, creating it when missing.
void Force(const char *name, const char *value);

class RendererTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	// Binds a library ("vulkan", "opengl", "null") with this version; null when refused.
	refexport_t *Load(const char *kind, int version = 8);
	void Register();
	// The null library's record of its last executed list.
	const nullRecord_t *Null();
	// Everything printed at a level (any level when -1), joined.
	std::string Printed(int level = -1) const;

	refimport_t ri_ = {};
	refexport_t *re_ = nullptr;
	glconfig_t config_ = {};
	void *handle_ = nullptr;
};

}  // namespace rtest

// Runs stmt; true when the library raised an error through its import slot (its level and
// text are then in rtest::rec).
#define RENDERER_RAISES(stmt)                     \
	([&]() -> bool {                              \
		jmp_buf rtest_jb;                         \
		rtest::rec.errorJump = &rtest_jb;         \
		if (setjmp(rtest_jb)) {                   \
			rtest::rec.errorJump = nullptr;       \
			return true;                          \
		}                                         \
		stmt;                                     \
		rtest::rec.errorJump = nullptr;           \
		return false;                             \
	}())

// The engine core and the platform's SDL parts for the SDL tests. Each test process runs
// on a display of its own (tools/with-xvfb.sh starts Xvfb for it) with Mesa's software
// drivers, and SDL's disk audio driver writing into a file of the test's choosing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "core/events.h"
#include "engine_fixture.h"
#include "platform/sdl/sdl_public.h"

namespace sdltest {

// Brings the core up (once), with developer messages on and the video cvars registered.
void InitEngine();

// Sets a cvar with force, whatever its latching or protection.
void Force(const char *name, const char *value);

// The engine events queued so far, oldest first (the queue is left empty).
struct Event {
	sysEventType_t type;
	int value, value2, time;
	bool operator==(const Event &o) const {
		return type == o.type && value == o.value && value2 == o.value2;
	}
};
std::vector<Event> DrainEvents();
std::string Describe(const std::vector<Event> &events);

// A windowed OpenGL window of the mode on the software renderer, through the import table.
class GLWindowTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	refimport_t ri_ = {};
	glconfig_t config_ = {};
};

}  // namespace sdltest

/*
 * Starts the engine core once per process and gives each OpenGL test its own window through the
 * renderer import table. The window fixture runs InitEngine first, forces its cvars next and only
 * then calls GLimp_Init, which reads them. The event helpers empty the engine's queue and turn
 * events into text for failure messages.
 */
#include "sdl_fixture.h"

#include <cstdlib>

#include "client/cl_ref.h"
#include "keep_drivers.h"

namespace sdltest {

void InitEngine() {
	static bool done;
	if (done)
		return;
	done = true;
	// Mesa's software drivers, whatever else the machine has.
	setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
	// The final 0 keeps a value already set in the environment.
	setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
	setenv("SDL_VIDEODRIVER", "x11", 0);
	setenv("SDL_AUDIODRIVER", "disk", 0);
	lftest::KeepDriversMapped();
	lftest::InitCore();
	Force("developer", "1");
	CL_InitVideoCvars();
}

void Force(const char *name, const char *value) {
	if (!Cvar_FindVar(name))
		Cvar_Get(name, value, 0);
	Cvar_Set2(name, value, true);
}

std::vector<Event> DrainEvents() {
	std::vector<Event> events;
	for (;;) {
		const sysEvent_t ev = Com_GetSystemEvent();
		if (ev.evType == SE_NONE)
			break;
		events.push_back({ev.evType, ev.evValue, ev.evValue2, ev.evTime});
		// The payload is not copied into Event, so it is freed here or it would leak.
		if (ev.evPtr)
			Z_Free(ev.evPtr);
	}
	return events;
}

std::string Describe(const std::vector<Event> &events) {
	std::string s;
	for (const Event &e : events)
		s += "(" + std::to_string(e.type) + "," + std::to_string(e.value) + "," + std::to_string(e.value2) + ")";
	return s;
}

void GLWindowTest::SetUp() {
	InitEngine();
	Force("r_fullscreen", "0");
	Force("r_mode", "3");
	Force("r_allowSoftwareGL", "0");
	Sys_FillRendererImports(&ri_);
	ri_.GLimp_Init(&config_);
	ASSERT_NE(GLimp_Window(), nullptr);
}

void GLWindowTest::TearDown() {
	ri_.GLimp_Shutdown(true);
	EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

}  // namespace sdltest

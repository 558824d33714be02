/*
 * Starts the engine core once per process, collects redirected prints and spaces errors apart in
 * time. Captures share one static string, so a new capture clears the text of one still alive.
 */
#include "network_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace lfnet {

void InitCore() {
	static bool done;
	if (done)
		return;
	done = true;
	Z_InitSmallZoneMemory();
	Cvar_Init();
	Cbuf_Init();
	constexpr int zoneBytes = 16 * 1024 * 1024;
	Z_InitMemory((byte *)calloc(zoneBytes, 1), zoneBytes);
	Cmd_Init();
	com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
	com_verbose = Cvar_Get("verbose", "0", CVAR_TEMP);
	com_buildScript = Cvar_Get("com_buildScript", "0", 0);
	Cvar_Get("com_errorMessage", "", CVAR_ROM | CVAR_NORESTART);
}

static std::string g_captured;

static void Flush(const char *text) {
	g_captured += text;
}

PrintCapture::PrintCapture() {
	g_captured.clear();
	buffer_[0] = '\0';
	Com_BeginRedirect(buffer_, sizeof(buffer_), Flush);
}

PrintCapture::~PrintCapture() {
	Com_EndRedirect();
}

std::string PrintCapture::text() {
	// Takes over what still sits in the buffer, then empties it so that a second call does not
	// append the same text again.
	g_captured += buffer_;
	buffer_[0] = '\0';
	return g_captured;
}

void SpaceErrors() {
	using clock = std::chrono::steady_clock;
	static clock::time_point last;
	const auto now = clock::now();
	// If the last call ended 50 ms ago, this sleeps the remaining 70 ms.
	if (now - last < std::chrono::milliseconds(120))
		std::this_thread::sleep_for(std::chrono::milliseconds(120) - (now - last));
	// Read again after the sleep, so the next gap counts from its end.
	last = clock::now();
}

// Every test of this program runs with the core up.
class CoreEnvironment : public ::testing::Environment {
public:
	void SetUp() override { InitCore(); }
};

// The initializer registers the environment before main runs; googletest then owns and deletes it.
static ::testing::Environment *const g_coreEnvironment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace lfnet

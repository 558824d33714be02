#include "engine_fixture.h"

#include <cstdlib>

namespace lftest {

int SteppingErrorClock() {
	static int now;
	return now += 1000;
}

void InitCore() {
	static bool done;
	if (done)
		return;
	done = true;
	com_errorClock = SteppingErrorClock;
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
	constexpr int hunkBytes = 8 * 1024 * 1024;
	Hunk_InitMemory((byte *)calloc(hunkBytes, 1), hunkBytes);
	Hunk_Clear();
}

static std::string g_captured;

static void Flush(const char *text) {
	g_captured += text;
}

PrintCapture::PrintCapture() {
	g_captured.clear();
	Com_BeginRedirect(buffer_, sizeof(buffer_), Flush);
}

PrintCapture::~PrintCapture() {
	Com_EndRedirect();
}

std::string Plain(const std::string &text) {
	std::string out;
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == '^' && i + 1 < text.size() && text[i + 1] != '^') {
			i++;
			continue;
		}
		out += text[i];
	}
	return out;
}

const std::string &PrintCapture::text() {
	// Move what is buffered so far into the captured text.
	g_captured += buffer_;
	buffer_[0] = '\0';
	return g_captured;
}

}  // namespace lftest

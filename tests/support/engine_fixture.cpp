/*
 * Brings the zones, cvars, command buffer and hunk up once per process, and reads printed text
 * back through the engine's print redirect. The redirect hands full buffers to Flush, which
 * appends them to one shared string, and text() adds what the buffer still holds. ZoneBlocks uses
 * such a capture to take its counts out of the zone report.
 */
#include "engine_fixture.h"

#include <cstdlib>

namespace lftest {

int SteppingErrorClock() {
	static int now;
	return now += 1000;
}

void InitCore(int hunkMegs) {
	static bool done;
	if (done || com_fullyInitialized)  // the whole engine runs already: nothing to bring up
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
	const int hunkBytes = hunkMegs * 1024 * 1024;
	Hunk_InitMemory((byte *)calloc(hunkBytes, 1), hunkBytes);
	Hunk_Clear();
}

static std::string g_captured;

static void Flush(const char *text) {
	g_captured += text;
}

PrintCapture::PrintCapture() {
	// The string is shared between captures, so a second one begun while another lives would wipe
	// what the first had gathered.
	g_captured.clear();
	Com_BeginRedirect(buffer_, sizeof(buffer_), Flush);
}

PrintCapture::~PrintCapture() {
	Com_EndRedirect();
}

std::string Plain(const std::string &text) {
	std::string out;
	for (size_t i = 0; i < text.size(); i++) {
		// The caret goes together with the character behind it: "^1red" gives "red". Of two carets
		// in a row the first is kept, and so is a caret that ends the text.
		if (text[i] == '^' && i + 1 < text.size() && text[i + 1] != '^') {
			i++;
			continue;
		}
		out += text[i];
	}
	return out;
}

static int NumberBefore(const std::string &text, const std::string &suffix) {
	const size_t end = text.find(suffix);
	size_t start = end;
	while (end != std::string::npos && start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
		start--;
	// A missing suffix or one without digits before it gives a value far below zero, which cannot
	// pass for a real count in ZoneBlocks' sum.
	return end == std::string::npos || start == end ? -1000000 : std::stoi(text.substr(start, end - start));
}

int ZoneBlocks() {
	std::string report;
	{
		PrintCapture capture;
		Z_Meminfo("");
		report = capture.text();
	}
	return NumberBefore(report, " main zone blocks") + NumberBefore(report, " small zone blocks");
}

const std::string &PrintCapture::text() {
	// Move what is buffered so far into the captured text.
	g_captured += buffer_;
	// Emptied so that the next flush does not append the same text a second time.
	buffer_[0] = '\0';
	return g_captured;
}

}  // namespace lftest

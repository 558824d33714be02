/*
 * Plays a demo through the in-process client and copies out what was parsed. ParseDemo puts
 * CapturingReader in place of the normal demo reader; the two share g_parsed, which points at
 * ParseDemo's local result only while it runs.
 */
#include "demo_capture.h"

#include <cstring>

#include "client_fixture.h"

namespace cltest {

namespace {

ParsedDemo *g_parsed;

// The reader playback calls while the client game's clock runs, keeping each snapshot.
void CapturingReader() {
	CL_ReadDemoMessage();
	if (!g_parsed || !clc.demoplaying || !(clc.eventMask & EM_SNAPSHOT))
		return;
	DemoSnapshot s;
	s.serverTime = cl.snap.serverTime;
	s.messageNum = cl.snap.messageNum;
	s.deltaNum = cl.snap.deltaNum;
	s.snapFlags = cl.snap.snapFlags;
	s.areamask.assign(cl.snap.areamask, cl.snap.areamask + cl.snap.areamaskLen);
	s.ps = cl.snap.ps;
	// The entities lie in a ring, so the mask wraps the index; they are copied because later
	// snapshots reuse the slots.
	for (int i = 0; i < cl.snap.numEntities; i++)
		s.entities.push_back(cl.parseEntities[(cl.snap.parseEntitiesNum + i) & PARSE_ENTITIES_MASK]);
	g_parsed->snapshots.push_back(std::move(s));
}

}  // namespace

bool DemoSnapshot::SameGame(const DemoSnapshot &o) const {
	// Comparing the sizes first keeps the loop below within both lists.
	if (serverTime != o.serverTime || snapFlags != o.snapFlags || areamask != o.areamask ||
	    memcmp(&ps, &o.ps, sizeof(ps)) || entities.size() != o.entities.size())
		return false;
	for (size_t i = 0; i < entities.size(); i++)
		if (memcmp(&entities[i], &o.entities[i], sizeof(entityState_t)))
			return false;
	return true;
}

ParsedDemo ParseDemo(const std::string &name) {
	ParsedDemo parsed;
	g_parsed = &parsed;
	cl_demoReader = CapturingReader;
	Cvar_Set("timeDemo", "1");
	{
		lftest::PrintCapture capture;
		bool failed = LF_RAISES_ERROR(Exec("demo " + name));
		// Taken before any frame is pumped, so later changes by server commands are not in them.
		if (!failed && clc.demoplaying)
			for (int i = 0; i < MAX_CONFIGSTRINGS; i++)
				parsed.configstrings.push_back(CL_ConfigString(i));
		for (int i = 0; !failed && i < 100000 && cls.state != CA_DISCONNECTED; i++)
			failed = LF_RAISES_ERROR(PumpClient(1));
		if (failed)
			parsed.error = ErrorMessage();
		parsed.output = lftest::Plain(capture.text());
	}
	// A demo that failed to start still gets its full set of empty strings.
	parsed.configstrings.resize(MAX_CONFIGSTRINGS);
	Cvar_Set("timeDemo", "0");
	Cvar_Set("sv_killServer", "0");
	cl_demoReader = CL_ReadDemoMessage;
	g_parsed = nullptr;
	return parsed;
}

}  // namespace cltest

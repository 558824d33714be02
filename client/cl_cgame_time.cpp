// cl_cgame_time.cpp: the server time the client game renders, decided once per client
// frame. The first full snapshot makes the connection active; from then on the client
// keeps an estimate of server time minus real time (the delta), renders real time plus
// the delta less a fixed nudge (or plus a share of the median ping), never lets the
// rendered time run backwards, and corrects the delta in the frames in which snapshots
// arrived: a reset on a jump of more than 500 ms, halfway on one of more than 100 ms,
// else a slow drift (down 2 when the frame ran ahead of the newest snapshot, up 1
// otherwise). While a demo plays the time instead drives the demo reader, in steps of
// 50 ms of game time a frame when the demo is timed.
//
// Snapshot times come from the server: the sums and differences with them are taken in
// 64 bits, and a time kept is the 32-bit wrap of the result.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "client/cl_local.h"
#include "platform/sys.h"

cvar_t *cl_autoNudge, *cl_timeNudge, *cl_showTimeDelta, *cl_activeAction;
void (*cl_demoReader)(void) = CL_ReadDemoMessage;

constexpr int RESET_TIME = 500;        // a delta jump above this starts again
constexpr int FAST_TIME = 100;         // ... above this moves halfway
constexpr int EXTRAPOLATE_MARGIN = 5;  // the frame came this close to the newest snapshot
constexpr int TIMEDEMO_STEP = 50;      // game time of one timed-demo frame

static inline int Wrap(int64_t v) {
	return (int)(int32_t)(uint32_t)(uint64_t)v;
}

static void CL_AdjustTimeDelta(void) {
	const int newDelta = Wrap((int64_t)cl.snap.serverTime - cls.realtime);
	const int64_t deltaDelta = std::llabs((int64_t)newDelta - cl.serverTimeDelta);
	const bool show = cl_showTimeDelta->integer != 0;

	if (deltaDelta > RESET_TIME) {
		cl.serverTimeDelta = newDelta;
		cl.oldServerTime = cl.snap.serverTime;
		cl.serverTime = cl.snap.serverTime;
		if (show)
			Com_Printf("<RESET> ");
	} else if (deltaDelta > FAST_TIME) {
		if (show)
			Com_Printf("<FAST> ");
		cl.serverTimeDelta = Wrap(((int64_t)newDelta + cl.serverTimeDelta) >> 1);
	} else if (com_timescale->value == 0.0f || com_timescale->value == 1.0f) {
		// A slow drift, only at the normal speed (or a paused demo): the time ahead of the
		// newest snapshot shrinks, else the rendered time creeps towards the server's.
		if (cl.extrapolatedSnapshot) {
			cl.extrapolatedSnapshot = 0;
			cl.serverTimeDelta = Wrap((int64_t)cl.serverTimeDelta - 2);
		} else {
			cl.serverTimeDelta = Wrap((int64_t)cl.serverTimeDelta + 1);
		}
	}
	if (show)
		Com_Printf("%i ", cl.serverTimeDelta);
}

static void CL_FirstSnapshot(void) {
	if (cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE)
		return;
	cls.state = CA_ACTIVE;
	CL_ResetOldGame();
	cl.oldServerTime = cl.snap.serverTime;
	cl.serverTimeDelta = Wrap((int64_t)cl.snap.serverTime - cls.realtime);
	clc.timeDemoBaseTime = cl.snap.serverTime;
	if (cl_activeAction->string[0]) {
		Cbuf_AddText(cl_activeAction->string);
		Cbuf_AddText("\n");
		Cvar_Set("activeAction", "");
	}
}

// The share of the median ping by which the time moves ahead, from the snapshots of the
// ring with a ping of 1 to 998 (0 or 999 and above mean none was measured).
static int CL_AutoNudge(void) {
	int pings[PACKET_BACKUP];
	int count = 0;
	for (const clSnapshot_t &snap : cl.snapshots)
		if (snap.ping >= 1 && snap.ping <= 998)
			pings[count++] = snap.ping;
	if (!count)
		return 0;
	std::sort(pings, pings + count);
	const float median = count & 1 ? (float)pings[count / 2] : (float)((pings[count / 2 - 1] + pings[count / 2]) * 0.5);
	const float share = median * cl_autoNudge->value;
	return (int)(share + 0.5);
}

// Reads demo messages until the newest snapshot is ahead of the rendered time.
static void CL_RunDemo(void) {
	if (com_timedemo->integer) {
		if (!clc.timeDemoStart)
			clc.timeDemoStart = Sys_Milliseconds();
		clc.timeDemoFrames++;
		cl.serverTime = Wrap((int64_t)clc.timeDemoBaseTime + (int64_t)clc.timeDemoFrames * TIMEDEMO_STEP);
	}
	while (cl.serverTime >= cl.snap.serverTime) {
		cl_demoReader();
		if (cls.state != CA_ACTIVE)
			return;
	}
}

void CL_SetCGameTime(void) {
	if (cls.state != CA_ACTIVE) {
		if (cls.state != CA_PRIMED)
			return;
		if (clc.demoplaying) {
			// The first frame after the demo started only gets the renderer ready.
			if (!clc.firstDemoFrameSkipped) {
				clc.firstDemoFrameSkipped = 1;
				return;
			}
			cl_demoReader();
		}
		if (cl.newSnapshots) {
			cl.newSnapshots = 0;
			CL_FirstSnapshot();
		}
		if (cls.state != CA_ACTIVE)
			return;
	}

	if (!cl.snap.valid)
		Com_Error(ERR_DROP, "CL_SetCGameTime: !cl.snap.valid");

	// A paused local game holds time still.
	if (sv_paused->integer && CL_CheckPaused() && com_sv_running->integer)
		return;

	if (cl.snap.serverTime < cl.oldFrameServerTime)
		Com_Error(ERR_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
	cl.oldFrameServerTime = cl.snap.serverTime;

	if (clc.demoplaying && com_timescale->value == 0.0f) {
		// A paused demo: the rendered time stays where it is.
		cl.serverTimeDelta = Wrap((int64_t)cl.serverTimeDelta - cls.frametime);
		cl.newSnapshots = 0;
		CL_RunDemo();
		return;
	}

	const int64_t t = (int64_t)cls.realtime + cl.serverTimeDelta;
	if (cl_autoNudge->value != 0.0f)
		cl.serverTime = Wrap(t + CL_AutoNudge());
	else
		cl.serverTime = Wrap(t - cl_timeNudge->integer);
	if (cl.serverTime < cl.oldServerTime)
		cl.serverTime = cl.oldServerTime;
	cl.oldServerTime = cl.serverTime;

	if (t >= (int64_t)cl.snap.serverTime - EXTRAPOLATE_MARGIN)
		cl.extrapolatedSnapshot = 1;

	if (cl.newSnapshots) {
		cl.newSnapshots = 0;
		if (!clc.demoplaying) {
			CL_AdjustTimeDelta();
			return;
		}
	} else if (!clc.demoplaying) {
		return;
	}
	CL_RunDemo();
}

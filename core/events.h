// events.h: timed system events (events.cpp): the platform's queue, the pushed-event queue
// that the event clock fills, the event loop, and the journal that records a run's events
// to "journal.dat" and replays them. Com_EventLoop, Com_Milliseconds and Com_InitPushEvents
// are declared with the life cycle in common.h.
#pragma once

#include "shared/y_shared.h"
#include "shared/y_netadr.h"

struct msg_t;

enum sysEventType_t : int {
	SE_NONE = 0,          // end of the queue; its time is the current time
	SE_KEY = 1,           // value: key number, value2: down (1) or up (0)
	SE_CHAR = 2,          // value: character
	SE_MOUSE = 3,         // value, value2: relative x and y motion
	SE_JOYSTICK_AXIS = 4, // value: axis, value2: axis value
	SE_CONSOLE = 5,       // data: a terminated text line
	SE_MAX
};

struct sysEvent_t {
	int evTime;             // ms of the system clock
	sysEventType_t evType;
	int evValue;
	int evValue2;
	int evPtrLength;        // bytes of data, with the text's terminator
	void *evPtr;            // a zone block owned by the event, or null
};

constexpr int MAX_QUED_EVENTS = 128;
constexpr int MAX_PUSHED_EVENTS = 256;
constexpr int JOURNAL_RECORD_SIZE = 32;
// No event this engine queues carries more than a console line; the journal reader refuses
// anything beyond this, so a damaged length can never ask for a huge block.
constexpr int MAX_JOURNAL_EVENT_DATA = 65536;

// The name that overflow messages print ("SE_UNKNOWN" for any other type).
const char *Com_EventTypeName(int type);

// Queues an event; evTime 0 means now. The queue owns ptr, which must be a zone block.
void Sys_QueEvent(int evTime, sysEventType_t evType, int value, int value2, int ptrLength, void *ptr);
// The oldest queued event; with none, the platform's pending input and one typed line
// are queued first; with still none, an SE_NONE event of the current time.
sysEvent_t Com_GetSystemEvent(void);
// Com_GetSystemEvent, or the journal's next event while `journal` 2 replays; `journal` 1
// records every event it hands out.
sysEvent_t Com_GetRealEvent(void);

// Hands one packet to the server; with com_speeds 3 it prints the time taken.
void Com_RunAndTimeServerPacket(const netadr_t *from, msg_t *msg);

// ---- Journal records ---------------------------------------------------------------------------
// The 32-byte little-endian record of an event (its data follows it in the file).
void Com_JournalEncodeEvent(const sysEvent_t *ev, byte out[JOURNAL_RECORD_SIZE]);
// A source of journal bytes: returns how many of len bytes it copied into buffer.
typedef int (*journalRead_t)(void *context, void *buffer, int len);
// Reads one event and its data (a new zone block) from source. Returns null on success,
// else what is wrong with the journal; the event then owns nothing. Nothing beyond what
// the source holds is ever read or allocated for.
const char *Com_JournalReadEvent(journalRead_t read, void *context, sysEvent_t *ev);

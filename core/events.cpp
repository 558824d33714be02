// events.cpp: system events and the event loop. The platform queues timed events into a
// ring of 128 (mouse motion merges into a mouse event still waiting); the event clock
// Com_Milliseconds drains that ring up to its SE_NONE end and parks what it took in a
// second ring of 256, which the event loop empties first, so reading the clock never
// loses input. The loop hands keys, characters and motion to the client, console lines
// to the command buffer, and after the last event delivers the loopback packets.
//
// The journal: with `journal` 1 every event handed out (the SE_NONE ends of each drain
// included) is written as a 32-byte record plus its data to journal.dat; with `journal` 2
// events come from that file instead of the system, so a run replays with the same times
// and console lines. The replay treats the file as outside input: lengths and console
// texts are checked before anything is allocated or handed on.

#include "core/events.h"

#include "client/client.h"
#include "core/common.h"
#include "network/msg.h"
#include "network/net.h"
#include "platform/sys.h"
#include "server/server.h"

// Both rings: ever-increasing counters, slot = counter modulo the size.
static sysEvent_t eventQue[MAX_QUED_EVENTS];
static sysEvent_t *lastEvent;
static unsigned eventHead, eventTail;

static sysEvent_t com_pushedEvents[MAX_PUSHED_EVENTS];
static unsigned com_pushedEventsHead, com_pushedEventsTail;

static_assert((MAX_QUED_EVENTS & (MAX_QUED_EVENTS - 1)) == 0, "ring sizes are powers of two");
static_assert((MAX_PUSHED_EVENTS & (MAX_PUSHED_EVENTS - 1)) == 0, "ring sizes are powers of two");

constexpr int MAX_LOOPBACK_MSGLEN = MAX_MSGLEN_BUF;  // room for a reassembled message

const char *Com_EventTypeName(int type) {
	static const char *const names[SE_MAX] = {"SE_NONE", "SE_KEY", "SE_CHAR", "SE_MOUSE", "SE_JOYSTICK_AXIS",
	                                          "SE_CONSOLE"};
	if (type < 0 || type >= SE_MAX)
		return "SE_UNKNOWN";
	return names[type];
}

// ---- The system queue ------------------------------------------------------------------------------

void Sys_QueEvent(int evTime, sysEventType_t evType, int value, int value2, int ptrLength, void *ptr) {
	if (evTime == 0)
		evTime = Sys_Milliseconds();

	// Motion piles up between frames; one summed event is all the client needs.
	if (evType == SE_MOUSE && eventHead != eventTail && lastEvent && lastEvent->evType == SE_MOUSE) {
		lastEvent->evValue += value;
		lastEvent->evValue2 += value2;
		lastEvent->evTime = evTime;
		return;
	}

	if (eventHead - eventTail >= MAX_QUED_EVENTS) {
		Com_Printf("%s(type=%s,keys=(%i,%i),time=%i): overflow\n", "Sys_QueEvent", Com_EventTypeName(evType),
		           value, value2, evTime);
		sysEvent_t *oldest = &eventQue[eventTail & (MAX_QUED_EVENTS - 1)];
		if (oldest->evPtr)
			Z_Free(oldest->evPtr);
		oldest->evPtr = nullptr;
		eventTail++;
	}

	sysEvent_t *ev = &eventQue[eventHead & (MAX_QUED_EVENTS - 1)];
	eventHead++;
	ev->evTime = evTime;
	ev->evType = evType;
	ev->evValue = value;
	ev->evValue2 = value2;
	ev->evPtrLength = ptrLength;
	ev->evPtr = ptr;
	lastEvent = ev;
}

sysEvent_t Com_GetSystemEvent(void) {
	if (eventHead != eventTail)
		return eventQue[eventTail++ & (MAX_QUED_EVENTS - 1)];

	Sys_SendKeyEvents();
	const char *s = Sys_ConsoleInput();
	if (s) {
		const int len = (int)strlen(s) + 1;
		char *b = (char *)Z_Malloc(len);
		memcpy(b, s, (size_t)len);
		Sys_QueEvent(0, SE_CONSOLE, 0, 0, len, b);
	}
	if (eventHead != eventTail)
		return eventQue[eventTail++ & (MAX_QUED_EVENTS - 1)];

	sysEvent_t ev = {};
	ev.evTime = Sys_Milliseconds();
	return ev;
}

// ---- Journal records -----------------------------------------------------------------------------

static void Com_PutLittleLong(byte *p, int v) {
	const uint32_t u = (uint32_t)v;
	p[0] = (byte)u;
	p[1] = (byte)(u >> 8);
	p[2] = (byte)(u >> 16);
	p[3] = (byte)(u >> 24);
}

static int Com_GetLittleLong(const byte *p) {
	return (int)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

void Com_JournalEncodeEvent(const sysEvent_t *ev, byte out[JOURNAL_RECORD_SIZE]) {
	// Bytes 20..31 are the unused word and the in-memory data pointer of older writers;
	// they are always written as zero here and ignored when read.
	memset(out, 0, JOURNAL_RECORD_SIZE);
	Com_PutLittleLong(out + 0, ev->evTime);
	Com_PutLittleLong(out + 4, (int)ev->evType);
	Com_PutLittleLong(out + 8, ev->evValue);
	Com_PutLittleLong(out + 12, ev->evValue2);
	Com_PutLittleLong(out + 16, ev->evPtr ? ev->evPtrLength : 0);
}

const char *Com_JournalReadEvent(journalRead_t read, void *context, sysEvent_t *ev) {
	byte record[JOURNAL_RECORD_SIZE];
	*ev = sysEvent_t{};
	if (read(context, record, JOURNAL_RECORD_SIZE) != JOURNAL_RECORD_SIZE)
		return "Error reading from journal file";

	ev->evTime = Com_GetLittleLong(record + 0);
	ev->evType = (sysEventType_t)Com_GetLittleLong(record + 4);
	ev->evValue = Com_GetLittleLong(record + 8);
	ev->evValue2 = Com_GetLittleLong(record + 12);
	const int length = Com_GetLittleLong(record + 16);

	if (length < 0 || length > MAX_JOURNAL_EVENT_DATA)
		return va("Error reading from journal file: damaged event (data length %i)", length);
	if (ev->evType == SE_CONSOLE && length == 0)
		return "Error reading from journal file: damaged event (console event without its text)";
	// The end of a drain never carries data, and nothing that takes one frees any.
	if (ev->evType == SE_NONE && length != 0)
		return va("Error reading from journal file: damaged event (end of the queue with %i bytes of data)", length);
	if (length == 0)
		return nullptr;

	byte *data = (byte *)Z_Malloc(length);
	if (read(context, data, length) != length) {
		Z_Free(data);
		return va("Error reading from journal file: damaged event (data length %i past the end of the file)",
		          length);
	}
	// The loop hands console data on as a C string: it must end inside the block.
	if (ev->evType == SE_CONSOLE && data[length - 1] != '\0') {
		Z_Free(data);
		return "Error reading from journal file: damaged event (console text without its end)";
	}
	ev->evPtrLength = length;
	ev->evPtr = data;
	return nullptr;
}

static int Com_ReadJournalFile(void *context, void *buffer, int len) {
	return FS_Read(buffer, len, *(const fileHandle_t *)context);
}

sysEvent_t Com_GetRealEvent(void) {
	sysEvent_t ev;
	if (com_journal && com_journal->integer == 2 && com_journalFile) {
		Sys_SendKeyEvents();
		// What the platform queued while replaying is not part of the replayed run; left
		// in the ring it would only overflow with messages the recorded run never printed.
		while (eventHead != eventTail) {
			sysEvent_t *dropped = &eventQue[eventTail++ & (MAX_QUED_EVENTS - 1)];
			if (dropped->evPtr)
				Z_Free(dropped->evPtr);
			dropped->evPtr = nullptr;
		}
		fileHandle_t f = com_journalFile;
		const char *error = Com_JournalReadEvent(Com_ReadJournalFile, &f, &ev);
		if (error)
			Com_Error(ERR_FATAL, "%s", error);
		return ev;
	}

	ev = Com_GetSystemEvent();
	if (com_journal && com_journal->integer == 1 && com_journalFile) {
		byte record[JOURNAL_RECORD_SIZE];
		Com_JournalEncodeEvent(&ev, record);
		if (FS_Write(record, JOURNAL_RECORD_SIZE, com_journalFile) != JOURNAL_RECORD_SIZE)
			Com_Error(ERR_FATAL, "Error writing to journal file");
		if (ev.evPtr && ev.evPtrLength > 0 &&
		    FS_Write(ev.evPtr, ev.evPtrLength, com_journalFile) != ev.evPtrLength)
			Com_Error(ERR_FATAL, "Error writing to journal file");
	}
	return ev;
}

// ---- Pushed events and the event clock --------------------------------------------------------------

void Com_InitPushEvents(void) {
	memset(com_pushedEvents, 0, sizeof(com_pushedEvents));
	com_pushedEventsHead = 0;
	com_pushedEventsTail = 0;
}

static void Com_PushEvent(const sysEvent_t *event) {
	static bool printedWarning;
	if (com_pushedEventsHead - com_pushedEventsTail >= MAX_PUSHED_EVENTS) {
		if (!printedWarning) {
			printedWarning = true;
			Com_WPrintf("Com_PushEvent overflow.\n");
		}
		sysEvent_t *oldest = &com_pushedEvents[com_pushedEventsTail & (MAX_PUSHED_EVENTS - 1)];
		if (oldest->evPtr)
			Z_Free(oldest->evPtr);
		oldest->evPtr = nullptr;
		com_pushedEventsTail++;
	} else {
		printedWarning = false;
	}
	com_pushedEvents[com_pushedEventsHead & (MAX_PUSHED_EVENTS - 1)] = *event;
	com_pushedEventsHead++;
}

static sysEvent_t Com_GetEvent(void) {
	if (com_pushedEventsHead != com_pushedEventsTail)
		return com_pushedEvents[com_pushedEventsTail++ & (MAX_PUSHED_EVENTS - 1)];
	return Com_GetRealEvent();
}

bool Com_PushedEventsFull(void) {
	return com_pushedEventsHead - com_pushedEventsTail >= MAX_PUSHED_EVENTS;
}

/*
Com_Milliseconds: the event clock. Everything up to the SE_NONE end is kept for the next
event loop, in order. Once the kept ring is full the rest stays where it is (in the
platform's queue, or unread in the console's pipe) and the clock answers with the system
time: lines arriving faster than frames take them wait, none is lost.
*/
int Com_Milliseconds(void) {
	sysEvent_t ev;
	for (;;) {
		if (Com_PushedEventsFull())
			return Sys_Milliseconds();
		ev = Com_GetRealEvent();
		if (ev.evType == SE_NONE)
			break;
		Com_PushEvent(&ev);
	}
	return ev.evTime;
}

// ---- The event loop ------------------------------------------------------------------------------

void Com_RunAndTimeServerPacket(const netadr_t *from, msg_t *msg) {
	const bool timed = com_speeds && com_speeds->integer == 3;
	const int start = timed ? Sys_Milliseconds() : 0;
	SV_PacketEvent(from, msg);
	if (timed)
		Com_Printf("SV_PacketEvent time: %i\n", Sys_Milliseconds() - start);
}

static void Com_DeliverLoopbackPackets(void) {
	byte bufData[MAX_LOOPBACK_MSGLEN];
	msg_t buf;
	netadr_t from;
	if (!com_dedicatedProgram) {
		MSG_Init(&buf, bufData, sizeof(bufData));
		while (NET_GetLoopPacket(NS_CLIENT, &from, &buf)) {
			CL_PacketEvent(&from, &buf);
			MSG_Init(&buf, bufData, sizeof(bufData));
		}
	}
	MSG_Init(&buf, bufData, sizeof(bufData));
	while (NET_GetLoopPacket(NS_SERVER, &from, &buf)) {
		// A packet for a server that is not running is read and dropped.
		if (com_sv_running && com_sv_running->integer)
			Com_RunAndTimeServerPacket(&from, &buf);
		MSG_Init(&buf, bufData, sizeof(bufData));
	}
}

int Com_EventLoop(void) {
	for (;;) {
		sysEvent_t ev = Com_GetEvent();
		if (ev.evType == SE_NONE) {
			Com_DeliverLoopbackPackets();
			return ev.evTime;
		}

		// The dedicated program has no client: only console lines can reach it.
		if (com_dedicatedProgram && ev.evType != SE_CONSOLE)
			Com_Error(ERR_FATAL, "Com_EventLoop: bad event type %i", (int)ev.evType);

		switch (ev.evType) {
		case SE_KEY:
			CL_KeyEvent(ev.evValue, ev.evValue2 != 0, (unsigned)ev.evTime);
			break;
		case SE_CHAR:
			CL_CharEvent(ev.evValue);
			break;
		case SE_MOUSE:
			CL_MouseEvent(ev.evValue, ev.evValue2, ev.evTime);
			break;
		case SE_JOYSTICK_AXIS:
			CL_JoystickEvent(ev.evValue, ev.evValue2, ev.evTime);
			break;
		case SE_CONSOLE:
			if (ev.evPtr)
				Cbuf_AddConsoleLine((const char *)ev.evPtr);
			break;
		default:
			Com_Error(ERR_FATAL, "Com_EventLoop: bad event type %i", (int)ev.evType);
		}

		if (ev.evPtr)
			Z_Free(ev.evPtr);
	}
}

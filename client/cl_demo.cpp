// cl_demo.cpp: demo recording and playback. A demo file ("demos/NAME.dm_PROTOCOL" in the
// home path's game folder) is a run of records: the message sequence, the length and the
// bytes of a server message as the parser reads it after the channel header (bit mode,
// Huffman-coded); two -1 values end it. Recording starts with a gamestate built from the
// client's own state and then appends each sequenced message once a full snapshot came
// (cl_connect.cpp). Playback feeds the records to the same parser, one whenever the client
// game's clock needs the next snapshot (cl_cgame_time.cpp). A demo being played can be
// recorded again: each replayed message then becomes a fresh gamestate or a snapshot
// delta-coded against the last one written, so the new file stands on its own.
//
// A demo file is outside input: a record longer than a message, or with a negative length
// other than the end mark, is a drop error; a short read ends playback as a finished demo.

#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "core/common_misc.h"
#include "core/completion.h"
#include "platform/sys.h"

static const int demo_protocols[] = {66, 67, 68, 71};
constexpr int DEMO_WRITE_PROTOCOL_LEGACY = 68;
constexpr int MAX_DEMO_COUNTER = 999;  // "-01" .. "-999" after an unnamed recording's name

// The re-recording's last written snapshot and the entities it carried.
static clSnapshot_t demoSnap;
static entityState_t demoEntities[MAX_SERVER_SNAPSHOT_ENTITIES];

static cvar_t *cl_nextdemo;

void CL_InitDemos(void) {
	cl_nextdemo = Cvar_Get("nextdemo", "", CVAR_TEMP);
}

// ---- Writing ---------------------------------------------------------------------------------------

static void CL_WriteDemoRecord(int sequence, const msg_t *msg) {
	const int seq = LittleLong(sequence), len = LittleLong(msg->cursize);
	FS_Write(&seq, 4, clc.recordfile);
	FS_Write(&len, 4, clc.recordfile);
	FS_Write(msg->data, msg->cursize, clc.recordfile);
}

void CL_WriteDemoMessage(msg_t *msg, int headerBytes) {
	const int seq = LittleLong(clc.serverMessageSequence), len = LittleLong(msg->cursize - headerBytes);
	FS_Write(&seq, 4, clc.recordfile);
	FS_Write(&len, 4, clc.recordfile);
	FS_Write(msg->data + headerBytes, msg->cursize - headerBytes, clc.recordfile);
}

// The server commands the demo has not carried yet (at most the ring's 64).
static void CL_WriteServerCommands(msg_t *msg) {
	if (clc.demoCommandSequence < clc.serverCommandSequence) {
		if (clc.serverCommandSequence - clc.demoCommandSequence > MAX_RELIABLE_COMMANDS)
			clc.demoCommandSequence = clc.serverCommandSequence - MAX_RELIABLE_COMMANDS;
		for (int i = clc.demoCommandSequence + 1; i <= clc.serverCommandSequence; i++) {
			MSG_WriteByte(msg, svc_serverCommand);
			MSG_WriteLong(msg, i);
			MSG_WriteString(msg, clc.serverCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
		}
	}
	clc.demoCommandSequence = clc.serverCommandSequence;
}

static void CL_WriteGamestate(bool initial) {
	static byte data[MAX_MSGLEN];
	msg_t buf;
	MSG_Init(&buf, data, sizeof(data));
	MSG_Bitstream(&buf);
	MSG_WriteLong(&buf, clc.reliableSequence);
	if (initial) {
		clc.demoMessageSequence = 1;
		clc.demoCommandSequence = clc.serverCommandSequence;
	} else {
		CL_WriteServerCommands(&buf);
	}
	clc.demoDeltaNum = 0;

	MSG_WriteByte(&buf, svc_gamestate);
	MSG_WriteLong(&buf, clc.serverCommandSequence);
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
		if (!cl.gameState.stringOffsets[i])
			continue;
		MSG_WriteByte(&buf, svc_configstring);
		MSG_WriteShort(&buf, i);
		MSG_WriteBigString(&buf, CL_ConfigString(i));
	}
	static const entityState_t nullstate = {};
	for (int i = 0; i < MAX_GENTITIES; i++) {
		if (!cl.baselineUsed[i])
			continue;
		MSG_WriteByte(&buf, svc_baseline);
		MSG_WriteDeltaEntity(&buf, &nullstate, &cl.entityBaselines[i], true);
	}
	MSG_WriteByte(&buf, svc_EOF);
	MSG_WriteLong(&buf, clc.clientNum);
	MSG_WriteLong(&buf, clc.checksumFeed);
	MSG_WriteByte(&buf, svc_EOF);

	CL_WriteDemoRecord((clc.demoplaying ? clc.demoMessageSequence : clc.serverMessageSequence) - 1, &buf);
}

// A replayed snapshot, delta-coded against the last one written. A snapshot of more
// entities than a server sends (a damaged demo) is written with its first 256, so that the
// new file holds what its own parser can base the next delta on.
static void CL_WriteSnapshot(void) {
	static byte data[MAX_MSGLEN];
	msg_t buf;
	MSG_Init(&buf, data, sizeof(data));
	MSG_Bitstream(&buf);
	MSG_WriteLong(&buf, clc.reliableSequence);
	CL_WriteServerCommands(&buf);

	const clSnapshot_t *snap = &cl.snap;
	MSG_WriteByte(&buf, svc_snapshot);
	MSG_WriteLong(&buf, snap->serverTime);
	MSG_WriteByte(&buf, clc.demoDeltaNum);
	MSG_WriteByte(&buf, snap->snapFlags);
	MSG_WriteByte(&buf, snap->areamaskLen);
	MSG_WriteData(&buf, snap->areamask, snap->areamaskLen);

	const clSnapshot_t *old = clc.demoDeltaNum ? &demoSnap : nullptr;
	MSG_WriteDeltaPlayerstate(&buf, old ? &old->ps : nullptr, &snap->ps);

	constexpr int END = MAX_GENTITIES + 1;
	const int newCount = snap->numEntities < MAX_SERVER_SNAPSHOT_ENTITIES ? snap->numEntities
	                                                                       : MAX_SERVER_SNAPSHOT_ENTITIES;
	const int oldCount = old ? old->numEntities : 0;
	int newIndex = 0, oldIndex = 0;
	for (;;) {
		const entityState_t *newEnt = newIndex < newCount
		                                  ? &cl.parseEntities[(snap->parseEntitiesNum + newIndex) & PARSE_ENTITIES_MASK]
		                                  : nullptr;
		const entityState_t *oldEnt = oldIndex < oldCount ? &demoEntities[oldIndex] : nullptr;
		const int newNum = newEnt ? newEnt->number : END, oldNum = oldEnt ? oldEnt->number : END;
		if (newNum == END && oldNum == END)
			break;
		if (newNum == oldNum) {
			MSG_WriteDeltaEntity(&buf, oldEnt, newEnt, false);
			newIndex++;
			oldIndex++;
		} else if (newNum < oldNum) {
			MSG_WriteDeltaEntity(&buf, &cl.entityBaselines[newNum], newEnt, true);
			newIndex++;
		} else {
			MSG_WriteDeltaEntity(&buf, oldEnt, nullptr, true);
			oldIndex++;
		}
	}
	MSG_WriteBits(&buf, ENTITYNUM_NONE, GENTITYNUM_BITS);
	MSG_WriteByte(&buf, svc_EOF);

	CL_WriteDemoRecord(clc.demoplaying ? clc.demoMessageSequence : clc.serverMessageSequence, &buf);

	for (int i = 0; i < newCount; i++)
		demoEntities[i] = cl.parseEntities[(snap->parseEntitiesNum + i) & PARSE_ENTITIES_MASK];
	demoSnap = *snap;
	demoSnap.numEntities = newCount;
	demoSnap.parseEntitiesNum = 0;
	clc.demoMessageSequence++;
	clc.demoDeltaNum = 1;
}

// ---- Recording ----------------------------------------------------------------------------------------

void CL_Record_f(void) {
	if (Cmd_Argc() > 2) {
		Cmd_PrintUsage("record", "<demoname>", "Start recording a demo.");
		return;
	}
	if (clc.demorecording) {
		if (!clc.spDemoRecording)
			Com_Printf("Already recording.\n");
		return;
	}
	if (cls.state != CA_ACTIVE) {
		Com_Printf("You must be in a level to record.\n");
		return;
	}
	if (com_sv_running->integer && NET_IsLocalAddress(&clc.serverAddress) &&
	    !Cvar_VariableIntegerValue("g_synchronousClients"))
		Com_WDPrintf("You should set 'g_synchronousClients 1' for smoother demo recording.\n");

	if (Cmd_Argc() == 2) {
		char name[CL_MAX_PATH];
		Y_strncpyz(name, Cmd_Argv(1), sizeof(name));
		// An extension the file gets anyway is dropped; any other stays in the name.
		char *dot = strrchr(name, '.');
		if (dot && (!Y_stricmp(dot + 1, "dm_68") || !Y_stricmp(dot + 1, "dm_71")))
			*dot = '\0';
		Com_sprintf(clc.recordName, sizeof(clc.recordName), "demos/%s", name);
		clc.explicitRecordName = 1;
	} else {
		qtime_t t;
		Com_RealTime(&t);
		Com_sprintf(clc.recordName, sizeof(clc.recordName), "demos/demo-%04d%02d%02d-%02d%02d%02d",
		            1900 + t.tm_year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
		clc.explicitRecordName = 0;
	}

	Com_Printf("Recording to: %s.\n", clc.recordName);
	const char *tmp = va("%s.tmp", clc.recordName);
	clc.recordfile = FS_FOpenFileWrite(tmp);
	if (!clc.recordfile) {
		Com_Printf("ERROR: Couldn't open demo file: %s\n", tmp);
		clc.recordName[0] = '\0';
		return;
	}
	clc.demorecording = 1;
	Com_TruncateLongString(clc.recordNameShort, clc.recordName);
	clc.spDemoRecording = Cvar_VariableIntegerValue("ui_recordSPDemo") != 0;
	clc.demowaiting = 1;
	clc.dm68compat = 1;
	CL_WriteGamestate(true);
}

void CL_StopRecord_f(void) {
	if (clc.recordfile) {
		const int end = -1;
		FS_Write(&end, 4, clc.recordfile);
		FS_Write(&end, 4, clc.recordfile);
		FS_FCloseFile(clc.recordfile);
		clc.recordfile = 0;

		const int protocol = clc.dm68compat || clc.demoplaying ? DEMO_WRITE_PROTOCOL_LEGACY : PROTOCOL_VERSION;
		char tmpName[CL_MAX_PATH + 8], finalName[CL_MAX_PATH + 16];
		Com_sprintf(tmpName, sizeof(tmpName), "%s.tmp", clc.recordName);
		Com_sprintf(finalName, sizeof(finalName), "%s.dm_%d", clc.recordName, protocol);
		bool named = true;
		if (clc.explicitRecordName) {
			FS_HomeRemove(finalName);
		} else {
			for (int n = 1; FS_FileExists(finalName); n++) {
				// Every numbered name taken: the recording stays under its temporary name
				// rather than replace a demo.
				if (n > MAX_DEMO_COUNTER) {
					Com_Printf("Every name up to %s-%02d.dm_%d is taken: the demo stays %s\n", clc.recordName,
					           MAX_DEMO_COUNTER, protocol, tmpName);
					named = false;
					break;
				}
				Com_sprintf(finalName, sizeof(finalName), "%s-%02d.dm_%d", clc.recordName, n, protocol);
			}
		}
		if (named)
			FS_Rename(tmpName, finalName);
	}
	if (clc.demorecording)
		Com_Printf("Stopped demo recording.\n");
	else
		Com_Printf("Not recording a demo.\n");
	clc.spDemoRecording = 0;
	clc.demorecording = 0;
}

// ---- Playback -----------------------------------------------------------------------------------------

// Finds "demos/NAME.dm_N" for each protocol read, in order; the protocol, or -1.
static int CL_WalkDemoExt(const char *arg, char *name, int nameSize, fileHandle_t *handle) {
	*handle = 0;
	for (int protocol : demo_protocols) {
		Com_sprintf(name, nameSize, "demos/%s.dm_%d", arg, protocol);
		FS_BypassPure();
		FS_FOpenFileRead(name, handle, true);
		FS_RestorePure();
		if (*handle) {
			Com_Printf("Demo file: %s\n", name);
			return protocol;
		}
		Com_Printf("Not found: %s\n", name);
	}
	return -1;
}

static bool CL_DemoProtocolRead(int protocol) {
	for (int p : demo_protocols)
		if (p == protocol)
			return true;
	return false;
}

void CL_PlayDemo_f(void) {
	if (Cmd_Argc() != 2) {
		Cmd_PrintUsage("demo", "<demoname>", "Play back a demo.");
		return;
	}
	char arg[MAX_OSPATH];
	Y_strncpyz(arg, Cmd_Argv(1), sizeof(arg));
	char name[MAX_OSPATH + 16];
	name[0] = '\0';
	fileHandle_t handle = 0;
	int protocol;
	char *dot = strrchr(arg, '.');
	if (dot && !Y_stricmpn(dot + 1, "dm_", 3)) {
		protocol = atoi(dot + 4);
		if (CL_DemoProtocolRead(protocol)) {
			Com_sprintf(name, sizeof(name), "demos/%s", arg);
			FS_BypassPure();
			FS_FOpenFileRead(name, &handle, true);
			FS_RestorePure();
		} else {
			Com_Printf("Protocol %d not supported for demos.\n", protocol);
			*dot = '\0';
			protocol = CL_WalkDemoExt(arg, name, sizeof(name), &handle);
		}
	} else {
		protocol = CL_WalkDemoExt(arg, name, sizeof(name), &handle);
	}
	if (!handle) {
		Com_WDPrintf("Couldn't open demo file: %s\n", name);
		return;
	}
	FS_FCloseFile(handle);

	// The local server, if any, goes on its next frame without disconnecting us again.
	Cvar_Set("sv_killServer", "2");
	CL_Disconnect(true);

	FS_BypassPure();
	FS_FOpenFileRead(name, &clc.demofile, true);
	FS_RestorePure();
	if (!clc.demofile)
		Com_Error(ERR_DROP, "Couldn't open demo file: %s\n", name);

	Y_strncpyz(clc.demoName, COM_SkipPath(name), sizeof(clc.demoName));
	Y_strncpyz(cls.servername, clc.demoName, sizeof(cls.servername));
	Con_Close();
	cls.state = CA_CONNECTED;
	clc.demoplaying = 1;
	clc.compat = protocol < PROTOCOL_VERSION;

	// The gamestate (and what follows it) brings the connection to primed.
	while ((cls.state == CA_CONNECTED || cls.state == CA_LOADING) && !Com_DL_InProgress(&download))
		CL_ReadDemoMessage();
	clc.firstDemoFrameSkipped = 0;
}

static void CL_NextDemo(void) {
	char text[256];
	Y_strncpyz(text, cl_nextdemo ? cl_nextdemo->string : "", sizeof(text));
	Com_DPrintf("CL_NextDemo: %s\n", text);
	if (!text[0])
		return;
	Cvar_Set("nextdemo", "");
	Cbuf_AddText(text);
	Cbuf_AddText("\n");
	Cbuf_Execute();
}

static void CL_DemoCompleted(void) {
	if (com_timedemo->integer) {
		const int time = Sys_Milliseconds() - clc.timeDemoStart;
		if (time > 0)
			Com_Printf("%i frames, %3.*f seconds: %3.1f fps\n", clc.timeDemoFrames, time > 10000 ? 1 : 2,
			           time / 1000.0, clc.timeDemoFrames * 1000.0 / time);
	}
	CL_Disconnect(true);
	CL_NextDemo();
}

void CL_ReadDemoMessage(void) {
	if (!clc.demofile) {
		CL_DemoCompleted();
		return;
	}
	int value;
	if (FS_Read(&value, 4, clc.demofile) != 4) {
		CL_DemoCompleted();
		return;
	}
	clc.serverMessageSequence = LittleLong(value);

	if (FS_Read(&value, 4, clc.demofile) != 4) {
		CL_DemoCompleted();
		return;
	}
	const int length = LittleLong(value);
	if (length == -1) {
		CL_DemoCompleted();
		return;
	}
	if (length < 0)
		Com_Error(ERR_DROP, "CL_ReadDemoMessage: demoMsglen %d is negative", length);
	if (length > MAX_MSGLEN)
		Com_Error(ERR_DROP, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");

	static byte data[MAX_MSGLEN_BUF];
	msg_t buf;
	MSG_Init(&buf, data, sizeof(data));
	buf.cursize = length;
	if (FS_Read(buf.data, length, clc.demofile) != length) {
		Com_Printf("Demo file is truncated.\n");
		CL_DemoCompleted();
		return;
	}

	clc.lastPacketTime = cls.realtime;
	clc.demoCommandSequence = clc.serverCommandSequence;
	CL_ParseServerMessage(&buf);

	if (clc.demorecording) {
		if (clc.eventMask & EM_GAMESTATE)
			CL_WriteGamestate(false);
		else if (clc.eventMask & (EM_SNAPSHOT | EM_COMMAND))
			CL_WriteSnapshot();
	}
}

void CL_CloseDemoFile(void) {
	if (clc.demofile)
		FS_FCloseFile(clc.demofile);
	clc.demofile = 0;
}

// ---- Name completion ------------------------------------------------------------------------------------

void CL_CompleteRecordName(const char *args, int argNum) {
	if (argNum == 2)
		Field_CompleteFilename("demos", va(".dm_%d", DEMO_WRITE_PROTOCOL_LEGACY), true,
		                       FS_MATCH_EXTERN | FS_MATCH_STICK);
}

// Takes names ending in ".dm_" (any case) and a protocol of 66 to 71.
static bool CL_DemoNameCallback_f(const char *filename, int length) {
	if (length <= 6 || Y_stricmpn(filename + length - 6, ".dm_", 4))
		return false;
	const int version = atoi(filename + length - 2);
	return version >= 66 && version <= 71;
}

void CL_CompleteDemoName(const char *args, int argNum) {
	if (argNum != 2)
		return;
	FS_SetFilenameCallback(CL_DemoNameCallback_f);
	Field_CompleteFilename("demos", ".dm_??", false, FS_MATCH_ANY | FS_MATCH_STICK);
	FS_SetFilenameCallback(nullptr);
}

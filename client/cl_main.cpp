// cl_main.cpp: the spine of the client: its three records, start-up and shutdown, the
// frame the engine runs once per engine frame, the hunk users (renderer registration,
// sound, the user interface) that a map change, a disconnect or a video restart tears
// down and starts again, disconnecting, and the small console commands of the client.
// The commands CL_Init registers come from one table, which CL_Shutdown walks again to
// remove them, so that a second start registers each exactly once.

#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "collision/cm_public.h"
#include "core/common_misc.h"
#include "platform/sys.h"
#include "shared/y_info.h"
#include "sound/snd_public.h"

clientStatic_t cls;
clientConnection_t clc;
clientActive_t cl;

cvar_t *cl_timeout, *cl_showNet, *cl_autoRecordDemo, *cl_forceAVIDemo, *cl_aviFrameRate, *cl_timeGraph,
    *cl_lanForcePackets, *cl_guidServerUniq, *cl_maxPackets, *cl_packetDup, *cl_noDelta, *cl_showSend, *cl_renderer,
    *rconAddress, *rcon_client_password, *cl_allowDownload;

bool cl_connectedToPureServer;
bool cl_connectedToCheatServer;
bool cl_oldGameSet;
char cl_oldGame[MAX_QPATH];
bool noGameRestart;  // the next disconnect keeps the game folder (a connect or a quit follows)

static bool cl_disconnecting;  // CL_Disconnect runs: a nested call returns at once
static bool cl_shuttingDown;   // CL_Shutdown runs

// ---- Small queries ------------------------------------------------------------------------------------

void CL_ClearState(void) {
	memset(&cl, 0, sizeof(cl));
}

void CL_ResetOldGame(void) {
	cl_oldGameSet = false;
	cl_oldGame[0] = '\0';
}

bool CL_NoDelay(void) {
	return CL_VideoRecording() || (com_timedemo && com_timedemo->integer && clc.demofile);
}

bool CL_CheckPaused(void) {
	return cl_paused && (cl_paused->integer || cl_paused->modified);
}

bool CL_GameSwitch(void) {
	return cls.gameSwitch && !com_errorEntered;
}

const char *CL_ConfigString(int index) {
	if (index < 0 || index >= MAX_CONFIGSTRINGS)
		return "";
	return cl.gameState.stringData + cl.gameState.stringOffsets[index];
}

void CL_NotBuilt(const char *what) {
	Com_Printf("%s is not built yet.\n", what);
}

// ---- The hunk users ------------------------------------------------------------------------------------

// The renderer's registration: the window and device the first time, the three shaders of
// the engine's own drawing, the console width and the 640x480 virtual screen.
static void CL_InitRenderer(void) {
	re.BeginRegistration(&cls.glconfig);
	cls.charSetShader = re.RegisterShader("gfx/2d/bigchars");
	cls.whiteShader = re.RegisterShader("white");
	cls.consoleShader = re.RegisterShader("console");

	const float width = (float)cls.glconfig.vidWidth, height = (float)cls.glconfig.vidHeight;
	// A renderer that never reported its scale leaves the cell at 0: keep the old width.
	if (cls.smallchar_width > 0)
		g_console_field_width = (int)(width / cls.smallchar_width) - 2;
	if (width * 480 > height * 640) {
		cls.scale = height / 480.0f;
		cls.biasX = 0.5f * (width - height * (640.0f / 480.0f));
		cls.biasY = 0;
	} else {
		cls.scale = width / 640.0f;
		cls.biasX = 0;
		cls.biasY = 0.5f * (height - width * (480.0f / 640.0f));
	}
}

void CL_StartHunkUsers(void) {
	if (!com_cl_running || !com_cl_running->integer)
		return;
	if (!re.BeginRegistration)
		CL_InitRef();
	if (!cls.rendererStarted) {
		cls.rendererStarted = 1;
		CL_InitRenderer();
	}
	if (!cls.soundStarted) {
		cls.soundStarted = 1;
		S_Init();
	}
	if (!cls.soundRegistered) {
		cls.soundRegistered = 1;
		S_BeginRegistration();
	}
	if (!cls.uiStarted) {
		cls.uiStarted = 1;
		CL_InitUI();
	}
}

void CL_ShutdownAll(void) {
	CL_cURL_Shutdown();
	S_DisableSounds();
	CL_ShutdownCGame();
	CL_ShutdownUI();
	if (re.Shutdown) {
		if (CL_GameSwitch()) {
			// Another game folder brings other renderer data: start from nothing.
			S_Shutdown();
			cls.soundStarted = 0;
			CL_ShutdownRef(false);
		} else {
			re.Shutdown(0);  // the window and the device stay
		}
	}
	cls.rendererStarted = 0;
	cls.soundRegistered = 0;
	cls.uiStarted = 0;
	cls.cgameStarted = 0;
}

void CL_ClearMemory(void) {
	if (com_sv_running && com_sv_running->integer) {
		Hunk_ClearToMark();
	} else {
		Hunk_Clear();
		CM_ClearMap();
	}
}

void CL_FlushMemory(void) {
	CL_ShutdownAll();
	CL_ClearMemory();
	CL_StartHunkUsers();
}

// ---- Connection changes ---------------------------------------------------------------------------------

void CL_MapLoading(void) {
	if (com_dedicated && com_dedicated->integer) {
		cls.state = CA_DISCONNECTED;
		Key_SetCatcher(KEYCATCH_CONSOLE);
		return;
	}
	if (!com_cl_running || !com_cl_running->integer)
		return;

	Con_Close();
	Key_SetCatcher(0);

	if (cls.state >= CA_CONNECTED && !Y_stricmp(cls.servername, "localhost")) {
		// Already on the local server: keep the connection and wait for its new gamestate.
		cls.state = CA_CONNECTED;
		cls.updateInfoString[0] = '\0';
		clc.serverMessage[0] = '\0';
		memset(&cl.gameState, 0, sizeof(cl.gameState));
		clc.lastPacketSentTime = -9999;
		cls.framecount++;
		SCR_UpdateScreen();
		return;
	}

	Cvar_Set("nextmap", "");
	CL_Disconnect(true);
	Y_strncpyz(cls.servername, "localhost", sizeof(cls.servername));
	cls.state = CA_CHALLENGING;  // the local server needs no challenge
	Key_SetCatcher(0);
	cls.framecount++;
	SCR_UpdateScreen();
	clc.connectTime = -RESEND_MSEC;
	NET_StringToAdr(cls.servername, &clc.serverAddress, NA_UNSPEC);
	CL_CheckForResend();
}

int CL_Disconnect(bool showMainMenu) {
	if (!com_cl_running || !com_cl_running->integer || cl_disconnecting)
		return 0;
	cl_disconnecting = true;

	if (clc.demorecording)
		CL_StopRecord_f();
	CL_CloseDemoFile();
	CL_CloseDownload();
	CL_cURL_Shutdown();  // the connection's transfer goes with it
	Cvar_Set("cl_downloadName", "");
	Cvar_Set("com_bspVersion", "");

	if (CL_VideoRecording()) {
		cls.framecount++;
		SCR_UpdateScreen();
		CL_CloseAVI();
	}

	CL_ShutdownCGame();
	SCR_StopCinematic();
	S_StopAllSounds();
	Key_ClearStates();

	if (showMainMenu && CL_UIRunning())
		CL_UISetActiveMenu(0);

	FS_PureServerSetLoadedPaks("", "");
	FS_PureServerSetReferencedPaks("", "");
	FS_ClearPakReferences(FS_GENERAL_REF | FS_UI_REF | FS_CGAME_REF);

	if (CL_GameSwitch()) {
		// The game folder changes under a connection that goes on.
		cl_disconnecting = false;
		return 0;
	}

	if (cls.state >= CA_CONNECTED && cls.state != CA_CINEMATIC && !clc.demoplaying) {
		// Three times, so that the command survives a lost packet.
		CL_AddReliableCommand("disconnect", true);
		CL_WritePacket();
		CL_WritePacket();
		CL_WritePacket();
	}

	CL_ClearState();
	memset(&clc, 0, sizeof(clc));
	cls.state = CA_DISCONNECTED;
	Cvar_Set("sv_cheats", "1");
	cl_connectedToPureServer = false;
	CL_UpdateGUID(nullptr, 0);
	Cmd_RemoveCgameCommands();

	int restarted = 0;
	if (noGameRestart) {
		noGameRestart = false;
	} else if (cl_oldGameSet) {
		// Back to the game folder that was in use before the server changed it.
		cl_oldGameSet = false;
		Cvar_Set("fs_game", cl_oldGame);
		restarted = FS_ConditionalRestart(clc.checksumFeed, true);
	}
	cl_disconnecting = false;
	return restarted;
}

static void CL_Disconnect_f(void) {
	SCR_StopCinematic();
	Cvar_Set("ui_singlePlayerActive", "0");
	if (cls.state == CA_DISCONNECTED || cls.state == CA_CINEMATIC)
		return;
	// A module in the middle of a call is unwound by the error instead.
	if (CL_UIInCall() || CL_CGameInCall())
		Com_Error(ERR_DISCONNECT, "Disconnected from server");
	clc.serverMessage[0] = '\0';
	if (com_sv_running && com_sv_running->integer)
		SV_Shutdown("Disconnected from server.");
	else
		Com_Printf("Disconnected from %s.\n", cls.servername);
	Cvar_Set("com_errorMessage", "");
	if (!CL_Disconnect(false))
		CL_FlushMemory();
	if (CL_UIRunning())
		CL_UISetActiveMenu(1);
}

// ---- Video and sound restarts ------------------------------------------------------------------------------

void CL_Vid_Restart(void) {
	// The client game host stamps the time its module started: a restart right behind it
	// (a module that asks for one while it loads) would loop.
	if (cls.lastVidRestart && abs(cls.lastVidRestart - Sys_Milliseconds()) < 500)
		return;

	if (CL_VideoRecording())
		CL_CloseAVI();
	if (clc.demorecording)
		CL_StopRecord_f();
	S_StopAllSounds();

	CL_ShutdownCGame();
	CL_ShutdownUI();
	S_Shutdown();
	CL_ShutdownRef(false);

	CL_AddReliableCommand("vdr", false);

	FS_ClearPakReferences(FS_UI_REF | FS_CGAME_REF);
	if (!clc.demoplaying)
		FS_ConditionalRestart(clc.checksumFeed, false);

	cls.rendererStarted = 0;
	cls.soundStarted = 0;
	cls.soundRegistered = 0;
	cls.uiStarted = 0;
	cls.cgameStarted = 0;
	Cvar_Set("cl_paused", "0");
	CL_ClearMemory();

	CL_InitRef();
	CL_StartHunkUsers();

	if ((cls.state > CA_CONNECTED && cls.state <= CA_ACTIVE) || cls.startCgame) {
		cls.cgameStarted = 1;
		CL_InitCGame();
		if (cl_connectedToPureServer && !clc.demoplaying)
			CL_SendPureChecksums();
	}
	cls.startCgame = 0;
}

static void CL_Snd_Restart_f(void) {
	S_StopAllSounds();
	S_Shutdown();
	cls.soundStarted = 0;
	CL_Vid_Restart();
}

// ---- Small commands -------------------------------------------------------------------------------------

static void CL_Configstrings_f(void) {
	if (cls.state != CA_ACTIVE) {
		Com_Printf("Not connected to a server.\n");
		return;
	}
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
		if (cl.gameState.stringOffsets[i])
			Com_Printf("%4i: %s\n", i, CL_ConfigString(i));
	}
}

static void CL_Clientinfo_f(void) {
	Com_Printf("--------- Client Information ---------\n");
	Com_Printf("State: %i\n", (int)cls.state);
	Com_Printf("Server: %s\n", cls.servername);
	Com_Printf("User info settings:\n");
	// The server's join password stays off the screen and out of the log.
	char info[MAX_INFO_STRING];
	Y_strncpyz(info, Cvar_InfoString(CVAR_USERINFO, nullptr), sizeof(info));
	if (Info_ValueForKey(info, "password")[0])
		Info_SetValueForKey_s(info, sizeof(info), "password", "********");
	Info_Print(info);
	Com_Printf("--------------------------------------\n");
}

static void CL_Serverinfo_f(void) {
	const char *info = CL_ConfigString(CS_SERVERINFO);
	if (info[0]) {
		Com_Printf("Server info settings:\n");
		Info_Print(info);
	}
}

static void CL_Systeminfo_f(void) {
	const char *info = CL_ConfigString(CS_SYSTEMINFO);
	if (info[0]) {
		Com_Printf("System info settings:\n");
		Info_Print(info);
	}
}

static void CL_SetModel_f(void) {
	if (Cmd_Argc() > 1) {
		const char *name = Cmd_Argv(1);
		Cvar_Set("model", name);
		Cvar_Set("headmodel", name);
	} else {
		char name[256];
		Cvar_VariableStringBuffer("model", name, sizeof(name));
		Com_Printf("model is set to %s\n", name);
	}
}

static void CL_ShowIP_f(void) {
	Sys_ShowIP();
}

static void CL_OpenedPK3List_f(void) {
	Com_Printf("Opened PK3 Names: %s\n", FS_LoadedPakNames());
}

static void CL_ReferencedPK3List_f(void) {
	Com_Printf("Referenced PK3 Names: %s\n", FS_ReferencedPakNames());
}

// ---- Start-up --------------------------------------------------------------------------------------------

struct clCommand_t {
	const char *name;
	xcommand_t func;
	completionFunc_t complete;
};

static const clCommand_t cl_commands[] = {
	{"cmd", CL_ForwardToServer_f, nullptr},
	{"configStrings", CL_Configstrings_f, nullptr},
	{"clientInfo", CL_Clientinfo_f, nullptr},
	{"snd_restart", CL_Snd_Restart_f, nullptr},
	{"vid_restart", CL_Vid_Restart, nullptr},
	{"disconnect", CL_Disconnect_f, nullptr},
	{"record", CL_Record_f, CL_CompleteRecordName},
	{"demo", CL_PlayDemo_f, CL_CompleteDemoName},
	{"cinematic", CL_PlayCinematic_f, nullptr},
	{"stopRecord", CL_StopRecord_f, nullptr},
	{"connect", CL_Connect_f, nullptr},
	{"reconnect", CL_Reconnect_f, nullptr},
	{"localServers", CL_LocalServers_f, nullptr},
	{"globalServers", CL_GlobalServers_f, nullptr},
	{"rcon", CL_Rcon_f, CL_CompleteRcon},
	{"ping", CL_Ping_f, nullptr},
	{"serverStatus", CL_ServerStatus_f, nullptr},
	{"showIP", CL_ShowIP_f, nullptr},
	{"fs_openedList", CL_OpenedPK3List_f, nullptr},
	{"fs_referencedList", CL_ReferencedPK3List_f, nullptr},
	{"model", CL_SetModel_f, nullptr},
	{"video", CL_Video_f, CL_CompleteVideoName},
	{"video-pipe", CL_Video_f, CL_CompleteVideoName},
	{"stopVideo", CL_StopVideo_f, nullptr},
	{"serverInfo", CL_Serverinfo_f, nullptr},
	{"systemInfo", CL_Systeminfo_f, nullptr},
	{"download", CL_Download_f, nullptr},
	{"dlMap", CL_Download_f, nullptr},
	{"listVideoModes", CL_ModeList_f, nullptr},
};

cvar_t *CL_DescribedCvar(const char *name, const char *value, int flags, const char *mins, const char *maxs,
                         cvarValidator_t type, const char *description) {
	cvar_t *cv = Cvar_Get(name, value, flags, mins, maxs, type);
	if (description)
		Cvar_SetDescription(cv, description);
	return cv;
}

static void CL_RegisterCvars(void) {
	const int A = CVAR_ARCHIVE, N = CVAR_NODEFAULT, U = CVAR_USERINFO, T = CVAR_TEMP, R = CVAR_ROM;
	Cvar_Get("con_noPrint", "0", 0, "0", "1", CV_INTEGER);
	Cvar_Get("cl_motd", "1", 0);
	cl_timeout = Cvar_Get("cl_timeout", "200", 0, "5", nullptr, CV_INTEGER);
	cl_autoNudge = CL_DescribedCvar("cl_autoNudge", "0", T, "0", "1", CV_FLOAT,
	                                "Automatic time nudge that uses your average ping as the time nudge, values:\n 0: "
	                                "use fixed \\cl_timeNudge\n (0..1]: factor of median average ping to use as "
	                                "timenudge\n");
	cl_timeNudge = Cvar_Get("cl_timeNudge", "0", T, "-30", "30", CV_INTEGER);
	cl_showNet = Cvar_Get("cl_showNet", "0", T, "0", "4", CV_INTEGER);
	cl_showTimeDelta = Cvar_Get("cl_showTimeDelta", "0", T, "0", "1", CV_INTEGER);
	// The remote-console password is a secret: never shown, logged or handed to a module.
	rcon_client_password = Cvar_Get("rconPassword", "", T | CVAR_PRIVATE);
	cl_activeAction = Cvar_Get("activeAction", "", T);
	cl_autoRecordDemo = CL_DescribedCvar("cl_autoRecordDemo", "0", A, "0", "1", CV_INTEGER,
	                                     "Auto-record demos when starting or joining a game.");
	cl_aviFrameRate = Cvar_Get("cl_aviFrameRate", "25", A, "1", "1000", CV_INTEGER);
	Cvar_Get("cl_aviMotionJpeg", "1", A, "0", "1", CV_INTEGER);
	cl_forceAVIDemo = Cvar_Get("cl_forceAVIDemo", "0", 0, "0", "1", CV_INTEGER);
	Cvar_Get("cl_aviPipeFormat",
	         "-preset medium -crf 23 -vcodec libx264 -flags +cgop -pix_fmt yuv420p -bf 2 -codec:a aac -strict -2 "
	         "-b:a 160k -r:a 22050 -movflags faststart",
	         A | CVAR_PROTECTED);  // the encoder's arguments: never a module's to set
	rconAddress = Cvar_Get("rconAddress", "", 0);
	cl_allowDownload = CL_DescribedCvar("cl_allowDownload", "1", A | N, "0", "7", CV_INTEGER,
	                                    "Enables downloading of content needed in server. Valid bitmask flags:\n 1: "
	                                    "Downloading enabled\n 2: Do not use HTTP/FTP downloads\n 4: Do not use UDP "
	                                    "downloads");
	CL_DescribedCvar("cl_mapAutoDownload", "0", A | N, "0", "1", CV_INTEGER,
	                 "Automatic map download for play and demo playback (via automatic \\dlmap call).");
	CL_DescribedCvar("r_inGameVideo", "1", A | N, "0", "1", CV_INTEGER, "Controls cinematic video playback.");
	Cvar_Get("cl_serverStatusResendTime", "750", 0, "100", "60000", CV_INTEGER);
	Cvar_Get("cg_autoSwitch", "1", A);
	Cvar_Get("cl_motdString", "", R);
	Cvar_Get("cl_maxPing", "800", A | N, "100", "1000", CV_INTEGER);
	cl_lanForcePackets = Cvar_Get("cl_lanForcePackets", "1", A | N, "0", "1", CV_INTEGER);
	cl_guidServerUniq = Cvar_Get("cl_guidServerUniq", "1", A | N, "0", "1", CV_INTEGER);
	// No site is built in: the name resolves nowhere until a user sets a real one.
	Cvar_Get("cl_dlURL", "https://maps.lumenforge.invalid/%1", A | N);
	// The certificate authorities the downloads trust (a private site); empty: the system's.
	Cvar_Get("cl_dlCAFile", "", A | CVAR_PROTECTED);
	CL_DescribedCvar("cl_dlDirectory", "0", A | N, "0", "1", CV_INTEGER,
	                 va("Save downloads initiated by \\dlmap and \\download commands in:\n 0 - current game "
	                    "directory\n 1 - fs_baseGame (%s) directory\n",
	                    FS_GetBaseGameDir()));

	Cvar_Get("name", "UnnamedPlayer", A | U | N);
	Cvar_Get("rate", "25000", A | U);
	Cvar_Get("snaps", "40", A | U);
	Cvar_Get("model", "vatto", A | U | N);
	Cvar_Get("headmodel", "vatto", A | U | N);
	Cvar_Get("team_model", "vatto", A | U | N);
	Cvar_Get("team_headmodel", "vatto", A | U | N);
	Cvar_Get("color1", "4", A | U);
	Cvar_Get("color2", "5", A | U);
	Cvar_Get("handicap", "100", A | U | N);
	Cvar_Get("sex", "male", A | U | N);
	Cvar_Get("cl_anonymous", "0", A | U | N);
	Cvar_Get("password", "", U);
	Cvar_Get("cg_predictItems", "1", A | U);
	Cvar_Get("cg_viewsize", "100", A | N);
	Cvar_Get("cg_stereoSeparation", "0", R);
}

void CL_Init(void) {
	Com_Printf("----- Client Initialization -----\n");
	Con_Init();
	CL_ClearState();
	CL_ResetOldGame();
	cls.state = CA_DISCONNECTED;
	cls.realtime = 0;

	CL_InitInput();
	CL_RegisterCvars();
	CL_InitConnect();
	CL_InitDemos();
	for (const clCommand_t &c : cl_commands) {
		Cmd_AddCommand(c.name, c.func);
		if (c.complete)
			Cmd_SetCommandCompletionFunc(c.name, c.complete);
	}

	CL_InitRef();
	SCR_Init();

	Cvar_Set("cl_running", "1");
	Cvar_Get("cl_guid", "", CVAR_USERINFO | CVAR_ROM | CVAR_PROTECTED);
	CL_UpdateGUID(nullptr, 0);
	Com_Printf("----- Client Initialization Complete -----\n");
}

void CL_Shutdown(const char *finalmsg, bool quit) {
	if (!com_cl_running || !com_cl_running->integer)
		return;
	Com_Printf("----- Client Shutdown (%s) -----\n", finalmsg);
	if (cl_shuttingDown) {
		Com_WPrintf("Recursive CL_Shutdown()\n");
		return;
	}
	noGameRestart = quit;
	cl_shuttingDown = true;

	CL_Disconnect(false);
	CL_ShutdownCGame();
	CL_ShutdownUI();
	S_Shutdown();
	CL_ShutdownRef(quit);
	Con_Shutdown();

	for (const clCommand_t &c : cl_commands)
		Cmd_RemoveCommand(c.name);
	Com_DL_Cleanup(&download);
	CL_ClearInput();

	Cvar_Set("cl_running", "0");
	cl_shuttingDown = false;
	memset(&cls, 0, sizeof(cls));
	Key_SetCatcher(0);
	Com_Printf("-----------------------\n");
}

// ---- The frame ------------------------------------------------------------------------------------------

// Names a demo after the local time, the server and the map: the server name's first ':'
// becomes '.', so that an IPv4 address with a port stays one file name.
static void CL_AutoRecordDemo(void) {
	qtime_t now;
	Com_RealTime(&now);
	char timestamp[32];
	Com_sprintf(timestamp, sizeof(timestamp), "%04d%02d%02d%02d%02d%02d", 1900 + now.tm_year, now.tm_mon + 1,
	            now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
	char server[CL_MAX_PATH];
	Y_strncpyz(server, cls.servername, sizeof(server));
	char *colon = strchr(server, ':');
	if (colon)
		*colon = '.';
	char map[MAX_QPATH];
	COM_StripExtension(COM_SkipPath(cl.mapname), map, sizeof(map));
	Cbuf_ExecuteText(EXEC_NOW, va("record %s-%s-%s", timestamp, server, map));
}

// A server silent for more than cl_timeout seconds in six frames in a row is given up.
static void CL_CheckTimeout(void) {
	if (CL_CheckPaused() && sv_paused && sv_paused->integer) {
		cl.timeoutcount = 0;
		return;
	}
	if (cls.state < CA_CONNECTED || cls.state == CA_CINEMATIC) {
		cl.timeoutcount = 0;
		return;
	}
	if (cls.realtime - clc.lastPacketTime > cl_timeout->integer * 1000) {
		if (++cl.timeoutcount > 5) {
			Com_Printf("\nServer connection timed out.\n");
			Cvar_Set("com_errorMessage", "Server connection timed out.");
			if (!CL_Disconnect(false))
				CL_FlushMemory();
			if (CL_UIRunning())
				CL_UISetActiveMenu(1);
		}
	} else {
		cl.timeoutcount = 0;
	}
}

void CL_Frame(int msec, int realMsec) {
	if (Com_DL_InProgress(&download))
		Com_DL_Perform(&download);
	if (!com_cl_running || !com_cl_running->integer)
		return;
	cls.realFrametime = realMsec;

	if (clc.cURLUsed) {
		CL_cURL_PerformDownload();
		if (clc.cURLDisconnected) {
			// The transfer goes on alone: keep the screen and sound alive, nothing more.
			cls.frametime = msec;
			cls.realtime += msec;
			cls.framecount++;
			SCR_UpdateScreen();
			S_Update(realMsec);
			Con_RunConsole();
			return;
		}
	}

	if (cls.state == CA_DISCONNECTED && !(Key_GetCatcher() & KEYCATCH_UI) && !com_sv_running->integer &&
	    CL_UIRunning()) {
		S_StopAllSounds();
		CL_UISetActiveMenu(1);
	}

	if (CL_VideoRecording() && msec && (cls.state == CA_ACTIVE || cl_forceAVIDemo->integer)) {
		// Capture time: every frame advances the clock by one video frame.
		float frameDuration;
		if (com_timescale->value > 0.0001f) {
			float fps = cl_aviFrameRate->integer / com_timescale->value;
			if (fps > 1000.0f)
				fps = 1000.0f;
			frameDuration = 1000.0f / fps;
			if (frameDuration < 1.0f)
				frameDuration = 1.0f;
		} else {
			frameDuration = 1.0f;
		}
		frameDuration += clc.aviVideoFrameRemainder;
		CL_TakeVideoFrame();
		msec = (int)frameDuration;
		clc.aviVideoFrameRemainder = frameDuration - msec;
	}

	if (cl_autoRecordDemo->integer && !clc.demoplaying) {
		if (cls.state == CA_ACTIVE && !clc.demorecording)
			CL_AutoRecordDemo();
		else if (cls.state != CA_ACTIVE && clc.demorecording)
			CL_StopRecord_f();
	}

	cls.frametime = msec;
	cls.realtime += msec;

	if (cl_timeGraph && cl_timeGraph->integer)
		SCR_DebugGraph(msec * 0.25f);

	if (cls.state >= CA_CONNECTED && !CL_CheckPaused() && (cvar_modifiedFlags & CVAR_USERINFO)) {
		cvar_modifiedFlags &= ~CVAR_USERINFO;
		bool truncated = false;
		const char *info = Cvar_InfoString(CVAR_USERINFO, &truncated);
		if (strlen(info) > MAX_INFO_STRING - 13 || truncated)
			Com_WDPrintf("Oversized userinfo, you might not be able to join remote server!\n");
		CL_AddReliableCommand(va("userinfo \"%s\"", info), false);
	}

	if (!clc.demoplaying)
		CL_CheckTimeout();

	CL_SendCmd();
	CL_CheckForResend();
	CL_SetCGameTime();

	cls.framecount++;
	SCR_UpdateScreen();
	S_Update(realMsec);

	SCR_RunCinematic();
	Con_RunConsole();
}

// cl_local.h: the client's own records and the functions its files call of each other.
// The state is split by lifetime into three globals: cls (the program's run, cleared only
// by CL_Shutdown), clc (one connection, cleared by CL_Disconnect) and cl (one game state,
// cleared by every gamestate and by CL_Disconnect). Everything runs on the main thread.
//
// Files: cl_main.cpp (state, start-up, the frame, the hunk users, disconnect, the video and
// sound restarts), cl_connect.cpp (the handshake, connectionless packets, reliable client
// commands, the remote console), cl_net_chan.cpp (the channel wrappers and the legacy
// scramble), cl_parse.cpp (server messages), cl_input.cpp (user commands and outgoing
// packets), cl_ref.cpp (the renderer library), cl_cgame.cpp (the client game's host),
// cl_cgame_syscalls.cpp (its system calls), cl_cgame_time.cpp (its clock), cl_ui.cpp (the
// user interface's host and the server lists it reads), cl_ui_syscalls.cpp (its system
// calls), cl_vmcalls.cpp (what both dispatchers share), cl_scrn.cpp (the screen),
// cl_demo.cpp (demo recording, playback and time demos), cl_jpeg.cpp (JPEG for the
// renderers), cl_download.cpp (what follows a gamestate: the missing archives fetched),
// cl_curl.cpp (HTTP/FTP downloads). The files named after the parts not built yet
// (cinematics, capture) hold the places the others call.
#pragma once

#include "client/cl_ref.h"
#include "client/client.h"
#include "core/common.h"
#include "network/net.h"
#include "server/server.h"  // the protocol numbers and opcodes, and the legacy scramble
#include "shared/y_netstates.h"
#include "vm/vm.h"

// ---- Limits ------------------------------------------------------------------------------------------
constexpr int MAX_GAMESTATE_CHARS = 16000;
constexpr int MAX_PARSE_ENTITIES = 8192;         // the ring of snapshot entities
constexpr int PARSE_ENTITIES_MASK = MAX_PARSE_ENTITIES - 1;
constexpr int CMD_BACKUP = 64;                   // user commands kept
constexpr int CMD_MASK = CMD_BACKUP - 1;
constexpr int MAX_JOYSTICK_AXIS = 6;
constexpr int MAX_SERVER_SNAPSHOT_ENTITIES = 256;
// A snapshot's entity list can never hold more than one entry per entity number; the
// parser refuses one that claims more, so that one snapshot can never run over the base
// snapshot's entries in the ring.
constexpr int MAX_ENTITIES_IN_ONE_SNAPSHOT = MAX_GENTITIES;
constexpr int RESEND_MSEC = 3000;                // handshake requests
constexpr const char *CL_CLIENT_NAME = "Lumenforge 0.5.0";

// ---- Records -----------------------------------------------------------------------------------------

// The client's copy of the 1024 config strings: offsets into one text block, offset 0 the
// empty string.
struct gameState_t {
	int stringOffsets[MAX_CONFIGSTRINGS];
	char stringData[MAX_GAMESTATE_CHARS];
	int dataCount;
};
static_assert(sizeof(gameState_t) == 4 * 1024 + 16000 + 4, "gameState_t is copied whole to the client game");

// One received snapshot.
struct clSnapshot_t {
	int valid;              // false when the delta base was missing or outdated
	int snapFlags;
	int serverTime;
	int messageNum;         // the channel sequence of the message that carried it
	int deltaNum;           // the message it was delta-coded from, -1 for a full one
	int ping;
	int areamaskLen;
	byte areamask[MAX_MAP_AREA_BYTES];
	int cmdNum;
	playerState_t ps;
	int numEntities;
	int parseEntitiesNum;   // ring position of its first entity
	int serverCommandNum;   // the server command sequence when it arrived
};

struct outPacket_t {
	int p_cmdNumber;   // the newest user command in it
	int p_serverTime;  // that command's server time
	int p_realtime;    // cls.realtime when it went out
};

// One game state.
struct clientActive_t {
	int timeoutcount;
	clSnapshot_t snap;
	int serverTime, oldServerTime, oldFrameServerTime, serverTimeDelta;
	int extrapolatedSnapshot, newSnapshots;
	gameState_t gameState;
	char mapname[MAX_QPATH];
	int parseEntitiesNum;
	int mouseDx[2], mouseDy[2];
	int mouseIndex;
	int joystickAxis[MAX_JOYSTICK_AXIS];
	int cgameUserCmdValue;
	float cgameSensitivity;
	usercmd_t cmds[CMD_BACKUP];
	int cmdNumber;
	outPacket_t outPackets[PACKET_BACKUP];
	vec3_t viewangles;
	int serverId;
	clSnapshot_t snapshots[PACKET_BACKUP];
	entityState_t entityBaselines[MAX_GENTITIES];
	entityState_t parseEntities[MAX_PARSE_ENTITIES];
	byte baselineUsed[MAX_GENTITIES];
};

// One connection.
struct clientConnection_t {
	int clientNum;
	int lastPacketSentTime;  // cls.realtime
	int lastPacketTime;
	netadr_t serverAddress;
	int connectTime;
	int connectPacketCount;
	char serverMessage[MAX_STRING_TOKENS];
	int challenge;
	int checksumFeed;
	int reliableSequence;
	int reliableAcknowledge;
	char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
	int serverMessageSequence;
	int serverCommandSequence;
	int lastExecutedServerCommand;
	char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
	int serverCommandsIgnore[MAX_RELIABLE_COMMANDS];  // superseded by a gamestate
	// Downloads.
	fileHandle_t download;
	char downloadTempName[CL_MAX_PATH + 4];  // the name and ".tmp", never cut
	char downloadName[CL_MAX_PATH];
	int sv_allowDownload;
	char sv_dlURL[CL_MAX_PATH];
	int downloadNumber, downloadBlock, downloadCount, downloadSize;
	char downloadList[BIG_INFO_STRING];
	int downloadRestart;
	int cURLUsed;            // an HTTP/FTP transfer of this connection is running
	int cURLDisconnected;    // ... and it left the server to run on its own
	// Demos.
	char demoName[CL_MAX_PATH];
	char recordName[CL_MAX_PATH];
	int explicitRecordName;
	char recordNameShort[MAX_QPATH];
	int dm68compat;          // a recording protocol 68 can play back
	int spDemoRecording;
	int demorecording, demoplaying, demowaiting, firstDemoFrameSkipped;
	fileHandle_t demofile, recordfile;
	int timeDemoFrames, timeDemoStart, timeDemoBaseTime;
	float aviVideoFrameRemainder, aviSoundFrameRemainder;
	netchan_t netchan;
	int compat;              // the connection speaks protocol 68
	int eventMask;           // of the last parsed message: EM_*
	int demoCommandSequence, demoDeltaNum, demoMessageSequence;
};

constexpr int EM_GAMESTATE = 1;
constexpr int EM_SNAPSHOT = 2;
constexpr int EM_COMMAND = 4;


extern clientConnection_t clc;
extern clientActive_t cl;

// ---- Cvars ---------------------------------------------------------------------------------------------
extern cvar_t *cl_timeout, *cl_showNet, *cl_autoRecordDemo, *cl_forceAVIDemo, *cl_aviFrameRate, *cl_timeGraph,
    *cl_lanForcePackets, *cl_guidServerUniq, *cl_maxPackets, *cl_packetDup, *cl_noDelta, *cl_showSend,
    *cl_renderer, *rconAddress, *rcon_client_password, *cl_allowDownload;
extern bool cl_connectedToPureServer;
extern bool cl_connectedToCheatServer;
extern bool cl_oldGameSet;
extern char cl_oldGame[MAX_QPATH];
extern bool noGameRestart;

// ---- cl_main.cpp ----------------------------------------------------------------------------------------
// Cvar_Get with a help text (none when description is null).
cvar_t *CL_DescribedCvar(const char *name, const char *value, int flags, const char *mins, const char *maxs,
                         cvarValidator_t type, const char *description);
void CL_ClearState(void);
void CL_ResetOldGame(void);
bool CL_CheckPaused(void);
void CL_Vid_Restart(void);
// The texts the client game and the connection screen read of the game state.
const char *CL_ConfigString(int index);

// ---- cl_connect.cpp ---------------------------------------------------------------------------------------
void CL_Connect_f(void);
void CL_Reconnect_f(void);
void CL_Rcon_f(void);
void CL_CompleteRcon(const char *args, int argNum);
void CL_ForwardToServer_f(void);
void CL_CheckForResend(void);
void CL_AddReliableCommand(const char *cmd, bool isDisconnectCmd);
void CL_SendPureChecksums(void);
void CL_UpdateGUID(const char *prefix, int prefix_len);
void CL_InitConnect(void);  // the module globals of the handshake and the remote console
extern char cl_reconnectArgs[CL_MAX_PATH];

// ---- cl_net_chan.cpp ---------------------------------------------------------------------------------------
void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg);
bool CL_Netchan_Process(netchan_t *chan, msg_t *msg);

// ---- cl_parse.cpp ---------------------------------------------------------------------------------------
void CL_ParseServerMessage(msg_t *msg);
void SHOWNET(const msg_t *msg, const char *s);
extern const char *const svc_strings[256];

// ---- cl_input.cpp ---------------------------------------------------------------------------------------
struct kbutton_t {
	int down[2];         // key numbers holding it; 0 none, -1 typed at the console
	unsigned downtime;   // event time of the press
	unsigned msec;       // held time of presses that already ended
	int active;
	int wasPressed;
};
extern kbutton_t in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_moveleft, in_moveright,
    in_strafe, in_speed, in_up, in_down, in_buttons[16];
extern bool in_mlooking;
extern unsigned frame_msec;
extern int old_com_frameTime;

void CL_InitInput(void);
void CL_ClearInput(void);
void CL_SendCmd(void);
void CL_WritePacket(void);
float CL_KeyState(kbutton_t *key);
void CL_CreateNewCommand(void);  // one user command from the buttons, the mouse and the axes
// The user-command key of the move packets: checksum feed, server message sequence and the
// server command the client acknowledges.
int CL_MoveKey(void);

// ---- cl_ref.cpp (client.h and cl_ref.h declare the rest) ------------------------------------------------
void CL_InitRef(void);
void CL_ShutdownRef(bool unloadDLL);
void CL_SetScaling(float factor, int captureWidth, int captureHeight);
int CL_ScaledMilliseconds(void);  // the system clock times com_timescale
void CL_ModeList_f(void);

// ---- The client game module (cl_cgame.cpp, cl_cgame_syscalls.cpp, cl_cgame_time.cpp) -----------------

// A snapshot as the client game module receives it (system call 52): a record shared with
// separately built modules, so its layout is fixed.
struct snapshot_t {
	int snapFlags;
	int ping;
	int serverTime;
	byte areamask[MAX_MAP_AREA_BYTES];
	playerState_t ps;
	int numEntities;
	entityState_t entities[MAX_SERVER_SNAPSHOT_ENTITIES];
	int numServerCommands;  // never written by the engine
	int serverCommandSequence;
};
static_assert(sizeof(snapshot_t) == 53772 && offsetof(snapshot_t, ps) == 44 && offsetof(snapshot_t, entities) == 516,
              "snapshot_t is read by client game modules");

constexpr int SNAPFLAG_NOT_ACTIVE = 2;  // the server has not made the client active yet

// The entry calls of the client game module.
enum cgameExport_t : int {
	CG_INIT = 0,                // server message sequence, last executed server command, client number
	CG_SHUTDOWN = 1,
	CG_CONSOLE_COMMAND = 2,     // the tokenised command; non-zero when the module took it
	CG_DRAW_ACTIVE_FRAME = 3,   // client server time, stereo field, demo playback
	CG_CROSSHAIR_PLAYER = 4,    // a client number
	CG_LAST_ATTACKER = 5,       // a client number
	CG_KEY_EVENT = 6,           // key, down
	CG_MOUSE_EVENT = 7,         // dx, dy
	CG_EVENT_HANDLING = 8,      // event type
};

// The files a client game module opens carry this owner (the module slot plus one).
constexpr int CG_FILE_OWNER = 2;

extern vm_t *cgvm;  // the loaded client game module, or null

// cl_cgame.cpp
void CL_InitCGame(void);
bool CL_CGameRunning(void);     // a client game module is loaded
bool CL_CGameInCall(void);      // ... and in the middle of a call
void CL_CGameMouseEvent(int dx, int dy);
void CL_CGameKeyEvent(int key, bool down);    // entry 6
void CL_CGameEventHandling(int type);         // entry 8
int CL_CGameClientNumber(int entry);          // entry 4 or 5; -1 without a module
void CL_CGameRendering(int stereo);  // entry 3 with the client's server time
void CL_ConfigstringModified(void);  // the tokenised "cs" command
bool CL_GetSnapshot(int snapshotNumber, snapshot_t *snapshot);
bool CL_GetServerCommand(int serverCommandNumber);
bool CL_GetUserCmd(int cmdNumber, usercmd_t *ucmd);
// The module's own commands (system call 15), remembered so that its shutdown takes them
// away again; and the removal of one of them (system call 72).
void CL_AddCgameCommand(const char *name);
void CL_RemoveCgameCommand(const char *name);

// cl_cgame_syscalls.cpp: the system calls. args[0] is the number, args[1..] the arguments
// as 64-bit slots (a float as its 32-bit pattern in the low half).
intptr_t CL_CgameSystemCalls(intptr_t *args);
intptr_t CL_DllSyscall(intptr_t arg, ...);  // the native module's way in: number and 9 arguments

// cl_cgame_time.cpp: the client's server time, once per client frame.
void CL_SetCGameTime(void);
// Reads one demo message while a demo plays (CL_ReadDemoMessage); tests put a reader of
// their own here.
extern void (*cl_demoReader)(void);
extern cvar_t *cl_autoNudge, *cl_timeNudge, *cl_showTimeDelta, *cl_activeAction;

// ---- The user-interface module (cl_ui.cpp, cl_ui_syscalls.cpp) ----------------------------------------

// The entry calls of the user-interface module.
enum uiExport_t : int {
	UI_GETAPIVERSION = 0,        // 4 or 6
	UI_INIT = 1,                 // in-game load flag
	UI_SHUTDOWN = 2,
	UI_KEY_EVENT = 3,            // key (a character: its code + 1024), down
	UI_MOUSE_EVENT = 4,          // dx, dy
	UI_REFRESH = 5,              // real time
	UI_IS_FULLSCREEN = 6,
	UI_SET_ACTIVE_MENU = 7,      // 0 none, 1 main, 2 in game
	UI_CONSOLE_COMMAND = 8,      // real time; non-zero when the module took it
	UI_DRAW_CONNECT_SCREEN = 9,  // overlay flag
};
constexpr int UI_API_VERSION = 6;

// What the module reads of the connection (system call 44): shared with separately built
// modules, so its layout is fixed.
struct uiClientState_t {
	int connState;
	int connectPacketCount;
	int clientNum;
	char servername[MAX_STRING_CHARS];
	char updateInfoString[MAX_STRING_CHARS];
	char messageString[MAX_STRING_CHARS];
};
static_assert(sizeof(uiClientState_t) == 3084, "uiClientState_t is read by user-interface modules");

// The files a user-interface module opens carry this owner (the module slot plus one).
constexpr int UI_FILE_OWNER = 3;

extern vm_t *uivm;  // the loaded user-interface module, or null

// cl_ui.cpp
void CL_InitUI(void);
bool CL_UIRunning(void);
bool CL_UIInCall(void);
void CL_UISetActiveMenu(int menu);  // entry 7: 0 none, 1 main, 2 in game
void UI_MouseEvent(int dx, int dy);
void UI_KeyEvent(int key, bool down);  // entry 3 (a character: its code + 1024)
bool UI_IsFullscreen(void);         // entry 6; false without a module
void UI_Refresh(int realtime);      // entry 5
void UI_DrawConnectScreen(bool overlay);  // entry 9
void CL_GetUIClientState(uiClientState_t *state);
// The server lists by source (0 local, 1 and 2 global, 3 favourites), as the module's
// calls 65 to 85 ask: an entry's index is tested against the list's capacity.
int LAN_GetServerCount(int source);
void LAN_GetServerAddressString(int source, int n, char *buf, int buflen);
void LAN_ServerInfoString(int source, int n, char *buf, int buflen);
void LAN_MarkServerVisible(int source, int n, bool visible);
void LAN_ResetPings(int source);
int LAN_AddServer(int source, const char *name, const char *address);
void LAN_RemoveServer(int source, const char *address);
int LAN_GetServerPing(int source, int n);
bool LAN_ServerIsVisible(int source, int n);
int LAN_CompareServers(int source, int sortKey, int sortDir, int s1, int s2);

// cl_ui_syscalls.cpp: the system calls (slots as the client game's).
intptr_t CL_UISystemCalls(intptr_t *args);
intptr_t UI_DllSyscall(intptr_t arg, ...);

// ---- Places of the parts not built yet ------------------------------------------------------------------
// Each file below holds what the rest of the client calls of one part still to come; its
// commands say so when used.
void CL_NotBuilt(const char *what);  // "<what> is not built yet."
// cl_demo.cpp (built; declared here with the places it shares its callers with)
void CL_InitDemos(void);  // registers nextdemo, the client's own cvar
void CL_StopRecord_f(void);
void CL_Record_f(void);
void CL_PlayDemo_f(void);
void CL_CompleteRecordName(const char *args, int argNum);
void CL_CompleteDemoName(const char *args, int argNum);
void CL_WriteDemoMessage(msg_t *msg, int headerBytes);
void CL_CloseDemoFile(void);
void CL_ReadDemoMessage(void);
// cl_browser.cpp: the server browser (lists, master queries, pings, status, the cache)
constexpr int AS_LOCAL = 0;
constexpr int AS_GLOBAL = 2;
constexpr int AS_FAVORITES = 3;
constexpr int MAX_PINGREQUESTS = 32;
constexpr int MAX_SERVERSTATUSREQUESTS = 16;
constexpr int MAX_SERVERSPERPACKET = 256;
constexpr int PORT_MASTER = 27950;
constexpr const char *GAMENAME_FOR_MASTER = "Yalvo3Tarsa";
constexpr const char *SERVERCACHE_FILE = "servercache.dat";
struct ping_t {
	netadr_t adr;  // the slot is in use while the port is non-zero
	int start;     // ms of the request
	int time;      // 0 while waiting, else the measured ping
	char info[MAX_INFO_STRING];
};
static_assert(sizeof(ping_t) == 1060, "ping slot layout");
struct serverStatus_t {
	char string[BIG_INFO_STRING];
	netadr_t address;
	int time, startTime;
	int pending, print, retrieved;
};
static_assert(sizeof(serverStatus_t) == 8240, "status slot layout");
extern ping_t cl_pinglist[MAX_PINGREQUESTS];
extern serverStatus_t cl_serverStatusList[MAX_SERVERSTATUSREQUESTS];
extern int (*cl_browserClock)(void);  // the pings' clock; tests put one of their own here
int CL_HashAddress(const netadr_t *adr);  // the duplicate filter's bucket, 0..1023
void CL_SetServerInfoByAddress(const netadr_t *from, const char *info, int ping);
void CL_LocalServers_f(void);
void CL_GlobalServers_f(void);
void CL_Ping_f(void);
void CL_ServerStatus_f(void);
void CL_ServerInfoPacket(const netadr_t *from, msg_t *msg);
void CL_ServerStatusResponse(const netadr_t *from, msg_t *msg);
void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, bool extended);
// cl_download.cpp
void CL_InitDownloads(void);      // after every gamestate
void CL_NextDownload(void);       // the list's next archive, or the end of the downloads
void CL_DownloadsComplete(void);  // the file system restarted if needed, then the client game
void CL_ParseDownload(msg_t *msg);  // one block
// The first bytes of a download must look like a zip archive: 22 bytes or more, beginning
// with a local file header or the end record of an empty archive.
bool CL_ValidPakSignature(const byte *data, int len);
void CL_Download_f(void);  // download and dlMap
// A file (cmd "download") or a map (cmd "dlMap") from the cl_dlURL template; true when
// the transfer started.
bool CL_Download(const char *cmd, const char *pakname, bool autoDownload);
void CL_CloseDownload(void);
// What the user interface reads of a download that starts: its name, sizes 0, the time.
void CL_StartDownloadCvars(const char *name);
// Removes a file named relative to the home path (nothing when the name makes no whole path).
void CL_RemoveHomeFile(const char *name);
// cl_browser.cpp: what the user interface asks of the browser's pings and status queries.
int CL_GetPingQueueCount(void);
void CL_ClearPing(int n);
void CL_GetPing(int n, char *buf, int buflen, int *pingtime);
void CL_GetPingInfo(int n, char *buf, int buflen);
bool CL_UpdateVisiblePings_f(int source);
bool CL_ServerStatus(const char *serverAddress, char *serverStatusString, int maxLen);
void LAN_LoadCachedServers(void);
void LAN_SaveServersToCache(void);
// cl_console.cpp
void Con_DrawConsole(void);
// cl_cin.cpp
void SCR_DrawCinematic(void);

// cl_console.cpp
void Con_Init(void);
void Con_Shutdown(void);
void Con_Close(void);
void Con_RunConsole(void);
void Con_ClearNotify(void);
extern int g_console_field_width;
// cl_keys.cpp
void Key_ClearStates(void);
bool Key_AnyDown(void);  // a key is held
// cl_scrn.cpp
void SCR_Init(void);
void SCR_UpdateScreen(void);
void SCR_DrawScreenField(int stereoFrame);  // 0 centre, 1 left eye, 2 right eye
extern int (*scr_clock)(void);  // the update throttle's clock; tests put one of their own here
void SCR_DebugGraph(float value);
void SCR_DrawDebugGraph(void);
// The engine's own 2D drawing: 640x480 virtual coordinates in the given mode (see
// SCR_AdjustFrom640) or, where no mode is taken, pixels.
void SCR_DrawChar(float x, float y, float width, float height, int ch, int mode);
void SCR_DrawSmallChar(int x, int y, int ch);
void SCR_DrawSmallString(int x, int y, const char *s, int len, int mode);
void SCR_DrawStringExt(int x, int y, float charWidth, float charHeight, const char *string, const float *setColor,
                       bool forceColor, bool noColorEscape, int mode);
void SCR_DrawBigString(int x, int y, const char *s, float alpha, bool noColorEscape);
void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, bool forceColor,
                            bool noColorEscape);
int SCR_GetBigStringWidth(const char *str);
void SCR_DrawPic(float x, float y, float width, float height, qhandle_t hShader, int mode);
void SCR_DrawNamedPic(float x, float y, float width, float height, const char *picname, int mode);
void SCR_FillRect(float x, float y, float width, float height, const float *color, int mode);
// Maps 640x480 virtual coordinates onto the screen; any pointer may be null, mode 0 keeps
// them. Mode 1 stretches, 2 scales uniformly by the height and centres, 3 the same from
// the left edge.
void SCR_AdjustFrom640(float *x, float *y, float *w, float *h, int mode);
// cl_cin.cpp
// The player's clock: the client's scaled clock, or the one a test puts here.
extern int (*cin_clock)(void);
void CL_PlayCinematic_f(void);
void SCR_RunCinematic(void);
void SCR_StopCinematic(void);
// renderer import slots 34 to 36
void CIN_UploadCinematic(int handle);
int CIN_PlayCinematic(const char *arg0, int xpos, int ypos, int width, int height, int bits);
int CIN_RunCinematic(int handle);
// the client game's cinematic calls
int CIN_StopCinematic(int handle);
void CIN_DrawCinematic(int handle);
void CIN_SetExtents(int handle, int x, int y, int w, int h);
// cl_avi.cpp
bool CL_VideoRecording(void);
bool CL_OpenAVIForWriting(const char *fileName, bool pipe);  // false when open or it could not be
bool CL_CloseAVI(void);  // true when a capture was open and finished
void CL_TakeVideoFrame(void);
void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size);  // the mixer's blocks (none: nothing)
// A capture file is split before it reaches this size (4 GiB); tests set a smaller one.
extern uint64_t cl_aviSplitSize;
void CL_Video_f(void);
void CL_StopVideo_f(void);
void CL_CompleteVideoName(const char *args, int argNum);
void CL_WriteAVIVideoFrame(const byte *buffer, int size);
// cl_jpeg.cpp (renderer import slots 38 to 40)
size_t CL_SaveJPGToBuffer(byte *buffer, size_t bufSize, int quality, int image_width, int image_height,
                          byte *image_buffer, int padding);
// False when the picture could not be encoded or the file not written.
bool CL_SaveJPG(const char *filename, int quality, int image_width, int image_height, byte *image_buffer,
                int padding);
void CL_LoadJPG(const char *filename, unsigned char **pic, int *width, int *height);
// cl_curl.cpp: HTTP/FTP downloads.
// The received file of a transfer: its first bytes are gathered until the archive signature
// can be judged; error holds why a callback aborted the transfer.
struct dlFile_t {
	fileHandle_t handle;
	int headLen;
	byte head[22];
	char error[MAX_STRING_CHARS];
};
// The map download from the cl_dlURL template.
struct download_t {
	char URL[CL_MAX_PATH];
	char TempName[2 * CL_MAX_PATH];  // "<game folder>/<name>.<random>.tmp", home-relative
	char Name[CL_MAX_PATH];          // the file's name without ".pk3"
	char gameDir[CL_MAX_PATH];
	char mapName[CL_MAX_PATH];       // the map it must hold, "" for any archive
	char progress[324];              // what the console shows
	void *cURL, *cURLM;              // libcurl's easy and multi handles
	dlFile_t file;
	int Size, Count;
	bool headerCheck, mapAutoDownload;
};
extern download_t download;
bool CL_cURL_Init(void);  // libcurl is linked: always true
// The server-directed transfer of one archive of the list to its local name.
void CL_cURL_BeginDownload(const char *localName, const char *remoteURL);
void CL_cURL_PerformDownload(void);  // once per client frame
void CL_cURL_Shutdown(void);         // ends it; nothing when none runs
bool Com_DL_Begin(download_t *dl, const char *localName, const char *remoteURL, bool headerCheck,
                  bool autoDownload, const char *mapName);
int Com_DL_Perform(download_t *dl);  // 1 while running or after a failure, 0 when done
// The end of a transfer (libcurl's verdict, its error text and the response code): the file
// judged and kept or removed. Com_DL_Perform's result.
int Com_DL_Finish(download_t *dl, bool transferred, const char *error, long code);
bool Com_DL_InProgress(const download_t *dl);
void Com_DL_Cleanup(download_t *dl);  // aborts, removes the temporary file, clears
// Every character printable ASCII other than '/', '\' and ':' (an empty name passes).
bool Com_DL_ValidFileName(const char *name);
const char *Com_DL_Progress(const download_t *dl);  // "" when no status to show
// The map download's callbacks, as libcurl calls them (tests and fuzz targets feed them).
size_t Com_DL_HeaderCallback(char *data, size_t size, size_t nmemb, void *userdata);
size_t Com_DL_CallbackWrite(char *data, size_t size, size_t nmemb, void *userdata);

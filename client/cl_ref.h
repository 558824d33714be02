// cl_ref.h: the client state that the platform's window and input code read, and the
// client's side of the renderer library: the export table `re`, the connection state, the
// key catchers, the video cvars and the video mode table (cl_ref.cpp). The client's own
// files see the rest of its records in cl_local.h.
#pragma once

#include "core/cvar.h"
#include "renderer/common/tr_public.h"
#include "shared/y_netadr.h"

// The client's copy of the renderer's export table; every slot null while no renderer is
// bound, every slot set while one is (CL_InitRef refuses a table with a hole).
extern refexport_t re;

constexpr int CL_MAX_PATH = 260;  // server, demo and download names

// Connection states; the mouse capture cares about 1 (the menus) and 8 (in a game).
enum connstate_t : int {
	CA_UNINITIALIZED = 0,
	CA_DISCONNECTED = 1,
	CA_AUTHORIZING,  // never stored
	CA_CONNECTING,   // sending getchallenge
	CA_CHALLENGING,  // sending connect
	CA_CONNECTED,    // the channel is up: waiting for the gamestate, or downloading
	CA_LOADING,      // the client game starts
	CA_PRIMED,       // the gamestate is complete: waiting for the first snapshot
	CA_ACTIVE = 8,
	CA_CINEMATIC
};

// One entry of the server lists (and the record of the server cache file): its layout is
// fixed.
struct serverInfo_t {
	netadr_t adr;
	char hostName[32];
	char mapName[32];
	char game[32];
	int netType;   // 0 other, 1 IPv4, 2 IPv6
	int gameType;
	int clients;
	int maxClients;
	int minPing;
	int maxPing;
	int ping;      // -1 not pinged yet, 0 pinging or no answer, else milliseconds
	int visible;   // set by the user interface
	int anticheat;
	int humans;
	int needPassword;
};
static_assert(sizeof(serverInfo_t) == 168, "serverInfo_t is the server cache's record");

constexpr int MAX_OTHER_SERVERS = 128;    // the local and the favourite lists
constexpr int MAX_GLOBAL_SERVERS = 4096;

// The client's run.
struct clientStatic_t {
	connstate_t state;
	int gameSwitch;          // a game-folder change asked by the server's system info runs
	char servername[CL_MAX_PATH];
	int rendererStarted, soundStarted, soundRegistered, uiStarted, cgameStarted;
	int framecount;
	int frametime;           // ms of this frame
	int realtime;            // sum of the frame times
	int realFrametime;       // unscaled ms of this frame
	// The server lists: the user interface reads and edits them (cl_ui.cpp); the server
	// browser fills them (cl_browser.cpp).
	int numlocalservers;
	serverInfo_t localServers[MAX_OTHER_SERVERS];
	int numglobalservers;  // -1 while a master query is under way
	serverInfo_t globalServers[MAX_GLOBAL_SERVERS];
	int numfavoriteservers;
	serverInfo_t favoriteServers[MAX_OTHER_SERVERS];
	// Addresses masters reported past the global list's room; they replace entries that
	// never answered a ping.
	int numGlobalServerAddresses;
	netadr_t globalServerAddresses[MAX_GLOBAL_SERVERS];
	int pingUpdateSource;  // AS_LOCAL, AS_GLOBAL or AS_FAVORITES: the list pings update
	// The masters the open global query asked; only their replies are taken.
	int numQueriedMasters;
	netadr_t queriedMasters[5];
	netadr_t updateServer;
	char updateChallenge[MAX_TOKEN_CHARS];
	char updateInfoString[MAX_INFO_STRING];
	glconfig_t glconfig;
	qhandle_t charSetShader, whiteShader, consoleShader;
	int lastVidRestart;      // ms stamp; a vid_restart within 500 ms of it is ignored
	int startCgame;          // start the client game at the next video restart
	int captureWidth, captureHeight;
	float scale, biasX, biasY;  // the 640x480 virtual screen
	float bigchar_width, bigchar_height, smallchar_width, smallchar_height;
};
extern clientStatic_t cls;

// Key-catcher bits (Key_GetCatcher, client.h).
constexpr int KEYCATCH_CONSOLE = 0x0001;
constexpr int KEYCATCH_UI = 0x0002;
constexpr int KEYCATCH_MESSAGE = 0x0004;
constexpr int KEYCATCH_CGAME = 0x0008;
void Key_SetCatcher(int catcher);

// Registers the video cvars that the window code reads (r_mode, r_fullscreen, the window
// position and border, the colour, depth and stencil sizes, ...). Idempotent.
void CL_InitVideoCvars(void);

constexpr int CL_NUM_VIDEO_MODES = 25;
// The size and aspect of a video mode. In fullscreen a non-empty modeFS replaces mode; -2
// is the desktop size (640x480 when unknown), -1 r_customWidth x r_customHeight, 0..24
// the mode table. False for a mode outside -2..24.
bool CL_GetModeInfo(int *width, int *height, float *windowAspect, int mode, const char *modeFS, int dw, int dh,
                    bool fullscreen);

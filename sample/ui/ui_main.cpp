// ui_main.cpp: the sample user interface as a native library (base/uix86_64.so). It is the
// same module as ui.asm, in behaviour and in the calls it makes, so that the engine can be
// run and tested on either. At init it registers the "white" and "gfx/2d/bigchars" shaders
// and reads the display description. While a menu is active it keeps the user-interface
// key-catcher bit and draws the main menu (full-screen): a coloured background and three
// items, "Connect", "Quit" and "Servers", glyph by glyph from the character sheet. Its connection
// screen shows "Connecting to <server>" and the connect packet count, over a background
// unless it is an overlay, and while a download runs "downloading <cl_downloadName>" and
// "<cl_downloadCount> of <cl_downloadSize>" below them (y 96 and 128). The console command "ui_sampleSelect N" chooses item N: 0 runs
// "connect <ui_sampleServer>" (127.0.0.1 when that cvar is empty), 1 runs "quit", both
// through the command-execution call, 2 opens the server page. Keys: Up and Down move the
// selection (playing "sound/misc/menu_click.wav" when it moves), Enter runs the chosen
// item, Escape in the in-game menu closes it; with ui_sampleLog 1 (test scaffolding) each
// key press prints "sample ui: key". Layout in the 640x480 virtual screen, scaled to the
// display: glyphs of 16 x 16 units, the items at x 256, y 200, 240 and 280, the connection
// lines at x 32, y 32 and 64.
//
// The server page: "ui_sampleSelect 2" shows the local list and scans for it (the console
// command "localServers"), "ui_sampleSelect 4" shows the global list (filled by the
// console's "globalServers"); either marks every entry of its list visible. While it shows,
// each frame updates the visible entries' pings and draws four entries, one a row at y 64,
// 96, ...: host name at x 32, map at x 224, players at x 384 and ping at x 480, from each
// entry's info string; the chosen entry's row is in the items' colour, the others white,
// and the rows start at the first entry or, once the choice is past the fourth, so that
// the chosen one is the last row. Up and Down move the choice over the list's entries
// (with the click), Enter or "ui_sampleSelect 3" connects to the chosen entry, Escape goes
// back to the main menu. The global and favourite lists are loaded from the server cache
// at init and saved to it at shutdown.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

typedef intptr_t (*syscall_t)(intptr_t arg, ...);
syscall_t engineSyscall;

// The engine reads the number and 9 arguments of every call: each call passes all 9, so
// that nothing is read that the call did not put there.
intptr_t trap(intptr_t n, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0,
              intptr_t a6 = 0, intptr_t a7 = 0, intptr_t a8 = 0, intptr_t a9 = 0) {
	return engineSyscall(n, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

constexpr int UI_API_VERSION = 6;
enum : int {
	UI_GETAPIVERSION = 0, UI_INIT = 1, UI_SHUTDOWN = 2, UI_KEY_EVENT = 3, UI_MOUSE_EVENT = 4, UI_REFRESH = 5,
	UI_IS_FULLSCREEN = 6, UI_SET_ACTIVE_MENU = 7, UI_CONSOLE_COMMAND = 8, UI_DRAW_CONNECT_SCREEN = 9
};
enum : int {
	TRAP_PRINT = 1, TRAP_CVAR_VARIABLESTRINGBUFFER = 5, TRAP_ARGV = 11, TRAP_CMD_EXECUTETEXT = 12,
	TRAP_R_REGISTERSHADERNOMIP = 20, TRAP_R_SETCOLOR = 26, TRAP_R_DRAWSTRETCHPIC = 27, TRAP_KEY_GETCATCHER = 40, TRAP_KEY_SETCATCHER = 41,
	TRAP_GETGLCONFIG = 43, TRAP_GETCLIENTSTATE = 44, TRAP_S_REGISTERSOUND = 31, TRAP_S_STARTLOCALSOUND = 32,
	TRAP_LAN_GETSERVERCOUNT = 65, TRAP_LAN_GETSERVERADDRESSSTRING = 66, TRAP_LAN_GETSERVERINFO = 67,
	TRAP_LAN_MARKSERVERVISIBLE = 68, TRAP_LAN_UPDATEVISIBLEPINGS = 69, TRAP_LAN_LOADCACHEDSERVERS = 71,
	TRAP_LAN_SAVECACHEDSERVERS = 72,
};
constexpr int AS_LOCAL = 0, AS_GLOBAL = 2;
constexpr int KEYCATCH_UI = 2;
constexpr int EXEC_NOW = 0, EXEC_APPEND = 2;
constexpr int K_ENTER = 13, K_ESCAPE = 27, K_UPARROW = 132, K_DOWNARROW = 133, K_KP_ENTER = 169;
constexpr int CHAN_LOCAL_SOUND = 6;

// The records the engine fills, as it lays them out.
struct glconfig_t {
	char strings[11264];
	int maxTextureSize, numTextureUnits, colorBits, depthBits, stencilBits, driverType, hardwareType;
	int deviceSupportsGamma, textureCompression, textureEnvAddAvailable, vidWidth, vidHeight;
	float windowAspect;
	int displayFrequency, isFullscreen, stereoEnabled, unused;
};
static_assert(sizeof(glconfig_t) == 11332 && offsetof(glconfig_t, vidWidth) == 11304, "display description");

struct uiClientState_t {
	int connState, connectPacketCount, clientNum;
	char servername[1024], updateInfoString[1024], messageString[1024];
};
static_assert(sizeof(uiClientState_t) == 3084, "client state");

const float kBackground[4] = {0.1f, 0.2f, 0.4f, 1.0f};
const float kItem[4] = {1.0f, 0.75f, 0.25f, 1.0f};
const float kText[4] = {1.0f, 1.0f, 1.0f, 1.0f};

glconfig_t g_glconfig;
uiClientState_t g_state;
float g_xscale, g_yscale;
int g_white, g_charset;
int g_menu;
int g_selection;
int g_click;
char g_arg[64];
char g_server[256];
int g_page;      // 0 the main menu, 1 the server page
int g_source;    // the server page's list
int g_entry;     // the server page's chosen entry
char g_info[1024];
char g_value[256];
char g_dlName[256];
char g_dlCount[16], g_dlSize[16];

intptr_t FloatArg(float f) {
	int32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	return bits;
}

// A picture at virtual coordinates.
void Picture(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader) {
	trap(TRAP_R_DRAWSTRETCHPIC, FloatArg(x * g_xscale), FloatArg(y * g_yscale), FloatArg(w * g_xscale),
	     FloatArg(h * g_yscale), FloatArg(s1), FloatArg(t1), FloatArg(s2), FloatArg(t2), shader);
}

void Background(void) {
	trap(TRAP_R_SETCOLOR, (intptr_t)kBackground);
	Picture(0, 0, 640, 480, 0, 0, 0, 0, g_white);
}

// The text glyph by glyph (spaces leave their cell empty); the x after it.
float Text(float x, float y, const char *s) {
	for (; *s; s++, x += 16) {
		const int c = (unsigned char)*s;
		if (c == ' ')
			continue;
		const float s1 = (float)(c & 15) * 0.0625f, t1 = (float)(c >> 4) * 0.0625f;
		Picture(x, y, 16, 16, s1, t1, s1 + 0.0625f, t1 + 0.0625f, g_charset);
	}
	return x;
}

void Number(float x, float y, int n) {
	char digits[16];
	int i = 15;
	digits[i] = '\0';
	unsigned u = (unsigned)n;
	do {
		digits[--i] = (char)('0' + u % 10);
		u /= 10;
	} while (u);
	Text(x, y, digits + i);
}

void SetCatcherBit(bool on) {
	const int catcher = (int)trap(TRAP_KEY_GETCATCHER);
	trap(TRAP_KEY_SETCATCHER, on ? catcher | KEYCATCH_UI : catcher & ~KEYCATCH_UI);
}

// The value of key in an info string ("\\key\\value..."), cut to g_value's size; "" when
// the key is not there.
const char *InfoValue(const char *info, const char *key) {
	char name[256];
	while (*info) {
		if (*info == '\\')
			info++;
		int n = 0;
		while (*info && *info != '\\') {
			if (n < 255)
				name[n++] = *info;
			info++;
		}
		name[n] = '\0';
		if (*info == '\\')
			info++;
		n = 0;
		while (*info && *info != '\\') {
			if (n < 255)
				g_value[n++] = *info;
			info++;
		}
		g_value[n] = '\0';
		if (!strcmp(name, key))
			return g_value;
	}
	g_value[0] = '\0';
	return g_value;
}

void ServerPage(void) {
	trap(TRAP_LAN_UPDATEVISIBLEPINGS, g_source);
	const int count = (int)trap(TRAP_LAN_GETSERVERCOUNT, g_source);
	const int top = g_entry > 3 ? g_entry - 3 : 0;
	for (int i = top; i < count && i < top + 4; i++) {
		const float y = 64 + 32 * (float)(i - top);
		trap(TRAP_R_SETCOLOR, i == g_entry ? (intptr_t)kItem : (intptr_t)kText);
		trap(TRAP_LAN_GETSERVERINFO, g_source, i, (intptr_t)g_info, sizeof(g_info));
		Text(32, y, InfoValue(g_info, "hostname"));
		Text(224, y, InfoValue(g_info, "mapname"));
		Text(384, y, InfoValue(g_info, "clients"));
		Text(480, y, InfoValue(g_info, "ping"));
	}
	trap(TRAP_R_SETCOLOR, 0);
}

void OpenServerPage(int source) {
	g_page = 1;
	g_source = source;
	g_entry = 0;
	if (source == AS_LOCAL)
		trap(TRAP_CMD_EXECUTETEXT, EXEC_APPEND, (intptr_t) "localServers\n");
	trap(TRAP_LAN_MARKSERVERVISIBLE, source, -1, 1);
}

void Init(void) {
	g_white = (int)trap(TRAP_R_REGISTERSHADERNOMIP, (intptr_t) "white");
	g_charset = (int)trap(TRAP_R_REGISTERSHADERNOMIP, (intptr_t) "gfx/2d/bigchars");
	g_click = (int)trap(TRAP_S_REGISTERSOUND, (intptr_t) "sound/misc/menu_click.wav", 0);
	trap(TRAP_GETGLCONFIG, (intptr_t)&g_glconfig);
	g_xscale = (float)g_glconfig.vidWidth / 640.0f;
	g_yscale = (float)g_glconfig.vidHeight / 480.0f;
	trap(TRAP_LAN_LOADCACHEDSERVERS);
}

void Refresh(void) {
	if (!g_menu)
		return;
	SetCatcherBit(true);
	Background();
	if (g_page) {
		ServerPage();
		return;
	}
	trap(TRAP_R_SETCOLOR, (intptr_t)kItem);
	Text(256, 200, "Connect");
	Text(256, 240, "Quit");
	Text(256, 280, "Servers");
	trap(TRAP_R_SETCOLOR, 0);
}

void ConnectScreen(int overlay) {
	if (!overlay)
		Background();
	trap(TRAP_GETCLIENTSTATE, (intptr_t)&g_state);
	trap(TRAP_R_SETCOLOR, (intptr_t)kText);
	Text(Text(32, 32, "Connecting to "), 32, g_state.servername);
	Number(Text(32, 64, "packets "), 64, g_state.connectPacketCount);
	// A download's progress: its name, then bytes received and expected.
	trap(TRAP_CVAR_VARIABLESTRINGBUFFER, (intptr_t) "cl_downloadName", (intptr_t)g_dlName, sizeof(g_dlName));
	if (g_dlName[0]) {
		Text(Text(32, 96, "downloading "), 96, g_dlName);
		trap(TRAP_CVAR_VARIABLESTRINGBUFFER, (intptr_t) "cl_downloadCount", (intptr_t)g_dlCount, sizeof(g_dlCount));
		trap(TRAP_CVAR_VARIABLESTRINGBUFFER, (intptr_t) "cl_downloadSize", (intptr_t)g_dlSize, sizeof(g_dlSize));
		Text(Text(Text(32, 128, g_dlCount), 128, " of "), 128, g_dlSize);
	}
	trap(TRAP_R_SETCOLOR, 0);
}

// Runs item n: 0 connects, 1 quits, 2 opens the server page on the local list.
void Select(int n) {
	if (n == 0) {
		trap(TRAP_CVAR_VARIABLESTRINGBUFFER, (intptr_t) "ui_sampleServer", (intptr_t)g_server, sizeof(g_server));
		trap(TRAP_CMD_EXECUTETEXT, EXEC_APPEND, (intptr_t) "connect ");
		trap(TRAP_CMD_EXECUTETEXT, EXEC_APPEND, g_server[0] ? (intptr_t)g_server : (intptr_t) "127.0.0.1");
		trap(TRAP_CMD_EXECUTETEXT, EXEC_APPEND, (intptr_t) "\n");
	} else if (n == 1) {
		// Asked for at once; the engine runs it once this call has returned.
		trap(TRAP_CMD_EXECUTETEXT, EXEC_NOW, (intptr_t) "quit");
	} else if (n == 2) {
		OpenServerPage(AS_LOCAL);
	}
}

void ConnectToEntry(void) {
	trap(TRAP_LAN_GETSERVERADDRESSSTRING, g_source, g_entry, (intptr_t)g_server, sizeof(g_server));
	if (g_server[0]) {
		trap(TRAP_CMD_EXECUTETEXT, EXEC_APPEND, (intptr_t) "connect ");
		trap(TRAP_CMD_EXECUTETEXT, EXEC_APPEND, (intptr_t)g_server);
		trap(TRAP_CMD_EXECUTETEXT, EXEC_APPEND, (intptr_t) "\n");
	}
}

int ConsoleCommand(void) {
	trap(TRAP_ARGV, 0, (intptr_t)g_arg, sizeof(g_arg));
	if (strcmp(g_arg, "ui_sampleSelect"))
		return 0;
	trap(TRAP_ARGV, 1, (intptr_t)g_arg, sizeof(g_arg));
	if (!strcmp(g_arg, "0")) {
		Select(0);
	} else if (!strcmp(g_arg, "1")) {
		Select(1);
	} else if (!strcmp(g_arg, "2")) {
		Select(2);
	} else if (!strcmp(g_arg, "4")) {
		OpenServerPage(AS_GLOBAL);
	} else if (!strcmp(g_arg, "3")) {
		ConnectToEntry();
	}
	return 1;
}

// Moves a choice to `to` when it lies in 0..last, with the click.
void Move(int *choice, int to, int last) {
	if (to < 0 || to > last)
		return;
	*choice = to;
	trap(TRAP_S_STARTLOCALSOUND, g_click, CHAN_LOCAL_SOUND);
}

// The server page's keys: Up and Down over the entries, Enter connects, Escape goes back.
// A choice past the list's end (the list was scanned again) first comes back to its last
// entry.
void PageKey(int key) {
	const int last = (int)trap(TRAP_LAN_GETSERVERCOUNT, g_source) - 1;
	if (g_entry > last)
		g_entry = last > 0 ? last : 0;
	if (key == K_UPARROW)
		Move(&g_entry, g_entry - 1, last);
	else if (key == K_DOWNARROW)
		Move(&g_entry, g_entry + 1, last);
	else if (key == K_ENTER || key == K_KP_ENTER)
		ConnectToEntry();
	else if (key == K_ESCAPE)
		g_page = 0;
}

void KeyEvent(int key, int down) {
	if (!down)
		return;
	trap(TRAP_CVAR_VARIABLESTRINGBUFFER, (intptr_t) "ui_sampleLog", (intptr_t)g_arg, sizeof(g_arg));
	if (g_arg[0] && g_arg[0] != '0')
		trap(TRAP_PRINT, (intptr_t) "sample ui: key\n");
	if (!g_menu)
		return;
	if (g_page)
		PageKey(key);
	else if (key == K_UPARROW)
		Move(&g_selection, g_selection - 1, 2);
	else if (key == K_DOWNARROW)
		Move(&g_selection, g_selection + 1, 2);
	else if (key == K_ENTER || key == K_KP_ENTER)
		Select(g_selection);
	else if (key == K_ESCAPE && g_menu == 2) {
		g_menu = 0;
		SetCatcherBit(false);
	}
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void dllEntry(syscall_t syscallptr) {
	engineSyscall = syscallptr;
}

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int arg0, int arg1, int arg2) {
	switch (command) {
	case UI_GETAPIVERSION:
		return UI_API_VERSION;
	case UI_INIT:
		Init();
		return 0;
	case UI_SHUTDOWN:
		trap(TRAP_LAN_SAVECACHEDSERVERS);
		return 0;
	case UI_KEY_EVENT:
		KeyEvent(arg0, arg1);
		return 0;
	case UI_REFRESH:
		Refresh();
		return 0;
	case UI_IS_FULLSCREEN:
		return g_menu == 1;
	case UI_SET_ACTIVE_MENU:
		g_menu = arg0;
		SetCatcherBit(arg0 != 0);
		return 0;
	case UI_CONSOLE_COMMAND:
		return ConsoleCommand();
	case UI_DRAW_CONNECT_SCREEN:
		ConnectScreen(arg0);
		return 0;
	default:
		return 0;
	}
}

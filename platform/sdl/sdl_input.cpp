// sdl_input.cpp: the game window's SDL events as engine events: keys (by physical position
// for the number row, else by keycode through a table), typed text decoded from UTF-8,
// relative mouse motion, buttons and wheel steps as keys, the console key from con_keys,
// Alt+Enter for fullscreen, and the window's focus, minimised and moved states. Once per
// frame IN_Frame decides whether the game holds the mouse.

#include <cstring>

#include "client/cl_ref.h"
#include "client/client.h"
#include "core/common.h"
#include "core/events.h"
#include "core/keys.h"
#include "platform/sdl/sdl_local.h"
#include "platform/sys.h"

// HandleEvents drains SDL's queue and passes keys, characters and motion to the engine through
// Sys_QueEvent, while IN_Frame separately takes or releases the mouse. The two meet in
// mouseActive, without which motion is dropped. A key press and the text SDL reports for it arrive
// as separate events; lastKeyDown links them so that the console key leaves no character behind.
// IN_Init needs SDL video running, and IN_Shutdown must run while the window still exists.
static cvar_t *in_keyboardDebug;
// With 1 the mouse is held in relative mode, with -1 it is grabbed without it, and with 0 it is
// not used. A null pointer means that input has never started.
static cvar_t *in_mouse;
static cvar_t *con_keys;

static int in_eventTime;     // the stamp of every event queued in one pump
static int lastKeyDown;      // the latest key press, 0 after a release
static bool mouseAvailable;  // in_mouse is non-zero
static bool mouseActive;     // the game holds the mouse and gets its motion

// ---- Console keys ----------------------------------------------------------------------------------
constexpr int MAX_CONSOLE_KEYS = 16;
// A KEY entry is compared with translated key numbers, a CHARACTER entry with the code point of
// typed text.
struct consoleKey_t {
	enum kind_t : int { KEY = 0, CHARACTER = 1 } kind;
	int value;
};
static consoleKey_t con_keyList[MAX_CONSOLE_KEYS];
static int con_numKeys;

// Rebuilds the list from scratch. An empty token ends it, and names beyond the sixteenth are
// ignored.
static void IN_BuildConsoleKeys(void) {
	con_numKeys = 0;
	const char *text = con_keys->string;
	while (con_numKeys < MAX_CONSOLE_KEYS) {
		const char *token = COM_Parse(&text);
		if (!token[0])
			break;
		// A token that reads as a hexadecimal number above zero is a character, so 0x7e stands for
		// code 126, the tilde. Other tokens are taken as key names.
		const int character = Com_HexStrToInt(token);
		if (character > 0) {
			con_keyList[con_numKeys++] = {consoleKey_t::CHARACTER, character};
			continue;
		}
		// A name that names no key (-1) still takes its place and simply never matches.
		const int key = Key_StringToKeynum(token);
		if (key != 0)
			con_keyList[con_numKeys++] = {consoleKey_t::KEY, key};
	}
}

// Callers give one half and pass 0 for the other: key translation asks with (key, 0) and text with
// (0, code). The list is rebuilt here on the first question after con_keys changes.
bool IN_IsConsoleKey(int key, int character) {
	if (!con_keys)
		return false;
	if (con_keys->modified) {
		con_keys->modified = false;
		IN_BuildConsoleKeys();
	}
	// When both halves are equal only CHARACTER entries can match. An unknown key asked as (0, 0)
	// matches nothing, because stored characters are above zero.
	if (key == character)
		key = 0;
	for (int i = 0; i < con_numKeys; i++) {
		const consoleKey_t &c = con_keyList[i];
		if (c.kind == consoleKey_t::CHARACTER ? c.value == character : key && c.value == key)
			return true;
	}
	return false;
}

// ---- Key translation --------------------------------------------------------------------------------
static int IN_KeycodeToKey(SDL_Keycode sym) {
	// Both sets of numbers run in sequence here, so F5 becomes K_F1 + 4.
	if (sym >= SDLK_F1 && sym <= SDLK_F12)
		return K_F1 + (sym - SDLK_F1);
	switch (sym) {
	case SDLK_BACKSPACE: return K_BACKSPACE;
	case SDLK_TAB: return K_TAB;
	case SDLK_RETURN: return K_ENTER;
	case SDLK_ESCAPE: return K_ESCAPE;
	case SDLK_DELETE: return K_DEL;
	case SDLK_CAPSLOCK: return K_CAPSLOCK;
	case SDLK_PRINTSCREEN: return K_PRINT;
	case SDLK_SCROLLLOCK: return K_SCROLLOCK;
	case SDLK_PAUSE: return K_PAUSE;
	case SDLK_INSERT: return K_INS;
	case SDLK_HOME: return K_HOME;
	case SDLK_PAGEUP: return K_PGUP;
	case SDLK_END: return K_END;
	case SDLK_PAGEDOWN: return K_PGDN;
	case SDLK_RIGHT: return K_RIGHTARROW;
	case SDLK_LEFT: return K_LEFTARROW;
	case SDLK_DOWN: return K_DOWNARROW;
	case SDLK_UP: return K_UPARROW;
	case SDLK_NUMLOCKCLEAR: return K_KP_NUMLOCK;
	case SDLK_KP_DIVIDE: return K_KP_SLASH;
	case SDLK_KP_MULTIPLY: return '*';
	case SDLK_KP_MINUS: return K_KP_MINUS;
	case SDLK_KP_PLUS: return K_KP_PLUS;
	case SDLK_KP_ENTER: return K_KP_ENTER;
	// Keypad digits become the navigation keys printed on them whatever the Num Lock state; the
	// digits themselves arrive as typed text.
	case SDLK_KP_1: return K_KP_END;
	case SDLK_KP_2: return K_KP_DOWNARROW;
	case SDLK_KP_3: return K_KP_PGDN;
	case SDLK_KP_4: return K_KP_LEFTARROW;
	case SDLK_KP_5: return K_KP_5;
	case SDLK_KP_6: return K_KP_RIGHTARROW;
	case SDLK_KP_7: return K_KP_HOME;
	case SDLK_KP_8: return K_KP_UPARROW;
	case SDLK_KP_9: return K_KP_PGUP;
	case SDLK_KP_0: return K_KP_INS;
	case SDLK_KP_PERIOD: return K_KP_DEL;
	case SDLK_APPLICATION:
	case SDLK_MENU: return K_MENU;
	case SDLK_POWER: return K_POWER;
	case SDLK_F13: return K_F1 + 12;
	case SDLK_F14: return K_F1 + 13;
	case SDLK_F15: return K_F15;
	case SDLK_HELP: return K_HELP;
	case SDLK_UNDO: return K_UNDO;
	case SDLK_SYSREQ: return K_SYSREQ;
	// Left and right share one key number, so bindings and tests such as keys[K_ALT].down cannot
	// tell them apart.
	case SDLK_LCTRL:
	case SDLK_RCTRL: return K_CTRL;
	case SDLK_LSHIFT:
	case SDLK_RSHIFT: return K_SHIFT;
	case SDLK_LALT:
	case SDLK_RALT: return K_ALT;
	case SDLK_LGUI:
	case SDLK_RGUI: return K_WINDOWS;
	case SDLK_MODE: return K_MODE;
	// Zero means no engine key; the callers queue no key event for it.
	default: return 0;
	}
}

// Runs before the console substitution, so it shows the key that a con_keys name would have to
// match.
static void IN_PrintKey(const SDL_Keysym *keysym, int key, bool down) {
	static const struct {
		Uint16 bit;
		const char *name;
	} mods[] = {
	    {KMOD_LSHIFT, " KMOD_LSHIFT"}, {KMOD_RSHIFT, " KMOD_RSHIFT"}, {KMOD_LCTRL, " KMOD_LCTRL"},
	    {KMOD_RCTRL, " KMOD_RCTRL"},   {KMOD_LALT, " KMOD_LALT"},     {KMOD_RALT, " KMOD_RALT"},
	    {KMOD_LGUI, " KMOD_LGUI"},     {KMOD_RGUI, " KMOD_RGUI"},     {KMOD_NUM, " KMOD_NUM"},
	    {KMOD_CAPS, " KMOD_CAPS"},     {KMOD_MODE, " KMOD_MODE"},     {KMOD_RESERVED, " KMOD_RESERVED"},
	};
	char line[512];
	Com_sprintf(line, sizeof(line), "%sScancode: 0x%02x(%s) Sym: 0x%02x(%s)", down ? "+ " : "  ",
	            (unsigned)keysym->scancode, SDL_GetScancodeName(keysym->scancode), (unsigned)keysym->sym,
	            SDL_GetKeyName(keysym->sym));
	for (const auto &m : mods) {
		if (keysym->mod & m.bit)
			Y_strcat(line, sizeof(line), m.name);
	}
	Com_Printf("%s 0x%02x(%s)\n", line, (unsigned)key, Key_KeynumToString(key));
}

// Presses and releases take the same path, so that a key which went down as K_CONSOLE also comes
// up as K_CONSOLE while con_keys is unchanged.
int IN_TranslateSDLToY3Key(const SDL_Keysym *keysym, bool down) {
	// SDL numbers the row 1 to 9 and then 0, so the third key gives '1' + 2, which is '3'. Other
	// keys with printable ASCII keycodes keep that code, letters in lower case, and the table
	// handles the rest.
	int key;
	// The number row by position, so that every layout has its digits there.
	if (keysym->scancode >= SDL_SCANCODE_1 && keysym->scancode <= SDL_SCANCODE_0)
		key = keysym->scancode == SDL_SCANCODE_0 ? '0' : '1' + (keysym->scancode - SDL_SCANCODE_1);
	else if (keysym->sym >= SDLK_SPACE && keysym->sym < SDLK_DELETE)
		key = (int)keysym->sym;
	else
		key = IN_KeycodeToKey(keysym->sym);

	if (in_keyboardDebug && in_keyboardDebug->integer)
		IN_PrintKey(keysym, key, down);

	// Comes last so that any translated key, even a digit or an arrow, can serve as the console
	// key.
	if (IN_IsConsoleKey(key, 0))
		key = K_CONSOLE;
	return key;
}

// ---- Text ----------------------------------------------------------------------------------------
// Decodes at most len bytes of UTF-8. A sequence whose lead byte is not one, or whose
// continuation bytes are missing or are not continuation bytes, is reported and its lead
// byte skipped; decoding goes on with the byte after it.
static void IN_QueueText(const char *text, size_t len) {
	// Unsigned bytes are needed: as signed values, lead bytes from 0x80 up would be negative and
	// pass the first range test.
	const byte *s = (const byte *)text;
	const byte *end = s + len;
	while (s < end && *s) {
		const byte lead = *s;
		int code, follow;
		// The lead byte gives the top bits and the number of bytes that follow. For 0xC3 0xA9 the
		// start is 3 with one to follow, and the loop below makes (3 << 6) | 0x29, which is 233.
		if (lead < 0x80) {
			code = lead;
			follow = 0;
		} else if ((lead & 0xE0) == 0xC0) {
			code = lead & 0x1F;
			follow = 1;
		} else if ((lead & 0xF0) == 0xE0) {
			code = lead & 0x0F;
			follow = 2;
		} else if ((lead & 0xF8) == 0xF0) {
			code = lead & 0x07;
			follow = 3;
		} else {
			code = -1;
			follow = 0;
		}
		// Checks that the whole sequence lies within the buffer before any later byte is read:
		// with one byte left and one to follow, 1 > 1 is false.
		bool whole = code >= 0 && end - s > follow;
		for (int i = 1; whole && i <= follow; i++) {
			if ((s[i] & 0xC0) != 0x80)
				whole = false;
			else
				code = (code << 6) | (s[i] & 0x3F);
		}
		if (!whole) {
			Com_DPrintf("Unrecognised UTF-8 lead byte: 0x%x\n", (unsigned)lead);
			s++;
			continue;
		}
		s += 1 + follow;
		// The two-byte form 0xC0 0x80 also decodes to zero; it is dropped here.
		if (code == 0)
			continue;
		// Text has no release event, so the console key is sent as a press and release at once,
		// and the character itself is not queued.
		if (IN_IsConsoleKey(0, code)) {
			Sys_QueEvent(in_eventTime, SE_KEY, K_CONSOLE, true, 0, nullptr);
			Sys_QueEvent(in_eventTime, SE_KEY, K_CONSOLE, false, 0, nullptr);
		} else {
			Sys_QueEvent(in_eventTime, SE_CHAR, code, 0, 0, nullptr);
		}
	}
}

// ---- Mouse ----------------------------------------------------------------------------------------
bool IN_MouseActive(void) {
	return mouseActive;
}

// Pumping first brings waiting system events into the queue. Only motion is removed; keys, buttons
// and window events stay for HandleEvents. This keeps movement from before a grab or release from
// turning the view.
void IN_GobbleMotionEvents(void) {
	SDL_PumpEvents();
	SDL_Event dummy;
	int got;
	while ((got = SDL_PeepEvents(&dummy, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION)) > 0) {
	}
	if (got < 0)
		Com_Printf("IN_GobbleMotionEvents failed: %s\n", SDL_GetError());
}

// Can be called every frame: once the mouse is free, it only makes sure that a windowed game shows
// the cursor.
void IN_DeactivateMouse(bool isFullscreen) {
	if (!SDL_WasInit(SDL_INIT_VIDEO))
		return;
	if (!isFullscreen)
		SDL_ShowCursor(SDL_ENABLE);
	if (!mouseAvailable || !mouseActive)
		return;
	IN_GobbleMotionEvents();
	if (SDL_window)
		SDL_SetWindowGrab(SDL_window, SDL_FALSE);
	SDL_SetRelativeMouseMode(SDL_FALSE);
	// Puts the cursor at the window's centre, 320, 240 for 640 x 480, but only if it is over this
	// window, so that it is not pulled away from another program.
	if (SDL_window && SDL_GetMouseFocus() == SDL_window)
		SDL_WarpMouseInWindow(SDL_window, glw_state.window_width / 2, glw_state.window_height / 2);
	mouseActive = false;
}

static void IN_SetGrab(bool grab) {
	SDL_SetRelativeMouseMode(grab && in_mouse->integer == 1 ? SDL_TRUE : SDL_FALSE);
	if (SDL_window)
		SDL_SetWindowGrab(SDL_window, grab ? SDL_TRUE : SDL_FALSE);
}

void IN_Frame(void) {
	if (!in_mouse)
		return;  // input has not started: there is no window
	const bool fullscreen = glw_state.isFullscreen;
	// In a window the mouse is given back while the console is open or a connection is being made.
	// In fullscreen neither releases it.
	if (!fullscreen &&
	    ((Key_GetCatcher() & KEYCATCH_CONSOLE) || (cls.state != CA_DISCONNECTED && cls.state != CA_ACTIVE))) {
		IN_DeactivateMouse(false);
		return;
	}
	// The null test must come first, since the flags are read from the window.
	if (!SDL_window || !(SDL_GetWindowFlags(SDL_window) & SDL_WINDOW_INPUT_FOCUS)) {
		IN_DeactivateMouse(fullscreen);
		return;
	}
	if (!mouseAvailable || !SDL_WasInit(SDL_INIT_VIDEO))
		return;

	bool first = false;
	// Motion that piled up before the grab is thrown away, so that the view does not jump on the
	// first frame.
	if (!mouseActive) {
		IN_SetGrab(true);
		IN_GobbleMotionEvents();
		first = true;
	}
	// With in_noGrab set, the grab just made is undone, yet mouseActive still becomes true and
	// motion keeps counting. The modified flag is consumed only in a window, so a change made in
	// fullscreen waits until then.
	if (!fullscreen && (first || in_noGrab->modified)) {
		IN_SetGrab(!in_noGrab->integer);
		in_noGrab->modified = false;
	}
	mouseActive = true;
}

// ---- The event pump --------------------------------------------------------------------------------
static void IN_KeyDown(const SDL_KeyboardEvent *e) {
	// Held keys repeat only where text is typed.
	if (e->repeat && Key_GetCatcher() == 0)
		return;
	const int key = IN_TranslateSDLToY3Key(&e->keysym, true);
	// The target is the opposite of the window's real state, not of the cvar. The restart is left
	// to the command buffer, so the window is not destroyed inside the event pump, and the Enter
	// press is not passed on.
	if (key == K_ENTER && keys[K_ALT].down) {
		Cvar_Set("r_fullscreen", glw_state.isFullscreen ? "0" : "1");
		Cbuf_AddText("vid_restart\n");
		return;
	}
	if (key) {
		Sys_QueEvent(in_eventTime, SE_KEY, key, true, 0, nullptr);
		// SDL sends no text for these, so their control characters are made here, after the key
		// event: Ctrl+V gives 118 - 97 + 1, which is 22.
		if (key == K_BACKSPACE)
			Sys_QueEvent(in_eventTime, SE_CHAR, '\b', 0, 0, nullptr);
		else if (keys[K_CTRL].down && key >= 'a' && key <= 'z')
			Sys_QueEvent(in_eventTime, SE_CHAR, key - 'a' + 1, 0, 0, nullptr);
	}
	// The text event for this press comes next and checks this value.
	lastKeyDown = key;
}

static int IN_ButtonToKey(int button) {
	switch (button) {
	case SDL_BUTTON_LEFT: return K_MOUSE1;
	// SDL counts middle before right while the engine has right second, hence the crossed offsets.
	case SDL_BUTTON_MIDDLE: return K_MOUSE1 + 2;
	case SDL_BUTTON_RIGHT: return K_MOUSE1 + 1;
	case SDL_BUTTON_X1: return K_MOUSE1 + 3;
	case SDL_BUTTON_X2: return K_MOUSE5;
	// Further buttons share sixteen keys: button 6 gives K_AUX1 + 2, and button 20 wraps round to
	// K_AUX1.
	default: return button >= 6 ? K_AUX1 + (button - 4) % 16 : 0;
	}
}

static void IN_WindowEvent(const SDL_WindowEvent *e) {
	switch (e->event) {
	case SDL_WINDOWEVENT_MOVED:
		// Only moves of an active, windowed game are saved, as the place where the next window
		// opens.
		if (gw_active && !glw_state.isFullscreen) {
			Cvar_SetIntegerValue("r_window_xPos", e->data1);
			Cvar_SetIntegerValue("r_window_yPos", e->data2);
		}
		break;
	case SDL_WINDOWEVENT_MINIMIZED:
		// The renderer catches up before the window is marked minimised. The entry is empty while
		// no renderer is bound.
		if (re.SyncRender)
			re.SyncRender();
		gw_active = false;
		gw_minimized = true;
		break;
	case SDL_WINDOWEVENT_MAXIMIZED:
	case SDL_WINDOWEVENT_RESTORED:
	case SDL_WINDOWEVENT_FOCUS_GAINED:
		gw_active = true;
		gw_minimized = false;
		break;
	case SDL_WINDOWEVENT_FOCUS_LOST:
		// Losing focus does not mean minimised, so gw_minimized keeps its value.
		gw_active = false;
		break;
	default:
		break;
	}
}

void HandleEvents(void) {
	if (!SDL_WasInit(SDL_INIT_VIDEO))
		return;
	in_eventTime = Sys_Milliseconds();
	SDL_Event e;
	while (SDL_PollEvent(&e)) {
		switch (e.type) {
		case SDL_QUIT:
			Cbuf_ExecuteText(EXEC_NOW, "quit Closed window\n");
			break;
		case SDL_KEYDOWN:
			IN_KeyDown(&e.key);
			break;
		case SDL_KEYUP: {
			const int key = IN_TranslateSDLToY3Key(&e.key.keysym, false);
			if (key)
				Sys_QueEvent(in_eventTime, SE_KEY, key, false, 0, nullptr);
			lastKeyDown = 0;
			break;
		}
		case SDL_TEXTINPUT:
			// The console key's own character is not typed into the console it opens.
			if (lastKeyDown != K_CONSOLE)
				IN_QueueText(e.text.text, sizeof(e.text.text));
			break;
		case SDL_MOUSEMOTION:
			// Motion is dropped while the game does not hold the mouse, so a free cursor does not
			// turn the view.
			if (mouseActive && (e.motion.xrel || e.motion.yrel))
				Sys_QueEvent(in_eventTime, SE_MOUSE, e.motion.xrel, e.motion.yrel, 0, nullptr);
			break;
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP: {
			const int key = IN_ButtonToKey(e.button.button);
			if (key)
				Sys_QueEvent(in_eventTime, SE_KEY, key, e.type == SDL_MOUSEBUTTONDOWN, 0, nullptr);
			break;
		}
		case SDL_MOUSEWHEEL: {
			// One step per event, however far the wheel turned.
			const int key = e.wheel.y > 0 ? K_MWHEELUP : e.wheel.y < 0 ? K_MWHEELDOWN : 0;
			if (key) {
				Sys_QueEvent(in_eventTime, SE_KEY, key, true, 0, nullptr);
				Sys_QueEvent(in_eventTime, SE_KEY, key, false, 0, nullptr);
			}
			break;
		}
		case SDL_WINDOWEVENT:
			IN_WindowEvent(&e.window);
			break;
		default:
			break;
		}
	}
}

// ---- Start and stop ---------------------------------------------------------------------------------
void IN_Minimize(void) {
	if (SDL_window)
		SDL_MinimizeWindow(SDL_window);
}

// Runs after each window start and from in_restart; it is a fatal error without SDL video.
void IN_Init(void) {
	if (!SDL_WasInit(SDL_INIT_VIDEO))
		Com_Error(ERR_FATAL, "IN_Init called before SDL_Init( SDL_INIT_VIDEO )");
	Com_DPrintf("\n------- Input Initialization -------\n");
	in_keyboardDebug = Cvar_Get("in_keyboardDebug", "0", CVAR_ARCHIVE, "0", "1", CV_INTEGER);
	in_mouse = Cvar_Get("in_mouse", "1", CVAR_ARCHIVE, "-1", "1", CV_INTEGER);
	con_keys = Cvar_Get("con_keys", "~ ` 0x7e 0x60", CVAR_ARCHIVE);
	con_keys->modified = true;  // a list left from an earlier start may be stale
	SDL_StartTextInput();
	// Read once, so turning the mouse on or off through in_mouse takes effect at the next
	// in_restart.
	mouseAvailable = in_mouse->value != 0;
	IN_DeactivateMouse(glw_state.isFullscreen);
	Cmd_AddCommand("minimize", IN_Minimize);
	Cmd_AddCommand("in_restart", IN_Restart);
	Com_DPrintf("------------------------------------\n");
}

void IN_Shutdown(void) {
	SDL_StopTextInput();
	// Must come before mouseAvailable is cleared: with that false, IN_DeactivateMouse returns
	// early and the grab would stay.
	IN_DeactivateMouse(glw_state.isFullscreen);
	mouseAvailable = false;
	Cmd_RemoveCommand("minimize");
	Cmd_RemoveCommand("in_restart");
}

// The window is left alone. The next IN_Frame takes the mouse again if its conditions hold.
void IN_Restart(void) {
	IN_Shutdown();
	IN_Init();
}

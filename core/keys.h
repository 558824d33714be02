// keys.h: key numbers, their names and the key bindings (keys.cpp). The numbers are shared
// with the platform's input, the event queue and the game modules' system calls.
#pragma once

#include "shared/y_shared.h"
#include "filesystem/files.h"

constexpr int MAX_KEYS = 270;  // key numbers 0..269

// Character keys use their character codes (letters lower case); the rest follow.
enum keyNum_t : int {
	K_TAB = 9,
	K_ENTER = 13,
	K_ESCAPE = 27,
	K_SPACE = 32,
	K_BACKSPACE = 127,
	K_COMMAND = 128,
	K_CAPSLOCK,
	K_POWER,
	K_PAUSE,
	K_UPARROW,
	K_DOWNARROW,
	K_LEFTARROW,
	K_RIGHTARROW,
	K_ALT,
	K_CTRL,
	K_SHIFT,
	K_INS,
	K_DEL,
	K_PGDN,
	K_PGUP,
	K_HOME,
	K_END,
	K_F1,
	K_F15 = K_F1 + 14,
	K_KP_HOME,
	K_KP_UPARROW,
	K_KP_PGUP,
	K_KP_LEFTARROW,
	K_KP_5,
	K_KP_RIGHTARROW,
	K_KP_END,
	K_KP_DOWNARROW,
	K_KP_PGDN,
	K_KP_ENTER,
	K_KP_INS,
	K_KP_DEL,
	K_KP_SLASH,
	K_KP_MINUS,
	K_KP_PLUS,
	K_KP_NUMLOCK,
	K_KP_STAR,  // no name: the keypad star key sends the character '*'
	K_KP_EQUALS,
	K_MOUSE1,
	K_MOUSE5 = K_MOUSE1 + 4,
	K_MWHEELDOWN,
	K_MWHEELUP,
	K_JOY1,
	K_JOY32 = K_JOY1 + 31,
	K_AUX1,
	K_AUX16 = K_AUX1 + 15,
	K_WINDOWS,
	K_COMPOSE,
	K_MODE,
	K_HELP,
	K_PRINT,
	K_SYSREQ,
	K_SCROLLOCK,
	K_BREAK,
	K_MENU,
	K_EURO,
	K_UNDO,
	K_PAD0_A,
	K_PAD0_RIGHTTRIGGER = K_PAD0_A + 24,
	K_CONSOLE,  // every console key arrives as this number; it has no name
	K_LAST_KEY
};
static_assert(K_F1 == 145 && K_KP_HOME == 160 && K_KP_STAR == 176 && K_MOUSE1 == 178 && K_MWHEELUP == 184 &&
                  K_JOY1 == 185 && K_AUX1 == 217 && K_WINDOWS == 233 && K_UNDO == 243 && K_PAD0_A == 244 &&
                  K_CONSOLE == 269 && K_LAST_KEY == MAX_KEYS,
              "key numbers are shared with the game modules");

struct qkey_t {
	int down;       // held (written by the client's key routing)
	int repeats;    // auto-repeats while held
	char *binding;  // zone string; null when never bound, "" once unbound
};

extern qkey_t keys[MAX_KEYS];
extern bool key_overstrikeMode;

int Key_StringToKeynum(const char *str);   // -1 when the text names no key
// The text form of a key; single characters and "0x.." forms live in a static buffer
// valid until the next call.
const char *Key_KeynumToString(int keynum);
// Refuses (with a message) a binding holding a double quote, CR or LF: the configuration
// file writes bindings between double quotes, and such a binding would not read back as
// itself (or would read back as further commands).
void Key_SetBinding(int keynum, const char *binding);
const char *Key_GetBinding(int keynum);    // "" outside 0..269, null when never bound
int Key_GetKey(const char *binding);       // lowest key bound to it (any case), or -1
bool Key_IsDown(int keynum);
bool Key_GetOverstrikeMode(void);
void Key_SetOverstrikeMode(bool state);
// Runs the key's binding: "+" segments on press and release, the others on press.
void Key_ParseBinding(int key, bool down, unsigned time);
void Key_WriteBindings(fileHandle_t f);
void Key_KeynameCompletion(void (*callback)(const char *s));
void Com_InitKeyCommands(void);            // bind, unbind, unbindAll, listBinds

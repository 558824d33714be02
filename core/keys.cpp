// keys.cpp: key names and bindings. The name table maps names to key numbers both ways
// (in its fixed order, which is also the order of name completion); the key table holds
// one zone string per key with the command that the key runs. Key_ParseBinding runs a
// binding when a key goes down or up: "+" segments become button commands that learn the
// key and time on press and release, other segments run on press only.
//
// Bindings are written to the configuration file between double quotes, unescaped. So
// that the file always reads back as the same bindings, a binding holding a double quote
// or a line break is refused when it is set, and the writer leaves out what could not
// read back as written (a key with no text form that parses, an over-long line).

#include "core/keys.h"

#include "core/common.h"
#include "core/completion.h"

qkey_t keys[MAX_KEYS];
bool key_overstrikeMode;

struct keyname_t {
	const char *name;
	int keynum;
};

// clang-format off
static const keyname_t keynames[] = {
	{"a", 'a'}, {"b", 'b'}, {"c", 'c'}, {"d", 'd'}, {"e", 'e'}, {"f", 'f'}, {"g", 'g'}, {"h", 'h'},
	{"i", 'i'}, {"j", 'j'}, {"k", 'k'}, {"l", 'l'}, {"m", 'm'}, {"n", 'n'}, {"o", 'o'}, {"p", 'p'},
	{"q", 'q'}, {"r", 'r'}, {"s", 's'}, {"t", 't'}, {"u", 'u'}, {"v", 'v'}, {"w", 'w'}, {"x", 'x'},
	{"y", 'y'}, {"z", 'z'},
	{"TAB", K_TAB}, {"ENTER", K_ENTER}, {"ESCAPE", K_ESCAPE}, {"SPACE", K_SPACE},
	{"'", '\''}, {"+", '+'}, {",", ','}, {"-", '-'}, {".", '.'}, {"/", '/'}, {"SEMICOLON", ';'},
	{"=", '='}, {"\\", '\\'}, {"_", '_'}, {"[", '['}, {"]", ']'},
	{"BACKSPACE", K_BACKSPACE}, {"UPARROW", K_UPARROW}, {"DOWNARROW", K_DOWNARROW},
	{"LEFTARROW", K_LEFTARROW}, {"RIGHTARROW", K_RIGHTARROW}, {"ALT", K_ALT}, {"CTRL", K_CTRL},
	{"SHIFT", K_SHIFT}, {"COMMAND", K_COMMAND}, {"CAPSLOCK", K_CAPSLOCK},
	{"F1", K_F1}, {"F2", K_F1 + 1}, {"F3", K_F1 + 2}, {"F4", K_F1 + 3}, {"F5", K_F1 + 4},
	{"F6", K_F1 + 5}, {"F7", K_F1 + 6}, {"F8", K_F1 + 7}, {"F9", K_F1 + 8}, {"F10", K_F1 + 9},
	{"F11", K_F1 + 10}, {"F12", K_F1 + 11}, {"F13", K_F1 + 12}, {"F14", K_F1 + 13}, {"F15", K_F1 + 14},
	{"INS", K_INS}, {"DEL", K_DEL}, {"PGDN", K_PGDN}, {"PGUP", K_PGUP}, {"HOME", K_HOME}, {"END", K_END},
	{"MOUSE1", K_MOUSE1}, {"MOUSE2", K_MOUSE1 + 1}, {"MOUSE3", K_MOUSE1 + 2}, {"MOUSE4", K_MOUSE1 + 3},
	{"MOUSE5", K_MOUSE1 + 4}, {"MWHEELUP", K_MWHEELUP}, {"MWHEELDOWN", K_MWHEELDOWN},
	{"JOY1", K_JOY1}, {"JOY2", K_JOY1 + 1}, {"JOY3", K_JOY1 + 2}, {"JOY4", K_JOY1 + 3},
	{"JOY5", K_JOY1 + 4}, {"JOY6", K_JOY1 + 5}, {"JOY7", K_JOY1 + 6}, {"JOY8", K_JOY1 + 7},
	{"JOY9", K_JOY1 + 8}, {"JOY10", K_JOY1 + 9}, {"JOY11", K_JOY1 + 10}, {"JOY12", K_JOY1 + 11},
	{"JOY13", K_JOY1 + 12}, {"JOY14", K_JOY1 + 13}, {"JOY15", K_JOY1 + 14}, {"JOY16", K_JOY1 + 15},
	{"JOY17", K_JOY1 + 16}, {"JOY18", K_JOY1 + 17}, {"JOY19", K_JOY1 + 18}, {"JOY20", K_JOY1 + 19},
	{"JOY21", K_JOY1 + 20}, {"JOY22", K_JOY1 + 21}, {"JOY23", K_JOY1 + 22}, {"JOY24", K_JOY1 + 23},
	{"JOY25", K_JOY1 + 24}, {"JOY26", K_JOY1 + 25}, {"JOY27", K_JOY1 + 26}, {"JOY28", K_JOY1 + 27},
	{"JOY29", K_JOY1 + 28}, {"JOY30", K_JOY1 + 29}, {"JOY31", K_JOY1 + 30}, {"JOY32", K_JOY1 + 31},
	{"AUX1", K_AUX1}, {"AUX2", K_AUX1 + 1}, {"AUX3", K_AUX1 + 2}, {"AUX4", K_AUX1 + 3},
	{"AUX5", K_AUX1 + 4}, {"AUX6", K_AUX1 + 5}, {"AUX7", K_AUX1 + 6}, {"AUX8", K_AUX1 + 7},
	{"AUX9", K_AUX1 + 8}, {"AUX10", K_AUX1 + 9}, {"AUX11", K_AUX1 + 10}, {"AUX12", K_AUX1 + 11},
	{"AUX13", K_AUX1 + 12}, {"AUX14", K_AUX1 + 13}, {"AUX15", K_AUX1 + 14}, {"AUX16", K_AUX1 + 15},
	{"KP_HOME", K_KP_HOME}, {"KP_UPARROW", K_KP_UPARROW}, {"KP_PGUP", K_KP_PGUP},
	{"KP_LEFTARROW", K_KP_LEFTARROW}, {"KP_5", K_KP_5}, {"KP_RIGHTARROW", K_KP_RIGHTARROW},
	{"KP_END", K_KP_END}, {"KP_DOWNARROW", K_KP_DOWNARROW}, {"KP_PGDN", K_KP_PGDN},
	{"KP_ENTER", K_KP_ENTER}, {"KP_INS", K_KP_INS}, {"KP_DEL", K_KP_DEL}, {"KP_SLASH", K_KP_SLASH},
	{"KP_MINUS", K_KP_MINUS}, {"KP_PLUS", K_KP_PLUS}, {"KP_NUMLOCK", K_KP_NUMLOCK},
	{"KP_EQUALS", K_KP_EQUALS},
	{"PAUSE", K_PAUSE}, {"WINDOWS", K_WINDOWS}, {"COMPOSE", K_COMPOSE}, {"MODE", K_MODE},
	{"HELP", K_HELP}, {"PRINT", K_PRINT}, {"SYSREQ", K_SYSREQ}, {"SCROLLOCK", K_SCROLLOCK},
	{"BREAK", K_BREAK}, {"MENU", K_MENU}, {"POWER", K_POWER}, {"EURO", K_EURO}, {"UNDO", K_UNDO},
	{"PAD0_A", K_PAD0_A}, {"PAD0_B", K_PAD0_A + 1}, {"PAD0_X", K_PAD0_A + 2}, {"PAD0_Y", K_PAD0_A + 3},
	{"PAD0_BACK", K_PAD0_A + 4}, {"PAD0_GUIDE", K_PAD0_A + 5}, {"PAD0_START", K_PAD0_A + 6},
	{"PAD0_LEFTSTICK_CLICK", K_PAD0_A + 7}, {"PAD0_RIGHTSTICK_CLICK", K_PAD0_A + 8},
	{"PAD0_LEFTSHOULDER", K_PAD0_A + 9}, {"PAD0_RIGHTSHOULDER", K_PAD0_A + 10},
	{"PAD0_DPAD_UP", K_PAD0_A + 11}, {"PAD0_DPAD_DOWN", K_PAD0_A + 12}, {"PAD0_DPAD_LEFT", K_PAD0_A + 13},
	{"PAD0_DPAD_RIGHT", K_PAD0_A + 14}, {"PAD0_LEFTSTICK_LEFT", K_PAD0_A + 15},
	{"PAD0_LEFTSTICK_RIGHT", K_PAD0_A + 16}, {"PAD0_LEFTSTICK_UP", K_PAD0_A + 17},
	{"PAD0_LEFTSTICK_DOWN", K_PAD0_A + 18}, {"PAD0_RIGHTSTICK_LEFT", K_PAD0_A + 19},
	{"PAD0_RIGHTSTICK_RIGHT", K_PAD0_A + 20}, {"PAD0_RIGHTSTICK_UP", K_PAD0_A + 21},
	{"PAD0_RIGHTSTICK_DOWN", K_PAD0_A + 22}, {"PAD0_LEFTTRIGGER", K_PAD0_A + 23},
	{"PAD0_RIGHTTRIGGER", K_PAD0_RIGHTTRIGGER},
	{nullptr, 0},
};
// clang-format on
static_assert(sizeof(keynames) / sizeof(keynames[0]) == 184, "183 names and the end row");

static bool Key_InRange(int keynum) {
	return keynum >= 0 && keynum < MAX_KEYS;
}

// ---- Names ----------------------------------------------------------------------------------------

int Key_StringToKeynum(const char *str) {
	if (!str || !str[0])
		return -1;
	if (!str[1])
		return (signed char)str[0];
	if (strlen(str) == 4) {
		const int n = Com_HexStrToInt(str);
		if (n >= 0)
			return n;
	}
	for (const keyname_t *kn = keynames; kn->name; kn++) {
		if (!Y_stricmp(str, kn->name))
			return kn->keynum;
	}
	return -1;
}

const char *Key_KeynumToString(int keynum) {
	// Room for "0x" and three digits: the console key (269) is the one number beyond two.
	static char tinystr[6];
	if (keynum == -1)
		return "<KEY NOT FOUND>";
	if (!Key_InRange(keynum))
		return "<OUT OF RANGE>";
	if (keynum > 32 && keynum < 126 && keynum != '"' && keynum != ';') {
		tinystr[0] = (char)keynum;
		tinystr[1] = '\0';
		return tinystr;
	}
	for (const keyname_t *kn = keynames; kn->name; kn++) {
		if (kn->keynum == keynum)
			return kn->name;
	}
	Com_sprintf(tinystr, sizeof(tinystr), "0x%02x", keynum);
	return tinystr;
}

void Key_KeynameCompletion(void (*callback)(const char *s)) {
	for (const keyname_t *kn = keynames; kn->name; kn++)
		callback(kn->name);
}

// ---- The binding table ---------------------------------------------------------------------------------

static bool Key_SafeBindingText(const char *text) {
	return !strpbrk(text, "\"\r\n");
}

void Key_SetBinding(int keynum, const char *binding) {
	if (!Key_InRange(keynum))
		return;
	if (!binding)
		binding = "";
	if (!Key_SafeBindingText(binding)) {
		Com_Printf("Key_SetBinding: refused a binding for %s that holds a double quote or a line break.\n",
		           Key_KeynumToString(keynum));
		return;
	}
	// Copy first: the new text may be the old binding itself.
	char *copy = CopyString(binding);
	if (keys[keynum].binding)
		Z_Free(keys[keynum].binding);
	keys[keynum].binding = copy;
	// The configuration is written again at shutdown.
	cvar_modifiedFlags |= CVAR_ARCHIVE;
}

const char *Key_GetBinding(int keynum) {
	if (!Key_InRange(keynum))
		return "";
	return keys[keynum].binding;
}

int Key_GetKey(const char *binding) {
	if (!binding)
		return -1;
	for (int i = 0; i < MAX_KEYS; i++) {
		if (keys[i].binding && !Y_stricmp(binding, keys[i].binding))
			return i;
	}
	return -1;
}

bool Key_IsDown(int keynum) {
	if (!Key_InRange(keynum))
		return false;
	return keys[keynum].down != 0;
}

bool Key_GetOverstrikeMode(void) {
	return key_overstrikeMode;
}

void Key_SetOverstrikeMode(bool state) {
	key_overstrikeMode = state;
}

void Key_ParseBinding(int key, bool down, unsigned time) {
	if (!Key_InRange(key) || !keys[key].binding || !keys[key].binding[0])
		return;

	char buf[MAX_STRING_CHARS];
	Y_strncpyz(buf, keys[key].binding, sizeof(buf));

	char *p = buf;
	for (;;) {
		while (*p && (byte)*p <= ' ')
			p++;
		char *end = strchr(p, ';');
		if (end)
			*end = '\0';
		if (*p == '+') {
			// Button commands run on press and release, and learn which key and when.
			char cmd[MAX_STRING_CHARS];
			Com_sprintf(cmd, sizeof(cmd), "%c%s %d %d\n", down ? '+' : '-', p + 1, key, (int)time);
			Cbuf_AddText(cmd);
		} else if (down && *p) {
			Cbuf_AddText(p);
			Cbuf_AddText("\n");
		}
		if (!end)
			break;
		p = end + 1;
	}
}

void Key_WriteBindings(fileHandle_t f) {
	FS_Printf(f, "unbindAll\r\n");
	for (int i = 0; i < MAX_KEYS; i++) {
		const char *binding = keys[i].binding;
		if (!binding || !binding[0])
			continue;
		const char *name = Key_KeynumToString(i);
		// The console key has no text form that reads back; its binding stays unsaved.
		if (Key_StringToKeynum(name) != i)
			continue;
		if (!Key_SafeBindingText(binding))
			continue;
		// The reader drops a line longer than a command line whole: leave it out here.
		if (strlen(name) + strlen(binding) + 10 > MAX_CMD_LINE - 1) {
			Com_WPrintf("Binding of key %s too long to write to file\n", name);
			continue;
		}
		FS_Printf(f, "bind %s \"%s\"\r\n", name, binding);
	}
}

// ---- Console commands -------------------------------------------------------------------------------------

static void Key_Bind_f(void) {
	const int c = Cmd_Argc();
	if (c < 2) {
		Com_Printf("bind <key> [command] : attach a command to a key\n");
		return;
	}
	const int b = Key_StringToKeynum(Cmd_Argv(1));
	if (b == -1) {
		Com_Printf("^7%s ^Yisn't a valid key.\n", Cmd_Argv(1));
		return;
	}
	if (!Key_InRange(b))
		return;
	if (c == 2) {
		if (keys[b].binding && keys[b].binding[0])
			Com_Printf("^YKey ^B%s ^Yis set to ^7%s\n", Cmd_Argv(1), keys[b].binding);
		else
			Com_Printf("^YKey ^B%s ^Yis not bound.\n", Cmd_Argv(1));
		return;
	}
	Key_SetBinding(b, Cmd_ArgsFrom(2));
}

static void Key_Unbind_f(void) {
	if (Cmd_Argc() != 2) {
		Com_Printf("unbind <key> : remove commands from a key\n");
		return;
	}
	const int b = Key_StringToKeynum(Cmd_Argv(1));
	if (b == -1) {
		Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
		return;
	}
	if (!Key_InRange(b))
		return;
	Key_SetBinding(b, "");
}

static void Key_Unbindall_f(void) {
	for (int i = 0; i < MAX_KEYS; i++) {
		if (keys[i].binding)
			Key_SetBinding(i, "");
	}
}

static void Key_Bindlist_f(void) {
	for (int i = 0; i < MAX_KEYS; i++) {
		if (keys[i].binding && keys[i].binding[0])
			Com_Printf("%s \"%s\"\n", Key_KeynumToString(i), keys[i].binding);
	}
}

static void Key_CompleteUnbind(const char *args, int argNum) {
	if (argNum != 2)
		return;
	// Only once the command word and a separator are there.
	const char *p = Com_SkipTokens(args, 1, " ");
	if (p > args)
		Field_CompleteKeyname();
}

static void Key_CompleteBind(const char *args, int argNum) {
	if (argNum == 2) {
		Key_CompleteUnbind(args, argNum);
		return;
	}
	if (argNum < 3)
		return;
	const char *p = Com_SkipTokens(args, 2, " ");
	if (p > args && !*p) {
		const int key = Key_StringToKeynum(Cmd_Argv(1));
		if (Key_InRange(key)) {
			Field_CompleteKeyBind(key);
			return;
		}
	}
	if (p > args)
		Field_CompleteCommand(p, true, true);
}

void Com_InitKeyCommands(void) {
	Cmd_AddCommand("bind", Key_Bind_f);
	Cmd_SetCommandCompletionFunc("bind", Key_CompleteBind);
	Cmd_AddCommand("unbind", Key_Unbind_f);
	Cmd_SetCommandCompletionFunc("unbind", Key_CompleteUnbind);
	Cmd_AddCommand("unbindAll", Key_Unbindall_f);
	Cmd_AddCommand("listBinds", Key_Bindlist_f);
}

// cl_keys.cpp: key routing and edit fields. Every key press, release and typed character
// from the event loop comes here and goes, in a fixed order, to the console key, the
// screenshot key, Escape's own rules, then the first receiver the key catcher names
// (console line, user interface, client game, chat line) or the key bindings. The edit
// fields of the console line and the chat line are edited and drawn here too.

#include "client/cl_console.h"
#include "core/history.h"
#include "core/keys.h"
#include "platform/sdl/sdl_public.h"

// Counts the keys held. Only the first press of a key raises it, not its repeats, while every
// release lowers it, so CL_KeyUpEvent stops it at zero in case a release comes without a counted
// press.
int anykeydown;
// Field_Paste takes its text through this pointer; null pastes nothing. The returned text is
// released with Z_Free, so a replacement must hand out memory that Z_Free accepts.
char *(*key_clipboard)(void) = Sys_GetClipboardData;
static int cl_keyCatchers;

int Key_GetCatcher(void) {
	return cl_keyCatchers;
}

// On a change the held keys are released while the old catcher is still in force, so the receiver
// that had the keys also gets their releases. Storing the new value first would send them to the
// wrong one.
void Key_SetCatcher(int catcher) {
	if (catcher != cl_keyCatchers)
		Key_ClearStates();
	cl_keyCatchers = catcher;
}

// Asked every frame: the states are gathered without a branch a key.
bool Key_AnyDown(void) {
	int down = 0;
	for (const qkey_t &k : keys)
		down |= k.down;
	return down != 0;
}

// ---- Edit fields ---------------------------------------------------------------------------------------

void Field_Paste(field_t *edit) {
	char *text = key_clipboard ? key_clipboard() : nullptr;
	if (!text)
		return;
	// Pasted control bytes are not editing commands: a ^V in the text would paste again
	// without end, and the others would clear or move the line.
	for (const char *s = text; *s; s++)
		if ((byte)*s >= ' ')
			Field_CharEvent(edit, (byte)*s);
	Z_Free(text);
}

// Keeps the cursor between 0 and the text's length. Control characters are editing commands,
// numbered by the letter's place in the alphabet: Ctrl+V is 22, Ctrl+H is 8, which is also
// backspace.
void Field_CharEvent(field_t *edit, int ch) {
	int len = (int)strlen(edit->buffer);
	switch (ch) {
	case 'v' - 'a' + 1:
		Field_Paste(edit);
		return;
	case 'c' - 'a' + 1:
		Field_Clear(edit);
		return;
	case 'a' - 'a' + 1:
		edit->cursor = edit->scroll = 0;
		return;
	case 'e' - 'a' + 1:
		edit->cursor = len;
		// Shows the end of the line: 100 characters in a width of 78 scroll by 22, a shorter line
		// by 0.
		edit->scroll = len - edit->widthInChars > 0 ? len - edit->widthInChars : 0;
		return;
	case 'h' - 'a' + 1:
		if (edit->cursor > 0) {
			// The count includes the terminator: in "abc" with the cursor at 2, two bytes ('c' and
			// the terminator) move left and leave "ac".
			memmove(edit->buffer + edit->cursor - 1, edit->buffer + edit->cursor, len + 1 - edit->cursor);
			edit->cursor--;
			if (edit->cursor < edit->scroll)
				edit->scroll--;
		}
		return;
	default:
		break;
	}
	if (ch < 32)
		return;
	if (key_overstrikeMode) {
		// Overstriking is limited by the cursor, since replacing a character does not lengthen the
		// line; inserting is limited by the length. Either way the text stops at MAX_EDIT_LINE - 2
		// characters, which leaves room for the backslash Console_Key may put in front.
		if (edit->cursor == MAX_EDIT_LINE - 2)
			return;
		edit->buffer[edit->cursor] = (char)ch;
		edit->cursor++;
	} else {
		if (len == MAX_EDIT_LINE - 2)
			return;
		memmove(edit->buffer + edit->cursor + 1, edit->buffer + edit->cursor, len + 1 - edit->cursor);
		edit->buffer[edit->cursor] = (char)ch;
		edit->cursor++;
	}
	if (edit->cursor >= edit->widthInChars)
		edit->scroll++;
	// Overstriking at the end of the line has just replaced the terminator, so a new one follows
	// the character. An insertion has already moved its own.
	if (edit->cursor == len + 1)
		edit->buffer[edit->cursor] = '\0';
}

static bool Field_IsSpace(char c) {
	return c == ' ' || c == '\0';
}

// Handles the keys that are not characters. Cases break rather than return, because the scroll
// correction at the end must follow every cursor move.
void Field_KeyDownEvent(field_t *edit, int key) {
	if ((key == K_INS || key == K_KP_INS) && keys[K_SHIFT].down) {
		Field_Paste(edit);
		return;
	}
	const int len = (int)strlen(edit->buffer);
	const bool ctrl = keys[K_CTRL].down != 0;
	switch (key) {
	case K_DEL:
		if (edit->cursor < len)
			memmove(edit->buffer + edit->cursor, edit->buffer + edit->cursor + 1, len - edit->cursor);
		break;
	case K_RIGHTARROW:
		if (ctrl) {
			// Skips the rest of the word, then the spaces after it: in "say hello" the cursor goes
			// from 1 to 4.
			while (edit->cursor < len && !Field_IsSpace(edit->buffer[edit->cursor]))
				edit->cursor++;
			while (edit->cursor < len && Field_IsSpace(edit->buffer[edit->cursor]))
				edit->cursor++;
		} else if (edit->cursor < len) {
			edit->cursor++;
		}
		break;
	case K_LEFTARROW:
		if (ctrl) {
			while (edit->cursor > 0 && edit->buffer[edit->cursor - 1] == ' ')
				edit->cursor--;
			while (edit->cursor > 0 && edit->buffer[edit->cursor - 1] != ' ')
				edit->cursor--;
			// A word move to the left stops behind the command prefix, so in "/map" it ends at 1.
			// Home and the plain arrow still reach 0.
			if (edit->cursor == 0 && (edit->buffer[0] == '/' || edit->buffer[0] == '\\'))
				edit->cursor = 1;
		} else if (edit->cursor > 0) {
			edit->cursor--;
		}
		break;
	case K_HOME:
		edit->cursor = 0;
		break;
	case K_END:
		edit->cursor = len;
		break;
	case K_INS:
		key_overstrikeMode = !key_overstrikeMode;
		break;
	default:
		break;
	}
	// Moves the window just far enough to hold the cursor: with width 10, scroll 0 and the cursor
	// at 15, scroll becomes 6 and columns 6 to 15 show.
	if (edit->cursor < edit->scroll)
		edit->scroll = edit->cursor;
	else if (edit->cursor >= edit->scroll + edit->widthInChars && edit->cursor <= len)
		edit->scroll = edit->cursor - edit->widthInChars + 1;
}

// The width counts characters, while x and y are screen positions. Drawing also corrects
// edit->scroll when the line is longer than the width.
void Field_VariableSizeDraw(field_t *edit, int x, int y, int width, bool big, bool showCursor, bool noColorEscape) {
	const int len = (int)strlen(edit->buffer);
	if (width < 0)
		width = 0;  // a screen narrower than the prompt
	int drawLen = width, prestep;
	char color = '7';
	if (len > drawLen) {
		// Keeps the window full: 50 characters in a width of 20 scroll by 30 at most. The copy
		// below takes drawLen bytes from there, and a larger scroll would carry it past the text.
		if (edit->scroll > len - drawLen)
			edit->scroll = len - drawLen;
		if (edit->scroll < 0)
			edit->scroll = 0;
		prestep = edit->scroll;
		// The colour in effect at the first visible character.
		const char *s = edit->buffer;
		for (int i = 0; i <= prestep && *s; i++) {
			// The second character is tested before the step of two, so a lone '^' at the end
			// cannot carry s over the terminator. "^^" is no colour code.
			if (s[0] == '^' && s[1] && s[1] != '^') {
				color = s[1];
				s += 2;
			} else {
				s++;
			}
		}
	} else {
		drawLen = len;
		prestep = 0;
	}
	if (drawLen >= MAX_STRING_CHARS)
		Com_Error(ERR_DROP, "drawLen >= MAX_STRING_CHARS");
	if (prestep > len)
		prestep = len;
	char str[MAX_STRING_CHARS];
	memcpy(str, edit->buffer + prestep, drawLen);
	str[drawLen] = '\0';
	// The mark takes the place of the first visible character in the copy only; the field's text
	// stays as it is.
	if (prestep > 0 && drawLen > 0)
		str[0] = '<';
	const bool more = len - prestep > drawLen;
	const float cw = big ? cls.bigchar_width : cls.smallchar_width;
	const float *colour = g_color_table[ColorIndexFromChar(color)];
	if (big) {
		if (more) {
			re.SetColor(g_color_table[7]);
			SCR_DrawStringExt((int)(x + (width - 1) * cw), y, cw, cls.bigchar_height, ">", g_color_table[7], false,
			                  true, 0);
		}
		SCR_DrawStringExt(x, y, cw, cls.bigchar_height, str, colour, false, noColorEscape, 0);
	} else {
		SCR_DrawSmallStringExt(x, y, str, colour, false, noColorEscape);
		if (more)
			SCR_DrawSmallChar((int)(x + (width - 1) * cw), y, '>');
	}
	// The bit flips every 256 ticks of cls.realtime, which makes the cursor blink.
	if (!showCursor || (cls.realtime & 256))
		return;
	const int cursorChar = key_overstrikeMode ? 11 : 10;
	const int cx = (int)(x + (edit->cursor - prestep) * cw);
	if (big) {
		const char glyph[2] = {(char)cursorChar, '\0'};
		SCR_DrawBigString(cx, y, glyph, 1.0f, false);
	} else {
		SCR_DrawSmallChar(cx, y, cursorChar);
	}
}

void Field_Draw(field_t *edit, int x, int y, int width, bool showCursor, bool noColorEscape) {
	Field_VariableSizeDraw(edit, x, y, width, false, showCursor, noColorEscape);
}

void Field_BigDraw(field_t *edit, int x, int y, int width, bool showCursor, bool noColorEscape) {
	Field_VariableSizeDraw(edit, x, y, width, true, showCursor, noColorEscape);
}

// ---- The console line and the chat line ----------------------------------------------------------------

static void Con_ResetConsoleField(void) {
	Field_Clear(&g_consoleField);
	g_consoleField.widthInChars = g_console_field_width;
}

// The order matters: Ctrl+Home and Ctrl+End scroll the console before the edit field could take
// them as cursor moves, while Ctrl with the left or right arrow falls through to the field's word
// moves.
void Console_Key(int key) {
	const bool ctrl = keys[K_CTRL].down != 0;
	if (key == 'l' && ctrl) {
		Cbuf_AddText("clear\n");
		return;
	}
	if (key == K_ENTER || key == K_KP_ENTER) {
		char *line = g_consoleField.buffer;
		// Outside an active game there is nobody to chat with, so a bare "map" becomes "\map" and
		// runs as a command. The cursor moves along with the text.
		if (cls.state != CA_ACTIVE && line[0] && line[0] != '\\' && line[0] != '/') {
			char temp[MAX_EDIT_LINE];
			Y_strncpyz(temp, line, sizeof(temp));
			Y_strncpyz(line, va("\\%s", temp), MAX_EDIT_LINE);
			g_consoleField.cursor++;
		}
		// A password set here is echoed (and kept) masked.
		char shown[MAX_EDIT_LINE];
		Con_MaskPrivateValues(line, shown, sizeof(shown));
		Com_Printf("]%s\n", shown);
		if (line[0] == '\\' || line[0] == '/') {
			Cbuf_AddText(line + 1);
			Cbuf_AddText("\n");
		} else if (!line[0]) {
			// An empty line only echoes the prompt; it is neither saved in the history nor does it
			// reset the field.
			return;
		} else if (Cvar_VariableIntegerValue("cl_allowConsoleChat")) {
			// Only an active game gets here, since in other states the line was given its
			// backslash above.
			Cbuf_AddText("cmd say ");
			Cbuf_AddText(line);
			Cbuf_AddText("\n");
		} else {
			Cbuf_AddText("\\");
			Cbuf_AddText(line);
			Cbuf_AddText("\n");
		}
		Con_SaveField(&g_consoleField);
		Con_ResetConsoleField();
		if (cls.state == CA_DISCONNECTED)
			SCR_UpdateScreen();
		return;
	}
	if (key == K_TAB) {
		Field_AutoComplete(&g_consoleField);
		return;
	}
	if (ctrl) {
		switch (key) {
		case K_UPARROW:
		case K_KP_UPARROW:
			Con_ScrollUp(1);
			return;
		case K_DOWNARROW:
		case K_KP_DOWNARROW:
			Con_ScrollDown(1);
			return;
		case K_HOME:
			Con_Top();
			return;
		case K_END:
			Con_Bottom();
			return;
		default:
			break;
		}
	}
	switch (key) {
	case K_MWHEELUP:
		Con_ScrollUp(Con_ScrollLines());
		return;
	case K_MWHEELDOWN:
		Con_ScrollDown(Con_ScrollLines());
		return;
	case K_PGUP:
		Con_ScrollUp(0);
		return;
	case K_PGDN:
		Con_ScrollDown(0);
		return;
	default:
		break;
	}
	if (key == K_UPARROW || key == K_KP_UPARROW || (key == 'p' && ctrl)) {
		Con_HistoryGetPrev(&g_consoleField);
		// The history call is handed the whole field, so the width is set again afterwards to
		// match the present console.
		g_consoleField.widthInChars = g_console_field_width;
		return;
	}
	if (key == K_DOWNARROW || key == K_KP_DOWNARROW || (key == 'n' && ctrl)) {
		Con_HistoryGetNext(&g_consoleField);
		g_consoleField.widthInChars = g_console_field_width;
		return;
	}
	Field_KeyDownEvent(&g_consoleField, key);
}

void Message_Key(int key) {
	if (key == K_ENTER || key == K_KP_ENTER) {
		if (chatField.buffer[0] && cls.state == CA_ACTIVE) {
			char buffer[MAX_STRING_CHARS];
			// A single addressee (anything but -1) takes precedence over team chat.
			if (chat_playerNum != -1)
				Com_sprintf(buffer, sizeof(buffer), "tell %i \"%s\"\n", chat_playerNum, chatField.buffer);
			else if (chat_mode)
				Com_sprintf(buffer, sizeof(buffer), "say_team \"%s\"\n", chatField.buffer);
			else
				Com_sprintf(buffer, sizeof(buffer), "say \"%s\"\n", chatField.buffer);
			CL_AddReliableCommand(buffer, false);
		}
		// Enter goes on as Escape, so the chat line closes even when it was empty or nothing could
		// be sent.
		key = K_ESCAPE;
	}
	if (key == K_ESCAPE) {
		Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_MESSAGE);
		Field_Clear(&chatField);
		return;
	}
	Field_KeyDownEvent(&chatField, key);
}

// ---- Routing -------------------------------------------------------------------------------------------

static void CL_EscapeKey(void) {
	if (Com_DL_InProgress(&download) && download.mapAutoDownload)
		Com_DL_Cleanup(&download);
	// Closing the console does not use up the key. The catcher is read again below, so the same
	// press also acts on what lay under the console.
	if (Key_GetCatcher() & KEYCATCH_CONSOLE) {
		Con_ToggleConsole_f();
		Key_ClearStates();
	}
	const int catcher = Key_GetCatcher();
	if (catcher & KEYCATCH_MESSAGE) {
		Message_Key(K_ESCAPE);
		return;
	}
	if (catcher & KEYCATCH_CGAME) {
		Key_SetCatcher(catcher & ~KEYCATCH_CGAME);
		CL_CGameEventHandling(0);
		return;
	}
	if (catcher & KEYCATCH_UI) {
		UI_KeyEvent(K_ESCAPE, true);
		return;
	}
	// A running demo does not get the in-game menu: it goes on to the disconnect below and ends at
	// the main menu.
	if (cls.state == CA_ACTIVE && !clc.demoplaying) {
		CL_UISetActiveMenu(2);
		return;
	}
	if (cls.state == CA_DISCONNECTED)
		return;
	Cmd_Clear();
	Cvar_Set("com_errorMessage", "");
	if (cls.state == CA_CINEMATIC) {
		SCR_StopCinematic();
	} else if (!CL_Disconnect(false)) {
		CL_FlushMemory();
	}
	CL_UISetActiveMenu(1);
}

void CL_KeyEvent(int key, bool down, unsigned time) {
	if (key < 0 || key >= MAX_KEYS)
		return;
	if (!down) {
		CL_KeyUpEvent(key, time);
		return;
	}
	keys[key].down = 1;
	// A held key sends further presses; only the first one counts as a new key down.
	if (++keys[key].repeats == 1)
		anykeydown++;

	if (key == K_CONSOLE || (key == K_ESCAPE && keys[K_SHIFT].down)) {
		Con_ToggleConsole_f();
		Key_ClearStates();
		return;
	}
	if (key == K_PRINT) {
		Cbuf_ExecuteText(EXEC_APPEND, keys[K_SHIFT].down ? "screenshotBMP\n" : "screenshotBMP clipboard\n");
		return;
	}
	// With no catcher set, a key up to 127 or the first mouse button acts as Escape here: Space
	// (32) ends the cinematic. In camera mode the keys keep their usual route.
	if (cls.state == CA_CINEMATIC && !Key_GetCatcher() && !com_cameraMode->integer &&
	    (key <= 127 || key == K_MOUSE1)) {
		Cvar_Set("nextdemo", "");
		key = K_ESCAPE;
	}
	if (key == K_ESCAPE) {
		CL_EscapeKey();
		return;
	}

	// Several catcher bits can be set at once, and only the first in this order gets the press.
	// When its module is not running the key is dropped, not passed on.
	const int catcher = Key_GetCatcher();
	if (catcher & KEYCATCH_CONSOLE)
		Console_Key(key);
	else if (catcher & KEYCATCH_UI) {
		if (CL_UIRunning())
			UI_KeyEvent(key, true);
	} else if (catcher & KEYCATCH_CGAME) {
		if (CL_CGameRunning())
			CL_CGameKeyEvent(key, true);
	} else if (catcher & KEYCATCH_MESSAGE)
		Message_Key(key);
	else if (cls.state == CA_DISCONNECTED)
		Console_Key(key);
	else
		Key_ParseBinding(key, true, time);
}

void CL_KeyUpEvent(int key, unsigned time) {
	if (key < 0 || key >= MAX_KEYS)
		return;
	keys[key].down = 0;
	keys[key].repeats = 0;
	if (--anykeydown < 0)
		anykeydown = 0;
	// The presses of these keys were used up in CL_KeyEvent before any receiver saw them, so their
	// releases stop here too.
	if (key == K_CONSOLE || key == K_PRINT || (key == K_ESCAPE && keys[K_SHIFT].down))
		return;
	// Unlike a press, a release reaches the bindings whatever the catcher, so an action begun
	// before a menu opened still ends. The catching module is told as well.
	if (cls.state != CA_DISCONNECTED)
		Key_ParseBinding(key, false, time);
	const int catcher = Key_GetCatcher();
	if ((catcher & KEYCATCH_UI) && CL_UIRunning())
		UI_KeyEvent(key, false);
	else if ((catcher & KEYCATCH_CGAME) && CL_CGameRunning())
		CL_CGameKeyEvent(key, false);
}

void CL_CharEvent(int key) {
	if (key == 127)
		return;
	// Characters arrive apart from key presses and have no release. The user interface tells them
	// from keys by the added 1024: 'a' (97) arrives as 1121. The client game gets none.
	const int catcher = Key_GetCatcher();
	if (catcher & KEYCATCH_CONSOLE)
		Field_CharEvent(&g_consoleField, key);
	else if (catcher & KEYCATCH_UI)
		UI_KeyEvent(key | 1024, true);
	else if (catcher & KEYCATCH_MESSAGE)
		Field_CharEvent(&chatField, key);
	else if (cls.state == CA_DISCONNECTED)
		Field_CharEvent(&g_consoleField, key);
}

// Goes through CL_KeyUpEvent so that bindings and modules hear of each release; only zeroing the
// states would leave their actions running. The last loop also clears repeat counts of keys not
// marked down.
void Key_ClearStates(void) {
	anykeydown = 0;
	for (int i = 0; i < MAX_KEYS; i++)
		if (keys[i].down)
			CL_KeyUpEvent(i, 0);
	for (qkey_t &k : keys) {
		k.down = 0;
		k.repeats = 0;
	}
}

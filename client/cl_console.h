// cl_console.h: the console's ring and lines (cl_console.cpp) and the key routing and edit
// fields that work on them (cl_keys.cpp), shared with their tests.
#pragma once

#include "client/cl_local.h"
#include "core/completion.h"

constexpr int CON_TEXTSIZE = 131072;  // cells of the ring
constexpr int CON_MAXWIDTH = 120;
constexpr int NUM_CON_TIMES = 4;

struct console_t {
	bool initialized;
	uint16_t text[CON_TEXTSIZE];  // character in the low byte, colour index in the high byte
	int current;                  // line being written (grows without end)
	int x;                        // column being written
	int display;                  // bottom line shown by the solid console
	int linewidth, totallines;
	float xadjust;
	float displayFrac, finalFrac;
	int vislines;
	int times[NUM_CON_TIMES];     // real time each of the last lines was finished; 0 hidden
	float promptColor[4];
	int vidWidthSeen;
	int vispage;                  // text rows in half the screen
	bool newline;                 // a finished line starts its successor at the next character
};
extern console_t con;

extern field_t g_consoleField, chatField;
extern int chat_mode, chat_playerNum;
extern const char *const chatmode_text[4];

void CL_ConsolePrint(const char *text);
void Con_CheckResize(void);
void Con_Resize(int width, int vispage);  // the ring at a new width, keeping the newest lines
void Con_Clear_f(void);
void Con_Dump_f(void);
void Con_ToggleConsole_f(void);
void Con_ScrollUp(int lines);    // 0: a page
void Con_ScrollDown(int lines);
void Con_Top(void);
void Con_Bottom(void);
int Con_ScrollLines(void);       // con_scrollLines
void Con_Chat_f(void);
void Con_ChatTeam_f(void);
void Con_TellTarget_f(void);
void Con_TellAttacker_f(void);

// cl_keys.cpp
extern int anykeydown;
void CL_KeyUpEvent(int key, unsigned time);
void Console_Key(int key);
void Message_Key(int key);
void Field_CharEvent(field_t *edit, int ch);
void Field_KeyDownEvent(field_t *edit, int key);
void Field_Paste(field_t *edit);
void Field_VariableSizeDraw(field_t *edit, int x, int y, int width, bool big, bool showCursor, bool noColorEscape);
void Field_Draw(field_t *edit, int x, int y, int width, bool showCursor, bool noColorEscape);
void Field_BigDraw(field_t *edit, int x, int y, int width, bool showCursor, bool noColorEscape);
// The clipboard text Field_Paste reads (a zone string the caller frees, or null); tests put
// one of their own here.
extern char *(*key_clipboard)(void);

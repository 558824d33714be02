// cl_console.cpp: the client's console. Every printed message lands in a ring of 16-bit
// cells (character in the low byte, colour index in the high byte) laid out as lines of
// the current width; the newest lines show briefly at the top of the screen (notify lines)
// and the solid console slides over the top of the screen with the command line, a scroll
// bar, the version text and an optional clock. Line numbers grow without end; a line's row
// in the ring is its number modulo the ring's line count. Printing places characters one
// by one where a word may move or a line end, and writes the runs of plain text between
// those places whole, sixteen bytes at a time. The chat commands and conDump,
// clear and toggleConsole live here too; cl_keys.cpp edits the lines.

#include "client/cl_console.h"


#include <bit>
#include <cmath>
#include <cstdlib>

#include <emmintrin.h>

#include "core/common_misc.h"
#include "core/history.h"

console_t con;
field_t g_consoleField;
field_t chatField;
int chat_mode;
int chat_playerNum = -1;
int g_console_field_width = 78;

const char *const chatmode_text[4] = {"chat: ", "team chat: ", "tell target: ", "tell attacker: "};

static cvar_t *con_notifyTime, *con_speed, *con_notifyXOffset, *con_backColor, *con_scrollBar, *con_scrollLines,
    *con_drawClock, *con_noPrint;

static constexpr uint16_t CON_BLANK = 0x0720;  // a space in white (colour 7)

// The row of a line: line modulo the total lines, stepped from the last line asked for
// when it follows it (printing asks for each new line in turn) instead of divided again.
static int Con_Row(int line) {
	static int lastLine = -1, lastTotal, lastRow;
	if (line == lastLine + 1 && lastLine >= 0 && con.totallines == lastTotal)
		lastRow = lastRow + 1 == lastTotal ? 0 : lastRow + 1;
	else if (line != lastLine || con.totallines != lastTotal)
		lastRow = line % con.totallines;
	lastLine = line;
	lastTotal = con.totallines;
	return lastRow;
}

static void Con_Fill(int row, int width) {
	uint16_t *line = con.text + row * width;
	for (int i = 0; i < width; i++)
		line[i] = CON_BLANK;
}

// ---- Scrolling -----------------------------------------------------------------------------------------

static void Con_Fix(void) {
	const int filled = con.current + 1 < con.totallines ? con.current + 1 : con.totallines;
	if (con.vispage >= filled) {
		con.display = con.current;
		return;
	}
	if (con.display < con.current - (filled - con.vispage))
		con.display = con.current - (filled - con.vispage);
	if (con.display > con.current)
		con.display = con.current;
}

void Con_ScrollUp(int lines) {
	con.display -= lines ? lines : con.vispage - 2;
	Con_Fix();
}

void Con_ScrollDown(int lines) {
	con.display += lines ? lines : con.vispage - 2;
	Con_Fix();
}

void Con_Top(void) {
	con.display = con.current - con.totallines;
	Con_Fix();
}

void Con_Bottom(void) {
	con.display = con.current;
	Con_Fix();
}

// ---- The ring ------------------------------------------------------------------------------------------

void Con_Clear_f(void) {
	Con_Fill(0, con.linewidth);
	con.newline = true;
	con.current = con.x = con.display = 0;
	Con_Fix();
}

void Con_ClearNotify(void) {
	for (int &t : con.times)
		t = 0;
}

void Con_CheckResize(void) {
	if (cls.glconfig.vidWidth == con.vidWidthSeen)
		return;
	con.vidWidthSeen = cls.glconfig.vidWidth;
	if (cls.smallchar_width == 0) {
		// No scaling yet: the default cells, in pixels as CL_SetScaling keeps them.
		cls.bigchar_width = 10;
		cls.bigchar_height = 20;
		cls.smallchar_width = 6;
		cls.smallchar_height = 12;
		if (cls.glconfig.vidWidth) {
			SCR_AdjustFrom640(nullptr, nullptr, &cls.smallchar_width, &cls.smallchar_height, 2);
			SCR_AdjustFrom640(nullptr, nullptr, &cls.bigchar_width, &cls.bigchar_height, 2);
		}
	}
	if (cls.glconfig.vidWidth == 0) {
		con.linewidth = 78;
		con.totallines = CON_TEXTSIZE / con.linewidth;
		con.vispage = 4;
		Con_Clear_f();
		con.display = con.current;
		return;
	}
	int width = (int)(cls.glconfig.vidWidth / cls.smallchar_width) - 2;
	if (width > CON_MAXWIDTH)
		width = CON_MAXWIDTH;
	if (width < 1)
		width = 1;
	const int vispage = (int)(cls.glconfig.vidHeight * 0.5f / cls.smallchar_height) - 1;
	Con_Resize(width, vispage);
}

void Con_Resize(int width, int vispage) {
	if (width == con.linewidth && vispage == con.vispage)
		return;
	con.vispage = vispage;
	if (width == con.linewidth)
		return;
	static uint16_t old[CON_TEXTSIZE];
	memcpy(old, con.text, sizeof(old));
	const int oldwidth = con.linewidth, oldtotal = con.totallines;
	con.linewidth = width;
	con.totallines = CON_TEXTSIZE / width;
	for (int i = 0; i < CON_TEXTSIZE; i++)
		con.text[i] = CON_BLANK;
	int kept = con.current + 1 > oldtotal ? oldtotal : con.current + 1;
	if (kept > con.totallines)
		kept = con.totallines;
	const int cols = oldwidth < width ? oldwidth : width;
	for (int i = 0; i < kept; i++) {
		const int oldrow = (con.current - kept + 1 + i) % oldtotal;
		memcpy(con.text + i * width, old + oldrow * oldwidth, cols * sizeof(uint16_t));
	}
	Con_ClearNotify();
	con.current = con.display = kept - 1;
	if (con.x > width)
		con.x = width;
}

static void Con_NewLine(void) {
	if (con.display == con.current)
		con.display++;
	con.current++;
	Con_Fill(Con_Row(con.current), con.linewidth);
	con.x = 0;
}

static void Con_Linefeed(bool skipnotify) {
	if (con.current >= 0)
		con.times[con.current % NUM_CON_TIMES] = skipnotify ? 0 : cls.realtime;
	if (con.newline) {
		Con_NewLine();
	} else {
		con.newline = true;
		con.x = 0;
	}
	Con_Fix();
}

// What a byte is to a run written whole: part of a word, a space, or something that ends
// the run (a colour escape's "^", a control byte or line feed, a byte above 127, the end).
enum : byte { CON_WORD, CON_SPACE, CON_STOP };
static const struct ConCharClass {
	byte c[256];
	constexpr ConCharClass() : c() {
		for (int i = 0; i < 256; i++)
			c[i] = i == ' ' ? CON_SPACE : i > ' ' && i < 128 && i != '^' ? CON_WORD : CON_STOP;
	}
	byte operator[](byte i) const { return c[i]; }
} con_charClass;

// Writes the run of word bytes and spaces at *text into the cells at out, at most room of
// them, in *color, and returns its length, *text moved past it. A colour escape that
// starts a word sets *color and the run goes on after it. A run whose last word goes on
// past it (past room, or into a "^" inside the word) ends before that word, which the
// caller measures whole. Sixteen bytes are scanned and written at a time while they lie
// before the ends of the text and of the ring, each cell past the stop keeping its old
// value; a last word given back has its old cells put back.
static int Con_PutRun(const byte **text, const byte *end, uint16_t *out, int room, int *color) {
	uint16_t saved[CON_MAXWIDTH + 16];  // the old cells under the sixteen-byte writes
	const uint16_t *const textEnd = con.text + CON_TEXTSIZE;
	const byte *s = *text;  // s[n] is cell n's byte: s moves on past each escape
	int n = 0, start = 0;   // start: the cell where the last word starts
	const byte *startText = s;
	const __m128i space = _mm_set1_epi8(' '), caret = _mm_set1_epi8('^'), zero = _mm_setzero_si128(),
	              lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
	__m128i colour = _mm_set1_epi16((short)(*color << 8));
	bool stopped = false;
	while (n < room && end - (s + n) >= 16 && textEnd - (out + n) >= 16) {
		const __m128i v = _mm_loadu_si128((const __m128i *)(s + n));
		// Signed, bytes above 127 are below a space as control bytes are.
		const unsigned stops =
		    (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, caret)));
		const unsigned spacesAll = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, space));
		__m128i *const cells = (__m128i *)(out + n);
		const __m128i old0 = _mm_loadu_si128(cells), old1 = _mm_loadu_si128(cells + 1);
		_mm_storeu_si128((__m128i *)(saved + n), old0);
		_mm_storeu_si128((__m128i *)(saved + n + 8), old1);
		const __m128i new0 = _mm_or_si128(_mm_unpacklo_epi8(v, zero), colour);
		const __m128i new1 = _mm_or_si128(_mm_unpackhi_epi8(v, zero), colour);
		if (!stops && room - n >= 16) {
			// Sixteen plain bytes: taken whole, the next sixteen read before this is done.
			if (spacesAll) {
				start = n + 32 - std::countl_zero(spacesAll);
				startText = s + start;
			}
			_mm_storeu_si128(cells, new0);
			_mm_storeu_si128(cells + 1, new1);
			n += 16;
			continue;
		}
		const int limit = room - n < 16 ? room - n : 16;
		const int first = std::countr_zero(stops | 1u << limit);
		const unsigned spaces = spacesAll & ((1u << first) - 1);
		if (spaces) {
			start = n + 32 - std::countl_zero(spaces);
			startText = s + start;
		}
		const __m128i take0 = _mm_cmpgt_epi16(_mm_set1_epi16((short)first), lane);
		const __m128i take1 = _mm_cmpgt_epi16(_mm_set1_epi16((short)(first - 8)), lane);
		_mm_storeu_si128(cells, _mm_or_si128(_mm_and_si128(take0, new0), _mm_andnot_si128(take0, old0)));
		_mm_storeu_si128(cells + 1, _mm_or_si128(_mm_and_si128(take1, new1), _mm_andnot_si128(take1, old1)));
		n += first;
		if (first == 16)
			continue;
		if (n < room && s[n] == '^' && n == start && s[n + 1] && s[n + 1] != '^' && s[n + 1] != '\n') {
			*color = ColorIndexFromChar((char)s[n + 1]);
			colour = _mm_set1_epi16((short)(*color << 8));
			s += 2;
			startText = s + n;
			continue;
		}
		stopped = true;
		break;
	}
	const int written = n;
	if (!stopped)
		for (; n < room; n++) {
			const byte k = con_charClass[s[n]];
			if (k == CON_STOP)
				break;
			if (k == CON_SPACE) {
				start = n + 1;
				startText = s + start;
			}
		}
	// A word-starting escape the tail reached is the caller's, as a stop that is not one.
	const bool escape = n < room && s[n] == '^' && n == start && s[n + 1] && s[n + 1] != '^' && s[n + 1] != '\n';
	if (!escape && (con_charClass[s[n]] == CON_WORD || s[n] == '^')) {
		n = start;
		s = startText - start;
	}
	if (n < written)
		memcpy(out + n, saved + n, (written - n) * sizeof(uint16_t));
	const uint16_t high = (uint16_t)(*color << 8);
	for (int i = written; i < n; i++)
		out[i] = (uint16_t)(high | s[i]);
	*text = s + n;
	return n;
}

static void Con_Start(void) {
	con.promptColor[0] = con.promptColor[1] = con.promptColor[2] = con.promptColor[3] = 1.0f;
	con.vidWidthSeen = -9999;
	con.initialized = true;
	Con_CheckResize();
}

void CL_ConsolePrint(const char *txt) {
	bool skipnotify = false;
	if (!strncmp(txt, "[skipnotify]", 12)) {
		skipnotify = true;
		txt += 12;
	}
	if (con_noPrint && con_noPrint->integer)
		return;
	if (!con.initialized)
		Con_Start();

	int color = ColorIndexFromChar('7');
	const byte *s = (const byte *)txt;
	const byte *const end = s + strlen(txt);
	const byte *wordEnd = s;  // the end of the word s is in, found once per word
	int rowLine = -1;         // the line whose row is cached
	uint16_t *row = con.text;
	while (*s) {
		// A pending new line that a plain character starts is started here (no word can
		// move at column 0), so that the run below writes that character too.
		if (con.newline && con.x == 0 && con_charClass[*s] != CON_STOP) {
			Con_NewLine();
			Con_Fix();
			con.newline = false;
		}
		// A run of plain characters and spaces that ends before the line is full, whose
		// last word ends inside it, moves no word and finishes no line: it is written
		// whole, as each of its characters would be placed one by one. A colour escape
		// that starts a word only changes the colour and the run goes on after it.
		if (!con.newline && con.x < con.linewidth - 1) {
			if (con.current != rowLine) {
				rowLine = con.current;
				row = con.text + Con_Row(rowLine) * con.linewidth;
			}
			con.x += Con_PutRun(&s, end, row + con.x, con.linewidth - 1 - con.x, &color);
			if (!*s)
				break;
			// The run left the line short of full: a line feed only finishes it.
			if (*s == '\n') {
				s++;
				Con_Linefeed(skipnotify);
				continue;
			}
		}
		if (*s == '^' && s[1] && s[1] != '^' && s[1] != '\n') {
			color = ColorIndexFromChar((char)s[1]);
			s += 2;
			continue;
		}
		// The length of the word starting here (escapes count as bytes; bytes above 127
		// end it as spaces do), at most the line width.
		if (s >= wordEnd)
			for (wordEnd = s; *wordEnd > ' ' && *wordEnd < 128; wordEnd++) {
			}
		const int l = wordEnd - s < con.linewidth ? (int)(wordEnd - s) : con.linewidth;
		if (l != con.linewidth && con.x + l >= con.linewidth)
			Con_Linefeed(skipnotify);

		const byte c = *s++;
		if (c == '\n') {
			Con_Linefeed(skipnotify);
		} else if (c == '\r') {
			con.x = 0;
		} else {
			if (con.newline) {
				Con_NewLine();
				Con_Fix();
				con.newline = false;
			}
			if (con.current != rowLine) {
				rowLine = con.current;
				row = con.text + Con_Row(rowLine) * con.linewidth;
			}
			row[con.x] = (uint16_t)(color << 8 | c);
			if (++con.x >= con.linewidth)
				Con_Linefeed(skipnotify);
		}
	}

	if (con.current >= 0) {
		if (skipnotify)
			con.times[(con.current - 1 + NUM_CON_TIMES) % NUM_CON_TIMES] = 0;
		else
			con.times[con.current % NUM_CON_TIMES] = cls.realtime;
	}
}

// ---- Commands ------------------------------------------------------------------------------------------

static void Con_ResetField(field_t *field, int width) {
	Field_Clear(field);
	field->widthInChars = width;
}

void Con_ToggleConsole_f(void) {
	if (cls.state == CA_DISCONNECTED && Key_GetCatcher() == KEYCATCH_CONSOLE)
		return;
	Con_ResetField(&g_consoleField, g_console_field_width);
	Con_ClearNotify();
	Key_SetCatcher(Key_GetCatcher() ^ KEYCATCH_CONSOLE);
}

void Con_Close(void) {
	if (!com_cl_running || !com_cl_running->integer)
		return;
	Con_ResetField(&g_consoleField, g_console_field_width);
	Con_ClearNotify();
	Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_CONSOLE);
	con.finalFrac = con.displayFrac = 0;
}

void Con_Dump_f(void) {
	if (Cmd_Argc() != 2) {
		Com_Printf("^YUsage: ^B%s ^7%s\n\n^Y%s", "conDump", "<filename>", "Saves console text to file.");
		return;
	}
	char name[MAX_OSPATH];
	Y_strncpyz(name, Cmd_Argv(1), sizeof(name));
	COM_DefaultExtension(name, sizeof(name), ".txt");
	const char *ext;
	if (!FS_AllowedExtension(name, false, &ext)) {
		Com_Printf("^YInvalid filename extension: ^7%s\n", ext);
		return;
	}
	const fileHandle_t f = FS_FOpenFileWrite(name);
	if (!f) {
		Com_Printf("ERROR: couldn't open %s.\n", name);
		return;
	}
	Com_Printf("^YDumped console text to ^7%s^Y.\n", name);

	int first, count;
	if (con.current < con.totallines) {
		first = 0;
		count = con.current + 1;
	} else {
		first = con.current - con.totallines + 1;
		count = con.totallines;
	}
	static char line[CON_MAXWIDTH + 3];
	for (int i = 0; i < count; i++) {
		const uint16_t *row = con.text + ((first + i) % con.totallines) * con.linewidth;
		int n = 0;
		for (int x = 0; x < con.linewidth; x++)
			line[n++] = (char)(row[x] & 255);
		while (n > 0 && line[n - 1] == ' ')
			n--;
		line[n++] = '\r';
		line[n++] = '\n';
		FS_Write(line, n, f);
	}
	FS_FCloseFile(f);
}

static void Con_CompleteDump(const char *args, int argNum) {
	if (argNum == 2)
		Field_CompleteFilename("", "txt", false, FS_MATCH_ANY);
}

static void Con_OpenChat(int mode, int width) {
	chat_mode = mode;
	Con_ResetField(&chatField, width);
	Key_SetCatcher(Key_GetCatcher() ^ KEYCATCH_MESSAGE);
}

void Con_Chat_f(void) {
	chat_playerNum = -1;
	Con_OpenChat(0, 30);
}

void Con_ChatTeam_f(void) {
	chat_playerNum = -1;
	Con_OpenChat(1, 25);
}

static void Con_ChatTo(int entry, int mode) {
	chat_playerNum = -1;
	if (!CL_CGameRunning())
		return;
	const int n = CL_CGameClientNumber(entry);
	if (n < 0 || n >= MAX_CLIENTS)
		return;
	chat_playerNum = n;
	Con_OpenChat(mode, 30);
}

void Con_TellTarget_f(void) {
	Con_ChatTo(CG_CROSSHAIR_PLAYER, 2);
}

void Con_TellAttacker_f(void) {
	Con_ChatTo(CG_LAST_ATTACKER, 3);
}

static const struct {
	const char *name;
	void (*func)(void);
} con_commands[] = {
    {"clear", Con_Clear_f},
    {"conDump", Con_Dump_f},
    {"toggleConsole", Con_ToggleConsole_f},
    {"messageMode", Con_Chat_f},
    {"chat", Con_Chat_f},
    {"messageMode2", Con_ChatTeam_f},
    {"chatTeam", Con_ChatTeam_f},
    {"messageMode3", Con_TellTarget_f},
    {"tellTarget", Con_TellTarget_f},
    {"messageMode4", Con_TellAttacker_f},
    {"tellAttacker", Con_TellAttacker_f},
};

void Con_Init(void) {
	const int A = CVAR_ARCHIVE | CVAR_NODEFAULT;
	con_notifyTime = CL_DescribedCvar("con_notifyTime", "3", A, "0", "10", CV_FLOAT,
	                                  "Time notifications are displayed for (in seconds.)");
	con_speed = CL_DescribedCvar("con_speed", "3", A, "1", "10", CV_FLOAT, "Console opening/closing scroll speed.");
	con_notifyXOffset =
	    CL_DescribedCvar("con_notifyXOffset", "0", A, "0", nullptr, CV_INTEGER, "Notifications X-offset.");
	con_backColor = CL_DescribedCvar("con_backColor", "", A, nullptr, nullptr, CV_NONE,
	                                 "Console background color, set as R G B values from 0-255.");
	con_scrollBar = CL_DescribedCvar("con_scrollBar", "1", A, "0", "1", CV_INTEGER, "Draws the console scroll bar.");
	con_scrollLines =
	    CL_DescribedCvar("con_scrollLines", "2", A, "1", "8", CV_INTEGER, "Console line scroll factor.");
	con_drawClock = CL_DescribedCvar("con_drawClock", "0", A, "0", "2", CV_INTEGER,
	                                 "Draws current time in console.\n 0: Hidden\n 1: 24 hour clock\n 2: AM/PM clock");
	con_noPrint = Cvar_Get("con_noPrint", "0", 0, "0", "1", CV_INTEGER);

	Con_ResetField(&g_consoleField, g_console_field_width);
	for (const auto &c : con_commands)
		Cmd_AddCommand(c.name, c.func);
	Cmd_SetCommandCompletionFunc("conDump", Con_CompleteDump);
}

void Con_Shutdown(void) {
	for (const auto &c : con_commands)
		Cmd_RemoveCommand(c.name);
}

int Con_ScrollLines(void) {
	return con_scrollLines ? con_scrollLines->integer : 2;
}

// ---- Motion --------------------------------------------------------------------------------------------

void Con_RunConsole(void) {
	con.finalFrac = (Key_GetCatcher() & KEYCATCH_CONSOLE) ? 0.5f : 0.0f;
	const float step = (con_speed ? con_speed->value : 3.0f) * cls.realFrametime * 0.001f;
	if (con.finalFrac < con.displayFrac) {
		con.displayFrac -= step;
		if (con.finalFrac > con.displayFrac)
			con.displayFrac = con.finalFrac;
	} else if (con.finalFrac > con.displayFrac) {
		con.displayFrac += step;
		if (con.finalFrac < con.displayFrac)
			con.displayFrac = con.finalFrac;
	}
}

// ---- Drawing -------------------------------------------------------------------------------------------

// The cells of one ring line, colours set only when they change.
static void Con_DrawLine(const uint16_t *row, float x0, int y, int *currentColor) {
	for (int x = 0; x < con.linewidth; x++) {
		if ((row[x] & 255) == ' ')
			continue;
		const int color = (row[x] >> 8) % COLOR_TABLE_SIZE;
		if (color != *currentColor) {
			*currentColor = color;
			re.SetColor(g_color_table[color]);
		}
		SCR_DrawSmallChar((int)(x0 + (x + 1) * cls.smallchar_width), y, row[x] & 255);
	}
}

static void Con_DrawNotify(void) {
	float xoff = (float)(con_notifyXOffset ? con_notifyXOffset->integer : 0) + con.xadjust;
	SCR_AdjustFrom640(&xoff, nullptr, nullptr, nullptr, 3);
	int currentColor = 7;
	re.SetColor(g_color_table[currentColor]);
	int v = 0;
	const bool modules = (Key_GetCatcher() & (KEYCATCH_UI | KEYCATCH_CGAME)) != 0;
	for (int i = con.current - NUM_CON_TIMES + 1; i <= con.current; i++) {
		if (i < 0)
			continue;
		const int time = con.times[i % NUM_CON_TIMES];
		if (time == 0 || cls.realtime - time > con_notifyTime->value * 1000)
			continue;
		if (cl.snap.ps.pm_type != 5 && modules)
			continue;
		Con_DrawLine(con.text + (i % con.totallines) * con.linewidth, xoff, v, &currentColor);
		v += (int)cls.smallchar_height;
	}
	re.SetColor(nullptr);

	if (!modules && (Key_GetCatcher() & KEYCATCH_MESSAGE)) {
		const char *prompt = chatmode_text[chat_mode & 3];
		const int len = (int)strlen(prompt);
		SCR_DrawBigString((int)cls.smallchar_width, v, prompt, 1.0f, false);
		const int width = (int)((cls.glconfig.vidWidth - (20 + len) * cls.bigchar_width) / cls.bigchar_width);
		Field_BigDraw(&chatField, (int)(len * cls.bigchar_width), v, width, true, true);
	}
}

// The background colour from con_backColor, parsed again only when the text changes.
static const float *Con_BackColor(void) {
	static float color[4];
	static int parsedAt = -1;
	if (con_backColor->modificationCount != parsedAt) {
		parsedAt = con_backColor->modificationCount;
		const char *s = con_backColor->string;
		for (float &c : color) {
			while (*s == ' ')
				s++;
			c = *s ? (float)atof(s) / 255.0f : 0.0f;
			c = c < 0 ? 0 : c > 1 ? 1 : c;
			while (*s && *s != ' ')
				s++;
		}
	}
	return color;
}

static void Con_DrawSolidConsole(float frac) {
	const int vw = cls.glconfig.vidWidth, vh = cls.glconfig.vidHeight;
	int lines = (int)(vh * frac);
	if (lines <= 0)
		return;
	if (lines > vh)
		lines = vh;
	if (re.FinishBloom)
		re.FinishBloom();
	con.xadjust = 0;
	const float sw = cls.smallchar_width, sh = cls.smallchar_height;

	float thick = 3;
	SCR_AdjustFrom640(nullptr, nullptr, nullptr, &thick, 2);
	thick = ceilf(thick);
	float y = frac * 480;
	if (y >= 1) {
		float bx = 0, by = 0, bw = 640, bh = y;
		SCR_AdjustFrom640(&bx, &by, &bw, &bh, 1);
		if (con_backColor->string[0]) {
			re.SetColor(Con_BackColor());
			re.DrawStretchPic(bx, by, bw, bh, 0, 0, 1, 1, cls.whiteShader);
		} else {
			re.SetColor(g_color_table[7]);
			re.DrawStretchPic(bx, by, bw, bh, 0, 0, 1, 1, cls.consoleShader);
		}
		y = bh;
	}
	const float *red = g_color_table[ColorIndexFromChar('1')];
	re.SetColor(red);
	re.DrawStretchPic(0, y, (float)vw, thick, 0, 0, 1, 1, cls.whiteShader);

	const char *version = CL_CLIENT_NAME;
	for (int i = 0; version[i]; i++)
		SCR_DrawSmallChar((int)(vw - (18 - i) * sw), (int)(lines - sh), version[i]);

	if (con_drawClock->integer) {
		qtime_t t;
		Com_RealTime(&t);
		const char *clock = con_drawClock->integer == 1
		                        ? va("%d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec)
		                        : va("%d:%02d:%02d %s", t.tm_hour % 12, t.tm_min, t.tm_sec, t.tm_hour >= 12 ? "PM" : "AM");
		const int len = (int)strlen(clock);
		for (int i = 0; i < len; i++)
			SCR_DrawSmallChar((int)(vw - (len + 2 - i) * sw), (int)(lines - 2 * sh), clock[i]);
	}

	con.vislines = lines;
	int rows = (int)(lines / sh) - 1;
	int ty = (int)(lines - 3 * sh);
	if (con.display != con.current) {
		re.SetColor(red);
		for (int x = 0; x < con.linewidth; x += 4)
			SCR_DrawSmallChar((int)((x + 1) * sw), ty, '^');
		ty -= (int)sh;
		rows--;
	}

	// An HTTP download's status on the bottom line.
	const char *status = Com_DL_Progress(&download);
	if (status[0]) {
		re.SetColor(g_color_table[5]);
		for (int i = 0; status[i]; i++)
			SCR_DrawSmallChar((int)((i + 1) * sw), (int)(lines - sh), (unsigned char)status[i]);
	}

	int currentColor = 7;
	re.SetColor(g_color_table[currentColor]);
	for (int i = 0, row = con.display; i < rows && row >= 0; i++, row--, ty -= (int)sh) {
		if (con.current - row >= con.totallines)
			continue;
		Con_DrawLine(con.text + (row % con.totallines) * con.linewidth, 0, ty, &currentColor);
	}

	const int filled = con.current + 1 < con.totallines ? con.current + 1 : con.totallines;
	if (con_scrollBar->integer && filled > rows && filled > 0) {
		const int barh = (int)(y - sh);
		const float scale = (float)barh / filled;
		static const float track[4] = {0.4f, 0, 0, 0.8f}, thumb[4] = {1, 0, 0, 1};
		const float bx = (float)(int)(vw - sw);
		re.SetColor(track);
		re.DrawStretchPic(bx, 0, thick, (float)barh, 0, 0, 1, 1, cls.whiteShader);
		const float th = rows * scale;
		const float top = barh - (float)(int)fabsf((con.current - con.display) * scale) - th;
		re.SetColor(thumb);
		re.DrawStretchPic(bx, top, thick, th, 0, 0, 1, 1, cls.whiteShader);
	}

	if (cls.state == CA_DISCONNECTED || (Key_GetCatcher() & KEYCATCH_CONSOLE)) {
		re.SetColor(con.promptColor);
		SCR_DrawSmallChar((int)(sw + 1), (int)(con.vislines - 2 * sh), ']');
		Field_Draw(&g_consoleField, (int)(2 * sw + 1), (int)(con.vislines - 2 * sh), g_consoleField.widthInChars - 1,
		           true, true);
	}
	re.SetColor(nullptr);
}

void Con_DrawConsole(void) {
	Con_CheckResize();
	if (cls.state == CA_DISCONNECTED && !(Key_GetCatcher() & (KEYCATCH_UI | KEYCATCH_CGAME)))
		Con_DrawSolidConsole(1.0f);
	else if (con.displayFrac != 0)
		Con_DrawSolidConsole(con.displayFrac);
	else if (cls.state == CA_ACTIVE)
		Con_DrawNotify();
}

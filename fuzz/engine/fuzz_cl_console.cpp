// Fuzzes the console ring and the edit fields in the client program's engine: the input
// is a list of operations, each a byte choosing one and the bytes it reads: printed text
// of any bytes (colour escapes, a "^" at the end, bytes above 127), a new ring width,
// typed characters, key numbers (negative and past the table included) for the field
// editor and the console line, a paste and a drawing of the field. The properties: no
// crash, overrun or hang, and the ring's and field's invariants hold after every step.
#include <cstdlib>
#include <cstring>

#include "client/cl_console.h"
#include "core/keys.h"
#include "fuzz_support.h"

namespace {

const uint8_t *g_paste;
size_t g_pasteSize;

char *FuzzClipboard(void) {
	char *s = (char *)Z_Malloc((int)g_pasteSize + 1);
	if (g_pasteSize)
		memcpy(s, g_paste, g_pasteSize);
	s[g_pasteSize] = '\0';
	return s;
}

void Check(const field_t &f) {
	const size_t len = strnlen(f.buffer, MAX_EDIT_LINE);
	if (len >= MAX_EDIT_LINE - 1 || f.cursor < 0 || f.cursor > (int)len)
		abort();
	if (con.linewidth < 1 || con.linewidth > CON_MAXWIDTH || con.totallines != CON_TEXTSIZE / con.linewidth ||
	    con.x < 0 || con.x > con.linewidth || con.display > con.current)
		abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		LF_FuzzStartClient("clconsole");
		key_clipboard = FuzzClipboard;
		ready = true;
	}
	g_paste = nullptr;  // no paste of this input's bytes yet
	g_pasteSize = 0;
	Con_Resize(78, 10);
	Con_Clear_f();
	field_t &f = g_consoleField;
	Field_Clear(&f);
	f.widthInChars = 1 + (size ? data[0] % 100 : 0);
	key_overstrikeMode = false;
	size_t at = 1;
	while (at < size) {
		const uint8_t op = data[at++];
		const size_t left = size - at;
		switch (op % 7) {
		case 0: {  // print up to 255 bytes
			const size_t n = left < (size_t)(op >> 3) * 8 ? left : (size_t)(op >> 3) * 8;
			char text[256];
			memcpy(text, data + at, n);
			text[n] = '\0';
			CL_ConsolePrint(text);
			at += n;
			break;
		}
		case 1:
			if (left) {
				Con_Resize(1 + data[at] % CON_MAXWIDTH, 1 + data[at] % 40);
				at++;
			}
			break;
		case 2:
			if (left)
				Field_CharEvent(&f, data[at++]);
			break;
		case 3:
			if (left >= 2) {
				keys[K_CTRL].down = op >> 7;
				keys[K_SHIFT].down = (op >> 6) & 1;
				Field_KeyDownEvent(&f, (int16_t)(data[at] | data[at + 1] << 8));
				keys[K_CTRL].down = keys[K_SHIFT].down = 0;
				at += 2;
			}
			break;
		case 4: {  // paste what follows, up to 64 bytes
			g_paste = data + at;
			g_pasteSize = left < 64 ? left : 64;
			Field_Paste(&f);
			at += g_pasteSize;
			break;
		}
		case 5:
			Con_ScrollUp(op >> 3);
			Con_ScrollDown(op >> 4);
			break;
		case 6:
			if (left >= 2) {
				// Console keys other than Enter and Tab, which would run commands.
				const int key = (int16_t)(data[at] | data[at + 1] << 8);
				if (key != K_ENTER && key != K_KP_ENTER && key != K_TAB && key != 'l')
					Console_Key(key);
				at += 2;
			}
			break;
		}
		Check(f);
	}
	Field_Draw(&f, 0, 0, f.widthInChars, true, false);
	return 0;
}

// sdl_clipboard.cpp: the clipboard's text for the console's paste and the user interface.

#include <cstring>

#include "core/common.h"
#include "platform/sdl/sdl_public.h"

// Far beyond what a paste into the console or a menu uses, and far below the zone's size:
// a clipboard of any size must never be able to exhaust the zone (a fatal error).
constexpr size_t MAX_CLIPBOARD_TEXT = 1 << 20;

// Only the first line is kept: the cut falls at the first line break (or backspace) after
// some other character, so breaks at the very start stay in the copy. Only that part is
// copied, so that a huge clipboard costs no more zone than its first line.
char *Sys_GetClipboardData(void) {
	char *cliptext = SDL_GetClipboardText();
	if (!cliptext)
		return nullptr;
	char *data = nullptr;
	if (cliptext[0]) {
		const size_t lead = strspn(cliptext, "\r\n\b");
		const size_t len = lead + strcspn(cliptext + lead, "\r\n\b");
		if (len > MAX_CLIPBOARD_TEXT) {
			Com_Printf("Clipboard text of %zu characters is too long to paste\n", len);
		} else {
			data = (char *)Z_Malloc((int)len + 1);
			memcpy(data, cliptext, len);
			data[len] = '\0';
		}
	}
	SDL_free(cliptext);
	return data;
}

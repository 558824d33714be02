// tr_skin.cpp: the skin table. Handle 0 is "<default skin>"; a registered name keeps its
// record even when it fails, so asking again reads no file. A ".skin" file maps surface
// names to shaders, one "surface,shader" entry a line, split by CommaParse; any other
// name is a one-surface skin drawn with the shader of that name.

#include <cctype>
#include <cmath>
#include <cstring>

#include "renderer/common/tr_local.h"

// Returns the next token and moves *data_p past it. The result points into one static buffer, so
// the next call overwrites it. At the end of the text the cursor stays on the terminator and the
// token is empty, which callers take as the end.
const char *CommaParse(const char **data_p) {
	static char token[1024];
	int len = 0;
	token[0] = '\0';
	if (!data_p)
		return token;
	const char *data = *data_p;
	if (!data) {
		*data_p = nullptr;
		return token;
	}
	// Bytes are compared signed: everything at or below ' ' and every byte of 128 and
	// above is white space.
	signed char c = 0;
	for (;;) {
		while ((c = (signed char)*data) <= ' ') {
			if (!c)
				break;
			data++;
		}
		if (!c) {
			*data_p = data;
			return token;
		}
		if (c == '/' && data[1] == '/') {
			while (*data && *data != '\n')
				data++;
		} else if (c == '/' && data[1] == '*') {
			data += 2;
			while (*data && !(data[0] == '*' && data[1] == '/'))
				data++;
			if (*data)
				data += 2;
		} else {
			break;
		}
	}
	if (c == '"') {
		data++;
		while (*data && *data != '"') {
			// Characters past 1023 are dropped but still consumed, so the cursor lands after the
			// whole token.
			if (len < (int)sizeof(token) - 1)
				token[len++] = *data;
			data++;
		}
		if (*data)
			data++;
		token[len] = '\0';
		*data_p = data;
		return token;
	}
	// The first byte is taken untested, which guarantees progress even when it is a comma. A later
	// comma ends the token and is left for the caller: "head,skins/a" yields "head" with the
	// cursor on ','.
	do {
		if (len < (int)sizeof(token) - 1)
			token[len++] = c;
		data++;
		c = (signed char)*data;
	} while (c > ' ' && c != ',');
	token[len] = '\0';
	*data_p = data;
	return token;
}

void R_InitSkins(void) {
	tr.numSkins = 1;
	modelSkin_t *skin = tr.skins[0] = (modelSkin_t *)ri.Hunk_Alloc(sizeof(modelSkin_t), h_low);
	Y_strncpyz(skin->name, "<default skin>", sizeof(skin->name));
	skin->numSurfaces = 1;
	skin->surfaces = (skinSurfaceEntry_t *)ri.Hunk_Alloc(sizeof(skinSurfaceEntry_t), h_low);
	skin->surfaces[0].shader = tr.defaultShader;
}

modelSkin_t *R_GetSkinByHandle(qhandle_t handle) {
	// Slot 0 answers for handles out of range, so R_InitSkins has to run first.
	if (handle < 1 || handle >= tr.numSkins)
		return tr.skins[0];
	return tr.skins[handle];
}

qhandle_t RE_RegisterSkin(const char *name) {
	if (!name || !name[0]) {
		ri.Printf(PRINT_DEVELOPER, "Empty name passed to RE_RegisterSkin\n");
		return 0;
	}
	const int nameLen = (int)strlen(name);
	if (nameLen >= MAX_YPATH) {
		ri.Printf(PRINT_DEVELOPER, "Skin name exceeds MAX_YPATH\n");
		return 0;
	}
	for (int h = 1; h < tr.numSkins; h++) {
		const modelSkin_t *skin = tr.skins[h];
		if (!Y_stricmp(skin->name, name))
			return skin->numSurfaces > 0 ? h : 0;
	}
	if (tr.numSkins == MAX_SKINS) {
		ri.Printf(PRINT_WARNING, "RE_RegisterSkin( '%s' ) MAX_SKINS hit\n", name);
		return 0;
	}
	// The slot is claimed before anything is loaded. If loading fails, numSurfaces stays 0, and
	// the lookup above turns that record into handle 0.
	const qhandle_t hSkin = tr.numSkins;
	modelSkin_t *skin = (modelSkin_t *)ri.Hunk_Alloc(sizeof(modelSkin_t), h_low);
	tr.skins[tr.numSkins++] = skin;
	Y_strncpyz(skin->name, name, sizeof(skin->name));
	skin->numSurfaces = 0;

	// The length test comes first so that the suffix pointer cannot fall before the start of the
	// name.
	if (nameLen < 5 || strcmp(name + nameLen - 5, ".skin")) {
		skin->surfaces = (skinSurfaceEntry_t *)ri.Hunk_Alloc(sizeof(skinSurfaceEntry_t), h_low);
		skin->surfaces[0].shader = R_FindShader(name, -1, true);
		skin->numSurfaces = 1;
		return hSkin;
	}

	char *text = nullptr;
	ri.FS_ReadFile(name, (void **)&text);
	if (!text)
		return 0;
	// Entries collect on the stack because their number is unknown until the file ends; the hunk
	// block is then sized exactly.
	skinSurfaceEntry_t parsed[MAX_SKIN_SURFACES];
	int stored = 0, found = 0;
	const char *cursor = text;
	while (cursor && *cursor) {
		const char *token = CommaParse(&cursor);
		if (!token[0])
			break;
		char surfName[MAX_YPATH];
		// The copy is needed because the shader token read below reuses CommaParse's buffer.
		Y_strncpyz(surfName, token, sizeof(surfName));
		// Left in place, the comma would become the first character of the shader token.
		if (*cursor == ',')
			cursor++;
		if (strstr(token, "tag_"))
			continue;  // a tag line names no shader
		for (char *c = surfName; *c; c++)
			*c = (char)tolower((unsigned char)*c);
		token = CommaParse(&cursor);
		// Entries over the limit are still parsed and counted, so the warning can give the full
		// total.
		if (stored < MAX_SKIN_SURFACES) {
			memcpy(parsed[stored].name, surfName, sizeof(surfName));
			parsed[stored].shader = R_FindShader(token, -1, true);
			stored++;
		}
		found++;
	}
	ri.FS_FreeFile(text);
	if (found > MAX_SKIN_SURFACES)
		ri.Printf(PRINT_WARNING, "Ignoring excess surfaces (found %d, max is %d) in skin '%s'!\n", found,
		          MAX_SKIN_SURFACES, name);
	if (!stored)
		return 0;
	skin->surfaces = (skinSurfaceEntry_t *)ri.Hunk_Alloc(stored * (int)sizeof(skinSurfaceEntry_t), h_low);
	memcpy(skin->surfaces, parsed, stored * sizeof(skinSurfaceEntry_t));
	skin->numSurfaces = stored;
	return hSkin;
}

void R_SkinList_f(void) {
	ri.Printf(PRINT_ALL, "------------------\n");
	for (int i = 0; i < tr.numSkins; i++) {
		const modelSkin_t *skin = tr.skins[i];
		ri.Printf(PRINT_ALL, "%3i:%s (%d surfaces)\n", i, skin->name, skin->numSurfaces);
		for (int j = 0; j < skin->numSurfaces; j++)
			ri.Printf(PRINT_ALL, "       %s = %s\n", skin->surfaces[j].name, skin->surfaces[j].shader->name);
	}
	ri.Printf(PRINT_ALL, "------------------\n");
}

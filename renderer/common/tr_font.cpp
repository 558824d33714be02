// tr_font.cpp: fonts from their prepared data files. The file is chosen by the point size
// alone ("fonts/fontImage_%i.dat", exactly the size of a fontInfo_t); every glyph's picture
// becomes a 2D shader. At most six fonts per registration; a size asked for again is served
// from the registered copy.

#include <cstring>

#include "renderer/common/tr_local.h"

constexpr int MAX_FONTS = 6;
static fontInfo_t registeredFont[MAX_FONTS];
static int registeredFontCount;

static const byte *fdFile;
static int fdOffset;

static int readInt(void) {
	int v;
	memcpy(&v, fdFile + fdOffset, 4);
	fdOffset += 4;
	return v;
}

static float readFloat(void) {
	float v;
	memcpy(&v, fdFile + fdOffset, 4);
	fdOffset += 4;
	return v;
}

void R_InitFreeType(void) {
	registeredFontCount = 0;
}

void R_DoneFreeType(void) {
	registeredFontCount = 0;
}

void RE_RegisterFont(const char *fontName, int pointSize, fontInfo_t *font) {
	if (!fontName || !fontName[0]) {
		ri.Printf(PRINT_ALL, "RE_RegisterFont: called with empty name\n");
		return;
	}
	if (pointSize <= 0)
		pointSize = 12;
	char name[MAX_GAMEPATH];
	snprintf(name, sizeof(name), "fonts/fontImage_%i.dat", pointSize);
	// The cache comes before the limit: a size registered before is always served.
	for (int i = 0; i < registeredFontCount; i++) {
		if (!Y_stricmp(name, registeredFont[i].name)) {
			memcpy(font, &registeredFont[i], sizeof(fontInfo_t));
			return;
		}
	}
	if (registeredFontCount >= MAX_FONTS) {
		ri.Printf(PRINT_WARNING, "RE_RegisterFont: Too many fonts registered already.\n");
		return;
	}
	void *buf = nullptr;
	if (ri.FS_ReadFile(name, nullptr) != (int)sizeof(fontInfo_t) ||
	    ri.FS_ReadFile(name, &buf) != (int)sizeof(fontInfo_t)) {
		if (buf)
			ri.FS_FreeFile(buf);
		ri.Printf(PRINT_WARNING, "RE_RegisterFont: FreeType code not available\n");
		return;
	}
	fdFile = (const byte *)buf;
	fdOffset = 0;
	fontInfo_t *out = &registeredFont[registeredFontCount];
	for (int i = 0; i < GLYPHS_PER_FONT; i++) {
		glyphInfo_t *g = &out->glyphs[i];
		g->height = readInt();
		g->top = readInt();
		g->bottom = readInt();
		g->pitch = readInt();
		g->xSkip = readInt();
		g->imageWidth = readInt();
		g->imageHeight = readInt();
		g->s = readFloat();
		g->t = readFloat();
		g->s2 = readFloat();
		g->t2 = readFloat();
		g->glyph = readInt();
		Y_strncpyz(g->shaderName, (const char *)fdFile + fdOffset, sizeof(g->shaderName));
		fdOffset += sizeof(g->shaderName);
	}
	out->glyphScale = readFloat();
	Y_strncpyz(out->name, name, sizeof(out->name));
	ri.FS_FreeFile(buf);
	fdFile = nullptr;
	for (int i = 0; i < GLYPHS_PER_FONT; i++)
		out->glyphs[i].glyph = RE_RegisterShaderNoMip(out->glyphs[i].shaderName);
	memcpy(font, out, sizeof(fontInfo_t));
	registeredFontCount++;
}

// Fuzzes font data files: the first byte is the point size asked for (signed; 0 or less
// means 12); the rest is the file. The font is registered twice. The property: a filled
// record with terminated names and glyph shaders, or the record left untouched, never a
// crash, an overrun or a hang, and no file left unreleased. The front end is linked in
// directly over the tests' image host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_host.h"

namespace {

void Check(bool ok, const char *what) {
	if (!ok) {
		fprintf(stderr, "fuzz_font: %s\n", what);
		abort();
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 1)
		return 0;
	int pointSize = (int8_t)data[0];
	const int fileSize = pointSize <= 0 ? 12 : pointSize;
	ihost::state.folder.clear();
	ihost::state.memory.clear();
	ihost::state.memory["fonts/fontImage_" + std::to_string(fileSize) + ".dat"] =
	    std::string((const char *)data + 1, size - 1);
	ihost::Start();
	ihost::StartImages();
	tr.registered = true;
	R_InitShaders();
	R_InitFreeType();

	static fontInfo_t font, again;
	memset(&font, 0xa5, sizeof(font));
	RE_RegisterFont("f", pointSize, &font);
	Check(ihost::state.liveFiles == 0, "a file was not released");
	if ((byte)font.name[0] == 0xa5)
		return 0;  // refused: untouched
	for (const glyphInfo_t &g : font.glyphs) {
		Check(memchr(g.shaderName, 0, sizeof(g.shaderName)) != nullptr, "a shader name without terminator");
		Check(R_GetShaderByHandle(g.glyph) != nullptr, "a glyph without shader");
	}
	RE_RegisterFont("f", fileSize, &again);
	Check(memcmp(&font, &again, sizeof(font)) == 0, "the registered copy differs");
	return 0;
}

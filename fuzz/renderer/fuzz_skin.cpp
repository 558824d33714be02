// Fuzzes skin files through CommaParse: the first byte picks the registered name (a
// ".skin" file or a shader name); the rest is the file. The skin is registered twice and
// listed, then the raw text is split by CommaParse to its end. The property: a skin or
// handle 0, never a crash, an overrun or a hang, and no file left unreleased. The front
// end is linked in directly over the tests' image host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_host.h"

namespace {

void Check(bool ok, const char *what) {
	if (!ok) {
		fprintf(stderr, "fuzz_skin: %s\n", what);
		abort();
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 1)
		return 0;
	const std::string text((const char *)data + 1, size - 1);
	ihost::state.folder.clear();
	ihost::state.memory.clear();
	ihost::state.memory["m/f.skin"] = text;
	ihost::Start();
	ihost::StartImages();
	tr.registered = true;
	R_InitShaders();
	R_InitSkins();

	const char *name = (data[0] & 1) ? "m/f.skin" : "m/f";
	const qhandle_t h = RE_RegisterSkin(name);
	Check(RE_RegisterSkin(name) == h, "a second registration differs");
	Check(ihost::state.liveFiles == 0, "a file was not released");
	const modelSkin_t *skin = R_GetSkinByHandle(h);
	Check(skin->numSurfaces >= 1 && skin->numSurfaces <= MAX_SKIN_SURFACES, "the surface count");
	for (int i = 0; i < skin->numSurfaces; i++)
		Check(skin->surfaces[i].shader && strlen(skin->surfaces[i].name) < MAX_YPATH, "a surface entry");
	R_SkinList_f();

	// Every call consumes text or ends it: the split finishes in at most one token a byte.
	const char *cursor = text.c_str();
	size_t tokens = 0;
	while (cursor && *cursor) {
		const char *token = CommaParse(&cursor);
		Check(strlen(token) < 1024, "a token past its buffer");
		if (!token[0])
			break;
		Check(++tokens <= text.size(), "the split does not advance");
	}
	return 0;
}

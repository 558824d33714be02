// Fuzzes shader script loading, parsing and finishing: the first byte picks how many script
// files the input holds (1 to 3), whether a map is loading, frames are drawn off-screen,
// vertex lighting and the multitexture merge are on, and the device's bound-set limit; the
// second which files are extended (".shaderx"); the third the r_fbo value and the lightmap
// index asked with. The rest is the files, separated by NUL bytes. A registration loads
// them, then every name they define is asked for. The property: a finished shader, the
// default shader or a clean error (a message, the one drop error of a fifth tcMod), with
// every record and the sorted table whole, never a crash, an overrun or a hang, and no file
// left unreleased. The front end is linked in directly over the tests' image host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_host.h"

namespace {

void Check(bool ok, const char *what) {
	if (!ok) {
		fprintf(stderr, "fuzz_shader: %s\n", what);
		abort();
	}
}

std::string Tga(int r, int g, int b) {
	std::string data(18, '\0');
	data[2] = 2;
	data[12] = data[14] = 4;
	data[16] = 32;
	data[17] = 8;
	for (int i = 0; i < 16; i++)
		data += std::string{(char)b, (char)g, (char)r, (char)255};
	return data;
}

// The names a script defines, as the text index walks them.
void CollectNames(const std::string &text, std::vector<std::string> *names) {
	const char *p = text.c_str();
	while (names->size() < 512) {
		const char *token = COM_ParseExt(&p, true);
		if (!p || !token[0])
			return;
		names->push_back(token);
		if (!SkipBracedSection(&p, 0))
			return;
	}
}

void CheckShader(const renderShader_t *sh) {
	Check(sh != nullptr, "no record");
	Check(sh->numPasses >= 0 && sh->numPasses <= MAX_SHADER_STAGES, "pass count");
	Check(sh->index >= 0 && sh->index < tr.numShaders && tr.shaders[sh->index] == sh, "handle");
	Check(tr.sortedShaders[sh->sortedPosition] == sh, "sorted position");
	for (int i = 0; i < sh->numPasses; i++) {
		const renderStage_t *st = sh->stages[i];
		Check(st && st->active, "pass record");
		Check(st->bundle[0].images[0] != nullptr, "pass without an image");
		for (const stageTexture_t &b : st->bundle) {
			Check(b.numTexMods >= 0 && b.numTexMods <= TR_MAX_TEXMODS, "modifier count");
			Check(b.numImages >= 0 && b.numImages <= MAX_IMAGE_ANIMATIONS_EXT, "frame count");
		}
	}
	Check(sh->numDeforms >= 0 && sh->numDeforms <= MAX_SHADER_DEFORMS, "deform count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 3)
		return 0;
	const int flags = data[0], kinds = data[1], settings = data[2];
	std::vector<std::string> files;
	std::string current;
	const int numFiles = 1 + (flags & 3) % 3;
	for (size_t i = 3; i < size; i++) {
		if (!data[i] && (int)files.size() < numFiles - 1) {
			files.push_back(current);
			current.clear();
		} else {
			current += (char)data[i];
		}
	}
	files.push_back(current);

	ihost::state.folder.clear();
	ihost::state.memory.clear();
	std::vector<std::string> names;
	for (size_t i = 0; i < files.size(); i++) {
		const char *kind = (kinds >> i) & 1 ? ".shaderx" : ".shader";
		ihost::state.memory["scripts/f" + std::to_string(i) + kind] = files[i];
		CollectNames(files[i], &names);
	}
	ihost::state.memory["i/a.tga"] = Tga(255, 0, 0);
	ihost::state.memory["i/b.tga"] = Tga(0, 255, 0);
	ihost::state.memory["i/sky_rt.tga"] = Tga(0, 0, 255);
	ihost::Start();
	ihost::Set("r_vertexLight", (flags & 16) ? "1" : "0");
	ihost::Set("r_ext_multitexture", (flags & 128) ? "0" : "1");
	ihost::Set("r_fbo", std::to_string(settings & 3).c_str());
	ihost::Set("r_detailtextures", (settings & 4) ? "0" : "1");
	rb_facts.offscreen = (flags & 8) != 0;
	rb_facts.maxBoundDescriptorSets = 4 + 2 * ((flags >> 5) & 3);
	ihost::state.cinematicHandle = (settings & 8) ? 2 : -1;
	ihost::StartImages();
	static renderImage_t *lightmaps[2];
	lightmaps[0] = R_CreateImage("*lightmap0", nullptr, nullptr, 4, 4, IMAGE_LIGHTMAP);
	lightmaps[1] = R_CreateImage("*lightmap1", nullptr, nullptr, 4, 4, IMAGE_LIGHTMAP);
	tr.lightmaps = lightmaps;
	tr.numLightmaps = 2;
	tr.mapLoading = (flags & 4) != 0;
	tr.vertexLightingAllowed = true;
	tr.registered = true;

	// A flareShader with a fifth tcMod raises the drop error during the registration itself.
	if (!IMAGE_RAISES(R_InitShaders())) {
		const int lightmap = ((settings >> 4) & 7) - 5;  // -5 to 2
		for (const std::string &name : names) {
			renderShader_t *sh = nullptr;
			if (IMAGE_RAISES(sh = R_FindShader(name.c_str(), lightmap, (settings & 128) == 0)))
				continue;
			CheckShader(sh);
			CheckShader(R_GetShaderByHandle(RE_RegisterShader(name.c_str())));
		}
		if (names.size() >= 2)
			RE_RemapShader(names[0].c_str(), names[1].c_str(), "0.5");
		for (int i = 0; i < tr.numShaders; i++) {
			Check(tr.sortedShaders[i] && tr.sortedShaders[i]->sortedPosition == i, "sorted table");
			Check(!i || tr.sortedShaders[i - 1]->sort <= tr.sortedShaders[i]->sort, "sort order");
		}
	}
	Check(ihost::state.liveFiles == 0, "a file was not released");
	Check(ihost::state.liveLists == 0, "a file list was not released");
	Check(ihost::TempOrderFaults() == 0, "temporary blocks freed out of order");
	return 0;
}

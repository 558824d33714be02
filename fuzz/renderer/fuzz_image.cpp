// Fuzzes the image decoders and texture preparation: the first byte picks the decoder
// (PNG, TGA, BMP, PCX) and the upload flags and sizes, the second the settings that change
// preparation (picmip, rounding down, the mip filter, texture bits, the maximum texture
// size), the rest is the file. A decoded picture goes on through R_CreateImage. The
// property: a picture or a clean error (a drop error, a printed refusal, silence), never a
// crash, an overrun or a hang, and nothing left allocated. The front end is linked in
// directly over the tests' image host; its allocator refuses blocks above 64 MB with a
// drop error, as a smaller zone would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image_host.h"

namespace {

void (*const kLoaders[4])(const char *, byte **, int *, int *) = {R_LoadPNG, R_LoadTGA, R_LoadBMP, R_LoadPCX};
const char *const kNames[4] = {"fuzz.png", "fuzz.tga", "fuzz.bmp", "fuzz.pcx"};
constexpr int kFlags[8] = {0,
                           IMAGE_MIPMAP,
                           IMAGE_MIPMAP | IMAGE_PICMIP,
                           IMAGE_NO_SCALE,
                           IMAGE_MIPMAP | IMAGE_NO_SCALE | IMAGE_COLOR_SHIFT,
                           IMAGE_LIGHTMAP | IMAGE_NO_LIGHT_SCALE,
                           IMAGE_CLAMP_TO_EDGE | IMAGE_PICMIP,
                           IMAGE_MIPMAP | IMAGE_CLAMP_TO_BORDER};

void Check(bool ok, const char *what) {
	if (!ok) {
		fprintf(stderr, "fuzz_image: %s\n", what);
		abort();
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 2)
		return 0;
	const int pick = data[0], settings = data[1];
	const int loader = pick & 3;
	R_DeleteTextures();
	ihost::state.folder.clear();
	ihost::state.memory.clear();
	ihost::state.memory[kNames[loader]] = std::string((const char *)data + 2, size - 2);
	ihost::Start();
	ihost::state.mallocLimit = 64 << 20;
	ihost::Set("r_picMip", (settings & 1) ? "2" : "0");
	ihost::Set("r_noMip", "0");
	ihost::Set("r_roundImagesDown", (settings & 2) ? "1" : "0");
	ihost::Set("r_simpleMipMaps", (settings & 4) ? "1" : "0");
	ihost::Set("r_textureBits", (settings & 8) ? "16" : "0");
	ihost::Set("r_colorMipLevels", (settings & 16) ? "1" : "0");
	glConfig.maxTextureSize = (settings & 32) ? 256 : 2048;
	glConfig.deviceSupportsGamma = (settings & 64) ? 0 : 1;

	byte *pic = nullptr;
	int width = 0, height = 0;
	const bool raised = IMAGE_RAISES(kLoaders[loader](kNames[loader], &pic, &width, &height));
	if (raised) {
		Check(ihost::state.errorLevel == ERR_DROP, "a decoder raised something other than a drop error");
	} else if (pic) {
		Check(width > 0 && height > 0 && (int64_t)width * height <= MAX_IMAGE_PIXELS, "a picture of a bad size");
		IMAGE_RAISES(R_CreateImage("fuzz", kNames[loader], pic, width, height, kFlags[(pick >> 2) & 7]));
		ri.Free(pic);
	}
	Check(ihost::state.liveBlocks == 0, "a decoder block was left allocated");
	Check(ihost::state.liveFiles == 0, "a file was left open");
	Check(ihost::TempOrderFaults() == 0, "temporary blocks freed out of order");
	return 0;
}

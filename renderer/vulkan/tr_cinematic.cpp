// tr_cinematic.cpp: the cinematic frame steps both renderer libraries share: the checked
// scratch image a client's frames go into, and RE_StretchRaw, which uploads a frame through
// the library's RE_UploadCinematic and queues it as a picture. Built once into the shared
// back-end library.
#include "renderer/vulkan/tr_tess.h"

renderImage_t *R_CinematicScratchImage(int columns, int rows, byte *pixels, int client, bool *created) {
	if ((unsigned)client >= (unsigned)MAX_CINEMATIC_SCRATCH)
		ri.Error(ERR_DROP, "RE_UploadCinematic: bad client %i", client);
	// Frames come from video files: a size the device cannot take is refused here.
	if (columns < 1 || rows < 1 || columns > glConfig.maxTextureSize || rows > glConfig.maxTextureSize) {
		ri.Error(ERR_DROP, "RE_UploadCinematic: %i by %i is larger than the maximum texture size %i", columns, rows,
		         glConfig.maxTextureSize);
	}
	renderImage_t *image = tr.scratchImage[client];
	*created = !image;
	if (!image) {
		image = R_CreateImage(va("*scratch%i", client), nullptr, pixels, columns, rows,
		                      IMAGE_CINEMATIC | IMAGE_NO_SCALE | IMAGE_CLAMP_TO_EDGE);
		tr.scratchImage[client] = image;
	}
	return image;
}

static bool RB_PowerOfTwo(int v) {
	return v > 0 && (v & (v - 1)) == 0;
}

void RE_StretchRaw(int x, int y, int width, int height, int columns, int rows, byte *pixels, int client, bool dirty) {
	if (!tr.registered)
		return;
	if (!RB_PowerOfTwo(columns) || !RB_PowerOfTwo(rows))
		ri.Error(ERR_DROP, "%s(): size not a power of 2: %i by %i", "RE_StretchRaw", columns, rows);
	const int start = r_speeds->integer ? ri.Milliseconds() : 0;
	RE_UploadCinematic(width, height, columns, rows, pixels, client, dirty);
	if (r_speeds->integer)
		ri.Printf(PRINT_VERBOSE, "RE_UploadCinematic( %i, %i ): %i msec\n", columns, rows, ri.Milliseconds() - start);
	renderShader_t *shader = tr.cinematicShader;
	if (!shader || !shader->numPasses || !shader->stages[0])
		return;
	shader->stages[0]->bundle[0].images[0] = tr.scratchImage[client];
	RE_StretchPic((float)x, (float)y, (float)width, (float)height, 0.5f / columns, 0.5f / rows,
	              1.0f - 0.5f / columns, 1.0f - 0.5f / rows, shader->index);
}

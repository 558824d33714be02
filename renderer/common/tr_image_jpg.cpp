// tr_image_jpg.cpp: JPEG textures. The renderer links no JPEG codec: the client's reader
// behind import slot 40 decodes the file into pixels the registry frees through slot 8.

#include "renderer/common/tr_local.h"

void R_LoadJPG(const char *name, byte **pic, int *width, int *height) {
	if (ri.CL_LoadJPG)
		ri.CL_LoadJPG(name, pic, width, height);
}

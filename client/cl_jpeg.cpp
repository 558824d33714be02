// cl_jpeg.cpp: JPEG encoding and decoding for the renderer, not built yet: nothing is
// written, and a JPEG image loads as missing.

#include "client/cl_local.h"

size_t CL_SaveJPGToBuffer(byte *buffer, size_t bufSize, int quality, int image_width, int image_height,
                          byte *image_buffer, int padding) {
	return 0;
}

void CL_SaveJPG(const char *filename, int quality, int image_width, int image_height, byte *image_buffer,
                int padding) {
}

void CL_LoadJPG(const char *filename, unsigned char **pic, int *width, int *height) {
}

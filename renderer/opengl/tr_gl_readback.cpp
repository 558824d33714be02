// tr_gl_readback.cpp: the OpenGL library's read-back for screenshots and level shots.
// Frames are not drawn through OpenGL yet, so there is no picture to read: the block
// holds black rows of the asked size, laid out as the seam describes.

#include "renderer/common/tr_local.h"

byte *RB_ReadPixels(int x, int y, int width, int height, size_t *offset, int *padding, int lineAlign) {
	(void)x;
	(void)y;
	(void)lineAlign;
	byte *buffer = R_ReadPixelsBlock(width, height, offset);
	memset(buffer + *offset, 0, (size_t)width * (size_t)height * 3);
	*padding = 0;
	return buffer;
}

// tr_gl_readback.cpp: the OpenGL library's read-back for screenshots and level shots.
// Frames are not drawn through OpenGL yet, so there is no picture to read: the block
// holds black rows of the asked size, laid out as the seam describes.

#include "renderer/common/tr_local.h"

byte *RB_ReadPixels(int x, int y, int width, int height, size_t *offset, int *padding, int lineAlign) {
	(void)x;
	(void)y;
	(void)lineAlign;
	const size_t front = *offset;
	const size_t bytes = (size_t)width * (size_t)height * 3;
	byte *buffer = (byte *)ri.Hunk_AllocateTempMemory((int)(front + (size_t)width * (size_t)height * 4 + 15));
	byte *pixels = (byte *)(((uintptr_t)(buffer + front) + 15) & ~(uintptr_t)15);
	memset(pixels, 0, bytes);
	*offset = (size_t)(pixels - buffer);
	*padding = 0;
	return buffer;
}

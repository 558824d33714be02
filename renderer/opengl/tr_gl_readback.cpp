// tr_gl_readback.cpp: the OpenGL library's read-back for screenshots, level shots and video
// frames. The rectangle is read from the buffer bound for reading (the window's back
// buffer; with framebuffer records the gamma pass's record, or the capture record when
// supersampling) straight into a temporary hunk block laid out for the driver's pack
// alignment, so the shared writers can re-pad or pack its rows in place.

#include "renderer/opengl/tr_fbo.h"
#include "renderer/opengl/tr_gl.h"

namespace {

size_t RoundUp(size_t n, size_t align) {
	return (n + align - 1) / align * align;
}

}  // namespace

byte *RB_ReadPixels(int x, int y, int width, int height, size_t *offset, int *padding, int lineAlign) {
	GLint pack = 1;
	yglGetIntegerv(GL_PACK_ALIGNMENT, &pack);
	if (pack < 1)
		pack = 1;
	if (width < 0)
		width = 0;
	if (height < 0)
		height = 0;
	const size_t blockAlign = pack > 16 ? (size_t)pack : 16;
	const size_t rowLength = (size_t)width * 3;
	const size_t paddedRow = RoundUp(rowLength, (size_t)pack);
	// Room for rows padded to the larger of the two alignments, so that a writer can
	// re-pad them in place.
	const size_t blockRow = RoundUp(rowLength, (size_t)(lineAlign > pack ? lineAlign : pack));
	const size_t size = blockAlign - 1 + *offset + (size_t)height * blockRow;
	if (size > (size_t)INT32_MAX)
		ri.Error(ERR_DROP, "RB_ReadPixels: %i x %i is too large", width, height);
	byte *buffer = (byte *)ri.Hunk_AllocateTempMemory((int)size);
	byte *pixels = (byte *)RoundUp((size_t)(uintptr_t)(buffer + *offset), blockAlign);
	// Outside the present (a level shot) the multisampled scene buffer is bound for reading,
	// which GL refuses: its resolved copy is read instead.
	const bool resolve = blitMSfbo;
	if (resolve)
		FBO_BlitMS(false);
	if (width && height)
		yglReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
	if (resolve)
		FBO_BindMain();
	*offset = (size_t)(pixels - buffer);
	*padding = (int)(paddedRow - rowLength);
	return buffer;
}

// host_jpeg.cpp: renderhost's import slot 40, JPEG textures decoded with libjpeg-turbo the
// way the client program decodes them: the file through the file system, RGB scanlines
// spread to RGBA in place, pixels from the zone for the renderer to free. A library error
// prints its message and gives no picture; a picture of a shape the renderer cannot take
// is a drop error.
#include "host_jpeg.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>


#include "core/common.h"
#include "core/memory.h"
#include "filesystem/files.h"

namespace rhost {
namespace {

struct jpegError_t {
	jpeg_error_mgr pub;
	jmp_buf recovery;
};

void ErrorExit(j_common_ptr cinfo) {
	char buffer[JMSG_LENGTH_MAX];
	(*cinfo->err->format_message)(cinfo, buffer);
	Com_Printf("Error: %s", buffer);
	longjmp(((jpegError_t *)cinfo->err)->recovery, 1);
}

void OutputMessage(j_common_ptr cinfo) {
	char buffer[JMSG_LENGTH_MAX];
	(*cinfo->err->format_message)(cinfo, buffer);
	Com_Printf("%s\n", buffer);
}

}  // namespace

void HostLoadJPG(const char *filename, unsigned char **pic, int *width, int *height) {
	void *file;
	const int length = FS_ReadFile(filename, &file);
	if (length < 0 || !file)
		return;

	// Kept in statics: the library's error exit jumps back over this frame.
	static jpeg_decompress_struct cinfo;
	static jpegError_t jerr;
	static byte *out;
	out = nullptr;
	cinfo.err = jpeg_std_error(&jerr.pub);
	jerr.pub.error_exit = ErrorExit;
	jerr.pub.output_message = OutputMessage;
	if (setjmp(jerr.recovery)) {
		if (out)
			Z_Free(out);
		jpeg_destroy_decompress(&cinfo);
		FS_FreeFile(file);
		Com_Printf(", loading file %s\n", filename);
		return;
	}
	jpeg_create_decompress(&cinfo);
	jpeg_mem_src(&cinfo, (const unsigned char *)file, (unsigned long)length);
	jpeg_read_header(&cinfo, TRUE);
	cinfo.out_color_space = JCS_RGB;
	jpeg_start_decompress(&cinfo);

	const int64_t w = cinfo.output_width, h = cinfo.output_height;
	const int components = cinfo.output_components;
	const int64_t bytes = w * h * 4;
	if (!w || !h || w * h > 0x1FFFFFFF || bytes > 0x7FFFFFFF || components != 3) {
		jpeg_destroy_decompress(&cinfo);
		FS_FreeFile(file);
		Com_Error(ERR_DROP, "LoadJPG: %s has an invalid image format: %dx%d*4=%d, components: %d", filename, (int)w,
		          (int)h, (int)bytes, components);
	}
	out = (byte *)Z_Malloc((int)bytes);
	while (cinfo.output_scanline < cinfo.output_height) {
		JSAMPROW row = out + (size_t)cinfo.output_scanline * w * 3;
		jpeg_read_scanlines(&cinfo, &row, 1);
	}
	// RGB rows to RGBA, from the last pixel backwards so that nothing is overwritten early.
	for (int64_t i = w * h - 1; i >= 0; i--) {
		out[i * 4 + 3] = 255;
		out[i * 4 + 2] = out[i * 3 + 2];
		out[i * 4 + 1] = out[i * 3 + 1];
		out[i * 4 + 0] = out[i * 3 + 0];
	}
	jpeg_finish_decompress(&cinfo);
	jpeg_destroy_decompress(&cinfo);
	FS_FreeFile(file);
	*pic = out;
	*width = (int)w;
	*height = (int)h;
}

}  // namespace rhost

// cl_jpeg.cpp: JPEG decoding and encoding for the renderer libraries (their import slots
// 38 to 40), over libjpeg(-turbo) from and to memory. The renderers never link libjpeg.
//
// libjpeg reports errors through an error manager: ours prints the library's message and
// jumps back to the calling function's recovery point, which releases what the call
// holds. The frames between the jump and the recovery point are libjpeg's and ours, and
// hold nothing that needs a destructor.
//
// Files come from outside (downloaded archives): a picture whose size or shape the engine
// cannot hold is refused before any pixel is allocated. A picture that does not fit the
// caller's output buffer is refused too (0 bytes), never written past the buffer.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "client/cl_local.h"

namespace {

struct jpegError_t {
	jpeg_error_mgr pub;  // first: libjpeg hands back a pointer to it
	jmp_buf recovery;
};

void CL_JpegErrorExit(j_common_ptr cinfo) {
	char buffer[JMSG_LENGTH_MAX];
	(*cinfo->err->format_message)(cinfo, buffer);
	Com_Printf("Error: %s", buffer);
	longjmp(((jpegError_t *)cinfo->err)->recovery, 1);
}

void CL_JpegOutputMessage(j_common_ptr cinfo) {
	char buffer[JMSG_LENGTH_MAX];
	(*cinfo->err->format_message)(cinfo, buffer);
	Com_Printf("%s\n", buffer);
}

void CL_JpegErrors(jpegError_t *err) {
	jpeg_std_error(&err->pub);
	err->pub.error_exit = CL_JpegErrorExit;
	err->pub.output_message = CL_JpegOutputMessage;
}

// The memory destination: the caller's buffer and nothing beyond it.
struct jpegDest_t {
	jpeg_destination_mgr pub;
	byte *buffer;
	size_t size;
};

void CL_JpegInitDestination(j_compress_ptr cinfo) {
	jpegDest_t *dest = (jpegDest_t *)cinfo->dest;
	dest->pub.next_output_byte = dest->buffer;
	dest->pub.free_in_buffer = dest->size;
}

boolean CL_JpegEmptyOutputBuffer(j_compress_ptr cinfo) {
	const jpegDest_t *dest = (const jpegDest_t *)cinfo->dest;
	Com_Printf("Output buffer for encoded JPEG image has insufficient size of %d bytes", (int)dest->size);
	longjmp(((jpegError_t *)cinfo->err)->recovery, 1);
}

void CL_JpegTermDestination(j_compress_ptr cinfo) {
}

}  // namespace

void CL_LoadJPG(const char *filename, unsigned char **pic, int *width, int *height) {
	void *data = nullptr;
	const int length = FS_ReadFile(filename, &data);
	if (!data)
		return;

	// The picture is the one value that changes after the recovery point: volatile, so
	// that the recovery reads what it was when the library jumped.
	byte *volatile out = nullptr;
	jpeg_decompress_struct cinfo;
	jpegError_t jerr;
	memset(&cinfo, 0, sizeof(cinfo));
	cinfo.err = &jerr.pub;
	CL_JpegErrors(&jerr);
	if (setjmp(jerr.recovery)) {
		if (out)
			Z_Free(out);
		jpeg_destroy_decompress(&cinfo);
		FS_FreeFile(data);
		Com_Printf(", loading file %s\n", filename);
		return;
	}
	jpeg_create_decompress(&cinfo);
	jpeg_mem_src(&cinfo, (const unsigned char *)data, (unsigned long)length);
	jpeg_read_header(&cinfo, TRUE);
	cinfo.out_color_space = JCS_RGB;
	jpeg_start_decompress(&cinfo);

	const unsigned w = cinfo.output_width, h = cinfo.output_height;
	const uint64_t pixels = (uint64_t)w * h;
	const int components = cinfo.output_components;
	if (!w || !h || pixels > 0x1FFFFFFF || components != 3) {
		jpeg_destroy_decompress(&cinfo);
		FS_FreeFile(data);
		Com_Error(ERR_DROP, "LoadJPG: %s has an invalid image format: %dx%d*4=%d, components: %d", filename, (int)w,
		          (int)h, (int)(pixels * 4), components);
	}

	// Rows are read packed as RGB into the start of the buffer, then spread to RGBA in
	// place from the last pixel backwards (each RGBA pixel ends at or after its RGB one).
	out = (byte *)Z_Malloc((int)(pixels * 4));
	byte *const rgba = out;
	const size_t rowBytes = (size_t)w * 3;
	while (cinfo.output_scanline < h) {
		JSAMPROW row = rgba + rowBytes * cinfo.output_scanline;
		jpeg_read_scanlines(&cinfo, &row, 1);
	}
	for (uint64_t i = pixels; i-- > 0;) {
		rgba[i * 4 + 3] = 255;
		rgba[i * 4 + 2] = rgba[i * 3 + 2];
		rgba[i * 4 + 1] = rgba[i * 3 + 1];
		rgba[i * 4 + 0] = rgba[i * 3 + 0];
	}
	jpeg_finish_decompress(&cinfo);
	jpeg_destroy_decompress(&cinfo);
	FS_FreeFile(data);
	*pic = rgba;
	*width = (int)w;
	*height = (int)h;
}

size_t CL_SaveJPGToBuffer(byte *buffer, size_t bufSize, int quality, int image_width, int image_height,
                          byte *image_buffer, int padding) {
	jpeg_compress_struct cinfo;
	jpegError_t jerr;
	jpegDest_t dest;
	memset(&cinfo, 0, sizeof(cinfo));
	cinfo.err = &jerr.pub;
	CL_JpegErrors(&jerr);
	if (setjmp(jerr.recovery)) {
		jpeg_destroy_compress(&cinfo);
		Com_Printf("\n");
		return 0;
	}
	jpeg_create_compress(&cinfo);

	memset(&dest, 0, sizeof(dest));
	dest.pub.init_destination = CL_JpegInitDestination;
	dest.pub.empty_output_buffer = CL_JpegEmptyOutputBuffer;
	dest.pub.term_destination = CL_JpegTermDestination;
	dest.buffer = buffer;
	dest.size = bufSize;
	cinfo.dest = &dest.pub;

	cinfo.image_width = (JDIMENSION)image_width;
	cinfo.image_height = (JDIMENSION)image_height;
	cinfo.input_components = 3;
	cinfo.in_color_space = JCS_RGB;
	jpeg_set_defaults(&cinfo);
	jpeg_set_quality(&cinfo, quality, TRUE);
	// From quality 85 on the colour keeps every pixel: no chroma subsampling.
	if (quality >= 85) {
		cinfo.comp_info[0].h_samp_factor = 1;
		cinfo.comp_info[0].v_samp_factor = 1;
	}

	jpeg_start_compress(&cinfo, TRUE);
	// The input is bottom row first: output line n is input row height - 1 - n.
	const size_t stride = (size_t)image_width * 3 + (size_t)padding;
	while (cinfo.next_scanline < cinfo.image_height) {
		JSAMPROW row = image_buffer + stride * (cinfo.image_height - 1 - cinfo.next_scanline);
		jpeg_write_scanlines(&cinfo, &row, 1);
	}
	jpeg_finish_compress(&cinfo);
	const size_t written = bufSize - dest.pub.free_in_buffer;
	jpeg_destroy_compress(&cinfo);
	return written;
}

bool CL_SaveJPG(const char *filename, int quality, int image_width, int image_height, byte *image_buffer,
                int padding) {
	const uint64_t size =
	    (uint64_t)(image_width > 0 ? image_width : 0) * (uint64_t)(image_height > 0 ? image_height : 0) * 4;
	if (!size || size > INT32_MAX) {
		Com_Printf("CL_SaveJPG: %s: no room for a %dx%d picture\n", filename, image_width, image_height);
		return false;
	}
	byte *out = (byte *)Hunk_AllocateTempMemory((int)size);
	const size_t written = CL_SaveJPGToBuffer(out, (size_t)size, quality, image_width, image_height, image_buffer,
	                                          padding);
	// A picture that could not be encoded is dropped, never written cut short.
	const bool saved = written && FS_WriteFile(filename, out, (int)written);
	Hunk_FreeTempMemory(out);
	return saved;
}

// Fuzzes CL_LoadJPG, the renderers' JPEG decoder, on arbitrary bytes: each input is written
// as a file of the home path's game folder and loaded, in the client program's engine. The
// property is a picture (freed here), nothing, or a drop error; never a crash, an overrun,
// a leak or a hang. Inputs whose header announces more than 2048 x 2048 pixels are left to
// the unit tests: the decoder allocates what a valid header asks (up to 2 GB) and reads
// every row of it, which is the format's right and no finding.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "client/cl_local.h"
#include "fuzz_support.h"

namespace {

struct HeaderError {
	jpeg_error_mgr pub;
	jmp_buf recovery;
};

void HeaderErrorExit(j_common_ptr cinfo) {
	longjmp(((HeaderError *)cinfo->err)->recovery, 1);
}

void HeaderMessage(j_common_ptr) {
}

// Whether the input's header, when it reads, asks for a picture of at most 2048 x 2048.
bool SmallEnough(const uint8_t *data, size_t size) {
	jpeg_decompress_struct cinfo;
	HeaderError err;
	memset(&cinfo, 0, sizeof(cinfo));
	cinfo.err = jpeg_std_error(&err.pub);
	err.pub.error_exit = HeaderErrorExit;
	err.pub.output_message = HeaderMessage;
	if (setjmp(err.recovery)) {
		jpeg_destroy_decompress(&cinfo);
		return true;  // no header: the decoder's error path is fuzzed
	}
	jpeg_create_decompress(&cinfo);
	jpeg_mem_src(&cinfo, data, (unsigned long)size);
	jpeg_read_header(&cinfo, TRUE);
	const bool small = (unsigned long long)cinfo.image_width * cinfo.image_height <= 2048ull * 2048ull;
	jpeg_destroy_decompress(&cinfo);
	return small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		LF_FuzzStartClient("cljpeg");
		ready = true;
	}
	if (!size || !SmallEnough(data, size))
		return 0;
	FS_WriteFile("fuzz.jpg", data, (int)size);
	unsigned char *pic = nullptr;
	int width = 0, height = 0;
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;  // a picture the engine cannot hold
		LF_FuzzSilence();
		return 0;
	}
	CL_LoadJPG("fuzz.jpg", &pic, &width, &height);
	com_recoveryPointSet = false;
	if (pic) {
		if (width < 1 || height < 1)
			abort();
		// Every byte of the picture is there to read.
		volatile byte sum = 0;
		for (size_t i = 0; i < (size_t)width * height * 4; i += 4093)
			sum = (byte)(sum + pic[i]);
		if (pic[(size_t)width * height * 4 - 1] != 255)
			abort();  // the last alpha
		Z_Free(pic);
	}
	return 0;
}

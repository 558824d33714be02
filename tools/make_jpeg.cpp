// make_jpeg: writes small JPEG files for fuzz seeds and tests, through libjpeg's encoder.
//
//     make_jpeg OUT.jpg [--width W] [--height H] [--quality Q] [--grey] [--progressive]
//
// The picture is a gradient (red across, green down, blue constant), or its luminance with
// --grey (one component). Defaults: 16 x 16, quality 90, colour, baseline.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

[[noreturn]] void Usage(const char *why) {
	fprintf(stderr, "make_jpeg: %s\nusage: make_jpeg OUT.jpg [--width W] [--height H] [--quality Q] [--grey] "
	                "[--progressive]\n", why);
	exit(2);
}

}  // namespace

int main(int argc, char **argv) {
	if (argc < 2)
		Usage("no output file");
	const char *out = argv[1];
	int width = 16, height = 16, quality = 90;
	bool grey = false, progressive = false;
	for (int i = 2; i < argc; i++) {
		const std::string a = argv[i];
		auto value = [&]() {
			if (i + 1 >= argc)
				Usage("an option without its value");
			return atoi(argv[++i]);
		};
		if (a == "--width")
			width = value();
		else if (a == "--height")
			height = value();
		else if (a == "--quality")
			quality = value();
		else if (a == "--grey")
			grey = true;
		else if (a == "--progressive")
			progressive = true;
		else
			Usage("an unknown option");
	}
	if (width < 1 || height < 1 || width > 65500 || height > 65500)
		Usage("a size outside 1 to 65500");

	const int components = grey ? 1 : 3;
	std::vector<unsigned char> rows((size_t)width * height * components);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			unsigned char *p = &rows[((size_t)y * width + x) * components];
			const int r = x * 255 / (width > 1 ? width - 1 : 1), g = y * 255 / (height > 1 ? height - 1 : 1);
			if (grey) {
				p[0] = (unsigned char)((r + g) / 2);
			} else {
				p[0] = (unsigned char)r;
				p[1] = (unsigned char)g;
				p[2] = 96;
			}
		}

	FILE *f = fopen(out, "wb");
	if (!f) {
		perror(out);
		return 1;
	}
	jpeg_compress_struct cinfo;
	jpeg_error_mgr jerr;
	cinfo.err = jpeg_std_error(&jerr);
	jpeg_create_compress(&cinfo);
	jpeg_stdio_dest(&cinfo, f);
	cinfo.image_width = (JDIMENSION)width;
	cinfo.image_height = (JDIMENSION)height;
	cinfo.input_components = components;
	cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
	jpeg_set_defaults(&cinfo);
	jpeg_set_quality(&cinfo, quality, TRUE);
	if (progressive)
		jpeg_simple_progression(&cinfo);
	jpeg_start_compress(&cinfo, TRUE);
	while (cinfo.next_scanline < cinfo.image_height) {
		JSAMPROW row = &rows[(size_t)cinfo.next_scanline * width * components];
		jpeg_write_scanlines(&cinfo, &row, 1);
	}
	jpeg_finish_compress(&cinfo);
	jpeg_destroy_compress(&cinfo);
	fclose(f);
	return 0;
}

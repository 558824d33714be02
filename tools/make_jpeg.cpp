// make_jpeg: writes JPEG files through libjpeg-turbo's encoder, for the tests, the fuzz
// seeds and the sample game's textures: from a binary PPM (P6, RGB) or PGM (P5, grey)
// picture such as tools/make_image.py writes, or, without one, a generated gradient (red
// across, green down, blue constant; its luminance with --grey).
//
//     make_jpeg IN.ppm|IN.pgm OUT.jpg [--quality Q] [--progressive] [--truncate N]
//     make_jpeg OUT.jpg [--width W] [--height H] [--grey] [--quality Q] [--progressive] [--truncate N]
//
// --quality 1..100 (default 90; 85 and above without chroma subsampling); --width and
// --height default to 16; --truncate N keeps the first N bytes of the result (a damaged
// file).
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string &msg) {
	fprintf(stderr, "make_jpeg: %s\n", msg.c_str());
	exit(1);
}

struct Picture {
	int width = 0, height = 0, components = 0;
	std::vector<unsigned char> pixels;
};

// The next header number of a PPM/PGM file, skipping blanks and comments.
int HeaderNumber(FILE *f) {
	int c;
	for (;;) {
		c = fgetc(f);
		if (c == '#') {
			while (c != '\n' && c != EOF)
				c = fgetc(f);
		} else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
			break;
		}
	}
	int v = 0;
	bool any = false;
	while (c >= '0' && c <= '9') {
		v = v * 10 + (c - '0');
		any = true;
		c = fgetc(f);
	}
	if (!any)
		Die("bad picture header");
	return v;
}

Picture ReadPicture(const char *path) {
	FILE *f = fopen(path, "rb");
	if (!f)
		Die(std::string("cannot read ") + path);
	char magic[2];
	if (fread(magic, 1, 2, f) != 2 || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6'))
		Die("not a binary PPM or PGM file");
	Picture p;
	p.components = magic[1] == '6' ? 3 : 1;
	p.width = HeaderNumber(f);
	p.height = HeaderNumber(f);
	if (HeaderNumber(f) != 255 || p.width < 1 || p.height < 1)
		Die("only 8-bit pictures are supported");
	p.pixels.resize((size_t)p.width * p.height * p.components);
	if (fread(p.pixels.data(), 1, p.pixels.size(), f) != p.pixels.size())
		Die("picture data is short");
	fclose(f);
	return p;
}

Picture Gradient(int width, int height, bool grey) {
	if (width < 1 || height < 1 || width > 65500 || height > 65500)
		Die("a size outside 1 to 65500");
	Picture p;
	p.width = width;
	p.height = height;
	p.components = grey ? 1 : 3;
	p.pixels.resize((size_t)width * height * p.components);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			unsigned char *px = &p.pixels[((size_t)y * width + x) * p.components];
			const int r = x * 255 / (width > 1 ? width - 1 : 1), g = y * 255 / (height > 1 ? height - 1 : 1);
			if (grey) {
				px[0] = (unsigned char)((r + g) / 2);
			} else {
				px[0] = (unsigned char)r;
				px[1] = (unsigned char)g;
				px[2] = 96;
			}
		}
	return p;
}

bool IsPicture(const std::string &name) {
	const size_t dot = name.rfind('.');
	const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
	return ext == ".ppm" || ext == ".pgm";
}

}  // namespace

int main(int argc, char **argv) {
	if (argc < 2)
		Die("usage: make_jpeg [IN.ppm|IN.pgm] OUT.jpg [--width W] [--height H] [--grey] [--quality Q] "
		    "[--progressive] [--truncate N]");
	const bool fromFile = argc >= 3 && IsPicture(argv[1]);
	const char *outName = fromFile ? argv[2] : argv[1];
	int quality = 90, width = 16, height = 16;
	long truncate = -1;
	bool grey = false, progressive = false;
	for (int i = fromFile ? 3 : 2; i < argc; i++) {
		const std::string a = argv[i];
		const bool hasValue = i + 1 < argc;
		if (a == "--quality" && hasValue)
			quality = atoi(argv[++i]);
		else if (a == "--truncate" && hasValue)
			truncate = atol(argv[++i]);
		else if (a == "--width" && hasValue && !fromFile)
			width = atoi(argv[++i]);
		else if (a == "--height" && hasValue && !fromFile)
			height = atoi(argv[++i]);
		else if (a == "--grey" && !fromFile)
			grey = true;
		else if (a == "--progressive")
			progressive = true;
		else
			Die("unknown option " + a);
	}
	const Picture pic = fromFile ? ReadPicture(argv[1]) : Gradient(width, height, grey);

	jpeg_compress_struct cinfo;
	jpeg_error_mgr jerr;
	cinfo.err = jpeg_std_error(&jerr);
	jpeg_create_compress(&cinfo);
	unsigned char *out = nullptr;
	unsigned long outSize = 0;
	jpeg_mem_dest(&cinfo, &out, &outSize);
	cinfo.image_width = (JDIMENSION)pic.width;
	cinfo.image_height = (JDIMENSION)pic.height;
	cinfo.input_components = pic.components;
	cinfo.in_color_space = pic.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
	jpeg_set_defaults(&cinfo);
	jpeg_set_quality(&cinfo, quality, TRUE);
	if (quality >= 85 && pic.components == 3) {
		cinfo.comp_info[0].h_samp_factor = 1;
		cinfo.comp_info[0].v_samp_factor = 1;
	}
	if (progressive)
		jpeg_simple_progression(&cinfo);
	jpeg_start_compress(&cinfo, TRUE);
	while (cinfo.next_scanline < cinfo.image_height) {
		JSAMPROW row = (JSAMPROW)pic.pixels.data() + (size_t)cinfo.next_scanline * pic.width * pic.components;
		jpeg_write_scanlines(&cinfo, &row, 1);
	}
	jpeg_finish_compress(&cinfo);
	jpeg_destroy_compress(&cinfo);

	size_t size = outSize;
	if (truncate >= 0 && (size_t)truncate < size)
		size = (size_t)truncate;
	FILE *f = fopen(outName, "wb");
	if (!f || fwrite(out, 1, size, f) != size || fclose(f) != 0)
		Die(std::string("cannot write ") + outName);
	free(out);
	return 0;
}

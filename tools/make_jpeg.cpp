// make_jpeg: writes a JPEG file from a binary PPM (P6, RGB) or PGM (P5, grey) picture such
// as tools/make_image.py writes, through libjpeg-turbo's encoder, for the renderer's tests
// and the sample game's textures.
//
//     make_jpeg IN.ppm|IN.pgm OUT.jpg [--quality Q] [--truncate N]
//
// --quality 1..100 (default 90; 85 and above without chroma subsampling); --truncate N
// keeps the first N bytes of the result (a damaged file).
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

}  // namespace

int main(int argc, char **argv) {
	if (argc < 3)
		Die("usage: make_jpeg IN.ppm|IN.pgm OUT.jpg [--quality Q] [--truncate N]");
	int quality = 90;
	long truncate = -1;
	for (int i = 3; i < argc; i++) {
		if (!strcmp(argv[i], "--quality") && i + 1 < argc)
			quality = atoi(argv[++i]);
		else if (!strcmp(argv[i], "--truncate") && i + 1 < argc)
			truncate = atol(argv[++i]);
		else
			Die(std::string("unknown option ") + argv[i]);
	}
	const Picture pic = ReadPicture(argv[1]);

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
	FILE *f = fopen(argv[2], "wb");
	if (!f || fwrite(out, 1, size, f) != size || fclose(f) != 0)
		Die(std::string("cannot write ") + argv[2]);
	free(out);
	return 0;
}

// tr_image_tga.cpp: the TGA decoder: uncompressed true-colour (type 2) and grey (type 3)
// images and run-length true-colour images (type 10), 24 or 32 bits (8 for grey), rows
// stored bottom first. Every problem is a drop error, raised after the file and the
// picture are released; the pixel data is checked to lie inside the file before the
// picture is allocated.

#include "renderer/common/tr_local.h"

namespace {

struct tgaHeader_t {
	int idLength, colorMapType, imageType;
	int width, height, pixelSize, attributes;
};

// One pixel of 3 or 4 bytes B, G, R (A) as R, G, B, A.
inline void TGA_Pixel(const byte *in, int bytes, byte *out) {
	out[0] = in[2];
	out[1] = in[1];
	out[2] = in[0];
	out[3] = bytes == 4 ? in[3] : 255;
}

}  // namespace

void R_LoadTGA(const char *name, byte **pic, int *width, int *height) {
	*pic = nullptr;
	*width = *height = 0;
	void *file;
	const int length = ri.FS_ReadFile(name, &file);
	if (length < 0 || !file)
		return;
	const byte *data = (const byte *)file;
	if (length < 18)
		R_DecoderError(file, nullptr, "LoadTGA: header too short (%s)", name);

	tgaHeader_t h;
	h.idLength = data[0];
	h.colorMapType = data[1];
	h.imageType = data[2];
	h.width = data[12] | data[13] << 8;
	h.height = data[14] | data[15] << 8;
	h.pixelSize = data[16];
	h.attributes = data[17];

	if (h.imageType != 2 && h.imageType != 3 && h.imageType != 10)
		R_DecoderError(file, nullptr, "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported");
	if (h.colorMapType != 0)
		R_DecoderError(file, nullptr, "LoadTGA: colormaps not supported");
	if (h.pixelSize != 32 && h.pixelSize != 24 && h.imageType != 3)
		R_DecoderError(file, nullptr, "LoadTGA: Only 32 or 24 bit images supported (no colormaps)");
	// 16-bit sides: width x height x 4 always fits, only 0 is refused.
	if (!h.width || !h.height)
		R_DecoderError(file, nullptr, "LoadTGA: %s has an invalid image size", name);
	int pos = 18 + h.idLength;
	if (pos > length)
		R_DecoderError(file, nullptr, "LoadTGA: header too short (%s)", name);

	const int bytes = h.pixelSize / 8;
	const int64_t numPixels = (int64_t)h.width * h.height;
	const int64_t left = length - pos;
	if (h.imageType != 10) {
		if (h.pixelSize != 8 && h.pixelSize != 24 && h.pixelSize != 32)
			R_DecoderError(file, nullptr, "LoadTGA: illegal pixel_size '%d' in file '%s'", h.pixelSize, name);
		if (numPixels * bytes > left)
			R_DecoderError(file, nullptr, "LoadTGA: file truncated (%s)", name);
	} else {
		if (h.pixelSize != 24 && h.pixelSize != 32)
			R_DecoderError(file, nullptr, "LoadTGA: illegal pixel_size '%d' in file '%s'", h.pixelSize, name);
		// A packet gives at most 128 pixels for a header byte and one pixel: fewer bytes
		// than that cannot hold the picture.
		if ((numPixels + 127) / 128 * (1 + bytes) > left)
			R_DecoderError(file, nullptr, "LoadTGA: file truncated (%s)", name);
	}

	byte *out = (byte *)ri.Malloc((int)(numPixels * 4));
	// Row r of the file is row height - 1 - r of the picture.
	const size_t rowBytes = (size_t)h.width * 4;
	if (h.imageType != 10) {
		for (int row = 0; row < h.height; row++) {
			byte *dest = out + (size_t)(h.height - 1 - row) * rowBytes;
			const byte *src = data + pos + (size_t)row * h.width * bytes;
			for (int x = 0; x < h.width; x++, dest += 4, src += bytes) {
				if (bytes == 1) {
					dest[0] = dest[1] = dest[2] = src[0];
					dest[3] = 255;
				} else {
					TGA_Pixel(src, bytes, dest);
				}
			}
		}
	} else {
		int row = 0, x = 0;
		byte *dest = out + (size_t)(h.height - 1) * rowBytes;
		while (row < h.height) {
			if (pos >= length)
				R_DecoderError(file, out, "LoadTGA: file truncated (%s)", name);
			const int header = data[pos++];
			const int count = (header & 0x7F) + 1;
			const bool run = header & 0x80;
			if (pos + (run ? bytes : count * bytes) > length)
				R_DecoderError(file, out, "LoadTGA: file truncated (%s)", name);
			for (int i = 0; i < count && row < h.height; i++) {
				TGA_Pixel(data + pos + (run ? 0 : i * bytes), bytes, dest);
				dest += 4;
				// Packets go on across the end of a row, to the row above in the picture.
				if (++x == h.width) {
					x = 0;
					if (++row < h.height)
						dest = out + (size_t)(h.height - 1 - row) * rowBytes;
				}
			}
			pos += run ? bytes : count * bytes;
		}
	}

	if (h.attributes & 0x20)
		ri.Printf(PRINT_WARNING, "'%s' TGA file header declares top-down image, ignoring\n", name);
	ri.FS_FreeFile(file);
	*pic = out;
	*width = h.width;
	*height = h.height;
}

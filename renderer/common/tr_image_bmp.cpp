// tr_image_bmp.cpp: the BMP decoder: uncompressed Windows bitmaps of 8 (palette), 16
// (X1R5G5B5), 24 and 32 bits, bottom row first for a positive height and top row first
// for a negative one, rows padded to 4 bytes. Every problem is a drop error raised after
// the file is released; sizes and the pixel data's place in the file are checked before
// the picture is allocated.

#include "renderer/common/tr_local.h"

void R_LoadBMP(const char *name, byte **pic, int *width, int *height) {
	*pic = nullptr;
	*width = *height = 0;
	void *file;
	const int length = ri.FS_ReadFile(name, &file);
	if (length < 0 || !file)
		return;
	const byte *data = (const byte *)file;
	if (length < 54)
		R_DecoderError(file, nullptr, "LoadBMP: header too short (%s)", name);

	const uint32_t fileSize = LittleLoad32(data + 2);
	const uint32_t offset = LittleLoad32(data + 10);
	const int w = (int)LittleLoad32(data + 18);
	const int h = (int)LittleLoad32(data + 22);
	const int bits = data[28] | data[29] << 8;
	const uint32_t compression = LittleLoad32(data + 30);
	if (bits == 8 && length < 54 + 1024)
		R_DecoderError(file, nullptr, "LoadBMP: header too short (%s)", name);
	if (offset > (uint32_t)length)
		R_DecoderError(file, nullptr, "LoadBMP: invalid offset value in header (%s)", name);
	if (data[0] != 'B' || data[1] != 'M')
		R_DecoderError(file, nullptr, "LoadBMP: only Windows-style BMP files supported (%s)", name);
	if (fileSize != (uint32_t)length)
		R_DecoderError(file, nullptr, "LoadBMP: header size does not match file size (%u vs. %u) (%s)", fileSize, (unsigned)length,
		         name);
	if (compression != 0)
		R_DecoderError(file, nullptr, "LoadBMP: only uncompressed BMP files supported (%s)", name);
	if (bits < 8)
		R_DecoderError(file, nullptr, "LoadBMP: monochrome and 4-bit BMP files not supported (%s)", name);
	if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
		R_DecoderError(file, nullptr, "LoadBMP: illegal pixel_size '%hu' in file '%s'", (unsigned short)bits, name);
	// The absolute value of INT_MIN does not exist: such a height is refused here too.
	const int64_t rows = h < 0 ? -(int64_t)h : h;
	if (w <= 0 || rows == 0 || rows > 0x7FFFFFFF || (int64_t)w * rows > MAX_IMAGE_PIXELS)
		R_DecoderError(file, nullptr, "LoadBMP: %s has an invalid image size", name);
	const int64_t rowBytes = ((int64_t)w * bits / 8 + 3) & ~(int64_t)3;
	if (rowBytes * rows > (int64_t)length - offset)
		R_DecoderError(file, nullptr, "LoadBMP: file truncated (%s)", name);

	byte *out = (byte *)ri.Malloc((int)((int64_t)w * rows * 4));
	const byte *palette = data + 54;
	for (int64_t r = 0; r < rows; r++) {
		const byte *src = data + offset + r * rowBytes;
		const int64_t y = h > 0 ? rows - 1 - r : r;
		byte *dest = out + y * w * 4;
		for (int x = 0; x < w; x++, dest += 4) {
			switch (bits) {
			case 8: {
				const byte *entry = palette + src[x] * 4;
				dest[0] = entry[2];
				dest[1] = entry[1];
				dest[2] = entry[0];
				dest[3] = 255;
				break;
			}
			case 16: {
				const int v = src[2 * x] | src[2 * x + 1] << 8;
				dest[0] = (byte)(((v >> 10) & 0x1F) << 3);
				dest[1] = (byte)(((v >> 5) & 0x1F) << 3);
				dest[2] = (byte)((v & 0x1F) << 3);
				dest[3] = 255;
				break;
			}
			case 24:
				dest[0] = src[3 * x + 2];
				dest[1] = src[3 * x + 1];
				dest[2] = src[3 * x];
				dest[3] = 255;
				break;
			default:
				dest[0] = src[4 * x + 2];
				dest[1] = src[4 * x + 1];
				dest[2] = src[4 * x];
				dest[3] = src[4 * x + 3];
				break;
			}
		}
	}
	ri.FS_FreeFile(file);
	*pic = out;
	*width = w;
	*height = (int)rows;
}

// tr_image_pcx.cpp: the PCX decoder: version 5, run-length encoded, 8 bits in one plane,
// sides up to 1023, with the 256-colour palette at the end of the file. Problems are
// printed and give no picture; every buffer is released first.

#include "renderer/common/tr_local.h"

void R_LoadPCX(const char *name, byte **pic, int *width, int *height) {
	*pic = nullptr;
	*width = *height = 0;
	void *file;
	const int length = ri.FS_ReadFile(name, &file);
	if (length < 0 || !file)
		return;
	const byte *data = (const byte *)file;
	if (length < 128) {
		ri.Printf(PRINT_ALL, "PCX truncated: %s\n", name);
		ri.FS_FreeFile(file);
		return;
	}

	const int manufacturer = data[0], version = data[1], encoding = data[2], bits = data[3];
	const int w = (data[8] | data[9] << 8) + 1;
	const int h = (data[10] | data[11] << 8) + 1;
	const int planes = data[65];
	if (manufacturer != 0x0A || version != 5 || encoding != 1 || bits != 8 || planes != 1 || w > 1023 || h > 1023) {
		ri.Printf(PRINT_ALL, "Bad or unsupported pcx file %s (%dx%d@%d)\n", name, w, h, bits);
		ri.FS_FreeFile(file);
		return;
	}

	// The indexes first, then the colours through the palette.
	const int count = w * h;
	byte *indexes = (byte *)ri.Malloc(count);
	int pos = 128, out = 0;
	while (out < count && pos < length) {
		int b = data[pos++];
		int run = 1;
		if ((b & 0xC0) == 0xC0) {
			run = b & 0x3F;
			if (pos >= length)
				break;
			b = data[pos++];
		}
		// A run longer than the space left fills the picture and stops.
		while (run-- > 0 && out < count)
			indexes[out++] = (byte)b;
	}
	if (out < count) {
		ri.Printf(PRINT_ALL, "PCX file truncated: %s\n", name);
		ri.Free(indexes);
		ri.FS_FreeFile(file);
		return;
	}
	if (length < 128 + 769 || pos > length - 769 || data[length - 769] != 12) {
		ri.Printf(PRINT_ALL, "PCX missing palette: %s\n", name);
		ri.Free(indexes);
		ri.FS_FreeFile(file);
		return;
	}

	const byte *palette = data + length - 768;
	byte *rgba = (byte *)ri.Malloc(count * 4);
	for (int i = 0; i < count; i++) {
		const byte *c = palette + indexes[i] * 3;
		rgba[i * 4 + 0] = c[0];
		rgba[i * 4 + 1] = c[1];
		rgba[i * 4 + 2] = c[2];
		rgba[i * 4 + 3] = 255;
	}
	ri.Free(indexes);
	ri.FS_FreeFile(file);
	*pic = rgba;
	*width = w;
	*height = h;
}

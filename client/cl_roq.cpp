// cl_roq.cpp: the RoQ video codec of the cinematic player (see cl_cin.h). A picture is a
// list of 8x8 blocks, each coded by two-bit codes read sixteen at a time from little-endian
// words: skip, a motion copy from the previous frame, a codebook cell, or four 4x4 blocks
// coded the same way down to 2x2 cells. Colours come from Y, U, V through fixed tables.
// Motion sources are clamped to the previous frame, so a damaged vector copies from the
// nearest edge instead of reading outside the buffer.

#include "client/cl_cin.h"

#include <cstring>

void ROQ_BuildTables(roqCodec_t *c) {
	for (int i = 0; i < 256; i++) {
		const double x = 2.0 * i - 255.0;
		c->ub[i] = (int)(x * 57.204 + 32);
		c->vr[i] = (int)(x * 45.364 + 32);
		c->ug[i] = (int)(x * -11.51248);
		c->vg[i] = (int)(x * -23.35248 + 32);
		c->yy[i] = (i << 6) | (i >> 2);
	}
	for (int i = 0; i < 128; i++) {
		c->dpcm[i] = (short)(i * i);
		c->dpcm[i + 128] = (short)-(i * i);
	}
}

static byte ROQ_Clamp(int sum) {
	if (sum < 0)
		return 0;
	sum >>= 6;
	return (byte)(sum > 255 ? 255 : sum);
}

static void ROQ_Pixel(const roqCodec_t *c, int Y, int U, int V, byte *out) {
	const int y = c->yy[Y];
	out[0] = ROQ_Clamp(y + c->vr[V]);
	out[1] = ROQ_Clamp(y + c->ug[U] + c->vg[V]);
	out[2] = ROQ_Clamp(y + c->ub[U]);
	out[3] = 255;
}

bool ROQ_SetSize(roqCodec_t *c, int width, int height) {
	if (width < 1 || height < 1 || width > ROQ_MAX_SIDE || height > ROQ_MAX_SIDE)
		return false;
	if (width == c->width && height == c->height)
		return true;
	c->width = width;
	c->height = height;
	c->numBlocks = 0;
	// Macroblocks of 16x16, top to bottom, left to right; inside each its four 8x8 blocks.
	for (int my = 0; my < height; my += 16)
		for (int mx = 0; mx < width; mx += 16)
			for (int q = 0; q < 4; q++) {
				const int x = mx + (q & 1) * 8, y = my + (q >> 1) * 8;
				if (x + 8 <= width && y + 8 <= height) {
					c->blockX[c->numBlocks] = (short)x;
					c->blockY[c->numBlocks] = (short)y;
					c->numBlocks++;
				}
			}
	return true;
}

bool ROQ_Codebook(roqCodec_t *c, const byte *data, int size, int arg) {
	int n2 = (arg >> 8) & 0xff, n4 = arg & 0xff;
	if (arg == 0)
		n2 = n4 = 256;
	else if (n2 == 0)
		n2 = 256;
	if (size < 0 || n2 * 6 + n4 * 4 > size)
		return false;
	const byte *p = data;
	for (int i = 0; i < n2; i++, p += 6)
		for (int k = 0; k < 4; k++)
			ROQ_Pixel(c, p[k], p[4], p[5], c->vq2[i] + k * 4);
	for (int i = 0; i < n4; i++, p += 4) {
		byte *cell4 = c->vq4[i];
		for (int q = 0; q < 4; q++) {
			const byte *cell2 = c->vq2[p[q]];
			const int qx = (q & 1) * 2, qy = (q >> 1) * 2;
			for (int k = 0; k < 4; k++)
				memcpy(cell4 + ((qy + (k >> 1)) * 4 + qx + (k & 1)) * 4, cell2 + k * 4, 4);
		}
		byte *cell8 = c->vq8[i];
		for (int y = 0; y < 8; y++)
			for (int x = 0; x < 8; x++)
				memcpy(cell8 + (y * 8 + x) * 4, cell4 + ((y >> 1) * 4 + (x >> 1)) * 4, 4);
	}
	return true;
}

namespace {

// The picture chunk's bit and byte stream, every read checked against the chunk.
struct roqStream_t {
	const byte *data;
	int size, pos;
	unsigned word;
	int codesLeft;
	bool overrun;
	int Code() {
		if (codesLeft == 0) {
			if (pos + 2 > size) {
				overrun = true;
				return 0;
			}
			word = (unsigned)data[pos] | ((unsigned)data[pos + 1] << 8);
			pos += 2;
			codesLeft = 8;
		}
		codesLeft--;
		return (int)(word >> (codesLeft * 2)) & 3;
	}
	int Byte() {
		if (pos >= size) {
			overrun = true;
			return 0;
		}
		return data[pos++];
	}
};

struct roqFrame_t {
	byte *dst;
	const byte *prev;
	int width, height, stride;
	int meanX, meanY, scale;  // scale 2 for videos four times as wide as high
	void Cell(int x, int y, const byte *cell, int side) const {
		for (int row = 0; row < side; row++)
			memcpy(dst + (size_t)(y + row) * stride + (size_t)x * 4, cell + row * side * 4, (size_t)side * 4);
	}
	void Motion(int x, int y, int m, int side) const {
		const int dx = ((m >> 4) + meanX - 8) * scale, dy = ((m & 15) + meanY - 8) * scale;
		int sx = x - dx, sy = y - dy;
		sx = sx < 0 ? 0 : sx > width - side ? width - side : sx;
		sy = sy < 0 ? 0 : sy > height - side ? height - side : sy;
		for (int row = 0; row < side; row++)
			memcpy(dst + (size_t)(y + row) * stride + (size_t)x * 4, prev + (size_t)(sy + row) * stride + (size_t)sx * 4,
			       (size_t)side * 4);
	}
};

}  // namespace

bool ROQ_DecodeFrame(roqCodec_t *c, int target, const byte *data, int size, int meanX, int meanY) {
	if (c->width < 1)
		return false;
	roqFrame_t f = {c->frames[target & 1], c->frames[(target & 1) ^ 1], c->width, c->height, c->width * 4,
	                meanX,               meanY,                         c->width == c->height * 4 ? 2 : 1};
	roqStream_t s = {data, size < 0 ? 0 : size, 0, 0, 0, false};
	for (int b = 0; b < c->numBlocks && !s.overrun; b++) {
		const int bx = c->blockX[b], by = c->blockY[b];
		switch (s.Code()) {
		case 0:
			break;
		case 1: {
			const int m = s.Byte();
			if (!s.overrun)
				f.Motion(bx, by, m, 8);
			break;
		}
		case 2: {
			const int cell = s.Byte();
			if (!s.overrun)
				f.Cell(bx, by, c->vq8[cell], 8);
			break;
		}
		default:
			for (int q = 0; q < 4 && !s.overrun; q++) {
				const int x = bx + (q & 1) * 4, y = by + (q >> 1) * 4;
				const int code = s.Code();
				if (s.overrun)
					break;
				if (code == 1) {
					const int m = s.Byte();
					if (!s.overrun)
						f.Motion(x, y, m, 4);
				} else if (code == 2) {
					const int cell = s.Byte();
					if (!s.overrun)
						f.Cell(x, y, c->vq4[cell], 4);
				} else if (code == 3) {
					int cells[4];
					for (int k = 0; k < 4; k++)
						cells[k] = s.Byte();
					if (s.overrun)
						break;
					for (int k = 0; k < 4; k++)
						f.Cell(x + (k & 1) * 2, y + (k >> 1) * 2, c->vq2[cells[k]], 2);
				}
			}
			break;
		}
	}
	return !s.overrun;
}

static short ROQ_Add(short sample, short delta) {
	// Wraps as the encoder's arithmetic does, without signed overflow.
	return (short)(unsigned short)((unsigned)(unsigned short)sample + (unsigned)(unsigned short)delta);
}

int ROQ_SoundMono(const roqCodec_t *c, const byte *data, int size, int arg, short *samples) {
	short s = (short)(unsigned short)arg;
	const int n = size < 0 ? 0 : size > ROQ_MAX_CHUNK ? ROQ_MAX_CHUNK : size;
	for (int i = 0; i < n; i++)
		samples[i] = s = ROQ_Add(s, c->dpcm[data[i]]);
	return n;
}

int ROQ_SoundStereo(const roqCodec_t *c, const byte *data, int size, int arg, short *samples) {
	short left = (short)(unsigned short)(arg & 0xff00), right = (short)(unsigned short)((arg & 0xff) << 8);
	const int n = (size < 0 ? 0 : size > ROQ_MAX_CHUNK ? ROQ_MAX_CHUNK : size) / 2;
	for (int i = 0; i < n; i++) {
		samples[i * 2] = left = ROQ_Add(left, c->dpcm[data[i * 2]]);
		samples[i * 2 + 1] = right = ROQ_Add(right, c->dpcm[data[i * 2 + 1]]);
	}
	return n;
}

void ROQ_Resample256(const byte *frame, int width, int height, byte *out) {
	const int qx = width / 256, qy = height / 256;
	const size_t stride = (size_t)width * 4;
	for (int i = 0; i < 256; i++)
		for (int j = 0; j < 256; j++) {
			byte *o = out + ((size_t)i * 256 + (size_t)j) * 4;
			if (qx == 2 && qy == 2) {
				const byte *a = frame + (size_t)(2 * i) * stride + (size_t)(2 * j) * 4;
				for (int k = 0; k < 4; k++)
					o[k] = (byte)((a[k] + a[k + 4] + a[stride + k] + a[stride + k + 4]) >> 2);
			} else if (qx == 2 && qy == 1) {
				const byte *a = frame + (size_t)i * stride + (size_t)(2 * j) * 4;
				for (int k = 0; k < 4; k++)
					o[k] = (byte)((a[k] + a[k + 4]) >> 1);
			} else {
				// A side below 256 (a quotient of 0) is stretched by nearest sampling.
				const int row = qy ? i * qy : i * height / 256, col = qx ? j * qx : j * width / 256;
				memcpy(o, frame + (size_t)row * stride + (size_t)col * 4, 4);
			}
		}
}

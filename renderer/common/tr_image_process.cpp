// tr_image_process.cpp: the pixel work of texture preparation, all on the processor: the
// target and upload sizes, ResampleTexture, the two mip filters, the gamma, intensity and
// fog tables, the colour shift of lightmap bytes and the conversion to the packed upload
// formats. Everything works on RGBA8 rows, 4 bytes a pixel.

#include <climits>
#include <cmath>
#include <cstdlib>

#include "renderer/common/tr_local.h"

byte s_gammatable[256];
byte s_intensitytable[256];

static float r_fogTable[FOG_TABLE_SIZE];

// ---- Sizes ---------------------------------------------------------------------------------------

static int R_NextPowerOfTwo(int v) {
	int p = 1;
	while (p < v)
		p <<= 1;
	return p;
}

void R_ImageTargetSize(int width, int height, int flags, int maxSize, bool roundDown, int *outWidth,
                       int *outHeight) {
	int w = width, h = height;
	if (!(flags & IMAGE_NO_SCALE)) {
		w = R_NextPowerOfTwo(width);
		h = R_NextPowerOfTwo(height);
		if (roundDown) {
			if (w > width)
				w >>= 1;
			if (h > height)
				h >>= 1;
		}
	}
	// Halved together, but neither side below 1: a 4096 x 1 image becomes 2048 x 1, not
	// 2048 x 0 (whose mip copy would then run outside its buffers).
	if (maxSize > 0) {
		while (w > maxSize || h > maxSize) {
			w = w > 1 ? w >> 1 : 1;
			h = h > 1 ? h >> 1 : 1;
		}
	}
	*outWidth = w;
	*outHeight = h;
}

void R_ImagePicmipSize(int width, int height, int flags, int picMip, bool applies, int *outWidth, int *outHeight) {
	if ((flags & IMAGE_PICMIP) && applies && picMip > 0) {
		const int shift = picMip > 30 ? 30 : picMip;
		width >>= shift;
		height >>= shift;
	}
	*outWidth = width < 1 ? 1 : width;
	*outHeight = height < 1 ? 1 : height;
}

// ---- Resampling and mip levels ------------------------------------------------------------------

void ResampleTexture(const byte *in, int inWidth, int inHeight, byte *out, int outWidth, int outHeight) {
	if (outWidth > MAX_RESAMPLE_WIDTH)
		ri.Error(ERR_DROP, "ResampleTexture: max width");
	unsigned column1[MAX_RESAMPLE_WIDTH], column2[MAX_RESAMPLE_WIDTH];
	const int64_t step = (int64_t)inWidth * 65536 / outWidth;
	for (int i = 0; i < outWidth; i++) {
		column1[i] = (unsigned)(4 * ((step / 4 + i * step) >> 16));
		column2[i] = (unsigned)(4 * ((3 * (step / 4) + i * step) >> 16));
	}
	for (int i = 0; i < outHeight; i++) {
		const int row1 = (int)((i + 0.25) * inHeight / outHeight);
		const int row2 = (int)((i + 0.75) * inHeight / outHeight);
		const byte *in1 = in + (size_t)row1 * inWidth * 4;
		const byte *in2 = in + (size_t)row2 * inWidth * 4;
		byte *o = out + (size_t)i * outWidth * 4;
		for (int j = 0; j < outWidth; j++, o += 4) {
			const byte *p1 = in1 + column1[j], *p2 = in1 + column2[j];
			const byte *p3 = in2 + column1[j], *p4 = in2 + column2[j];
			for (int c = 0; c < 4; c++)
				o[c] = (byte)((p1[c] + p2[c] + p3[c] + p4[c]) >> 2);
		}
	}
}

// A side of 1: one row of neighbour pairs, (width / 2 + height / 2) pixels.
static void R_MipMapRow(byte *out, const byte *in, int width, int height) {
	const int count = width / 2 + height / 2;
	for (int i = 0; i < count; i++, out += 4, in += 8) {
		for (int c = 0; c < 4; c++)
			out[c] = (byte)((in[c] + in[4 + c]) >> 1);
	}
}

// The 2x2 box. Each output pixel lies at or before the inputs it reads, so out may be in.
static void R_MipMapBox(byte *out, const byte *in, int width, int height) {
	const int outWidth = width / 2, outHeight = height / 2;
	const size_t row = (size_t)width * 4;
	for (int y = 0; y < outHeight; y++) {
		const byte *r0 = in + (size_t)(2 * y) * row;
		const byte *r1 = r0 + row;
		for (int x = 0; x < outWidth; x++, out += 4) {
			const byte *a = r0 + 8 * x, *b = r1 + 8 * x;
			for (int c = 0; c < 4; c++)
				out[c] = (byte)((a[c] + a[4 + c] + b[c] + b[4 + c]) >> 2);
		}
	}
}

// The weighted 4x4 filter (1 2 2 1 / 2 4 4 2 / 2 4 4 2 / 1 2 2 1, over 36) with the source
// wrapped at its edges. The masks keep every index inside the source even for sides that
// are not powers of two.
static void R_MipMapWeighted(byte *out, const byte *in, int width, int height) {
	static const int weights[4] = {1, 2, 2, 1};
	const int outWidth = width / 2, outHeight = height / 2;
	const int wMask = width - 1, hMask = height - 1;
	for (int y = 0; y < outHeight; y++) {
		for (int x = 0; x < outWidth; x++, out += 4) {
			int sum[4] = {0, 0, 0, 0};
			for (int j = 0; j < 4; j++) {
				const byte *row = in + (size_t)((2 * y - 1 + j) & hMask) * width * 4;
				for (int i = 0; i < 4; i++) {
					const byte *p = row + (size_t)((2 * x - 1 + i) & wMask) * 4;
					const int w = weights[i] * weights[j];
					for (int c = 0; c < 4; c++)
						sum[c] += p[c] * w;
				}
			}
			for (int c = 0; c < 4; c++)
				out[c] = (byte)(sum[c] / 36);
		}
	}
}

void R_MipMapFilter(byte *out, const byte *in, int width, int height, bool simple) {
	if (width <= 1 && height <= 1) {
		if (out != in)
			memcpy(out, in, 4);
		return;
	}
	if (width == 1 || height == 1) {
		R_MipMapRow(out, in, width, height);
		return;
	}
	if (simple) {
		R_MipMapBox(out, in, width, height);
		return;
	}
	if (out != in) {
		R_MipMapWeighted(out, in, width, height);
		return;
	}
	const int bytes = (width / 2) * (height / 2) * 4;
	byte *temp = (byte *)ri.Hunk_AllocateTempMemory(bytes);
	R_MipMapWeighted(temp, in, width, height);
	memcpy(out, temp, bytes);
	ri.Hunk_FreeTempMemory(temp);
}

void R_MipMap(byte *out, const byte *in, int width, int height) {
	R_MipMapFilter(out, in, width, height, r_simpleMipMaps->integer != 0);
}

// ---- Upload formats -------------------------------------------------------------------------------

static int R_Scale(int c, int max) {
	return (int)(c * (float)max / 255.0f + 0.5f);
}

byte *resample_image_data(const renderImage_t *image, byte *pixels, int count, int *bytesPerPixel) {
	const int numPixels = count / 4;
	switch (image->format) {
	case IMAGE_FORMAT_BGRA8: {
		byte *out = (byte *)ri.Hunk_AllocateTempMemory(count);
		for (int i = 0; i < numPixels; i++) {
			out[i * 4 + 0] = pixels[i * 4 + 2];
			out[i * 4 + 1] = pixels[i * 4 + 1];
			out[i * 4 + 2] = pixels[i * 4 + 0];
			out[i * 4 + 3] = pixels[i * 4 + 3];
		}
		*bytesPerPixel = 4;
		return out;
	}
	case IMAGE_FORMAT_RGB5A1:
	case IMAGE_FORMAT_RGBA4: {
		uint16_t *out = (uint16_t *)ri.Hunk_AllocateTempMemory(numPixels * 2);
		for (int i = 0; i < numPixels; i++) {
			const byte *p = pixels + i * 4;
			if (image->format == IMAGE_FORMAT_RGB5A1) {
				out[i] = (uint16_t)(0x8000 | R_Scale(p[0], 31) << 10 | R_Scale(p[1], 31) << 5 | R_Scale(p[2], 31));
			} else {
				out[i] = (uint16_t)(R_Scale(p[2], 15) << 12 | R_Scale(p[1], 15) << 8 | R_Scale(p[0], 15) << 4 |
				                    R_Scale(p[3], 15));
			}
		}
		*bytesPerPixel = 2;
		return (byte *)out;
	}
	default:
		*bytesPerPixel = 4;
		return pixels;
	}
}

// ---- Colour tables ---------------------------------------------------------------------------------

void R_SetColorMappings(void) {
	int bits = glConfig.deviceSupportsGamma ? abs(r_overBrightBits->integer) : 0;
	// A window shows overbright only through off-screen rendering (or when asked with a
	// negative value); the display's colour depth limits the shift.
	int shift;
	if (!glConfig.isFullscreen && r_overBrightBits->integer >= 0 && !rb_facts.offscreen) {
		shift = 0;
	} else {
		const int limit = glConfig.colorBits > 16 ? 2 : 1;
		shift = bits > limit ? limit : bits;
	}
	tr.overbrightBits = shift;
	tr.identityLight = 1.0f / (float)(1 << shift);
	tr.identityLightByte = (int)(255 * tr.identityLight);

	const float gamma = r_gamma->value;
	for (int i = 0; i < 256; i++) {
		int v = i;
		if (gamma != 1.0f)
			v = (int)(255 * powf(i * (1.0f / 255.0f), 1.0f / gamma) + 0.5f);
		v <<= shift;
		s_gammatable[i] = (byte)(v < 0 ? 0 : v > 255 ? 255 : v);
	}
	for (int i = 0; i < 256; i++) {
		const int v = (int)(i * r_intensity->value);
		s_intensitytable[i] = (byte)(v < 0 ? 0 : v > 255 ? 255 : v);
	}

	if (rb_facts.offscreen)
		RB_ApplyGammaPostProcess();
	else if (glConfig.deviceSupportsGamma && ri.GLimp_SetGamma)
		ri.GLimp_SetGamma(s_gammatable, s_gammatable, s_gammatable);
}

void R_GammaCorrect(byte *buffer, int bufSize) {
	if (rb_facts.captureGamma)
		return;
	for (int i = 0; i < bufSize; i++)
		buffer[i] = s_gammatable[buffer[i]];
}

void R_ColorShiftLightingBytes(const byte in[4], byte out[4]) {
	// A map asking for fewer overbright bits than the display gives keeps its colours.
	int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
	shift = shift < 0 ? 0 : shift > 16 ? 16 : shift;
	int rgb[3];
	for (int i = 0; i < 3; i++)
		rgb[i] = in[i] << shift;
	const int m = rgb[0] > rgb[1] ? (rgb[0] > rgb[2] ? rgb[0] : rgb[2]) : (rgb[1] > rgb[2] ? rgb[1] : rgb[2]);
	if (m > 255) {
		for (int &c : rgb)
			c = c * 255 / m;
	}
	const float luma = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
	const float grey = r_mapGreyScale->value;
	const byte a = in[3];
	for (int i = 0; i < 3; i++) {
		if (r_mapGreyScale->integer)
			out[i] = (byte)luma;
		else if (grey != 0.0f)
			out[i] = (byte)(rgb[i] * (1.0f - fabsf(grey)) + luma * fabsf(grey));
		else
			out[i] = (byte)rgb[i];
	}
	out[3] = a;
}

// ---- Fog --------------------------------------------------------------------------------------------

void R_InitFogTable(void) {
	for (int i = 0; i < FOG_TABLE_SIZE; i++)
		r_fogTable[i] = sqrtf(i * (1.0f / 255.0f));
}

float R_FogFactor(float s, float t) {
	// Written so that coordinates that are not numbers (from such positions) give no fog
	// rather than an index outside the table.
	if (!(t >= 1.0f / 32.0f) || !(s >= 1.0f / 512.0f))
		return 0.0f;
	s -= 1.0f / 512.0f;
	if (t < 31.0f / 32.0f)
		s *= (t - 1.0f / 32.0f) * (16.0f / 15.0f);
	s *= 8.0f;
	if (s > 1.0f)
		s = 1.0f;
	return r_fogTable[(int)(s * (FOG_TABLE_SIZE - 1))];
}

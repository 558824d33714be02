// tr_screenshot.cpp: screenshots, level shots and video frames. The commands only record a
// request in the back end; once the frame is submitted the library's present calls
// RB_TakeCaptures, which reads the finished image back (RB_ReadPixels: red, green, blue
// rows, bottom row first) and writes a TGA, JPEG (import slot 39) or BMP file, or puts a
// packed bitmap on the clipboard (slot 43); video frames go to the client raw or as motion
// JPEG (slots 38 and 37). A level shot is written at once: a 128 x 128 TGA averaged from a
// 3 x 4 box of samples per pixel.
//
// File names reach the file system as they are, so its path checks refuse names such as
// "../x". "Wrote" is printed only once the file was written whole; a failure says so.

#include <cstdlib>

#include "core/common_misc.h"  // qtime_t of import slot 45
#include "renderer/common/tr_local.h"

namespace {

constexpr int TGA_HEADER = 18;
constexpr int BMP_FILE_HEADER = 14;
constexpr int BMP_INFO_HEADER = 40;
constexpr int BMP_HEADER = BMP_FILE_HEADER + BMP_INFO_HEADER;
constexpr int LEVELSHOT_SIZE = 128;
constexpr int MAX_SHOT_NUMBER = 999;

void R_Put16(byte *p, unsigned v) {
	p[0] = (byte)(v & 255);
	p[1] = (byte)(v >> 8 & 255);
}

void R_Put32(byte *p, unsigned v) {
	R_Put16(p, v & 0xffff);
	R_Put16(p + 2, v >> 16);
}

void R_TgaHeader(byte *h, int width, int height) {
	memset(h, 0, TGA_HEADER);
	h[2] = 2;  // uncompressed true colour
	R_Put16(h + 12, (unsigned)width);
	R_Put16(h + 14, (unsigned)height);
	h[16] = 24;  // rows bottom first (byte 17 = 0)
}

int R_BmpRowLength(int width) {
	return (width * 3 + 3) & ~3;
}

// The 14-byte file header and the 40-byte information header of a 24-bit picture.
void R_BmpHeader(byte *h, int width, int height) {
	const unsigned imageSize = (unsigned)(R_BmpRowLength(width) * height);
	memset(h, 0, BMP_HEADER);
	h[0] = 'B';
	h[1] = 'M';
	R_Put32(h + 2, BMP_HEADER + imageSize);
	R_Put32(h + 10, BMP_HEADER);
	byte *info = h + BMP_FILE_HEADER;
	R_Put32(info + 0, BMP_INFO_HEADER);
	R_Put32(info + 4, (unsigned)width);
	R_Put32(info + 8, (unsigned)height);
	R_Put16(info + 12, 1);
	R_Put16(info + 14, 24);
	R_Put32(info + 20, imageSize);
	R_Put32(info + 24, 3780);  // pixels per metre
	R_Put32(info + 28, 3780);
}

// The pixels of a read-back with rows of padding bytes made into unpadded rows in place.
void R_PackRows(byte *pixels, int width, int height, int padding) {
	if (padding <= 0)
		return;
	const size_t row = (size_t)width * 3;
	for (int y = 1; y < height; y++)
		memmove(pixels + row * (size_t)y, pixels + (row + (size_t)padding) * (size_t)y, row);
}

void R_SwapRedBlue(byte *pixels, size_t count) {
	for (size_t i = 0; i < count; i++, pixels += 3) {
		const byte t = pixels[0];
		pixels[0] = pixels[2];
		pixels[2] = t;
	}
}

// Reads the capture with room for a header of headerBytes in front of the pixels; the
// rows come back unpadded. *block is what to free.
byte *R_ReadCapture(int x, int y, int width, int height, int headerBytes, void **block) {
	size_t offset = (size_t)headerBytes;
	int padding = 0;
	byte *buffer = RB_ReadPixels(x, y, width, height, &offset, &padding, 1);
	*block = buffer;
	byte *pixels = buffer + offset;
	R_PackRows(pixels, width, height, padding);
	return pixels;
}

void R_ReportWrite(bool written, bool silent, const char *name) {
	if (!written)
		ri.Printf(PRINT_WARNING, "Failed to write %s\n", name);
	else if (!silent)
		ri.Printf(PRINT_ALL, "^YWrote ^7%s\n", name);
}

const char *R_WorldBaseName(void) {
	// Without a world there is no map to name a picture after.
	return tr.world && tr.world->baseName[0] ? tr.world->baseName : "screenshot";
}

void R_LevelShot(void) {
	char name[MAX_YPATH];
	if (!tr.world) {
		ri.Printf(PRINT_WARNING, "levelshot: no map loaded\n");
		return;
	}
	Com_sprintf(name, sizeof(name), "levelshots/%s.tga", tr.world->baseName);
	const int width = captureWidth, height = captureHeight;
	void *block;
	const byte *source = R_ReadCapture(0, 0, width, height, 0, &block);

	const int size = TGA_HEADER + LEVELSHOT_SIZE * LEVELSHOT_SIZE * 3;
	byte *shot = (byte *)ri.Hunk_AllocateTempMemory(size);
	R_TgaHeader(shot, LEVELSHOT_SIZE, LEVELSHOT_SIZE);
	const float xScale = (float)width / 512.0f, yScale = (float)height / 384.0f;
	byte *out = shot + TGA_HEADER;
	for (int y = 0; y < LEVELSHOT_SIZE; y++) {
		for (int x = 0; x < LEVELSHOT_SIZE; x++, out += 3) {
			int sum[3] = {0, 0, 0};
			for (int i = 3 * y; i < 3 * y + 3; i++) {
				const int row = (int)((float)i * yScale);
				for (int j = 4 * x; j < 4 * x + 4; j++) {
					const byte *p = source + ((size_t)row * (size_t)width + (size_t)(int)((float)j * xScale)) * 3;
					sum[0] += p[0];
					sum[1] += p[1];
					sum[2] += p[2];
				}
			}
			out[0] = (byte)(sum[2] / 12);
			out[1] = (byte)(sum[1] / 12);
			out[2] = (byte)(sum[0] / 12);
		}
	}
	if (glConfig.deviceSupportsGamma)
		R_GammaCorrect(shot + TGA_HEADER, size - TGA_HEADER);
	const bool written = ri.FS_WriteFile(name, shot, size);
	ri.Hunk_FreeTempMemory(shot);
	ri.Hunk_FreeTempMemory(block);
	R_ReportWrite(written, false, name);
}

// Picks the file name of a scanned request: the base name, then "-0001" up to "-0999";
// false when all of them exist.
bool R_FreeShotName(const char *base, const char *ext, char *name, int size) {
	Com_sprintf(name, size, "screenshots/%s.%s", base, ext);
	for (int n = 1; ri.FS_FileExists(name); n++) {
		if (n > MAX_SHOT_NUMBER)
			return false;
		Com_sprintf(name, size, "screenshots/%s-%04d.%s", base, n, ext);
	}
	return true;
}

}  // namespace

byte *R_ReadPixelsBlock(int width, int height, size_t *offset) {
	const size_t size = *offset + (size_t)(width > 0 ? width : 0) * (size_t)(height > 0 ? height : 0) * 4 + 15;
	if (size > (size_t)INT32_MAX)
		ri.Error(ERR_DROP, "RB_ReadPixels: %i x %i is too large", width, height);
	byte *buffer = (byte *)ri.Hunk_AllocateTempMemory((int)size);
	const uintptr_t pixels = ((uintptr_t)(buffer + *offset) + 15) & ~(uintptr_t)15;
	*offset = (size_t)(pixels - (uintptr_t)buffer);
	return buffer;
}

// ---- Names ------------------------------------------------------------------------------------------

char *R_ReplaceSubString(const char *text, const char *find, const char *replacement) {
	const size_t findLength = strlen(find), replacementLength = strlen(replacement);
	size_t count = 0;
	if (findLength) {
		for (const char *p = strstr(text, find); p; p = strstr(p + findLength, find))
			count++;
	}
	const size_t length = strlen(text) + count * replacementLength - count * findLength;
	char *out = (char *)ri.Malloc((int)length + 1);
	char *o = out;
	const char *p = text;
	for (const char *hit = count ? strstr(p, find) : nullptr; hit; hit = strstr(p, find)) {
		memcpy(o, p, (size_t)(hit - p));
		o += hit - p;
		memcpy(o, replacement, replacementLength);
		o += replacementLength;
		p = hit + findLength;
	}
	strcpy(o, p);
	return out;
}

void R_ScreenShotBaseName(const char *format, char *out, int size) {
	if (!strchr(format, '#')) {
		Y_strncpyz(out, format, size);
		return;
	}
	qtime_t t;
	memset(&t, 0, sizeof(t));
	ri.Com_RealTime(&t);
	const int year = t.tm_year + 1900;
	const int year2 = year >= 2000 ? year - 2000 : 2000 - year;
	const char *gametype = ri.Cvar_VariableString("sv_gametype");
	const struct {
		const char *token;
		int digits;  // 4 or 2: zero-padded; 0 plain; -1 the world's name
		int value;
	} numbers[] = {
		{"#04y", 4, year},        {"#02y", 2, year2},     {"#02m", 2, t.tm_mon + 1}, {"#m", 0, t.tm_mon + 1},
		{"#02d", 2, t.tm_mday},   {"#d", 0, t.tm_mday},   {"#02h", 2, t.tm_hour},    {"#h", 0, t.tm_hour},
		{"#02n", 2, t.tm_min},    {"#n", 0, t.tm_min},    {"#02s", 2, t.tm_sec},     {"#s", 0, t.tm_sec},
		{"#l", -1, 0},            {"#g", 0, gametype ? atoi(gametype) : 0},
	};
	char *text = (char *)ri.Malloc((int)strlen(format) + 1);
	strcpy(text, format);
	for (const auto &n : numbers) {
		char value[MAX_YPATH];
		if (n.digits < 0)
			Y_strncpyz(value, R_WorldBaseName(), sizeof(value));
		else
			Com_sprintf(value, sizeof(value), n.digits == 4 ? "%04d" : n.digits == 2 ? "%02d" : "%d", n.value);
		char *next = R_ReplaceSubString(text, n.token, value);
		ri.Free(text);
		text = next;
	}
	Y_strncpyz(out, text, size);
	ri.Free(text);
}

// ---- The command ------------------------------------------------------------------------------------

void R_ScreenShot_f(void) {
	if (ri.CL_IsMinimized() && !RE_CanMinimize()) {
		ri.Printf(PRINT_WARNING, "unable to take screenshot when minimized because FBO is not available/enabled.\n");
		return;
	}
	if (!strcmp(ri.Cmd_Argv(1), "levelshot")) {
		R_LevelShot();
		return;
	}
	const char *command = ri.Cmd_Argv(0);
	int bit = CAPTURE_TGA, shot = CAPTURE_SHOT_TGA;
	const char *ext = "tga";
	if (!Y_stricmp(command, "screenshotJPEG")) {
		bit = CAPTURE_JPEG;
		shot = CAPTURE_SHOT_JPEG;
		ext = "jpg";
	} else if (!Y_stricmp(command, "screenshotBMP")) {
		bit = CAPTURE_BMP;
		shot = CAPTURE_SHOT_BMP;
		ext = "bmp";
	}
	if (backEnd.captureRequest & bit)
		return;  // one of this type already waits for the frame end

	bool silent = !strcmp(ri.Cmd_Argv(1), "silent");
	if (!silent && bit == CAPTURE_BMP && !strcmp(ri.Cmd_Argv(1), "clipboard")) {
		backEnd.captureRequest |= CAPTURE_CLIPBOARD;
		silent = true;
	}

	char name[sizeof(backEnd.shots[0].name)];
	if (!silent && ri.Cmd_Argc() == 2) {
		Com_sprintf(name, sizeof(name), "screenshots/%s.%s", ri.Cmd_Argv(1), ext);
	} else if (backEnd.captureRequest & CAPTURE_CLIPBOARD) {
		name[0] = '\0';
	} else {
		char base[MAX_YPATH];
		R_ScreenShotBaseName(r_screenshotNameFormat ? r_screenshotNameFormat->string : "#l", base, sizeof(base));
		// Overwriting the last numbered picture would lose it without a word.
		if (!R_FreeShotName(base, ext, name, sizeof(name))) {
			ri.Printf(PRINT_WARNING, "Screenshot not taken: screenshots/%s.%s and the numbered names up to -%04d exist\n",
			          base, ext, MAX_SHOT_NUMBER);
			return;
		}
	}
	backEnd.captureRequest |= bit;
	backEnd.shots[shot].silent = silent;
	Y_strncpyz(backEnd.shots[shot].name, name, sizeof(backEnd.shots[shot].name));
}

// ---- Writers ----------------------------------------------------------------------------------------

bool RB_TakeScreenshot(int x, int y, int width, int height, const char *fileName) {
	void *block;
	byte *pixels = R_ReadCapture(x, y, width, height, TGA_HEADER, &block);
	const size_t count = (size_t)width * (size_t)height;
	R_TgaHeader(pixels - TGA_HEADER, width, height);
	R_SwapRedBlue(pixels, count);
	if (glConfig.deviceSupportsGamma)
		R_GammaCorrect(pixels, (int)(count * 3));
	const bool written = ri.FS_WriteFile(fileName, pixels - TGA_HEADER, TGA_HEADER + (int)(count * 3));
	ri.Hunk_FreeTempMemory(block);
	return written;
}

bool RB_TakeScreenshotJPEG(int x, int y, int width, int height, const char *fileName) {
	void *block;
	byte *pixels = R_ReadCapture(x, y, width, height, 0, &block);
	if (glConfig.deviceSupportsGamma)
		R_GammaCorrect(pixels, width * height * 3);
	const int quality = r_screenshotJpegQuality ? r_screenshotJpegQuality->integer : 90;
	const bool written = ri.CL_SaveJPG(fileName, quality, width, height, pixels, 0);
	ri.Hunk_FreeTempMemory(block);
	return written;
}

bool RB_TakeScreenshotBMP(int x, int y, int width, int height, const char *fileName, bool clipboard) {
	void *block;
	byte *pixels = R_ReadCapture(x, y, width, height, BMP_HEADER, &block);
	const int rowLength = R_BmpRowLength(width);
	const int imageSize = rowLength * height;
	if (rowLength != width * 3) {
		// From the last pixel backwards: a padded row never starts before its source.
		for (int row = height - 1; row >= 0; row--) {
			byte *dst = pixels + (size_t)row * (size_t)rowLength;
			memset(dst + width * 3, 0, (size_t)(rowLength - width * 3));
			for (int col = width - 1; col >= 0; col--) {
				const byte *src = pixels + ((size_t)row * (size_t)width + (size_t)col) * 3;
				const byte r = src[0], g = src[1], b = src[2];
				dst[col * 3 + 0] = b;
				dst[col * 3 + 1] = g;
				dst[col * 3 + 2] = r;
			}
		}
	} else {
		R_SwapRedBlue(pixels, (size_t)width * (size_t)height);
	}
	R_BmpHeader(pixels - BMP_HEADER, width, height);
	if (glConfig.deviceSupportsGamma)
		R_GammaCorrect(pixels, imageSize);
	bool written;
	if (clipboard)
		written = ri.Sys_SetClipboardBitmap(pixels - BMP_INFO_HEADER, BMP_INFO_HEADER + imageSize);
	else
		written = ri.FS_WriteFile(fileName, pixels - BMP_HEADER, BMP_HEADER + imageSize);
	ri.Hunk_FreeTempMemory(block);
	return written;
}

void RB_TakeVideoFrameCmd(const videoFrameRequest_t *request) {
	const int width = request->width, height = request->height;
	// Frames are read at most at the capture size, which is all the image holds.
	if (width < 1 || height < 1 || width > captureWidth || height > captureHeight || !request->captureBuffer ||
	    !request->encodeBuffer) {
		ri.Printf(PRINT_WARNING, "video frame of %i x %i not taken: the capture is %i x %i\n", width, height,
		          captureWidth, captureHeight);
		return;
	}
	void *block;
	const byte *read = R_ReadCapture(0, 0, width, height, 0, &block);
	const size_t bytes = (size_t)width * 3 * (size_t)height;
	memcpy(request->captureBuffer, read, bytes);
	ri.Hunk_FreeTempMemory(block);
	byte *pixels = request->captureBuffer;
	if (glConfig.deviceSupportsGamma)
		R_GammaCorrect(pixels, (int)bytes);

	if (request->motionJpeg) {
		const int quality = r_aviMotionJpegQuality ? r_aviMotionJpegQuality->integer : 90;
		const size_t size =
		    ri.CL_SaveJPGToBuffer(request->encodeBuffer, bytes, quality, width, height, pixels, 0);
		// An empty chunk would be a broken frame in the file: a failed encoding is skipped.
		if (!size) {
			ri.Printf(PRINT_WARNING, "video frame of %i x %i skipped: the JPEG encoding failed\n", width, height);
			return;
		}
		ri.CL_WriteAVIVideoFrame(request->encodeBuffer, (int)size);
		return;
	}
	const int rowLength = R_BmpRowLength(width);
	for (int row = 0; row < height; row++) {
		const byte *src = pixels + (size_t)row * (size_t)width * 3;
		byte *dst = request->encodeBuffer + (size_t)row * (size_t)rowLength;
		for (int col = 0; col < width; col++, src += 3, dst += 3) {
			dst[0] = src[2];
			dst[1] = src[1];
			dst[2] = src[0];
		}
		memset(dst, 0, (size_t)(rowLength - width * 3));
	}
	ri.CL_WriteAVIVideoFrame(request->encodeBuffer, rowLength * height);
}

void RB_TakeCaptures(void) {
	const int bits = backEnd.captureRequest;
	screenshotRequest_t *shots = backEnd.shots;
	if ((bits & CAPTURE_TGA) && shots[CAPTURE_SHOT_TGA].name[0]) {
		const screenshotRequest_t &s = shots[CAPTURE_SHOT_TGA];
		R_ReportWrite(RB_TakeScreenshot(0, 0, captureWidth, captureHeight, s.name), s.silent, s.name);
	}
	if ((bits & CAPTURE_JPEG) && shots[CAPTURE_SHOT_JPEG].name[0]) {
		const screenshotRequest_t &s = shots[CAPTURE_SHOT_JPEG];
		R_ReportWrite(RB_TakeScreenshotJPEG(0, 0, captureWidth, captureHeight, s.name), s.silent, s.name);
	}
	const bool clipboard = (bits & CAPTURE_CLIPBOARD) != 0;
	if (((bits & CAPTURE_BMP) && shots[CAPTURE_SHOT_BMP].name[0]) || clipboard) {
		const screenshotRequest_t &s = shots[CAPTURE_SHOT_BMP];
		const bool written = RB_TakeScreenshotBMP(0, 0, captureWidth, captureHeight, s.name, clipboard);
		if (clipboard && !written)
			ri.Printf(PRINT_WARNING, "The screenshot could not be put on the clipboard\n");
		else if (!clipboard)
			R_ReportWrite(written, s.silent, s.name);
	}
	if (bits & CAPTURE_VIDEO)
		RB_TakeVideoFrameCmd(&backEnd.video);
	for (screenshotRequest_t &s : backEnd.shots)
		s.name[0] = '\0';
	backEnd.captureRequest = 0;
}

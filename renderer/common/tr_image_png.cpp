// tr_image_png.cpp: the PNG decoder. Reads the whole file, checks IHDR, takes PLTE and
// tRNS where the colour type uses them, joins the first run of IDAT chunks and inflates it
// with the project's deflate decoder into a buffer of exactly the size the header implies,
// then unfilters each row (or each Adam7 pass) and converts every pixel to RGBA8. Chunk
// CRCs and the zlib checksum are not checked. Every failure is silent (only an invalid
// size warns) and releases what was allocated.

#include "renderer/common/tr_local.h"
#include "shared/puff.h"

namespace {

constexpr byte PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate expands at most about 1032:1; an image needing more than that from its IDAT
// bytes cannot be whole, and is refused before its buffer is allocated.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;

// The file as read: the data, its length and the reading position.
struct pngBuffer_t {
	const byte *data;
	uint32_t length;
	uint32_t pos;
};

struct pngChunk_t {
	uint32_t length;
	char type[5];
	const byte *data;
};

uint32_t ReadBig32(const byte *p) {
	return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// The chunk at the position, which moves past it. 0 at the end of the file, -1 when a
// chunk does not fit in the file.
int NextChunk(pngBuffer_t *buf, pngChunk_t *chunk) {
	if (buf->pos == buf->length)
		return 0;
	if (buf->length - buf->pos < 12)
		return -1;
	const byte *p = buf->data + buf->pos;
	chunk->length = ReadBig32(p);
	memcpy(chunk->type, p + 4, 4);
	chunk->type[4] = '\0';
	if ((uint64_t)chunk->length + 12 > buf->length - buf->pos)
		return -1;
	chunk->data = p + 8;
	buf->pos += chunk->length + 12;
	return 1;
}

// The first chunk of a type from a position on: 1 found (the position after it), 0 none,
// -1 a chunk on the way does not fit.
int FindChunk(pngBuffer_t buf, uint32_t from, const char *type, pngChunk_t *chunk, uint32_t *after) {
	buf.pos = from;
	int r;
	while ((r = NextChunk(&buf, chunk)) == 1) {
		if (!memcmp(chunk->type, type, 4)) {
			*after = buf.pos;
			return 1;
		}
	}
	return r;
}

struct pngHeader_t {
	uint32_t width, height;
	int depth, colorType, interlace;
	int samples;            // per pixel
	int bytesPerPixel;      // for filtering
	int pixelsPerByte;
	byte palette[256][4];
	bool hasKey;
	byte key[6];            // tRNS of grey (2 bytes) or RGB (6 bytes), big-endian samples
};

bool AcceptedDepth(int colorType, int depth) {
	switch (colorType) {
	case 0:
		return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
	case 3:
		return depth == 1 || depth == 2 || depth == 4 || depth == 8;
	case 2:
	case 4:
	case 6:
		return depth == 8 || depth == 16;
	default:
		return false;
	}
}

uint64_t RowLength(const pngHeader_t &h, uint64_t width) {
	return (h.bytesPerPixel * width + h.pixelsPerByte - 1) / h.pixelsPerByte;
}

// Adam7: origins and steps of the seven passes.
constexpr int passX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int passY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int passDX[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int passDY[7] = {8, 8, 8, 4, 4, 2, 2};

uint32_t PassSize(uint32_t size, int origin, int step) {
	return size > (uint32_t)origin ? (size - origin + step - 1) / step : 0;
}

int Paeth(int a, int b, int c) {
	const int p = a + b - c;
	const int pa = p > a ? p - a : a - p;
	const int pb = p > b ? p - b : b - p;
	const int pc = p > c ? p - c : c - p;
	if (pa <= pb && pa <= pc)
		return a;
	return pb <= pc ? b : c;
}

// Unfilters height rows of rowLength bytes (each after its filter byte) in place. False
// on an unknown filter type.
bool UnfilterImage(byte *data, uint32_t rowLength, uint32_t height, int bpp) {
	const byte *prev = nullptr;
	for (uint32_t y = 0; y < height; y++) {
		const int type = data[0];
		byte *row = data + 1;
		switch (type) {
		case 0:
			break;
		case 1:
			for (uint32_t i = bpp; i < rowLength; i++)
				row[i] = (byte)(row[i] + row[i - bpp]);
			break;
		case 2:
			if (prev) {
				for (uint32_t i = 0; i < rowLength; i++)
					row[i] = (byte)(row[i] + prev[i]);
			}
			break;
		case 3:
			for (uint32_t i = 0; i < rowLength; i++) {
				const int left = i >= (uint32_t)bpp ? row[i - bpp] : 0;
				const int up = prev ? prev[i] : 0;
				row[i] = (byte)(row[i] + ((left + up) >> 1));
			}
			break;
		case 4:
			for (uint32_t i = 0; i < rowLength; i++) {
				const int left = i >= (uint32_t)bpp ? row[i - bpp] : 0;
				const int up = prev ? prev[i] : 0;
				const int upLeft = prev && i >= (uint32_t)bpp ? prev[i - bpp] : 0;
				row[i] = (byte)(row[i] + Paeth(left, up, upLeft));
			}
			break;
		default:
			return false;
		}
		prev = row;
		data += rowLength + 1;
	}
	return true;
}

// The sample of pixel x of an unfiltered row, for depths below 8: most significant first.
int SubByteValue(const byte *row, uint32_t x, int depth) {
	const int perByte = 8 / depth;
	const int shift = 8 - depth * (int)(x % perByte + 1);
	return (row[x / perByte] >> shift) & ((1 << depth) - 1);
}

void ConvertPixel(const pngHeader_t &h, const byte *row, uint32_t x, byte *out) {
	const int depth = h.depth;
	if (depth < 8) {
		const int v = SubByteValue(row, x, depth);
		if (h.colorType == 3) {
			memcpy(out, h.palette[v], 4);
		} else {
			const byte g = (byte)(v * (255 / ((1 << depth) - 1)));
			out[0] = out[1] = out[2] = g;
			out[3] = h.hasKey && v == h.key[1] ? 0 : 255;
		}
		return;
	}
	const int sampleBytes = depth / 8;
	const byte *p = row + (size_t)x * h.samples * sampleBytes;
	switch (h.colorType) {
	case 0:
		out[0] = out[1] = out[2] = p[0];
		out[3] = 255;
		if (h.hasKey && (sampleBytes == 1 ? p[0] == h.key[1] : p[0] == h.key[0] && p[1] == h.key[1]))
			out[3] = 0;
		break;
	case 2:
		out[0] = p[0];
		out[1] = p[sampleBytes];
		out[2] = p[2 * sampleBytes];
		out[3] = 255;
		if (h.hasKey) {
			const bool match = sampleBytes == 1 ? p[0] == h.key[1] && p[1] == h.key[3] && p[2] == h.key[5]
			                                    : !memcmp(p, h.key, 6);
			if (match)
				out[3] = 0;
		}
		break;
	case 3:
		memcpy(out, h.palette[p[0]], 4);
		break;
	case 4:
		out[0] = out[1] = out[2] = p[0];
		out[3] = p[sampleBytes];
		break;
	default:
		out[0] = p[0];
		out[1] = p[sampleBytes];
		out[2] = p[2 * sampleBytes];
		out[3] = p[3 * sampleBytes];
		break;
	}
}

// Reads the header chunks. False for anything not accepted (the size warning printed).
bool ReadHeader(const char *name, const pngBuffer_t &buf, pngHeader_t *h, uint32_t *chunksFrom) {
	if (buf.length < 8 + 12 + 13 || memcmp(buf.data, PNG_SIGNATURE, 8))
		return false;
	const byte *ihdr = buf.data + 8;
	if (ReadBig32(ihdr) != 13 || memcmp(ihdr + 4, "IHDR", 4))
		return false;
	const byte *d = ihdr + 8;
	h->width = ReadBig32(d);
	h->height = ReadBig32(d + 4);
	h->depth = d[8];
	h->colorType = d[9];
	h->interlace = d[12];
	if (!h->width || !h->height || h->width > 0x1FFFFFFF / h->height) {
		ri.Printf(PRINT_WARNING, "%s: invalid image size\n", name);
		return false;
	}
	if (d[10] != 0 || d[11] != 0 || h->interlace > 1 || !AcceptedDepth(h->colorType, h->depth))
		return false;

	static const int samples[7] = {1, 0, 3, 1, 2, 0, 4};
	h->samples = samples[h->colorType];
	h->bytesPerPixel = h->depth < 8 ? 1 : h->samples * (h->depth / 8);
	h->pixelsPerByte = h->depth < 8 ? 8 / h->depth : 1;
	*chunksFrom = 8 + 12 + 13;
	// Every chunk must lie inside the file; after this no search meets one that does not.
	pngBuffer_t walk = buf;
	walk.pos = *chunksFrom;
	pngChunk_t chunk;
	int r;
	while ((r = NextChunk(&walk, &chunk)) == 1) {
	}
	if (r < 0)
		return false;

	for (int i = 0; i < 256; i++) {
		h->palette[i][0] = h->palette[i][1] = h->palette[i][2] = 0;
		h->palette[i][3] = 255;
	}
	uint32_t transFrom = *chunksFrom;
	if (h->colorType == 3) {
		if (FindChunk(buf, *chunksFrom, "PLTE", &chunk, &transFrom) != 1)
			return false;
		if (!chunk.length || chunk.length % 3 || chunk.length > 768)
			return false;
		for (uint32_t i = 0; i < chunk.length / 3; i++) {
			memcpy(h->palette[i], chunk.data + i * 3, 3);
			h->palette[i][3] = 255;
		}
	}
	h->hasKey = false;
	uint32_t after;
	if (FindChunk(buf, transFrom, "tRNS", &chunk, &after) == 1) {
		if (!chunk.length)
			return false;
		switch (h->colorType) {
		case 3:
			if (chunk.length > 256)
				return false;
			for (uint32_t i = 0; i < chunk.length; i++)
				h->palette[i][3] = chunk.data[i];
			break;
		case 0:
			if (chunk.length != 2)
				return false;
			memcpy(h->key, chunk.data, 2);
			h->hasKey = true;
			break;
		case 2:
			if (chunk.length != 6)
				return false;
			memcpy(h->key, chunk.data, 6);
			h->hasKey = true;
			break;
		default:
			return false;
		}
	}
	return true;
}

// The bytes of the image data the header implies (filter bytes included); 0 when it cannot
// be held in memory.
uint64_t ExpectedLength(const pngHeader_t &h) {
	uint64_t total = 0;
	if (!h.interlace) {
		total = (RowLength(h, h.width) + 1) * h.height;
	} else {
		for (int p = 0; p < 7; p++) {
			const uint64_t rowLength = RowLength(h, PassSize(h.width, passX[p], passDX[p]));
			const uint32_t rows = PassSize(h.height, passY[p], passDY[p]);
			if (rowLength)
				total += (rowLength + 1) * rows;
		}
	}
	return total > 0x7FFFFFFF ? 0 : total;
}

// Unfilters and converts the inflated data into the picture.
bool DecodeImage(const pngHeader_t &h, byte *data, byte *pic) {
	if (!h.interlace) {
		const uint32_t rowLength = (uint32_t)RowLength(h, h.width);
		if (!UnfilterImage(data, rowLength, h.height, h.bytesPerPixel))
			return false;
		for (uint32_t y = 0; y < h.height; y++) {
			const byte *row = data + (size_t)y * (rowLength + 1) + 1;
			byte *out = pic + (size_t)y * h.width * 4;
			for (uint32_t x = 0; x < h.width; x++)
				ConvertPixel(h, row, x, out + (size_t)x * 4);
		}
		return true;
	}
	for (int p = 0; p < 7; p++) {
		const uint32_t w = PassSize(h.width, passX[p], passDX[p]);
		const uint32_t rows = PassSize(h.height, passY[p], passDY[p]);
		const uint32_t rowLength = (uint32_t)RowLength(h, w);
		if (!rowLength)
			continue;
		if (!UnfilterImage(data, rowLength, rows, h.bytesPerPixel))
			return false;
		for (uint32_t y = 0; y < rows; y++) {
			const byte *row = data + (size_t)y * (rowLength + 1) + 1;
			const uint32_t py = passY[p] + y * passDY[p];
			for (uint32_t x = 0; x < w; x++) {
				const uint32_t px = passX[p] + x * passDX[p];
				ConvertPixel(h, row, x, pic + ((size_t)py * h.width + px) * 4);
			}
		}
		data += (size_t)(rowLength + 1) * rows;
	}
	return true;
}

}  // namespace

void R_LoadPNG(const char *name, byte **pic, int *width, int *height) {
	*pic = nullptr;
	*width = *height = 0;
	void *file;
	const int length = ri.FS_ReadFile(name, &file);
	if (length < 0 || !file)
		return;
	const pngBuffer_t buf = {(const byte *)file, (uint32_t)length, 0};

	pngHeader_t h;
	uint32_t chunksFrom;
	byte *idat = nullptr, *data = nullptr;
	for (;;) {
		if (!ReadHeader(name, buf, &h, &chunksFrom))
			break;
		// The first IDAT and the ones right after it.
		pngChunk_t chunk, next;
		uint32_t after;
		if (FindChunk(buf, chunksFrom, "IDAT", &chunk, &after) != 1)
			break;
		uint64_t idatLength = chunk.length;
		pngBuffer_t run = buf;
		run.pos = after;
		while (NextChunk(&run, &next) == 1 && !memcmp(next.type, "IDAT", 4))
			idatLength += next.length;
		if (idatLength < 6)
			break;
		const uint64_t expected = ExpectedLength(h);
		if (!expected || expected > (idatLength - 6) * MAX_INFLATE_RATIO + 64)
			break;

		idat = (byte *)ri.Malloc((int)idatLength);
		memcpy(idat, chunk.data, chunk.length);
		uint64_t filled = chunk.length;
		run.pos = after;
		while (filled < idatLength && NextChunk(&run, &next) == 1) {
			memcpy(idat + filled, next.data, next.length);
			filled += next.length;
		}
		// The zlib header and the checksum at the end are skipped unchecked. The buffer has
		// exactly the size the header implies: more data fills it before the stream ends
		// (result 1), less leaves it short.
		data = (byte *)ri.Malloc((int)expected);
		unsigned long destLength = (unsigned long)expected;
		unsigned long sourceLength = (unsigned long)(idatLength - 6);
		if (puff(data, &destLength, idat + 2, &sourceLength) != 0 || destLength != expected)
			break;

		byte *out = (byte *)ri.Malloc((int)(h.width * h.height * 4));
		if (!DecodeImage(h, data, out)) {
			ri.Free(out);
			break;
		}
		*pic = out;
		*width = (int)h.width;
		*height = (int)h.height;
		break;
	}
	if (data)
		ri.Free(data);
	if (idat)
		ri.Free(idat);
	ri.FS_FreeFile(file);
}

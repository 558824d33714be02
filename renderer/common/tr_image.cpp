// tr_image.cpp: the image registry. Images are found by name through a 1024-bucket hash
// (the engine's name hash, case-insensitive), loaded by the decoder of their extension or,
// failing that, of every other supported extension in a fixed order, prepared on the
// processor (tr_image_process.cpp) and handed to the library's device through
// RB_UploadImage. Also the built-in images, the texture filter modes, listImages and the
// deletion of every image at shutdown. Records live on the hunk until it is cleared.

#include <climits>
#include <cmath>

#include "renderer/common/tr_local.h"

// Turns picture files and generated pixels into registered images with a full mip chain ready for
// the device. R_FindImageFile answers from the hash or decodes a file, then goes through
// R_CreateImage, which checks the size, links a record into hashTable and tr.images, prepares the
// levels in temporary memory and calls RB_UploadImage. Names stay unique only because
// R_FindImageFile looks first; R_CreateImage itself doesn't. R_InitImages must run before either,
// and R_DeleteTextures empties the registry again.
int gl_filter_min = 3;  // GL_LINEAR_MIPMAP_NEAREST
// Together with the value above this equals the GL_LINEAR_MIPMAP_NEAREST row of modes, which is
// also the default of r_textureMode.
int gl_filter_max = 1;  // linear

// Heads of chains linked through image->next. The records lie on the hunk, so the heads must be
// cleared whenever it is, or a lookup would follow dead pointers.
static renderImage_t *hashTable[IMAGE_HASH_SIZE];

namespace {

// A decoder reports failure by leaving pic null; on success the caller owns the pixels and
// releases them with ri.Free.
struct imageLoader_t {
	const char *ext;
	void (*load)(const char *name, byte **pic, int *width, int *height);
};

// The order is the preference when a file is searched under other extensions: png wins over tga.
// jpg and jpeg share a decoder but need two rows, because the extension also builds the file name.
const imageLoader_t imageLoaders[] = {
	{"png", R_LoadPNG}, {"tga", R_LoadTGA}, {"jpg", R_LoadJPG}, {"jpeg", R_LoadJPG}, {"pcx", R_LoadPCX}, {"bmp", R_LoadBMP},
};
constexpr int numImageLoaders = (int)(sizeof(imageLoaders) / sizeof(imageLoaders[0]));

struct textureMode_t {
	const char *name;
	int minimize, maximize;
};

const textureMode_t modes[] = {
	{"GL_NEAREST", 0, 0},
	{"GL_LINEAR", 1, 1},
	{"GL_NEAREST_MIPMAP_NEAREST", 2, 0},
	{"GL_LINEAR_MIPMAP_NEAREST", 3, 1},
	{"GL_NEAREST_MIPMAP_LINEAR", 4, 0},
	{"GL_LINEAR_MIPMAP_LINEAR", 5, 1},
};

// Tints for r_colorMipLevels, with the blend weight in the fourth byte. The first goes to the
// first reduced level, and the seventh starts over.
const byte blendColors[6][4] = {
	{255, 0, 0, 128}, {255, 255, 0, 128}, {0, 255, 0, 128}, {0, 255, 255, 128}, {0, 0, 255, 128}, {255, 0, 255, 128},
};

// The 4x4 tile of default image style 2, indexed [x mod 4][y mod 4].
const byte notex[4][4] = {
	{0, 0, 0, 0},
	{0, 0, 1, 1},
	{0, 1, 1, 1},
	{0, 1, 1, 1},
};

}  // namespace

// ---- Creating ------------------------------------------------------------------------------------

// The size checks of R_CreateImage, made before anything is allocated so that a refused
// image leaves nothing behind. False with the drop error's text in why.
static bool R_ImageFits(const char *name, int width, int height, int flags, bool withPixels, char *why,
                        int whySize) {
	// The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass.
	if (width < 1 || height < 1 || (int64_t)width * height > MAX_IMAGE_PIXELS) {
		Com_sprintf(why, whySize, "R_CreateImage: %s has an invalid size %ix%i", name, width, height);
		return false;
	}
	int w, h;
	R_ImageTargetSize(width, height, flags, glConfig.maxTextureSize, r_roundImagesDown->integer != 0, &w, &h);
	// The upload buffer holds the whole mip chain in width x height x 8 bytes.
	if ((int64_t)w * h * 8 > INT_MAX) {
		// Example: 8192 x 32768 x 8 is 2147483648, one more than an int holds, so that size is
		// refused.
		Com_sprintf(why, whySize, "R_CreateImage: %s is too large (%ix%i)", name, w, h);
		return false;
	}
	if (withPixels && (w != width || h != height) && w > MAX_RESAMPLE_WIDTH) {
		Com_sprintf(why, whySize, "ResampleTexture: max width");
		return false;
	}
	return true;
}

// Doesn't return on failure, as ERR_DROP abandons the current call chain. Callers must hold
// nothing at this point that needs freeing.
static void R_CheckCreate(const char *name) {
	if (strlen(name) >= MAX_YPATH)
		ri.Error(ERR_DROP, "R_CreateImage: \"%s\" is too long", name);
	if (tr.numImages == MAX_DRAWIMAGES)
		ri.Error(ERR_DROP, "R_CreateImage: MAX_DRAWIMAGES hit");
}

// The record with its names behind it, linked into the hash and the table.
static renderImage_t *R_AllocImage(const char *name, const char *fileName, int width, int height, int flags) {
	const char *storedFile = nullptr;
	if (fileName && Y_stricmp(name, fileName)) {
		const char *slash = strrchr(fileName, '/');
		storedFile = slash ? slash + 1 : fileName;
	}
	const size_t nameLen = strlen(name) + 1;
	const size_t fileLen = storedFile ? strlen(storedFile) + 1 : 0;
	// Record, name and file name share one block, so nothing has to be freed one by one. For
	// "gfx/a" loaded from "gfx/a.tga" the strings add 6 + 6 bytes.
	renderImage_t *image = (renderImage_t *)ri.Hunk_Alloc((int)(sizeof(renderImage_t) + nameLen + fileLen), h_low);
	image->name = (char *)(image + 1);
	memcpy(image->name, name, nameLen);
	if (storedFile) {
		image->fileName = image->name + nameLen;
		memcpy(image->fileName, storedFile, fileLen);
	} else {
		// Both pointers then share one string, so neither may be edited in place.
		image->fileName = image->name;
	}

	const unsigned hash = Com_GenerateHashValue(name, IMAGE_HASH_SIZE);
	// New records go to the front of the chain, so a second image created under the same name
	// hides the first from lookups.
	image->next = hashTable[hash];
	hashTable[hash] = image;
	image->index = tr.numImages;
	tr.images[tr.numImages++] = image;

	// Lightmap files of a map keep their size and are never compressed.
	if (!Y_stricmpn(name, "maps/", 5) && strlen(name) > 6 && Y_stristr(name + 6, "/lm_"))
		flags |= IMAGE_NO_SCALE | IMAGE_NO_COMPRESSION;
	image->width = width;
	image->height = height;
	image->flags = flags;
	if (flags & IMAGE_CLAMP_TO_BORDER)
		image->wrapMode = IMAGE_WRAP_CLAMP_TO_BORDER;
	else if (flags & IMAGE_CLAMP_TO_EDGE)
		image->wrapMode = IMAGE_WRAP_CLAMP_TO_EDGE;
	else
		image->wrapMode = IMAGE_WRAP_REPEAT;
	return image;
}

static void R_ApplyTable(byte *pixels, int count, const byte *table) {
	for (int i = 0; i < count; i++, pixels += 4) {
		pixels[0] = table[pixels[0]];
		pixels[1] = table[pixels[1]];
		pixels[2] = table[pixels[2]];
	}
}

// Tints the colour and leaves alpha alone. The shift by 9 halves the weighted sum: 200 under 255
// with weight 128 gives (25400 + 32640) >> 9 = 113, so tinted levels come out darker as well.
static void R_BlendOverTexture(byte *pixels, int count, const byte blend[4]) {
	const int a = blend[3];
	for (int i = 0; i < count; i++, pixels += 4) {
		for (int c = 0; c < 3; c++)
			pixels[c] = (byte)((pixels[c] * (255 - a) + blend[c] * a) >> 9);
	}
}

// Registers and uploads an image; with a null pic it is filled with zeros. The caller keeps
// ownership of pic and may free it on return.
renderImage_t *R_CreateImage(const char *name, const char *fileName, const byte *pic, int width, int height,
                             int flags) {
	R_CheckCreate(name);
	char why[MAX_YPATH + 96];
	if (!R_ImageFits(name, width, height, flags, pic != nullptr, why, sizeof(why)))
		ri.Error(ERR_DROP, "%s", why);

	renderImage_t *image = R_AllocImage(name, fileName, width, height, flags);
	// Read back because R_AllocImage may have added the lightmap flags, which the sizes below must
	// respect.
	flags = image->flags;

	int scaledWidth, scaledHeight;
	R_ImageTargetSize(width, height, flags, glConfig.maxTextureSize, r_roundImagesDown->integer != 0, &scaledWidth,
	                  &scaledHeight);
	// Four bytes per pixel for the base level and as many for all smaller ones. Even a strip fits:
	// 256 x 1 takes 1024 bytes and its reduced levels 1020.
	const int uploadBytes = scaledWidth * scaledHeight * 8;
	byte *upload = (byte *)ri.Hunk_AllocateTempMemory(uploadBytes);

	// The data to prepare: a zeroed buffer, the caller's pixels, or a copy of them when the
	// steps below would change them (the caller's pixels are never written).
	int uploadWidth, uploadHeight;
	// With r_noMip set, pictures loaded outside a map load, such as menu art, keep their full
	// size.
	const bool picmip = tr.mapLoading || !r_noMip->integer;
	R_ImagePicmipSize(scaledWidth, scaledHeight, flags, r_picMip->integer, picmip, &uploadWidth, &uploadHeight);
	const bool resample = pic && (scaledWidth != width || scaledHeight != height);
	// Decides whether a private copy is needed. A 256x256 picture reduced to 64x64 must be halved
	// twice in place, and the colour shift also writes in place.
	const bool modifies = (flags & IMAGE_COLOR_SHIFT) || scaledWidth != uploadWidth || scaledHeight != uploadHeight;
	byte *work = nullptr;
	const byte *data;
	if (!pic) {
		memset(upload, 0, uploadBytes);
		data = upload;
	} else if (resample || modifies) {
		work = (byte *)ri.Hunk_AllocateTempMemory(scaledWidth * scaledHeight * 4);
		if (resample)
			ResampleTexture(pic, width, height, work, scaledWidth, scaledHeight);
		else
			memcpy(work, pic, (size_t)width * height * 4);
		if (flags & IMAGE_COLOR_SHIFT) {
			for (int i = 0; i < scaledWidth * scaledHeight; i++)
				R_ColorShiftLightingBytes(work + i * 4, work + i * 4);
		}
		data = work;
	} else {
		data = pic;
	}

	int numLevels = 1;
	const int levelPixels = uploadWidth * uploadHeight;
	// Neither reduced nor mipmapped: the pixels go up as they are, without the intensity and gamma
	// tables applied below.
	if (scaledWidth == uploadWidth && scaledHeight == uploadHeight && !(flags & IMAGE_MIPMAP)) {
		if (data != upload)
			memcpy(upload, data, (size_t)levelPixels * 4);
	} else {
		// Down to the upload size (only copies of the caller's pixels are halved in place).
		int w = scaledWidth, h = scaledHeight;
		while (w > uploadWidth || h > uploadHeight) {
			// Casting const away is allowed here: a size difference made modifies true, so data is
			// the work copy, or the zeroed upload buffer when pic is null.
			R_MipMap((byte *)data, data, w, h);
			w = w > 1 ? w >> 1 : 1;
			h = h > 1 ? h >> 1 : 1;
		}
		if (data != upload)
			memcpy(upload, data, (size_t)levelPixels * 4);

		// Applied to the base level before the chain is built, so the smaller levels inherit the
		// correction. Gamma is baked into the pixels only if the device can't apply it itself.
		if (!(flags & IMAGE_NO_LIGHT_SCALE)) {
			if (flags & IMAGE_MIPMAP)
				R_ApplyTable(upload, levelPixels, s_intensitytable);
			if (!glConfig.deviceSupportsGamma)
				R_ApplyTable(upload, levelPixels, s_gammatable);
		}

		// Levels lie back to back in upload. For 64x16 the second starts at byte 4096 and the
		// third at 5120, and seven levels lead down to 1x1. A side that has reached 1 stays there
		// while the other goes on halving.
		if (flags & IMAGE_MIPMAP) {
			byte *level = upload;
			int k = 0;
			while (w > 1 || h > 1) {
				byte *next = level + (size_t)w * h * 4;
				R_MipMap(next, level, w, h);
				w = w > 1 ? w >> 1 : 1;
				h = h > 1 ? h >> 1 : 1;
				// The next level is made from the tinted one, so tints add up down the chain.
				if (r_colorMipLevels->integer)
					R_BlendOverTexture(next, w * h, blendColors[k % 6]);
				level = next;
				k++;
				numLevels++;
			}
		}
	}

	if (r_textureBits->integer == 0 || r_textureBits->integer > 16 || (flags & IMAGE_LIGHTMAP)) {
		image->format = IMAGE_FORMAT_RGBA8;
	} else {
		// With 16-bit textures an opaque picture gets one alpha bit and more colour; the first
		// pixel of the base level with alpha below 255 switches to four bits per channel.
		image->format = IMAGE_FORMAT_RGB5A1;
		for (int i = 0; i < levelPixels; i++) {
			if (upload[i * 4 + 3] != 255) {
				image->format = IMAGE_FORMAT_RGBA4;
				break;
			}
		}
	}
	// Format and size must be in the record before RB_UploadImage, which receives them through it.
	image->uploadWidth = uploadWidth;
	image->uploadHeight = uploadHeight;
	RB_UploadImage(image, upload, numLevels);

	// Temporary hunk blocks are given back in reverse order of allocation: work first, then
	// upload.
	if (work)
		ri.Hunk_FreeTempMemory(work);
	ri.Hunk_FreeTempMemory(upload);
	return image;
}

// ---- Finding ---------------------------------------------------------------------------------------

void R_DecoderError(void *file, byte *pic, const char *fmt, ...) {
	// The text is formatted before the buffers go, so its arguments may point into them. pic may
	// be null, while file is always handed to FS_FreeFile.
	char msg[MAX_YPATH + 128];
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	if (pic)
		ri.Free(pic);
	ri.FS_FreeFile(file);
	ri.Error(ERR_DROP, "%s", msg);
	__builtin_unreachable();
}

// The image registered under a name, or null.
static renderImage_t *R_LookupImage(const char *name) {
	for (renderImage_t *image = hashTable[Com_GenerateHashValue(name, IMAGE_HASH_SIZE)]; image; image = image->next) {
		if (!Y_stricmp(name, image->name))
			return image;
	}
	return nullptr;
}

// Mixes each colour with its luma by r_mapGreyScale; at 1 the integer value is set and luma alone
// remains. With 0.5, a pixel of 200, 100, 50 has luma 117.65 and its red becomes 158.
static void R_GreyScalePixels(byte *pic, int count) {
	const float v = r_mapGreyScale->value;
	for (int i = 0; i < count; i++, pic += 4) {
		const float luma = 0.2126f * pic[0] + 0.7152f * pic[1] + 0.0722f * pic[2];
		for (int c = 0; c < 3; c++)
			pic[c] = r_mapGreyScale->integer ? (byte)luma : (byte)(pic[c] * (1.0f - v) + v * luma);
	}
}

// Returns null for an empty name or if no decoder delivers. A miss isn't remembered, so asking
// again searches the files again.
renderImage_t *R_FindImageFile(const char *name, int flags) {
	if (!name || !name[0])
		return nullptr;
	if (renderImage_t *image = R_LookupImage(name)) {
		// The first caller's flags stay in force; a later request with others gets the same image
		// and a developer warning.
		if (strcmp(name, "*white") && image->flags != flags) {
			ri.Printf(PRINT_DEVELOPER, "WARNING: reused image %s with mixed flags (%i vs %i)\n", name, image->flags,
			          flags);
		}
		return image;
	}
	// Refused before a file is read, so that a refusal leaves nothing allocated.
	R_CheckCreate(name);

	char workName[MAX_YPATH + 8];
	Y_strncpyz(workName, name, MAX_YPATH);
	const char *dot = strrchr(workName, '.');
	const char *slash = strrchr(workName, '/');
	// A dot counts only behind the last slash, so "pack.v2/wall" has no extension.
	const char *ext = dot && (!slash || dot > slash) ? dot + 1 : nullptr;

	byte *pic = nullptr;
	int width = 0, height = 0;
	int tried = -1;
	if (ext) {
		for (int i = 0; i < numImageLoaders; i++) {
			if (!Y_stricmp(ext, imageLoaders[i].ext)) {
				imageLoaders[i].load(workName, &pic, &width, &height);
				if (!pic) {
					// If "a/b.tga" fails, the search goes on with "a/b.png", "a/b.jpg" and so on,
					// and skips tga. An unknown extension is kept instead: "b.xyz" is tried as
					// "b.xyz.png".
					workName[dot - workName] = '\0';
					tried = i;
				}
				break;
			}
		}
	}
	if (!pic) {
		char altName[MAX_YPATH + 8];
		for (int i = 0; i < numImageLoaders && !pic; i++) {
			if (i == tried)
				continue;
			Com_sprintf(altName, sizeof(altName), "%s.%s", workName, imageLoaders[i].ext);
			imageLoaders[i].load(altName, &pic, &width, &height);
			if (pic)
				Y_strncpyz(workName, altName, sizeof(workName));
		}
		if (!pic)
			return nullptr;
	}

	char why[MAX_YPATH + 96];
	// Checked here although R_CreateImage checks again: an error raised in there would leave the
	// decoder's pixels unfreed.
	if (!R_ImageFits(name, width, height, flags, true, why, sizeof(why))) {
		ri.Free(pic);
		ri.Error(ERR_DROP, "%s", why);
	}
	if (tr.mapLoading && r_mapGreyScale->value > 0)
		R_GreyScalePixels(pic, width * height);
	renderImage_t *image = R_CreateImage(name, workName, pic, width, height, flags);
	ri.Free(pic);
	return image;
}

// ---- Built-in images ----------------------------------------------------------------------------------

static void R_CreateDefaultImage(void) {
	const char *value = r_defaultImage->string;
	const int size = r_defaultImageSize->integer;
	byte rgb[3];
	if (Com_GetHashColor(value, rgb)) {
		byte *data = (byte *)ri.Hunk_AllocateTempMemory(size * size * 4);
		for (int i = 0; i < size * size; i++) {
			data[i * 4 + 0] = rgb[0];
			data[i * 4 + 1] = rgb[1];
			data[i * 4 + 2] = rgb[2];
			data[i * 4 + 3] = 255;
		}
		tr.defaultImage = R_CreateImage("*default", nullptr, data, size, size, IMAGE_MIPMAP);
		ri.Hunk_FreeTempMemory(data);
		return;
	}
	// A file that can't be loaded falls through to the generated picture, so a default image still
	// gets made.
	if (value[0]) {
		tr.defaultImage = R_FindImageFile(value, IMAGE_MIPMAP | IMAGE_PICMIP);
		if (tr.defaultImage)
			return;
	}

	// Sizes up to 16 are taken as they are, larger ones rounded down to a power of two: 100 gives
	// 64.
	int d = size;
	if (d > 16) {
		d = 1;
		while (d * 2 <= size && d < 1024)
			d *= 2;
	}
	if (d < 1)
		d = 1;
	byte *data = (byte *)ri.Hunk_AllocateTempMemory(d * d * 4);
	for (int y = 0; y < d; y++) {
		for (int x = 0; x < d; x++) {
			byte *p = data + (y * d + x) * 4;
			switch (r_defaultImageStyle->integer) {
			case 1:
				// Two by two squares; the inner test keeps d = 1 from dividing by zero.
				if ((x / (d / 2 ? d / 2 : 1) + y / (d / 2 ? d / 2 : 1)) & 1) {
					p[0] = p[1] = p[2] = 160;
					p[3] = 255;
				} else {
					p[0] = p[1] = p[2] = p[3] = 32;
				}
				break;
			case 2:
				p[0] = notex[x & 3][y & 3] ? 255 : 0;
				p[1] = p[2] = 0;
				p[3] = 255;
				break;
			default:
				if (x == 0 || y == 0 || x == d - 1 || y == d - 1)
					p[0] = p[1] = p[2] = p[3] = 255;
				else
					p[0] = p[1] = p[2] = p[3] = 32;
				break;
			}
		}
	}
	// The lightmap flag makes R_CreateImage keep 32 bits per pixel whatever r_textureBits says.
	tr.defaultImage = R_CreateImage("*default", nullptr, data, d, d, IMAGE_MIPMAP | IMAGE_LIGHTMAP);
	ri.Hunk_FreeTempMemory(data);
}

static renderImage_t *R_CreateSolidImage(const char *name, const byte rgba[4]) {
	byte data[8 * 8 * 4];
	for (int i = 0; i < 8 * 8; i++)
		memcpy(data + i * 4, rgba, 4);
	return R_CreateImage(name, nullptr, data, 8, 8, 0);
}

void R_CreateBuiltinImages(void) {
	R_CreateDefaultImage();

	static const byte black[4] = {0, 0, 0, 0};
	static const byte white[4] = {255, 255, 255, 255};
	tr.blackImage = R_CreateSolidImage("*black", black);
	tr.whiteImage = R_CreateSolidImage("*white", white);
	const byte identity[4] = {(byte)tr.identityLightByte, (byte)tr.identityLightByte, (byte)tr.identityLightByte, 255};
	tr.identityLightImage = R_CreateSolidImage("*identityLight", identity);

	byte dlight[16][16][4];
	for (int x = 0; x < 16; x++) {
		for (int y = 0; y < 16; y++) {
			const float dx = 7.5f - x, dy = 7.5f - y;
			// The centre lies between texels, so the divisor is never zero. Values under 75 are
			// cut to 0, which blackens the whole border: x = 0, y = 7 gives 70. Clamping to the
			// edge then adds no light outside the picture.
			int b = (int)(4000.0f / (dx * dx + dy * dy));
			if (b > 255)
				b = 255;
			else if (b < 75)
				b = 0;
			dlight[y][x][0] = dlight[y][x][1] = dlight[y][x][2] = (byte)b;
			dlight[y][x][3] = 255;
		}
	}
	tr.dlightImage = R_CreateImage("*dlight", nullptr, &dlight[0][0][0], 16, 16, IMAGE_CLAMP_TO_EDGE);

	constexpr int FOG_S = 256, FOG_T = 32;
	byte *fog = (byte *)ri.Hunk_AllocateTempMemory(FOG_S * FOG_T * 4);
	for (int x = 0; x < FOG_S; x++) {
		for (int y = 0; y < FOG_T; y++) {
			// Sampled at texel centres; the fog density goes into alpha alone, with white as
			// colour.
			const float d = R_FogFactor((x + 0.5f) / FOG_S, (y + 0.5f) / FOG_T);
			byte *p = fog + (y * FOG_S + x) * 4;
			p[0] = p[1] = p[2] = 255;
			p[3] = (byte)(255 * d);
		}
	}
	tr.fogImage = R_CreateImage("*fog", nullptr, fog, FOG_S, FOG_T, IMAGE_CLAMP_TO_EDGE);
	ri.Hunk_FreeTempMemory(fog);
}

// ---- Registry life cycle, filters and the list --------------------------------------------------------

void R_InitImages(void) {
	// Must come before the built-in images, which link themselves into the table. The colour
	// mappings also go first, as image creation reads the intensity and gamma tables.
	memset(hashTable, 0, sizeof(hashTable));
	R_SetColorMappings();
	R_CreateBuiltinImages();
}

void R_DeleteTextures(void) {
	// Runs while tr.images and its count are still intact; the records themselves go with the
	// hunk.
	RB_DeleteImages();
	memset(tr.images, 0, sizeof(tr.images));
	tr.numImages = 0;
	memset(tr.scratchImage, 0, sizeof(tr.scratchImage));
	tr.defaultImage = tr.blackImage = tr.whiteImage = tr.identityLightImage = tr.dlightImage = tr.fogImage = nullptr;
	memset(hashTable, 0, sizeof(hashTable));
}

void GL_TextureMode(const char *mode) {
	for (const textureMode_t &m : modes) {
		if (!Y_stricmp(m.name, mode)) {
			// Both values are set before RB_ApplyTextureMode runs. An unknown name changes nothing
			// and only prints a warning.
			gl_filter_min = m.minimize;
			gl_filter_max = m.maximize;
			RB_ApplyTextureMode();
			return;
		}
	}
	ri.Printf(PRINT_WARNING, "bad texture filter name '%s'\n", mode);
}

// Counts base-level texels of the images used in the current frame, not bytes.
int R_SumOfUsedImages(void) {
	int total = 0;
	for (int i = 0; i < tr.numImages; i++) {
		if (tr.images[i]->frameUsed == tr.frameCount)
			total += tr.images[i]->uploadWidth * tr.images[i]->uploadHeight;
	}
	return total;
}

void R_ImageList_f(void) {
	ri.Printf(PRINT_ALL, "\n -n- --w-- --h-- type  -size- --name-------\n");
	int64_t total = 0;
	for (int i = 0; i < tr.numImages; i++) {
		const renderImage_t *image = tr.images[i];
		const char *label;
		int64_t size = (int64_t)image->uploadWidth * image->uploadHeight;
		if (rb_library.imageFormat) {
			int halfBytes;
			rb_library.imageFormat(image, &label, &halfBytes);
			// Sizes come in half bytes per pixel so that formats under one byte work: 256x256 with
			// 1 gives 32768 bytes.
			size = size * halfBytes / 2;
		} else switch (image->format) {
		case IMAGE_FORMAT_RGBA8:
			label = "RGBA ";
			size *= 4;
			break;
		case IMAGE_FORMAT_BGRA8:
			label = "BGRA ";
			size *= 4;
			break;
		case IMAGE_FORMAT_RGBA4:
			label = "RGBA ";
			size *= 2;
			break;
		case IMAGE_FORMAT_RGB5A1:
			label = "RGB  ";
			size *= 2;
			break;
		default:
			label = "???? ";
			break;
		}
		// A rough allowance for the smaller levels, which is why the total is printed as
		// approximate.
		if (image->flags & IMAGE_MIPMAP)
			size += size / 2;
		total += size;
		int64_t shown = size;
		const char *unit = "b ";
		// Rounds up and changes unit from 2048 on: a mipmapped 1024x1024 RGBA image counts 6291456
		// bytes, then 6144 kb, and is shown as 6Mb.
		if (shown >= 2048) {
			shown = (shown + 1023) >> 10;
			unit = "kb";
			if (shown >= 2048) {
				shown = (shown + 1023) >> 10;
				unit = "Mb";
			}
		}
		char name[MAX_YPATH * 2 + 8];
		if (Y_stricmp(image->name, image->fileName))
			Com_sprintf(name, sizeof(name), "%s => ^3%s", image->name, image->fileName);
		else
			Y_strncpyz(name, image->name, sizeof(name));
		ri.Printf(PRINT_ALL, " %3i %5i %5i %s %4i%s %s\n", i, image->uploadWidth, image->uploadHeight, label, (int)shown,
		          unit, name);
	}
	ri.Printf(PRINT_ALL, " -----------------------\n");
	ri.Printf(PRINT_ALL, " approx %i kbytes\n", (int)((total + 1023) / 1024));
	ri.Printf(PRINT_ALL, " %i total images\n\n", tr.numImages);
}

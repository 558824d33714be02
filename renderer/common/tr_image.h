// tr_image.h: the image registry's records and entries (tr_image.cpp) and the file decoders
// (tr_image_png/tga/bmp/pcx/jpg.cpp). Images are registered by name, prepared on the
// processor (power-of-two rounding, size limits, picmip, light tables, mip chain) and handed
// to the library's device through RB_UploadImage (tr_library.h). Included by tr_local.h.
#pragma once

#include <vulkan/vulkan_core.h>

#include "shared/y_shared.h"

constexpr int MAX_DRAWIMAGES = 2048;
constexpr int IMAGE_HASH_SIZE = 1024;
constexpr int MAX_CINEMATIC_SCRATCH = 16;
constexpr int MAX_RESAMPLE_WIDTH = 2048;  // ResampleTexture's column tables
// The most pixels a decoder accepts (width x height x 4 then fits in 31 bits).
constexpr int64_t MAX_IMAGE_PIXELS = 0x1FFFFFFF;

// Image flags, chosen by the caller.
constexpr int IMAGE_MIPMAP = 0x0001;           // mip chain down to 1x1; gamma and intensity
constexpr int IMAGE_PICMIP = 0x0002;           // r_picMip reduces the size
constexpr int IMAGE_CLAMP_TO_EDGE = 0x0004;
constexpr int IMAGE_CLAMP_TO_BORDER = 0x0008;  // wins over clamp to edge
constexpr int IMAGE_NO_COMPRESSION = 0x0010;   // read by the OpenGL library only
constexpr int IMAGE_NO_LIGHT_SCALE = 0x0020;   // neither gamma nor intensity
constexpr int IMAGE_LIGHTMAP = 0x0040;         // always uploaded as RGBA8
constexpr int IMAGE_NO_SCALE = 0x0080;         // no rounding to powers of two
constexpr int IMAGE_CINEMATIC = 0x0100;
constexpr int IMAGE_COLOR_SHIFT = 0x0200;      // R_ColorShiftLightingBytes before anything else

// Upload formats (the device's format numbers).
constexpr int IMAGE_FORMAT_RGBA8 = VK_FORMAT_R8G8B8A8_UNORM;          // 37
constexpr int IMAGE_FORMAT_BGRA8 = VK_FORMAT_B8G8R8A8_UNORM;          // 44
constexpr int IMAGE_FORMAT_RGBA4 = VK_FORMAT_B4G4R4A4_UNORM_PACK16;   // 3
constexpr int IMAGE_FORMAT_RGB5A1 = VK_FORMAT_A1R5G5B5_UNORM_PACK16;  // 8

// Sampler address modes of wrapMode.
constexpr int IMAGE_WRAP_REPEAT = VK_SAMPLER_ADDRESS_MODE_REPEAT;                    // 0
constexpr int IMAGE_WRAP_CLAMP_TO_EDGE = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;      // 2
constexpr int IMAGE_WRAP_CLAMP_TO_BORDER = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;  // 3

// One registered image, on the hunk with its names right behind it.
struct renderImage_t {
	char *name;                // as registered (at most 63 characters)
	char *fileName;            // the file's last path component, or the same text as name
	renderImage_t *next;       // the next image of its hash bucket
	int width, height;         // the source pixels
	int uploadWidth, uploadHeight;  // level 0 as uploaded
	int flags;
	int frameUsed;             // tr.frameCount when last bound
	int format;                // IMAGE_FORMAT_
	int wrapMode;              // IMAGE_WRAP_
	int index;                 // its place in tr.images
	// The device's objects (null until the library's upload makes them).
	VkImage handle;
	VkImageView view;
	VkDescriptorSet descriptor;
};

// ---- The registry (tr_image.cpp) --------------------------------------------------------------

// The image registered under name, loaded and created when missing (the named extension
// first, then png, tga, jpg, jpeg, pcx, bmp); null when no file loads. A name of 64
// characters or more and a full table are drop errors, raised before anything is loaded.
renderImage_t *R_FindImageFile(const char *name, int flags);
// Creates, prepares and uploads an image from width x height RGBA8 pixels (null: black
// and fully transparent); never changes the caller's pixels. Drop errors: a name of 64
// characters or more, a full table, a resample wider than 2048 pixels; all checked before
// anything is allocated.
renderImage_t *R_CreateImage(const char *name, const char *fileName, const byte *pic, int width, int height,
                             int flags);
// Empties the hash, builds the colour tables and the built-in images (from R_Init).
void R_InitImages(void);
// The built-in images: *default, *black, *white, *identityLight, *dlight, *fog.
void R_CreateBuiltinImages(void);
// Waits for the device and destroys every image; the table, the count and the scratch
// slots are emptied (the records stay on the hunk until it is cleared).
void R_DeleteTextures(void);
// Rebuilds the overbright values, the gamma and intensity tables, and applies the gamma
// (post-processing or the device ramp through import slot 50).
void R_SetColorMappings(void);
// Applies a texture filter mode by name; an unknown name warns and keeps the old mode.
void GL_TextureMode(const char *mode);
// Replaces every byte of a buffer through the gamma table (unless the device applies it).
void R_GammaCorrect(byte *buffer, int bufSize);
// The console command listImages.
void R_ImageList_f(void);

// ---- Texture preparation (tr_image.cpp), exposed for the libraries and tests ----------------

// The size an image of width x height is prepared at before picmip: powers of two unless
// IMAGE_NO_SCALE (halved where r_roundImagesDown is set and the side was not already a
// power), then both sides halved, never below 1, while either exceeds maxSize (no limit
// when maxSize is below 1).
void R_ImageTargetSize(int width, int height, int flags, int maxSize, bool roundDown, int *outWidth,
                       int *outHeight);
// The upload size from the target size: both sides shifted right by picMip when
// IMAGE_PICMIP is set and picmip applies (a world map is loading, or r_noMip is 0); at least 1.
void R_ImagePicmipSize(int width, int height, int flags, int picMip, bool applies, int *outWidth, int *outHeight);
// Bilinear-ish resample of RGBA8 pixels (four samples per output pixel). outWidth above
// MAX_RESAMPLE_WIDTH is the drop error "ResampleTexture: max width".
void ResampleTexture(const byte *in, int inWidth, int inHeight, byte *out, int outWidth, int outHeight);
// Halves an RGBA8 image (each side at least 1); out may be in. The weighted 1-2-2-1
// filter, or the 2x2 box with r_simpleMipMaps; sides of 1 average neighbour pairs.
void R_MipMap(byte *out, const byte *in, int width, int height);
void R_MipMapFilter(byte *out, const byte *in, int width, int height, bool simple);
// Converts an image's RGBA8 pixels (count bytes, the whole mip chain) to its format: the
// same bytes for RGBA8 (4 bytes a pixel), a new buffer otherwise (temporary hunk memory,
// freed by the caller with ri.Hunk_FreeTempMemory when it is not pixels).
byte *resample_image_data(const renderImage_t *image, byte *pixels, int count, int *bytesPerPixel);
// The colour shift of lightmap bytes (in and out may be the same four bytes).
void R_ColorShiftLightingBytes(const byte in[4], byte out[4]);

// Tables rebuilt by R_SetColorMappings, and the filter mode GL_TextureMode chose
// (minification 0..5 in the order of the mode table; magnification 0 nearest, 1 linear).
extern byte s_gammatable[256];
extern byte s_intensitytable[256];
extern int gl_filter_min;
extern int gl_filter_max;

// ---- Decoders ----------------------------------------------------------------------------------
// Each reads the whole file through import slot 28 and yields width x height RGBA8 pixels
// (rows top to bottom) from import slot 7, or leaves *pic null. PNG fails silently (but
// for the size warning), PCX with a printed message, TGA and BMP with drop errors; every
// failure first releases what the decoder allocated.
void R_LoadPNG(const char *name, byte **pic, int *width, int *height);
void R_LoadTGA(const char *name, byte **pic, int *width, int *height);
void R_LoadBMP(const char *name, byte **pic, int *width, int *height);
void R_LoadPCX(const char *name, byte **pic, int *width, int *height);
// Handed to the client's JPEG reader, import slot 40.
void R_LoadJPG(const char *name, byte **pic, int *width, int *height);
// The decoders' drop error: releases the picture (when given) and the file first.
[[noreturn]] void R_DecoderError(void *file, byte *pic, const char *fmt, ...) LF_PRINTF(3, 4);

// tr_image.cpp: the OpenGL library's textures. The front end's registry prepares every
// image on the processor (power-of-two rounding, the size limit, picmip, the light
// tables and the mip chain); here each prepared image becomes a GL texture: its internal
// format is chosen from its flags, its texels and the compression the driver offers, it
// is made on texture unit 1 when it is a lightmap and multitexture is usable (unit 0
// otherwise), every level is uploaded, and its filters and wrap modes are set. Also the
// rectangle updates of lightmap atlases, the filter mode change, texture deletion and what the
// image list shows of the GL formats.

#include "renderer/opengl/tr_gl.h"

glImage_t gl_images[MAX_DRAWIMAGES];

glImage_t *GL_Image(const renderImage_t *image) {
	if (!image || image->index < 0 || image->index >= MAX_DRAWIMAGES)
		return nullptr;
	return &gl_images[image->index];
}

// The texture modes by the front end's index (tr_image.cpp's mode table).
static const GLint glFilterMin[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                    GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};

int GL_FilterMin(void) {
	return gl_filter_min >= 0 && gl_filter_min < 6 ? glFilterMin[gl_filter_min] : GL_LINEAR_MIPMAP_NEAREST;
}

int GL_FilterMax(void) {
	return gl_filter_max == 0 ? GL_NEAREST : GL_LINEAR;
}

int GL_ChooseInternalFormat(const renderImage_t *image, const byte *pixels, int numPixels) {
	const int flags = image->flags;
	if (flags & (IMAGE_LIGHTMAP | IMAGE_CINEMATIC))
		return GL_RGB;
	bool opaque = pixels != nullptr;
	for (int i = 0; opaque && i < numPixels; i++)
		opaque = pixels[i * 4 + 3] == 255;
	const int bits = r_textureBits->integer;
	if (!opaque)
		return bits == 16 ? GL_RGBA4 : bits == 32 ? GL_RGBA8 : GL_RGBA;
	if (!(flags & IMAGE_NO_COMPRESSION)) {
		if (glConfig.textureCompression == 2)
			return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
		if (glConfig.textureCompression == 1)
			return GL_RGB4_S3TC;
	}
	return bits == 16 ? GL_RGB5 : bits == 32 ? GL_RGB8 : GL_RGB;
}

// The unit an image lives on, selected; returns the unit that was active before.
static int GL_SelectImageUnit(const glImage_t *gi) {
	const int previous = glState.currenttmu;
	if (yglActiveTextureARB)
		GL_SelectTexture(gi->tmu);
	return previous;
}

// Back to the unit of before, and to the texture that was bound on it when the image's
// own unit was that one.
static void GL_RestoreUnit(int previous, unsigned previousTexture) {
	if (glState.currenttmu == previous)
		GL_BindTexture(previous, previousTexture);
	else
		GL_SelectTexture(previous);
}

static void GL_SetImageFilters(const renderImage_t *image) {
	if (image->flags & IMAGE_MIPMAP) {
		yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_FilterMin());
		yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_FilterMax());
		if (textureFilterAnisotropic)
			yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, maxAnisotropy);
	} else {
		yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
		yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
		if (textureFilterAnisotropic)
			yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1);
	}
}

void RB_UploadImage(renderImage_t *image, byte *pixels, int numLevels) {
	glImage_t *gi = GL_Image(image);
	if (!gi)
		return;
	gi->internalFormat = GL_ChooseInternalFormat(image, pixels, image->uploadWidth * image->uploadHeight);
	gi->texnum = 0;
	yglGenTextures(1, &gi->texnum);
	gi->tmu = yglActiveTextureARB && (image->flags & IMAGE_LIGHTMAP) ? 1 : 0;

	const unsigned previousTexture = glState.currenttextures[glState.currenttmu];
	const int previous = GL_SelectImageUnit(gi);
	// Bound without r_noBind's substitution: the upload must reach this image's texture.
	GL_BindTexture(glState.currenttmu, gi->texnum);

	int w = image->uploadWidth, h = image->uploadHeight;
	const byte *level = pixels;
	for (int l = 0; l < numLevels; l++) {
		yglTexImage2D(GL_TEXTURE_2D, l, gi->internalFormat, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, level);
		if (level)
			level += (size_t)w * h * 4;
		w = w > 1 ? w >> 1 : 1;
		h = h > 1 ? h >> 1 : 1;
	}
	GL_SetImageFilters(image);
	GLint wrap = GL_REPEAT;
	if (image->flags & IMAGE_CLAMP_TO_BORDER)
		wrap = GL_CLAMP_TO_BORDER;
	else if (image->flags & IMAGE_CLAMP_TO_EDGE)
		wrap = gl_clamp_mode;
	yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
	yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);

	GL_RestoreUnit(previous, previousTexture);
	GL_CheckErrors();
}

void R_UploadSubImage(const byte *pic, int x, int y, int width, int height, renderImage_t *image) {
	const glImage_t *gi = GL_Image(image);
	if (!gi || !gi->texnum || !pic || width < 1 || height < 1)
		return;
	const unsigned previousTexture = glState.currenttextures[glState.currenttmu];
	const int previous = GL_SelectImageUnit(gi);
	GL_BindTexture(glState.currenttmu, gi->texnum);
	yglTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pic);
	if (image->flags & IMAGE_MIPMAP) {
		// The levels below from the rectangle itself, halved in one temporary block.
		byte *work = (byte *)ri.Hunk_AllocateTempMemory(width * height * 4);
		memcpy(work, pic, (size_t)width * height * 4);
		for (int l = 1; width > 1 || height > 1; l++) {
			R_MipMap(work, work, width, height);
			width = width > 1 ? width >> 1 : 1;
			height = height > 1 ? height >> 1 : 1;
			x >>= 1;
			y >>= 1;
			yglTexSubImage2D(GL_TEXTURE_2D, l, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, work);
		}
		ri.Hunk_FreeTempMemory(work);
	}
	GL_RestoreUnit(previous, previousTexture);
	GL_CheckErrors();
}

void RB_ApplyTextureMode(void) {
	if (!yglTexParameteri)
		return;  // registered before a window exists: the filters apply at upload
	for (int i = 0; i < tr.numImages; i++) {
		renderImage_t *image = tr.images[i];
		const glImage_t *gi = GL_Image(image);
		if (!gi || !gi->texnum || !(image->flags & IMAGE_MIPMAP))
			continue;
		GL_BindTexture(glState.currenttmu, gi->texnum);
		yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_FilterMin());
		yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_FilterMax());
	}
}

// Frames are not drawn off-screen in this library: the front end sets the display's ramp.
void RB_ApplyGammaPostProcess(void) {
}

void RB_DeleteImages(void) {
	for (int i = 0; i < tr.numImages; i++) {
		glImage_t *gi = GL_Image(tr.images[i]);
		if (gi && gi->texnum)
			yglDeleteTextures(1, &gi->texnum);
		if (gi)
			*gi = glImage_t{};
	}
	if (yglActiveTextureARB) {
		for (int unit = glConfig.numTextureUnits - 1; unit >= 0; unit--) {
			GL_SelectTexture(unit);
			yglBindTexture(GL_TEXTURE_2D, 0);
		}
	} else {
		yglBindTexture(GL_TEXTURE_2D, 0);
	}
	for (unsigned &t : glState.currenttextures)
		t = 0;
}

void GL_ImageFormat(const renderImage_t *image, const char **label, int *halfBytes) {
	const glImage_t *gi = GL_Image(image);
	switch (gi ? gi->internalFormat : 0) {
	case GL_RGB:
	case GL_RGB5:
	case GL_RGB8:
		*label = "RGB  ";
		*halfBytes = 6;
		break;
	case GL_RGBA:
	case GL_RGBA4:
	case GL_RGBA8:
		*label = "RGBA ";
		*halfBytes = 8;
		break;
	case GL_RGB4_S3TC:
		*label = "S3TC ";
		*halfBytes = 1;
		break;
	case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
	case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
		*label = "DXT1 ";
		*halfBytes = 1;
		break;
	default:
		*label = "???? ";
		*halfBytes = 2;
		break;
	}
}

void GL_LightmapAtlasDone(int atlas, const renderImage_t *image) {
	const glImage_t *gi = GL_Image(image);
	ri.Printf(PRINT_DEVELOPER, "lightmaps[%i]=%i\n", atlas, gi ? (int)gi->texnum : 0);
}

// tr_fbo.cpp: off-screen drawing for the OpenGL library. With r_fbo set (and programs and
// framebuffer objects present) every frame is drawn into framebuffer records; the present
// runs the gamma program over the finished frame on its way to the window. Also the render
// size and letterbox blit, the multisampled scene buffer with its sample-count fall-back,
// the two-name bind cache, the screen map (the first view shrunk and blurred for stages that
// sample the screen), bloom (levels of halving records blurred by the ARB programs, with the
// lens reflection), and GL value names for messages.

#include <math.h>

#include "renderer/common/tr_local.h"
#include "renderer/opengl/tr_fbo.h"
#include "renderer/opengl/tr_gl.h"

// Draws frames into off-screen records and carries them to the window. YGL_InitARB settles the
// render size and YGL_InitFBO builds the records; FBO_BindMain then aims drawing at the scene
// target. At the end FBO_PostProcess resolves the samples if blitMSfbo is still set, tries the
// bloom, and otherwise runs the gamma program itself. The steps hand the picture on through
// fboReadIndex, the record a later step should read. fboEnabled is set only once the full set of
// records exists, and most entry points return at once without it.
bool fboEnabled;
// Set by FBO_BindMain when the scene goes to the multisampled buffer, cleared by FBO_BlitMS. While
// it is set, a pass that samples the main record has to call FBO_BlitMS first, or it reads an old
// picture.
bool blitMSfbo;

namespace {

// One framebuffer with its attachments. A zero name means "none", so a zeroed record can be passed
// to FBO_Clean. multiSampled decides whether the two attachment names are deleted as renderbuffers
// or as textures.
struct fboRecord_t {
	GLuint fbo;
	GLuint color;         // texture, or renderbuffer when multisampled
	GLuint depthStencil;  // texture, or renderbuffer when multisampled
	GLint width, height;
	GLboolean multiSampled;
};

// Five fixed records and two for each of up to eight bloom levels: 5 + 2 * 8 = 21. Raising
// MAX_BLOOM_LEVELS needs a larger count here, as Level() does not check its index.
constexpr int FBO_COUNT = 21;
constexpr int FBO_MAIN = 0, FBO_POST = 1, FBO_SCREENMAP = 2, FBO_SCREENMAP_BLUR = 3, FBO_CAPTURE = 4;

fboRecord_t frameBuffers[FBO_COUNT];
fboRecord_t frameBufferMS;
bool frameBufferMultiSampling;
// One depth texture shared by the single-sampled records that ask for depth. The first such record
// creates it at its own size, so the others must have the same size. YGL_DoneFBO deletes it, not
// FBO_Clean.
GLuint commonDepthStencil;
GLint fboInternalFormat = GL_RGBA8;
GLint fboTextureFormat = GL_RGBA, fboTextureType = GL_UNSIGNED_BYTE;
// Index of the record that holds the newest complete picture: the main one after a bind or
// resolve, FBO_POST after the gamma pass, FBO_BLOOM after a bloom kept off-screen. FBO_PostProcess
// and FBO_BlitSS read from it.
int fboReadIndex;

int windowWidth, windowHeight;
bool windowAdjusted;  // the render size differs from the window
fboBlitRect_t blit;
// How many of the coming presents still clear the whole window. The blit alone would never write
// the bars outside its rectangle.
int blitClear;
bool superSampled;

// The framebuffers bound for reading and for drawing; -1 so that the first bind reaches GL.
GLint boundRead = -1, boundDraw = -1;

// Binding GL_FRAMEBUFFER sets both the read and the draw target, so both cached names change
// together. Framebuffer binds have to go through these three helpers: a direct GL call would leave
// the cache stale and a later bind would be skipped.
void BindBoth(GLuint fbo) {
	if (boundRead != (GLint)fbo || boundDraw != (GLint)fbo) {
		yglBindFramebuffer(GL_FRAMEBUFFER, fbo);
		boundRead = boundDraw = (GLint)fbo;
	}
}

void BindRead(GLuint fbo) {
	if (boundRead != (GLint)fbo) {
		yglBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
		boundRead = (GLint)fbo;
	}
}

void BindDraw(GLuint fbo) {
	if (boundDraw != (GLint)fbo) {
		yglBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
		boundDraw = (GLint)fbo;
	}
}

// The programs are required as well as the framebuffer functions, since a frame drawn off-screen
// reaches the window through a fragment program.
bool Available(void) {
	return yglGenFramebuffers != nullptr && programCompiled;
}

void ClearBound(bool depth) {
	yglClearColor(0, 0, 0, 1);
	yglClear(GL_COLOR_BUFFER_BIT | (depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
}

// Chooses the depth layout from r_stencilBits for creating, attaching and detaching alike.
// FBO_Clean asks again for the attachment point, so the setting must hold its value while records
// exist.
void DepthFormat(GLenum *internal, GLenum *format, GLenum *type, GLenum *attachment) {
	if (r_stencilBits->integer) {
		*internal = GL_DEPTH24_STENCIL8;
		*format = GL_DEPTH_STENCIL;
		*type = GL_UNSIGNED_INT_24_8;
		*attachment = GL_DEPTH_STENCIL_ATTACHMENT;
	} else {
		*internal = GL_DEPTH_COMPONENT32;
		*format = GL_DEPTH_COMPONENT;
		*type = GL_FLOAT;
		*attachment = GL_DEPTH_ATTACHMENT;
	}
}

// Frees a record and zeroes it, so a second call does nothing. It also serves records that failed
// half-way through creation, which is why each name is tested by itself.
void FBO_Clean(fboRecord_t *fb) {
	if (fb->fbo) {
		BindBoth(fb->fbo);
		if (fb->multiSampled) {
			if (fb->color)
				yglDeleteRenderbuffers(1, &fb->color);
			if (fb->depthStencil)
				yglDeleteRenderbuffers(1, &fb->depthStencil);
		} else {
			if (fb->color) {
				yglFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
				yglDeleteTextures(1, &fb->color);
			}
			if (fb->depthStencil) {
				GLenum internal, format, type, attachment;
				DepthFormat(&internal, &format, &type, &attachment);
				yglFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
				// The shared depth texture is only detached here, because other records may still
				// be using it.
				if (fb->depthStencil != commonDepthStencil)
					yglDeleteTextures(1, &fb->depthStencil);
			}
		}
		// GL falls back to framebuffer 0 when a bound one is deleted, and the cache would not
		// notice. Binding 0 first keeps the two in step, also if GL hands out the same name again
		// later.
		BindBoth(0);
		yglDeleteFramebuffers(1, &fb->fbo);
	}
	*fb = fboRecord_t{};
}

// The pixel format and type that go with an internal format, asked of GL where it can tell.
void TextureFormat(GLint internal, GLint *format, GLint *type) {
	const bool wide = internal == GL_RGBA12 || internal == GL_RGBA16;
	// The image format and type queries belong to OpenGL 4.3. Where they are missing or raise an
	// error, the plain RGBA choice at the end is used, with shorts for the 12 and 16 bit formats
	// and bytes for the rest.
	if (yglGetInternalformativ && gl_version > 42) {
		GLint f = 0, t = 0;
		// Older errors are drained first, so that the check after the queries speaks for the
		// queries alone.
		while (yglGetError() != GL_NO_ERROR) {
		}
		yglGetInternalformativ(GL_TEXTURE_2D, internal, GL_TEXTURE_IMAGE_FORMAT, 1, &f);
		yglGetInternalformativ(GL_TEXTURE_2D, internal, GL_TEXTURE_IMAGE_TYPE, 1, &t);
		if (yglGetError() == GL_NO_ERROR) {
			*format = f ? f : GL_RGBA;
			*type = t == GL_UNSIGNED_NORMALIZED ? (wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE) : t;
			return;
		}
	}
	*format = GL_RGBA;
	*type = wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
}

// Builds a colour texture, attaches it and, on request, the shared depth texture. On failure it
// prints a warning, cleans the record and returns false; on success the record is cleared and
// framebuffer 0 is bound. The out pointers may be null, and they are filled before success is
// known.
bool FBO_Create(fboRecord_t *fb, int index, int width, int height, bool depthStencil, GLint *outFormat,
                GLint *outType) {
	fb->multiSampled = GL_FALSE;
	fb->depthStencil = 0;
	yglGenTextures(1, &fb->color);
	GL_BindTexture(glState.currenttmu, fb->color);
	yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_clamp_mode);
	yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_clamp_mode);
	// The first five records follow the format picked from r_hdr; the bloom levels use 10 bits a
	// colour channel whatever that setting is.
	const GLint internal = index <= FBO_CAPTURE ? fboInternalFormat : GL_RGB10_A2;
	GLint format, type;
	TextureFormat(internal, &format, &type);
	yglTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, (GLenum)format, (GLenum)type, nullptr);
	if (outFormat)
		*outFormat = format;
	if (outType)
		*outType = type;
	yglGenFramebuffers(1, &fb->fbo);
	BindBoth(fb->fbo);
	yglFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fb->color, 0);
	if (depthStencil) {
		GLenum dInternal, dFormat, dType, attachment;
		DepthFormat(&dInternal, &dFormat, &dType, &attachment);
		if (!commonDepthStencil) {
			yglGenTextures(1, &commonDepthStencil);
			GL_BindTexture(glState.currenttmu, commonDepthStencil);
			yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
			yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
			yglTexImage2D(GL_TEXTURE_2D, 0, (GLint)dInternal, width, height, 0, dFormat, dType, nullptr);
		}
		fb->depthStencil = commonDepthStencil;
		yglFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, commonDepthStencil, 0);
	}
	// The unit is released before the check, so that FBO_Clean does not delete a texture that is
	// still bound to it.
	GL_BindTexture(glState.currenttmu, 0);
	const GLenum status = yglCheckFramebufferStatus(GL_FRAMEBUFFER);
	// Any error still queued counts against this record, not only those of the calls above.
	// YGL_InitFBO empties the queue before it creates the first one.
	const GLenum error = yglGetError();
	if (status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR) {
		ri.Printf(PRINT_WARNING, "Failed to create %s (%s:%s) FBO (status %s, error %s)\n", glDefToStr(internal),
		          glDefToStr(format), glDefToStr(type), glDefToStr(status), glDefToStr(error));
		FBO_Clean(fb);
		return false;
	}
	fb->width = width;
	fb->height = height;
	// The texture was allocated without data, so its contents are undefined until this clear.
	ClearBound(depthStencil);
	BindBoth(0);
	return true;
}

// The multisampled scene buffer: false (and nothing left of it) when no sample count works.
// A count is taken when both attachments accept it. A count above the format's own limit
// is GL_INVALID_OPERATION (GL_INVALID_VALUE above the driver's): either skips to the next.
bool CreateMultisampled(int width, int height) {
	fboRecord_t *fb = &frameBufferMS;
	*fb = fboRecord_t{};
	// Set before anything is created, because FBO_Clean relies on it to delete renderbuffers and
	// not textures.
	fb->multiSampled = GL_TRUE;
	GLenum dInternal, dFormat, dType, attachment;
	DepthFormat(&dInternal, &dFormat, &dType, &attachment);
	yglGenFramebuffers(1, &fb->fbo);
	BindBoth(fb->fbo);
	yglGenRenderbuffers(1, &fb->color);
	yglGenRenderbuffers(1, &fb->depthStencil);
	// Odd requests are rounded up to even ones: 1 becomes 2 and 5 becomes 6. The loop then goes
	// down in twos, so a request for 5 tries 6, 4 and 2.
	int samples = r_ext_multisample->integer + (r_ext_multisample->integer & 1);
	GLenum error = GL_NO_ERROR;
	for (; samples >= 2; samples -= 2) {
		while (yglGetError() != GL_NO_ERROR) {
		}
		yglBindRenderbuffer(GL_RENDERBUFFER, fb->color);
		yglRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, (GLenum)fboInternalFormat, width, height);
		error = yglGetError();
		if (error == GL_NO_ERROR) {
			yglBindRenderbuffer(GL_RENDERBUFFER, fb->depthStencil);
			yglRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, dInternal, width, height);
			error = yglGetError();
		}
		// Success leaves the loop here, and so does an error that a lower count is not expected to
		// cure, such as running out of memory. If all counts are refused, samples ends at 0 and
		// the test below fails.
		if (error != GL_INVALID_VALUE && error != GL_INVALID_OPERATION)
			break;
		ri.Printf(PRINT_VERBOSE, "...%ix MSAA is not available\n", samples);
	}
	bool ok = samples >= 2 && error == GL_NO_ERROR;
	if (ok) {
		ri.Printf(PRINT_ALL, "...using %ix MSAA\n", samples);
		yglFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fb->color);
		yglFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, fb->depthStencil);
		error = yglGetError();
		const GLenum status = yglCheckFramebufferStatus(GL_FRAMEBUFFER);
		if (status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR) {
			ri.Printf(PRINT_WARNING, "Failed to create MS FBO (status %s, error %s)\n", glDefToStr(status),
			          glDefToStr(error));
			ok = false;
		}
	}
	yglBindRenderbuffer(GL_RENDERBUFFER, 0);
	if (!ok) {
		FBO_Clean(fb);
		return false;
	}
	fb->width = width;
	fb->height = height;
	ClearBound(true);
	BindBoth(0);
	return true;
}

void BindRecordTexture(int index) {
	GL_SelectTexture(0);
	GL_BindTexture(0, frameBuffers[index].color);
}

// One quad over the 2D projection's area.
void RenderQuad(int width, int height) {
	const float w = (float)width, h = (float)height;
	const float xyz[4][3] = {{0, 0, 0}, {w, 0, 0}, {0, h, 0}, {w, h, 0}};
	static const float st[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
	GL_ClientState(0, CLS_TEXCOORD_ARRAY);
	yglTexCoordPointer(2, GL_FLOAT, 0, st);
	yglVertexPointer(3, GL_FLOAT, 0, xyz);
	yglDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Loads local parameter 0 with the exponent three times and the overbright factor in the fourth
// place. FBO_Bloom fills the same slot in the same way for its combined program.
void GammaProgram(float g, float k) {
	GL_ProgramEnable(PROGRAM_GAMMA);
	yglProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, g, g, g, k);
}

// Bloom's levels: records 5 + 2i and 6 + 2i, halving from the render size.
constexpr int FBO_BLOOM = 5, MAX_BLOOM_LEVELS = 8;
// The levels are made by the first bloom that needs them, not at start-up, and are kept until
// FBO_CleanBloom or YGL_DoneFBO.
bool fboBloomInited;
// Levels really created. It can be lower than r_bloom_passes when the picture gets too small to
// halve again, so the loops over levels must use this number.
int fboBloomPasses;

fboRecord_t *Level(int i, int second) {
	return &frameBuffers[FBO_BLOOM + 2 * i + second];
}

void FBO_CleanBloom(void) {
	for (int i = FBO_BLOOM; i < FBO_COUNT; i++)
		FBO_Clean(&frameBuffers[i]);
	fboBloomInited = false;
	fboBloomPasses = 0;
}

// Makes two equal records for each level. A 1920 x 1080 frame gives 1920 x 1080, 960 x 540, 480 x
// 270 and so on. When it returns false some levels may already exist, and the caller has to run
// FBO_CleanBloom.
bool CreateBloomLevels(void) {
	const int wanted = r_bloom_passes->integer;
	if (glConfig.numTextureUnits < wanted) {
		ri.Printf(PRINT_WARNING, "...not enough texture units (%i) for %i-pass bloom\n", glConfig.numTextureUnits,
		          wanted);
		return false;
	}
	int w = glConfig.vidWidth, h = glConfig.vidHeight;
	fboBloomPasses = 0;
	for (int i = 0; i < wanted && i < MAX_BLOOM_LEVELS; i++) {
		if (!FBO_Create(Level(i, 0), FBO_BLOOM + 2 * i, w, h, i == 0, nullptr, nullptr) ||
		    !FBO_Create(Level(i, 1), FBO_BLOOM + 2 * i + 1, w, h, false, nullptr, nullptr))
			return false;
		fboBloomPasses++;
		// A side of 3 or less ends the chain after this level, so that no later halving can reach
		// zero.
		if (w <= 3 || h <= 3)
			break;
		w /= 2;
		h /= 2;
	}
	ri.Printf(PRINT_VERBOSE, "...%i bloom passes\n", fboBloomPasses);
	ri.Printf(PRINT_VERBOSE, "...bloom framebuffers created\n");
	return true;
}

// Draws the bound textures into a record (or the window) over its whole size.
void DrawInto(const fboRecord_t *target, int width, int height) {
	BindBoth(target ? target->fbo : 0);
	yglViewport(0, 0, width, height);
	yglScissor(0, 0, width, height);
	RenderQuad(glConfig.vidWidth, glConfig.vidHeight);
}

// The lens reflection: 16 mirrored quads, each larger by 144 pixels a side, in a colour of
// the table at alpha / 16.
void R_Bloom_LensEffect(float alpha) {
	static const float colours[16][3] = {
	    {0.78f, 0.23f, 0.34f}, {0.78f, 0.39f, 0.21f}, {0.78f, 0.59f, 0.21f}, {0.71f, 0.75f, 0.21f},
	    {0.52f, 0.78f, 0.21f}, {0.32f, 0.78f, 0.21f}, {0.21f, 0.78f, 0.28f}, {0.21f, 0.78f, 0.47f},
	    {0.21f, 0.77f, 0.66f}, {0.21f, 0.67f, 0.78f}, {0.21f, 0.47f, 0.78f}, {0.21f, 0.28f, 0.78f},
	    {0.35f, 0.21f, 0.78f}, {0.53f, 0.21f, 0.78f}, {0.72f, 0.21f, 0.78f}, {0.75f, 0.21f, 0.59f}};
	static float xyz[96][3], st[96][2], rgba[96][4];
	const float w = (float)glConfig.vidWidth, h = (float)glConfig.vidHeight;
	for (int n = 0; n < 16; n++) {
		// Offsets run from 144 to 2304 in render-size units. In a quarter-size record the first
		// quad's 144 units cover about 36 pixels.
		const float d = 144.0f * (float)(n + 1);
		// Two triangles; the corner at (-d, -d) samples (1, 0), the opposite one (0, 1).
		const float corners[6][4] = {{-d, -d, 1, 0}, {w + d, -d, 0, 0}, {-d, h + d, 1, 1},
		                             {-d, h + d, 1, 1}, {w + d, -d, 0, 0}, {w + d, h + d, 0, 1}};
		for (int v = 0; v < 6; v++) {
			const int i = n * 6 + v;
			xyz[i][0] = corners[v][0];
			xyz[i][1] = corners[v][1];
			xyz[i][2] = 0;
			st[i][0] = corners[v][2];
			st[i][1] = corners[v][3];
			rgba[i][0] = colours[n][0];
			rgba[i][1] = colours[n][1];
			rgba[i][2] = colours[n][2];
			// The quads are added up, so a sixteenth each keeps their total weight at alpha.
			rgba[i][3] = alpha * 0.0625f;
		}
	}
	GL_ClientState(0, CLS_TEXCOORD_ARRAY | CLS_COLOR_ARRAY);
	yglTexCoordPointer(2, GL_FLOAT, 0, st);
	yglColorPointer(4, GL_FLOAT, 0, rgba);
	yglVertexPointer(3, GL_FLOAT, 0, xyz);
	yglDrawArrays(GL_TRIANGLES, 0, 96);
	GL_ClientState(0, 0);
}

// Blurs a level's first record through its second and back.
void BlurLevel(int i) {
	fboRecord_t *first = Level(i, 0), *second = Level(i, 1);
	ARB_ProgramEnableExt(programs[PROGRAM_PASS_VP], programs[PROGRAM_BLUR]);
	GL_BindTexture(0, first->color);
	ARB_BlurParams(first->width, first->height, blurTaps, true);
	DrawInto(second, second->width, second->height);
	GL_BindTexture(0, second->color);
	ARB_BlurParams(first->width, first->height, blurTaps, false);
	DrawInto(first, first->width, first->height);
}

}  // namespace

// Picks the window rectangle and filter for the final blit. Equal sizes are copied pixel for
// pixel. Modes 1 and 3 stretch over the whole window, 2 and 4 keep the picture's shape with bars;
// 1 and 2 use the nearest pixel, 3 and 4 filter.
fboBlitRect_t FBO_BlitRect(int winWidth, int winHeight, int renderWidth, int renderHeight, int mode) {
	fboBlitRect_t r = {0, 0, winWidth, winHeight, GL_LINEAR};
	if (renderWidth == winWidth && renderHeight == winHeight) {
		r.filter = GL_NEAREST;
		return r;
	}
	if (mode <= 0)
		return r;  // supersampling alone: the whole window, filtered
	if (mode == 2 || mode == 4) {
		const float winAspect = (float)winWidth / (float)winHeight;
		const float renderAspect = (float)renderWidth / (float)renderHeight;
		if (winAspect >= renderAspect) {
			// Bars left and right: a 640 x 480 picture in a 1920 x 1080 window is scaled by 2.25
			// to 1440 wide, so cut is (1920 - 1440) / 2 = 240 and x runs from 240 to 1680.
			const int cut = (int)(((float)winWidth - (float)renderWidth * ((float)winHeight / (float)renderHeight)) * 0.5f);
			r.x0 += cut;
			r.x1 -= cut;
		} else {
			// Bars above and below: 1280 x 720 in a 1280 x 1024 window keeps its scale of 1, so
			// cut is (1024 - 720) / 2 = 152 and y runs from 152 to 872.
			const int cut = (int)(((float)winHeight - ((float)winWidth / (float)renderWidth) * (float)renderHeight) * 0.5f);
			r.y0 += cut;
			r.y1 -= cut;
		}
	}
	r.filter = mode <= 2 ? GL_NEAREST : GL_LINEAR;
	return r;
}

// Names listed here must have different values, or the switch does not compile. Other values come
// back as hexadecimal text.
const char *glDefToStr(GLint value) {
	switch (value) {
#define NAME(x) \
	case x:     \
		return #x;
		NAME(GL_NO_ERROR)
		NAME(GL_INVALID_ENUM)
		NAME(GL_INVALID_VALUE)
		NAME(GL_INVALID_OPERATION)
		NAME(GL_STACK_OVERFLOW)
		NAME(GL_STACK_UNDERFLOW)
		NAME(GL_OUT_OF_MEMORY)
		NAME(GL_BYTE)
		NAME(GL_UNSIGNED_BYTE)
		NAME(GL_SHORT)
		NAME(GL_UNSIGNED_SHORT)
		NAME(GL_INT)
		NAME(GL_UNSIGNED_INT)
		NAME(GL_FLOAT)
		NAME(GL_DOUBLE)
		NAME(GL_RGB)
		NAME(GL_RGBA)
		NAME(GL_BGR)
		NAME(GL_BGRA)
		NAME(GL_UNSIGNED_SHORT_4_4_4_4)
		NAME(GL_UNSIGNED_INT_8_8_8_8)
		NAME(GL_UNSIGNED_INT_10_10_10_2)
		NAME(GL_UNSIGNED_SHORT_4_4_4_4_REV)
		NAME(GL_UNSIGNED_INT_8_8_8_8_REV)
		NAME(GL_UNSIGNED_INT_2_10_10_10_REV)
		NAME(GL_RGBA4)
		NAME(GL_RGBA8)
		NAME(GL_RGB10_A2)
		NAME(GL_RGBA12)
		NAME(GL_RGBA16)
		NAME(GL_R11F_G11F_B10F)
		NAME(GL_UNSIGNED_NORMALIZED)
		NAME(GL_FRAMEBUFFER_COMPLETE)
		NAME(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT)
		NAME(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT)
		NAME(GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER)
		NAME(GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER)
		NAME(GL_FRAMEBUFFER_UNSUPPORTED)
#undef NAME
	default:
		break;
	}
	// Eight buffers used in turn let one message hold several unknown values; the longest one here
	// asks for five. A returned string is overwritten by the eighth unknown value after it, so it
	// must not be kept.
	static char buffers[8][32];
	static int next;
	char *s = buffers[next++ & 7];
	snprintf(s, sizeof(buffers[0]), "0x%04x", (unsigned)value);
	return s;
}

// Puts the module back to "no framebuffers". It can run when nothing was created, and YGL_InitFBO
// uses it both before building and after a failure.
void YGL_DoneFBO(void) {
	fboBloomInited = false;
	fboBloomPasses = 0;
	if (yglGenFramebuffers) {
		FBO_Clean(&frameBufferMS);
		for (int i = 0; i < FBO_COUNT; i++)
			FBO_Clean(&frameBuffers[i]);
		// Deleted after the records and zeroed last: FBO_Clean compares against this name to tell
		// the shared texture from one a record owns.
		if (commonDepthStencil)
			yglDeleteTextures(1, &commonDepthStencil);
	}
	commonDepthStencil = 0;
	fboEnabled = false;
	frameBufferMultiSampling = false;
	blitMSfbo = false;
	rb_facts.offscreen = false;
	rb_facts.captureGamma = false;
	rb_facts.drawsMinimized = false;
}

// Builds all records except the bloom levels, or none: one failure undoes the rest and leaves
// fboEnabled false. The render size must already be settled in glConfig.
void YGL_InitFBO(void) {
	YGL_DoneFBO();
	const int w = glConfig.vidWidth, h = glConfig.vidHeight;
	if (!r_fbo->integer)
		return;
	if (!Available()) {
		ri.Printf(PRINT_WARNING, "...FBO is not available\n");
		return;
	}
	while (yglGetError() != GL_NO_ERROR) {
	}
	blitClear = windowAdjusted ? 2 : 0;
	fboInternalFormat = r_hdr->integer < 0 ? GL_RGBA4 : r_hdr->integer > 0 ? GL_RGBA16 : GL_RGBA8;

	bool ok;
	if (r_ext_multisample->integer > 0 && yglRenderbufferStorageMultisample && CreateMultisampled(w, h)) {
		frameBufferMultiSampling = true;
		// With multisampling the scene has its own depth buffer. The single-sampled records then
		// need depth only for the flares, which read it after a resolve.
		const bool depth = r_flares->integer != 0;
		ok = FBO_Create(&frameBuffers[FBO_MAIN], FBO_MAIN, w, h, depth, &fboTextureFormat, &fboTextureType) &&
		     FBO_Create(&frameBuffers[FBO_POST], FBO_POST, w, h, depth, nullptr, nullptr);
	} else {
		ok = FBO_Create(&frameBuffers[FBO_MAIN], FBO_MAIN, w, h, true, &fboTextureFormat, &fboTextureType) &&
		     FBO_Create(&frameBuffers[FBO_POST], FBO_POST, w, h, true, nullptr, nullptr);
	}
	ok = ok && FBO_Create(&frameBuffers[FBO_SCREENMAP], FBO_SCREENMAP, 128, 64, false, nullptr, nullptr) &&
	     FBO_Create(&frameBuffers[FBO_SCREENMAP_BLUR], FBO_SCREENMAP_BLUR, 128, 64, false, nullptr, nullptr);
	// Supersampled frames need one more record at the undoubled size, which FBO_BlitSS shrinks the
	// picture into.
	if (ok && superSampled)
		ok = FBO_Create(&frameBuffers[FBO_CAPTURE], FBO_CAPTURE, captureWidth, captureHeight, false, nullptr, nullptr);
	if (!ok) {
		YGL_DoneFBO();
		return;
	}
	fboEnabled = true;
	rb_facts.offscreen = true;
	// Captures read the gamma program's output, so the front end must not correct them again.
	rb_facts.captureGamma = true;
	rb_facts.drawsMinimized = true;
	// Must follow the setting of fboEnabled, without which this call does nothing.
	FBO_BindMain();
	ri.Printf(PRINT_VERBOSE, "...using %s (%s:%s) FBO\n", glDefToStr(fboInternalFormat), glDefToStr(fboTextureFormat),
	          glDefToStr(fboTextureType));
}

// On entry glConfig must hold the window's size; from here on it holds the render size. The bind
// cache is reset because the names it remembers may belong to an earlier context, and the programs
// come first because Available() depends on them.
void YGL_InitARB(void) {
	boundRead = boundDraw = -1;
	ARB_UpdatePrograms();
	superSampled = false;
	windowWidth = glConfig.vidWidth;
	windowHeight = glConfig.vidHeight;
	windowAdjusted = false;
	blit = fboBlitRect_t{0, 0, windowWidth, windowHeight, GL_NEAREST};
	if (Available()) {
		if (!r_fbo->integer) {
			if (r_renderScale->integer)
				ri.Printf(PRINT_VERBOSE, "...ignoring r_renderScale due to disabled FBO\n");
		} else {
			if (r_renderScale->integer > 0) {
				glConfig.vidWidth = r_renderWidth->integer;
				glConfig.vidHeight = r_renderHeight->integer;
			}
			// Taken before the doubling below. A 1280 x 720 window with supersampling alone
			// renders at 2560 x 1440, captures at 1280 x 720 and is presented filtered over the
			// whole window.
			captureWidth = glConfig.vidWidth;
			captureHeight = glConfig.vidHeight;
			if (ri.CL_SetScaling)
				ri.CL_SetScaling(1.0f, captureWidth, captureHeight);
			if (r_ext_supersample->integer) {
				glConfig.vidWidth *= 2;
				glConfig.vidHeight *= 2;
				superSampled = true;
				if (ri.CL_SetScaling)
					ri.CL_SetScaling(2.0f, captureWidth, captureHeight);
			}
			blit = FBO_BlitRect(windowWidth, windowHeight, glConfig.vidWidth, glConfig.vidHeight,
			                    r_renderScale->integer);
			windowAdjusted = glConfig.vidWidth != windowWidth || glConfig.vidHeight != windowHeight;
		}
	}
	YGL_InitFBO();
	ri.Cvar_ResetGroup(CVG_RENDERER, true);
}

void YGL_DoneARB(void) {
	YGL_DoneFBO();
	if (programCompiled) {
		ARB_ProgramDisable();
		ARB_DeletePrograms();
	}
}

// Makes the scene target current and marks its samples as unresolved. It is also called after a
// detour such as FBO_CopyScreen, so that what is drawn afterwards gets resolved again.
void FBO_BindMain(void) {
	if (!fboEnabled)
		return;
	if (frameBufferMultiSampling) {
		BindBoth(frameBufferMS.fbo);
		blitMSfbo = true;
	} else {
		BindBoth(frameBuffers[FBO_MAIN].fbo);
		blitMSfbo = false;
	}
	fboReadIndex = FBO_MAIN;
}

// Copies the samples into the main record. GL wants equal rectangles and matching formats for such
// a blit, which holds because both records are made with the same size and the same format
// choices. A depth-only call leaves the colour of the main record untouched.
void FBO_BlitMS(bool depthOnly) {
	const int w = glConfig.vidWidth, h = glConfig.vidHeight;
	BindRead(frameBufferMS.fbo);
	BindDraw(frameBuffers[FBO_MAIN].fbo);
	yglBlitFramebuffer(0, 0, w, h, 0, 0, w, h, depthOnly ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
	// Reads that follow (the flares' depth) see the resolved record, not the samples.
	BindRead(frameBuffers[FBO_MAIN].fbo);
	blitMSfbo = false;
	fboReadIndex = FBO_MAIN;
}

// Scales the doubled frame down to the capture size and leaves the capture record bound for
// reading, so that a following pixel read gets the smaller picture. Without supersampling the
// binding stays as it was.
void FBO_BlitSS(void) {
	if (!fboEnabled || !superSampled)
		return;
	const fboRecord_t *frame = &frameBuffers[fboReadIndex], *capture = &frameBuffers[FBO_CAPTURE];
	BindRead(frame->fbo);
	BindDraw(capture->fbo);
	// Blits are scissored: the window's letterbox rectangle may be smaller than the capture.
	yglScissor(0, 0, capture->width, capture->height);
	yglBlitFramebuffer(0, 0, frame->width, frame->height, 0, 0, capture->width, capture->height,
	                   GL_COLOR_BUFFER_BIT, GL_LINEAR);
	BindRead(capture->fbo);
}

void FBO_BlitToBackBuffer(int index) {
	const fboRecord_t *fb = &frameBuffers[index];
	BindRead(fb->fbo);
	BindDraw(0);
	// glDrawBuffer acts on the framebuffer bound for drawing, so the window has to be bound first.
	yglDrawBuffer(GL_BACK);
	if (windowAdjusted) {
		if (blitClear > 0) {
			blitClear--;
			yglViewport(0, 0, windowWidth, windowHeight);
			yglScissor(0, 0, windowWidth, windowHeight);
			yglClearColor(0, 0, 0, 1);
			yglClear(GL_COLOR_BUFFER_BIT);
		}
		// The blit ignores the viewport but obeys the scissor; a scissor left at another size
		// could cut the picture.
		yglViewport(blit.x0, blit.y0, blit.x1 - blit.x0, blit.y1 - blit.y0);
		yglScissor(blit.x0, blit.y0, blit.x1 - blit.x0, blit.y1 - blit.y0);
	}
	yglBlitFramebuffer(0, 0, fb->width, fb->height, blit.x0, blit.y0, blit.x1, blit.y1, GL_COLOR_BUFFER_BIT,
	                   (GLenum)blit.filter);
	fboReadIndex = index;
}

// The screen map: the first view's picture without its bottom quarter (where a held weapon
// would fill it), shrunk to 128 x 64 and blurred by the 6-tap program both ways.
void FBO_CopyScreen(void) {
	if (!fboEnabled || !programCompiled)
		return;
	const viewParams_t &v = backEnd.viewParams;
	const int w = glConfig.vidWidth, h = glConfig.vidHeight;
	fboRecord_t *map = &frameBuffers[FBO_SCREENMAP], *blur = &frameBuffers[FBO_SCREENMAP_BLUR];
	// The scissor is opened to the full frame before the resolve, since a view's smaller rectangle
	// would clip that blit too.
	yglViewport(0, 0, w, h);
	yglScissor(0, 0, w, h);
	if (blitMSfbo)
		FBO_BlitMS(false);
	BindRead(frameBuffers[FBO_MAIN].fbo);
	BindDraw(map->fbo);
	// GL counts rows from the bottom, so a view 480 high at y = 0 is read from row 120 up to row
	// 480.
	yglBlitFramebuffer(v.viewportX, v.viewportY + v.viewportHeight / 4, v.viewportX + v.viewportWidth,
	                   v.viewportY + v.viewportHeight, 0, 0, map->width, map->height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
	yglMatrixMode(GL_PROJECTION);
	// The 2D projection that DrawInto's quad expects. The view is still in progress here, so its
	// own matrices are put back at the end.
	yglLoadMatrixf(GL_Ortho(0.0f, (float)w, (float)h, 0.0f, 0.0f, 1.0f));
	yglMatrixMode(GL_MODELVIEW);
	yglLoadIdentity();
	GL_Cull(CT_TWO_SIDED);
	yglDisable(GL_CLIP_PLANE0);
	yglColor4f(1, 1, 1, 1);
	GL_State(GLS_DEPTHTEST_DISABLE);
	ARB_ProgramEnableExt(programs[PROGRAM_PASS_VP], programs[PROGRAM_BLUR6]);
	GL_SelectTexture(0);
	GL_BindTexture(0, map->color);
	ARB_BlurParams(map->width, map->height, 6, true);
	DrawInto(blur, blur->width, blur->height);
	GL_BindTexture(0, blur->color);
	ARB_BlurParams(blur->width, blur->height, 6, false);
	DrawInto(map, map->width, map->height);
	GL_ProgramDisable();
	// The view goes on as its surfaces left it: its projection, viewport and scissor, the
	// world's orientation, the scene's target.
	SetViewportAndScissor();
	yglLoadMatrixf(backEnd.viewParams.world.modelMatrix);
	FBO_BindMain();
}

unsigned FBO_ScreenTexture(void) {
	return fboEnabled ? frameBuffers[FBO_SCREENMAP].color : 0;
}

void FBO_PostProcess(void) {
	if (!fboEnabled)
		return;
	// The gamma program gets the inverse of r_gamma and a factor of 2 to the overbright bits:
	// r_gamma 1.25 with one bit gives 0.8 and 2.
	const float g = 1.0f / r_gamma->value;
	const float k = (float)(1 << tr.overbrightBits);
	const int w = glConfig.vidWidth, h = glConfig.vidHeight;
	GL_ProgramDisable();
	if (!backEnd.mode2D)
		RB_SetGL2D();
	if (blitMSfbo)
		FBO_BlitMS(false);
	yglColor4f(1, 1, 1, 1);
	GL_State(GLS_DEPTHTEST_DISABLE);
	GL_Cull(CT_TWO_SIDED);
	if (r_anaglyphMode->integer)
		yglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	const bool minimized = ri.CL_IsMinimized && ri.CL_IsMinimized();
	// True means the bloom has already applied gamma and presented the frame. On false the gamma
	// pass below still has to run, over whichever record fboReadIndex now names.
	if (r_bloom->integer && programCompiled && FBO_Bloom(g, k, !minimized)) {
		BindBoth(0);
		return;
	}
	BindRecordTexture(fboReadIndex);
	GammaProgram(g, k);
	// The gamma pass can go straight to the window only at equal sizes and when nobody reads the
	// frame back. Otherwise it goes to FBO_POST, which is then blitted to the window, or just kept
	// there when the window is minimized.
	if (!windowAdjusted && !backEnd.captureRequest && !minimized) {
		BindBoth(0);
		yglDrawBuffer(GL_BACK);
		RenderQuad(w, h);
	} else {
		BindBoth(frameBuffers[FBO_POST].fbo);
		RenderQuad(w, h);
		fboReadIndex = FBO_POST;
		if (!minimized)
			FBO_BlitToBackBuffer(FBO_POST);
	}
	GL_ProgramDisable();
	GL_BindTexture(0, 0);
}

bool FBO_Bloom(float gamma, float overbright, bool finalStage) {
	if (backEnd.bloomApplied || !backEnd.viewDrawn)
		return false;
	// Set before the levels are built, so that a failure is not tried again by the next call in
	// the same frame.
	backEnd.bloomApplied = true;
	const int w = glConfig.vidWidth, h = glConfig.vidHeight;
	if (!fboBloomInited) {
		if (!CreateBloomLevels()) {
			ri.Printf(PRINT_WARNING, "...error creating framebuffers for bloom\n");
			ri.Cvar_Set("r_bloom", "0");
			FBO_CleanBloom();
			return false;
		}
		fboBloomInited = true;
	}
	if (blitMSfbo)
		FBO_BlitMS(false);
	GL_SelectTexture(0);
	// Extraction of the bright parts at full size.
	GL_BindTexture(0, frameBuffers[FBO_MAIN].color);
	GL_ProgramEnable(PROGRAM_BLOOM_EXTRACT);
	const float t = r_bloom_threshold->value;
	yglProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, t, t, t, 1.0f);
	DrawInto(Level(0, 0), Level(0, 0)->width, Level(0, 0)->height);
	// Each further level: a copy of the one above at its size, blurred.
	for (int i = 1; i < fboBloomPasses; i++) {
		GL_ProgramDisable();
		GL_BindTexture(0, Level(i - 1, 0)->color);
		DrawInto(Level(i, 0), Level(i, 0)->width, Level(i, 0)->height);
		BlurLevel(i);
	}
	// The blurred levels from the blend base on, added together at full size.
	const int base = r_bloom_blend_base->integer;
	const int units = r_bloom_passes->integer - base;
	// Unit j takes level base + j. With 5 passes and base 1, units 0 to 3 take levels 1 to 4; if
	// only three levels exist, units 2 and 3 get texture 0. Counting down leaves unit 0 selected.
	for (int j = units - 1; j >= 0; j--) {
		GL_SelectTexture(j);
		const int level = base + j;
		GL_BindTexture(j, level >= 0 && level < fboBloomPasses ? Level(level, 0)->color : 0);
	}
	GL_ProgramEnable(PROGRAM_BLOOM_BLEND);
	// Level 0's second record is free for the sum, because the blur loop starts at level 1.
	DrawInto(Level(0, 1), w, h);
	for (int j = units - 1; j >= 1; j--) {
		GL_SelectTexture(j);
		GL_BindTexture(j, 0);
	}
	GL_SelectTexture(0);
	const float reflection = r_bloom_reflection->value;
	// The reflection works in level 2, so at least three levels are needed. Both its records can
	// be overwritten now, as the blend has already used that level.
	if (reflection != 0 && fboBloomPasses > 2) {
		GL_ProgramDisable();
		fboRecord_t *lens = Level(2, 0), *lensBlur = Level(2, 1);
		BindRead(Level(0, 1)->fbo);
		BindDraw(lens->fbo);
		yglBlitFramebuffer(0, 0, w, h, 0, 0, lens->width, lens->height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
		GL_BindTexture(0, lens->color);
		GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE);
		BindBoth(lensBlur->fbo);
		yglViewport(0, 0, lensBlur->width, lensBlur->height);
		yglScissor(0, 0, lensBlur->width, lensBlur->height);
		R_Bloom_LensEffect(fabsf(reflection));
		yglColor4f(1, 1, 1, 1);
		GL_State(GLS_DEPTHTEST_DISABLE);
		// Blurred the other way round: into the first record and back into the second.
		ARB_ProgramEnableExt(programs[PROGRAM_PASS_VP], programs[PROGRAM_BLUR]);
		GL_BindTexture(0, lensBlur->color);
		ARB_BlurParams(lens->width, lens->height, blurTaps, true);
		DrawInto(lens, lens->width, lens->height);
		GL_BindTexture(0, lens->color);
		ARB_BlurParams(lens->width, lens->height, blurTaps, false);
		DrawInto(lensBlur, lensBlur->width, lensBlur->height);
		GL_ProgramDisable();
		GL_BindTexture(0, lensBlur->color);
		// A positive value adds the reflection to the bloom; a negative one replaces the bloom
		// with it.
		GL_State(reflection > 0 ? GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE : GLS_DEPTHTEST_DISABLE);
		DrawInto(Level(0, 1), w, h);
		GL_State(GLS_DEPTHTEST_DISABLE);
	}
	// The scene on unit 0 with the bloom on unit 1.
	GL_SelectTexture(1);
	GL_BindTexture(1, Level(0, 1)->color);
	GL_SelectTexture(0);
	GL_BindTexture(0, frameBuffers[FBO_MAIN].color);
	bool drawn = false;
	// When the window differs in size, or the caller still has work to do, the combined picture
	// stays uncorrected in level 0 and false is returned, so that FBO_PostProcess applies gamma
	// later.
	if (windowAdjusted || !finalStage) {
		GL_ProgramEnable(PROGRAM_BLOOM_COMBINE);
		yglProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 1, r_bloom_intensity->value, 0, 0, 0);
		DrawInto(Level(0, 0), w, h);
		fboReadIndex = FBO_BLOOM;
	} else {
		GL_ProgramEnable(PROGRAM_BLOOM_COMBINE_GAMMA);
		yglProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, gamma, gamma, gamma, overbright);
		yglProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 1, r_bloom_intensity->value, 0, 0, 0);
		// A capture needs the corrected frame in a record it can read, so the picture goes through
		// level 0 and is blitted; otherwise it is drawn to the window directly.
		if (backEnd.captureRequest) {
			DrawInto(Level(0, 0), w, h);
			FBO_BlitToBackBuffer(FBO_BLOOM);
		} else {
			DrawInto(nullptr, w, h);
			fboReadIndex = FBO_MAIN;
		}
		drawn = true;
	}
	// Left bound: the 2D overlay goes on over the bloomed frame (level 0's first record).
	GL_ProgramDisable();
	GL_SelectTexture(1);
	GL_BindTexture(1, 0);
	GL_SelectTexture(0);
	GL_BindTexture(0, 0);
	return drawn;
}

// Applies the bloom before the 2D overlay is drawn, so the overlay does not glow. With anyMode
// false only r_bloom 1 counts, otherwise any value but 0. Gamma and overbright are passed as 0
// because they are not used when finalStage is false.
void R_BloomScreen(bool anyMode) {
	if (!(anyMode ? r_bloom->integer != 0 : r_bloom->integer == 1) || !fboEnabled || backEnd.bloomApplied ||
	    !backEnd.viewDrawn || !programCompiled)
		return;
	if (!backEnd.mode2D)
		RB_SetGL2D();
	yglColor4f(1, 1, 1, 1);
	FBO_Bloom(0, 0, false);
	RB_SetGL2D();
}

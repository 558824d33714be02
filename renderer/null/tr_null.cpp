// tr_null.cpp: the recording null renderer library, for tests only. It carries the real
// front end over a back end of its own that draws with SDL's window surface, so that pixel
// checks work before a real back end does: each executed list clears the window to black,
// fills every stretched picture with the current colour times the mean colour of its
// shader's first image (kept for every image when it is uploaded) and its constant colour,
// and fills every view's viewport with the grey level min(255, its draw-surface count). The
// window comes from import slot 46 (an OpenGL window, whose context is left unused); without
// one (a host that fakes the slot) nothing is painted. Each list is also decoded into a
// record that the host reads through NullRef_Record, with the pipelines shader finishing
// asked for; NullRef_FrontEnd shows tests the front end's state and view code.

#include <SDL2/SDL.h>

#include <cmath>

#include "renderer/common/tr_local.h"
#include "renderer/null/tr_null_frontend.h"
#include "renderer/null/tr_null_public.h"
#include "renderer/vulkan/tr_tess.h"

const rbLibrary_t rb_library = {"null", PRINT_WARNING, nullptr, 0, nullptr, 0, false, true, false, true};
constexpr int NULL_MAX_TEXTURE_SIZE = 2048;
rbFacts_t rb_facts;

static nullRecord_t null_record;
// The mean colour of each image's level 0 as uploaded, by its place in tr.images.
static float null_meanColor[MAX_DRAWIMAGES][4];

extern "C" LF_EXPORT const nullRecord_t *NullRef_Record(void) {
	return &null_record;
}

extern "C" LF_EXPORT const nullFrontEnd_t *NullRef_FrontEnd(void) {
	static const nullFrontEnd_t frontEnd = {
		&tr, &backEndData, R_SetupProjection, R_SetFarClip, R_RotateForViewer, R_RotateForEntity,
		R_CullPointAndRadius, R_CullLocalPointAndRadius, R_CullLocalBox, R_CullDlight, R_AddDrawSurf, R_AddLitSurf,
		R_DecomposeSort, R_RadixSort, R_SortLitSurfs, R_TransformModelToClip, R_TransformClipToWindow,
	};
	return &frontEnd;
}

// ---- The seam ----------------------------------------------------------------------------------

void RB_ClearState(void) {
}

void RB_RegisterCvars(void) {
}

void RB_CreateWindow(void) {
	if (!ri.GLimp_Init)
		ri.Error(ERR_FATAL, "OpenGL interface is not initialized");
	// The window surface is then X's own framebuffer, never a GL texture that would fight
	// the window's context.
	SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
	ri.GLimp_Init(&glConfig);
}

void RB_InitDevice(void) {
	Y_strncpyz(glConfig.vendor_string, LF_PRODUCT_NAME, sizeof(glConfig.vendor_string));
	Y_strncpyz(glConfig.renderer_string, "null renderer", sizeof(glConfig.renderer_string));
	Y_strncpyz(glConfig.version_string, "1", sizeof(glConfig.version_string));
	glConfig.maxTextureSize = NULL_MAX_TEXTURE_SIZE;
	rb_facts.maxTextureSize = NULL_MAX_TEXTURE_SIZE;
	rb_facts.canClearColor = true;
}

void RB_InitRegistration(void) {
	null_record.pipelineRequests = 0;
	null_record.numPipelines = 0;
}

void RB_ReleaseRegistration(void) {
}

void RB_ShutdownDevice(int code) {
	ri.GLimp_Shutdown(code == 2);
	memset(&rb_facts, 0, sizeof(rb_facts));
}

void RB_EndRegistration(void) {
}

void RB_SyncRender(void) {
}

void GfxInfo(bool fromCommand) {
	const int level = fromCommand ? PRINT_ALL : PRINT_VERBOSE;
	ri.Printf(level, "\nNULL_VENDOR: %s\n", glConfig.vendor_string);
	ri.Printf(level, "NULL_RENDERER: %s\n", glConfig.renderer_string);
	ri.Printf(level, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
	          glConfig.depthBits, glConfig.stencilBits);
	R_PrintModeLine(level, 0, 0);
}

void VarInfo(bool fromCommand) {
	R_PrintSettings(fromCommand ? PRINT_ALL : PRINT_VERBOSE);
}

// ---- Images -----------------------------------------------------------------------------------

void RB_UploadImage(renderImage_t *image, byte *pixels, int numLevels) {
	const int count = image->uploadWidth * image->uploadHeight;
	double sum[4] = {0, 0, 0, 0};
	for (int i = 0; i < count; i++) {
		for (int c = 0; c < 4; c++)
			sum[c] += pixels[i * 4 + c];
	}
	for (int c = 0; c < 4; c++)
		null_meanColor[image->index][c] = (float)(sum[c] / count / 255.0);
	null_record.images++;
}

// A rectangle is counted; the image keeps its mean colour.
void R_UploadSubImage(const byte *pic, int x, int y, int width, int height, renderImage_t *image) {
	if (image)
		null_record.subImages++;
}

void RB_DeleteImages(void) {
	memset(null_meanColor, 0, sizeof(null_meanColor));
}

void RB_ApplyTextureMode(void) {
}

void RB_ApplyGammaPostProcess(void) {
}

// ---- Cinematics ---------------------------------------------------------------------------------

void RE_UploadCinematic(int width, int height, int columns, int rows, byte *pixels, int client, bool dirty) {
}

void RE_StretchRaw(int x, int y, int width, int height, int columns, int rows, byte *pixels, int client, bool dirty) {
}

// ---- Painting -----------------------------------------------------------------------------------

// A screen coordinate from a float of the list, whatever its value.
static int NULL_Pixel(float v) {
	if (!(v > -65536.0f))
		return v != v ? 0 : -65536;
	if (v > 65536.0f)
		return 65536;
	return (int)lroundf(v);
}

static Uint8 NULL_Channel(float c) {
	if (!(c > 0.0f))
		return 0;
	return c >= 1.0f ? 255 : (Uint8)(c * 255.0f + 0.5f);
}

// Fills the rectangle from (x0, y0) to (x1, y1) (top left origin), clipped to the surface.
static void NULL_Fill(SDL_Surface *surface, long long x0, long long y0, long long x1, long long y1, Uint8 r, Uint8 g,
                      Uint8 b) {
	if (!surface)
		return;
	auto clip = [](long long v, int limit) { return (int)(v < 0 ? 0 : v > limit ? limit : v); };
	const int cx0 = clip(x0, surface->w), cx1 = clip(x1, surface->w);
	const int cy0 = clip(y0, surface->h), cy1 = clip(y1, surface->h);
	if (cx1 <= cx0 || cy1 <= cy0)
		return;
	SDL_Rect rect = {cx0, cy0, cx1 - cx0, cy1 - cy0};
	SDL_FillRect(surface, &rect, SDL_MapRGB(surface->format, r, g, b));
}

// A picture's colour: the current colour times its first stage's first image and, for a
// constant colour generator, that constant (a remapped shader draws as its remap).
static void NULL_ShadePicture(const renderShader_t *shader, float rgb[3]) {
	if (shader && shader->remap)
		shader = shader->remap;
	if (!shader || shader->numPasses < 1 || !shader->stages[0])
		return;
	const renderStage_t *stage = shader->stages[0];
	if (renderImage_t *image = stage->bundle[0].images[0]) {
		image->frameUsed = tr.frameCount;
		for (int c = 0; c < 3; c++)
			rgb[c] *= null_meanColor[image->index][c];
	}
	if (stage->rgbGen == CGEN_CONST) {
		for (int c = 0; c < 3; c++)
			rgb[c] *= stage->constantColor[c] / 255.0f;
	}
}

// ---- Execution ----------------------------------------------------------------------------------

static void NULL_Malformed(const char *what, int id, int offset) {
	null_record.wellFormed = false;
	Com_sprintf(null_record.problem, sizeof(null_record.problem), "%s (id %i) at offset %i", what, id, offset);
}

// Copies a view's sort keys into the record; false when its entries are not within the
// frame's draw-surface array.
static bool NULL_RecordKeys(const drawViewCommand_t *view, nullCommand_t *rec) {
	const drawSurfEntry_t *array = backEndData->drawSurfs;
	const int n = view->numDrawSurfs;
	rec->firstKey = null_record.numKeys;
	rec->numKeys = 0;
	if (n <= 0)
		return true;
	if (view->drawSurfs < array || n > MAX_DRAWSURFS || view->drawSurfs - array > MAX_DRAWSURFS - n)
		return false;
	for (int i = 0; i < n && null_record.numKeys < NULLREF_MAX_KEYS; i++) {
		null_record.keys[null_record.numKeys++] = view->drawSurfs[i].sort;
		rec->numKeys++;
	}
	return true;
}

void RB_ExecuteRenderCommands(const void *data) {
	const byte *list = (const byte *)data;
	null_record.frames++;
	null_record.numCommands = 0;
	null_record.numKeys = 0;
	null_record.wellFormed = true;
	null_record.problem[0] = '\0';
	null_record.captureRequest = backEnd.captureRequest;

	SDL_Window *window = SDL_GL_GetCurrentWindow();
	SDL_Surface *surface = window ? SDL_GetWindowSurface(window) : nullptr;
	if (surface)
		NULL_Fill(surface, 0, 0, surface->w, surface->h, 0, 0, 0);
	float color[4] = {1, 1, 1, 1};

	int offset = 0;
	for (;;) {
		if (offset > MAX_RENDER_COMMANDS - 4) {
			NULL_Malformed("no end mark", 0, offset);
			break;
		}
		const int id = *(const int *)(list + offset);
		const int size = R_RenderCommandSize(id);
		if (!size) {
			NULL_Malformed("unexpected record", id, offset);
			break;
		}
		if (offset + size > MAX_RENDER_COMMANDS) {
			NULL_Malformed("record past the end of the list", id, offset);
			break;
		}
		if (null_record.numCommands == NULLREF_MAX_COMMANDS) {
			NULL_Malformed("too many records", id, offset);
			break;
		}
		nullCommand_t *rec = &null_record.commands[null_record.numCommands++];
		memset(rec, 0, sizeof(*rec));
		rec->id = id;
		rec->offset = offset;
		rec->size = size;
		const void *cmd = list + offset;
		offset += size;

		switch (id) {
		case CMD_SET_COLOR:
			memcpy(color, ((const setColorCommand_t *)cmd)->color, sizeof(color));
			memcpy(rec->color, color, sizeof(color));
			break;
		case CMD_STRETCH_PIC: {
			const stretchPicCommand_t *pic = (const stretchPicCommand_t *)cmd;
			const float rect[8] = {pic->x, pic->y, pic->w, pic->h, pic->s1, pic->t1, pic->s2, pic->t2};
			memcpy(rec->rect, rect, sizeof(rect));
			rec->shader = pic->shader;
			float rgb[3] = {color[0], color[1], color[2]};
			NULL_ShadePicture(pic->shader, rgb);
			NULL_Fill(surface, NULL_Pixel(pic->x), NULL_Pixel(pic->y), NULL_Pixel(pic->x + pic->w),
			          NULL_Pixel(pic->y + pic->h), NULL_Channel(rgb[0]), NULL_Channel(rgb[1]), NULL_Channel(rgb[2]));
			break;
		}
		case CMD_DRAW_VIEW: {
			const drawViewCommand_t *view = (const drawViewCommand_t *)cmd;
			const viewParams_t &vp = view->viewParms;
			rec->numDrawSurfs = view->numDrawSurfs;
			backEnd.pc.c_surfaces += view->numDrawSurfs;  // what r_speeds 1 reports
			rec->viewport[0] = vp.viewportX;
			rec->viewport[1] = vp.viewportY;
			rec->viewport[2] = vp.viewportWidth;
			rec->viewport[3] = vp.viewportHeight;
			rec->fov[0] = vp.fovX;
			rec->fov[1] = vp.fovY;
			rec->screenMap = (view->refdef.needScreenMap ? 1 : 0) | (view->refdef.switchRenderPass ? 2 : 0);
			if (!NULL_RecordKeys(view, rec)) {
				NULL_Malformed("draw surfaces outside the frame's array", id, rec->offset);
				return;
			}
			if (surface) {
				const Uint8 grey = (Uint8)(view->numDrawSurfs < 0 ? 0 : view->numDrawSurfs > 255 ? 255 : view->numDrawSurfs);
				const long long top = (long long)surface->h - vp.viewportY - vp.viewportHeight;
				NULL_Fill(surface, vp.viewportX, top, (long long)vp.viewportX + vp.viewportWidth,
				          top + vp.viewportHeight, grey, grey, grey);
			}
			break;
		}
		case CMD_SELECT_BUFFER:
			rec->buffer = ((const selectBufferCommand_t *)cmd)->buffer;
			break;
		case CMD_PRESENT:
			if (window && surface) {
				SDL_UpdateWindowSurface(window);
				null_record.painted++;
			}
			// Captures read the painted surface back.
			if (backEnd.captureRequest)
				RB_TakeCaptures();
			break;
		case CMD_CLEAR_COLOR:
			if (surface)
				NULL_Fill(surface, 0, 0, surface->w, surface->h, 0, 0, 0);
			break;
		default:
			break;
		}
		if (id == CMD_END)
			break;
	}
}

// The window surface read back (black where it has no pixel), bottom row first.
byte *RB_ReadPixels(int x, int y, int width, int height, size_t *offset, int *padding, int lineAlign) {
	(void)lineAlign;
	byte *buffer = R_ReadPixelsBlock(width, height, offset);
	byte *pixels = buffer + *offset;
	memset(pixels, 0, (size_t)width * (size_t)height * 3);
	SDL_Window *window = SDL_GL_GetCurrentWindow();
	SDL_Surface *surface = window ? SDL_GetWindowSurface(window) : nullptr;
	if (surface && !SDL_LockSurface(surface)) {
		const int bpp = surface->format->BytesPerPixel;
		for (int row = 0; row < height; row++) {
			const int sy = surface->h - 1 - (y + row);
			byte *out = pixels + (size_t)row * (size_t)width * 3;
			for (int col = 0; col < width; col++, out += 3) {
				const int sx = x + col;
				if (sy < 0 || sx < 0 || sx >= surface->w)
					continue;
				Uint32 value = 0;
				memcpy(&value, (const byte *)surface->pixels + (size_t)sy * (size_t)surface->pitch + (size_t)sx * bpp,
				       (size_t)bpp);
				SDL_GetRGB(value, surface->format, &out[0], &out[1], &out[2]);
			}
		}
		SDL_UnlockSurface(surface);
	}
	*padding = 0;
	return buffer;
}

// ---- Shaders ----------------------------------------------------------------------------------------

// Merges as the Vulkan library does.
int CollapseMultitexture(renderStage_t *a, renderStage_t *b, int stagesLeft) {
	return R_CollapseStagePair(a, b, stagesLeft);
}

// A registry of the requested keys: an equal request answers the same index.
int RB_FinishShader(const shaderPipelineDef_t *def, bool createNow) {
	null_record.pipelineRequests++;
	const nullPipeline_t key = {def->shaderType, def->stateBits, def->faceCulling, def->polygonOffset,
	                            def->mirror,     def->fogStage,  def->allowDiscard, false};
	for (int i = 0; i < null_record.numPipelines; i++) {
		nullPipeline_t &p = null_record.pipelines[i];
		if (p.shaderType == key.shaderType && p.stateBits == key.stateBits && p.faceCulling == key.faceCulling &&
		    p.polygonOffset == key.polygonOffset && p.mirror == key.mirror && p.fogStage == key.fogStage &&
		    p.allowDiscard == key.allowDiscard) {
			p.createdNow |= createNow;
			return i;
		}
	}
	if (null_record.numPipelines == NULLREF_MAX_PIPELINES)
		ri.Error(ERR_DROP, "alloc_pipeline: MAX_VK_PIPELINES reached");
	null_record.pipelines[null_record.numPipelines] = key;
	null_record.pipelines[null_record.numPipelines].createdNow = createNow;
	return null_record.numPipelines++;
}

void RB_StageIteratorGeneric(void) {
}

void RB_StageIteratorSky(void) {
}

// ---- The batch -----------------------------------------------------------------------------------------
// The front end tessellates portal surfaces to test whether they are seen; nothing is drawn.

void RB_BeginSurface(renderShader_t *shader, int fogNum) {
	tess.shader = shader->remap ? shader->remap : shader;
	tess.fogNum = fogNum;
	tess.allowVBO = 0;
	tess.numVertexes = tess.numIndexes = 0;
}

void RB_EndSurface(void) {
	tess.numVertexes = tess.numIndexes = 0;
}

void RB_DrawFixedShape(fixedShape_t) {
}

void RB_AddFlare(void *, int, const vec3_t, const vec3_t, const vec3_t) {
}

void VBO_PushData(int, shaderCommands_t *) {
}

// ---- The world ---------------------------------------------------------------------------------------

void R_BuildWorldVBO(worldSurface_t *surfaces, int numSurfaces) {
	null_record.worldBuffers++;
	null_record.worldSurfaces = numSurfaces;
}

// ---- Views ------------------------------------------------------------------------------------------

// The Vulkan library's depth convention, so that the views this library records match it.
void R_SetupProjectionZ(viewParams_t *view) {
	R_SetupProjectionZReversed(view);
}

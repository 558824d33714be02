// tr_backend.cpp: the OpenGL back end's entry and its state cache. glState remembers the
// bound textures, the active units, the texture environments, face culling, the GLS_ bits
// and the client arrays, so that a change reaches the driver only when it differs from
// what was last set. RB_ExecuteRenderCommands walks the frame's list in place (records at
// 8-byte offsets, this library's sizes, an unknown identifier ends it) and turns each
// record into GL calls: pictures gather into batches of one shader, views set up their
// viewport and depth and draw their sorted surfaces (tr_drawsurfs.cpp), the clear and mask
// records of the frame's set-up, and the present.
// Also the 2D set-up, cinematic uploads, debug polygons and the image grid.

#include "renderer/opengl/tr_fbo.h"
#include "renderer/opengl/tr_gl.h"
#include "renderer/vulkan/tr_sky.h"

// Plays back a recorded frame through GL wrappers that compare each request with glState before
// calling the driver. That comparison holds only while cache and driver agree, so
// GL_SetDefaultState writes both, and a cached state changed behind the wrappers needs its entry
// reset. Pictures collect in tess until another shader, a view, a depth clear, the bloom or the
// present ends the batch, while backEnd.mode2D tells whether the 2D projection is already loaded.
// RB_DrawView copies its record into backEnd, where the surface walk and the light pass read it
// and change it.
glStateCache_t glState;

// ---- Texture binding -------------------------------------------------------------------------------

void GL_SelectTexture(int unit) {
	if (unit == glState.currenttmu)
		return;
	// The cache has eight entries a unit, and without multitexture there is only unit 0.
	if (unit < 0 || unit >= glConfig.numTextureUnits || unit >= GL_MAX_UNITS || !yglActiveTextureARB)
		ri.Error(ERR_DROP, "GL_SelectTexture: unit = %i", unit);
	yglActiveTextureARB(GL_TEXTURE0_ARB + unit);
	glState.currenttmu = unit;
}

// The client unit is separate from the one GL_SelectTexture sets: it decides which unit's texture
// coordinate array the pointer and enable calls address.
void GL_SelectClientTexture(int unit) {
	if (unit == glState.currentArray)
		return;
	if (unit < 0 || unit >= glConfig.numTextureUnits || unit >= GL_MAX_UNITS || !yglClientActiveTextureARB)
		ri.Error(ERR_DROP, "GL_SelectClientTexture: unit = %i", unit);
	yglClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
	glState.currentArray = unit;
}

// Expects glState.currenttmu to be a valid index already. Cache and driver change together here,
// so binding through any other path would make later binds skip wrongly.
static void GL_BindOnActiveUnit(unsigned texnum) {
	if (glState.currenttextures[glState.currenttmu] == texnum)
		return;
	glState.currenttextures[glState.currenttmu] = texnum;
	yglBindTexture(GL_TEXTURE_2D, texnum);
}

void GL_Bind(renderImage_t *image) {
	if (!image) {
		ri.Printf(PRINT_WARNING, "GL_Bind: NULL image\n");
		image = tr.defaultImage;
	}
	// r_noBind swaps every texture for the light image, so nearly all real binds disappear while
	// the rest of the drawing stays the same.
	if (r_noBind->integer && tr.dlightImage)
		image = tr.dlightImage;
	const glImage_t *gi = GL_Image(image);
	// An image without a GL record leaves the previous texture bound. An image already bound
	// returns before frameUsed is stamped, so the stamp marks a change of binding.
	if (!gi || glState.currenttextures[glState.currenttmu] == gi->texnum)
		return;
	image->frameUsed = tr.frameCount;
	GL_BindOnActiveUnit(gi->texnum);
}

// Takes a bare GL name for textures that have no renderImage_t at hand, so no frameUsed is
// stamped; r_noBind's swap still applies.
void GL_BindTexNum(unsigned texnum) {
	if (r_noBind->integer && tr.dlightImage) {
		if (const glImage_t *gi = GL_Image(tr.dlightImage))
			texnum = gi->texnum;
	}
	GL_BindOnActiveUnit(texnum);
}

// When the texture is already bound to the unit this returns without selecting it, so a caller
// must not assume that the unit is active afterwards.
void GL_BindTexture(int unit, unsigned texnum) {
	if (unit >= 0 && unit < GL_MAX_UNITS && glState.currenttextures[unit] == texnum)
		return;
	GL_SelectTexture(unit);  // refuses a unit out of range
	GL_BindOnActiveUnit(texnum);
}

// ---- Other state ------------------------------------------------------------------------------------

void GL_ClientState(int unit, int bits) {
	int &cached = glState.glClientStateBits[unit < 0 || unit >= GL_MAX_UNITS ? 0 : unit];
	// Unchanged bits still select the unit when any array is on, because the caller's next pointer
	// call goes to whichever client unit is active. With no bits set there is no such pointer to
	// place.
	if (bits == cached) {
		if (bits)
			GL_SelectClientTexture(unit);
		return;
	}
	GL_SelectClientTexture(unit);
	// The XOR leaves just the arrays that differ: going from colour plus texture coordinates to
	// texture coordinates alone disables the colour array and touches nothing else. The vertex
	// array is not tracked here; GL_SetDefaultState turns it on.
	const int changed = bits ^ cached;
	const struct {
		int bit;
		GLenum array;
	} arrays[] = {{CLS_COLOR_ARRAY, GL_COLOR_ARRAY}, {CLS_NORMAL_ARRAY, GL_NORMAL_ARRAY},
	              {CLS_TEXCOORD_ARRAY, GL_TEXTURE_COORD_ARRAY}};
	for (const auto &a : arrays) {
		if (!(changed & a.bit))
			continue;
		if (bits & a.bit)
			yglEnableClientState(a.array);
		else
			yglDisableClientState(a.array);
	}
	cached = bits;
}

void GL_Cull(int cullType) {
	if (cullType == glState.faceCulling)
		return;
	glState.faceCulling = cullType;
	if (cullType == CT_TWO_SIDED) {
		yglDisable(GL_CULL_FACE);
		return;
	}
	yglEnable(GL_CULL_FACE);
	// A mirror view reverses the winding on screen, so the culled face flips: CT_FRONT_SIDED culls
	// GL_FRONT in an ordinary view and GL_BACK when portalView is 2. The cache holds cullType
	// alone, not the mirroring.
	const bool mirror = backEnd.viewParams.portalView == 2;
	const bool front = (cullType == CT_FRONT_SIDED) != mirror;
	yglCullFace(front ? GL_FRONT : GL_BACK);
}

void GL_TexEnv(int mode) {
	const int unit = glState.currenttmu;
	// Only units 0 and 1 have a cached environment; on a higher unit the mode is sent on every
	// call.
	int *cached = unit >= 0 && unit < 2 ? &glState.texEnv[unit] : nullptr;
	if (cached && *cached == mode)
		return;
	if (cached)
		*cached = mode;
	switch (mode) {
	case GL_ADD:
	case GL_REPLACE:
	case GL_MODULATE:
	case GL_DECAL:
		yglTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
		break;
	default:
		ri.Error(ERR_DROP, "GL_TexEnv: invalid env '%d' passed", mode);
	}
}

// Each group of bits is compared on its own, so a caller passes the complete state it wants and
// not a change to it: a bit left out is switched off.
void GL_State(unsigned stateBits) {
	const unsigned diff = stateBits ^ glState.glStateBits;
	if (!diff)
		return;

	if (diff & GLS_DEPTHFUNC_EQUAL)
		yglDepthFunc(stateBits & GLS_DEPTHFUNC_EQUAL ? GL_EQUAL : GL_LEQUAL);

	if (diff & GLS_BLEND_BITS) {
		if (!(stateBits & GLS_BLEND_BITS)) {
			yglDisable(GL_BLEND);
		} else {
			static const GLenum srcFactors[] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
			                                    GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
			                                    GL_SRC_ALPHA_SATURATE};
			static const GLenum dstFactors[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
			                                    GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
			// Both fields count from 1, with 0 meaning unset, so blending needs both: one without
			// the other is an error. A source field of 5 picks srcFactors[4], GL_SRC_ALPHA, and a
			// destination field of 6 picks dstFactors[5], GL_ONE_MINUS_SRC_ALPHA.
			const unsigned src = stateBits & GLS_SRCBLEND_BITS;
			const unsigned dst = (stateBits & GLS_DSTBLEND_BITS) >> 4;
			if (src < 1 || src > 9)
				ri.Error(ERR_DROP, "GL_State: invalid src blend state bits");
			if (dst < 1 || dst > 8)
				ri.Error(ERR_DROP, "GL_State: invalid dst blend state bits");
			yglEnable(GL_BLEND);
			yglBlendFunc(srcFactors[src - 1], dstFactors[dst - 1]);
		}
	}

	if (diff & GLS_DEPTHMASK_TRUE)
		yglDepthMask(stateBits & GLS_DEPTHMASK_TRUE ? GL_TRUE : GL_FALSE);

	if (diff & GLS_POLYMODE_LINE)
		yglPolygonMode(GL_FRONT_AND_BACK, stateBits & GLS_POLYMODE_LINE ? GL_LINE : GL_FILL);

	if (diff & GLS_DEPTHTEST_DISABLE) {
		if (stateBits & GLS_DEPTHTEST_DISABLE)
			yglDisable(GL_DEPTH_TEST);
		else
			yglEnable(GL_DEPTH_TEST);
	}

	if (diff & GLS_ATEST_BITS) {
		switch (stateBits & GLS_ATEST_BITS) {
		case 0:
			yglDisable(GL_ALPHA_TEST);
			break;
		case GLS_ATEST_GT_0:
			yglEnable(GL_ALPHA_TEST);
			yglAlphaFunc(GL_GREATER, 0.0f);
			break;
		case GLS_ATEST_LT_80:
			yglEnable(GL_ALPHA_TEST);
			// 0.5 parts byte alphas between 127 and 128: 127/255 is 0.498 and passes GL_LESS,
			// 128/255 is 0.502 and passes GL_GEQUAL below.
			yglAlphaFunc(GL_LESS, 0.5f);
			break;
		default:  // GLS_ATEST_GE_80: the two bits allow no other value
			yglEnable(GL_ALPHA_TEST);
			yglAlphaFunc(GL_GEQUAL, 0.5f);
			break;
		}
	}
	glState.glStateBits = stateBits;
}

// Only the diagonal, the translation column and the last element are ever written.
static float s_orthoMatrix[16];

// Returns a shared static matrix in GL's column order, which the next call overwrites. Opposite
// edges must differ, or the divisions fail. For a 640 by 480 screen with top 0 and bottom 480,
// m[0] is 2/640, m[12] is -1, m[5] is -2/480 and m[13] is 1, so pixel (0, 0) lands at (-1, 1), the
// upper left corner.
const float *GL_Ortho(float left, float right, float bottom, float top, float znear, float zfar) {
	float *m = s_orthoMatrix;
	m[0] = 2.0f / (right - left);
	m[5] = 2.0f / (top - bottom);
	m[10] = -2.0f / (zfar - znear);
	m[12] = (right + left) / (left - right);
	m[13] = (top + bottom) / (bottom - top);
	m[14] = (zfar + znear) / (znear - zfar);
	m[15] = 1.0f;
	return m;
}

void SetViewportAndScissor(void) {
	const viewParams_t &v = backEnd.viewParams;
	yglMatrixMode(GL_PROJECTION);
	yglLoadMatrixf(v.projectionMatrix);
	// The modelview mode stays current on return; the view and entity matrices loaded later rely
	// on that and do not select a mode themselves.
	yglMatrixMode(GL_MODELVIEW);
	yglViewport(v.viewportX, v.viewportY, v.viewportWidth, v.viewportHeight);
	yglScissor(v.scissorX, v.scissorY, v.scissorWidth, v.scissorHeight);
}

void RB_SetGL2D(void) {
	backEnd.mode2D = true;
	const int width = glConfig.vidWidth, height = glConfig.vidHeight;
	yglViewport(0, 0, width, height);
	yglScissor(0, 0, width, height);
	yglMatrixMode(GL_PROJECTION);
	yglLoadMatrixf(GL_Ortho(0.0f, (float)width, (float)height, 0.0f, 0.0f, 1.0f));
	yglMatrixMode(GL_MODELVIEW);
	yglLoadIdentity();
	GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
	GL_Cull(CT_TWO_SIDED);
	// A clip plane left enabled would cut the pictures as well.
	yglDisable(GL_CLIP_PLANE0);
	// Pictures animate on the system clock: 2500 ms gives a floatTime of 2.5. The next view
	// replaces both values with those of its own refdef.
	const int t = ri.Milliseconds();
	backEnd.sceneRefdef.time = t;
	backEnd.sceneRefdef.floatTime = t * 0.001;
}

// Brings driver and cache to one known state. Calls that go straight to the driver must agree with
// the values stored beside them, or the first request for the stored value would be skipped.
void GL_SetDefaultState(void) {
	for (unsigned &t : glState.currenttextures)
		t = 0;
	// 0 is none of the modes GL_TexEnv accepts, so the GL_MODULATE requests below are certain to
	// reach the driver.
	glState.texEnv[0] = glState.texEnv[1] = 0;
	glState.currenttmu = 0;
	glState.currentArray = 0;
	yglClearDepth(1.0);
	yglCullFace(GL_FRONT);
	// -1 matches no cull type, so the next GL_Cull sets the driver whatever it asks for.
	glState.faceCulling = -1;
	yglColor4f(1, 1, 1, 1);

	if (yglActiveTextureARB) {
		// Selecting unit 1 and then 0 forces real calls even though the cache already says 0, so
		// driver and cache end on unit 0 together. Unit 1 is left with texturing off.
		GL_SelectTexture(1);
		GL_TextureMode(r_textureMode->string);
		GL_TexEnv(GL_MODULATE);
		yglDisable(GL_TEXTURE_2D);
		GL_SelectClientTexture(1);
		yglDisableClientState(GL_TEXTURE_COORD_ARRAY);
		GL_SelectTexture(0);
		GL_SelectClientTexture(0);
	}
	yglEnable(GL_TEXTURE_2D);
	GL_TextureMode(r_textureMode->string);
	GL_TexEnv(GL_MODULATE);
	yglShadeModel(GL_SMOOTH);
	yglDepthFunc(GL_LEQUAL);

	yglEnableClientState(GL_VERTEX_ARRAY);
	yglDisableClientState(GL_TEXTURE_COORD_ARRAY);
	yglDisableClientState(GL_COLOR_ARRAY);
	yglDisableClientState(GL_NORMAL_ARRAY);
	for (int &bits : glState.glClientStateBits)
		bits = 0;

	// This word has to describe the calls around it: depth test off, depth writes on, filled
	// polygons, no blending and GL_LEQUAL.
	glState.glStateBits = GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE;
	yglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	yglDepthMask(GL_TRUE);
	yglDisable(GL_DEPTH_TEST);
	yglEnable(GL_SCISSOR_TEST);
	yglDisable(GL_CULL_FACE);
	yglDisable(GL_BLEND);
}

// ---- Commands ----------------------------------------------------------------------------------------

static void RB_SetColor(const setColorCommand_t *cmd) {
	for (int i = 0; i < 4; i++) {
		// Colours come from modules: out-of-range and NaN values stay inside a byte.
		const float c = cmd->color[i];
		// NaN fails c > 0 and becomes 0. The product is truncated, so 0.5 gives 127.
		backEnd.pictureColor[i] = !(c > 0.0f) ? 0 : c >= 1.0f ? 255 : (byte)(c * 255.0f);
	}
}

static void RB_StretchPic(const stretchPicCommand_t *cmd) {
	renderShader_t *shader = cmd->shader ? cmd->shader : tr.defaultShader;
	if (!shader)
		return;
	// The batch is compared by the shader that replaces this one, if any, while RB_BeginSurface is
	// handed the original.
	const renderShader_t *drawn = shader->remap ? shader->remap : shader;
	if (drawn != tess.shader) {
		if (tess.numIndexes)
			RB_EndSurface();
		backEnd.drawEntity = &backEnd.pictureEntity;
		RB_BeginSurface(shader, 0);
	}
	tess.vboIndex = 0;
	// True for the first picture after a view or at the start of a list: the bloom runs on the
	// scene before 2D drawing is set up. RB_SetGL2D raises mode2D, so later pictures skip this
	// until a view or the present lowers it.
	if (!backEnd.mode2D) {
		R_BloomScreen(false);
		RB_SetGL2D();
	}

	RB_AddPictureQuad(cmd);
}

// A view: its set-up, its sorted surfaces, the light pass when the list left it to do.
static void RB_DrawView(const drawViewCommand_t *cmd) {
	// Pending pictures must be drawn before the refdef, view and matrices they were gathered under
	// are replaced.
	RB_EndSurface();
	backEnd.sceneRefdef = cmd->refdef;
	// A copy, so when RB_LightingPass sets num_dlights to 0 the record in the list keeps its
	// count.
	backEnd.viewParams = cmd->viewParms;
	tess.vboIndex = 0;

	// 1 finishes before the frame's first view; 0 never; 2 and above at present only.
	if (r_finish->integer == 1) {
		if (!glState.finishCalled)
			yglFinish();
		glState.finishCalled = true;
	} else if (r_finish->integer == 0) {
		glState.finishCalled = true;
	}

	backEnd.mode2D = false;
	SetViewportAndScissor();
	// glClear leaves depth untouched while depth writes are off, so the mask has to be on before
	// the clear.
	GL_State(GLS_DEPTHMASK_TRUE);
	GLbitfield clearBits = GL_DEPTH_BUFFER_BIT;
	if (cg_shadows->integer == 2)
		clearBits |= GL_STENCIL_BUFFER_BIT;
	yglClear(clearBits);

	if (backEnd.sceneRefdef.rdflags & RDF_HYPERSPACE) {
		if (r_teleporterFlash->integer) {
			// Above 1 the grey level climbs from black to white every 256 ms: at time 1000, 1000 &
			// 255 is 232 and g is about 0.91. At exactly 1 the screen is cleared to black.
			const float g = r_teleporterFlash->integer > 1 ? (float)(backEnd.sceneRefdef.time & 255) / 255.0f : 0.0f;
			yglClearColor(g, g, g, 1.0f);
			yglClear(GL_COLOR_BUFFER_BIT);
			backEnd.flashShown = true;
		}
	} else {
		backEnd.flashShown = false;
		backEnd.viewHasSky = false;
		// GL_Cull would otherwise skip a repeated cull type and keep the face chosen for a
		// previous view that was mirrored differently.
		glState.faceCulling = -1;
	}
	backEnd.drawEntity = &tr.worldEntity;
	// The surface walk ends by loading the world matrix; the other branch loads it too, so the
	// sun, shadows and flares start from the same matrix either way.
	if (cmd->drawSurfs && cmd->numDrawSurfs > 0)
		RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);
	else
		yglLoadMatrixf(backEnd.viewParams.world.modelMatrix);
	if (r_drawSun->integer)
		RB_DrawSun(0.1f, tr.sunShader);
	RB_ShadowFinish();
	RB_RenderFlares();
	// The walk runs the light pass itself on reaching a shader sorted at SS_FOG or later, and the
	// pass zeroes num_dlights. This call therefore does the work only when no such shader came up.
	if (backEnd.sceneRefdef.numLitSurfs > 0 && backEnd.viewParams.num_dlights > 0)
		RB_LightingPass();
	// The frame's first view makes the screen map, which its own stages sample as the
	// previous frame left it and the rest of the frame as it is now.
	if (!backEnd.viewDrawn && tr.needScreenMap && backEnd.viewParams.frameSceneNum == 1)
		FBO_CopyScreen();

	if (r_debugSurface->integer && ri.CM_DrawDebugSurface) {
		GL_SelectTexture(0);
		GL_Bind(tr.whiteImage);
		GL_Cull(CT_FRONT_SIDED);
		ri.CM_DrawDebugSurface(RB_DebugPolygon);
	}
	backEnd.viewDrawn = true;
}

static void RB_SelectBuffer(const glSelectBufferCommand_t *cmd) {
	if (fboEnabled) {
		FBO_BindMain();
		yglDrawBuffer(GL_COLOR_ATTACHMENT0);
	} else {
		yglDrawBuffer((GLenum)cmd->buffer);
	}
	if (r_clear->integer) {
		byte rgba[4];
		const char *text = r_clearColor && r_clearColor->string[0] ? r_clearColor->string : "0x202020";
		hexToRGBA(rgba, text, true);
		yglClearColor(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, 1.0f);
		yglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	}
}

static void RB_Present(void) {
	// The last batch has to be in the picture before post-processing reads it.
	RB_EndSurface();
	tess.vboIndex = 0;
	// With bloomFinished set, CMD_FINISH_BLOOM has already drawn the image grid.
	if (r_showImages->integer && !backEnd.bloomFinished)
		RB_ShowImages();
	FBO_PostProcess();
	if (backEnd.viewDrawn && !glState.finishCalled)
		yglFinish();
	// Taken before captures and the swap, so neither counts as back end time.
	backEnd.msec = ri.Milliseconds() - backEnd.frameStartTime;
	// Captures read the finished frame before the swap: the back buffer, or with records
	// the one bound for reading (the gamma pass's, or the capture record when supersampling).
	if (backEnd.captureRequest) {
		FBO_BlitSS();
		RB_TakeCaptures();
	}
	ri.GLimp_EndFrame();
	FBO_BindMain();
	backEnd.mode2D = false;
	backEnd.bloomApplied = false;
	backEnd.viewDrawn = false;
	backEnd.bloomFinished = false;
	if (r_anaglyphMode)
		r_anaglyphMode->modified = false;
}

static void RB_ClearColor(const glClearColorCommand_t *cmd) {
	// glClear stays inside the scissor box and honours the colour mask, so each flag opens one of
	// these limits before clearing.
	if (cmd->fullscreen) {
		yglViewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
		yglScissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
	}
	if (cmd->colorMask)
		yglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	yglClearColor(0.0f, 0.0f, 0.0f, 1.0f);
	// Clears the front buffer only; GL_BACK is then selected and cleared by the common call below,
	// and stays the draw buffer.
	if (cmd->frontAndBack) {
		yglDrawBuffer(GL_FRONT);
		yglClear(GL_COLOR_BUFFER_BIT);
		yglDrawBuffer(GL_BACK);
	}
	yglClear(GL_COLOR_BUFFER_BIT);
}

void RB_ExecuteRenderCommands(const void *data) {
	backEnd.frameStartTime = ri.Milliseconds();
	// An error may have left a batch half full or a frame's flags set: neither carries over.
	tess.numIndexes = tess.numVertexes = 0;
	tess.shader = nullptr;
	backEnd.mode2D = false;

	const byte *p = (const byte *)data;
	for (;;) {
		// Rounds up to the next multiple of 8: a 20-byte record at offset 8 ends at 28, and the
		// next one is read at 32. The writer has to pad in the same way.
		p = (const byte *)(((uintptr_t)p + 7) & ~(uintptr_t)7);
		const int id = *(const int *)p;
		const int size = R_RenderCommandSize(id);
		if (id == CMD_END || !size)
			break;
		switch (id) {
		case CMD_SET_COLOR:
			RB_SetColor((const setColorCommand_t *)p);
			break;
		case CMD_STRETCH_PIC:
			RB_StretchPic((const stretchPicCommand_t *)p);
			break;
		case CMD_DRAW_VIEW:
			RB_DrawView((const drawViewCommand_t *)p);
			break;
		case CMD_SELECT_BUFFER:
			RB_SelectBuffer((const glSelectBufferCommand_t *)p);
			break;
		case CMD_PRESENT:
			RB_Present();
			break;
		case CMD_FINISH_BLOOM:
			// Pictures still waiting in tess are drawn first so that the final bloom includes
			// them.
			RB_EndSurface();
			R_BloomScreen(true);
			if (r_showImages->integer)
				RB_ShowImages();
			backEnd.bloomFinished = true;
			break;
		case CMD_COLOR_MASK: {
			const byte *m = ((const glColorMaskCommand_t *)p)->rgba;
			yglColorMask(m[0], m[1], m[2], m[3]);
			break;
		}
		case CMD_CLEAR_DEPTH:
			RB_EndSurface();
			yglClear(GL_DEPTH_BUFFER_BIT);
			break;
		case CMD_CLEAR_COLOR:
			RB_ClearColor((const glClearColorCommand_t *)p);
			break;
		// A record with a known size but no case here is stepped over.
		default:
			break;
		}
		p += size;
	}
}

// ---- Debug drawing -------------------------------------------------------------------------------------

static void RB_TransformToEye(const float *point, vec3_t out) {
	// The matrix is stored by columns, so m[12] to m[14] hold the translation.
	const float *m = backEnd.viewParams.world.modelMatrix;
	for (int i = 0; i < 3; i++)
		out[i] = m[i] * point[0] + m[4 + i] * point[1] + m[8 + i] * point[2] + m[12 + i];
}

void RB_DebugPolygon(int color, int numPoints, float *points) {
	if (numPoints <= 2 || !points)
		return;
	vec3_t p0, p1, pk, a, b, normal;
	RB_TransformToEye(points, p0);
	RB_TransformToEye(points + 3, p1);
	VectorSubtract(p1, p0, b);
	VectorClear(normal);
	// Skips points nearly in line with the first edge, which give no usable normal. The loop runs
	// at least once, as numPoints is above 2.
	for (int k = 2; k < numPoints; k++) {
		RB_TransformToEye(points + k * 3, pk);
		VectorSubtract(pk, p0, a);
		CrossProduct(a, b, normal);
		if (VectorLength(normal) > 0.00001f)
			break;
	}
	// In eye space the viewer is at the origin, so the sign tells which side is seen. For p0
	// (0,0,-10), p1 (0,1,-10) and pk (1,0,-10) the normal is (0,0,1) and the product -10, so
	// points running clockwise on screen are drawn.
	if (DotProduct(normal, p0) >= 0.0f)
		return;  // facing away

	GL_SelectTexture(0);
	yglDisable(GL_TEXTURE_2D);
	GL_ClientState(0, 0);
	yglVertexPointer(3, GL_FLOAT, 0, points);
	GL_State(GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
	// The low three bits are red, green and blue: color 5 gives magenta.
	yglColor4f(color & 1 ? 1.0f : 0.0f, color & 2 ? 1.0f : 0.0f, color & 4 ? 1.0f : 0.0f, 1.0f);
	yglDrawArrays(GL_TRIANGLE_FAN, 0, numPoints);
	// Squeezes the outline to the nearest depth so that it shows through whatever stands in front.
	// The full range has to come back afterwards, as glState does not track it.
	yglDepthRange(0, 0);
	yglColor4f(1, 1, 1, 1);
	yglDrawArrays(GL_LINE_LOOP, 0, numPoints);
	yglDepthRange(0, 1);
	// The texture enable is not cached either, so later drawing depends on it being restored here.
	yglEnable(GL_TEXTURE_2D);
}

void RB_ShowImages(void) {
	if (!backEnd.mode2D)
		RB_SetGL2D();
	yglClear(GL_COLOR_BUFFER_BIT);
	// Waits for earlier GL work so that the time printed at the end covers the images alone.
	yglFinish();
	const int start = ri.Milliseconds();

	static const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
	GL_SelectTexture(0);
	GL_ClientState(0, CLS_TEXCOORD_ARRAY);
	yglTexCoordPointer(2, GL_FLOAT, 0, corners);
	yglColor4f(1, 1, 1, 1);
	// Twenty columns by fifteen rows: a 640 by 480 screen gives cells of 32 by 32, and image 45
	// goes to column 5, row 2, at (160, 64).
	const int cellW = glConfig.vidWidth / 20, cellH = glConfig.vidHeight / 15;
	for (int i = 0; i < tr.numImages; i++) {
		renderImage_t *image = tr.images[i];
		float w = (float)cellW, h = (float)cellH;
		// Mode 2 shows relative sizes: 512 texels fill a cell, 256 take half of it, and larger
		// images spill over their neighbours.
		if (r_showImages->integer == 2) {
			w = (float)(image->uploadWidth * cellW) / 512.0f;
			h = (float)(image->uploadHeight * cellH) / 512.0f;
		}
		const float x = (float)(i % 20 * cellW), y = (float)(i / 20 * cellH);
		const float quad[4][3] = {{x, y, 0}, {x + w, y, 0}, {x, y + h, 0}, {x + w, y + h, 0}};
		GL_Bind(image);
		yglVertexPointer(3, GL_FLOAT, 0, quad);
		yglDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
	}
	GL_ClientState(0, 0);
	yglFinish();
	ri.Printf(PRINT_DEVELOPER, "%i msec to draw all images\n", ri.Milliseconds() - start);
}

// ---- Cinematic frames -----------------------------------------------------------------------------------

void RE_UploadCinematic(int width, int height, int columns, int rows, byte *pixels, int client, bool dirty) {
	if (!tr.registered || !pixels)
		return;
	bool created;
	renderImage_t *image = R_CinematicScratchImage(columns, rows, pixels, client, &created);
	glImage_t *gi = GL_Image(image);
	if (!gi)
		return;
	// Bound without r_noBind's substitution: the frame must reach the scratch texture.
	image->frameUsed = tr.frameCount;
	// Naming the current unit means that even GL_BindTexture's early return leaves the right unit
	// active for the uploads below.
	GL_BindTexture(glState.currenttmu, gi->texnum);
	// A new size needs fresh storage along with its filter and wrap settings. At the same size the
	// storage is kept and refilled only when the frame is dirty.
	if (image->width != columns || image->height != rows) {
		image->width = image->uploadWidth = columns;
		image->height = image->uploadHeight = rows;
		yglTexImage2D(GL_TEXTURE_2D, 0, gi->internalFormat, columns, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
		yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
		yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
		yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_clamp_mode);
		yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_clamp_mode);
	} else if (dirty) {
		yglTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, columns, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
	}
}

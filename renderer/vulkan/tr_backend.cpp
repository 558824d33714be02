// tr_backend.cpp: the execution of the render command list. The list is walked once, in
// order: the buffer selection begins the frame, pictures gather into batches of one shader
// (consecutive pictures of a shader are one draw), each view's sorted surfaces are drawn
// in batches that change only where the sort key's shader, fog or light bits change (or
// the shader cannot merge entities), with the entity's matrix, shader time and depth range
// set where the entity changes; lit surfaces get their per-pixel light pass when the sort
// reaches the blended classes; the present record ends and presents the frame.
//
// Records come from the front end, at 8-byte aligned offsets; an unknown identifier ends
// the walk like the end record. What the records carry from modules (colours, rectangles,
// the scene's numbers) is used only within checked bounds.
//
// Also here: texture binding, 2D mode, the debug polygon, the image tiles of r_showImages,
// and the cinematic uploads of the renderer's exports.

#include <cmath>

#include "renderer/vulkan/tr_backend.h"
#include "renderer/vulkan/tr_sky.h"

// ---- Texture binding -------------------------------------------------------------------------------

void GL_Bind(renderImage_t *image) {
	if (!image) {
		ri.Printf(PRINT_WARNING, "GL_Bind: NULL image\n");
		image = tr.defaultImage;
	}
	if (r_noBind->integer && tr.dlightImage)
		image = tr.dlightImage;
	if (!image)
		return;
	image->frameUsed = tr.frameCount;
	// An image whose upload failed has no descriptor: the default image stands in.
	VkDescriptorSet descriptor = image->descriptor;
	if (!descriptor && tr.defaultImage)
		descriptor = tr.defaultImage->descriptor;
	vk_update_descriptor(glState.currenttmu + 2, descriptor);
}

void GL_SelectTexture(int unit) {
	if (unit < 0 || unit >= glConfig.numTextureUnits)
		ri.Error(ERR_DROP, "GL_SelectTexture: unit = %i", unit);
	glState.currenttmu = unit;
}

void GL_Cull(int cullType) {
	glState.faceCulling = cullType;
}

// ---- 2D ----------------------------------------------------------------------------------------------

void RB_SetGL2D(void) {
	backEnd.mode2D = true;
	vk_update_mvp(nullptr);
	vk.cmd->depth_range = DEPTH_RANGE_UNSET;
	const int t = ri.Milliseconds();
	backEnd.sceneRefdef.time = t;
	backEnd.sceneRefdef.floatTime = t * 0.001;
}

// A colour float of a module as a byte: clamped to 0..1, NaN as 0.
static byte RB_ColorByte(float c) {
	if (!(c > 0.0f))
		return 0;
	if (c >= 1.0f)
		return 255;
	return (byte)(c * 255.0f);
}

static void RB_SetColor(const setColorCommand_t *cmd) {
	for (int i = 0; i < 4; i++)
		backEnd.pictureColor[i] = RB_ColorByte(cmd->color[i]);
}

static void RB_StretchPic(const stretchPicCommand_t *cmd) {
	renderShader_t *shader = cmd->shader ? cmd->shader : tr.defaultShader;
	if (!shader)
		return;
	const renderShader_t *drawn = shader->remap ? shader->remap : shader;
	if (drawn != tess.shader) {
		RB_EndSurface();
		backEnd.drawEntity = &backEnd.pictureEntity;
		RB_BeginSurface(shader, 0);
	}
	tess.vboIndex = 0;  // the static world buffer's item is never a picture's
	if (!backEnd.mode2D)
		RB_SetGL2D();
	// 2D pictures after the views stay out of bloom: it is applied before the first.
	if (r_bloom->integer)
		vk_bloom();

	RB_AddPictureQuad(cmd);
}

// Clears the colour target in 2D mode: the whole render area.
static void RB_Clear2D(const float color[4]) {
	const bool mode2D = backEnd.mode2D;
	backEnd.mode2D = true;
	vk_clear_color(color);
	backEnd.mode2D = mode2D;
}

// ---- Views ------------------------------------------------------------------------------------------

// The scene time of the view, kept while entity shader times are applied.
static double rb_viewFloatTime;

// The entity of a sort key: its drawing state, shader time, orientation, depth range and
// matrix. Returns the entity's scene record (null for the world).
static sceneEntity_t *RB_SwitchEntity(int entityNum) {
	sceneEntity_t *ent = RB_SetDrawEntity(entityNum, rb_viewFloatTime);
	tess.depthRange = ent && (ent->e.renderfx & RF_DEPTHHACK) ? DEPTH_RANGE_WEAPON : DEPTH_RANGE_NORMAL;
	memcpy(vk_world.modelview_transform, backEnd.entityOrientation.modelMatrix, sizeof(vk_world.modelview_transform));
	vk_update_mvp(nullptr);
	return ent;
}

// The time, depth range and matrix of the view, after its last batch.
static void RB_RestoreView(void) {
	backEnd.sceneRefdef.floatTime = rb_viewFloatTime;
	tess.depthRange = DEPTH_RANGE_NORMAL;
	memcpy(vk_world.modelview_transform, backEnd.viewParams.world.modelMatrix, sizeof(vk_world.modelview_transform));
}

// Whether a key's entity may be drawn in this pass: it must be the world or one of the
// scene's, and the screen-map pass leaves out what is drawn in the weapon's depth range.
static bool RB_EntityDrawn(int entityNum) {
	if (entityNum == REFENTITYNUM_WORLD)
		return true;
	if (entityNum < 0 || entityNum >= backEnd.sceneRefdef.num_entities || !backEnd.sceneRefdef.entities)
		return false;
	if (vk.renderPassIndex == RENDER_PASS_SCREENMAP &&
	    (backEnd.sceneRefdef.entities[entityNum].e.renderfx & RF_DEPTHHACK))
		return false;
	return true;
}

static bool RB_ViewHasLitSurfaces(void) {
	return backEnd.sceneRefdef.numLitSurfs > 0 && backEnd.viewParams.num_dlights > 0;
}

static void RB_RenderDrawSurfList(drawSurfEntry_t *drawSurfs, int numDrawSurfs) {
	bool first = true;
	unsigned oldSort = 0;
	int oldEntityNum = -1;
	float oldShaderSort = -1.0f;
	const renderShader_t *batchShader = nullptr;
	for (int i = 0; i < numDrawSurfs; i++) {
		const drawSurfEntry_t &entry = drawSurfs[i];
		if (!first && entry.sort == oldSort) {
			RB_AddSurface(entry.surface);
			continue;
		}
		int entityNum, fogNum, dlighted;
		renderShader_t *shader;
		R_DecomposeSort(entry.sort, &entityNum, &shader, &fogNum, &dlighted);
		if (!shader || !RB_EntityDrawn(entityNum))
			continue;
		if (RB_SortStartsBatch(first, entry.sort, oldSort, shader)) {
			if (batchShader)
				RB_EndSurface();
			if (RB_ViewHasLitSurfaces() && oldShaderSort < 7.0f && shader->sort >= 7.0f) {
				RB_LightingPass();
				oldEntityNum = -1;
			}
			RB_BeginSurface(shader, fogNum);
			batchShader = shader;
			oldShaderSort = shader->sort;
		}
		first = false;
		oldSort = entry.sort;
		if (entityNum != oldEntityNum) {
			// Lights projected on vertexes are moved into the space of what they light.
			const sceneEntity_t *ent = RB_SwitchEntity(entityNum);
			if (r_dlightMode->integer == 0 && (!ent || ent->needDlights))
				R_TransformDlights(backEnd.viewParams.num_dlights, backEnd.viewParams.dlights, &backEnd.entityOrientation);
			oldEntityNum = entityNum;
		}
		RB_AddSurface(entry.surface);
	}
	if (batchShader)
		RB_EndSurface();
	RB_RestoreView();
	tess.vboIndex = 0;
}

void RB_LightingPass(void) {
	tess.lightPass = 1;
	viewParams_t &view = backEnd.viewParams;
	for (int l = 0; l < view.num_dlights && view.dlights; l++) {
		dynLight_t *dl = &view.dlights[l];
		if (!dl->head)
			continue;
		tess.light = dl;
		tess.dlightUpdate = 1;
		RB_RenderLitSurfList(dl, RB_EntityDrawn, [](int entityNum) { RB_SwitchEntity(entityNum); });
		RB_RestoreView();
	}
	tess.lightPass = 0;
	tess.light = nullptr;
	view.num_dlights = 0;
}

static void RB_DrawView(const drawViewCommand_t *cmd) {
	RB_EndSurface();
	backEnd.sceneRefdef = cmd->refdef;
	backEnd.viewParams = cmd->viewParms;
	rb_viewFloatTime = backEnd.sceneRefdef.floatTime;
	tess.vboIndex = 0;
	backEnd.mode2D = false;
	vk.cmd->depth_range = DEPTH_RANGE_UNSET;
	vk_clear_depth(true);

	if (backEnd.sceneRefdef.rdflags & RDF_HYPERSPACE) {
		if (r_teleporterFlash->integer) {
			const float g = r_teleporterFlash->integer > 1 ? (float)(backEnd.sceneRefdef.time & 255) / 255.0f : 0.0f;
			const float color[4] = {g, g, g, 1.0f};
			vk_clear_color(color);
			backEnd.flashShown = true;
		}
	} else {
		backEnd.flashShown = false;
		backEnd.viewHasSky = false;
		glState.faceCulling = -1;
	}

	backEnd.drawEntity = &tr.worldEntity;
	backEnd.pc.c_surfaces += cmd->numDrawSurfs;
	if (cmd->drawSurfs && cmd->numDrawSurfs > 0)
		RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);

	if (r_drawSun->integer)
		RB_DrawSun(0.1f, tr.sunShader);
	RB_ShadowFinish();
	RB_RenderFlares();

	if (RB_ViewHasLitSurfaces()) {
		backEnd.viewHasSky = false;
		backEnd.mode2D = false;
		vk.cmd->depth_range = DEPTH_RANGE_UNSET;
		glState.faceCulling = -1;
		RB_LightingPass();
	}

	if (r_debugSurface->integer && ri.CM_DrawDebugSurface) {
		GL_SelectTexture(0);
		GL_Bind(tr.whiteImage);
		vk_update_mvp(nullptr);
		ri.CM_DrawDebugSurface(RB_DebugPolygon);
	}

	if (backEnd.sceneRefdef.switchRenderPass && vk.renderPassIndex == RENDER_PASS_SCREENMAP) {
		vk_end_render_pass();
		vk_begin_main_render_pass();
		backEnd.screenMapReady = true;
	}
	backEnd.viewDrawn = true;
}

// ---- Debug drawing -----------------------------------------------------------------------------------

float transform_to_eye_space(const vec3_t point, vec3_t out) {
	const float *m = backEnd.viewParams.world.modelMatrix;
	for (int i = 0; i < 3; i++)
		out[i] = m[i] * point[0] + m[4 + i] * point[1] + m[8 + i] * point[2] + m[12 + i];
	return out[2];
}

void RB_DebugPolygon(int color, int numPoints, float *points) {
	if (numPoints < 3 || !points || !vk.frame_started)
		return;
	// The batch holds this many vertexes; the outline takes two a point of its arrays.
	if (numPoints > SHADER_MAX_VERTEXES)
		numPoints = SHADER_MAX_VERTEXES;
	const float(*p)[3] = (const float(*)[3])points;

	// Polygons facing away from the eye are not drawn.
	vec3_t p0, p1, pi, a, b, normal;
	transform_to_eye_space(p[0], p0);
	transform_to_eye_space(p[1], p1);
	VectorSubtract(p1, p0, a);
	VectorClear(normal);
	for (int i = 2; i < numPoints; i++) {
		transform_to_eye_space(p[i], pi);
		VectorSubtract(pi, p0, b);
		CrossProduct(a, b, normal);
		if (VectorLength(normal) > 0.00001f)
			break;
	}
	if (DotProduct(normal, p0) >= 0.0f)
		return;

	tess.numIndexes = 0;
	const byte fill[4] = {(byte)(color & 1 ? 255 : 0), (byte)(color & 2 ? 255 : 0), (byte)(color & 4 ? 255 : 0), 255};
	for (int i = 0; i < numPoints; i++) {
		VectorCopy(p[i], tess.xyz[i]);
		tess.xyz[i][3] = 1.0f;
		memcpy(tess.colors[i], fill, 4);
		tess.texCoords[i][0] = tess.texCoords[i][1] = 0.0f;
	}
	for (int i = 1; i + 1 < numPoints; i++) {
		tess.indexes[tess.numIndexes++] = 0;
		tess.indexes[tess.numIndexes++] = (uint32_t)i;
		tess.indexes[tess.numIndexes++] = (uint32_t)(i + 1);
	}
	tess.numVertexes = numPoints;
	tess.texCoordPtr[0] = tess.texCoords;
	vk_bind_index_ext((uint32_t)tess.numIndexes, tess.indexes);
	vk_bind_geometry(VINPUT_POSITION | VINPUT_COLOR | VINPUT_TEXCOORD0);
	vk_draw_geometry(vk.pipe_debug_polygon_solid, DEPTH_RANGE_NORMAL, true);

	// The outline: every edge as a line, in the identity-light grey.
	for (int i = numPoints - 1; i >= 0; i--) {
		VectorCopy(p[i], tess.xyz[i * 2]);
		VectorCopy(p[(i + 1) % numPoints], tess.xyz[i * 2 + 1]);
		tess.xyz[i * 2][3] = tess.xyz[i * 2 + 1][3] = 1.0f;
	}
	tess.numVertexes = numPoints * 2;
	memset(tess.colors, tr.identityLightByte, (size_t)tess.numVertexes * 4);
	// The white image reads the same anywhere: coordinates from the (long enough) positions.
	tess.texCoordPtr[0] = (float(*)[2])tess.xyz;
	vk_bind_geometry(VINPUT_POSITION | VINPUT_COLOR | VINPUT_TEXCOORD0);
	vk_draw_geometry(vk.pipe_debug_polygon_outline, DEPTH_RANGE_NEAREST, false);
	tess.numVertexes = 0;
	tess.numIndexes = 0;
}

void RB_ShowImages(void) {
	if (!backEnd.mode2D)
		RB_SetGL2D();
	const float black[4] = {0, 0, 0, 1};
	vk_clear_color(black);
	const int w = glConfig.vidWidth / 20, h = glConfig.vidHeight / 15;
	GL_SelectTexture(0);
	for (int i = 0; i < tr.numImages; i++) {
		renderImage_t *image = tr.images[i];
		float tileW = (float)w, tileH = (float)h;
		if (r_showImages->integer == 2) {
			tileW = (float)w * (float)image->uploadWidth / 512.0f;
			tileH = (float)h * (float)image->uploadHeight / 512.0f;
		}
		const float x = (float)(i % 20 * w), y = (float)(i / 20 * h);
		const float corners[4][2] = {{x, y}, {x + tileW, y}, {x, y + tileH}, {x + tileW, y + tileH}};
		for (int v = 0; v < 4; v++) {
			tess.xyz[v][0] = corners[v][0];
			tess.xyz[v][1] = corners[v][1];
			tess.xyz[v][2] = 0.0f;
			tess.xyz[v][3] = 1.0f;
			tess.texCoords[v][0] = (float)(v & 1);
			tess.texCoords[v][1] = (float)(v >> 1);
			memset(tess.colors[v], 255, 4);
		}
		tess.numVertexes = 4;
		tess.texCoordPtr[0] = tess.texCoords;
		GL_Bind(image);
		vk_bind_geometry(VINPUT_POSITION | VINPUT_COLOR | VINPUT_TEXCOORD0);
		vk_draw_geometry(vk.pipe_image_list, DEPTH_RANGE_NORMAL, false);
	}
	tess.numVertexes = 0;
	tess.numIndexes = 0;
}

// ---- The walk ---------------------------------------------------------------------------------------

// The frame begins at its buffer selection, or at the first record that draws when the
// list put others first (the test host queues pictures before it begins a frame).
static void RB_BeginFrame(const void *record) {
	vk_begin_frame(record);
	tess.depthRange = DEPTH_RANGE_NORMAL;
	vk.cmd->depth_range = DEPTH_RANGE_UNSET;
}

static void RB_Drawing(const void *record) {
	if (!vk.frame_started)
		RB_BeginFrame(record);
}

static void RB_SelectBuffer(const void *record) {
	// Only the selection that begins the frame clears it: a later one (the second eye, or
	// a selection after the first pictures) would wipe what is drawn.
	const bool begins = vk.frame_started == 0;
	RB_BeginFrame(record);
	if (r_clear->integer && begins) {
		byte rgba[4];
		const char *text = r_clearColor ? r_clearColor->string : nullptr;
		hexToRGBA(rgba, text ? text : "0x202020", true);
		const float color[4] = {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, 1.0f};
		RB_Clear2D(color);
	}
}

static void RB_Present(void) {
	RB_EndSurface();
	if (r_showImages->integer && !backEnd.bloomFinished)
		RB_ShowImages();
	tr.needScreenMap = 0;
	vk_end_frame();
	// Captures are taken from a submitted frame; a frame that was dropped keeps the
	// requests for the next one.
	if (backEnd.captureRequest && vk.cmd->fence_pending)
		RB_TakeCaptures();
	backEnd.mode2D = false;
	backEnd.viewDrawn = false;
	backEnd.bloomFinished = false;
	backEnd.bloomApplied = false;
}

void RB_ExecuteRenderCommands(const void *data) {
	backEnd.frameStartTime = ri.Milliseconds();
	// An error may have left a frame open and a batch half full: neither carries over.
	vk_discard_frame();
	tess.numIndexes = tess.numVertexes = 0;
	tess.shader = nullptr;
	tess.lightPass = 0;
	// What the last present clears, in case an error kept it from running (a new command
	// buffer also has no 2D matrix pushed yet).
	backEnd.mode2D = false;
	backEnd.viewDrawn = false;
	backEnd.bloomFinished = false;

	const byte *p = (const byte *)data;
	for (;;) {
		const int id = *(const int *)p;
		switch (id) {
		case CMD_SET_COLOR:
			RB_SetColor((const setColorCommand_t *)p);
			p += R_CommandSize(sizeof(setColorCommand_t));
			continue;
		case CMD_STRETCH_PIC:
			RB_Drawing(p);
			RB_StretchPic((const stretchPicCommand_t *)p);
			p += R_CommandSize(sizeof(stretchPicCommand_t));
			continue;
		case CMD_DRAW_VIEW:
			RB_Drawing(p);
			RB_DrawView((const drawViewCommand_t *)p);
			p += R_CommandSize(sizeof(drawViewCommand_t));
			continue;
		case CMD_SELECT_BUFFER:
			RB_SelectBuffer(p);
			p += R_CommandSize(sizeof(selectBufferCommand_t));
			continue;
		case CMD_PRESENT:
			RB_Drawing(p);
			RB_Present();
			p += R_CommandSize(sizeof(presentCommand_t));
			continue;
		case CMD_FINISH_BLOOM:
			RB_Drawing(p);
			RB_EndSurface();
			if (r_bloom->integer)
				vk_bloom();
			if (r_showImages->integer)
				RB_ShowImages();
			backEnd.bloomFinished = true;
			p += R_CommandSize(sizeof(finishBloomCommand_t));
			continue;
		case CMD_COLOR_MASK:
			p += 24;
			continue;
		case CMD_CLEAR_DEPTH:
			RB_Drawing(p);
			RB_EndSurface();
			vk_clear_depth(cg_shadows->integer == 2);
			p += 8;
			continue;
		case CMD_CLEAR_COLOR: {
			RB_Drawing(p);
			const float black[4] = {0, 0, 0, 1};
			RB_Clear2D(black);
			p += R_CommandSize(sizeof(clearColorCommand_t));
			continue;
		}
		default:
			break;
		}
		break;  // CMD_END or an unknown identifier
	}
	if (vk.frame_started)
		vk_end_frame();
}

// ---- Cinematic frames ----------------------------------------------------------------------------------

void RE_UploadCinematic(int width, int height, int columns, int rows, byte *pixels, int client, bool dirty) {
	if (!tr.registered || !pixels)
		return;
	bool created;
	renderImage_t *image = R_CinematicScratchImage(columns, rows, pixels, client, &created);
	if (!created && vk.device && (unsigned)image->index < (unsigned)MAX_DRAWIMAGES &&
	           (image->width != columns || image->height != rows || dirty)) {
		vkImage_t *v = &vk_world.images[image->index];
		// A frame on the device may still sample the image: nothing changes under it.
		vk_wait_idle();
		if (image->width != columns || image->height != rows) {
			image->width = image->uploadWidth = columns;
			image->height = image->uploadHeight = rows;
			vk_destroy_image(v);
			vk_create_image(columns, rows, v->format, 1, v);
			image->handle = v->handle;
			image->view = v->view;
			image->descriptor = v->descriptor;
		}
		int bytesPerPixel;
		byte *data = resample_image_data(image, pixels, columns * rows * 4, &bytesPerPixel);
		vk_upload_image_data(v, 0, 0, columns, rows, false, data, bytesPerPixel);
		if (data != pixels)
			ri.Hunk_FreeTempMemory(data);
	}
	GL_Bind(image);
}

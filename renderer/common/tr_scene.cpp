// tr_scene.cpp: scenes. Between RE_ClearScene and RE_RenderScene the client game and the
// user interface add entities, polygons and dynamic lights into the frame's fixed arrays
// (the per-frame block); RE_RenderScene turns what was added since the last scene into a
// view (tr_main.cpp) with the wide-screen rules for the field of view and for interface
// scenes, and repeats the scene's views as a second pass when a shader samples the screen.
// The arrays live until the frame ends; their counters are the frame's, and markers say
// where the current scene begins.

#include <climits>
#include <cmath>

#include "renderer/common/tr_local.h"

int r_numentities, r_numdlights, r_numpolys, r_numpolyverts;
int r_firstSceneEntity, r_firstSceneDlight, r_firstScenePoly, r_firstSceneDrawSurf, r_firstSceneLitSurf;

// Reports the surfaces the frame could not keep, once, then starts the next frame's lists.
void R_InitNextFrame(void) {
	if (tr.droppedDrawSurfs)
		ri.Printf(PRINT_WARNING, "R_AddDrawSurf: %i draw surfaces past the frame's %i were dropped\n",
		          tr.droppedDrawSurfs, MAX_DRAWSURFS);
	if (tr.droppedLitSurfs)
		ri.Printf(PRINT_WARNING, "R_AddLitSurf: %i lit surfaces past the frame's %i were dropped\n", tr.droppedLitSurfs,
		          MAX_LITSURFS);
	tr.droppedDrawSurfs = 0;
	tr.droppedLitSurfs = 0;

	backEndData->commands.used = 0;
	r_firstSceneDrawSurf = 0;
	r_firstSceneLitSurf = 0;
	r_numdlights = 0;
	r_firstSceneDlight = 0;
	r_numentities = 0;
	r_firstSceneEntity = 0;
	r_numpolys = 0;
	r_firstScenePoly = 0;
	r_numpolyverts = 0;
}

void RE_ClearScene(void) {
	r_firstSceneDlight = r_numdlights;
	r_firstSceneEntity = r_numentities;
	r_firstScenePoly = r_numpolys;
}

// ---- Polygons ---------------------------------------------------------------------------------

// The first fog volume whose box overlaps (or touches) the polygon's, else 0.
static int R_PolyFogNum(const polyVert_t *verts, int numVerts) {
	if (!tr.world || tr.world->numFogs <= 1)
		return 0;
	vec3_t bounds[2];
	VectorCopy(verts[0].xyz, bounds[0]);
	VectorCopy(verts[0].xyz, bounds[1]);
	for (int i = 1; i < numVerts; i++)
		AddPointToBounds(verts[i].xyz, bounds[0], bounds[1]);
	for (int fogIndex = 1; fogIndex < tr.world->numFogs; fogIndex++) {
		const worldFog_t *fog = &tr.world->fogs[fogIndex];
		int i;
		for (i = 0; i < 3; i++) {
			if (bounds[0][i] > fog->bounds[1][i] || bounds[1][i] < fog->bounds[0][i])
				break;
		}
		if (i == 3)
			return fogIndex;
	}
	return 0;
}

// numPolys polygons of numVerts vertexes each follow each other in verts. A polygon has at
// least 3 vertexes: a smaller count adds nothing.
void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys) {
	if (!tr.registered || numPolys <= 0 || numVerts < 3 || !verts)
		return;
	for (int j = 0; j < numPolys; j++) {
		if ((int64_t)r_numpolyverts + numVerts > max_polyverts || r_numpolys >= max_polys) {
			ri.Printf(PRINT_DEVELOPER, "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
			return;
		}
		scenePoly_t *poly = &backEndData->polys[r_numpolys];
		poly->surfaceType = SK_POLY;
		poly->hShader = hShader;
		poly->numVerts = numVerts;
		poly->verts = &backEndData->polyVerts[r_numpolyverts];
		memcpy(poly->verts, &verts[(size_t)numVerts * j], (size_t)numVerts * sizeof(*verts));
		poly->fogIndex = R_PolyFogNum(poly->verts, numVerts);
		r_numpolys++;
		r_numpolyverts += numVerts;
	}
}

void R_AddPolygonSurfaces(void) {
	tr.currentEntityNum = REFENTITYNUM_WORLD;
	tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
	for (int i = 0; i < tr.refdef.numPolys; i++) {
		scenePoly_t *poly = &tr.refdef.polys[i];
		R_AddDrawSurf(&poly->surfaceType, R_GetShaderByHandle(poly->hShader), poly->fogIndex, 0);
	}
}

// ---- Entities -----------------------------------------------------------------------------------

void RE_AddRefEntityToScene(const refEntity_t *ent, bool intShaderTime) {
	if (!tr.registered || !ent)
		return;
	if (r_numentities >= MAX_REFENTITIES) {
		ri.Printf(PRINT_DEVELOPER, "RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n");
		return;
	}
	if (Y_isnan(ent->origin[0]) || Y_isnan(ent->origin[1]) || Y_isnan(ent->origin[2])) {
		static bool warned;  // once in the library's life
		if (!warned) {
			warned = true;
			ri.Printf(PRINT_WARNING, "RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n");
		}
		return;
	}
	// Compared unsigned, so that negative kinds are refused too.
	if ((unsigned)ent->reType >= RT_MAX_REF_ENTITY_TYPE)
		ri.Error(ERR_DROP, "RE_AddRefEntityToScene: bad reType %i", (int)ent->reType);

	sceneEntity_t *scene = &backEndData->entities[r_numentities++];
	scene->e = *ent;
	scene->lightingCalculated = false;
	scene->intShaderTime = intShaderTime;
}

// ---- Lights -------------------------------------------------------------------------------------

// A colour component as the byte the desaturation works on: times 255, truncated, the low
// 8 bits kept (a value no int holds gives 0).
static int R_ColorByte(float c) {
	const float v = c * 255.0f;
	if (!(v > -2147483648.0f && v < 2147483648.0f))
		return 0;
	return (int)v & 0xff;
}

// r_dlightMode's scaling of a light's radius and colour.
static void R_ScaleLight(float *intensity, float *r, float *g, float *b) {
	if (!r_dlightMode->integer)
		return;
	*intensity *= r_dlightScale->value;
	*r *= r_dlightIntensity->value;
	*g *= r_dlightIntensity->value;
	*b *= r_dlightIntensity->value;
}

static void R_AddPointLight(const vec3_t org, float intensity, float r, float g, float b, int additive) {
	if (!tr.registered || !org || !(intensity > 0) || r_numdlights >= MAX_DLIGHTS)
		return;
	if (r_dlightDesaturate->value != 0) {
		const int rb = R_ColorByte(r), gb = R_ColorByte(g), bb = R_ColorByte(b);
		const float luminance = 0.2126f * rb + 0.7152f * gb + 0.0722f * bb;
		if (r_dlightDesaturate->integer) {
			r = g = b = luminance / 255.0f;
		} else {
			const float f = fabsf(r_dlightDesaturate->value);
			r = (rb * (1 - f) + f * luminance) / 255.0f;
			g = (gb * (1 - f) + f * luminance) / 255.0f;
			b = (bb * (1 - f) + f * luminance) / 255.0f;
		}
	}
	R_ScaleLight(&intensity, &r, &g, &b);
	dynLight_t *dl = &backEndData->dlights[r_numdlights++];
	memset(dl, 0, sizeof(*dl));
	VectorCopy(org, dl->origin);
	VectorSet(dl->color, r, g, b);
	dl->radius = intensity;
	dl->additive = additive;
}

void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
	R_AddPointLight(org, intensity, r, g, b, 0);
}

void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
	R_AddPointLight(org, intensity, r, g, b, 1);
}

void RE_AddLinearLightToScene(const vec3_t start, const vec3_t end, float intensity, float r, float g, float b) {
	if (!start || !end)
		return;
	if (VectorCompare(start, end)) {
		R_AddPointLight(start, intensity, r, g, b, 0);
		return;
	}
	if (!tr.registered || !(intensity > 0) || r_numdlights >= MAX_DLIGHTS)
		return;
	R_ScaleLight(&intensity, &r, &g, &b);
	dynLight_t *dl = &backEndData->dlights[r_numdlights++];
	memset(dl, 0, sizeof(*dl));
	VectorCopy(start, dl->origin);
	VectorCopy(end, dl->origin2);
	VectorSet(dl->color, r, g, b);
	dl->radius = intensity;
	dl->linear = 1;
}

// ---- Rendering ------------------------------------------------------------------------------------

// A pixel coordinate of the scene's rectangle: any float as a whole number an int holds.
static int R_WholePixels(float v) {
	if (!(v > -2147483648.0f))
		return v != v ? 0 : INT_MIN;
	if (!(v < 2147483648.0f))
		return INT_MAX;
	return (int)v;
}

static int R_ClampToInt(int64_t v) {
	return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : (int)v;
}

// Appends a copy of each of the scene's draw-view records and marks where the screen-map
// pass ends: the first records draw into the screen map, the copies into the frame, where
// shaders sample what the first pass drew. The copies are reserved in the list one by
// one; when it cannot take them all none is kept and the scene draws once, as a partial
// set would leave the last views (the main view among them) out of the frame.
static void R_AddScreenMapPass(void) {
	renderCommandList_t *cmdList = &backEndData->commands;
	const int before = cmdList->used;
	const byte *first = (const byte *)tr.firstDrawViewCmd;
	const int stride = R_CommandSize(sizeof(drawViewCommand_t));
	for (int i = 0; i < tr.numDrawViewCmds; i++) {
		void *copy = R_GetCommandBuffer(sizeof(drawViewCommand_t));
		if (!copy) {
			cmdList->used = before;
			return;
		}
		memcpy(copy, first + (size_t)i * stride, sizeof(drawViewCommand_t));
	}
	tr.firstDrawViewCmd->refdef.needScreenMap = 1;
	drawViewCommand_t *last = (drawViewCommand_t *)(first + (size_t)(tr.numDrawViewCmds - 1) * stride);
	last->refdef.switchRenderPass = 1;
}

void RE_RenderScene(const refdef_t *fd, int fromCGame) {
	if (!tr.registered || r_noRefresh->integer || !fd)
		return;
	const int startTime = ri.Milliseconds();
	const bool noWorld = (fd->rdflags & RDF_NOWORLDMODEL) != 0;
	if (!tr.world && !noWorld)
		ri.Error(ERR_DROP, "R_RenderScene: NULL worldmodel");

	sceneRefdef_t &rd = tr.refdef;
	memcpy(rd.text, fd->text, sizeof(rd.text));
	rd.x = fd->x;
	rd.y = fd->y;
	rd.width = fd->width;
	rd.height = fd->height;
	rd.fov_x = fd->fov_x;
	rd.fov_y = fd->fov_y;
	VectorCopy(fd->vieworg, rd.vieworg);
	for (int i = 0; i < 3; i++)
		VectorCopy(fd->viewaxis[i], rd.viewaxis[i]);
	rd.stereoFrame = tr.stereoFrame;
	rd.time = fd->time;
	rd.rdflags = fd->rdflags;
	rd.areamaskModified = 0;
	rd.switchRenderPass = 0;
	rd.needScreenMap = 0;

	if (!noWorld) {
		// The world traversal marks the leaves again when the visible areas changed.
		if (memcmp(rd.areamask, fd->areamask, sizeof(rd.areamask))) {
			rd.areamaskModified = 1;
			memcpy(rd.areamask, fd->areamask, sizeof(rd.areamask));
		}
	} else if (fromCGame && r_arc_uiMode->integer) {
		// A client-game model drawn into the interface gets the interface's correction.
		arcSettings_t s;
		R_CurrentArcSettings(&s);
		if (!s.suspended) {
			float x = (float)rd.x, y = (float)rd.y, w = (float)rd.width, h = (float)rd.height;
			R_ScaleCorrectionRect(&x, &y, &w, &h, s.uiMode, &s);
			rd.x = R_WholePixels(x);
			rd.y = R_WholePixels(y);
			rd.width = R_WholePixels(w);
			rd.height = R_WholePixels(h);
		}
	}

	rd.floatTime = rd.time * 0.001;
	rd.numDrawSurfs = r_firstSceneDrawSurf;
	rd.drawSurfs = backEndData->drawSurfs;
	rd.numLitSurfs = r_firstSceneLitSurf;
	rd.litSurfs = backEndData->litSurfs;
	rd.num_entities = r_numentities - r_firstSceneEntity;
	rd.entities = &backEndData->entities[r_firstSceneEntity];
	rd.num_dlights = r_dynamicLight->integer ? r_numdlights - r_firstSceneDlight : 0;
	rd.dlights = &backEndData->dlights[r_firstSceneDlight];
	rd.numPolys = r_numpolys - r_firstScenePoly;
	rd.polys = backEndData->polys + r_firstScenePoly;

	viewParams_t parms;
	memset(&parms, 0, sizeof(parms));
	tr.frameSceneNum++;
	tr.sceneCount++;
	parms.viewportX = rd.x;
	parms.viewportY = R_ClampToInt((int64_t)glConfig.vidHeight - ((int64_t)rd.y + rd.height));  // from the bottom
	parms.viewportWidth = rd.width;
	parms.viewportHeight = rd.height;
	parms.scissorX = parms.viewportX;
	parms.scissorY = parms.viewportY;
	parms.scissorWidth = parms.viewportWidth;
	parms.scissorHeight = parms.viewportHeight;
	parms.num_dlights = rd.num_dlights;
	parms.dlights = rd.dlights;
	parms.fovX = rd.fov_x;
	parms.fovY = rd.fov_y;
	parms.stereoFrame = tr.stereoFrame;
	VectorCopy(fd->vieworg, parms.orientation.origin);
	for (int i = 0; i < 3; i++)
		VectorCopy(fd->viewaxis[i], parms.orientation.axis[i]);
	VectorCopy(fd->vieworg, parms.pvsOrigin);
	if (r_arc_fov->integer && fromCGame && !noWorld)
		R_WidescreenFov(&parms.fovX, &parms.fovY, glConfig.vidWidth, glConfig.vidHeight);

	tr.numDrawViewCmds = 0;
	tr.firstDrawViewCmd = nullptr;
	const int lastCommand = tr.lastRenderCommand;
	R_RenderView(&parms);

	// Only a scene that opens the frame can begin it in the screen-map pass (in a library
	// whose models ask for it: the other kind keeps the flag for the loaded shaders).
	if (tr.needScreenMap && rb_library.modelsUseScreenMap) {
		if (lastCommand == CMD_SELECT_BUFFER && tr.numDrawViewCmds > 0)
			R_AddScreenMapPass();
		tr.needScreenMap = 0;
	}

	r_firstSceneDrawSurf = rd.numDrawSurfs;
	r_firstSceneLitSurf = rd.numLitSurfs;
	r_firstSceneEntity = r_numentities;
	r_firstSceneDlight = r_numdlights;
	r_firstScenePoly = r_numpolys;

	tr.frontEndMsec += ri.Milliseconds() - startTime;
}

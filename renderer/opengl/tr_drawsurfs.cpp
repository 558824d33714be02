// tr_drawsurfs.cpp: the OpenGL library's walk of a view's sorted draw surfaces. Runs of
// surfaces that share a sort key (apart from the entity, where the shader lets entities
// share a draw) gather into one batch in tess; an entity switch loads its model matrix,
// its shader time and its depth range (weapons and the crosshair drawn in the nearest
// 0 .. 0.3 of the range, with the stereo eyes' own projections); the per-pixel light pass
// runs once the opaque surfaces are drawn, over each light's lit surfaces (the shared walk).

#include "renderer/opengl/tr_gl.h"

constexpr int RF_CROSSHAIR_BIT = 0x10;  // with RF_DEPTHHACK: the crosshair's own depth rules

// The scene time of the view, kept while entity shader times are applied.
static double rb_viewFloatTime;

static bool RB_ViewHasLitSurfaces(void) {
	return backEnd.sceneRefdef.numLitSurfs > 0 && backEnd.viewParams.num_dlights > 0;
}

// The entity of a key with its model matrix loaded.
static sceneEntity_t *RB_SwitchEntity(int entityNum) {
	sceneEntity_t *ent = RB_SetDrawEntity(entityNum, rb_viewFloatTime);
	yglLoadMatrixf(backEnd.entityOrientation.modelMatrix);
	return ent;
}

// The depth range of the walk: weapons and the crosshair in front of the world.
struct depthHack_t {
	bool hacked = false;
	bool wasCrosshair = false;
};

static void RB_ApplyDepthHack(depthHack_t &dh, const sceneEntity_t *ent) {
	const bool hack = ent && (ent->e.renderfx & RF_DEPTHHACK);
	const bool crosshair = hack && (ent->e.renderfx & RF_CROSSHAIR_BIT);
	const bool stereo = backEnd.viewParams.stereoFrame != 0;
	if (hack) {
		if (dh.hacked && dh.wasCrosshair == crosshair)
			return;
		if (stereo) {
			yglMatrixMode(GL_PROJECTION);
			if (crosshair) {
				if (dh.hacked)
					yglLoadMatrixf(backEnd.viewParams.projectionMatrix);
			} else {
				// The weapon's eye projection converging at the near plane.
				static viewParams_t temp;
				temp = backEnd.viewParams;
				R_SetupProjection(&temp, r_zNear->value, false);
				yglLoadMatrixf(temp.projectionMatrix);
			}
			yglMatrixMode(GL_MODELVIEW);
		}
		if (!dh.hacked)
			yglDepthRange(0.0, 0.3);
		dh.hacked = true;
		dh.wasCrosshair = crosshair;
	} else if (dh.hacked || dh.wasCrosshair) {
		if (!dh.wasCrosshair && stereo) {
			yglMatrixMode(GL_PROJECTION);
			yglLoadMatrixf(backEnd.viewParams.projectionMatrix);
			yglMatrixMode(GL_MODELVIEW);
		}
		yglDepthRange(0.0, 1.0);
		dh.hacked = dh.wasCrosshair = false;
	}
}

void RB_RenderDrawSurfList(drawSurfEntry_t *drawSurfs, int numDrawSurfs) {
	rb_viewFloatTime = backEnd.sceneRefdef.floatTime;
	backEnd.pc.c_surfaces += numDrawSurfs;
	backEnd.drawEntity = &tr.worldEntity;
	bool first = true;
	unsigned oldSort = 0;
	int oldEntityNum = -1;
	float oldShaderSort = -1.0f;
	bool open = false;
	depthHack_t dh;
	for (int i = 0; i < numDrawSurfs && drawSurfs; i++) {
		const drawSurfEntry_t &entry = drawSurfs[i];
		if (!first && entry.sort == oldSort) {
			RB_AddSurface(entry.surface);
			continue;
		}
		int entityNum, fogNum, dlighted;
		renderShader_t *shader;
		R_DecomposeSort(entry.sort, &entityNum, &shader, &fogNum, &dlighted);
		if (!shader)
			continue;
		if (RB_SortStartsBatch(first, entry.sort, oldSort, shader)) {
			if (open)
				RB_EndSurface();
			if (RB_ViewHasLitSurfaces() && oldShaderSort < SS_FOG && shader->sort >= SS_FOG) {
				if (dh.hacked)
					yglDepthRange(0.0, 1.0);
				backEnd.sceneRefdef.floatTime = rb_viewFloatTime;  // the pass starts from the view's time
				RB_LightingPass();
				if (dh.hacked)
					yglDepthRange(0.0, 0.3);
				oldEntityNum = -1;
			}
			RB_BeginSurface(shader, fogNum);
			open = true;
			oldShaderSort = shader->sort;
		}
		first = false;
		oldSort = entry.sort;
		if (entityNum != oldEntityNum) {
			const sceneEntity_t *ent = RB_SwitchEntity(entityNum);
			// Lights projected on vertexes are moved into the space of what they light.
			if (r_dlightMode->integer == 0 && (!ent || ent->needDlights))
				R_TransformDlights(backEnd.viewParams.num_dlights, backEnd.viewParams.dlights, &backEnd.entityOrientation);
			RB_ApplyDepthHack(dh, ent);
			oldEntityNum = entityNum;
		}
		RB_AddSurface(entry.surface);
	}
	if (open)
		RB_EndSurface();
	backEnd.sceneRefdef.floatTime = rb_viewFloatTime;
	yglLoadMatrixf(backEnd.viewParams.world.modelMatrix);
	if (dh.hacked)
		yglDepthRange(0.0, 1.0);
}

// The lit-surface walk's depth hack, set again for each light.
static depthHack_t rb_litDepthHack;

static void RB_EnterLitEntity(int entityNum) {
	RB_ApplyDepthHack(rb_litDepthHack, RB_SwitchEntity(entityNum));
}

void RB_LightingPass(void) {
	viewParams_t &view = backEnd.viewParams;
	if (!view.dlights)
		return;
	rb_viewFloatTime = backEnd.sceneRefdef.floatTime;
	tess.lightPass = 1;
	for (int l = 0; l < view.num_dlights; l++) {
		dynLight_t *dl = &view.dlights[l];
		if (!dl->head)
			continue;
		tess.light = dl;
		tess.dlightUpdate = 1;
		rb_litDepthHack = depthHack_t();
		RB_RenderLitSurfList(dl, nullptr, RB_EnterLitEntity);
		backEnd.sceneRefdef.floatTime = rb_viewFloatTime;
		yglLoadMatrixf(backEnd.viewParams.world.modelMatrix);
		if (rb_litDepthHack.hacked)
			yglDepthRange(0.0, 1.0);
	}
	tess.lightPass = 0;
	tess.light = nullptr;
	// Once per view: the list's end finds nothing left.
	view.num_dlights = 0;
	GL_ProgramDisable();
}

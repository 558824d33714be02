// tr_gl_flares.cpp: the OpenGL library's light flares. A flare surface seen in a view takes
// a record of a pool of 256, keyed by surface, portal view and scene number. At the end of
// the view each flare of the view reads the one depth value under it; a depth beyond the
// flare's own (less a margin) makes it visible. Visibility changes start a fade in or out
// at r_flareFade, and the flare is drawn as the shared quad in window coordinates.
//
// The records are plain structures in two singly linked lists (active and free); a flare
// not added during the current or the previous frame goes back to the free list.

#include <cmath>

#include "renderer/opengl/tr_fbo.h"
#include "renderer/opengl/tr_gl.h"
#include "renderer/vulkan/tr_shade_calc.h"

flareRecord_t r_flareStructs[MAX_FLARES];
flareRecord_t *r_activeFlares, *r_inactiveFlares;

void R_ClearFlares(void) {
	memset(r_flareStructs, 0, sizeof(r_flareStructs));
	r_activeFlares = nullptr;
	r_inactiveFlares = nullptr;
	for (int i = 0; i < MAX_FLARES; i++) {
		r_flareStructs[i].nextFlare = r_inactiveFlares;
		r_inactiveFlares = &r_flareStructs[i];
	}
}

void RB_AddFlare(void *surface, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal) {
	const viewParams_t &view = backEnd.viewParams;
	backEnd.pc.c_flareAdds++;

	float facing;
	vec4_t eye, clip, window;
	if (!R_FlareWindowPoint(point, normal, backEnd.entityOrientation.modelMatrix, &facing, eye, clip, window))
		return;
	bool taken;
	flareRecord_t *f = R_FindFlare(surface, &taken);
	if (!f)
		return;
	if (taken)
		f->lastAddFrame = -1;
	// Back in sight after a frame or more away: it fades in from nothing.
	if (f->lastAddFrame != view.frameCount - 1) {
		f->lastVisible = 0;
		f->fadeStart = backEnd.sceneRefdef.time - 2000;
	}

	f->lastAddFrame = view.frameCount;
	f->fogNumber = fogNum;
	VectorCopy(point, f->position);
	VectorScale(color, facing, f->tint);
	f->screenX = (int)(window[0] + (float)view.viewportX);
	f->screenY = (int)(window[1] + (float)view.viewportY);
	f->eyeDepth = eye[2];
	const float k = view.portalView ? 2.0f : 1.0f;
	f->testDepth = (clip[2] + clip[3] - k) * 0.5f / clip[3];
}

// One depth value under the flare, and the fade it starts or continues.
void RB_TestFlare(flareRecord_t *f) {
	glState.finishCalled = false;
	backEnd.pc.c_flareTests++;
	float depth = 0.0f;
	yglReadPixels(f->screenX, f->screenY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
	R_FlareFade(f, depth > f->testDepth);
}

void RB_RenderFlares(void) {
	if (!r_flares->integer)
		return;
	const viewParams_t &view = backEnd.viewParams;
	backEnd.drawEntity = &tr.worldEntity;
	backEnd.entityOrientation = view.world;
	// Depth cannot be read from a multisampled buffer: the reads see its resolved depth
	// (not resolved for a view without flares to test).
	const bool resolve = blitMSfbo && r_activeFlares;
	if (resolve)
		FBO_BlitMS(true);

	bool draw = false;
	flareRecord_t **prev = &r_activeFlares;
	while (flareRecord_t *f = *prev) {
		// Not added during this frame or the one before: its surface is out of sight.
		if (f->lastAddFrame < view.frameCount - 1) {
			*prev = f->nextFlare;
			f->nextFlare = r_inactiveFlares;
			r_inactiveFlares = f;
			continue;
		}
		f->intensity = 0;
		if (f->sceneNumber == view.frameSceneNum && f->viewPortal == view.portalView) {
			RB_TestFlare(f);
			if (f->intensity == 0.0f) {
				*prev = f->nextFlare;
				f->nextFlare = r_inactiveFlares;
				r_inactiveFlares = f;
				continue;
			}
			draw = true;
		}
		prev = &f->nextFlare;
	}
	if (resolve)
		FBO_BindMain();
	if (!draw)
		return;

	if (view.portalView)
		yglDisable(GL_CLIP_PLANE0);
	yglPushMatrix();
	yglLoadIdentity();
	yglMatrixMode(GL_PROJECTION);
	yglPushMatrix();
	const float x = (float)view.viewportX, y = (float)view.viewportY;
	yglLoadMatrixf(GL_Ortho(x, x + (float)view.viewportWidth, y, y + (float)view.viewportHeight, -99999, 99999));
	for (flareRecord_t *f = r_activeFlares; f; f = f->nextFlare) {
		if (f->sceneNumber == view.frameSceneNum && f->viewPortal == view.portalView && f->intensity != 0.0f)
			RB_RenderFlare(f);
	}
	yglPopMatrix();
	yglMatrixMode(GL_MODELVIEW);
	yglPopMatrix();
}

// vk_flares.cpp: light flares. A flare surface seen in a view takes a record of a pool of
// 256, keyed by surface, portal view and scene number. At the end of the view every flare
// of the view is tested by one point drawn against the depth buffer a little in front of
// the flare; a point that passes writes 1 into the record's word of the storage buffer,
// which the next test of the flare reads (a frame later, never waiting for the device).
// The result starts a fade in or out, and the flare is drawn as a quad in window
// coordinates whose size and brightness fall off with distance.
//
// The records are plain structures in two singly linked lists (active and free); a flare
// not added during the current or the previous frame goes back to the free list.

#include <cmath>

#include "renderer/vulkan/tr_backend.h"
#include "renderer/vulkan/tr_shade_calc.h"

flareRecord_t r_flareStructs[MAX_FLARES];
flareRecord_t *r_activeFlares, *r_inactiveFlares;

void R_ClearFlares(void) {
	// Records of an earlier registration name surfaces that are gone: none stays active.
	memset(r_flareStructs, 0, sizeof(r_flareStructs));
	r_activeFlares = nullptr;
	r_inactiveFlares = nullptr;
	if (!vk.fragmentStores)
		return;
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
	if (!R_FlareWindowPoint(point, normal, vk_world.modelview_transform, &facing, eye, clip, window))
		return;
	bool taken;
	flareRecord_t *f = R_FindFlare(surface, &taken);
	if (!f)
		return;
	if (!taken) {
		f->addCount++;
	} else {
		f->lastVisible = 0;
		f->addCount = 0;
		f->fadeStart = backEnd.sceneRefdef.time - 2000;
	}

	f->lastAddFrame = view.frameCount;
	f->fogNumber = fogNum;
	VectorCopy(point, f->position);
	VectorScale(color, facing, f->tint);
	f->screenX = (int)(window[0] + (float)view.viewportX);
	f->screenY = (int)(window[1] + (float)view.viewportY);
	f->eyeDepth = eye[2];
	f->testDepth = (float)(((double)clip[2] + 0.2) / (double)clip[3]);
}

namespace {

// The orthographic matrix of the viewport in window pixels (y from the bottom), with the
// depth terms each use gives.
void R_FlareOrtho(float z10, float z14, float out[16]) {
	const viewParams_t &view = backEnd.viewParams;
	const float x = (float)view.viewportX, y = (float)view.viewportY;
	const float w = (float)view.viewportWidth, h = (float)view.viewportHeight;
	memset(out, 0, 16 * sizeof(float));
	out[0] = 2.0f / w;
	out[5] = -2.0f / h;
	out[10] = z10;
	out[12] = -(2.0f * x + w) / w;
	out[13] = (2.0f * y + h) / h;
	out[14] = z14;
	out[15] = 1.0f;
}

uint32_t *R_FlareSlot(const flareRecord_t *f) {
	const size_t index = (size_t)(f - r_flareStructs);
	return (uint32_t *)(vk.storage.buffer_ptr + index * vk.storage_alignment);
}

}  // namespace

// The visibility the device found since the last test, a new test point, and the fade.
void RB_TestFlare(flareRecord_t *f) {
	backEnd.pc.c_flareTests++;
	uint32_t *slot = R_FlareSlot(f);
	int visible = 0;
	if (f->addCount) {
		visible = *slot != 0;
		f->addCount &= 0xFFFF;
	}
	*slot = 0;

	float m[16];
	R_FlareOrtho(-1.0f, -0.0f, m);
	vk_update_mvp(m);
	tess.xyz[0][0] = (float)f->screenX;
	tess.xyz[0][1] = (float)f->screenY;
	tess.xyz[0][2] = -f->testDepth;
	tess.xyz[0][3] = 1.0f;
	tess.numVertexes = 1;
	tess.vboIndex = 0;
	vk_reset_descriptor(0);
	vk_update_descriptor(0, vk.storage.descriptor);
	vk_update_descriptor_offset(0, (uint32_t)((size_t)(f - r_flareStructs) * vk.storage_alignment));
	vk_bind_geometry(VINPUT_POSITION);
	vk_draw_geometry(vk.pipe_dot, DEPTH_RANGE_NORMAL, false);
	tess.numVertexes = 0;

	R_FlareFade(f, visible != 0);
}

void RB_RenderFlares(void) {
	if (!r_flares->integer || vk.renderPassIndex == RENDER_PASS_SCREENMAP)
		return;
	const viewParams_t &view = backEnd.viewParams;
	backEnd.drawEntity = &tr.worldEntity;
	backEnd.entityOrientation = view.world;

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
			if (f->addCount) {
				if (f->intensity == 0.0f) {
					*prev = f->nextFlare;
					f->nextFlare = r_inactiveFlares;
					r_inactiveFlares = f;
					continue;
				}
				draw = true;
			}
		}
		prev = &f->nextFlare;
	}
	if (!draw)
		return;

	float m[16];
	R_FlareOrtho(1.0f, 1.0f, m);
	vk_update_mvp(m);
	for (flareRecord_t *f = r_activeFlares; f; f = f->nextFlare) {
		if (f->sceneNumber == view.frameSceneNum && f->viewPortal == view.portalView && f->intensity != 0.0f)
			RB_RenderFlare(f);
	}
}

// tr_scene.cpp: the per-frame scene storage: the counters of what the frame added and the
// marks where the current scene begins. Scenes themselves are built on these.

#include "renderer/common/tr_local.h"

int r_numentities, r_numdlights, r_numpolys, r_numpolyverts;
int r_firstSceneEntity, r_firstSceneDlight, r_firstScenePoly, r_firstSceneDrawSurf, r_firstSceneLitSurf;

void R_InitNextFrame(void) {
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

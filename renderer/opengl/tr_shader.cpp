// tr_shader.cpp: the OpenGL library's steps of shader finishing. Least forms until the
// multitexture merge and the programs come: stages stay apart and need no pipelines; the
// sky's iterator draws nothing yet.

#include "renderer/opengl/tr_gl.h"


int CollapseMultitexture(renderStage_t *a, renderStage_t *b, int stagesLeft) {
	return 0;
}

int RB_FinishShader(const shaderPipelineDef_t *def, bool createNow) {
	return 0;
}

void RB_StageIteratorSky(void) {
}

// tr_model.cpp: the model registry: handles 1..numModels-1 name loaded models, model 0 is
// the empty kind that every unknown handle stands for. The world loader allocates one
// brush model per submodel ("*0", "*1", ...); model files come with the model loaders.

#include "renderer/common/tr_local.h"

renderModel_t *R_GetModelByHandle(qhandle_t index) {
	if (index < 1 || index >= tr.numModels)
		return tr.models[0];
	return tr.models[index];
}

renderModel_t *R_AllocModel(void) {
	if (tr.numModels == MAX_MOD_KNOWN)
		return nullptr;
	renderModel_t *mod = (renderModel_t *)ri.Hunk_Alloc(sizeof(renderModel_t), h_low);
	mod->index = tr.numModels;
	tr.models[tr.numModels++] = mod;
	return mod;
}

void R_ModelInit(void) {
	tr.numModels = 0;
	renderModel_t *mod = R_AllocModel();
	mod->type = MOD_BAD;
}

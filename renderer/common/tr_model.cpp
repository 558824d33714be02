// tr_model.cpp: the model registry's look-up by handle. No model file is loaded yet, so
// the registry is empty and every handle stands for "no model".

#include "renderer/common/tr_local.h"

renderModel_t *R_GetModelByHandle(qhandle_t index) {
	if (index < 1 || index >= tr.numModels)
		return tr.models[0];
	return tr.models[index];
}

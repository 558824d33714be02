// tr_light.cpp: dynamic lights in an entity's space. So far only the transform that the
// back end's light passes need; the light grid and entity lighting join it with theirs.

#include "renderer/common/tr_local.h"

void R_TransformDlights(int count, dynLight_t *dl, const viewOrientation_t *ori) {
	for (int i = 0; i < count; i++, dl++) {
		vec3_t temp;
		VectorSubtract(dl->origin, ori->origin, temp);
		dl->transformed[0] = DotProduct(temp, ori->axis[0]);
		dl->transformed[1] = DotProduct(temp, ori->axis[1]);
		dl->transformed[2] = DotProduct(temp, ori->axis[2]);
		if (dl->linear) {
			VectorSubtract(dl->origin2, ori->origin, temp);
			dl->transformed2[0] = DotProduct(temp, ori->axis[0]);
			dl->transformed2[1] = DotProduct(temp, ori->axis[1]);
			dl->transformed2[2] = DotProduct(temp, ori->axis[2]);
		}
	}
}

// model_view.h: the view the model tests and the model fuzz target add entities to: the
// camera at the origin looking along +x, 90 degrees wide (four side planes through the
// origin), a projection whose projected radius is radius / distance, and the entity
// orientation at an origin with unit axes.
#pragma once

#include <cmath>
#include <cstring>

#include "renderer/common/tr_local.h"

inline void SetModelView(const vec3_t entityOrigin) {
	memset(&tr.viewParms, 0, sizeof(tr.viewParms));
	AxisClear(tr.viewParms.orientation.axis);
	tr.viewParms.projectionMatrix[5] = 1;
	tr.viewParms.projectionMatrix[11] = -1;
	const float s = sqrtf(0.5f);
	const float normals[4][3] = {{s, s, 0}, {s, -s, 0}, {s, 0, s}, {s, 0, -s}};
	for (int i = 0; i < 4; i++)
		VectorCopy(normals[i], tr.viewParms.frustum[i].normal);
	memset(&tr.ori, 0, sizeof(tr.ori));
	AxisClear(tr.ori.axis);
	VectorCopy(entityOrigin, tr.ori.origin);
}

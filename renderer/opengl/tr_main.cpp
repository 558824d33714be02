// tr_main.cpp: the OpenGL variants of the view code: the depth terms of a view's
// projection in OpenGL's convention.

#include "renderer/opengl/tr_gl.h"

// OpenGL's depth convention: the near plane maps to -1 and the far plane to 1; portal and
// mirror views clip at the portal's plane instead of the near plane.
void R_SetupProjectionZ(viewParams_t *view) {
	const float zNear = r_zNear->value, zFar = view->zFar;
	const float depth = zFar - zNear;
	float *m = view->projectionMatrix;
	m[2] = 0;
	m[6] = 0;
	m[10] = -(zFar + zNear) / depth;
	m[14] = -2 * zFar * zNear / depth;
	if (!view->portalView)
		return;
	auto sign = [](float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; };
	float p[4];
	R_PortalPlaneInEye(view, p);
	const float q[4] = {(sign(p[0]) + m[8]) / m[0], (sign(p[1]) + m[9]) / m[5], -1.0f, (1.0f + m[10]) / m[14]};
	const float scale = 2.0f / (p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3]);
	m[2] = p[0] * scale;
	m[6] = p[1] * scale;
	m[10] = p[2] * scale + 1.0f;
	m[14] = p[3] * scale;
}

// Shared by the scene's vertex modules: the clip-space transform (push constants), the
// uniform block and the fog coordinates. Every vertex module writes the point size, so
// that any of them can rasterise a point list.
layout(push_constant) uniform Transform {
	mat4 mvp;               // column-major
};

#include "ubo.glsl"

// s across the fog's distance, t along its depth; from outside the volume t climbs from
// 1/32 at the surface towards 31/32 with the eye's distance into it.
vec2 fog_coords(vec3 p) {
	float s = dot(p, fogDistanceVector.xyz) + fogDistanceVector.w;
	float t = dot(p, fogDepthVector.xyz) + fogDepthVector.w;
	if (fogEyeT.y == 1.0) {
		t = t < 0.0 ? 1.0 / 32.0 : 31.0 / 32.0;
	} else {
		t = t < 1.0 ? 1.0 / 32.0 : 1.0 / 32.0 + 30.0 / 32.0 * t / (t - fogEyeT.x);
	}
	return vec2(s, t);
}

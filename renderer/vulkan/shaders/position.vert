// The vertex modules with the position alone: constant colours and the flare point test
// (point size 1), and with fog coordinates (USE_FOG) the fog-only pass.
#version 450
#extension GL_GOOGLE_include_directive : require
#include "vertex.glsl"

layout(location = 0) in vec4 in_position;
#ifdef USE_FOG
layout(location = 4) out vec2 fog_tex_coord;
#endif

void main() {
	vec3 p = in_position.xyz;
	gl_Position = mvp * vec4(p, 1.0);
	gl_PointSize = 1.0;
#ifdef USE_FOG
	fog_tex_coord = fog_coords(p);
#endif
}

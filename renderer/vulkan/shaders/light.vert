// The per-pixel light vertex modules (USE_FOG adds fog coordinates): the light and view
// vectors from the vertex, in the entity's space like the uniform's positions.
#version 450
#extension GL_GOOGLE_include_directive : require
#include "vertex.glsl"

layout(location = 0) in vec4 in_position;
layout(location = 2) in vec2 in_tex_coord0;
layout(location = 5) in vec4 in_normal;

layout(location = 0) out vec2 frag_tex_coord0;
layout(location = 1) out vec3 frag_normal;
layout(location = 2) out vec3 frag_light;
layout(location = 3) out vec3 frag_view;
#ifdef USE_FOG
layout(location = 4) out vec2 fog_tex_coord;
#endif

void main() {
	vec3 p = in_position.xyz;
	gl_Position = mvp * vec4(p, 1.0);
	gl_PointSize = 1.0;
	frag_tex_coord0 = in_tex_coord0;
	frag_normal = in_normal.xyz;
	frag_light = lightPos.xyz - p;
	frag_view = eyePos.xyz - p;
#ifdef USE_FOG
	fog_tex_coord = fog_coords(p);
#endif
}

// The single-, double- and triple-texture vertex modules (NUM_TEXTURES 1 to 3), with fog
// coordinates (USE_FOG) and, for one texture, environment-mapped coordinates (USE_ENVIRO).
#version 450
#extension GL_GOOGLE_include_directive : require
#include "vertex.glsl"

layout(location = 0) in vec4 in_position;
layout(location = 1) in vec4 in_color;
#ifdef USE_ENVIRO
layout(location = 5) in vec4 in_normal;
#else
layout(location = 2) in vec2 in_tex_coord0;
#endif
#if NUM_TEXTURES >= 2
layout(location = 3) in vec2 in_tex_coord1;
#endif
#if NUM_TEXTURES >= 3
layout(location = 4) in vec2 in_tex_coord2;
#endif

layout(location = 0) out vec4 frag_color;
layout(location = 1) out vec2 frag_tex_coord0;
#if NUM_TEXTURES >= 2
layout(location = 2) out vec2 frag_tex_coord1;
#endif
#if NUM_TEXTURES >= 3
layout(location = 3) out vec2 frag_tex_coord2;
#endif
#ifdef USE_FOG
layout(location = 4) out vec2 fog_tex_coord;
#endif

void main() {
	vec3 p = in_position.xyz;
	gl_Position = mvp * vec4(p, 1.0);
	gl_PointSize = 1.0;
	frag_color = in_color;
#ifdef USE_ENVIRO
	vec3 n = in_normal.xyz;
	vec3 v = normalize(eyePos.xyz - p);
	vec2 r = 2.0 * dot(n, v) * n.yz - v.yz;
	frag_tex_coord0 = vec2(0.5 + 0.5 * r.x, 0.5 - 0.5 * r.y);
#else
	frag_tex_coord0 = in_tex_coord0;
#endif
#if NUM_TEXTURES >= 2
	frag_tex_coord1 = in_tex_coord1;
#endif
#if NUM_TEXTURES >= 3
	frag_tex_coord2 = in_tex_coord2;
#endif
#ifdef USE_FOG
	fog_tex_coord = fog_coords(p);
#endif
}

// The depth-fragment module: depth only, for the nearly opaque parts of an alpha-tested
// texture (no colour output; its pipelines write depth and no colour).
#version 450
#extension GL_GOOGLE_include_directive : require
#include "fragment.glsl"

layout(location = 0) in vec4 frag_color;
layout(location = 1) in vec2 frag_tex_coord0;

void main() {
	vec4 base = frag_color * texture(texture0, frag_tex_coord0);
	alpha_test(base, frag_tex_coord0);
	if (base.a < depth_fragment)
		discard;
	gl_FragDepth = gl_FragCoord.z;
}

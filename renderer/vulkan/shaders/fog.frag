// The fog-only pass: the fog image (set 3) at the fog coordinates, in the fog's colour.
#version 450
#extension GL_GOOGLE_include_directive : require
#include "ubo.glsl"

layout(set = 3, binding = 0) uniform sampler2D fog_texture;
layout(location = 4) in vec2 fog_tex_coord;
layout(location = 0) out vec4 out_color;

void main() {
	out_color = texture(fog_texture, fog_tex_coord) * fogColor;
}

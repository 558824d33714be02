// Bloom extraction: the pixels with a channel at or above the threshold, opaque.
#version 450

layout(constant_id = 3) const float threshold = 0.6;

layout(set = 0, binding = 0) uniform sampler2D texture0;
layout(location = 1) in vec2 frag_tex_coord;
layout(location = 0) out vec4 out_color;

void main() {
	vec3 rgb = texture(texture0, frag_tex_coord).rgb;
	if (any(greaterThanEqual(rgb, vec3(threshold))))
		out_color = vec4(rgb, 1.0);
	else
		out_color = vec4(0.0);
}

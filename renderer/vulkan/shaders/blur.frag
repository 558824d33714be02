// One direction of the bloom blur: three taps along the offset.
#version 450

layout(constant_id = 0) const float texoffset_x = 0.0;
layout(constant_id = 1) const float texoffset_y = 0.0;

layout(set = 0, binding = 0) uniform sampler2D texture0;
layout(location = 1) in vec2 frag_tex_coord;
layout(location = 0) out vec4 out_color;

void main() {
	vec2 o = vec2(texoffset_x, texoffset_y);
	vec3 rgb = 0.375 * texture(texture0, frag_tex_coord).rgb + 0.3125 * texture(texture0, frag_tex_coord + o).rgb +
	           0.3125 * texture(texture0, frag_tex_coord - o).rgb;
	out_color = vec4(rgb, 1.0);
}

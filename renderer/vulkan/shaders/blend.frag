// The bloom blend: the four blurred levels (sets 0 to 3) summed and scaled; black adds
// nothing and is discarded.
#version 450

layout(constant_id = 4) const float factor = 0.5;

layout(set = 0, binding = 0) uniform sampler2D texture0;
layout(set = 1, binding = 0) uniform sampler2D texture1;
layout(set = 2, binding = 0) uniform sampler2D texture2;
layout(set = 3, binding = 0) uniform sampler2D texture3;
layout(location = 1) in vec2 frag_tex_coord;
layout(location = 0) out vec4 out_color;

void main() {
	vec3 rgb = texture(texture0, frag_tex_coord).rgb + texture(texture1, frag_tex_coord).rgb +
	           texture(texture2, frag_tex_coord).rgb + texture(texture3, frag_tex_coord).rgb;
	if (rgb == vec3(0.0))
		discard;
	out_color = vec4(rgb * factor, 0.0);
}

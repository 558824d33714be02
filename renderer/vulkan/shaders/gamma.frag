// The gamma pass: greyscale, gamma and overbright scaling of the rendered image.
#version 450

layout(constant_id = 0) const float gamma = 1.0;
layout(constant_id = 1) const float obScale = 2.0;
layout(constant_id = 2) const float greyscale = 0.0;

layout(set = 0, binding = 0) uniform sampler2D texture0;
layout(location = 1) in vec2 frag_tex_coord;
layout(location = 0) out vec4 out_color;

void main() {
	vec3 rgb = texture(texture0, frag_tex_coord).rgb;
	float luma = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
	if (greyscale == 1.0)
		rgb = vec3(luma);
	else if (greyscale != 0.0)
		rgb = mix(rgb, vec3(luma), greyscale);
	if (gamma != 1.0)
		rgb = pow(rgb, vec3(gamma)) * obScale;
	else
		rgb = rgb * obScale;
	out_color = vec4(rgb, 1.0);
}

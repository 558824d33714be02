// Shared by the scene's fragment modules: the specialisation constants every pipeline
// supplies (ids 0 to 7; a module uses those it reads), the first texture (set 2), the
// uniform block, the alpha test and the discard modes.
layout(constant_id = 0) const int alpha_test_func = 0;     // 1: alpha > 0, 2: alpha < 0.5, 3: alpha >= 0.5 kept
layout(constant_id = 1) const float alpha_test_value = 0.0;
layout(constant_id = 2) const float depth_fragment = 0.85;
layout(constant_id = 3) const int alpha_to_coverage = 0;
layout(constant_id = 4) const int color_mode = 0;
layout(constant_id = 5) const int abs_light = 0;
layout(constant_id = 6) const int tex_mode = 0;           // 0 modulate, 1 add, 2 add with the colour
layout(constant_id = 7) const int discard_mode = 0;       // 1 transparent, 2 black fragments go

layout(set = 2, binding = 0) uniform sampler2D texture0;

#include "ubo.glsl"

// Alpha that coverage turns into a smooth edge: the distance from the threshold grows
// as the texture is minified less than one texel a pixel.
float correct_alpha(float threshold, float alpha, vec2 tc) {
	vec2 size = vec2(textureSize(texture0, 0));
	float dx = max(abs(dFdx(tc.x * size.x)), 0.001);
	float dy = max(abs(dFdy(tc.y * size.y)), 0.001);
	return threshold + (alpha - threshold) * max(1.0 / max(dx, dy), 1.0);
}

void alpha_test(inout vec4 base, vec2 tc) {
	if (alpha_to_coverage != 0) {
		if (alpha_test_func == 1)
			base.a = base.a > 0.0 ? 1.0 : 0.0;
		else if (alpha_test_func == 2)
			base.a = correct_alpha(alpha_test_value, 1.0 - base.a, tc);
		else if (alpha_test_func == 3)
			base.a = correct_alpha(alpha_test_value, base.a, tc);
	} else if (alpha_test_func == 1) {
		if (base.a == alpha_test_value)
			discard;
	} else if (alpha_test_func == 2) {
		if (base.a >= alpha_test_value)
			discard;
	} else if (alpha_test_func == 3) {
		if (base.a < alpha_test_value)
			discard;
	}
}

void discard_test(vec4 base) {
	if (discard_mode == 1) {
		if (base.a == 0.0)
			discard;
	} else if (discard_mode == 2) {
		if (base.rgb == vec3(0.0))
			discard;
	}
}

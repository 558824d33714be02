// The single-, double- and triple-texture fragment modules (NUM_TEXTURES 1 to 3), with the
// fog blend inside the pass (USE_FOG: the fog image at set 5).
#version 450
#extension GL_GOOGLE_include_directive : require
#include "fragment.glsl"

#if NUM_TEXTURES >= 2
layout(set = 3, binding = 0) uniform sampler2D texture1;
#endif
#if NUM_TEXTURES >= 3
layout(set = 4, binding = 0) uniform sampler2D texture2;
#endif
#ifdef USE_FOG
layout(set = 5, binding = 0) uniform sampler2D fog_texture;
#endif

layout(location = 0) in vec4 frag_color;
layout(location = 1) in vec2 frag_tex_coord0;
#if NUM_TEXTURES >= 2
layout(location = 2) in vec2 frag_tex_coord1;
#endif
#if NUM_TEXTURES >= 3
layout(location = 3) in vec2 frag_tex_coord2;
#endif
#ifdef USE_FOG
layout(location = 4) in vec2 fog_tex_coord;
#endif

layout(location = 0) out vec4 out_color;

void main() {
	vec4 base = texture(texture0, frag_tex_coord0) * frag_color;
#if NUM_TEXTURES >= 2
	vec4 t1 = texture(texture1, frag_tex_coord1);
	if (tex_mode == 2)
		t1 *= frag_color;
#endif
#if NUM_TEXTURES >= 3
	vec4 t2 = texture(texture2, frag_tex_coord2);
	if (tex_mode == 2)
		t2 *= frag_color;
#endif
#if NUM_TEXTURES == 2
	if (tex_mode == 0)
		base *= t1;
	else
		base = vec4(base.rgb + t1.rgb, base.a * t1.a);
#elif NUM_TEXTURES == 3
	if (tex_mode == 0)
		base *= t1 * t2;
	else
		base = vec4(base.rgb + t1.rgb + t2.rgb, base.a * t1.a * t2.a);
#endif
	alpha_test(base, frag_tex_coord0);
#ifdef USE_FOG
	vec4 f = texture(fog_texture, fog_tex_coord);
	base = mix(base, f * fogColor, f.a);
#endif
	discard_test(base);
	out_color = base;
}

// The per-pixel light fragment modules: a point light, or a linear light (LINEAR: the
// nearest point of its segment); USE_FOG dims the texture by the fog (fog image at set 3).
#version 450
#extension GL_GOOGLE_include_directive : require
#include "fragment.glsl"

#ifdef USE_FOG
layout(set = 3, binding = 0) uniform sampler2D fog_texture;
layout(location = 4) in vec2 fog_tex_coord;
#endif

layout(location = 0) in vec2 frag_tex_coord0;
layout(location = 1) in vec3 frag_normal;
layout(location = 2) in vec3 frag_light;
layout(location = 3) in vec3 frag_view;

layout(location = 0) out vec4 out_color;

void main() {
	vec4 base = texture(texture0, frag_tex_coord0);
#ifdef USE_FOG
	base.rgb *= 1.0 - texture(fog_texture, fog_tex_coord).a;
#endif
	alpha_test(base, frag_tex_coord0);

	vec3 L = frag_light;
#ifdef LINEAR
	L += lightVector.xyz * clamp(dot(-L, lightVector.xyz) * lightVector.w, 0.0, 1.0);
#endif
	float f = 1.0 - dot(L, L) * lightColor.w;
	if (f <= 0.0)
		discard;
	vec3 intensity = lightColor.rgb * f;

	vec3 N = normalize(frag_normal);
	vec3 nL = normalize(L);
	vec3 nV = normalize(frag_view);
	float diffuse = dot(N, nL);
	float spec = dot(N, normalize(nL + nV));
	if (abs_light != 0) {
		if (diffuse * dot(N, nV) <= 0.0)
			discard;
		diffuse = abs(diffuse);
		spec = abs(spec);
	}
	// spec^10 by multiplication: pow() is undefined for a negative base.
	float s2 = spec * spec;
	float s4 = s2 * s2;
	float s10 = s4 * s4 * s2;
	out_color = (base * diffuse + base * (0.25 * s10 * 0.8)) * vec4(intensity, 1.0);
}

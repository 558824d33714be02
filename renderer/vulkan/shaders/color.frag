// A constant colour chosen by color_mode: white, green (1) or red (2); triangle outlines.
#version 450
#extension GL_GOOGLE_include_directive : require
#include "fragment.glsl"

layout(location = 0) out vec4 out_color;

void main() {
	if (color_mode == 1)
		out_color = vec4(0.2, 1.0, 0.2, 1.0);
	else if (color_mode == 2)
		out_color = vec4(1.0, 0.33, 0.2, 1.0);
	else
		out_color = vec4(1.0);
}

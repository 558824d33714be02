// The per-draw uniform block the stage iterator writes (set 1, dynamic offset): eight
// four-float vectors, std140.
layout(set = 1, binding = 0) uniform UBO {
	vec4 eyePos;
	vec4 lightPos;
	vec4 fogDistanceVector;
	vec4 fogDepthVector;
	vec4 fogEyeT;           // x: the eye's t, y: 1 when the eye is inside the fog volume
	vec4 lightColor;        // rgb, and 1 / radius squared
	vec4 fogColor;
	vec4 lightVector;       // the segment of a linear light, and 1 / its squared length
};

// The full-screen strip of the post-processing passes, without vertex input.
#version 450

layout(location = 1) out vec2 frag_tex_coord;

const vec2 positions[4] = vec2[](vec2(-1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(1.0, -1.0));
const vec2 tex_coords[4] = vec2[](vec2(0.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(1.0, 0.0));

void main() {
	gl_Position = vec4(positions[gl_VertexIndex & 3], 0.0, 1.0);
	frag_tex_coord = tex_coords[gl_VertexIndex & 3];
}

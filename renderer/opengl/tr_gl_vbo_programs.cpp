// tr_gl_vbo_programs.cpp: the texts and the numbering of the small ARB programs the static
// world buffer's stages use: a vertex program per texture mode, environment mapping and
// fog (eye inside or outside the fog), a fragment program per texture mode, alpha test
// and fog, and the fog-only fragment program. The texts are put together from fixed
// pieces; the numbering shares one program between all stages of the same kind.

#include "renderer/opengl/tr_gl.h"

int VBO_VertexProgramIndex(int mode, int enviro, int fogType) {
	int base;
	switch (mode) {
	case 0: base = 0; break;
	case GL_ADD: base = 8; break;
	case GL_MODULATE: base = 16; break;
	case GL_REPLACE: base = 24; break;
	default: return -1;
	}
	return base + (enviro ? 4 : 0) + 1 + fogType;
}

int getFPindex(int mode, int alphaBits, int fog) {
	int code;
	switch (mode) {
	case 0: code = 0; break;
	case GL_ADD: code = 4; break;
	case GL_MODULATE: code = 8; break;
	case GL_REPLACE: code = 12; break;
	default: return -1;
	}
	return 1 + (fog ? 1 : 0) + 4 * (code + ((alphaBits >> 12) & 3));
}

static const char fogInside[] =
    "PARAM fogDistanceVector = program.local[2]; \nPARAM fogDepthVector = program.local[3]; \n"
    "PARAM eyeT = program.local[4]; \nPARAM _01_32 = 0.03125; \nPARAM _30_32 = 0.93750; \nTEMP st; \n"
    "DP3 st.x, fogDistanceVector, vertex.position; \nADD st.x, st.x, fogDistanceVector.w; \n"
    "DP3 st.y, fogDepthVector, vertex.position; \nADD st.y, st.y, fogDepthVector.w; \n"
    "SGE st.w, st.y, 0.0; \nMAD st.y, st.w, _30_32, _01_32; \nMOV st.w, {1.0}; \nMOV result.texcoord[4], st; \n";
static const char fogOutside[] =
    "PARAM fogDistanceVector = program.local[2]; \nPARAM fogDepthVector = program.local[3]; \n"
    "PARAM eyeT = program.local[4]; \nPARAM _01_32 = 0.03125; \nPARAM _30_32 = 0.93750; \nTEMP st; \n"
    "DP3 st.x, fogDistanceVector, vertex.position; \nADD st.x, st.x, fogDistanceVector.w; \n"
    "DP3 st.y, fogDepthVector, vertex.position; \nADD st.y, st.y, fogDepthVector.w; \n"
    "SGE st.w, st.y, 1.0; \nSUB st.z, st.y, eyeT.x; \nRCP st.z, st.z; \nMUL st.z, st.z, st.y; \n"
    "MUL st.z, st.z, _30_32; \nMAD st.y, st.z, st.w, _01_32; \nMOV st.w, {1.0}; \nMOV result.texcoord[4], st; \n";
static const char enviro[] =
    "TEMP viewer, d; \nSUB viewer, program.local[0], vertex.position;\nDP3 viewer.w, viewer, viewer; \n"
    "RSQ viewer.w, viewer.w; \nMUL viewer.xyz, viewer.w, viewer; \nDP3 d, vertex.normal, viewer; \n"
    "MUL d, d, 2.0; \nMAD d, vertex.normal, d, -viewer; \nPARAM m = { 0.0, 0.5, -0.5, 0.0 }; \n"
    "MAD d, d, m, 0.5; \n";

const char *VBO_VertexProgramText(int mode, int fogType, int env) {
	static char text[2048];
	text[0] = '\0';
	Append(text, sizeof(text), "%s", "!!ARBvp1.0 \nOPTION ARB_position_invariant; \n");
	if (fogType == 1)
		Append(text, sizeof(text), "%s", fogInside);
	else if (fogType == 2)
		Append(text, sizeof(text), "%s", fogOutside);
	const char *first = "vertex.texcoord[0]", *second = "vertex.texcoord[1]";
	if (env) {
		Append(text, sizeof(text), "%s", enviro);
		first = second = "d.yzwx";
	}
	if (mode == GL_MODULATE || mode == GL_ADD)
		Append(text, sizeof(text), "MOV result.texcoord[0], %s; \nMOV result.texcoord[1], %s; \n", first, second);
	else if (mode == GL_REPLACE)
		Append(text, sizeof(text), "MOV result.texcoord[1], %s; \n", second);
	else
		Append(text, sizeof(text), "MOV result.texcoord[0], %s; \n", first);
	Append(text, sizeof(text), "%s", "MOV result.color, vertex.color; \nEND \n");
	return text;
}

const char *BuildFP(int mode, int alphaBits, int fogType) {
	static char text[1024];
	text[0] = '\0';
	Append(text, sizeof(text), "%s", "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \nTEMP base; \n");
	if (fogType == 2) {
		Append(text, sizeof(text), "%s", "TEX base, fragment.texcoord[4], texture[2], 2D; \nMUL result.color, base, program.local[0]; \nEND \n");
		return text;
	}
	if (mode == 0 || mode == GL_ADD || mode == GL_MODULATE) {
		Append(text, sizeof(text), "%s", "TEMP t; \nTEX base, fragment.texcoord[0], texture[0], 2D; \n");
		switch (alphaBits & 0x3000) {
		case 0x1000: Append(text, sizeof(text), "%s", "MOV t.x, -base.a; \nSLT t.x, t.x, 0.0; \nSUB t.x, t.x, 0.5; \nKIL t.x;\n "); break;
		case 0x2000: Append(text, sizeof(text), "%s", "SGE t.x, base.a, 0.5; \nMOV t.x, -t.x; \nKIL t.x;\n "); break;
		case 0x3000: Append(text, sizeof(text), "%s", "SGE t.x, base.a, 0.5; \nSUB t.x, t.x, {0.5}; \nKIL t.x;\n"); break;
		default: break;
		}
		if (mode == GL_ADD)
			Append(text, sizeof(text), "%s", "TEX t,    fragment.texcoord[1], texture[1], 2D; \nADD base, base, t; \n");
		else if (mode == GL_MODULATE)
			Append(text, sizeof(text), "%s", "TEX t,    fragment.texcoord[1], texture[1], 2D; \nMUL base, base, t; \n");
	} else if (mode == GL_REPLACE) {
		Append(text, sizeof(text), "%s", "TEX base, fragment.texcoord[1], texture[1], 2D; \n");
	} else {
		ri.Error(ERR_DROP, "Invalid multitexture mode %04x", mode);
	}
	if (fogType == 1)
		Append(text, sizeof(text), "%s",
		       "MUL base, base, fragment.color; \nTEMP fog; \nTEX fog, fragment.texcoord[4], texture[2], 2D; \n"
		       "MUL fog, fog, program.local[0]; \nLRP_SAT result.color, fog.a, fog, base; \nEND \n");
	else
		Append(text, sizeof(text), "%s", "MUL result.color, base, fragment.color; \nEND \n");
	return text;
}

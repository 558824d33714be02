// tr_gl_vbo_programs.cpp: the texts and the numbering of the small ARB programs the static
// world buffer's stages use: a vertex program per texture mode, environment mapping and
// fog (eye inside or outside the fog), a fragment program per texture mode, alpha test
// and fog, and the fog-only fragment program. The texts are put together from fixed
// pieces; the numbering shares one program between all stages of the same kind. Each slot
// is compiled once, when the first static shader needing it is prepared at a buffer build.

#include "renderer/opengl/tr_gl.h"
#include "renderer/vulkan/tr_vbo.h"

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

// ---- The compiled programs ----------------------------------------------------------------------

unsigned vbo_vp[VBO_VERTEX_PROGRAMS], vbo_fp[VBO_FRAGMENT_PROGRAMS];
// Slots whose text the driver rejected: not tried again until the next build.
static bool vbo_vpFailed[VBO_VERTEX_PROGRAMS], vbo_fpFailed[VBO_FRAGMENT_PROGRAMS];

// The programs need the ARB entry points, and are only ever bound through the library's
// program set.
static bool VBO_ProgramsAvailable(void) {
	return yglGenProgramsARB && yglDeleteProgramsARB && yglBindProgramARB && yglProgramStringARB &&
	       yglProgramLocalParameter4fARB && yglProgramLocalParameter4fvARB && programCompiled;
}

// Compiles an empty slot's text; a rejected one marks the slot failed.
static bool VBO_CompileSlot(unsigned *name, bool *failed, int kind, const char *text) {
	yglGenProgramsARB(1, name);
	if (*name && ARB_LoadProgram(kind, text, *name))
		return true;
	if (*name)
		yglDeleteProgramsARB(1, name);
	*name = 0;
	*failed = true;
	return false;
}

bool CompileVertexProgram(int index, int mode, int fogType, int env) {
	if (index <= 0 || index >= VBO_VERTEX_PROGRAMS || vbo_vpFailed[index])
		return false;
	return vbo_vp[index] ||
	       VBO_CompileSlot(&vbo_vp[index], &vbo_vpFailed[index], 0, VBO_VertexProgramText(mode, fogType, env));
}

bool CompileFragmentProgram(int index, int mode, int alphaBits, int fogType) {
	if (index <= 0 || index >= VBO_FRAGMENT_PROGRAMS || vbo_fpFailed[index])
		return false;
	return vbo_fp[index] ||
	       VBO_CompileSlot(&vbo_fp[index], &vbo_fpFailed[index], 1, BuildFP(mode, alphaBits, fogType));
}

int VBO_PrepareShaderPrograms(renderShader_t *shader) {
	const int count = VBO_StageCount(shader);
	const bool available = VBO_ProgramsAvailable();
	if (available)
		ARB_ProgramDisable();  // compiling binds names behind the enabled pair's cache
	int drawable = 1;
	for (int i = 0; i < count; i++) {
		renderStage_t *stage = shader->stages[i];
		stage->vboVertexProgram[0] = stage->vboVertexProgram[1] = 0;
		stage->vboFragmentProgram[0] = stage->vboFragmentProgram[1] = 0;
		const int env = (stage->vertexInputs & VINPUT_ENVIRO_ON_DEVICE) ? 1 : 0;
		if (!env && count != 1)
			continue;  // drawn by the fixed pipeline, fogged by the fog-only pass
		if (!available) {
			drawable &= !env;  // environment coordinates come only from the program
			continue;
		}
		const int mode = stage->collapseMode ? GL_CollapseEnv(stage->collapseMode) : 0;
		const int alpha = (int)(stage->stateBits & GLS_ATEST_BITS);
		const int fogVP = VBO_VertexProgramIndex(mode, env, 1), fogFP = getFPindex(mode, alpha, 1);
		// Without its fog programs a fogged batch of the shader is streamed.
		if (CompileVertexProgram(fogVP, mode, 1, env) && CompileVertexProgram(fogVP + 1, mode, 2, env) &&
		    CompileFragmentProgram(fogFP, mode, alpha, 1)) {
			stage->vboVertexProgram[1] = (unsigned short)fogVP;
			stage->vboFragmentProgram[1] = (unsigned short)fogFP;
		}
		if (env) {
			const int vp = VBO_VertexProgramIndex(mode, 1, 0), fp = getFPindex(mode, alpha, 0);
			if (CompileVertexProgram(vp, mode, 0, 1) && CompileFragmentProgram(fp, mode, alpha, 0)) {
				stage->vboVertexProgram[0] = (unsigned short)vp;
				stage->vboFragmentProgram[0] = (unsigned short)fp;
			} else {
				drawable = 0;
			}
		}
	}
	if (available) {
		CompileVertexProgram(VBO_FOG_ONLY_VP, 0, 1, 0);
		CompileVertexProgram(VBO_FOG_ONLY_VP + 1, 0, 2, 0);
		CompileFragmentProgram(VBO_FOG_ONLY_FP, 0, 0, 2);
		yglBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
		yglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
	}
	return drawable;
}

int VBO_BatchReady(const renderShader_t *shader, int fogged) {
	// Programs are bound only while the library's set is compiled (it is rebuilt when its
	// settings change, and could be refused then).
	if (!programCompiled) {
		if (fogged)
			return 0;
		const int count = VBO_StageCount(shader);
		for (int i = 0; i < count; i++) {
			if (shader->stages[i]->vboVertexProgram[0])
				return 0;
		}
		return 1;
	}
	if (!fogged)
		return 1;
	if (shader->numPasses == 1) {
		const renderStage_t *stage = shader->stages[0];
		return stage && stage->vboVertexProgram[1] && stage->vboFragmentProgram[1];
	}
	return vbo_vp[VBO_FOG_ONLY_VP] && vbo_vp[VBO_FOG_ONLY_VP + 1] && vbo_fp[VBO_FOG_ONLY_FP];
}

void VBO_DeletePrograms(void) {
	GL_ProgramDisable();
	for (unsigned &name : vbo_vp) {
		if (name && yglDeleteProgramsARB)
			yglDeleteProgramsARB(1, &name);
		name = 0;
	}
	for (unsigned &name : vbo_fp) {
		if (name && yglDeleteProgramsARB)
			yglDeleteProgramsARB(1, &name);
		name = 0;
	}
	memset(vbo_vpFailed, 0, sizeof(vbo_vpFailed));
	memset(vbo_fpFailed, 0, sizeof(vbo_fpFailed));
}

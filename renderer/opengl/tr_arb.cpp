// tr_arb.cpp: the OpenGL library's ARB vertex and fragment programs. Their texts are
// written at run time from fixed pieces and the present cvar values (specular colour and
// power, grey scale, bloom threshold, modulation, filter size and passes) and compiled as
// one set: the first text the driver rejects deletes every program, so that no partial set
// is ever in use and the callers take their paths without programs. Also the binding of
// program pairs (filtered by the bound names), the blur taps, and the per-pixel light pass
// of one batch (ARB_LightingPass) with its light parameters.

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "renderer/opengl/tr_gl.h"

// Writes ARB program source as text, loads it into the GL names held in programs, and switches
// vertex and fragment pairs on and off for drawing. ARB_UpdatePrograms fills programTexts first,
// then loads the slots in a fixed order, and programCompiled turns true only after the last one is
// accepted; until then the enabling calls do nothing. Program local parameters go to whichever
// program is bound, so a pair has to be enabled before its parameters are set, as
// ARB_SetupLightParams does. ARB_LightingPass calls that setup when the light or cull type has
// changed, then draws the batch once more over its earlier result.
unsigned programs[NUM_PROGRAMS];
bool programCompiled;
int blurTaps;  // r_bloom_filter_size when the set was built

namespace {

// Set by ARB_ProgramEnableExt and cleared on disable or delete, so that GL_ProgramDisable costs no
// GL call when nothing is on.
bool programEnabled;
// The names enabled on each target, 0 for a disabled target. ARB_LoadProgram binds without
// updating them, so they must be 0 while a set is being loaded, or the filter in
// ARB_ProgramEnableExt would skip a bind that is needed.
unsigned current_vp, current_fp;

constexpr int PROGRAM_TEXT_SIZE = 4096;
char programTexts[NUM_PROGRAMS][PROGRAM_TEXT_SIZE];

}  // namespace

// Appends to a program text; the pieces are far below the buffer's size.
void Append(char *buf, size_t size, const char *fmt, ...) {
	// The end is found by scanning, so the buffer must already hold a terminated string; each
	// builder therefore starts with buf[0] = '\0'. The pieces are themselves the format, so a
	// literal percent sign in one would have to be doubled.
	const size_t used = strlen(buf);
	if (used + 1 >= size)
		return;
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf + used, size - used, fmt, ap);
	va_end(ap);
}

namespace {

// ---- The texts ------------------------------------------------------------------------------------

// The light vertex programs: L, E and the normal for the fragment program; with fog the
// fog coordinates, the eye inside (1) or outside (2) the volume.
void BuildLightVP(char *buf, size_t size, int fog) {
	buf[0] = '\0';
	// The position_invariant option gives the same position as the fixed pipeline, which the light
	// pass needs for its equal depth test. The light and eye vectors are passed on without
	// normalising; the fragment program does that after interpolation.
	Append(buf, size,
	       "!!ARBvp1.0 \n"
	       "OPTION ARB_position_invariant; \n"
	       "PARAM posEye = program.local[0]; \n"
	       "PARAM posLight = program.local[1]; \n"
	       "MOV result.texcoord[0], vertex.texcoord[0]; \n"
	       "SUB result.texcoord[1], posLight, vertex.position; \n"
	       "SUB result.texcoord[2], posEye, vertex.position; \n"
	       "MOV result.texcoord[3], vertex.normal; \n");
	if (fog) {
		Append(buf, size,
		       "PARAM fogDistanceVector = program.local[2]; \n"
		       "PARAM fogDepthVector = program.local[3]; \n"
		       "PARAM eyeT = program.local[4]; \n"
		       "PARAM fogK = { 0.03125, 0.93750, 0.0, 1.0 }; \n"
		       "TEMP fogc, tmp; \n"
		       "DP4 fogc.x, fogDistanceVector, vertex.position; \n"
		       "DP4 fogc.y, fogDepthVector, vertex.position; \n");
		// fogc.y is the vertex's depth in the fog. With the eye inside, tmp.x is simply 1 at depth
		// 0 or more and 0 otherwise. With the eye outside it is depth / (depth - eyeT), or 0 below
		// depth 1: eyeT -3 and depth 1 give 1 / 4 = 0.25.
		if (fog == 1) {
			Append(buf, size, "SGE tmp.x, fogc.y, fogK.z; \n");
		} else {
			Append(buf, size,
			       "SUB tmp.y, fogc.y, eyeT.x; \n"
			       "RCP tmp.y, tmp.y; \n"
			       "MUL tmp.y, tmp.y, fogc.y; \n"
			       "SGE tmp.x, fogc.y, fogK.w; \n"
			       "MUL tmp.x, tmp.x, tmp.y; \n");
		}
		// Maps 0..1 to 0.03125..0.96875 for the fog texture's second coordinate; the 0.25 above
		// becomes 0.25 * 0.9375 + 0.03125 = 0.265625.
		Append(buf, size,
		       "MAD fogc.y, tmp.x, fogK.y, fogK.x; \n"
		       "MOV fogc.w, fogK.w; \n"
		       "MOV result.texcoord[4], fogc; \n");
	}
	Append(buf, size, "END \n");
}

// The light fragment programs: diffuse and specular of a point or linear light, one- or
// two-sided, with or without fog.
void BuildLightFP(char *buf, size_t size, bool twoSided, bool linear, bool fog) {
	buf[0] = '\0';
	Append(buf, size,
	       "!!ARBfp1.0 \n"
	       "OPTION ARB_precision_hint_fastest; \n"
	       "PARAM lightRGB = program.local[0]; \n"
	       "TEMP base, light, lv, ev, hv, spec, tmp; \n"
	       "TEX base, fragment.texcoord[0], texture[0], 2D; \n");
	// lightVector is the segment, with 1 / its squared length in w. For a segment from the origin
	// to (10,0,0) and a vertex at (4,3,0), texcoord[1] is (-4,-3,0), the dot product is -40, times
	// 0.01 and negated gives 0.4, and lv becomes (0,-3,0). The saturation keeps the point between
	// the two ends.
	if (linear) {
		// The vector to the nearest point of the segment.
		Append(buf, size,
		       "PARAM lightVector = program.local[4]; \n"
		       "DP3 tmp.x, fragment.texcoord[1], lightVector; \n"
		       "MUL_SAT tmp.x, -tmp.x, lightVector.w; \n"
		       "MAD lv, tmp.x, lightVector, fragment.texcoord[1]; \n");
	} else {
		Append(buf, size, "MOV lv, fragment.texcoord[1]; \n");
	}
	// lightRGB.w is 1 / radius squared, so the light falls off as 1 - d*d / (r*r): at distance 100
	// of radius 200 it is 0.75. Past the radius the value is negative and KIL drops the fragment.
	Append(buf, size,
	       "DP3 tmp.w, lv, lv; \n"
	       "RSQ tmp.x, tmp.w; \n"
	       "MUL lv.xyz, lv, tmp.x; \n"
	       "MAD tmp.w, -tmp.w, lightRGB.w, 1.0; \n"
	       "KIL tmp.w; \n"
	       "MUL light, lightRGB, tmp.w; \n");
	// The values are printed into the text with two decimals, so a changed cvar has no effect
	// until the set is built again.
	const float specColor = r_dlightSpecColor ? r_dlightSpecColor->value : -0.25f;
	const float specPower = r_dlightSpecPower ? r_dlightSpecPower->value : 8.0f;
	// A positive value is a constant grey highlight; zero or a negative one scales the surface's
	// own texture colour by its absolute value instead, so -0.25 gives a quarter of base.
	if (specColor > 0)
		Append(buf, size, "PARAM specRGB = %1.2f; \n", specColor);
	Append(buf, size, "PARAM specEXP = %1.2f; \n", specPower);
	Append(buf, size,
	       "DP3 tmp.x, fragment.texcoord[2], fragment.texcoord[2]; \n"
	       "RSQ tmp.x, tmp.x; \n"
	       "MUL ev.xyz, fragment.texcoord[2], tmp.x; \n"
	       "ADD hv.xyz, lv, ev; \n"
	       "DP3 tmp.x, hv, hv; \n"
	       "RSQ tmp.x, tmp.x; \n"
	       "MUL hv.xyz, hv, tmp.x; \n");
	// Both branches leave tmp.w at zero or above, because POW has no defined result for a negative
	// base. ABS lets either side of a two-sided surface show a highlight.
	if (twoSided)
		Append(buf, size, "DP3 tmp.w, fragment.texcoord[3], hv; \nABS tmp.w, tmp.w; \n");
	else
		Append(buf, size, "DP3_SAT tmp.w, fragment.texcoord[3], hv; \n");
	Append(buf, size, "POW tmp.w, tmp.w, specEXP.x; \n");
	if (specColor > 0)
		Append(buf, size, "MUL spec, specRGB, tmp.w; \n");
	else
		Append(buf, size, "MUL tmp.w, tmp.w, %1.2f; \nMUL spec, base, tmp.w; \n", fabsf(specColor));
	// The product of N.L and N.E is negative when light and eye are on opposite sides of the
	// surface, and KIL then drops the fragment.
	if (twoSided) {
		// Lit from the side the eye looks at only.
		Append(buf, size,
		       "DP3 tmp.x, fragment.texcoord[3], lv; \n"
		       "DP3 tmp.y, fragment.texcoord[3], ev; \n"
		       "MUL tmp.y, tmp.x, tmp.y; \n"
		       "KIL tmp.y; \n"
		       "ABS tmp.x, tmp.x; \n");
	} else {
		Append(buf, size, "DP3_SAT tmp.x, fragment.texcoord[3], lv; \n");
	}
	Append(buf, size, "MAD base, base, tmp.x, spec; \n");
	// The pass adds light to the frame, so fog is applied by dimming: the result is scaled by one
	// minus the fog texture's alpha and fades to nothing in full fog.
	if (fog) {
		Append(buf, size,
		       "TEX tmp, fragment.texcoord[4], texture[1], 2D; \n"
		       "SUB tmp.w, 1.0, tmp.w; \n"
		       "MUL base, base, tmp.w; \n");
	}
	Append(buf, size, "MUL_SAT result.color, base, light; \nEND \n");
}

// The vertex half of each pair that GL_ProgramEnable binds.
const char passThroughVP[] =
    "!!ARBvp1.0 \n"
    "OPTION ARB_position_invariant; \n"
    "MOV result.texcoord[0], vertex.texcoord[0]; \n"
    "END \n";

// Writes no colour of its own: only the depth of texels that are nearly opaque.
const char depthFragmentFP[] =
    "!!ARBfp1.0 \n"
    "TEMP base; \n"
    "TEX base, fragment.texcoord[0], texture[0], 2D; \n"
    "SUB base.w, base.w, 0.85; \n"
    "KIL base.w; \n"
    "MOV result.color, 0.0; \n"
    "MOV result.depth.z, fragment.position.z; \n"
    "END \n";

// The gamma steps on base (local 0 = 1 / gamma and the overbright factor), then grey scale.
void AppendGamma(char *buf, size_t size) {
	// Expects the caller to have declared and filled a TEMP named base, and takes program.local[0]
	// for itself. xyz hold the exponents and w the multiplier.
	Append(buf, size,
	       "PARAM gamma = program.local[0]; \n"
	       "POW base.x, base.x, gamma.x; \n"
	       "POW base.y, base.y, gamma.y; \n"
	       "POW base.z, base.z, gamma.z; \n"
	       "MUL base.xyz, base, gamma.w; \n");
	const float grey = r_greyScale ? r_greyScale->value : 0.0f;
	// Zero adds no code, 1 replaces the colour by its luma, and other values blend: 0.5 gives half
	// luma and half colour. The name sRGB is declared here, so a program that already declares it,
	// as the bloom extraction does, could not also take this piece.
	if (grey != 0.0f) {
		Append(buf, size, "PARAM sRGB = { 0.2126, 0.7152, 0.0722, 1.0 }; \n");
		if (grey == 1.0f)
			Append(buf, size, "DP3 base.xyz, base, sRGB; \n");
		else
			Append(buf, size, "TEMP luma; \nDP3 luma, base, sRGB; \nLRP base.xyz, %1.2f, luma, base; \n", grey);
	}
}

void BuildGammaFP(char *buf, size_t size) {
	buf[0] = '\0';
	Append(buf, size, "!!ARBfp1.0 \nTEMP base; \nTEX base, fragment.texcoord[0], texture[0], 2D; \n");
	AppendGamma(buf, size);
	Append(buf, size, "MOV base.w, 1.0; \nMOV_SAT result.color, base; \nEND \n");
}

void BuildBloomExtractFP(char *buf, size_t size) {
	buf[0] = '\0';
	Append(buf, size,
	       "!!ARBfp1.0 \n"
	       "PARAM thres = program.local[0]; \n"
	       "PARAM sRGB = { 0.2126, 0.7152, 0.0722, 1.0 }; \n"
	       "TEMP base, tmp, luma; \n"
	       "TEX base, fragment.texcoord[0], texture[0], 2D; \n");
	// The modes differ in what is held against the threshold. For (0.9, 0.3, 0.3) and threshold
	// 0.6, mode 1 takes the mean 0.5 and mode 2 the luma 0.43, so both drop the colour; the
	// default keeps it because red alone reaches 0.6.
	const int mode = r_bloom_threshold_mode ? r_bloom_threshold_mode->integer : 0;
	if (mode == 1) {
		Append(buf, size, "DP3_SAT tmp.x, base, { 0.3333, 0.3334, 0.3333, 0.0 }; \nSGE tmp.x, tmp.x, thres.x; \n");
	} else if (mode == 2) {
		Append(buf, size, "DP3_SAT luma.x, base, sRGB; \nSGE tmp.x, luma.x, thres.x; \n");
	} else {
		// Any channel at the threshold keeps the colour.
		Append(buf, size, "SGE tmp, base, thres; \nDP3_SAT tmp.x, tmp, { 1.0, 1.0, 1.0, 0.0 }; \n");
	}
	// tmp.x is 0 or 1 here, so a colour under the threshold turns black; the fragment is still
	// written.
	Append(buf, size, "MUL base.xyz, base, tmp.x; \n");
	const int modulate = r_bloom_modulate ? r_bloom_modulate->integer : 0;
	if (modulate == 1) {
		Append(buf, size, "MUL base.xyz, base, base; \n");
	} else if (modulate == 2) {
		// Mode 2 has already put the luma in luma.x; in the other modes it must be computed here
		// before it is used.
		if (mode != 2)
			Append(buf, size, "DP3_SAT luma.x, base, sRGB; \n");
		Append(buf, size, "MUL base.xyz, base, luma.x; \n");
	}
	Append(buf, size, "MOV base.w, 1.0; \nMOV result.color, base; \nEND \n");
}

void BuildBloomBlendFP(char *buf, size_t size) {
	buf[0] = '\0';
	Append(buf, size, "!!ARBfp1.0 \nTEMP cx, cc; \nMOV cc, { 0.0, 0.0, 0.0, 1.0 }; \n");
	const int passes = r_bloom_passes ? r_bloom_passes->integer : 5;
	const int base = r_bloom_blend_base ? r_bloom_blend_base->integer : 1;
	// Sums one texture unit per blended pass: 5 passes with base 1 read units 0 to 3. When base is
	// not below passes nothing is read and the result is black.
	for (int i = 0; i < passes - base && i < GL_MAX_UNITS; i++)
		Append(buf, size, "TEX cx, fragment.texcoord[0], texture[%i], 2D; \nADD cc, cx, cc; \n", i);
	Append(buf, size, "MOV cc.w, 1.0; \nMOV_SAT result.color, cc; \nEND \n");
}

// The bloom factor sits in local 1 because AppendGamma uses local 0, so both forms of this program
// take it from the same place.
void BuildBloomCombineFP(char *buf, size_t size, bool gamma) {
	buf[0] = '\0';
	Append(buf, size,
	       "!!ARBfp1.0 \n"
	       "PARAM factor = program.local[1]; \n"
	       "TEMP base, post; \n"
	       "TEX base, fragment.texcoord[0], texture[0], 2D; \n"
	       "TEX post, fragment.texcoord[0], texture[1], 2D; \n"
	       "MAD base, post, factor.x, base; \n");
	if (gamma)
		AppendGamma(buf, size);
	Append(buf, size, "MOV base.w, 1.0; \nMOV_SAT result.color, base; \nEND \n");
}

// Binds a program to its target and loads its text; a rejected text deletes the whole set.
bool ARB_CompileProgram(int kind, const char *text, unsigned name) {
	if (ARB_LoadProgram(kind, text, name))
		return true;
	// This also zeroes the names in programs, so the caller must stop loading at once.
	ARB_DeletePrograms();
	return false;
}

}  // namespace

// ---- The set --------------------------------------------------------------------------------------

bool ARB_LoadProgram(int kind, const char *text, unsigned name) {
	const GLenum target = kind == 0 ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
	// On success the program stays bound to its target; after a rejection the target is left with
	// no program.
	yglBindProgramARB(target, name);
	yglProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, (GLsizei)strlen(text), text);
	GLint errorPos = -1;
	yglGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPos);
	const GLenum error = yglGetError();
	// An error position of -1 means the text was parsed. A GL_INVALID_OPERATION still counts as a
	// rejection, but only while fboEnabled is false.
	if (errorPos == -1 && (error != GL_INVALID_OPERATION || fboEnabled))
		return true;
	const char *message = (const char *)yglGetString(GL_PROGRAM_ERROR_STRING_ARB);
	ri.Printf(PRINT_WARNING, "%s Compile Error(%i,%i): %s\n^5%s\n", kind == 0 ? "VP" : "FP", (int)error, (int)errorPos,
	          message ? message : "", text);
	yglBindProgramARB(target, 0);
	return false;
}

// Each tap has one local parameter, with the offset in xy and the weight in w; ARB_BlurParams
// fills them and must be given the same tap count. The ADD also adds the weight to tc.w, which a
// 2D TEX does not read.
char *ARB_BuildBlurProgram(char *buf, size_t size, int taps) {
	buf[0] = '\0';
	Append(buf, size, "!!ARBfp1.0 \n");
	for (int i = 0; i < taps; i++)
		Append(buf, size, "PARAM p%i = program.local[%i]; \n", i, i);
	Append(buf, size, "TEMP cc, cx, tc; \nMOV cc, { 0.0, 0.0, 0.0, 1.0 }; \n");
	for (int i = 0; i < taps; i++) {
		Append(buf, size,
		       "ADD tc, fragment.texcoord[0], p%i; \n"
		       "TEX cx, tc, texture[0], 2D; \n"
		       "MAD cc, cx, p%i.w, cc; \n",
		       i, i);
	}
	Append(buf, size, "MOV cc.w, 1.0; \nMOV_SAT result.color, cc; \nEND \n");
	return buf;
}

// Slots 0 and 1 hold no program. The texts outlive ARB_DeletePrograms, so they can still be read
// after a rejected build.
const char *ARB_ProgramText(int slot) {
	return slot >= 2 && slot < NUM_PROGRAMS ? programTexts[slot] : "";
}

void ARB_DeletePrograms(void) {
	// The names are generated in one call, so the first one tells whether there are names to
	// delete. The pointer test allows a call without the extension.
	if (yglDeleteProgramsARB && programs[2])
		yglDeleteProgramsARB(NUM_PROGRAMS - 2, programs + 2);
	memset(programs, 0, sizeof(programs));
	programCompiled = false;
	programEnabled = false;
	current_vp = current_fp = 0;
}

bool ARB_UpdatePrograms(void) {
	if (!yglGenProgramsARB)
		return false;
	// Disabling comes first because ARB_DeletePrograms clears current_vp and current_fp without
	// disabling the GL targets, and ARB_ProgramDisable relies on those names.
	if (programCompiled) {
		ARB_ProgramDisable();
		ARB_DeletePrograms();
	}
	yglGenProgramsARB(NUM_PROGRAMS - 2, programs + 2);

	for (int fog = 0; fog < 3; fog++)
		BuildLightVP(programTexts[PROGRAM_LIGHT_VP + fog], PROGRAM_TEXT_SIZE, fog);
	// Bit 1 is fog, bit 2 two-sided and bit 4 linear; ARB_SetupLightParams computes its slot with
	// the same bits, so both must change together.
	for (int i = 0; i < 8; i++)
		BuildLightFP(programTexts[PROGRAM_LIGHT_FP + i], PROGRAM_TEXT_SIZE, (i & 2) != 0, (i & 4) != 0, (i & 1) != 0);
	Y_strncpyz(programTexts[PROGRAM_PASS_VP], passThroughVP, PROGRAM_TEXT_SIZE);
	Y_strncpyz(programTexts[PROGRAM_DEPTH_FRAGMENT], depthFragmentFP, PROGRAM_TEXT_SIZE);
	BuildGammaFP(programTexts[PROGRAM_GAMMA], PROGRAM_TEXT_SIZE);
	BuildBloomExtractFP(programTexts[PROGRAM_BLOOM_EXTRACT], PROGRAM_TEXT_SIZE);
	blurTaps = r_bloom_filter_size ? r_bloom_filter_size->integer : 6;
	// ARB_BlurParams refuses counts outside 1 to 20, the size of its weight table, so the built
	// program is kept within that range.
	blurTaps = blurTaps < 1 ? 1 : blurTaps > 20 ? 20 : blurTaps;
	ARB_BuildBlurProgram(programTexts[PROGRAM_BLUR], PROGRAM_TEXT_SIZE, blurTaps);
	// A second blur program with six taps whatever the cvar says.
	ARB_BuildBlurProgram(programTexts[PROGRAM_BLUR6], PROGRAM_TEXT_SIZE, 6);
	BuildBloomBlendFP(programTexts[PROGRAM_BLOOM_BLEND], PROGRAM_TEXT_SIZE);
	BuildBloomCombineFP(programTexts[PROGRAM_BLOOM_COMBINE], PROGRAM_TEXT_SIZE, false);
	BuildBloomCombineFP(programTexts[PROGRAM_BLOOM_COMBINE_GAMMA], PROGRAM_TEXT_SIZE, true);

	// The driver's order: light vertex, light fragment, then the rest by slot.
	static const int order[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2, 14, 15, 16, 17, 18, 19, 20, 21};
	for (const int slot : order) {
		// The slot number alone decides the target: everything up to the third light vertex
		// program is a vertex program, so a new one has to be numbered within that range.
		const int kind = slot <= PROGRAM_LIGHT_VP + 2 ? 0 : 1;
		if (!ARB_CompileProgram(kind, programTexts[slot], programs[slot]))
			return false;
		// The light fragment programs are the ones that read these two cvars. Their flags are
		// cleared once the last of the eight has loaded, and stay set if one is rejected before
		// that.
		if (slot == PROGRAM_LIGHT_FP + 7) {
			if (r_dlightSpecColor)
				r_dlightSpecColor->modified = false;
			if (r_dlightSpecPower)
				r_dlightSpecPower->modified = false;
		}
	}
	// The last program bound stays bound to no enabled target.
	yglBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
	yglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
	programCompiled = true;
	return true;
}

void ARB_ProgramEnableExt(unsigned vp, unsigned fp) {
	if (!programCompiled)
		return;
	// A name of 0 means the fixed pipeline for that target, so it is disabled. Binding only on a
	// change keeps repeated calls for the same pair free of GL work.
	if (current_vp != vp) {
		if (vp) {
			yglEnable(GL_VERTEX_PROGRAM_ARB);
			yglBindProgramARB(GL_VERTEX_PROGRAM_ARB, vp);
		} else {
			yglDisable(GL_VERTEX_PROGRAM_ARB);
		}
		current_vp = vp;
	}
	if (current_fp != fp) {
		if (fp) {
			yglEnable(GL_FRAGMENT_PROGRAM_ARB);
			yglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, fp);
		} else {
			yglDisable(GL_FRAGMENT_PROGRAM_ARB);
		}
		current_fp = fp;
	}
	programEnabled = true;
}

void ARB_ProgramDisable(void) {
	if (current_vp)
		yglDisable(GL_VERTEX_PROGRAM_ARB);
	if (current_fp)
		yglDisable(GL_FRAGMENT_PROGRAM_ARB);
	current_vp = current_fp = 0;
	programEnabled = false;
}

void GL_ProgramDisable(void) {
	if (programEnabled)
		ARB_ProgramDisable();
}

void GL_ProgramEnable(int fragmentSlot) {
	// An unusable slot or a missing set leaves the present state as it is. The slot must be that
	// of a fragment program, since its name is bound to the fragment target.
	if (programCompiled && fragmentSlot >= 2 && fragmentSlot < NUM_PROGRAMS)
		ARB_ProgramEnableExt(programs[PROGRAM_PASS_VP], programs[fragmentSlot]);
}

// The set is complete or absent, so the slot asked about makes no difference.
bool GL_ProgramAvailable(int) {
	return programCompiled;
}

void ARB_BlurParams(int width, int height, int taps, bool horizontal) {
	static int lastTaps;
	static float weights[20];
	if (taps < 1 || taps > 20 || width <= 0 || height <= 0)
		return;
	// The weights depend on the tap count alone and are kept between calls; the offsets also
	// depend on the size and are computed each time.
	if (taps != lastTaps) {
		// The binomial row of taps - 1 over its sum; three taps spread a little wider.
		double c = 1.0;
		// c steps along the row by multiplying before dividing. Six taps give 1, 5, 10, 10, 5, 1
		// over 32, so the weights add up to 1.
		for (int i = 0; i < taps; i++) {
			weights[i] = (float)(c / ldexp(1.0, taps - 1));
			c = c * (taps - 1 - i) / (i + 1);
		}
		// Replaces the row's 1/4, 1/2, 1/4 by 5/16, 6/16, 5/16, which still add up to 1.
		if (taps == 3) {
			weights[0] = weights[2] = 5.0f / 16;
			weights[1] = 6.0f / 16;
		}
		lastTaps = taps;
	}
	const float size = horizontal ? (float)width : (float)height;
	for (int i = 0; i < taps; i++) {
		// Centres the taps on the pixel: six run from -2.5 to 2.5. Dividing by the size turns
		// pixels into texture coordinates, so at width 640 the first is -2.5 / 640 = -0.0039.
		float offset = i - (taps - 1) * 0.5f;
		if (taps == 3)
			offset *= 1.2f;
		offset /= size;
		// The parameters go to the bound fragment program, so the blur program with this tap count
		// must be enabled before the call.
		if (horizontal)
			yglProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, i, offset, 0.0f, 0.0f, weights[i]);
		else
			yglProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, i, 0.0f, offset, 0.0f, weights[i]);
	}
}

// ---- The per-pixel light pass of a batch -------------------------------------------------------------

static int lightParamsCull = -1;  // the cull type the parameters were set for

void ARB_SetupLightParams(void) {
	const dynLight_t *dl = tess.light;
	const renderShader_t *shader = tess.shader;
	// The request is marked as served before the early return, and the cull type is remembered
	// because it decides between the one-sided and two-sided programs.
	tess.dlightUpdate = 0;
	lightParamsCull = shader->cull;
	if (!programCompiled || !dl)
		return;
	float scale = 1.0f;
	// Without gamma support in the device the light is brightened here: intensity 1 gives a scale
	// of 2 whatever the gamma.
	if (!glConfig.deviceSupportsGamma)
		scale = 2.0f * powf(r_intensity->value, r_gamma->value);
	const bool fog = tess.fogNum && shader->fogPass;
	const fogProgramParms_t *fogParms = fog ? RB_CalcFogProgramParms() : nullptr;
	// Picks one of eight: a two-sided shader, a linear light and fog give 2 + 4 + 1 = 7, the last
	// slot of the group.
	const int fp = PROGRAM_LIGHT_FP + (shader->cull == CT_TWO_SIDED ? 2 : 0) + (dl->linear ? 4 : 0) + (fog ? 1 : 0);
	const int vp = fog ? (fogParms->eyeOutside ? PROGRAM_LIGHT_VP + 2 : PROGRAM_LIGHT_VP + 1) : PROGRAM_LIGHT_VP;
	ARB_ProgramEnableExt(programs[vp], programs[fp]);

	yglProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, dl->color[0] * scale, dl->color[1] * scale,
	                              dl->color[2] * scale, 1.0f / (dl->radius * dl->radius));
	if (dl->linear) {
		vec3_t v;
		VectorSubtract(dl->transformed2, dl->transformed, v);
		// length holds the squared length. A segment with no extent passes 0, which makes the
		// program treat the light as a point at its first end.
		const float length = DotProduct(v, v);
		yglProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 4, v[0], v[1], v[2], length > 0.0f ? 1.0f / length : 0.0f);
	}
	// The vertex program subtracts the raw vertex position from the eye and the light, so both
	// must be in the same space as tess.xyz.
	const float *eye = backEnd.entityOrientation.viewOrigin;
	yglProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, eye[0], eye[1], eye[2], 0.0f);
	yglProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, dl->transformed[0], dl->transformed[1], dl->transformed[2], 0.0f);
	if (fog) {
		// The fog image stays bound on unit 1, where the fragment program reads it, and unit 0 is
		// selected again for the code that follows.
		GL_SelectTexture(1);
		GL_Bind(tr.fogImage);
		yglProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 2, fogParms->fogDistanceVector);
		yglProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 3, fogParms->fogDepthVector);
		yglProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 4, fogParms->eyeT, 0.0f, 0.0f, 0.0f);
		GL_SelectTexture(0);
	}
}

// Point lights on older drivers: triangles wholly on one side of the light's box, or facing
// away at all three corners, are dropped on the processor.
static void ARB_Lighting(void) {
	static uint32_t kept[SHADER_MAX_INDEXES];
	static byte clipBits[SHADER_MAX_VERTEXES];
	const dynLight_t *dl = tess.light;
	const float radius = dl->radius;
	backEnd.pc.c_dlightVertexes += tess.numVertexes;
	for (int i = 0; i < tess.numVertexes; i++) {
		vec3_t d;
		VectorSubtract(dl->transformed, tess.xyz[i], d);
		int clip = 0;
		if (DotProduct(d, tess.normal[i]) <= 0.0f) {
			// All six side bits are set, so a corner facing away agrees with whichever side the
			// triangle's other corners lie on.
			clip = 63;
		} else {
			for (int k = 0; k < 3; k++) {
				// Each axis has two bits, one per side. With radius 200, d = (250, 0, -250) sets 1
				// for x and 32 for z, so clip is 33.
				if (d[k] > radius)
					clip |= 1 << (k * 2);
				else if (d[k] < -radius)
					clip |= 2 << (k * 2);
			}
		}
		clipBits[i] = (byte)clip;
	}
	const int numKept = RB_KeepUnclippedTriangles(clipBits, kept);
	if (numKept)
		R_DrawElements(numKept, kept);
	backEnd.pc.c_dlightIndexes += numKept;
}

void ARB_LightingPass(void) {
	const renderShader_t *shader = tess.shader;
	if (shader->dlightStage < 0 || shader->dlightStage >= MAX_SHADER_STAGES || !tess.stages ||
	    !tess.stages[shader->dlightStage] || !tess.light || !programCompiled)
		return;
	// When neither has changed, the pair and parameters set for an earlier batch are used as they
	// are, so they must still be enabled.
	if (tess.dlightUpdate || lightParamsCull != shader->cull)
		ARB_SetupLightParams();
	// Deforming comes before the arrays are handed over and before ARB_Lighting tests the corners,
	// so both use the moved vertices.
	RB_DeformTessGeometry();
	GL_Cull(shader->cull);
	// The equal depth test passes only if this pass has the same offset as the one that wrote the
	// depth.
	if (shader->polygonOffset) {
		yglEnable(GL_POLYGON_OFFSET_FILL);
		yglPolygonOffset(r_offsetFactor->value, r_offsetUnits->value);
	}
	const renderStage_t *stage = tess.stages[shader->dlightStage];
	if (tess.numVertexes)
		R_ComputeTexCoords(0, &stage->bundle[0]);
	GL_ClientState(1, 0);
	// The normals are needed because the light vertex programs hand them on for the diffuse and
	// highlight terms.
	GL_ClientState(0, CLS_TEXCOORD_ARRAY | CLS_NORMAL_ARRAY);
	yglTexCoordPointer(2, GL_FLOAT, 0, tess.texCoordPtr[0]);
	yglNormalPointer(GL_FLOAT, sizeof(tess.normal[0]), tess.normal);
	yglVertexPointer(3, GL_FLOAT, sizeof(tess.xyz[0]), tess.xyz);
	if (yglLockArraysEXT)
		yglLockArraysEXT(0, tess.numVertexes);
	// Added to what the opaque pass drew; surfaces sorted before it multiply what lies behind.
	const unsigned src = shader->sort < SS_OPAQUE ? GLS_SRCBLEND_DST_COLOR : GLS_SRCBLEND_ONE;
	// Equal depth limits the light to the fragments of this surface that are already visible.
	GL_State(src | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL);
	GL_SelectTexture(0);
	R_BindAnimatedImage(&stage->bundle[0]);
	// The processor test measures against a single point, so a linear light, which reaches along a
	// segment, draws the whole batch.
	if (!tess.light->linear && gl_version < 40)
		ARB_Lighting();
	else
		R_DrawElements(tess.numIndexes, tess.indexes);
	if (yglUnlockArraysEXT)
		yglUnlockArraysEXT();
	if (shader->polygonOffset)
		yglDisable(GL_POLYGON_OFFSET_FILL);
}

// tr_shader_parse.cpp: parses one shader's script text into the working records (`shader`,
// `stages`, `texMods`): the general keywords of the body (COM_ParseComplex, line breaks
// allowed), braced stages and their keywords (COM_ParseExt), every argument on its
// keyword's line. Bad arguments print a warning and leave the record as far as it was
// filled; a fatal fault (an unknown keyword, a stage without its image, a missing brace)
// returns false and the registry defaults the shader. Extended (".shaderx") text may also
// hold conditional blocks: "if", "elif", "else" with a condition on cvars and literals,
// whose bodies are a braced stage or the rest of the line.

#include <climits>
#include <cmath>
#include <cstdlib>

#include "renderer/common/tr_local.h"

// The working record for the shader being parsed. Nothing here resets it: numDeforms is counted
// up, flags are OR-ed in, and SS_BAD in sort means "not given yet". It must therefore arrive
// cleared, with name already set for the messages.
renderShader_t shader;
// Filled from index 0 in script order, one entry per braced stage that is reached. ParseStage
// reads rgbGen == CGEN_BAD as "no colour keyword seen", so the entries must be reset before each
// shader.
renderStage_t stages[MAX_SHADER_STAGES];
// Room for TR_MAX_TEXMODS modifiers in each stage. ParseTexMod raises a drop error at that count
// rather than running past the end.
texMod_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];

namespace {

// Set first thing in ParseShader, so that the stage parsers can test it without being passed it.
// It admits screenMap and depthFragment and selects the larger animMap frame limit.
bool s_extended;  // the shader being parsed comes from a ".shaderx" file

// ---- Tokens and numbers ------------------------------------------------------------------------

void R_NoteCutToken(void) {
	// The flag describes the latest token, so this has to run straight after each read. The
	// shortened token is still handed on and parsed.
	if (com_tokenTruncated) {
		ri.Printf(PRINT_WARNING, "a token longer than %i characters was cut in shader '%s'\n", MAX_TOKEN_CHARS - 1,
		          shader.name);
	}
}

// With line breaks refused, an empty token means the line has no more arguments, and the callers
// test for exactly that. Text needed after another read must be copied first, as ParseStage does
// with its keyword.
const char *R_Token(const char **text, bool allowLineBreaks) {
	const char *token = COM_ParseExt(text, allowLineBreaks);
	R_NoteCutToken();
	return token;
}

// Besides the text, this leaves the kind of token in com_tokentype. The condition parser often
// ignores the returned text and looks at that alone.
const char *R_ComplexToken(const char **text, bool allowLineBreaks) {
	const char *token = COM_ParseComplex(text, allowLineBreaks);
	R_NoteCutToken();
	return token;
}

// The low 8 bits of v x 255 truncated to an integer; 0 where no integer holds it (the
// processor's conversion would leave 0 there too).
byte R_LowByteOf255(float v) {
	// Values outside 0 to 1 wrap rather than clamp: 0.5 gives 127.5, cut to 127; 1.5 gives 382,
	// whose low byte is 126; -1 gives -255, whose low byte is 1.
	const float f = v * 255.0f;
	// Written as a negated range test so that NaN, for which both comparisons are false, also
	// returns 0 instead of reaching the undefined float-to-int conversion.
	if (!(f > -2147483648.0f && f < 2147483648.0f))
		return 0;
	return (byte)((unsigned)(int)f & 0xFFu);
}

// A number of a condition, as atoi reads it but held within an int.
int R_ConditionInt(const char *s) {
	// strtoll stops at the first character that is no digit and gives 0 when there is none, so
	// "12abc" reads as 12 and "abc" as 0. Values too large for a long long saturate there, and the
	// next line then holds them to the int limits.
	const long long v = strtoll(s, nullptr, 10);
	return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : (int)v;
}

// The keyword tables: a name (compared without case) and its value.
struct nameValue_t {
	const char *name;
	int value;
};

template <size_t N>
const nameValue_t *R_FindName(const nameValue_t (&table)[N], const char *name) {
	// Linear search where the first match wins. The result is a pointer rather than the value, so
	// that an entry whose value is 0 can still be told from a name that was not found.
	for (const nameValue_t &entry : table) {
		if (!Y_stricmp(name, entry.name))
			return &entry;
	}
	return nullptr;
}

// "(" count numbers ")"; false with a message when it is not (the numbers read stay).
bool ParseVector(const char **text, int count, float *v) {
	const char *token = R_Token(text, false);
	// The whole token must be the parenthesis; one with a digit attached does not match.
	if (strcmp(token, "(")) {
		ri.Printf(PRINT_WARNING, "missing parenthesis in shader '%s'\n", shader.name);
		return false;
	}
	for (int i = 0; i < count; i++) {
		token = R_Token(text, false);
		if (!token[0]) {
			ri.Printf(PRINT_WARNING, "missing vector element in shader '%s'\n", shader.name);
			return false;
		}
		// Stored at once, so a vector that breaks off keeps the elements read so far and leaves
		// the others as the caller had them. R_StageRgbGen counts on this by starting from zeros.
		v[i] = Y_atof(token);
	}
	token = R_Token(text, false);
	if (strcmp(token, ")")) {
		ri.Printf(PRINT_WARNING, "missing parenthesis in shader '%s'\n", shader.name);
		return false;
	}
	return true;
}

// Used for waveforms and for tcMod stretch. An unknown name costs a warning and becomes a sine, so
// the caller gets a usable function and the shader is kept.
int NameToGenFunc(const char *funcname) {
	static const nameValue_t funcs[] = {
		{"sin", GF_SIN},           {"square", GF_SQUARE},   {"triangle", GF_TRIANGLE},
		{"sawtooth", GF_SAWTOOTH}, {"inversesawtooth", GF_INVERSE_SAWTOOTH}, {"noise", GF_NOISE},
	};
	if (const nameValue_t *f = R_FindName(funcs, funcname))
		return f->value;
	ri.Printf(PRINT_WARNING, "invalid genfunc name '%s' in shader '%s'\n", funcname, shader.name);
	return GF_SIN;
}

// Function name, base, amplitude, phase, frequency; each stored as it is read.
void ParseWaveForm(const char **text, waveform_t *wave) {
	const char *token = R_Token(text, false);
	if (!token[0]) {
		ri.Printf(PRINT_WARNING, "missing waveform parm in shader '%s'\n", shader.name);
		return;
	}
	wave->func = NameToGenFunc(token);
	// The array fixes the order of the numbers in the script. A line such as "sin 0.5 0.5" sets
	// function, base and amplitude, then warns and leaves phase and frequency untouched. The
	// caller is not told, and sets its wave type all the same.
	float *values[4] = {&wave->base, &wave->amplitude, &wave->phase, &wave->frequency};
	for (float *value : values) {
		token = R_Token(text, false);
		if (!token[0]) {
			ri.Printf(PRINT_WARNING, "missing waveform parm in shader '%s'\n", shader.name);
			return;
		}
		*value = Y_atof(token);
	}
}

// Reads count numbers from a tcMod line into the outputs; false (after the message for
// the first or the later ones) when one is missing.
bool R_TexModNumbers(const char **p, float *const *out, int count, const char *firstMissing,
                     const char *laterMissing) {
	// Reads with COM_ParseExt directly because the text is the line joined by R_JoinRestOfLine,
	// where overlong tokens were already reported.
	for (int i = 0; i < count; i++) {
		const char *token = COM_ParseExt(p, false);
		if (!token[0]) {
			// Both messages are used as format strings, so each caller's text must hold exactly
			// one %s, for the shader name.
			ri.Printf(PRINT_WARNING, i ? laterMissing : firstMissing, shader.name);
			return false;
		}
		*out[i] = Y_atof(token);
	}
	return true;
}

// One tcMod from its joined line. The slot is taken first, so a bad modifier stays as none.
void ParseTexMod(const char *line, renderStage_t *stage) {
	stageTexture_t *bundle = &stage->bundle[0];
	// This relies on ri.Error not returning: the next line would otherwise take a slot past the
	// last one.
	if (bundle->numTexMods == TR_MAX_TEXMODS)
		ri.Error(ERR_DROP, "ERROR: too many tcMod stages in shader '%s'", shader.name);
	texMod_t *tmi = &bundle->texMods[bundle->numTexMods++];
	const char *p = line;
	const char *token = COM_ParseExt(&p, false);
	// In each branch with numbers, type is set last and only when they were all read. A short line
	// may leave some values in the slot, but its type stays as it was before.
	if (!Y_stricmp(token, "turb")) {
		float *const out[4] = {&tmi->wave.base, &tmi->wave.amplitude, &tmi->wave.phase, &tmi->wave.frequency};
		if (R_TexModNumbers(&p, out, 4, "missing tcMod turb parms in shader '%s'\n", "missing tcMod turb in shader '%s'\n"))
			tmi->type = TMOD_TURBULENT;
	} else if (!Y_stricmp(token, "scale")) {
		float *const out[2] = {&tmi->scale[0], &tmi->scale[1]};
		if (R_TexModNumbers(&p, out, 2, "missing scale parms in shader '%s'\n", "missing scale parms in shader '%s'\n"))
			tmi->type = TMOD_SCALE;
	} else if (!Y_stricmp(token, "scroll")) {
		float *const out[2] = {&tmi->scroll[0], &tmi->scroll[1]};
		const char *missing = "missing scale scroll parms in shader '%s'\n";
		if (R_TexModNumbers(&p, out, 2, missing, missing))
			tmi->type = TMOD_SCROLL;
	} else if (!Y_stricmp(token, "stretch")) {
		// Same order as ParseWaveForm, function name first and then four numbers, but read from
		// the joined line and with the type withheld when a number is missing.
		token = COM_ParseExt(&p, false);
		if (!token[0]) {
			ri.Printf(PRINT_WARNING, "missing stretch parms in shader '%s'\n", shader.name);
			return;
		}
		tmi->wave.func = NameToGenFunc(token);
		float *const out[4] = {&tmi->wave.base, &tmi->wave.amplitude, &tmi->wave.phase, &tmi->wave.frequency};
		const char *missing = "missing stretch parms in shader '%s'\n";
		if (R_TexModNumbers(&p, out, 4, missing, missing))
			tmi->type = TMOD_STRETCH;
	} else if (!Y_stricmp(token, "transform")) {
		// The four matrix entries come row by row, then the translation: "transform 1 0 0 1 0.5 0"
		// is the identity matrix with a shift of 0.5 in the first coordinate.
		float *const out[6] = {&tmi->matrix[0][0], &tmi->matrix[0][1], &tmi->matrix[1][0],
		                       &tmi->matrix[1][1], &tmi->translate[0], &tmi->translate[1]};
		const char *missing = "missing transform parms in shader '%s'\n";
		if (R_TexModNumbers(&p, out, 6, missing, missing))
			tmi->type = TMOD_TRANSFORM;
	} else if (!Y_stricmp(token, "rotate")) {
		float *const out[1] = {&tmi->rotateSpeed};
		const char *missing = "missing tcMod rotate parms in shader '%s'\n";
		if (R_TexModNumbers(&p, out, 1, missing, missing))
			tmi->type = TMOD_ROTATE;
	} else if (!Y_stricmp(token, "entityTranslate")) {
		tmi->type = TMOD_ENTITY_TRANSLATE;
	} else {
		ri.Printf(PRINT_WARNING, "unknown tcMod '%s' in shader '%s'\n", token, shader.name);
	}
}

// Covers the source factors only; GL_DST_COLOR and GL_SRC_ALPHA_SATURATE are known here but not as
// destination factors. An unknown name yields GL_ONE, so ParseStage gets a factor in either case.
unsigned NameToSrcBlendMode(const char *name) {
	static const nameValue_t modes[] = {
		{"GL_ONE", GLS_SRCBLEND_ONE},
		{"GL_ZERO", GLS_SRCBLEND_ZERO},
		{"GL_DST_COLOR", GLS_SRCBLEND_DST_COLOR},
		{"GL_ONE_MINUS_DST_COLOR", GLS_SRCBLEND_ONE_MINUS_DST_COLOR},
		{"GL_SRC_ALPHA", GLS_SRCBLEND_SRC_ALPHA},
		{"GL_ONE_MINUS_SRC_ALPHA", GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA},
		{"GL_DST_ALPHA", GLS_SRCBLEND_DST_ALPHA},
		{"GL_ONE_MINUS_DST_ALPHA", GLS_SRCBLEND_ONE_MINUS_DST_ALPHA},
		{"GL_SRC_ALPHA_SATURATE", GLS_SRCBLEND_ALPHA_SATURATE},
	};
	if (const nameValue_t *m = R_FindName(modes, name))
		return (unsigned)m->value;
	ri.Printf(PRINT_WARNING, "unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name, shader.name);
	return GLS_SRCBLEND_ONE;
}

// Kept apart from the source table because the same name maps to different state bits, and because
// GL_SRC_COLOR and its inverse are accepted only as destination factors.
unsigned NameToDstBlendMode(const char *name) {
	static const nameValue_t modes[] = {
		{"GL_ONE", GLS_DSTBLEND_ONE},
		{"GL_ZERO", GLS_DSTBLEND_ZERO},
		{"GL_SRC_ALPHA", GLS_DSTBLEND_SRC_ALPHA},
		{"GL_ONE_MINUS_SRC_ALPHA", GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA},
		{"GL_DST_ALPHA", GLS_DSTBLEND_DST_ALPHA},
		{"GL_ONE_MINUS_DST_ALPHA", GLS_DSTBLEND_ONE_MINUS_DST_ALPHA},
		{"GL_SRC_COLOR", GLS_DSTBLEND_SRC_COLOR},
		{"GL_ONE_MINUS_SRC_COLOR", GLS_DSTBLEND_ONE_MINUS_SRC_COLOR},
	};
	if (const nameValue_t *m = R_FindName(modes, name))
		return (unsigned)m->value;
	ri.Printf(PRINT_WARNING, "unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name, shader.name);
	return GLS_DSTBLEND_ONE;
}

// ---- Stages ------------------------------------------------------------------------------------

// The image a stage names with "map" and the frames of "animMap": the white image, the
// shader's lightmap, or an image file; null when none loads. A name the image registry
// would refuse (64 characters or more) is no file it could load.
renderImage_t *R_StageImage(stageTexture_t *bundle, const char *name, int flags, bool specialNames) {
	// The special names are honoured for map and animMap. clampmap and screenMap pass false, so
	// there "$lightmap" is looked up like any file name.
	if (specialNames && !Y_stricmp(name, "$whiteimage"))
		return tr.whiteImage;
	if (specialNames && !Y_stricmp(name, "$lightmap")) {
		// Set before the index is checked, so the stage counts as a lightmap stage even when the
		// white image has to stand in.
		bundle->isLightmap = 1;
		// A negative index, one past the loaded lightmaps or an empty slot all lead to the white
		// image, so a shader on a surface without a lightmap does not fail here.
		const int index = shader.lightmapIndex;
		if (index >= 0 && index < tr.numLightmaps && tr.lightmaps && tr.lightmaps[index])
			return tr.lightmaps[index];
		return tr.whiteImage;
	}
	if (strlen(name) >= MAX_YPATH)
		return nullptr;
	return R_FindImageFile(name, flags);
}

// Bit 1 of mipFlags turns mipmaps off and bit 2 turns picmip off: nomipmaps sets both and gives no
// flags, nopicmip leaves IMAGE_MIPMAP. The bits are read as each image is loaded, so these
// keywords affect only the stages after them in the script.
int R_StageImageFlags(void) {
	int flags = 0;
	if (!(shader.mipFlags & 1))
		flags |= IMAGE_MIPMAP;
	if (!(shader.mipFlags & 2))
		flags |= IMAGE_PICMIP;
	return flags;
}

// Loads the image of a map, clampmap or screenMap keyword into texture 0; false (with the
// message) when the stage fails.
bool R_StageMap(stageTexture_t *bundle, const char *keyword, const char *name, int flags, bool specialNames) {
	if (!name[0]) {
		if (!strcmp(keyword, "map"))
			ri.Printf(PRINT_WARNING, "missing parameter for 'map' keyword in shader '%s'\n", shader.name);
		else
			ri.Printf(PRINT_WARNING, "missing parameter for '%s' keyword in shader '%s'\n", keyword, shader.name);
		return false;
	}
	// A private copy keeps the name intact for the warning below, whatever happens to the
	// tokenizer's text during the load.
	char imageName[MAX_TOKEN_CHARS];
	Y_strncpyz(imageName, name, sizeof(imageName));
	renderImage_t *image = R_StageImage(bundle, imageName, flags, specialNames);
	if (!image) {
		ri.Printf(PRINT_WARNING, "R_FindImageFile could not find '%s' in shader '%s'\n", imageName, shader.name);
		return false;
	}
	// Frame 0 is overwritten and the count set to 1, so a second map keyword in a stage replaces
	// the image of the first.
	bundle->images[0] = image;
	bundle->numImages = 1;
	return true;
}

// Reads the speed and then image names up to the end of the line. One name that does not load
// fails the stage, and with it the shader.
bool R_StageAnimMap(stageTexture_t *bundle, const char **text) {
	const char *token = R_Token(text, false);
	if (!token[0]) {
		ri.Printf(PRINT_WARNING, "missing parameter for 'animMap' keyword in shader '%s'\n", shader.name);
		return false;
	}
	bundle->animSpeed = Y_atof(token);
	const int maxFrames = s_extended ? MAX_IMAGE_ANIMATIONS_EXT : MAX_IMAGE_ANIMATIONS;
	int found = 0;
	bundle->numImages = 0;
	for (;;) {
		token = R_Token(text, false);
		if (!token[0])
			break;
		// Counted before the limit is tested, so the warning after the loop can give the full
		// number. Names past the limit are still read, which uses up the line, but their images
		// are not loaded.
		found++;
		if (bundle->numImages >= maxFrames)
			continue;
		char imageName[MAX_TOKEN_CHARS];
		Y_strncpyz(imageName, token, sizeof(imageName));
		renderImage_t *image = R_StageImage(bundle, imageName, R_StageImageFlags(), true);
		if (!image) {
			ri.Printf(PRINT_WARNING, "R_FindImageFile could not find '%s' in shader '%s'\n", imageName, shader.name);
			return false;
		}
		bundle->images[bundle->numImages++] = image;
	}
	if (found > maxFrames) {
		ri.Printf(PRINT_WARNING, "ignoring excess images for 'animMap' (found %d, max is %d) in shader '%s'\n", found,
		          maxFrames, shader.name);
	}
	return true;
}

// Returns false only when the file name is missing. A video that cannot be started leaves the
// bundle's image as it was and lets the shader go on.
bool R_StageVideoMap(stageTexture_t *bundle, const char **text) {
	const char *token = R_Token(text, false);
	if (!token[0]) {
		ri.Printf(PRINT_WARNING, "missing parameter for 'videoMap' keyword in shader '%s'\n", shader.name);
		return false;
	}
	char name[MAX_TOKEN_CHARS];
	Y_strncpyz(name, token, sizeof(name));
	// The cinematic hook may be absent; -1 then takes the same path as a video that failed to
	// open.
	const int handle = ri.CIN_PlayCinematic ? ri.CIN_PlayCinematic(name, 0, 0, 256, 256, 26) : -1;
	// Only handles the scratch images exist for can be drawn.
	if (handle < 0 || handle >= MAX_CINEMATIC_SCRATCH) {
		ri.Printf(PRINT_WARNING, "could not load '%s' for 'videoMap' keyword in shader '%s'\n", name, shader.name);
		return true;
	}
	// One scratch image exists per handle and is created on first use, named after it: handle 3
	// gives "*scratch3". Later stages that get the same handle share it.
	if (!tr.scratchImage[handle]) {
		char scratch[MAX_YPATH];
		Com_sprintf(scratch, sizeof(scratch), "*scratch%i", handle);
		tr.scratchImage[handle] = R_CreateImage(scratch, nullptr, nullptr, 256, 256,
		                                        IMAGE_NO_SCALE | IMAGE_CLAMP_TO_EDGE | IMAGE_CINEMATIC);
	}
	bundle->images[0] = tr.scratchImage[handle];
	bundle->numImages = 1;
	bundle->videoHandle = handle;
	bundle->isVideoMap = 1;
	return true;
}

void R_StageRgbGen(renderStage_t *stage, const char **text) {
	const char *token = R_Token(text, false);
	if (!token[0]) {
		ri.Printf(PRINT_WARNING, "missing parameters for rgbGen in shader '%s'\n", shader.name);
		return;
	}
	// These generators take no argument and touch nothing else. wave, const and vertex are handled
	// apart because they read more of the line or also change alphaGen.
	static const nameValue_t gens[] = {
		{"identity", CGEN_IDENTITY},         {"identityLighting", CGEN_IDENTITY_LIGHTING},
		{"entity", CGEN_ENTITY},             {"oneMinusEntity", CGEN_ONE_MINUS_ENTITY},
		{"exactVertex", CGEN_EXACT_VERTEX},  {"lightingDiffuse", CGEN_LIGHTING_DIFFUSE},
		{"oneMinusVertex", CGEN_ONE_MINUS_VERTEX},
	};
	if (!Y_stricmp(token, "wave")) {
		ParseWaveForm(text, &stage->rgbWave);
		stage->rgbGen = CGEN_WAVEFORM;
	} else if (!Y_stricmp(token, "const")) {
		// Zeros stand for components that are not given: "const ( 1 0.5" warns and gives 255, 127,
		// 0. The failure of ParseVector is not passed on, and the constant colour is used.
		float color[3] = {0, 0, 0};
		ParseVector(text, 3, color);
		for (int i = 0; i < 3; i++)
			stage->constantColor[i] = R_LowByteOf255(color[i]);
		stage->rgbGen = CGEN_CONST;
	} else if (!Y_stricmp(token, "vertex")) {
		stage->rgbGen = CGEN_VERTEX;
		// Vertex colour brings vertex alpha with it unless another alphaGen was chosen before. An
		// earlier "alphaGen identity" cannot be told from the identity state and is replaced too,
		// while an alphaGen line further down still wins.
		if (stage->alphaGen == AGEN_IDENTITY)
			stage->alphaGen = AGEN_VERTEX;
	} else {
		if (const nameValue_t *g = R_FindName(gens, token))
			stage->rgbGen = g->value;
		else
			ri.Printf(PRINT_WARNING, "unknown rgbGen parameter '%s' in shader '%s'\n", token, shader.name);
	}
}

void R_StageAlphaGen(renderStage_t *stage, const char **text) {
	const char *token = R_Token(text, false);
	if (!token[0]) {
		ri.Printf(PRINT_WARNING, "missing parameters for alphaGen in shader '%s'\n", shader.name);
		return;
	}
	static const nameValue_t gens[] = {
		{"identity", AGEN_IDENTITY},         {"entity", AGEN_ENTITY},
		{"oneMinusEntity", AGEN_ONE_MINUS_ENTITY}, {"vertex", AGEN_VERTEX},
		{"lightingSpecular", AGEN_LIGHTING_SPECULAR}, {"oneMinusVertex", AGEN_ONE_MINUS_VERTEX},
	};
	if (!Y_stricmp(token, "wave")) {
		ParseWaveForm(text, &stage->alphaWave);
		stage->alphaGen = AGEN_WAVEFORM;
	} else if (!Y_stricmp(token, "const")) {
		token = R_Token(text, false);
		// Alpha goes into the fourth byte of the colour that "rgbGen const" fills, so a stage can
		// use both keywords in either order.
		stage->constantColor[3] = R_LowByteOf255(Y_atof(token));
		stage->alphaGen = AGEN_CONST;
	} else if (!Y_stricmp(token, "portal")) {
		// The range is stored on the shader, not on the stage, so with several portal stages the
		// last one read decides it.
		stage->alphaGen = AGEN_PORTAL;
		token = R_Token(text, false);
		if (!token[0]) {
			shader.portalRange = 256;
			ri.Printf(PRINT_WARNING, "missing range parameter for alphaGen portal in shader '%s', defaulting to 256\n",
			          shader.name);
		} else {
			shader.portalRange = Y_atof(token);
		}
	} else {
		if (const nameValue_t *g = R_FindName(gens, token))
			stage->alphaGen = g->value;
		else
			ri.Printf(PRINT_WARNING, "unknown alphaGen parameter '%s' in shader '%s'\n", token, shader.name);
	}
}

void R_StageTexGen(stageTexture_t *bundle, const char **text) {
	const char *token = R_Token(text, false);
	if (!token[0]) {
		ri.Printf(PRINT_WARNING, "missing texgen parm in shader '%s'\n", shader.name);
	} else if (!Y_stricmp(token, "environment")) {
		// "firstPerson" is taken only when it follows; any other token stays unread.
		const int lines = com_lines, tokenLine = com_tokenline;
		// The look-ahead runs on a copy of the text pointer, so *text moves only if the word turns
		// out to be "firstPerson".
		const char *peek = *text;
		if (!Y_stricmp(COM_ParseExt(&peek, false), "firstPerson")) {
			*text = peek;
			bundle->tcGen = TCGEN_ENVIRONMENT_MAPPED_FP;
		} else {
			// Reading ahead also changes the tokenizer's line counters. They are put back because
			// the token will be read again, and the line-based conditional bodies depend on them.
			com_lines = lines;
			com_tokenline = tokenLine;
			bundle->tcGen = TCGEN_ENVIRONMENT_MAPPED;
		}
	} else if (!Y_stricmp(token, "lightmap")) {
		bundle->tcGen = TCGEN_LIGHTMAP;
	} else if (!Y_stricmp(token, "texture") || !Y_stricmp(token, "base")) {
		bundle->tcGen = TCGEN_TEXTURE;
	} else if (!Y_stricmp(token, "vector")) {
		// A malformed vector warns and keeps what was read; the stage still switches to vector
		// coordinates.
		ParseVector(text, 3, bundle->tcGenVectors[0]);
		ParseVector(text, 3, bundle->tcGenVectors[1]);
		bundle->tcGen = TCGEN_VECTOR;
	} else {
		ri.Printf(PRINT_WARNING, "unknown texgen parm in shader '%s'\n", shader.name);
	}
}

// The rest of the line joined with single spaces, at most 1023 characters.
void R_JoinRestOfLine(const char **text, char *out, int size) {
	// Reading the line to its end before ParseTexMod looks at it means that a bad or unknown
	// modifier leaves no stray arguments to be taken for stage keywords. "scroll   1  0" becomes
	// "scroll 1 0".
	int used = 0;
	out[0] = '\0';
	for (;;) {
		const char *token = R_Token(text, false);
		if (!token[0])
			break;
		const int length = (int)strlen(token);
		// The separator is added only between tokens and only while a place is left for it before
		// the terminator.
		if (used && used < size - 1)
			out[used++] = ' ';
		// May reach 0: with size 8, "scroll" and a space use 7 places, room is 8 - 1 - 7 = 0 and
		// nothing more is copied. The loop still runs on, so the rest of the line is consumed.
		const int room = size - 1 - used;
		const int n = length < room ? length : room;
		memcpy(out + used, token, (size_t)n);
		used += n;
		out[used] = '\0';
	}
}

// Reads one stage after its opening brace up to the closing one. The state bits are gathered in
// local variables, since later lines can change earlier choices, and joined once the whole stage
// is known. False means a fatal fault; the caller then gives up the shader.
bool ParseStage(renderStage_t *stage, const char **text) {
	stageTexture_t *bundle = &stage->bundle[0];
	unsigned atestBits = 0, depthFuncBits = 0, blendSrcBits = 0, blendDstBits = 0;
	// Depth is written by default. A blendfunc line clears this unless depthwrite came first.
	unsigned depthMaskBits = GLS_DEPTHMASK_TRUE;
	bool depthMaskExplicit = false;
	stage->active = 1;

	for (;;) {
		const char *token = R_Token(text, true);
		// A null text pointer is how the tokenizer reports the end of the text, here before the
		// stage was closed.
		if (!*text) {
			ri.Printf(PRINT_WARNING, "no matching '}' found\n");
			return false;
		}
		if (!strcmp(token, "}"))
			break;
		// Copied because reading the keyword's arguments goes through the same tokenizer, while
		// the comparisons and messages below still need the keyword.
		char keyword[MAX_TOKEN_CHARS];
		Y_strncpyz(keyword, token, sizeof(keyword));

		if (!Y_stricmp(keyword, "map")) {
			if (!R_StageMap(bundle, "map", R_Token(text, false), R_StageImageFlags(), true))
				return false;
		} else if (!Y_stricmp(keyword, "clampmap")) {
			if (!R_StageMap(bundle, "clampMap", R_Token(text, false), R_StageImageFlags() | IMAGE_CLAMP_TO_EDGE, false))
				return false;
		} else if (s_extended && !Y_stricmp(keyword, "screenMap")) {
			// Drawn from the screen map when frames are drawn off-screen; else a clamped map.
			if (rb_facts.offscreen) {
				// Both marks are set before the image is loaded: one tells that this texture is
				// the screen map, the other that the shader needs that pass.
				bundle->isScreenMap = 1;
				shader.hasScreenMap = 1;
				// Where models do not ask for the screen-map pass, the library makes the
				// screen map in every frame once a loaded shader samples it.
				if (!rb_library.modelsUseScreenMap)
					tr.needScreenMap = 1;
				if (!R_StageMap(bundle, "screenMap", R_Token(text, false), R_StageImageFlags(), false))
					return false;
			} else if (!R_StageMap(bundle, "clampMap", R_Token(text, false),
			                       R_StageImageFlags() | IMAGE_CLAMP_TO_EDGE, false)) {
				return false;
			}
		} else if (!Y_stricmp(keyword, "animMap")) {
			if (!R_StageAnimMap(bundle, text))
				return false;
		} else if (!Y_stricmp(keyword, "videoMap")) {
			if (!R_StageVideoMap(bundle, text))
				return false;
		} else if (!Y_stricmp(keyword, "alphaFunc")) {
			token = R_Token(text, false);
			if (!token[0]) {
				ri.Printf(PRINT_WARNING, "missing parameter for 'alphaFunc' keyword in shader '%s'\n", shader.name);
				return false;
			}
			if (!Y_stricmp(token, "GT0")) {
				atestBits = GLS_ATEST_GT_0;
			} else if (!Y_stricmp(token, "LT128")) {
				atestBits = GLS_ATEST_LT_80;
			} else if (!Y_stricmp(token, "GE128")) {
				atestBits = GLS_ATEST_GE_80;
			} else {
				ri.Printf(PRINT_WARNING, "invalid alphaFunc name '%s' in shader '%s'\n", token, shader.name);
				// A bad name drops a test set by an earlier alphaFunc line. A bad depthfunc, by
				// contrast, keeps the earlier setting.
				atestBits = 0;
			}
		} else if (!Y_stricmp(keyword, "depthfunc")) {
			token = R_Token(text, false);
			if (!token[0]) {
				ri.Printf(PRINT_WARNING, "missing parameter for 'depthfunc' keyword in shader '%s'\n", shader.name);
				return false;
			}
			if (!Y_stricmp(token, "lequal"))
				depthFuncBits = 0;
			else if (!Y_stricmp(token, "equal"))
				depthFuncBits = GLS_DEPTHFUNC_EQUAL;
			else
				ri.Printf(PRINT_WARNING, "unknown depthfunc '%s' in shader '%s'\n", token, shader.name);
		} else if (!Y_stricmp(keyword, "detail")) {
			stage->isDetail = 1;
		} else if (!Y_stricmp(keyword, "blendfunc")) {
			token = R_Token(text, false);
			if (!token[0]) {
				ri.Printf(PRINT_WARNING, "missing parm for blendFunc in shader '%s'\n", shader.name);
				// Leaving here, as for the missing second factor below, also skips the depth mask
				// change, so a stage with an incomplete blend line goes on writing depth.
				continue;
			}
			// The three short names set both factors: "add" is one, one; "filter" is destination
			// colour, zero; "blend" is source alpha, one minus source alpha. Other words are read
			// as the first of two GL factor names.
			if (!Y_stricmp(token, "add")) {
				blendSrcBits = GLS_SRCBLEND_ONE;
				blendDstBits = GLS_DSTBLEND_ONE;
			} else if (!Y_stricmp(token, "filter")) {
				blendSrcBits = GLS_SRCBLEND_DST_COLOR;
				blendDstBits = GLS_DSTBLEND_ZERO;
			} else if (!Y_stricmp(token, "blend")) {
				blendSrcBits = GLS_SRCBLEND_SRC_ALPHA;
				blendDstBits = GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
			} else {
				// Both factors or neither: a source factor alone would make a blend no
				// device can draw, and one bad line of a downloaded script would then end
				// the map's load.
				const unsigned src = NameToSrcBlendMode(token);
				token = R_Token(text, false);
				if (!token[0]) {
					ri.Printf(PRINT_WARNING, "missing parm for blendFunc in shader '%s'\n", shader.name);
					continue;
				}
				blendSrcBits = src;
				blendDstBits = NameToDstBlendMode(token);
			}
			// A blended stage leaves depth alone unless it asked for it earlier.
			if (!depthMaskExplicit)
				depthMaskBits = 0;
		} else if (!Y_stricmp(keyword, "rgbGen")) {
			R_StageRgbGen(stage, text);
		} else if (!Y_stricmp(keyword, "alphaGen")) {
			R_StageAlphaGen(stage, text);
		} else if (!Y_stricmp(keyword, "texgen") || !Y_stricmp(keyword, "tcGen")) {
			R_StageTexGen(bundle, text);
		} else if (!Y_stricmp(keyword, "tcMod")) {
			char line[MAX_TOKEN_CHARS];
			// The joined copy has to outlive the reads that build it, hence the local buffer;
			// ParseTexMod then parses the copy and does not move *text.
			R_JoinRestOfLine(text, line, sizeof(line));
			ParseTexMod(line, stage);
		} else if (!Y_stricmp(keyword, "depthwrite")) {
			// Works on either side of blendfunc: placed before it, the flag keeps the mask from
			// being cleared; placed after it, the bits are set again.
			depthMaskBits = GLS_DEPTHMASK_TRUE;
			depthMaskExplicit = true;
		} else if (s_extended && !Y_stricmp(keyword, "depthFragment")) {
			stage->depthFragment = 1;
		} else {
			ri.Printf(PRINT_WARNING, "unknown parameter '%s' in shader '%s'\n", keyword, shader.name);
			return false;
		}
	}

	// Colour from the blend when none was given: light-scaled unless it modulates.
	if (stage->rgbGen == CGEN_BAD) {
		// With "add" the source factor is GL_ONE and the stage gets identityLighting; with
		// "filter" it is GL_DST_COLOR and the stage gets plain identity, with identity alpha
		// skipped as well.
		if (blendSrcBits == 0 || blendSrcBits == GLS_SRCBLEND_ONE || blendSrcBits == GLS_SRCBLEND_SRC_ALPHA) {
			stage->rgbGen = CGEN_IDENTITY_LIGHTING;
		} else {
			stage->rgbGen = CGEN_IDENTITY;
			if (stage->alphaGen == AGEN_IDENTITY)
				stage->alphaGen = AGEN_SKIP;
		}
	}
	// GL_ONE, GL_ZERO draws as no blend at all.
	if (blendSrcBits == GLS_SRCBLEND_ONE && blendDstBits == GLS_DSTBLEND_ZERO) {
		// Depth writing comes back along with it, since the blendfunc line may have cleared the
		// mask for a stage that turns out to be opaque.
		blendSrcBits = blendDstBits = 0;
		depthMaskBits = GLS_DEPTHMASK_TRUE;
	}
	// Must follow the default colour above, as it tests the final rgbGen. A stage left at
	// identityLighting keeps its identity alpha.
	if (stage->alphaGen == AGEN_IDENTITY && (stage->rgbGen == CGEN_IDENTITY || stage->rgbGen == CGEN_LIGHTING_DIFFUSE))
		stage->alphaGen = AGEN_SKIP;
	// A stage that writes depth through its blend decides the sort of a shader without one.
	if (depthMaskExplicit && shader.sort == SS_BAD) {
		// Once a stage has set the sort, it is no longer SS_BAD, so the first stage that qualifies
		// decides and later ones keep their depth mask. A sort or polygonOffset line counts here
		// only if it came before the stage; a sort line after it overrides the result.
		if (blendSrcBits == GLS_SRCBLEND_SRC_ALPHA && blendDstBits == GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA) {
			shader.sort = shader.polygonOffset ? SS_DECAL : SS_OPAQUE_BLENDED;
			// The requested depth write is given up in exchange for the sort: the stage has asked
			// for its place in the draw order and then draws without writing depth.
			depthMaskBits = 0;
		} else if (blendSrcBits == GLS_SRCBLEND_ZERO && blendDstBits == GLS_DSTBLEND_ONE_MINUS_SRC_COLOR &&
		           stage->rgbGen == CGEN_EXACT_VERTEX) {
			shader.sort = SS_SEE_THROUGH;
			depthMaskBits = 0;
		}
	}
	// The groups can be OR-ed because each one was replaced as a whole by its keyword; nothing was
	// accumulated within a group.
	stage->stateBits = atestBits | depthFuncBits | blendSrcBits | blendDstBits | depthMaskBits;
	return true;
}

// ---- General keywords ------------------------------------------------------------------------------

void ParseDeform(const char **text) {
	// Each deformVertexes line adds one entry, up to MAX_SHADER_DEFORMS; further lines only warn.
	// The types that take arguments set ds->type after reading them.
	const char *token = R_Token(text, false);
	if (!token[0]) {
		ri.Printf(PRINT_WARNING, "missing deform parm in shader '%s'\n", shader.name);
		return;
	}
	if (shader.numDeforms == MAX_SHADER_DEFORMS) {
		ri.Printf(PRINT_WARNING, "MAX_SHADER_DEFORMS in '%s'\n", shader.name);
		return;
	}
	// Taken before the type is known: a bad deformation stays in the list as none.
	deform_t *ds = &shader.deforms[shader.numDeforms++];

	if (!Y_stricmp(token, "projectionShadow")) {
		ds->type = DEFORM_PROJECTION_SHADOW;
	} else if (!Y_stricmp(token, "autosprite")) {
		ds->type = DEFORM_AUTOSPRITE;
	} else if (!Y_stricmp(token, "autosprite2")) {
		ds->type = DEFORM_AUTOSPRITE2;
	} else if (!Y_stricmpn(token, "text", 4)) {
		// Only the first four letters were compared, so the fifth character picks the text slot:
		// "text3" gives DEFORM_TEXT0 + 3, while "text" (terminator minus '0' is negative) and
		// "text9" give slot 0. The eight enum values must stay consecutive.
		const int n = token[4] - '0';
		ds->type = DEFORM_TEXT0 + (n >= 0 && n <= 7 ? n : 0);
	} else if (!Y_stricmp(token, "bulge")) {
		float *const out[3] = {&ds->bulgeWidth, &ds->bulgeHeight, &ds->bulgeSpeed};
		for (float *value : out) {
			token = R_Token(text, false);
			if (!token[0]) {
				ri.Printf(PRINT_WARNING, "missing deformVertexes bulge parm in shader '%s'\n", shader.name);
				return;
			}
			*value = Y_atof(token);
		}
		ds->type = DEFORM_BULGE;
	} else if (!Y_stricmp(token, "wave")) {
		token = R_Token(text, false);
		if (!token[0]) {
			ri.Printf(PRINT_WARNING, "missing deformVertexes parm in shader '%s'\n", shader.name);
			return;
		}
		const float div = Y_atof(token);
		// The script gives a divisor and the record keeps its inverse: 100 becomes a spread of
		// 0.01. Zero, which has no inverse, is replaced by a spread of 100 and a warning.
		if (div != 0.0f) {
			ds->spread = 1.0f / div;
		} else {
			ds->spread = 100.0f;
			ri.Printf(PRINT_WARNING, "illegal div value of 0 in deformVertexes command for shader '%s'\n", shader.name);
		}
		ParseWaveForm(text, &ds->wave);
		ds->type = DEFORM_WAVE;
	} else if (!Y_stricmp(token, "normal")) {
		// Normals use just two fields of the waveform; its function, base and phase are not set
		// here.
		float *const out[2] = {&ds->wave.amplitude, &ds->wave.frequency};
		for (float *value : out) {
			token = R_Token(text, false);
			if (!token[0]) {
				ri.Printf(PRINT_WARNING, "missing deformVertexes parm in shader '%s'\n", shader.name);
				return;
			}
			*value = Y_atof(token);
		}
		ds->type = DEFORM_NORMALS;
	} else if (!Y_stricmp(token, "move")) {
		// The direction comes as three bare numbers, without the parentheses ParseVector wants,
		// and is followed by the waveform that drives the movement.
		for (int i = 0; i < 3; i++) {
			token = R_Token(text, false);
			if (!token[0]) {
				ri.Printf(PRINT_WARNING, "missing deformVertexes parm in shader '%s'\n", shader.name);
				return;
			}
			ds->moveVector[i] = Y_atof(token);
		}
		ParseWaveForm(text, &ds->wave);
		ds->type = DEFORM_MOVE;
	} else {
		ri.Printf(PRINT_WARNING, "unknown deformVertexes subtype '%s' found in shader '%s'\n", token, shader.name);
	}
}

// skyParms outer cloudHeight inner.
void ParseSkyParms(const char **text) {
	// The position in this list is the index into outerBox and innerBox, so the order is part of
	// the contract with whatever draws the box.
	static const char *const suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
	const int imageFlags = r_neatSky->integer ? 0 : IMAGE_MIPMAP | IMAGE_PICMIP;
	char name[MAX_TOKEN_CHARS];

	const char *token = R_Token(text, false);
	if (!token[0]) {
		ri.Printf(PRINT_WARNING, "'skyParms' missing parameter in shader '%s'\n", shader.name);
	} else {
		Y_strncpyz(name, token, sizeof(name));
		// A lone "-" means no box: nothing is loaded and the slots stay as they were. Any other
		// name is a prefix, so "env/night" loads "env/night_rt.tga" and its five sisters.
		if (strcmp(name, "-")) {
			for (int i = 0; i < 6; i++) {
				char path[MAX_YPATH];
				Com_sprintf(path, sizeof(path), "%s_%s.tga", name, suffixes[i]);
				shader.outerBox[i] = R_FindImageFile(path, imageFlags | IMAGE_CLAMP_TO_EDGE);
				// A side that does not load gets the default image, so one absent file does not
				// cost the whole sky.
				if (!shader.outerBox[i])
					shader.outerBox[i] = tr.defaultImage;
			}
		}
		token = R_Token(text, false);
		if (!token[0]) {
			ri.Printf(PRINT_WARNING, "'skyParms' missing parameter in shader '%s'\n", shader.name);
		} else {
			shader.cloudHeight = Y_atof(token);
			// Zero is taken as "not given" and becomes 512. This has to be settled before the next
			// call, which is handed the final height.
			if (shader.cloudHeight == 0.0f)
				shader.cloudHeight = 512;
			R_InitSkyTexCoords(shader.cloudHeight);
			token = R_Token(text, false);
			if (!token[0]) {
				ri.Printf(PRINT_WARNING, "'skyParms' missing parameter in shader '%s'\n", shader.name);
			} else {
				Y_strncpyz(name, token, sizeof(name));
				if (strcmp(name, "-")) {
					for (int i = 0; i < 6; i++) {
						char path[MAX_YPATH];
						Com_sprintf(path, sizeof(path), "%s_%s.tga", name, suffixes[i]);
						// Loaded without the edge clamp that the outer box gets.
						shader.innerBox[i] = R_FindImageFile(path, imageFlags);
						if (!shader.innerBox[i])
							shader.innerBox[i] = tr.defaultImage;
					}
				}
				// Reached only when all three parameters were present. A shorter line keeps the
				// outer box and cloud height already stored, but does not make the shader a sky.
				shader.isSky = 1;
			}
		}
	}
	// Also turns mipmaps and picmip off for the cloud stages that follow this line, matching the
	// box images. It applies even when parameters were missing.
	if (r_neatSky->integer)
		shader.mipFlags |= 1 | 2;
}

// Tries the names first and takes anything else as a number, so "sort 9" stores 9. The value is a
// float, which lets a script place a shader between two whole-numbered positions.
void ParseSort(const char **text) {
	const char *token = R_Token(text, false);
	if (!token[0]) {
		ri.Printf(PRINT_WARNING, "missing sort parameter in shader '%s'\n", shader.name);
		return;
	}
	static const struct {
		const char *name;
		float sort;
	} sorts[] = {
		{"portal", SS_PORTAL}, {"sky", SS_ENVIRONMENT},   {"opaque", SS_OPAQUE},      {"decal", SS_DECAL},
		{"seeThrough", SS_SEE_THROUGH}, {"banner", SS_BANNER}, {"underwater", SS_UNDERWATER},
		{"additive", SS_BLEND1}, {"nearest", SS_NEAREST},
	};
	for (const auto &s : sorts) {
		if (!Y_stricmp(token, s.name)) {
			shader.sort = s.sort;
			return;
		}
	}
	shader.sort = Y_atof(token);
}

struct infoParm_t {
	const char *name;
	int surfaceFlags;
	int contentFlags;
	int clearSolid;  // carried for the map compiler; not read here
};

// Most entries set a bit in one of the two flag words and leave the other 0. The cast on nodrop is
// needed because 0x80000000 does not fit an int and would be a narrowing error inside the braces.
const infoParm_t infoParms[] = {
	{"water", 0, 0x20, 1},          {"slime", 0, 0x10, 1},         {"lava", 0, 0x8, 1},
	{"playerclip", 0, 0x10000, 1},  {"monsterclip", 0, 0x20000, 1}, {"nodrop", 0, (int)0x80000000u, 1},
	{"nonsolid", 0x4000, 0, 1},     {"origin", 0, 0x1000000, 1},   {"trans", 0, 0x20000000, 0},
	{"detail", 0, 0x8000000, 0},    {"structural", 0, 0x10000000, 0}, {"areaportal", 0, 0x8000, 1},
	{"clusterportal", 0, 0x100000, 1}, {"donotenter", 0, 0x200000, 1}, {"fog", 0, 0x40, 1},
	{"sky", 0x4, 0, 0},             {"lightfilter", 0x8000, 0, 0}, {"alphashadow", 0x10000, 0, 0},
	{"hint", 0x100, 0, 0},          {"slick", 0x2, 0, 0},          {"noimpact", 0x10, 0, 0},
	{"nomarks", 0x20, 0, 0},        {"ladder", 0x8, 0, 0},         {"nodamage", 0x1, 0, 0},
	{"metalsteps", 0x1000, 0, 0},   {"snowsteps", 0x80000, 0, 0},  {"woodsteps", 0x100000, 0, 0},
	{"flesh", 0x40, 0, 0},          {"nosteps", 0x2000, 0, 0},     {"nodraw", 0x80, 0, 0},
	{"pointlight", 0x800, 0, 0},    {"nolightmap", 0x400, 0, 0},   {"nodlight", 0x20000, 0, 0},
	{"dust", 0x40000, 0, 0},
};
// Catches an entry lost or added by accident; change the number together with the table.
static_assert(sizeof(infoParms) / sizeof(infoParms[0]) == 34);

// Flags add up over several lines: "fog" and then "nonsolid" leave 0x40 in contentFlags and 0x4000
// in surfaceFlags. A name not in the table is passed over without a message.
void ParseSurfaceParm(const char **text) {
	const char *token = R_Token(text, false);
	for (const infoParm_t &parm : infoParms) {
		if (!Y_stricmp(token, parm.name)) {
			shader.surfaceFlags |= parm.surfaceFlags;
			shader.contentFlags |= parm.contentFlags;
			return;
		}
	}
}

// The sun of y3map_sun and y3map_sunExt: r g b intensity degrees elevation.
void ParseSun(const char **text) {
	// The result goes into tr and not into the shader, so the last sun line parsed is the one in
	// force.
	float values[6];
	for (float &v : values)
		v = Y_atof(R_Token(text, false));
	// The colour is normalized first, so its numbers give only the hue and the intensity gives the
	// brightness: "1 1 1 100" yields about 57.7 in each channel.
	vec3_t color = {values[0], values[1], values[2]};
	VectorNormalize(color);
	VectorScale(color, values[3], tr.sunLight);
	// Degrees turn about the vertical axis, starting from +x, and elevation lifts toward +z: 90
	// and 0 point along +y, and any angle with elevation 90 points straight up.
	const double a = (double)(values[4] * (1.0f / 180.0f)) * M_PI;
	const double e = (double)(values[5] * (1.0f / 180.0f)) * M_PI;
	tr.sunDirection[0] = (float)(cos(a) * cos(e));
	tr.sunDirection[1] = (float)(sin(a) * cos(e));
	tr.sunDirection[2] = (float)sin(e);
	// Drops whatever follows the six numbers, so longer forms of the line do not spill into the
	// keyword loop.
	SkipRestOfLine(text);
}

// ---- Conditional blocks ------------------------------------------------------------------------------

struct condOperand_t {
	// One side of a comparison, or a term on its own. quoted records how it was written, which
	// decides between text and integer comparison.
	char text[MAX_CONDITION_OPERAND];
	bool quoted;
};

void R_CopyOperand(condOperand_t *op, const char *value) {
	if (strlen(value) >= sizeof(op->text)) {
		ri.Printf(PRINT_WARNING, "a condition operand longer than %i characters was cut in shader '%s'\n",
		          (int)sizeof(op->text) - 1, shader.name);
	}
	Y_strncpyz(op->text, value, sizeof(op->text));
}

// A quoted string, a word or number, or "$" and a cvar name (its value); false when the
// next token on the line is none of those.
bool R_ConditionOperand(const char **text, condOperand_t *op) {
	const char *token = R_ComplexToken(text, false);
	// Tested before the empty-token check below, so that "" is a valid operand. A quoted string is
	// also taken literally, even if it begins with "$".
	if (com_tokentype == TOKEN_QUOTED) {
		op->quoted = true;
		R_CopyOperand(op, token);
		return true;
	}
	if (com_tokentype != TOKEN_WORD || !token[0])
		return false;
	op->quoted = false;
	if (token[0] == '$') {
		char value[MAX_TOKEN_CHARS];
		// Starts empty, so that without the cvar hook the operand is an empty word, which counts
		// as 0 among integers.
		value[0] = '\0';
		if (ri.Cvar_VariableStringBuffer)
			ri.Cvar_VariableStringBuffer(token + 1, value, sizeof(value));
		// A cvar's value counts as unquoted: it is compared as an integer unless the other side of
		// the comparison is quoted.
		R_CopyOperand(op, value);
	} else {
		R_CopyOperand(op, token);
	}
	return true;
}

bool R_IsComparison(int type) {
	return type == TOKEN_EQUAL || type == TOKEN_NOT_EQUAL || type == TOKEN_GREATER || type == TOKEN_GREATER_EQUAL ||
	       type == TOKEN_LESS || type == TOKEN_LESS_EQUAL;
}

// Text when either side was quoted, else integers.
bool R_Compare(const condOperand_t &l, const condOperand_t &r, int op) {
	// Both kinds of comparison are reduced to a sign that the switch interprets. The kinds can
	// disagree: as integers 10 is above 9, but as text "10" sorts before "9". Text comparison is
	// case-sensitive.
	int c;
	if (l.quoted || r.quoted) {
		c = strcmp(l.text, r.text);
	} else {
		const int a = R_ConditionInt(l.text), b = R_ConditionInt(r.text);
		c = a < b ? -1 : a > b ? 1 : 0;
	}
	switch (op) {
	case TOKEN_EQUAL: return c == 0;
	case TOKEN_NOT_EQUAL: return c != 0;
	case TOKEN_GREATER: return c > 0;
	case TOKEN_GREATER_EQUAL: return c >= 0;
	case TOKEN_LESS: return c < 0;
	// Stands for TOKEN_LESS_EQUAL, the one kind left, since the caller lets through only what
	// R_IsComparison accepts.
	default: return c <= 0;
	}
}

// "(" terms ")" on the keyword's line: 1 true, 0 false, -1 an error (the shader is defaulted).
// Terms combine strictly left to right, from false, by the connective before each ("||"
// for the first).
int R_ParseCondition(const char **text) {
	R_ComplexToken(text, false);
	if (com_tokentype != TOKEN_OPEN_PAREN) {
		ri.Printf(PRINT_WARNING, "expecting '(' in '%s'\n", shader.name);
		return -1;
	}
	// Starting from false with "||" lets the first term pass through the same combining line as
	// the others: false || term is the term.
	bool result = false;
	int connective = TOKEN_OR;
	for (;;) {
		condOperand_t lhs, rhs;
		if (!R_ConditionOperand(text, &lhs)) {
			ri.Printf(PRINT_WARNING, "expecting lvalue for condition in shader %s\n", shader.name);
			break;
		}
		R_ComplexToken(text, false);
		int type = com_tokentype;
		bool term;
		if (R_IsComparison(type)) {
			if (!R_ConditionOperand(text, &rhs)) {
				ri.Printf(PRINT_WARNING, "expecting rvalue for condition in shader %s\n", shader.name);
				break;
			}
			term = R_Compare(lhs, rhs, type);
			// Reads the token after the right side, so that on both paths type holds what follows
			// the finished term: a connective, ")" or an error.
			R_ComplexToken(text, false);
			type = com_tokentype;
		} else {
			// A term on its own is true when it is a non-empty quoted string or a non-zero
			// integer, so a cvar holding "on" counts as false.
			term = lhs.quoted ? lhs.text[0] != '\0' : R_ConditionInt(lhs.text) != 0;
		}
		// There is no precedence: ( 1 || 0 && 0 ) runs as 1, then 1 || 0 = 1, then 1 && 0 = 0,
		// where C would give 1. Reading goes on once the outcome is settled, so a later syntax
		// error is still found.
		result = connective == TOKEN_OR ? (result || term) : (result && term);
		if (type == TOKEN_CLOSE_PAREN)
			return result ? 1 : 0;
		if (type == TOKEN_AND || type == TOKEN_OR) {
			connective = type;
			continue;
		}
		if (type == TOKEN_NEWLINE || type == TOKEN_END)
			ri.Printf(PRINT_WARNING, "expecting ')' in shader %s\n", shader.name);
		else
			ri.Printf(PRINT_WARNING, "unexpected operator '%s' for comparison in shader %s\n", com_token, shader.name);
		break;
	}
	ri.Printf(PRINT_WARNING, "error parsing condition in '%s'\n", shader.name);
	return -1;
}

// Where the parse stands in a chain of if / elif / else.
enum chainState_t { CHAIN_NONE, CHAIN_OPEN, CHAIN_TAKEN };

// Kept by ParseShader across its loop. state is CHAIN_NONE when no elif or else may follow,
// CHAIN_OPEN while no branch has been taken, and CHAIN_TAKEN once one has.
struct condChain_t {
	chainState_t state;
	bool bracedBody;  // the taken body is the braced stage that comes next
	int lineBody;     // or the rest of this line (0: neither pending)
};

// After a condition (or "else"): takes the body (the parse goes on through it) or skips it.
void R_ChainBody(const char **text, condChain_t *chain, bool take) {
	// A braced body when the next token, on any line, is "{"; else the rest of this line.
	const int lines = com_lines, tokenLine = com_tokenline, type = com_tokentype;
	const char *peek = *text;
	// The type check keeps a quoted "{" from passing for a real brace. COM_ParseComplex is called
	// directly, so an overlong token is reported once, when it is read for good.
	const bool braced = !strcmp(COM_ParseComplex(&peek, true), "{") && com_tokentype == TOKEN_SINGLE;
	// The peek may have crossed several lines. Without restoring the counters, lineBody below
	// would record the wrong line, and later tokens would be placed wrongly.
	com_lines = lines;
	com_tokenline = tokenLine;
	com_tokentype = type;
	chain->bracedBody = false;
	chain->lineBody = 0;
	if (!take) {
		// Depth 0 means the opening brace has not been read yet; the skip consumes it together
		// with its matching one.
		if (braced)
			SkipBracedSection(text, 0);
		else
			SkipRestOfLine(text);
		return;
	}
	if (braced)
		chain->bracedBody = true;
	else
		chain->lineBody = com_lines;
}

}  // namespace

// Reads the body keyword by keyword until its closing brace. Untaken conditional bodies are
// skipped before the loop sees them, while a taken one is parsed as ordinary text, with chain
// remembering whether an elif or else may still follow.
bool ParseShader(const char **text, bool extended) {
	s_extended = extended;
	int s = 0;
	condChain_t chain = {CHAIN_NONE, false, 0};

	const char *token = R_Token(text, true);
	if (token[0] != '{') {
		ri.Printf(PRINT_WARNING, "expecting '{', found '%s' instead in shader '%s'\n", token, shader.name);
		return false;
	}
	for (;;) {
		// Read with COM_ParseComplex so that com_tokentype and com_tokenline are set for the
		// end-of-text check and the chain logic below.
		token = R_ComplexToken(text, true);
		if (com_tokentype == TOKEN_END) {
			ri.Printf(PRINT_WARNING, "no concluding '}' in shader %s\n", shader.name);
			return false;
		}
		if (!strcmp(token, "}"))
			break;
		char keyword[MAX_TOKEN_CHARS];
		Y_strncpyz(keyword, token, sizeof(keyword));

		// In a plain ".shader" text these three words are not special; they fall through to the
		// unknown-keyword error.
		const bool isIf = extended && !Y_stricmp(keyword, "if");
		const bool isElif = extended && !Y_stricmp(keyword, "elif");
		const bool isElse = extended && !Y_stricmp(keyword, "else");
		if (!isIf && !isElif && !isElse && chain.state != CHAIN_NONE) {
			// A taken body goes on as ordinary text; whatever comes after it ends the chain.
			if (chain.bracedBody && !strcmp(keyword, "{"))
				chain.bracedBody = false;
			else if (!(chain.lineBody && com_tokenline == chain.lineBody))
				chain.state = CHAIN_NONE;
		}

		if (isIf || isElif) {
			if (isElif && chain.state == CHAIN_NONE) {
				ri.Printf(PRINT_WARNING, "unexpected '%s' in '%s'\n", keyword, shader.name);
				return false;
			}
			// Evaluated even when an earlier branch was taken, because the text has to be consumed
			// and a malformed elif must still fail the shader.
			const int holds = R_ParseCondition(text);
			if (holds < 0)
				return false;
			// An if depends on its condition alone and starts a new chain; an elif also needs that
			// no earlier branch was taken.
			const bool take = holds && (isIf || chain.state == CHAIN_OPEN);
			if (isIf)
				chain.state = CHAIN_OPEN;
			if (take)
				chain.state = CHAIN_TAKEN;
			R_ChainBody(text, &chain, take);
		} else if (isElse) {
			if (chain.state == CHAIN_NONE) {
				ri.Printf(PRINT_WARNING, "unexpected '%s' in '%s'\n", keyword, shader.name);
				return false;
			}
			const bool take = chain.state == CHAIN_OPEN;
			// Closed before the body is handled, so a second else or an elif after it is reported
			// as unexpected.
			chain.state = CHAIN_NONE;
			R_ChainBody(text, &chain, take);
		} else if (!strcmp(keyword, "{")) {
			// Checked before the stage is parsed, since ParseStage writes into the slot from its
			// first lines.
			if (s >= MAX_SHADER_STAGES) {
				ri.Printf(PRINT_WARNING, "too many stages in shader %s (max is %i)\n", shader.name, MAX_SHADER_STAGES);
				return false;
			}
			if (!ParseStage(&stages[s], text))
				return false;
			stages[s].active = 1;
			s++;
		} else if (!Y_stricmpn(keyword, "yer", 3)) {
			SkipRestOfLine(text);  // editor keywords
		} else if (!Y_stricmp(keyword, "y3map_sun") || !Y_stricmp(keyword, "y3map_sunExt")) {
			// Has to be tested before the general "y3map" prefix below, which would otherwise skip
			// the sun line as a compiler keyword.
			ParseSun(text);
		} else if (!Y_stricmp(keyword, "deformVertexes")) {
			ParseDeform(text);
		} else if (!Y_stricmp(keyword, "tesssize")) {
			SkipRestOfLine(text);
		} else if (!Y_stricmp(keyword, "clampTime")) {
			token = R_Token(text, false);
			if (token[0])
				shader.clampTime = Y_atof(token);
		} else if (!Y_stricmpn(keyword, "y3map", 5)) {
			SkipRestOfLine(text);  // map compiler keywords
		} else if (!Y_stricmp(keyword, "surfaceParm")) {
			ParseSurfaceParm(text);
		} else if (!Y_stricmp(keyword, "nomipmaps")) {
			// Affects the images of later stages only, because R_StageImageFlags looks at the bits
			// while each stage loads.
			shader.mipFlags |= 1 | 2;
		} else if (!Y_stricmp(keyword, "nopicmip")) {
			shader.mipFlags |= 2;
		} else if (!Y_stricmp(keyword, "novlcollapse")) {
			shader.mipFlags |= 8;
		} else if (!Y_stricmp(keyword, "polygonOffset")) {
			shader.polygonOffset = 1;
		} else if (!Y_stricmp(keyword, "entityMergable")) {
			shader.entityMergable = 1;
		} else if (!Y_stricmp(keyword, "fogParms")) {
			// Fatal here, unlike in rgbGen const: a fog colour that does not parse defaults the
			// shader, whereas a missing depth only warns.
			if (!ParseVector(text, 3, shader.fogColor))
				return false;
			token = R_Token(text, false);
			if (!token[0]) {
				ri.Printf(PRINT_WARNING, "missing parm for 'fogParms' keyword in shader '%s'\n", shader.name);
				continue;
			}
			shader.fogOpaqueDepth = Y_atof(token);
			// Ignores further arguments after the depth, which would otherwise be read as
			// keywords.
			SkipRestOfLine(text);
		} else if (!Y_stricmp(keyword, "portal")) {
			shader.sort = SS_PORTAL;
		} else if (!Y_stricmp(keyword, "skyparms")) {
			ParseSkyParms(text);
		} else if (!Y_stricmp(keyword, "light")) {
			// The argument is read and dropped so that it is not taken for the next keyword.
			R_Token(text, false);
		} else if (!Y_stricmp(keyword, "cull")) {
			token = R_Token(text, false);
			if (!token[0]) {
				ri.Printf(PRINT_WARNING, "missing cull parms in shader '%s'\n", shader.name);
			} else if (!Y_stricmp(token, "none") || !Y_stricmp(token, "twosided") || !Y_stricmp(token, "disable")) {
				shader.cull = 2;
			} else if (!Y_stricmp(token, "back") || !Y_stricmp(token, "backside") || !Y_stricmp(token, "backsided")) {
				shader.cull = 1;
			} else {
				// cull keeps its earlier value after a bad or missing word.
				ri.Printf(PRINT_WARNING, "invalid cull parm '%s' in shader '%s'\n", token, shader.name);
			}
		} else if (!Y_stricmp(keyword, "sort")) {
			ParseSort(text);
		} else {
			ri.Printf(PRINT_WARNING, "unknown general shader parameter '%s' in '%s'\n", keyword, shader.name);
			return false;
		}
	}

	// Something to draw, or a sky or fog volume; else the shader is defaulted.
	if ((shader.contentFlags & 0x40) || shader.isSky || s > 0) {
		// Bit 0x40 is the content flag that "surfaceparm fog" sets in infoParms, so a fog volume
		// is accepted without any stage.
		shader.scriptDefined = 1;
		return true;
	}
	// A body that parsed cleanly but holds flags alone, such as a single "surfaceparm nodraw",
	// ends here.
	return false;
}

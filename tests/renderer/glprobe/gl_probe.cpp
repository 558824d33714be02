// gl_probe.cpp: the entries of the OpenGL tests' probe library (gl_probe.h).
#include "gl_probe.h"

#include "renderer/opengl/tr_fbo.h"
#include "renderer/opengl/tr_gl.h"
#include "renderer/vulkan/tr_shade_calc.h"

namespace {

// The mirror flag becomes a portalView of 2 for this one GL_Cull call. It goes back to 0
// afterwards, so a later probe call starts from a normal view.
void ProbeCull(int cullType, int mirror) {
	backEnd.viewParams.portalView = mirror ? 2 : 0;
	GL_Cull(cullType);
	backEnd.viewParams.portalView = 0;
}

int ProbeVersion(void) {
	return gl_version;
}

int ProbeClampMode(void) {
	return gl_clamp_mode;
}

void *ProbeShader(int handle) {
	return R_GetShaderByHandle(handle);
}

int ProbeImageFormat(const char *name) {
	for (int i = 0; i < tr.numImages; i++) {
		// Y_stricmp gives 0 on a match, so the first image in tr.images with that name answers.
		if (!Y_stricmp(tr.images[i]->name, name))
			return GL_Image(tr.images[i])->internalFormat;
	}
	return 0;
}

const void *ProbeGammaTable(void) {
	return s_gammatable;
}

// On false, out is left as the caller had it, so its values count only after a true result.
bool ProbeImageUpload(const char *name, int out[3]) {
	for (int i = 0; i < tr.numImages; i++) {
		if (!Y_stricmp(tr.images[i]->name, name)) {
			out[0] = tr.images[i]->uploadWidth;
			out[1] = tr.images[i]->uploadHeight;
			out[2] = GL_Image(tr.images[i])->internalFormat;
			return true;
		}
	}
	return false;
}

void ProbeProjectionZ(void *view) {
	R_SetupProjectionZ((viewParams_t *)view);
}

void ProbeBlitRect(int winWidth, int winHeight, int renderWidth, int renderHeight, int mode, int out[5]) {
	const fboBlitRect_t r = FBO_BlitRect(winWidth, winHeight, renderWidth, renderHeight, mode);
	out[0] = r.x0;
	out[1] = r.y0;
	out[2] = r.x1;
	out[3] = r.y1;
	out[4] = r.filter;
}

const char *ProbeDefToStr(int value) {
	return glDefToStr(value);
}

bool ProbeProgramsCompiled(void) {
	return programCompiled;
}

byte *ProbeReadPixels(int width, int height, size_t *offset, int *padding, int lineAlign) {
	return RB_ReadPixels(0, 0, width, height, offset, padding, lineAlign);
}

void ProbeFlareView(int frameCount, int time) {
	viewParams_t &v = backEnd.viewParams;
	// Clears what an earlier call or frame left in the view, so the fields not set below are zero.
	memset(&v, 0, sizeof(v));
	v.viewportWidth = 320;
	v.viewportHeight = 240;
	v.frameCount = frameCount;
	v.projectionMatrix[0] = v.projectionMatrix[5] = 1.0f;
	// With these terms clip z is -z - 2 and clip w is -z: a point at z = -10 gets 8 / 10 = 0.8 as
	// its depth, and one at z = -1 gets -1, the near plane.
	v.projectionMatrix[10] = v.projectionMatrix[11] = -1.0f;
	v.projectionMatrix[14] = -2.0f;
	for (int i = 0; i < 16; i++)
		v.world.modelMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
	// Copied only after the loop has filled the model matrix, so the entity's orientation is the
	// identity too.
	backEnd.entityOrientation = v.world;
	backEnd.sceneRefdef.time = time;
}

void ProbeAddFlare(void *surface, float x, float y, float z) {
	const vec3_t point = {x, y, z}, color = {1, 1, 1};
	RB_AddFlare(surface, 0, point, color, nullptr);
}

void ProbeFlareCounts(int *active, int *free) {
	*active = *free = 0;
	for (const flareRecord_t *f = r_activeFlares; f; f = f->nextFlare)
		++*active;
	for (const flareRecord_t *f = r_inactiveFlares; f; f = f->nextFlare)
		++*free;
}

const uint32_t *ProbeShadowBatch(const float (*xyz)[3], int n, const uint32_t *indexes, int numIndexes,
                                 const float light[3], const float shadowLight[3], int stencilBits, int mirror,
                                 int counts[2]) {
	static sceneEntity_t entity;
	// The entity is static and keeps the last call's values, so each batch starts from a zeroed
	// one.
	memset(&entity, 0, sizeof(entity));
	VectorCopy(light, entity.lightDir);
	VectorCopy(shadowLight, entity.shadowLightDir);
	backEnd.drawEntity = &entity;
	backEnd.viewParams.portalView = mirror ? 2 : 0;
	const int savedBits = glConfig.stencilBits;
	glConfig.stencilBits = stencilBits;
	for (int i = 0; i < n; i++) {
		VectorCopy(xyz[i], tess.xyz[i]);
		tess.xyz[i][3] = 1.0f;
	}
	// Nothing here checks the sizes: n and numIndexes must fit the tess arrays.
	memcpy(tess.indexes, indexes, (size_t)numIndexes * sizeof(indexes[0]));
	tess.numVertexes = n;
	tess.numIndexes = numIndexes;
	RB_ShadowTessEnd();
	// Read before the reset below, which would turn both counts into 0.
	counts[0] = tess.numVertexes;
	counts[1] = tess.numIndexes;
	RB_ShadowFinish();
	glConfig.stencilBits = savedBits;
	// Empties the batch by its counts alone. The index contents stay, so the returned pointer
	// shows them until a later batch overwrites tess.indexes.
	tess.numIndexes = tess.numVertexes = 0;
	backEnd.drawEntity = nullptr;
	backEnd.viewParams.portalView = 0;
	return tess.indexes;
}

void ProbeCreateImage(const char *name, int width, int height, int flags) {
	R_CreateImage(name, nullptr, nullptr, width, height, flags);
}

// The entries are matched to glProbe_t by position, so both orders must change together.
// Neighbours of one signature, such as GL_SelectTexture and GL_TexEnv, would swap without a
// compile error.
const glProbe_t probe = {GL_State,       RB_ExecuteRenderCommands, GL_SelectTexture, GL_TexEnv,
                         ProbeCull,      R_HaveExtension,          ProbeVersion,     ProbeClampMode,
                         ProbeShader,    ProbeImageFormat,         R_RenderCommandSize, ProbeGammaTable, ProbeCreateImage,
                         ProbeImageUpload, ARB_ProgramText, ProbeProgramsCompiled, ProbeProjectionZ, ProbeReadPixels, ProbeFlareView, ProbeAddFlare, RB_RenderFlares, ProbeFlareCounts, ProbeShadowBatch,
                         ProbeBlitRect,  ProbeDefToStr, VBO_VertexProgramIndex, getFPindex, VBO_VertexProgramText, BuildFP};

}  // namespace

// C linkage keeps the exported name unmangled, so it can be looked up as plain GLProbe. The table
// is static: the caller doesn't free it, and it lasts as long as the library is loaded.
extern "C" LF_EXPORT const glProbe_t *GLProbe(void) {
	return &probe;
}

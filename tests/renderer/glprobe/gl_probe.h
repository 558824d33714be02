// gl_probe.h: the probe library of the OpenGL tests: the OpenGL library's own objects
// with the front end, built as "Lumenforge_glprobe_x86_64.so" for tests and fuzz targets
// only. Besides GetRefAPI it exports these entries into the back end, so that a test can
// reach what no export of the real library calls directly. Each runs inside the caller's
// error recovery (errors come through the import table's Error slot).
#pragma once

#include <cstddef>
#include <cstdint>

struct glProbe_t {
	void (*state)(unsigned stateBits);          // GL_State
	void (*execute)(const void *list);          // RB_ExecuteRenderCommands
	void (*selectTexture)(int unit);            // GL_SelectTexture
	void (*texEnv)(int mode);                   // GL_TexEnv
	void (*cull)(int cullType, int mirror);     // GL_Cull in a normal or a mirror view
	bool (*haveExtension)(const char *name);    // R_HaveExtension
	int (*version)(void);                       // gl_version
	int (*clampMode)(void);                     // gl_clamp_mode
	void *(*shader)(int handle);                // the shader record of a handle
	int (*imageFormat)(const char *name);       // an image's internal format, 0 when none
	int (*commandSize)(int id);                 // R_RenderCommandSize
	const void *(*gammaTable)(void);            // s_gammatable
	void (*createImage)(const char *name, int width, int height, int flags);  // R_CreateImage, no pixels
	// A registered image's upload width, height and internal format; false when none.
	bool (*imageUpload)(const char *name, int out[3]);
	const char *(*programText)(int slot);       // the text last written for a program slot
	bool (*programsCompiled)(void);             // programCompiled
	void (*projectionZ)(void *view);            // R_SetupProjectionZ on a viewParams_t
	// RB_ReadPixels of (0, 0, width, height); the block is freed through slot 6.
	unsigned char *(*readPixels)(int width, int height, size_t *offset, int *padding, int lineAlign);
	// Flares in a 320 x 240 view of frame frameCount at time ms, the eye at the origin looking
	// down -z (identity model matrix, clip w = -z): RB_AddFlare of a surface key at an eye
	// point, RB_RenderFlares, and the active and free record counts.
	void (*flareView)(int frameCount, int time);
	void (*addFlare)(void *surface, float x, float y, float z);
	void (*renderFlares)(void);
	void (*flareCounts)(int *active, int *free);
	// A stencil-shadow batch of n positions and the indexes with the entity's light (and
	// shadow light) and the window's stencil bits, in a mirrored view or not, through
	// RB_ShadowTessEnd and RB_ShadowFinish. Gives the batch's counts after the volume and
	// the index array the draws read.
	const uint32_t *(*shadowBatch)(const float (*xyz)[3], int n, const uint32_t *indexes, int numIndexes,
	                               const float light[3], const float shadowLight[3], int stencilBits, int mirror,
	                               int counts[2]);
	// FBO_BlitRect: out = x0, y0, x1, y1, filter.
	void (*blitRect)(int winWidth, int winHeight, int renderWidth, int renderHeight, int mode, int out[5]);
	const char *(*defToStr)(int value);          // glDefToStr
	// The static world buffer's program slots and texts: VBO_VertexProgramIndex,
	// getFPindex, VBO_VertexProgramText, BuildFP.
	int (*vboVertexIndex)(int mode, int enviro, int fogType);
	int (*vboFragmentIndex)(int mode, int alphaBits, int fog);
	const char *(*vboVertexText)(int mode, int fogType, int env);
	const char *(*vboFragmentText)(int mode, int alphaBits, int fogType);
};
typedef const glProbe_t *(*GLProbe_t)(void);

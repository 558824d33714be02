// gl_probe.h: the probe library of the OpenGL tests: the OpenGL library's own objects
// with the front end, built as "Lumenforge_glprobe_x86_64.so" for tests and fuzz targets
// only. Besides GetRefAPI it exports these entries into the back end, so that a test can
// reach what no export of the real library calls directly. Each runs inside the caller's
// error recovery (errors come through the import table's Error slot).
#pragma once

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
	// FBO_BlitRect: out = x0, y0, x1, y1, filter.
	void (*blitRect)(int winWidth, int winHeight, int renderWidth, int renderHeight, int mode, int out[5]);
	const char *(*defToStr)(int value);          // glDefToStr
};
typedef const glProbe_t *(*GLProbe_t)(void);

// tr_fbo.h: the OpenGL library's off-screen frame (framebuffer records, the present's gamma
// pass, the render size's blit into the window).
#pragma once

#include "renderer/opengl/tr_gl.h"

// The window rectangle the finished frame is blitted into, and the blit's filter.
struct fboBlitRect_t {
	int x0, y0, x1, y1;
	int filter;  // GL_NEAREST or GL_LINEAR
};

// The blit of a render size into a window by r_renderScale's mode (0: supersampling alone);
// modes 2 and 4 keep the aspect ratio with bars, computed in single precision.
fboBlitRect_t FBO_BlitRect(int winWidth, int winHeight, int renderWidth, int renderHeight, int mode);
// A GL value's name for messages; others as "0x%04x" (eight rotating buffers).
const char *glDefToStr(GLint value);

// Programs, render size and records at window creation; records again after r_hdr or
// r_ext_multisample changed; everything released before the context goes.
void YGL_InitARB(void);
void YGL_InitFBO(void);
void YGL_DoneFBO(void);
void YGL_DoneARB(void);
// Binds the scene's target (the multisampled buffer when in use) for reading and drawing.
void FBO_BindMain(void);
// The multisampled buffer holds pixels not yet resolved into the main record.
extern bool blitMSfbo;
// Resolves the multisampled buffer into the main record (colour, or depth alone) and
// leaves that record bound for reading.
void FBO_BlitMS(bool depthOnly);
// With supersampling: the finished frame scaled down into the capture record, left bound
// for reading, so that captures have the capture size.
void FBO_BlitSS(void);
void FBO_BlitToBackBuffer(int index);
// The screen map from the view just drawn (the frame's first, when a loaded shader samples
// the screen), and its texture for those stages: 0 without framebuffer records.
void FBO_CopyScreen(void);
unsigned FBO_ScreenTexture(void);
// The present's step: the frame (bloomed with r_bloom) through the gamma program into the window.
void FBO_PostProcess(void);
// Bloom over the frame drawn so far; true when it drew the final image (gamma included).
bool FBO_Bloom(float gamma, float overbright, bool finalStage);
// Bloom before the 2D overlay: at the first picture after a view with r_bloom 1, or at the
// finish-bloom command (anyMode) for any non-zero r_bloom.
void R_BloomScreen(bool anyMode);

// tr_gl.h: the OpenGL library's own state and entries. The library links no GL library:
// every GL function is a pointer named ygl plus the GL name, filled by name through import
// slot 51 at start-up (tr_init.cpp). The system's GL headers give the types and constant
// values only. Also the state cache glState and its helpers (tr_backend.cpp), the texture
// records of the GL side (tr_image.cpp), the frame entries (tr_cmds.cpp), the surface walk,
// batches and stage iterator (tr_drawsurfs.cpp, tr_shade.cpp, tr_shader.cpp) and the ARB
// programs (tr_arb.cpp).
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "renderer/common/tr_local.h"
#include "renderer/vulkan/tr_tess.h"

// ---- Entry points --------------------------------------------------------------------------------
// X(type, GL name): each list is one table of R_ResolveSymbols, in the order it resolves.
#define YGL_CORE(X)                                                                                        \
	X(decltype(&glAlphaFunc), glAlphaFunc) X(decltype(&glBindTexture), glBindTexture)                      \
	X(decltype(&glBlendFunc), glBlendFunc) X(decltype(&glClear), glClear)                                  \
	X(decltype(&glClearColor), glClearColor) X(decltype(&glClearDepth), glClearDepth)                      \
	X(decltype(&glColor4f), glColor4f) X(decltype(&glColorMask), glColorMask)                              \
	X(decltype(&glColorPointer), glColorPointer) X(decltype(&glCullFace), glCullFace)                      \
	X(decltype(&glDeleteTextures), glDeleteTextures) X(decltype(&glDepthFunc), glDepthFunc)                \
	X(decltype(&glDepthMask), glDepthMask) X(decltype(&glDepthRange), glDepthRange)                        \
	X(decltype(&glDisable), glDisable) X(decltype(&glDisableClientState), glDisableClientState)            \
	X(decltype(&glDrawArrays), glDrawArrays) X(decltype(&glDrawBuffer), glDrawBuffer)                      \
	X(decltype(&glDrawElements), glDrawElements) X(decltype(&glEnable), glEnable)                          \
	X(decltype(&glEnableClientState), glEnableClientState) X(decltype(&glFinish), glFinish)                \
	X(decltype(&glGenTextures), glGenTextures) X(decltype(&glGetBooleanv), glGetBooleanv)                  \
	X(decltype(&glGetError), glGetError) X(decltype(&glGetIntegerv), glGetIntegerv)                        \
	X(decltype(&glGetString), glGetString) X(decltype(&glLineWidth), glLineWidth)                          \
	X(decltype(&glLoadIdentity), glLoadIdentity) X(decltype(&glLoadMatrixf), glLoadMatrixf)                \
	X(decltype(&glMatrixMode), glMatrixMode) X(decltype(&glNormalPointer), glNormalPointer)                \
	X(decltype(&glPolygonMode), glPolygonMode) X(decltype(&glPolygonOffset), glPolygonOffset)              \
	X(decltype(&glPopMatrix), glPopMatrix) X(decltype(&glPushMatrix), glPushMatrix)                        \
	X(decltype(&glReadPixels), glReadPixels) X(decltype(&glScissor), glScissor)                            \
	X(decltype(&glShadeModel), glShadeModel) X(decltype(&glStencilFunc), glStencilFunc)                    \
	X(decltype(&glStencilOp), glStencilOp) X(decltype(&glTexCoordPointer), glTexCoordPointer)              \
	X(decltype(&glTexEnvi), glTexEnvi) X(decltype(&glTexImage2D), glTexImage2D)                            \
	X(decltype(&glTexParameteri), glTexParameteri) X(decltype(&glTexSubImage2D), glTexSubImage2D)          \
	X(decltype(&glVertexPointer), glVertexPointer) X(decltype(&glViewport), glViewport)

#define YGL_EXT(X)                                                                                         \
	X(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB) X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB) \
	X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB) X(PFNGLLOCKARRAYSEXTPROC, glLockArraysEXT) \
	X(PFNGLUNLOCKARRAYSEXTPROC, glUnlockArraysEXT)

#define YGL_ARB(X)                                                                                         \
	X(PFNGLGENPROGRAMSARBPROC, glGenProgramsARB) X(PFNGLDELETEPROGRAMSARBPROC, glDeleteProgramsARB)       \
	X(PFNGLPROGRAMSTRINGARBPROC, glProgramStringARB) X(PFNGLBINDPROGRAMARBPROC, glBindProgramARB)         \
	X(PFNGLPROGRAMLOCALPARAMETER4FARBPROC, glProgramLocalParameter4fARB)                                  \
	X(PFNGLPROGRAMLOCALPARAMETER4FVARBPROC, glProgramLocalParameter4fvARB)

#define YGL_VBO(X)                                                                                         \
	X(PFNGLGENBUFFERSARBPROC, glGenBuffersARB) X(PFNGLDELETEBUFFERSARBPROC, glDeleteBuffersARB)           \
	X(PFNGLBINDBUFFERARBPROC, glBindBufferARB) X(PFNGLBUFFERDATAARBPROC, glBufferDataARB)

#define YGL_FBO(X)                                                                                         \
	X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer) X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers) \
	X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers) X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers) \
	X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                                \
	X(PFNGLGETRENDERBUFFERPARAMETERIVPROC, glGetRenderbufferParameteriv)                                  \
	X(PFNGLISFRAMEBUFFERPROC, glIsFramebuffer) X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)             \
	X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers) X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus) \
	X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                              \
	X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                                        \
	X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv)                \
	X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)

#define YGL_FBO_OPT(X)                                                                                     \
	X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample)                          \
	X(PFNGLGETINTERNALFORMATIVPROC, glGetInternalformativ)

#define YGL_DECLARE(type, name) extern type y##name;
YGL_CORE(YGL_DECLARE)
YGL_EXT(YGL_DECLARE)
YGL_ARB(YGL_DECLARE)
YGL_VBO(YGL_DECLARE)
YGL_FBO(YGL_DECLARE)
YGL_FBO_OPT(YGL_DECLARE)
#undef YGL_DECLARE

// One entry of a table: the pointer variable and the GL name it is resolved by.
struct glProcEntry_t {
	void **symbol;
	const char *name;
};

// The six tables, by name as R_ResolveSymbols takes them.
extern const glProcEntry_t core_procs[], ext_procs[], arb_procs[], vbo_procs[], fbo_procs[], fbo_opt_procs[];
extern const int numCoreProcs, numExtProcs, numArbProcs, numVboProcs, numFboProcs, numFboOptProcs;

// Fills count entries in order through import slot 51; stops at the first name that does
// not resolve and returns it (entries before it stay filled, those after it untouched);
// null when every name resolved.
const char *R_ResolveSymbols(const glProcEntry_t *table, int count);
// Sets every pointer of the six tables to null.
void R_ClearSymTables(void);
// Reads the GL strings into glConfig and gl_extensions and enables the optional groups.
void R_InitExtensions(void);
// True when gl_extensions holds the name (case-insensitive) followed by a blank or its end.
bool R_HaveExtension(const char *name);
// Puts the repeated-state filters (tr_gl_filter.cpp) in front of the resolved entry points
// they cover, knowing nothing yet of the new context's state.
void R_InstallStateFilters(void);
// A pending GL error is fatal ("GL_CheckErrors: %s") unless r_ignoreGLErrors.
void GL_CheckErrors(void);

// Library-wide values of the extension pass and the capture size (tr_init.cpp).
constexpr int GL_EXTENSIONS_SIZE = 32768;
extern int gl_version;         // the GL version x 10
extern int gl_clamp_mode;      // GL_CLAMP, or GL_CLAMP_TO_EDGE with the edge-clamp extension
extern bool textureFilterAnisotropic;
extern int maxAnisotropy;
extern char gl_extensions[GL_EXTENSIONS_SIZE];
// Frames are drawn into framebuffer records (tr_fbo.cpp).
extern bool fboEnabled;

// The library's cvars looked up by the library (tr_init.cpp).
extern cvar_t *r_anaglyphMode, *r_dlightSpecPower, *r_dlightSpecColor, *r_bloom_threshold_mode, *r_bloom_modulate,
    *r_bloom_filter_size, *r_bloom_passes, *r_bloom_blend_base, *r_bloom_reflection;

// ---- The state cache (tr_backend.cpp) ------------------------------------------------------------

constexpr int GL_MAX_UNITS = 8;  // the cache's arrays; glConfig's unit count never exceeds it

struct glStateCache_t {
	unsigned currenttextures[GL_MAX_UNITS];
	int currenttmu;
	int finishCalled;
	int texEnv[2];
	int faceCulling;  // -1: the next GL_Cull applies
	unsigned glStateBits;
	int glClientStateBits[GL_MAX_UNITS];
	int currentArray;
};
extern glStateCache_t glState;

// Cull types of GL_Cull (a shader's cull field).
constexpr int CT_FRONT_SIDED = 0;
constexpr int CT_BACK_SIDED = 1;
constexpr int CT_TWO_SIDED = 2;
// The GLS_ bit of line drawing, which only the GL back end reads.
constexpr unsigned GLS_POLYMODE_LINE = 0x200;

// Client-array bits of GL_ClientState.
constexpr int CLS_COLOR_ARRAY = 1;
constexpr int CLS_TEXCOORD_ARRAY = 2;
constexpr int CLS_NORMAL_ARRAY = 4;

// Binds an image on the active unit (null: a warning and the default image; r_noBind: the
// dynamic-light image); nothing when it is bound there already. Marks it used this frame.
void GL_Bind(renderImage_t *image);
// The same for a raw texture name, touching no image record.
void GL_BindTexNum(unsigned texnum);
// Binds on a unit (which stays active), without the r_noBind substitution.
void GL_BindTexture(int unit, unsigned texnum);
// A unit at or above glConfig's unit count is the drop error "GL_SelectTexture: unit = %i".
void GL_SelectTexture(int unit);
void GL_SelectClientTexture(int unit);
void GL_ClientState(int unit, int bits);
void GL_Cull(int cullType);
// Modes other than GL_ADD, GL_REPLACE, GL_MODULATE and GL_DECAL are a drop error.
void GL_TexEnv(int mode);
// Applies the GLS_ bits that differ from the cached ones; bad blend or alpha-test bits
// are drop errors.
void GL_State(unsigned stateBits);
// The shared orthographic matrix (column-major), valid until the next call.
const float *GL_Ortho(float left, float right, float bottom, float top, float znear, float zfar);
void SetViewportAndScissor(void);
void RB_SetGL2D(void);
// The GL default state and its cache (every registration).
void GL_SetDefaultState(void);
// The collision model's debug polygons (import slot 27's callback) and r_showImages.
void RB_DebugPolygon(int color, int numPoints, float *points);
void RB_ShowImages(void);

// ---- Commands of this library's own layout (tr_cmds.cpp, tr_backend.cpp) -------------------------

struct glSelectBufferCommand_t {
	int commandId;  // CMD_SELECT_BUFFER
	int buffer;     // GL_BACK_LEFT, GL_BACK_RIGHT, GL_FRONT or GL_BACK
};
struct glColorMaskCommand_t {
	int commandId;  // CMD_COLOR_MASK
	byte rgba[4];   // 1 writes the channel, 0 masks it
};
struct glClearDepthCommand_t {
	int commandId;  // CMD_CLEAR_DEPTH
};
struct glClearColorCommand_t {
	int commandId;  // CMD_CLEAR_COLOR
	int fullscreen;     // viewport and scissor cover the whole window first
	int frontAndBack;   // the front buffer is cleared too
	int colorMask;      // every channel is enabled first
};
static_assert(R_CommandSize(sizeof(glSelectBufferCommand_t)) == 8 && R_CommandSize(sizeof(glColorMaskCommand_t)) == 8);
static_assert(R_CommandSize(sizeof(glClearDepthCommand_t)) == 8 && R_CommandSize(sizeof(glClearColorCommand_t)) == 16);

// The space a record of this library's own layout takes (-1: the front end's record).
int GL_RenderCommandSize(int id);
// The four bytes of a colour mask for an eye in an anaglyph mode.
void R_SetColorMode(byte rgba[4], int stereoFrame, int anaglyphMode);
// The library's export variants (tr_cmds.cpp).
void GL_PatchExports(refexport_t *re);

// ---- Textures (tr_image.cpp) ---------------------------------------------------------------------

// What the GL side keeps of each registered image, by its index in tr.images.
struct glImage_t {
	unsigned texnum;      // the GL texture name, 0 while none
	int internalFormat;   // chosen at the first upload
	int tmu;              // the unit it was made on (0 or 1)
};
extern glImage_t gl_images[MAX_DRAWIMAGES];
// The GL side of an image (null for an image without a valid index).
glImage_t *GL_Image(const renderImage_t *image);
// The internal format Upload32 chooses for level-0 pixels (null: none given).
int GL_ChooseInternalFormat(const renderImage_t *image, const byte *pixels, int numPixels);
// The filters of the texture mode as GL enums.
int GL_FilterMin(void);
int GL_FilterMax(void);
// What listImages shows of an image's internal format (rbLibrary_t::imageFormat).
void GL_ImageFormat(const renderImage_t *image, const char **label, int *halfBytes);
// Reports a merged lightmap atlas's texture name (rbLibrary_t::lightmapAtlasDone).
void GL_LightmapAtlasDone(int atlas, const renderImage_t *image);
// Reports an error the driver holds once the registries are made (rbLibrary_t::initDone).
void GL_InitDone(void);

// ---- Surfaces (tr_drawsurfs.cpp, tr_shade.cpp, tr_shader.cpp) ----------------------------------------

// Draws one view's sorted surfaces: batches, entity transforms, the depth hack, and the
// per-pixel light pass once the opaque surfaces are drawn.
void RB_RenderDrawSurfList(drawSurfEntry_t *drawSurfs, int numDrawSurfs);
// The per-pixel light pass over each light's lit surfaces, once per view (it clears the
// view's light count).
void RB_LightingPass(void);
// glDrawElements of the batch's kind: triangles, 32-bit indexes.
void R_DrawElements(int numIndexes, const uint32_t *indexes);
// Binds a bundle's image for the batch's time on the active unit (or runs its cinematic).
void R_BindAnimatedImage(const stageTexture_t *bundle);
// The texture environment of a merged stage's second texture by its collapse mode.
int GL_CollapseEnv(int collapseMode);

// The static world buffer (tr_gl_vbo.cpp): draws a batch of queued items; the vertex
// buffer's name (0 when there is none); deletes the buffers at shutdown.
void RB_StageIteratorVBO(void);
int VBO_Active(void);
void VBO_Shutdown(void);
// Bind the vertex or the index buffer unless it is bound (the bindings are cached).
void VBO_BindData(void);
void VBO_BindIndex(void);
// Binds the fog image on unit 2 and enables the fog programs of the slots for the eye's
// side of the batch's fog (outside: the vertex slot + 1), with their fog parameters; the
// names enabled are returned through vp and fp.
const fogProgramParms_t *VBO_SetupFog(int vertexIndex, int fragmentIndex, unsigned *vp, unsigned *fp);
// The static world buffer's program slots (tr_gl_vbo_programs.cpp): the vertex program's
// index of a texture mode (0, GL_ADD, GL_MODULATE, GL_REPLACE), environment flag and fog
// type (0 none, 1 eye inside, 2 eye outside), and the fragment program's of a mode, alpha
// bits and fog flag; -1 for any other mode. Their texts (in static buffers, valid until
// the next call): fog type 2 of BuildFP is the fog-only program; another mode is the
// drop error "Invalid multitexture mode %04x".
int VBO_VertexProgramIndex(int mode, int enviro, int fogType);
int getFPindex(int mode, int alphaBits, int fog);
const char *VBO_VertexProgramText(int mode, int fogType, int env);
const char *BuildFP(int mode, int alphaBits, int fogType);
// The compiled programs by slot (0: none), shared by every stage of the same kind; slots 2
// and 3 of the vertex table and 3 of the fragment table are the fog-only pass's.
constexpr int VBO_VERTEX_PROGRAMS = 33;
constexpr int VBO_FRAGMENT_PROGRAMS = 65;
constexpr int VBO_FOG_ONLY_VP = 2;  // eye inside the fog; outside is the next slot
constexpr int VBO_FOG_ONLY_FP = 3;
extern unsigned vbo_vp[VBO_VERTEX_PROGRAMS], vbo_fp[VBO_FRAGMENT_PROGRAMS];
// Compile a slot's text unless it is compiled already; false when the driver rejected it
// (reported once, the slot stays 0 until VBO_DeletePrograms).
bool CompileVertexProgram(int index, int mode, int fogType, int env);
bool CompileFragmentProgram(int index, int mode, int alphaBits, int fogType);
// The programs of a static shader's stages, into their slots: with fog for the stage of a
// single-stage shader, with and without fog for an environment-mapped stage, and the
// fog-only pass's. 0 when an environment-mapped stage has no program (the shader cannot
// be drawn from the buffer); a missing fog program only keeps fogged batches streamed.
int VBO_PrepareShaderPrograms(renderShader_t *shader);
// Whether a batch of the static shader, fogged or not, can be drawn from the buffer: the
// programs it needs exist and can be bound.
int VBO_BatchReady(const renderShader_t *shader, int fogged);
void VBO_DeletePrograms(void);
// Appends a formatted piece to a program text (tr_arb.cpp).
void Append(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// The vertex-projected dynamic lights of the batch (r_dlightMode 0).
void ProjectDlightTexture_scalar(void);

// ---- Sky and sun (tr_gl_sky.cpp) ------------------------------------------------------------------

// The near end of the sky's depth range (0.999 on the one driver that needs it, else 1).
float GL_SkyMinDepth(void);
// RB_DrawSun: tr_sky.h.

// ---- Stencil shadow volumes (tr_gl_shadows.cpp) ------------------------------------------------------

// Ends a batch of the stencil-shadow shader: its volume counts into the stencil buffer
// (nothing with fewer than 4 stencil bits).
void RB_ShadowTessEnd(void);
// After a view's surfaces: darkens the pixels the view's volumes left non-zero.
void RB_ShadowFinish(void);

// ---- Light flares (tr_gl_flares.cpp) -----------------------------------------------------------------

// Empties the flare pool: every record free.
void R_ClearFlares(void);
// After a view's surfaces and shadows: tests, fades and draws the view's flares.
void RB_RenderFlares(void);

// ---- ARB programs (tr_arb.cpp) ------------------------------------------------------------------------

// Program slots: 2 pass-through vertex, 3-5 light vertex (no fog, eye in fog, eye outside),
// 6-13 light fragment, 14 depth-only alpha test, 15 gamma, 16-21 bloom.
constexpr int PROGRAM_PASS_VP = 2;
constexpr int PROGRAM_LIGHT_VP = 3;
constexpr int PROGRAM_LIGHT_FP = 6;
constexpr int PROGRAM_DEPTH_FRAGMENT = 14;
constexpr int PROGRAM_GAMMA = 15;
constexpr int PROGRAM_BLOOM_EXTRACT = 16;
constexpr int PROGRAM_BLUR = 17;
constexpr int PROGRAM_BLUR6 = 18;
constexpr int PROGRAM_BLOOM_BLEND = 19;
constexpr int PROGRAM_BLOOM_COMBINE = 20;
constexpr int PROGRAM_BLOOM_COMBINE_GAMMA = 21;
constexpr int NUM_PROGRAMS = 22;
extern unsigned programs[NUM_PROGRAMS];
extern bool programCompiled;
extern int blurTaps;  // the blur program's taps

// Builds and compiles the whole set from the cvars' present values; false (and no program
// left) when the entry points are missing or any text fails.
bool ARB_UpdatePrograms(void);
void ARB_DeletePrograms(void);
// Loads one program's text under its name (kind 0 vertex, 1 fragment); a rejected text is
// reported with the driver's message and the text, and leaves the target unbound.
bool ARB_LoadProgram(int kind, const char *text, unsigned name);
// Binds a vertex and a fragment program by name (0: that target off), only when compiled.
void ARB_ProgramEnableExt(unsigned vp, unsigned fp);
void ARB_ProgramDisable(void);
// The pass-through vertex program with the fragment program of a slot.
void GL_ProgramEnable(int fragmentSlot);
void GL_ProgramDisable(void);
bool GL_ProgramAvailable(int slot);
// The program texts (exposed for the tests): the buffer filled, or the text of a slot.
char *ARB_BuildBlurProgram(char *buf, size_t size, int taps);
const char *ARB_ProgramText(int slot);
// Loads the blur taps for a source of width x height.
void ARB_BlurParams(int width, int height, int taps, bool horizontal);
void ARB_SetupLightParams(void);
// Draws the batch lit by tess.light.
void ARB_LightingPass(void);

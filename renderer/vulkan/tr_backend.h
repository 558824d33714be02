// tr_backend.h: the Vulkan back end above the frame layer: the execution of the render
// command list with its texture binding and debug drawing (tr_backend.cpp), the batch's
// stage iterator with the uniform block and the light passes (tr_shade.cpp), and the
// library's steps of shader finishing (vk_shader.cpp).
#pragma once

#include "renderer/vulkan/tr_shade_calc.h"
#include "renderer/vulkan/tr_tess.h"
#include "renderer/vulkan/vk.h"

// ---- Texture binding and state (tr_backend.cpp) -------------------------------------------------------

// Records an image's descriptor for the current texture unit (set unit + 2): a null image
// warns and binds the default image; with r_noBind the dynamic-light image is bound.
void GL_Bind(renderImage_t *image);
// A unit at or above the device's texture units is a drop error.
void GL_SelectTexture(int unit);
void GL_Cull(int cullType);

// 2D mode: the orthographic matrix, the whole render area, the 2D clock.
void RB_SetGL2D(void);
// Draws the lit-surface lists of the view's dynamic lights, once per view.
void RB_LightingPass(void);
// A point by the view's world model-view matrix; returns its eye-space z.
float transform_to_eye_space(const vec3_t point, vec3_t out);
// The collision model's debug polygons (import slot 27's callback).
void RB_DebugPolygon(int color, int numPoints, float *points);
// Every registered image as a tile (r_showImages).
void RB_ShowImages(void);

// ---- The stage iterator (tr_shade.cpp) ---------------------------------------------------------------

// The uniform block of the shader modules, eight vectors.
struct vkUniform_t {
	vec4_t eyePos;             // x, y, z, 0
	vec4_t lightPos;           // x, y, z, 0
	vec4_t fogDistanceVector;
	vec4_t fogDepthVector;
	vec4_t fogEyeT;            // eye t, 1 inside the fog volume / 0 outside
	vec4_t lightColor;         // r, g, b, 1 / radius squared
	vec4_t fogColor;
	vec4_t lightVector;        // a linear light's vector, 1 / its squared length
};
static_assert(sizeof(vkUniform_t) == UNIFORM_BLOCK_SIZE);

// Draws the batch with an ordinary shader.
void RB_StageIteratorGeneric(void);
// Draws the batch as one per-pixel dynamic-light pass of tess.light.
void VK_LightingPass(void);
// The fog terms of the batch into the uniform; *fogOn is 1 when the batch is fogged.
void VK_SetFogParams(vkUniform_t *uniform, int *fogOn);
// Copies the block into the frame's geometry buffer and binds it to set 1: its offset, or
// -1 when it does not fit (nothing is bound then).
int VK_PushUniform(const vkUniform_t *uniform);
// Binds a texture's image for its time (animations), a cinematic's frame, or the screen map.
void R_BindAnimatedImage(const stageTexture_t *bundle);
// The vertex-projected dynamic lights of the batch.
void ProjectDlightTexture_scalar(void);

// ---- Stencil shadow volumes (tr_shadows.cpp) -----------------------------------------------------

// Ends a batch of the stencil-shadow shader: its volume counts into the stencil buffer
// (nothing with fewer than 4 stencil bits). The batch is closed.
void RB_ShadowTessEnd(void);
// After a view's surfaces: darkens the pixels the view's volumes left non-zero.
void RB_ShadowFinish(void);
// A volume was drawn in this view and its darkening is still to come.
bool RB_ShadowVolumesPending(void);

// ---- Light flares (vk_flares.cpp) ------------------------------------------------------------------

// Empties the flare pool: every record free (none without the device's fragment stores,
// which the visibility test needs).
void R_ClearFlares(void);
// After a view's surfaces and shadows: tests, fades and draws the view's flares.
void RB_RenderFlares(void);

// A pool record's slot (flareRecord_t, tr_shade_calc.h) in the storage buffer is at its
// index x the storage alignment.

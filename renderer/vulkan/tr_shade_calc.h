// tr_shade_calc.h: the shading calculations both renderer libraries share (tr_shade_calc.cpp,
// tr_noise.cpp) and the quad appenders of the surface handlers (tr_surface.cpp) they use.
// All work on the first tess.numVertexes vertexes of the batch.
#pragma once

#include "renderer/vulkan/tr_tess.h"

// The wave table of a waveform function 1..5; any other is a drop error.
const float *TableForFunc(int func);
// The table index of a wave argument (1024 entries a period, negative arguments wrap); 0
// for an argument that is not finite or too large to convert.
int R_WaveIndex(double x);
// The waveform's value at the batch's shader time (0 when an input is not finite).
float EvalWaveForm(const waveform_t *wf);

void RB_CalcDeformVertexes(const deform_t *ds);
void RB_CalcDeformNormals(const deform_t *ds);
void RB_CalcBulgeVertexes(const deform_t *ds);
void RB_CalcMoveVertexes(const deform_t *ds);
void DeformText(const char *text);
void GlobalVectorToLocal(const vec3_t in, vec3_t out);

void RB_CalcColorFromEntity(byte (*colors)[4]);
void RB_CalcColorFromOneMinusEntity(byte (*colors)[4]);
void RB_CalcAlphaFromEntity(byte (*colors)[4]);
void RB_CalcAlphaFromOneMinusEntity(byte (*colors)[4]);
void RB_CalcWaveColor(const waveform_t *wf, byte (*colors)[4]);
void RB_CalcWaveAlpha(const waveform_t *wf, byte (*colors)[4]);
void RB_CalcSpecularAlpha(byte (*colors)[4]);
void RB_CalcDiffuseColor(byte (*colors)[4]);

void RB_CalcFogTexCoords(float (*st)[2]);
void RB_CalcModulateColorsByFog(byte (*colors)[4]);
void RB_CalcModulateAlphasByFog(byte (*colors)[4]);
void RB_CalcModulateRGBAsByFog(byte (*colors)[4]);

void RB_CalcEnvironmentTexCoords(float (*st)[2]);
void RB_CalcEnvironmentTexCoordsFP(float (*st)[2], int screenMap);

void RB_CalcTurbulentTexCoords(const waveform_t *wf, const float (*src)[2], float (*dst)[2]);
void RB_CalcScaleTexCoords(const float scale[2], const float (*src)[2], float (*dst)[2]);
void RB_CalcScrollTexCoords(const float speed[2], const float (*src)[2], float (*dst)[2]);
void RB_CalcTransformTexCoords(const texMod_t *tm, const float (*src)[2], float (*dst)[2]);
void RB_CalcStretchTexCoords(const waveform_t *wf, const float (*src)[2], float (*dst)[2]);
void RB_CalcRotateTexCoords(float degsPerSecond, const float (*src)[2], float (*dst)[2]);

float R_NoiseGet4f(float x, float y, float z, double t);

// Appends a quad of 4 vertexes and 6 indexes centred on origin, spanning left and up,
// through the overflow rule.
void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const byte color[4]);
void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const byte color[4], float s1,
                        float t1, float s2, float t2);

// The light the current entity's shadows fall from, in its own space: its shadow light
// with r_dlightMode 2 and cg_shadows 2, else its light direction.
void RB_ShadowLightDir(vec3_t out);
// The stencil shadow volume's geometry of the batch, without drawing (tr_shadow_volume.cpp):
// the extruded copy of the positions at n..2n-1, the silhouette quads as the batch's
// indexes (0 when none; at most 32 edges a vertex and SHADER_MAX_INDEXES indexes), 2n
// vertexes in the volume's colour. Indexes at or past the vertex count add no edges.
// Each quad is wound (i, i2, i + n), (i2, i2 + n, i + n) for a lit edge i -> i2.
void RB_ShadowVolumeGeometry(const vec3_t lightDir);
// The projectionShadow deformation: flattens the batch onto the entity's shadow plane
// along the light, steepened first so that it meets the ground normal at 0.5 or more.
void RB_ProjectionShadowDeform(void);

// ---- Light flares: the records both libraries keep and the flare's quad (tr_flare_quad.cpp) ----

struct flareRecord_t {
	flareRecord_t *nextFlare;
	int lastAddFrame;
	int addCount;         // times added again since the record was taken
	int viewPortal;       // key, with the scene number and the surface
	int sceneNumber;
	void *sourceSurface;
	int fogNumber;
	int fadeStart;        // ms
	int lastVisible;
	float intensity;      // 0..1
	int screenX, screenY; // window pixels, y from the bottom
	float eyeDepth;
	float testDepth;
	vec3_t position;
	vec3_t tint;
};
constexpr int MAX_FLARES = 256;
extern flareRecord_t r_flareStructs[MAX_FLARES];
extern flareRecord_t *r_activeFlares, *r_inactiveFlares;
// The window point of a flare (facing: how squarely its normal faces the eye, 1 without
// one); false for a flare turned away, outside the frustum or the viewport.
bool R_FlareWindowPoint(const vec3_t point, const vec3_t normal, const float *modelMatrix, float *facing,
                        vec4_t eye, vec4_t clip, vec4_t window);
// The active record of a surface in this view, or a free one made active for it (*taken);
// null when the pool is spent.
flareRecord_t *R_FindFlare(void *surface, bool *taken);
// The fade of a flare found visible or not at this view's time, by r_flareFade.
void R_FlareFade(flareRecord_t *f, bool visible);
// One flare's quad in window coordinates with the flare shader, its size and brightness
// falling off with distance and its colour fogged; the caller has set the window's
// orthographic transform.
void RB_RenderFlare(flareRecord_t *f);

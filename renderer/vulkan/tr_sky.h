// tr_sky.h: the sky box and cloud layer both libraries draw for sky shaders. A sky's
// surfaces are collected into one batch; their triangles, seen from the eye, are clipped
// against the six faces of a cube around it to find the part of each face they cover.
// Those parts, rounded out to quarters of a face, are drawn as 9 x 9 grids of the outer
// box's images at the far end of the depth range, then the cloud layer (the shader's
// stages) over the same grids with coordinates of a curved layer above the eye.
//
// tr_sky.cpp holds the tables and what needs no batch (coordinates, clipping, grid
// ranges); tr_sky_box.cpp appends the grids to the batch; vk_sky.cpp and
// opengl/tr_gl_sky.cpp draw them.
#pragma once

#include "renderer/vulkan/tr_tess.h"

// Sides 0 to 5: +x, -x, +y, -y, +z (up), -z (down); a side's outer-box image is
// outerBox[sky_texorder[side]] (the box's order is rt, bk, lf, ft, up, dn).
extern const int sky_texorder[6];
constexpr int SKY_SUBDIVISIONS = 8;             // grid steps across a face
constexpr int HALF_SKY_SUBDIVISIONS = 4;
constexpr float SKY_BOX_SCALE = 0.5714285714285714f;  // of the view's far distance
constexpr float SKY_CLOUD_RADIUS = 4096.0f;
constexpr int MAX_SKY_CLIP_VERTS = 62;

// Each side's visible range in face coordinates (nominally -1..1), [0] s and [1] t.
extern float sky_mins[2][6], sky_maxs[2][6];
// The box points of the side being built, by grid coordinate + 4.
extern float s_skyPoints[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][3];
// The box's coordinates (shared by all sides) and the cloud layer's (per side).
extern float s_skyTexCoords[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];
extern float s_cloudTexCoords[6][SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];

// The box point of face coordinates s, t (-1..1) on a side, at the view's far distance.
void MakeSkyVec(float s, float t, int side, vec3_t out);
// R_InitSkyTexCoords (tr_library.h) fills both coordinate tables for a cloud height.
// Clears the ranges, then widens them by every triangle of the batch seen from the eye.
void RB_ClipSkyPolygons(const shaderCommands_t *input);
// Widens the ranges by one polygon of points relative to the eye, clipped from stage on.
// More than 62 points is the drop error "ClipSkyPolygon: MAX_CLIP_VERTS".
void ClipSkyPolygon(int numPoints, const vec3_t *points, int stage);

// A side's grid range: rounds its visible range out to quarters (stored back) and gives
// the grid bounds (-4..4); false for a side nothing covers. Fills s_skyPoints for it.
bool R_SkyGridRange(int side, int mins[2], int maxs[2]);
// Appends the side's grid (from s_skyPoints) with coordinates from a table to the batch,
// unless its corners all lie outside one plane of the view's frustum (r_noCull keeps it).
void FillSkySide(const int mins[2], const int maxs[2], const float (*texCoords)[SKY_SUBDIVISIONS + 1][2]);
// Appends the cloud layer over every covered side (the down side only with r_drawSkyFloor).
void FillCloudBox(void);

// ---- Each library's drawing (vk_sky.cpp, opengl/tr_gl_sky.cpp) ----------------------------------------

// The sun's quad, scale x the box's distance wide, in the sun's direction at the far end
// of the depth range; nothing in a view that drew no sky.
void RB_DrawSun(float scale, renderShader_t *shader);

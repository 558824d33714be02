// tr_types.h: the records the client and its game modules hand to a renderer library and
// get back from it: entities, views, polygon vertexes, mark fragments, tag orientations
// and fonts. Their layouts are fixed: bytecode modules write them in their own memory and
// the engine passes them through unchanged, so each carries a size check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/y_math.h"
#include "shared/y_netstates.h"  // MAX_MAP_AREA_BYTES
#include "shared/y_shared.h"

typedef int qhandle_t;

// Entity kinds (refEntity_t::reType); 8 and above are refused.
enum refEntityType_t : int {
	RT_MODEL = 0,
	RT_POLY = 1,
	RT_SPRITE = 2,
	RT_BEAM = 3,
	RT_RAIL_CORE = 4,
	RT_RAIL_RINGS = 5,
	RT_LIGHTNING = 6,
	RT_PORTALSURFACE = 7,
	RT_MAX_REF_ENTITY_TYPE
};

// refEntity_t::renderfx bits.
constexpr int RF_MINLIGHT = 0x0001;         // never darker than the ambient minimum
constexpr int RF_THIRD_PERSON = 0x0002;     // only in portal and mirror views
constexpr int RF_FIRST_PERSON = 0x0004;     // never in portal and mirror views
constexpr int RF_DEPTHHACK = 0x0008;        // drawn with a compressed depth range
constexpr int RF_NOFOG = 0x0010;
constexpr int RF_NOSHADOW = 0x0040;
constexpr int RF_LIGHTING_ORIGIN = 0x0080;  // lit at lightingOrigin instead of origin
constexpr int RF_SHADOW_PLANE = 0x0100;
constexpr int RF_WRAP_FRAMES = 0x0200;

struct refEntity_t {
	refEntityType_t reType;
	int renderfx;
	qhandle_t hModel;
	vec3_t lightingOrigin;
	float shadowPlane;
	vec3_t axis[3];            // forward, left, up
	int nonNormalizedAxes;     // the axes carry a scale
	vec3_t origin;
	int frame;
	vec3_t oldorigin;          // beam end, or the previous position
	int oldframe;
	float backlerp;            // 0 the current frame, 1 the old one
	int skinNum;
	qhandle_t customSkin;
	qhandle_t customShader;
	byte shaderRGBA[4];
	float shaderTexCoord[2];
	float shaderTime;          // an integer of milliseconds when the add call says so
	float radius;
	float rotation;            // degrees
};
static_assert(sizeof(refEntity_t) == 140 && offsetof(refEntity_t, shaderRGBA) == 116,
              "refEntity_t is written by game modules");

constexpr int MAX_RENDER_STRINGS = 8;
constexpr int MAX_RENDER_STRING_LENGTH = 32;

// refdef_t::rdflags bits.
constexpr int RDF_NOWORLDMODEL = 0x0001;
constexpr int RDF_HYPERSPACE = 0x0004;

struct refdef_t {
	int x, y, width, height;   // pixels from the top left
	float fov_x, fov_y;        // degrees
	vec3_t vieworg;
	vec3_t viewaxis[3];        // forward, left, up
	int time;                  // milliseconds
	int rdflags;
	byte areamask[MAX_MAP_AREA_BYTES];  // a set bit hides the area
	char text[MAX_RENDER_STRINGS][MAX_RENDER_STRING_LENGTH];
};
static_assert(sizeof(refdef_t) == 368 && offsetof(refdef_t, areamask) == 80, "refdef_t is written by game modules");

struct polyVert_t {
	vec3_t xyz;
	float st[2];
	byte modulate[4];
};
static_assert(sizeof(polyVert_t) == 24, "polyVert_t is written by game modules");

struct markFragment_t {
	int firstPoint;  // index into the caller's point buffer
	int numPoints;
};
static_assert(sizeof(markFragment_t) == 8);

struct orientation_t {
	vec3_t origin;
	vec3_t axis[3];
};
static_assert(sizeof(orientation_t) == 48);

// Fonts: one record per character code, then the scale and the data file's name.
constexpr int GLYPH_START = 0;
constexpr int GLYPH_END = 255;
constexpr int GLYPHS_PER_FONT = GLYPH_END - GLYPH_START + 1;

struct glyphInfo_t {
	int height;
	int top;
	int bottom;
	int pitch;
	int xSkip;
	int imageWidth;
	int imageHeight;
	float s, t, s2, t2;
	qhandle_t glyph;         // filled by the renderer
	char shaderName[32];
};
static_assert(sizeof(glyphInfo_t) == 80);

struct fontInfo_t {
	glyphInfo_t glyphs[GLYPHS_PER_FONT];
	float glyphScale;
	char name[MAX_GAMEPATH];
};
static_assert(sizeof(fontInfo_t) == 20548 && offsetof(fontInfo_t, glyphScale) == 20480);

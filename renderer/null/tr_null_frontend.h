// tr_null_frontend.h: the null library's second window for tests (besides its record): the
// front end's state and the view functions as this library carries them, so that tests
// can check the projection, the culls, the sort keys and the sorts on the real code and
// set up what no loader makes yet (a world with fog volumes, a shader of another sort).
// Tests only; the real libraries export GetRefAPI alone.
#pragma once

#include "renderer/common/tr_local.h"

struct nullFrontEnd_t {
	trGlobals_t *tr;
	frameData_t **backEndData;
	void (*SetupProjection)(viewParams_t *dest, float zProj, bool computeFrustum);
	void (*SetFarClip)(viewParams_t *dest);
	void (*RotateForViewer)(void);
	void (*RotateForEntity)(const sceneEntity_t *ent, const viewParams_t *viewParms, viewOrientation_t *ori);
	int (*CullPointAndRadius)(const vec3_t pt, float radius);
	int (*CullLocalPointAndRadius)(const vec3_t pt, float radius);
	int (*CullLocalBox)(const vec3_t bounds[2]);
	int (*CullDlight)(const dynLight_t *dl);
	void (*AddDrawSurf)(surfaceKind_t *surface, renderShader_t *shader, int fogIndex, int dlightMap);
	void (*AddLitSurf)(surfaceKind_t *surface, renderShader_t *shader, int fogIndex);
	void (*DecomposeSort)(unsigned sort, int *entityNum, renderShader_t **shader, int *fogNum, int *dlightMap);
	void (*RadixSort)(drawSurfEntry_t *source, int size);
	litSurfEntry_t *(*SortLitSurfs)(litSurfEntry_t *head, litSurfEntry_t **tail);
	void (*TransformModelToClip)(const vec3_t src, const float *modelMatrix, const float *projectionMatrix,
	                             vec4_t eye, vec4_t dst);
	void (*TransformClipToWindow)(const vec4_t clip, const viewParams_t *view, vec4_t normalized, vec4_t window);
};

typedef const nullFrontEnd_t *(*NullRef_FrontEnd_t)(void);

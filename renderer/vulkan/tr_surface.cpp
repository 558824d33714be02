// tr_surface.cpp: appending surfaces to the batch: the handler of each surface kind (planar
// faces, triangle soups, scene polygons) and the quad stamps the sprites and text
// deformations are made of. Every appender asks RB_CheckOverflow for room first. Indexes
// are trusted because loading checked them against the vertex counts. Built once into the
// shared back-end library.

#include <cmath>

#include "renderer/vulkan/tr_shade_calc.h"
#include "renderer/common/tr_bsp.h"

void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const byte color[4], float s1,
                        float t1, float s2, float t2) {
	RB_CheckOverflow(4, 6);
	const int n = tess.numVertexes;
	const int k = tess.numIndexes;
	// Corners upper left, upper right, lower right, lower left as two triangles.
	static const int order[6] = {0, 1, 3, 3, 1, 2};
	for (int i = 0; i < 6; i++)
		tess.indexes[k + i] = (uint32_t)(n + order[i]);
	for (int c = 0; c < 3; c++) {
		tess.xyz[n][c] = origin[c] + left[c] + up[c];
		tess.xyz[n + 1][c] = origin[c] - left[c] + up[c];
		tess.xyz[n + 2][c] = origin[c] - left[c] - up[c];
		tess.xyz[n + 3][c] = origin[c] + left[c] - up[c];
	}
	// The normal faces the viewer.
	vec3_t normal;
	VectorSubtract(vec3_origin, backEnd.viewParams.orientation.axis[0], normal);
	for (int i = 0; i < 4; i++) {
		VectorCopy(normal, tess.normal[n + i]);
		memcpy(tess.vertexColors[n + i], color, 4);
	}
	tess.texCoords[n][0] = s1;
	tess.texCoords[n][1] = t1;
	tess.texCoords[n + 1][0] = s2;
	tess.texCoords[n + 1][1] = t1;
	tess.texCoords[n + 2][0] = s2;
	tess.texCoords[n + 2][1] = t2;
	tess.texCoords[n + 3][0] = s1;
	tess.texCoords[n + 3][1] = t2;
	memcpy(tess.lightmapCoords[n], tess.texCoords[n], sizeof(tess.texCoords[0]) * 4);
	tess.numVertexes += 4;
	tess.numIndexes += 6;
}

void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const byte color[4]) {
	RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1);
}

// ---- Surface handlers -------------------------------------------------------------------------------

static void RB_SurfaceBad(void *) {
	ri.Printf(PRINT_WARNING, "Bad surface tesselated.\n");
}

static void RB_SurfaceSkip(void *) {}

static void RB_SurfaceFace(void *surface) {
	surfaceFace_t *face = (surfaceFace_t *)surface;
	RB_CheckOverflow(face->numPoints, face->numIndices);
	tess.dlightBits |= face->dlightBits;
	const int base = tess.numVertexes;
	const int *indexes = R_FaceIndexes(face);
	for (int i = 0; i < face->numIndices; i++)
		tess.indexes[tess.numIndexes + i] = (uint32_t)(indexes[i] + base);
	for (int i = 0; i < face->numPoints; i++) {
		const float *p = face->points[i];
		const int v = base + i;
		VectorCopy(p, tess.xyz[v]);
		if (face->normals)
			VectorCopy(face->normals + i * 4, tess.normal[v]);
		else
			VectorCopy(face->plane.normal, tess.normal[v]);
		tess.texCoords[v][0] = p[3];
		tess.texCoords[v][1] = p[4];
		tess.lightmapCoords[v][0] = p[5];
		tess.lightmapCoords[v][1] = p[6];
		memcpy(tess.vertexColors[v], &p[7], 4);
		tess.vertexDlightBits[v] = face->dlightBits;
	}
	tess.numIndexes += face->numIndices;
	tess.numVertexes += face->numPoints;
}

static void CopyWorldVertex(const worldVertex_t &w, int v, int dlightBits) {
	VectorCopy(w.xyz, tess.xyz[v]);
	VectorCopy(w.normal, tess.normal[v]);
	tess.texCoords[v][0] = w.st[0];
	tess.texCoords[v][1] = w.st[1];
	tess.lightmapCoords[v][0] = w.lightmap[0];
	tess.lightmapCoords[v][1] = w.lightmap[1];
	memcpy(tess.vertexColors[v], w.color, 4);
	tess.vertexDlightBits[v] = dlightBits;
}

static void RB_SurfaceTriangles(void *surface) {
	surfaceTriangles_t *tri = (surfaceTriangles_t *)surface;
	RB_CheckOverflow(tri->numVerts, tri->numIndexes);
	tess.dlightBits |= tri->dlightBits;
	const int base = tess.numVertexes;
	for (int i = 0; i < tri->numIndexes; i++)
		tess.indexes[tess.numIndexes + i] = (uint32_t)(tri->indexes[i] + base);
	for (int i = 0; i < tri->numVerts; i++) {
		CopyWorldVertex(tri->verts[i], base + i, tri->dlightBits);
	}
	tess.numIndexes += tri->numIndexes;
	tess.numVertexes += tri->numVerts;
}

static void RB_SurfacePolychain(void *surface) {
	scenePoly_t *poly = (scenePoly_t *)surface;
	const int n = poly->numVerts;
	const int triangles = n >= 3 ? n - 2 : 0;
	RB_CheckOverflow(n, triangles * 3);
	const int base = tess.numVertexes;
	for (int i = 0; i < n; i++) {
		const polyVert_t &p = poly->verts[i];
		VectorCopy(p.xyz, tess.xyz[base + i]);
		tess.texCoords[base + i][0] = p.st[0];
		tess.texCoords[base + i][1] = p.st[1];
		memcpy(tess.vertexColors[base + i], p.modulate, 4);
	}
	// A fan around the first vertex.
	uint32_t *out = tess.indexes + tess.numIndexes;
	for (int k = 0; k < triangles; k++) {
		out[k * 3] = (uint32_t)base;
		out[k * 3 + 1] = (uint32_t)(base + k + 1);
		out[k * 3 + 2] = (uint32_t)(base + k + 2);
	}
	tess.numIndexes += triangles * 3;
	tess.numVertexes += n;
}

// A packed normal: latitude in the high byte, longitude in the low one, each a byte angle
// read from the sine table (entry 4a, its cosine 4a + 256).
static void DecodeNormal(short packed, vec3_t out) {
	const int lat = ((packed >> 8) & 0xff) * 4, lng = (packed & 0xff) * 4;
	const float sinLat = tr.sinTable[lat & FUNCTABLE_MASK], cosLat = tr.sinTable[(lat + 256) & FUNCTABLE_MASK];
	const float sinLng = tr.sinTable[lng & FUNCTABLE_MASK], cosLng = tr.sinTable[(lng + 256) & FUNCTABLE_MASK];
	out[0] = cosLat * sinLng;
	out[1] = sinLat * sinLng;
	out[2] = cosLng;
}

// A triangle-model surface at the current entity's frame, blended towards its old frame
// by the back-lerp. The front end keeps both frames inside the model's range.
static void RB_SurfaceMesh(void *surface) {
	md3Surface_t *srf = (md3Surface_t *)surface;
	const sceneEntity_t *ent = backEnd.drawEntity;
	const int frame = ent ? ent->e.frame : 0, oldFrame = ent ? ent->e.oldframe : 0;
	const float backlerp = (ent && frame != oldFrame) ? ent->e.backlerp : 0.0f;
	RB_CheckOverflow(srf->numVerts, srf->numTriangles * 3);

	const byte *base = (const byte *)srf;
	const md3XyzNormal_t *now = (const md3XyzNormal_t *)(base + srf->ofsXyzNormals) + frame * srf->numVerts;
	const md3XyzNormal_t *old = (const md3XyzNormal_t *)(base + srf->ofsXyzNormals) + oldFrame * srf->numVerts;
	const md3St_t *st = (const md3St_t *)(base + srf->ofsSt);
	const int first = tess.numVertexes;
	for (int i = 0; i < srf->numVerts; i++) {
		const int v = first + i;
		vec3_t n;
		DecodeNormal(now[i].normal, n);
		if (backlerp == 0.0f) {
			for (int k = 0; k < 3; k++)
				tess.xyz[v][k] = now[i].xyz[k] * (1.0f / 64);
			VectorCopy(n, tess.normal[v]);
		} else {
			vec3_t o;
			DecodeNormal(old[i].normal, o);
			const float a = (1.0f - backlerp) * (1.0f / 64), b = backlerp * (1.0f / 64);
			for (int k = 0; k < 3; k++) {
				tess.xyz[v][k] = now[i].xyz[k] * a + old[i].xyz[k] * b;
				tess.normal[v][k] = (1.0f - backlerp) * n[k] + backlerp * o[k];
			}
			const float len2 = DotProduct(tess.normal[v], tess.normal[v]);
			if (len2 > 0.0f)
				VectorScale(tess.normal[v], Y_rsqrt(len2), tess.normal[v]);
		}
		tess.texCoords[v][0] = st[i].st[0];
		tess.texCoords[v][1] = st[i].st[1];
	}
	const md3Triangle_t *tri = (const md3Triangle_t *)(base + srf->ofsTriangles);
	uint32_t *out = tess.indexes + tess.numIndexes;
	for (int i = 0; i < srf->numTriangles; i++) {
		for (int k = 0; k < 3; k++)
			out[i * 3 + k] = (uint32_t)(tri[i].indexes[k] + first);
	}
	tess.numIndexes += srf->numTriangles * 3;
	tess.numVertexes += srf->numVerts;
}

// A curved surface at the level of detail its distance allows: the columns and rows whose
// error is small enough are kept, and a grid larger than the batch's room is split into
// pieces that repeat their boundary row.
static void RB_SurfaceGrid(void *surface) {
	surfaceGrid_t *grid = (surfaceGrid_t *)surface;
	tess.dlightBits |= grid->dlightBits;
	float error = 0.0f;
	const float curve = r_lodCurveError ? r_lodCurveError->value : 250.0f;
	if (curve >= 0.0f) {
		const viewOrientation_t &o = backEnd.entityOrientation;
		const viewOrientation_t &view = backEnd.viewParams.orientation;
		vec3_t world, delta;
		VectorCopy(o.origin, world);
		for (int k = 0; k < 3; k++)
			VectorMA(world, grid->lodOrigin[k], o.axis[k], world);
		VectorSubtract(world, view.origin, delta);
		float d = std::fabs(DotProduct(delta, view.axis[0])) - grid->lodRadius;
		if (!(d >= 1.0f))
			d = 1.0f;
		error = curve / d;
	}
	int columns[MAX_GRID_SIZE], rows[MAX_GRID_SIZE];
	auto keep = [error](const float *lodError, int count, int *kept) {
		int n = 0;
		kept[n++] = 0;
		for (int j = 1; j < count - 1; j++) {
			if (lodError[j] <= error)
				kept[n++] = j;
		}
		if (count > 1)
			kept[n++] = count - 1;
		return n;
	};
	const int W = keep(grid->widthLodError, grid->width < MAX_GRID_SIZE ? grid->width : MAX_GRID_SIZE, columns);
	const int H = keep(grid->heightLodError, grid->height < MAX_GRID_SIZE ? grid->height : MAX_GRID_SIZE, rows);
	if (W < 2 || H < 2)
		return;
	int used = 0;
	while (used < H - 1) {
		int vrows = (SHADER_MAX_VERTEXES - tess.numVertexes) / W;
		int irows = (SHADER_MAX_INDEXES - tess.numIndexes) / (6 * W);
		if (vrows < 2 || irows < 1) {
			RB_EndSurface();
			RB_BeginSurface(tess.shader, tess.fogNum);
			continue;
		}
		int count = irows < vrows ? irows : vrows - 1;
		if (count > H - used)
			count = H - used;
		const int first = tess.numVertexes;
		for (int r = 0; r < count; r++) {
			const worldVertex_t *row = grid->verts + rows[used + r] * grid->width;
			for (int c = 0; c < W; c++) {
				CopyWorldVertex(row[columns[c]], first + r * W + c, grid->dlightBits);
			}
		}
		uint32_t *out = tess.indexes + tess.numIndexes;
		int n = 0;
		for (int r = 0; r + 1 < count; r++) {
			for (int c = 0; c + 1 < W; c++) {
				const uint32_t v = (uint32_t)(first + r * W + c);
				const uint32_t quad[6] = {v, v + W, v + 1, v + 1, v + W, v + W + 1};
				memcpy(out + n, quad, sizeof(quad));
				n += 6;
			}
		}
		tess.numIndexes += n;
		tess.numVertexes += count * W;
		// A single row only fills the batch: the next round flushes, and an empty batch
		// holds at least 15 rows of the widest grid, so the loop always ends.
		used += count - 1;
	}
}

// Entity shapes by the current entity's type; only sprites are drawn so far.
static void RB_SurfaceEntity(void *) {
	const sceneEntity_t *ent = backEnd.drawEntity;
	if (!ent || ent->e.reType != RT_SPRITE)
		return;
	const viewOrientation_t &view = backEnd.viewParams.orientation;
	const float radius = ent->e.radius;
	vec3_t left, up;
	if (ent->e.rotation == 0.0f) {
		VectorScale(view.axis[1], radius, left);
		VectorScale(view.axis[2], radius, up);
	} else {
		const float a = ent->e.rotation * ((float)M_PI / 180.0f);
		const float s = std::sin(a), c = std::cos(a);
		for (int k = 0; k < 3; k++) {
			left[k] = radius * (c * view.axis[1][k] - s * view.axis[2][k]);
			up[k] = radius * (c * view.axis[2][k] + s * view.axis[1][k]);
		}
	}
	RB_AddQuadStamp(ent->e.origin, left, up, ent->e.shaderRGBA);
}

// Kinds without a handler here yet (grids, models, flares, entities) draw nothing.
surfaceHandler_t rb_surfaceTable[SK_NUM_SURFACE_KINDS] = {
    RB_SurfaceBad,        // SK_BAD
    RB_SurfaceSkip,       // SK_SKIP
    RB_SurfaceFace,       // SK_FACE
    RB_SurfaceGrid,       // SK_GRID
    RB_SurfaceTriangles,  // SK_TRIANGLES
    RB_SurfacePolychain,  // SK_POLY
    RB_SurfaceMesh,       // SK_MD3
    RB_MDRSurfaceAnim,    // SK_MDR
    RB_IQMSurfaceAnim,    // SK_IQM
    RB_SurfaceSkip,       // SK_FLARE
    RB_SurfaceEntity,     // SK_ENTITY
};

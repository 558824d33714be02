// tr_surface.cpp: appending surfaces to the batch: the handler of each surface kind (planar
// faces, triangle soups, scene polygons, triangle models, curved grids, flares and the
// entity shapes: sprites, beams, rails, lightning, the axis marker) and the quad stamps the
// sprites and text deformations are made of. Every appender asks RB_CheckOverflow for room
// first. Indexes are trusted because loading checked them against the vertex counts. Beams
// and axis markers are drawn at once through the library (RB_DrawFixedShape). Built once
// into the shared back-end library.

#include <cmath>

#include "renderer/vulkan/tr_shade_calc.h"
#include "renderer/vulkan/tr_vbo.h"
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

// ---- Static-buffer routing ------------------------------------------------------------------------------
// A world surface that lives in the static world buffer is not tessellated: its item is
// queued on a batch that carries no geometry of its own (one index, so that ending it
// draws it). Surfaces lit by dynamic lights are tessellated as usual; every other append
// ends a pending static-buffer batch first (RB_CheckOverflow does, and the handlers that
// draw at once call VBO_Flush).

static bool RB_QueueStaticItem(int item, int dlightBits) {
	if (!tess.allowVBO || !item || dlightBits)
		return false;
	if (!tess.vboIndex) {
		RB_EndSurface();
		RB_BeginSurface(tess.shader, tess.fogNum);
		tess.numIndexes = 1;
		tess.numVertexes = 0;
		VBO_ClearQueue();
	}
	tess.vboIndex = item;
	VBO_QueueItem(item);
	return true;
}

static void RB_SurfaceFace(void *surface) {
	surfaceFace_t *face = (surfaceFace_t *)surface;
	if (RB_QueueStaticItem(face->vboItemIndex, face->dlightBits))
		return;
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
	if (RB_QueueStaticItem(tri->vboItemIndex, tri->dlightBits))
		return;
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

// The columns (or rows) of a grid kept at an error threshold: the first, every inner one
// whose error is at most the threshold, and the last.
static int KeptLines(const float *lodError, int count, float error, int *kept) {
	if (count > MAX_GRID_SIZE)
		count = MAX_GRID_SIZE;
	int n = 0;
	kept[n++] = 0;
	for (int j = 1; j < count - 1; j++) {
		if (lodError[j] <= error)
			kept[n++] = j;
	}
	if (count > 1)
		kept[n++] = count - 1;
	return n;
}

// How many rows of W vertexes the next piece of a grid takes from a batch holding these
// counts (at most left); 0 when the batch is full.
static int PieceRows(int numVertexes, int numIndexes, int W, int left) {
	const int vrows = (SHADER_MAX_VERTEXES - numVertexes) / W;
	const int irows = (SHADER_MAX_INDEXES - numIndexes) / (6 * W);
	if (vrows < 2 || irows < 1)
		return 0;
	const int rows = irows < vrows ? irows : vrows - 1;
	return rows < left ? rows : left;
}

void RB_SurfaceGridEstimate(const surfaceGrid_t *grid, int *numVertexes, int *numIndexes) {
	int columns[MAX_GRID_SIZE], rows[MAX_GRID_SIZE];
	const float error = r_lodCurveError->value;
	const int W = KeptLines(grid->widthLodError, grid->width, error, columns);
	const int H = KeptLines(grid->heightLodError, grid->height, error, rows);
	int flushedVertexes = 0, flushedIndexes = 0;
	for (int used = 0; W >= 2 && used < H - 1;) {
		const int count = PieceRows(tess.numVertexes, tess.numIndexes, W, H - used);
		if (!count) {
			flushedVertexes += tess.numVertexes;
			flushedIndexes += tess.numIndexes;
			tess.numVertexes = tess.numIndexes = 0;
			continue;
		}
		tess.numVertexes += count * W;
		tess.numIndexes += (W - 1) * (count - 1) * 6;
		used += count - 1;
	}
	*numVertexes = tess.numVertexes + flushedVertexes;
	*numIndexes = tess.numIndexes + flushedIndexes;
	tess.numVertexes = tess.numIndexes = 0;
}

// A curved surface at the level of detail its distance allows: the columns and rows whose
// error is small enough are kept, and a grid larger than the batch's room is split into
// pieces that repeat their boundary row. While a map loads, the static world buffer's build
// takes the tessellation it stores (the full r_lodCurveError one), batch by batch.
static void RB_SurfaceGrid(void *surface) {
	surfaceGrid_t *grid = (surfaceGrid_t *)surface;
	if (RB_QueueStaticItem(grid->vboItemIndex, grid->dlightBits))
		return;
	VBO_Flush();
	tess.dlightBits |= grid->dlightBits;
	const float curve = r_lodCurveError->value;
	float error = 0.0f;
	// A light pass over a static shader draws the tessellation the buffer stores too.
	if (grid->vboItemIndex && (tr.mapLoading || (tess.lightPass && tess.shader && tess.shader->vboStatic))) {
		error = curve;
	} else if (curve >= 0.0f) {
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
	const int W = KeptLines(grid->widthLodError, grid->width, error, columns);
	const int H = KeptLines(grid->heightLodError, grid->height, error, rows);
	if (W < 2 || H < 2)
		return;
	int used = 0;
	while (used < H - 1) {
		const int count = PieceRows(tess.numVertexes, tess.numIndexes, W, H - used);
		if (!count) {
			if (tr.mapLoading) {
				// Nothing is drawn while a map loads: only the build may take a full batch.
				if (!grid->vboItemIndex)
					ri.Error(ERR_DROP, "Unexpected grid flush during map loading!\n");
				VBO_PushData(grid->vboItemIndex, &tess);
				tess.numVertexes = tess.numIndexes = 0;
			} else {
				RB_EndSurface();
				RB_BeginSurface(tess.shader, tess.fogNum);
			}
			continue;
		}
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

// ---- Entity shapes -------------------------------------------------------------------------------

static void RB_SurfaceSprite(const sceneEntity_t *ent) {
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
	// A mirror turns the view around: the quad keeps its face to the camera.
	if (backEnd.viewParams.portalView == 2)
		VectorSubtract(vec3_origin, left, left);
	RB_AddQuadStamp(ent->e.origin, left, up, ent->e.shaderRGBA);
}

// A hexagonal tube of red lines from the origin along old origin - origin, drawn at once.
static void RB_SurfaceBeam(const sceneEntity_t *ent) {
	vec3_t dir, normalized, perp;
	VectorSubtract(ent->e.oldorigin, ent->e.origin, dir);
	VectorCopy(dir, normalized);
	if (VectorNormalize(normalized) == 0.0f)
		return;
	PerpendicularVector(perp, normalized);
	VectorScale(perp, 4.0f, perp);
	tess.numVertexes = tess.numIndexes = 0;
	for (int i = 0; i <= 6; i++) {
		float *start = tess.xyz[i * 2], *end = tess.xyz[i * 2 + 1];
		RotatePointAroundVector(start, normalized, perp, (float)(i * 60));
		VectorAdd(start, dir, end);
	}
	for (int v = 0; v < 14; v++) {
		static const byte red[4] = {255, 0, 0, 255};
		memcpy(tess.colors[v], red, 4);
	}
	tess.numVertexes = 14;
	RB_DrawFixedShape(FIXED_SHAPE_BEAM);
	tess.numVertexes = tess.numIndexes = 0;
}

void DoRailCore(const vec3_t start, const vec3_t end, const vec3_t up, float len, float spanWidth) {
	RB_CheckOverflow(4, 6);
	const int v = tess.numVertexes;
	const float t = len / 256.0f;
	const byte *rgba = backEnd.drawEntity->e.shaderRGBA;
	VectorMA(start, spanWidth, up, tess.xyz[v]);
	VectorMA(start, -spanWidth, up, tess.xyz[v + 1]);
	VectorMA(end, spanWidth, up, tess.xyz[v + 2]);
	VectorMA(end, -spanWidth, up, tess.xyz[v + 3]);
	static const float st[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
	for (int i = 0; i < 4; i++) {
		tess.texCoords[v + i][0] = st[i][0] * t;
		tess.texCoords[v + i][1] = st[i][1];
		// Only the first corner is dimmed; the alpha is the entity's as it stands.
		for (int k = 0; k < 3; k++)
			tess.vertexColors[v + i][k] = i == 0 ? (byte)(rgba[k] * 0.25f) : rgba[k];
		tess.vertexColors[v + i][3] = rgba[3];
	}
	static const int order[6] = {0, 1, 2, 2, 1, 3};
	for (int i = 0; i < 6; i++)
		tess.indexes[tess.numIndexes + i] = (uint32_t)(v + order[i]);
	tess.numVertexes += 4;
	tess.numIndexes += 6;
}

// The span of a strip from start to end: across the two lines of sight to its ends; *len
// is its length truncated to a whole number.
static void RailSpan(const vec3_t start, const vec3_t end, vec3_t right, float *len) {
	vec3_t dir, v1, v2;
	VectorSubtract(end, start, dir);
	*len = std::trunc(VectorLength(dir));
	VectorSubtract(start, backEnd.viewParams.orientation.origin, v1);
	VectorNormalize(v1);
	VectorSubtract(end, backEnd.viewParams.orientation.origin, v2);
	VectorNormalize(v2);
	CrossProduct(v1, v2, right);
	VectorNormalize(right);
}

static void RB_SurfaceRailCore(const sceneEntity_t *ent) {
	vec3_t right;
	float len;
	RailSpan(ent->e.oldorigin, ent->e.origin, right, &len);
	DoRailCore(ent->e.oldorigin, ent->e.origin, right, len, (float)r_railCoreWidth->integer);
}

// Four strips about the line from the origin to the old origin, 45 degrees apart.
static void RB_SurfaceLightningBolt(const sceneEntity_t *ent) {
	vec3_t right, dir;
	float len;
	RailSpan(ent->e.origin, ent->e.oldorigin, right, &len);
	VectorSubtract(ent->e.oldorigin, ent->e.origin, dir);
	VectorNormalize(dir);
	for (int i = 0; i < 4; i++) {
		DoRailCore(ent->e.origin, ent->e.oldorigin, right, len, 8);
		vec3_t turned;
		RotatePointAroundVector(turned, dir, right, 45);
		VectorCopy(turned, right);
	}
}

// Rings longer than this many segments are cut short: a length out of all proportion to
// the world would otherwise keep the back end appending for minutes.
constexpr int MAX_RAIL_SEGMENTS = 65536;

// Square rings around the rail, one every r_railSegmentLength units from the old origin.
static void RB_SurfaceRailRings(const sceneEntity_t *ent) {
	vec3_t dir, right, up;
	VectorSubtract(ent->e.origin, ent->e.oldorigin, dir);
	const float len = VectorNormalize(dir);
	MakeNormalVectors(dir, right, up);
	const float segment = r_railSegmentLength->value;
	vec3_t step;
	VectorScale(dir, segment, step);
	const float segments = std::trunc(len) / segment;
	int n = 0;  // also for a length that is not a number
	if (segments >= (float)MAX_RAIL_SEGMENTS)
		n = MAX_RAIL_SEGMENTS;
	else if (segments >= 1.0f)
		n = (int)segments;
	if (n <= 0)
		n = 1;
	else if (n > 1)
		n--;
	const float radius = (float)r_railWidth->integer * 0.25f;
	vec3_t points[4];
	for (int j = 0; j < 4; j++) {
		const float a = (float)M_PI / 180.0f * (45.0f + 90.0f * (float)j);
		const float c = std::cos(a), s = std::sin(a);
		for (int k = 0; k < 3; k++)
			points[j][k] = ent->e.oldorigin[k] + (c * right[k] + s * up[k]) * radius;
		if (n != 1)
			VectorAdd(points[j], step, points[j]);
	}
	static const float st[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
	for (int i = 0; i < n; i++) {
		RB_CheckOverflow(4, 6);
		const int v = tess.numVertexes;
		for (int j = 0; j < 4; j++) {
			VectorCopy(points[j], tess.xyz[v + j]);
			tess.texCoords[v + j][0] = st[j][0];
			tess.texCoords[v + j][1] = st[j][1];
			memcpy(tess.vertexColors[v + j], ent->e.shaderRGBA, 4);
			VectorAdd(points[j], step, points[j]);
		}
		static const int order[6] = {0, 1, 3, 3, 1, 2};
		for (int k = 0; k < 6; k++)
			tess.indexes[tess.numIndexes + k] = (uint32_t)(v + order[k]);
		tess.numVertexes += 4;
		tess.numIndexes += 6;
	}
}

// The entity's axes as three coloured lines of 16 units, drawn at once.
static void RB_SurfaceAxis(void) {
	RB_EndSurface();
	static const byte colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
	for (int a = 0; a < 3; a++) {
		VectorClear(tess.xyz[a * 2]);
		VectorClear(tess.xyz[a * 2 + 1]);
		tess.xyz[a * 2 + 1][a] = 16;
		memcpy(tess.colors[a * 2], colours[a], 4);
		memcpy(tess.colors[a * 2 + 1], colours[a], 4);
	}
	tess.numVertexes = 6;
	RB_DrawFixedShape(FIXED_SHAPE_AXIS);
	tess.numVertexes = 0;
}

// Entity shapes by the current entity's type.
static void RB_SurfaceEntity(void *) {
	VBO_Flush();
	const sceneEntity_t *ent = backEnd.drawEntity;
	if (!ent)
		return;
	switch (ent->e.reType) {
	case RT_SPRITE: RB_SurfaceSprite(ent); break;
	case RT_BEAM: RB_SurfaceBeam(ent); break;
	case RT_RAIL_CORE: RB_SurfaceRailCore(ent); break;
	case RT_RAIL_RINGS: RB_SurfaceRailRings(ent); break;
	case RT_LIGHTNING: RB_SurfaceLightningBolt(ent); break;
	default: RB_SurfaceAxis(); break;
	}
}

// A flare of the world goes to the flare pool, which tests its visibility later.
static void RB_SurfaceFlare(void *surface) {
	if (!r_flares->integer)
		return;
	VBO_Flush();
	surfaceFlare_t *flare = (surfaceFlare_t *)surface;
	RB_AddFlare(flare, tess.fogNum, flare->origin, flare->color, flare->normal);
}

// Bone and IQM models draw nothing yet.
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
    RB_SurfaceFlare,      // SK_FLARE
    RB_SurfaceEntity,     // SK_ENTITY
};

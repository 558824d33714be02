// tr_curve.cpp: curved patch surfaces. A patch's control points (rows and columns of
// quadratic segments) are subdivided in one fixed 65 x 65 working array until each
// segment deviates no more than r_subdivisions from its chord, put onto the curve,
// cleared of straight columns and rows, turned so that rows are the longer side, given
// normals and built into a zone grid with an error value per column and row. After all
// surfaces are read, patches of one level-of-detail group are stitched (a vertex one edge
// has and its neighbour lacks is inserted into the neighbour), vertexes shared by their
// edges get equal error values, and the grids move onto the hunk.

#include <cmath>

#include "collision/cm_bspfile.h"
#include "renderer/common/tr_local.h"

// ---- Subdivision ----------------------------------------------------------------------------------

static void MidpointVertex(const worldVertex_t *a, const worldVertex_t *b, worldVertex_t *out) {
	// Each component is read before it is written, so out may be the same vertex as a or b. The
	// normal is left untouched, which is why callers first fill out with a copy of a neighbour.
	// Colours round down: 255 and 254 give 254.
	for (int i = 0; i < 3; i++)
		out->xyz[i] = (a->xyz[i] + b->xyz[i]) * 0.5f;
	for (int i = 0; i < 2; i++) {
		out->st[i] = (a->st[i] + b->st[i]) * 0.5f;
		out->lightmap[i] = (a->lightmap[i] + b->lightmap[i]) * 0.5f;
	}
	for (int i = 0; i < 4; i++)
		out->color[i] = (byte)((a->color[i] + b->color[i]) >> 1);
}

// Swaps the whole square of the longer side, so a mesh that is not square works too: 5 x 3 swaps a
// 5 x 5 square. The caller exchanges width and height itself.
static void Transpose(int width, int height, worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE]) {
	const int n = width > height ? width : height;
	for (int i = 0; i < n; i++) {
		for (int j = i + 1; j < n; j++) {
			const worldVertex_t t = ctrl[j][i];
			ctrl[j][i] = ctrl[i][j];
			ctrl[i][j] = t;
		}
	}
}

// Gives each vertex the normalized sum of the normals between neighbouring directions around it.
// The sign depends on the order of rows and columns, so the mesh must already have its final
// orientation.
static void MakeMeshNormals(int width, int height, worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE]) {
	// The directions go round the vertex in order, so entries k and k + 1 always span one wedge,
	// with 7 wrapping to 0.
	static const int neighbors[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
	// A side wraps when its first and last vertexes lie within one unit of each other in every
	// row, as on a closed cylinder. Normals are then smooth across the seam.
	bool wrapWidth = true;
	for (int i = 0; i < height && wrapWidth; i++) {
		vec3_t d;
		VectorSubtract(ctrl[i][0].xyz, ctrl[i][width - 1].xyz, d);
		if (VectorLengthSquared(d) > 1.0f)
			wrapWidth = false;
	}
	bool wrapHeight = true;
	for (int i = 0; i < width && wrapHeight; i++) {
		vec3_t d;
		VectorSubtract(ctrl[0][i].xyz, ctrl[height - 1][i].xyz, d);
		if (VectorLengthSquared(d) > 1.0f)
			wrapHeight = false;
	}

	for (int i = 0; i < width; i++) {
		for (int j = 0; j < height; j++) {
			worldVertex_t *dv = &ctrl[j][i];
			vec3_t around[8];
			bool good[8];
			for (int k = 0; k < 8; k++) {
				good[k] = false;
				for (int dist = 1; dist <= 3; dist++) {
					int x = i + neighbors[k][0] * dist;
					int y = j + neighbors[k][1] * dist;
					// The first and last columns are the same place, so wrapping skips the
					// duplicate: with width 9, x = -1 becomes 7 and x = 9 becomes 1.
					if (wrapWidth) {
						if (x < 0)
							x = width - 1 + x;
						else if (x >= width)
							x = 1 + x - width;
					}
					if (wrapHeight) {
						if (y < 0)
							y = height - 1 + y;
						else if (y >= height)
							y = 1 + y - height;
					}
					if (x < 0 || x >= width || y < 0 || y >= height)
						break;
					vec3_t temp;
					VectorSubtract(ctrl[y][x].xyz, dv->xyz, temp);
					// A neighbour at the same place gives no direction, so the search goes on
					// outwards, up to three steps, as at a pole where a whole row meets in one
					// point.
					if (VectorNormalize2(temp, temp) < 0.001f)
						continue;
					VectorCopy(temp, around[k]);
					good[k] = true;
					break;
				}
			}
			vec3_t sum = {0, 0, 0};
			for (int k = 0; k < 8; k++) {
				// A wedge needs both of its directions. At an open edge the outside ones are
				// missing and only the inner wedges count.
				if (!good[k] || !good[(k + 1) & 7])
					continue;
				vec3_t normal;
				CrossProduct(around[(k + 1) & 7], around[k], normal);
				if (VectorNormalize2(normal, normal) < 0.001f)
					continue;
				VectorAdd(normal, sum, sum);
			}
			VectorNormalize2(sum, dv->normal);
		}
	}
}

// Copies the working array into a zone grid of exactly the needed size. The two error arrays are
// separate allocations, so the grid must be released with R_FreeSurfaceGridMesh.
surfaceGrid_t *R_CreateSurfaceGridMesh(int width, int height, worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE],
                                       float errorTable[2][MAX_GRID_SIZE]) {
	// The record already holds one vertex, so a 3 x 3 grid adds room for 8 more.
	const int size = (int)(sizeof(surfaceGrid_t) + (width * height - 1) * sizeof(worldVertex_t));
	surfaceGrid_t *grid = (surfaceGrid_t *)ri.Malloc(size);
	memset(grid, 0, (size_t)size);
	grid->widthLodError = (float *)ri.Malloc(width * 4);
	memcpy(grid->widthLodError, errorTable[0], (size_t)width * 4);
	grid->heightLodError = (float *)ri.Malloc(height * 4);
	memcpy(grid->heightLodError, errorTable[1], (size_t)height * 4);
	grid->width = width;
	grid->height = height;
	grid->surfaceKind = SK_GRID;
	ClearBounds(grid->meshBounds[0], grid->meshBounds[1]);
	for (int i = 0; i < width; i++) {
		for (int j = 0; j < height; j++) {
			worldVertex_t *vert = &grid->verts[j * width + i];
			*vert = ctrl[j][i];
			AddPointToBounds(vert->xyz, grid->meshBounds[0], grid->meshBounds[1]);
		}
	}
	VectorAdd(grid->meshBounds[0], grid->meshBounds[1], grid->localOrigin);
	VectorScale(grid->localOrigin, 0.5f, grid->localOrigin);
	vec3_t tmp;
	VectorSubtract(grid->meshBounds[0], grid->localOrigin, tmp);
	grid->meshRadius = VectorLength(tmp);
	// The grid's own sphere is only a default. ParseMesh replaces it with the map's group sphere
	// and R_ReplaceGrid with that of the old grid.
	VectorCopy(grid->localOrigin, grid->lodOrigin);
	grid->lodRadius = grid->meshRadius;
	return grid;
}

void R_FreeSurfaceGridMesh(surfaceGrid_t *grid) {
	ri.Free(grid->widthLodError);
	ri.Free(grid->heightLodError);
	ri.Free(grid);
}

// The working storage of a subdivision and of an insertion.
static worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE];
static float errorTable[2][MAX_GRID_SIZE];

// Expects odd sizes of 3 or more, since columns j, j + 1 and j + 2 form one segment and neighbours
// share their end column. It works in the static arrays, so a second call must not start before
// the first has returned.
surfaceGrid_t *R_SubdividePatchToGrid(int width, int height, const worldVertex_t *points) {
	for (int i = 0; i < width; i++) {
		for (int j = 0; j < height; j++)
			ctrl[j][i] = points[j * width + i];
	}

	// The first pass splits columns and the second, after the transposition, rows. The second
	// transposition restores the orientation, leaving errorTable[0] for columns and errorTable[1]
	// for rows.
	for (int dir = 0; dir < 2; dir++) {
		for (int j = 0; j < MAX_GRID_SIZE; j++)
			errorTable[dir][j] = 0;
		for (int j = 0; j + 2 < width; j += 2) {
			// The largest deviation of the segment's midpoint from its chord over all rows.
			float maxLen = 0;
			for (int i = 0; i < height; i++) {
				vec3_t midxyz, midxyz2, dir3, projected;
				for (int l = 0; l < 3; l++)
					midxyz[l] = (ctrl[i][j].xyz[l] + ctrl[i][j + 1].xyz[l] * 2 + ctrl[i][j + 2].xyz[l]) * 0.25f;
				// Subtracting the part along the chord leaves the distance from it. For controls
				// (0,0), (8,8) and (16,0) the curve's middle is (8,4), so the deviation is 4 and
				// the stored error 0.25.
				VectorSubtract(midxyz, ctrl[i][j].xyz, midxyz);
				VectorSubtract(ctrl[i][j + 2].xyz, ctrl[i][j].xyz, dir3);
				VectorNormalize(dir3);
				const float d = DotProduct(midxyz, dir3);
				VectorScale(dir3, d, projected);
				VectorSubtract(midxyz, projected, midxyz2);
				const float len = VectorLengthSquared(midxyz2);
				if (len > maxLen)
					maxLen = len;
			}
			maxLen = sqrtf(maxLen);
			// 999 marks a straight column for removal. It cannot be mistaken for a measured value,
			// because deviations of 0.1 and more give at most 10.
			if (maxLen < 0.1f) {
				errorTable[dir][j + 1] = 999;
				continue;
			}
			// At the size limit a segment stays as it is, even when it deviates more than
			// r_subdivisions allows.
			if (width + 2 > MAX_GRID_SIZE || maxLen <= r_subdivisions->value) {
				errorTable[dir][j + 1] = 1.0f / maxLen;
				continue;
			}
			errorTable[dir][j + 2] = 1.0f / maxLen;
			width += 2;
			for (int i = 0; i < height; i++) {
				worldVertex_t prev, next, mid;
				prev = ctrl[i][j];  // normals are made afterwards
				next = ctrl[i][j];
				mid = ctrl[i][j];
				// Splits the segment at its middle into two with the same curve. Controls (0,0),
				// (8,8), (16,0) become (0,0), (4,4), (8,4), (12,4), (16,0).
				MidpointVertex(&ctrl[i][j], &ctrl[i][j + 1], &prev);
				MidpointVertex(&ctrl[i][j + 1], &ctrl[i][j + 2], &next);
				MidpointVertex(&prev, &next, &mid);
				// Moves the later columns two places right, starting from the end so that none is
				// overwritten before it has been copied. The old column j + 2 lands at j + 4.
				for (int k = width - 1; k > j + 3; k--)
					ctrl[i][k] = ctrl[i][k - 2];
				ctrl[i][j + 1] = prev;
				ctrl[i][j + 2] = mid;
				ctrl[i][j + 3] = next;
			}
			// The loop's own step cancels this, so the left half is measured next and split again
			// if needed; the right half follows once the left is done.
			j -= 2;  // the same segment again
		}
		Transpose(width, height, ctrl);
		const int t = width;
		width = height;
		height = t;
	}

	// Every vertex onto the curve, down the columns, then along the rows.
	for (int i = 0; i < width; i++) {
		for (int j = 1; j + 1 < height; j += 2) {
			worldVertex_t prev = ctrl[j][i], next = ctrl[j][i];
			MidpointVertex(&ctrl[j][i], &ctrl[j + 1][i], &prev);
			MidpointVertex(&ctrl[j][i], &ctrl[j - 1][i], &next);
			MidpointVertex(&prev, &next, &ctrl[j][i]);
		}
	}
	for (int j = 0; j < height; j++) {
		for (int i = 1; i + 1 < width; i += 2) {
			worldVertex_t prev = ctrl[j][i], next = ctrl[j][i];
			MidpointVertex(&ctrl[j][i], &ctrl[j][i + 1], &prev);
			MidpointVertex(&ctrl[j][i], &ctrl[j][i - 1], &next);
			MidpointVertex(&prev, &next, &ctrl[j][i]);
		}
	}

	// Straight columns and rows go.
	for (int i = 1; i < width - 1; i++) {
		if (errorTable[0][i] != 999)
			continue;
		for (int j = i + 1; j < width; j++) {
			for (int k = 0; k < height; k++)
				ctrl[k][j - 1] = ctrl[k][j];
			errorTable[0][j - 1] = errorTable[0][j];
		}
		width--;
	}
	for (int i = 1; i < height - 1; i++) {
		if (errorTable[1][i] != 999)
			continue;
		for (int j = i + 1; j < height; j++) {
			for (int k = 0; k < width; k++)
				ctrl[j - 1][k] = ctrl[j][k];
			errorTable[1][j - 1] = errorTable[1][j];
		}
		height--;
	}

	// Rows along the longer side.
	if (height > width) {
		static worldVertex_t turned[MAX_GRID_SIZE][MAX_GRID_SIZE];
		float turnedError[2][MAX_GRID_SIZE];
		for (int y = 0; y < width; y++) {
			for (int x = 0; x < height; x++)
				turned[y][x] = ctrl[height - 1 - x][y];
		}
		for (int x = 0; x < height; x++)
			turnedError[0][x] = errorTable[1][height - 1 - x];
		for (int y = 0; y < width; y++)
			turnedError[1][y] = errorTable[0][y];
		const int t = width;
		width = height;
		height = t;
		memcpy(ctrl, turned, sizeof(ctrl));
		memcpy(errorTable, turnedError, sizeof(errorTable));
	}

	// Comes last because removals and the turn change which vertexes are neighbours and in what
	// order.
	MakeMeshNormals(width, height, ctrl);
	return R_CreateSurfaceGridMesh(width, height, ctrl, errorTable);
}

// ---- Insertions ---------------------------------------------------------------------------------------

// The working array as a new grid in place of the old one, with its group's sphere; normals
// for the whole grid (insertions put no points onto the curve).
static surfaceGrid_t *R_ReplaceGrid(surfaceGrid_t *old, int width, int height) {
	MakeMeshNormals(width, height, ctrl);
	vec3_t lodOrigin;
	VectorCopy(old->lodOrigin, lodOrigin);
	const float lodRadius = old->lodRadius;
	R_FreeSurfaceGridMesh(old);
	surfaceGrid_t *grid = R_CreateSurfaceGridMesh(width, height, ctrl, errorTable);
	grid->lodRadius = lodRadius;
	VectorCopy(lodOrigin, grid->lodOrigin);
	return grid;
}

// The column must lie from 1 to the old width - 1, since the new vertexes are midpoints of the
// columns on both sides. With width 3 and column 2, the new column lies between old 1 and 2, and
// old 2 becomes 3. At 65 columns it returns null and the old grid stays valid.
surfaceGrid_t *R_GridInsertColumn(surfaceGrid_t *grid, int column, int row, const vec3_t point, float loderror) {
	const int width = grid->width + 1;
	if (width > MAX_GRID_SIZE)
		return nullptr;
	const int height = grid->height;
	for (int i = 0, oldwidth = 0; i < width; i++) {
		if (i == column) {
			for (int j = 0; j < height; j++) {
				ctrl[j][i] = grid->verts[j * grid->width + i - 1];
				MidpointVertex(&grid->verts[j * grid->width + i - 1], &grid->verts[j * grid->width + i], &ctrl[j][i]);
				// Only this row gets the exact point, so that it meets the neighbour's vertex; the
				// other rows keep their midpoints. The point is copied before the old grid is
				// freed.
				if (j == row)
					VectorCopy(point, ctrl[j][i].xyz);
			}
			errorTable[0][i] = loderror;
			continue;
		}
		errorTable[0][i] = grid->widthLodError[oldwidth];
		for (int j = 0; j < height; j++)
			ctrl[j][i] = grid->verts[j * grid->width + oldwidth];
		oldwidth++;
	}
	for (int j = 0; j < height; j++)
		errorTable[1][j] = grid->heightLodError[j];
	return R_ReplaceGrid(grid, width, height);
}

// Works as R_GridInsertColumn does, with rows: row must lie from 1 to the old height - 1, and null
// leaves the old grid in place.
surfaceGrid_t *R_GridInsertRow(surfaceGrid_t *grid, int row, int column, const vec3_t point, float loderror) {
	const int height = grid->height + 1;
	if (height > MAX_GRID_SIZE)
		return nullptr;
	const int width = grid->width;
	for (int i = 0, oldheight = 0; i < height; i++) {
		if (i == row) {
			for (int j = 0; j < width; j++) {
				ctrl[i][j] = grid->verts[(i - 1) * width + j];
				MidpointVertex(&grid->verts[(i - 1) * width + j], &grid->verts[i * width + j], &ctrl[i][j]);
				if (j == column)
					VectorCopy(point, ctrl[i][j].xyz);
			}
			errorTable[1][i] = loderror;
			continue;
		}
		// oldheight falls one behind i after the inserted row, so the later rows and their errors
		// keep their pairing.
		errorTable[1][i] = grid->heightLodError[oldheight];
		for (int j = 0; j < width; j++)
			ctrl[i][j] = grid->verts[oldheight * width + j];
		oldheight++;
	}
	for (int j = 0; j < width; j++)
		errorTable[0][j] = grid->widthLodError[j];
	return R_ReplaceGrid(grid, width, height);
}

// ---- A patch surface --------------------------------------------------------------------------------

void ParseMesh(const bspSurface_t *ds, const bspDrawVert_t *verts, int numVerts, worldSurface_t *surf) {
	int lightmapNum = ds->lightmapNum;
	float offset[2];
	// Must come before the shader lookup, which needs the atlas number this puts into lightmapNum.
	R_LightmapAtlasOffsets(&lightmapNum, offset);
	surf->fogIndex = ds->fogNum + 1;
	surf->shader = ShaderForShaderNum(ds->shaderNum, lightmapNum);
	surf->shader->lightmapOffset[0] = offset[0];
	surf->shader->lightmapOffset[1] = offset[1];
	// A surface that is not drawn shares the one skip record and gets no grid, so its size and
	// vertex range are not examined.
	if (s_worldData.shaders[ds->shaderNum].surfaceFlags & SURF_NODRAW) {
		surf->data = &skipData;
		return;
	}

	// Quadratic segments share their ends: odd sizes of 3 to 65, within the control point
	// buffer and the vertex lump.
	const int width = ds->patchWidth, height = ds->patchHeight;
	// The product has its own limit: 31 x 33 is 1023 points and passes, while 33 x 33 is 1089 and
	// fails although each side is allowed.
	if (width < 3 || width > MAX_GRID_SIZE || height < 3 || height > MAX_GRID_SIZE || !(width & 1) || !(height & 1) ||
	    width * height > MAX_PATCH_VERTS)
		ri.Error(ERR_DROP, "ParseMesh: bad patch size %i x %i in %s", width, height, s_worldData.name);
	// The sum is made in 64 bits, so a huge firstVert cannot overflow and slip under numVerts.
	if (ds->firstVert < 0 || (int64_t)ds->firstVert + width * height > numVerts)
		ri.Error(ERR_DROP, "ParseMesh: patch vertexes %i + %i outside the map's in %s", ds->firstVert, width * height,
		         s_worldData.name);

	static worldVertex_t points[MAX_PATCH_VERTS];
	const bool merged = lightmapNum >= 0 && r_mergeLightmaps->integer;
	const bspDrawVert_t *v = verts + ds->firstVert;
	for (int i = 0; i < width * height; i++) {
		worldVertex_t *p = &points[i];
		VectorCopy(v[i].xyz, p->xyz);
		VectorCopy(v[i].normal, p->normal);
		p->st[0] = v[i].st[0];
		p->st[1] = v[i].st[1];
		p->lightmap[0] = v[i].lightmap[0];
		p->lightmap[1] = v[i].lightmap[1];
		// Moves the coordinates from the single lightmap into its tile of the atlas. Surfaces with
		// a negative lightmap number have no tile and keep theirs.
		if (merged) {
			p->lightmap[0] = p->lightmap[0] * tr.lightmapScale[0] + offset[0];
			p->lightmap[1] = p->lightmap[1] * tr.lightmapScale[1] + offset[1];
		}
		R_ColorShiftLightingBytes(v[i].color, p->color);
	}

	const char *shaderName = surf->shader->name;
	// Links the patch to the first advertisement without a shader name whose first three corners
	// are all among the control points. This uses the points as the map gives them, since
	// subdivision moves and removes some. The stored name also marks the advertisement as taken.
	if (!Y_stricmpn(shaderName, "textures/ad_content/", 20) || !Y_stricmpn(shaderName, "textures/ad_trim/", 17)) {
		for (int a = 0; a < s_worldData.numAdvertisements; a++) {
			if (s_worldData.advertisementShader[a][0])
				continue;
			const advertisement_t *ad = &s_worldData.advertisements[a];
			bool corners = true;
			for (int c = 0; c < 3 && corners; c++) {
				bool found = false;
				for (int i = 0; i < width * height && !found; i++)
					found = VectorCompare(ad->rect[c], points[i].xyz);
				corners = found;
			}
			if (!corners)
				continue;
			s_worldData.advertisementLightmap[a] = lightmapNum;
			Y_strncpyz(s_worldData.advertisementShader[a], shaderName, sizeof(s_worldData.advertisementShader[a]));
			break;
		}
	}

	surfaceGrid_t *grid = R_SubdividePatchToGrid(width, height, points);
	// The grid is still in zone memory, and stitching may replace it, so this pointer changes
	// before the load is over.
	surf->data = &grid->surfaceKind;
	vec3_t bounds[2];
	// For patches these two vectors hold the bounds of the level-of-detail group. Their middle and
	// half diagonal form the sphere, so patches with equal bounds get equal spheres and can be
	// matched when seams are stitched.
	VectorCopy(ds->lightmapVecs[0], bounds[0]);
	VectorCopy(ds->lightmapVecs[1], bounds[1]);
	VectorAdd(bounds[0], bounds[1], grid->lodOrigin);
	VectorScale(grid->lodOrigin, 0.5f, grid->lodOrigin);
	vec3_t tmp;
	VectorSubtract(bounds[0], grid->lodOrigin, tmp);
	grid->lodRadius = VectorLength(tmp);
}

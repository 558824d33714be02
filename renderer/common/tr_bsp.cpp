// tr_bsp.cpp: the world map loader. RE_LoadWorldMap reads one map file (versions 46 and
// 47) through the import table and turns its lumps, step by step, into s_worldData on the
// low end of the hunk: shaders, lightmaps (one image each, or power-of-two atlases of
// 132 x 132 tiles), planes, fogs, surfaces (faces, patches through tr_curve.cpp, triangle
// soups, flares), leaf surfaces, the tree, brush models, visibility, the entity keys and
// the light grid; then hands the surfaces to the library's static world buffer.
//
// The map is outside input: the header, every lump's place, every count, index and range
// is checked before it is used, and a bad one is a drop error naming the load step.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "collision/cm_bspfile.h"
#include "renderer/common/tr_local.h"
#include "shared/y_hash.h"

// Builds the world that the renderer draws from out of a map file held in memory. RE_LoadWorldMap
// publishes the file buffer to the loaders, R_CheckHeader proves that each lump lies inside it,
// and each loader then reads its lumps through R_Lump and fills its part of s_worldData. Later
// loaders turn the numbers in their records into pointers to what earlier ones stored, so their
// order is fixed. Patches get an extra stage between parsing and use: their edges are matched
// against each other before they move to the hunk. tr.world is set only once everything has
// succeeded, and RE_GetEntityToken then hands out the entity text.
worldData_t s_worldData;
// Size of a lightmap image in texels, how many tiles it holds across and down, and lightmapMod,
// the tiles in one image (across times down). R_Y3_LoadLightmaps sets them all before any of its
// returns, so lightmapMod is at least 1 when R_LightmapAtlasOffsets divides by it.
int lightmapWidth, lightmapHeight, lightmapCountX, lightmapCountY, lightmapMod;

// Points into the buffer that RE_LoadWorldMap read; the loaders may use it only while that call
// runs, and it is null again after a successful load.
static const byte *fileBase;
static int fileLength;
// How many directory entries this file version has. R_CheckHeader sets it, and R_Lump answers with
// an empty view for a lump number beyond it.
static int numLumps;
int skipData = SK_SKIP;

constexpr int LIGHTMAP_SIZE = 128;
constexpr int LIGHTMAP_TILE = 132;  // a lightmap with a two-texel border in an atlas
// Five bits count from 0 to 31, and 0 is taken by "no fog", which leaves 31 for the map's own.
constexpr int MAX_WORLD_FOGS = 31;  // the sort key holds the fog number in 5 bits

// ---- Lumps ------------------------------------------------------------------------------------

struct lumpView_t {
	// Borrowed from the file buffer, not owned; null together with a length of 0 when the file's
	// directory has no such lump.
	const byte *data;
	int length;
};

// Does no range check on the offsets itself: R_CheckHeader must have passed first, as it sets
// numLumps and vets every entry read here.
static lumpView_t R_Lump(int lump) {
	if (lump >= numLumps)
		return {nullptr, 0};
	const bspHeader_t *header = (const bspHeader_t *)fileBase;
	return {fileBase + header->lumps[lump].fileofs, header->lumps[lump].filelen};
}

// The record count of a lump, after the check that its length is a whole multiple.
static int R_LumpCount(int lump, int recordSize, const char *step) {
	// An empty lump passes the check and counts as 0 records, so a loader that needs at least one
	// must test for that itself.
	const lumpView_t l = R_Lump(lump);
	if (l.length % recordSize)
		ri.Error(ERR_DROP, "%s(): funny lump size in %s", step, s_worldData.name);
	return l.length / recordSize;
}

// Takes the size in 64 bits so that a caller's count times record size can be refused here instead
// of wrapping to a small number. dataSize keeps the running total for the map. Callers count on
// zeroed memory: fogs[0] is never filled in, leaves do not set their contents, and R_Y3_ParseFace
// adds into its normals without clearing them.
static void *R_HunkAlloc(int64_t bytes, const char *step) {
	if (bytes < 0 || bytes > INT32_MAX)
		ri.Error(ERR_DROP, "%s(): %s needs too much memory", step, s_worldData.name);
	s_worldData.dataSize += (int)bytes;
	return ri.Hunk_Alloc((int)bytes, h_low);
}

// first .. first + count - 1 within 0 .. total - 1 (count 0 allowed anywhere in range).
static bool R_RangeFits(int first, int count, int total) {
	// The sum is made in 64 bits, since first and count come from the file and could overflow an
	// int. With a total of 10, first 10 and count 0 fits, while first 8 and count 3 does not.
	return first >= 0 && count >= 0 && (int64_t)first + count <= total;
}

// ---- Lightmaps -----------------------------------------------------------------------------------

void R_ProcessLightmap(byte *out, const byte *in, int available, bool merge) {
	// The input must hold one whole lightmap, 16384 texels of 3 bytes; available is the number of
	// bytes from there to the end of the lump. For the last texel i * 3 + 3 is 49152, so its alpha
	// comes from the following lightmap if there is one and stays 255 if the lump ends there.
	const int count = LIGHTMAP_SIZE * LIGHTMAP_SIZE;
	for (int i = 0; i < count; i++) {
		// The alpha is the byte after the colour (the next texel's red); past the lump's
		// end there is none, and the last texel is opaque.
		byte texel[4] = {in[i * 3], in[i * 3 + 1], in[i * 3 + 2], 255};
		if (i * 3 + 3 < available)
			texel[3] = in[i * 3 + 3];
		const int x = i % LIGHTMAP_SIZE, y = i / LIGHTMAP_SIZE;
		// Merged, the picture starts two texels in from the left and top of a 132-wide tile, so
		// texel 0,0 lands at texel 2 * 132 + 2 = 266. Otherwise the output is a tight 128-wide
		// image.
		byte *dst = merge ? out + ((y + 2) * LIGHTMAP_TILE + x + 2) * 4 : out + i * 4;
		R_ColorShiftLightingBytes(texel, dst);
	}
	if (!merge)
		return;
	auto at = [out](int x, int y) { return out + (y * LIGHTMAP_TILE + x) * 4; };
	// Fills the border from the inside out. With d = 2 the rows and columns 1 and 130 are copied
	// from 2 and 129; with d = 1 the outermost 0 and 131 are copied from 1 and 130. The order
	// matters, because the second round reads what the first wrote. Filtering at the edge of a
	// lightmap then blends with its own colours and not with the neighbouring tile's.
	for (int d = 2; d >= 1; d--) {
		const int lo = d, hi = LIGHTMAP_TILE - 1 - d;  // the ring inside this one
		for (int p = lo; p <= hi; p++) {
			memcpy(at(p, d - 1), at(p, d), 4);
			memcpy(at(p, LIGHTMAP_TILE - d), at(p, LIGHTMAP_TILE - 1 - d), 4);
			memcpy(at(d - 1, p), at(d, p), 4);
			memcpy(at(LIGHTMAP_TILE - d, p), at(LIGHTMAP_TILE - 1 - d, p), 4);
		}
		// The edge copies above leave out the ring's four corners. Each becomes the average,
		// rounded down, of its two neighbours on the same ring, which is why this runs after the
		// edges of that ring are done.
		const int c0 = d - 1, c1 = LIGHTMAP_TILE - d;
		const int corners[4][2] = {{c0, c0}, {c1, c0}, {c0, c1}, {c1, c1}};
		for (const auto &c : corners) {
			const int nx = c[0] == c0 ? c[0] + 1 : c[0] - 1;  // the ring neighbour in its row
			const int ny = c[1] == c0 ? c[1] + 1 : c[1] - 1;  // and in its column
			byte *dst = at(c[0], c[1]);
			const byte *a = at(nx, c[1]), *b = at(c[0], ny);
			for (int k = 0; k < 4; k++)
				dst[k] = (byte)((a[k] + b[k]) >> 1);
		}
	}
}

// The smallest power of two at or above v.
static int R_NextPowerOfTwo(int v) {
	// A v of 1 or less gives 1. The atlas code passes a side plus one tile, such as 256 + 132 =
	// 388, which gives 512.
	int p = 1;
	while (p < v)
		p <<= 1;
	return p;
}

// Sets up the state for unmerged, full-size lightmaps first, so every early return leaves a scale
// of 1, one tile an image and no lightmaps. Bytes after the last whole lightmap do not make
// another one. R_Y3_LoadSurfaces depends on the scale and tile counts set here.
void R_Y3_LoadLightmaps(const byte *data, int length) {
	lightmapWidth = lightmapHeight = LIGHTMAP_SIZE;
	tr.lightmapScale[0] = tr.lightmapScale[1] = 1.0f;
	tr.numLightmaps = 0;
	lightmapCountX = lightmapCountY = lightmapMod = 1;
	if (r_vertexLight->integer || glConfig.hardwareType == 4)
		return;
	if (length <= 0)
		return;

	const int lightmapBytes = LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3;
	const int n = length / lightmapBytes;
	if (n == 0)
		return;
	// Sized for the larger of the two cases, a bordered tile of 132 x 132 texels, and reused for
	// each lightmap. Both ways out below must free it.
	byte *work = (byte *)ri.Hunk_AllocateTempMemory(LIGHTMAP_TILE * LIGHTMAP_TILE * 4);
	char name[MAX_YPATH];

	if (!r_mergeLightmaps->integer) {
		// One image a lightmap: the lump holds n of them and no more.
		tr.numLightmaps = n;
		tr.lightmaps = (renderImage_t **)R_HunkAlloc((int64_t)n * sizeof(renderImage_t *), "R_Y3_LoadLightmaps");
		for (int i = 0; i < n; i++) {
			R_ProcessLightmap(work, data + (size_t)i * lightmapBytes, length - i * lightmapBytes, false);
			Com_sprintf(name, sizeof(name), "*lightmap%d", i);
			tr.lightmaps[i] = R_CreateImage(name, nullptr, work, LIGHTMAP_SIZE, LIGHTMAP_SIZE,
			                                IMAGE_NO_SCALE | IMAGE_LIGHTMAP | IMAGE_NO_LIGHT_SCALE |
			                                    IMAGE_NO_COMPRESSION | IMAGE_CLAMP_TO_EDGE);
		}
		ri.Hunk_FreeTempMemory(work);
		return;
	}

	// Atlases grow alternately in width and height, never past the largest power of two
	// the device takes, until one holds every lightmap.
	const int maxSize = glConfig.maxTextureSize;
	// Ends as the largest power of two not above maxSize: a limit of 5000 gives 4096. Comparing
	// with half the limit keeps the shift from passing it.
	int maxSide = 1;
	while (maxSide <= maxSize / 2)
		maxSide <<= 1;
	lightmapWidth = lightmapHeight = 256;
	if (maxSize > 256 && length >= 2 * lightmapBytes) {
		// Each step adds at least one tile to a side. With 12 lightmaps and a large device limit:
		// 512 x 256 holds 3 x 1, 512 x 512 holds 9, and 1024 x 512 holds 7 x 3 = 21, so it stops
		// there. When the limit stops it first, the rest goes into further atlases.
		for (;;) {
			int next = R_NextPowerOfTwo(lightmapWidth + LIGHTMAP_TILE);
			if (next > maxSide)
				break;
			lightmapWidth = next;
			lightmapCountX = lightmapWidth / LIGHTMAP_TILE;
			if (n <= lightmapCountX * lightmapCountY)
				break;
			next = R_NextPowerOfTwo(lightmapHeight + LIGHTMAP_TILE);
			if (next > maxSide)
				break;
			lightmapHeight = next;
			lightmapCountY = lightmapHeight / LIGHTMAP_TILE;
			if (maxSize <= lightmapWidth || n <= lightmapCountX * lightmapCountY)
				break;
		}
	}
	lightmapMod = lightmapCountX * lightmapCountY;
	// Rounds up, so a partly filled last atlas is counted. With a limit of 1024 an atlas holds 7 x
	// 7 = 49 tiles, and 50 lightmaps need (50 + 48) / 49 = 2.
	tr.numLightmaps = (n + lightmapMod - 1) / lightmapMod;
	// Shrinks a map's lightmap coordinate, 0 to 1 over one lightmap, to the share a tile's picture
	// has of the atlas: 128 / 1024 = 0.125. The border is not part of it; R_LightmapAtlasOffsets
	// steps over that.
	tr.lightmapScale[0] = (float)LIGHTMAP_SIZE / lightmapWidth;
	tr.lightmapScale[1] = (float)LIGHTMAP_SIZE / lightmapHeight;
	tr.lightmaps =
	    (renderImage_t **)R_HunkAlloc((int64_t)tr.numLightmaps * sizeof(renderImage_t *), "R_Y3_LoadLightmaps");
	// Runs on across atlases, while tile starts again at 0 in each one; both limits are needed
	// because the last atlas may have tiles to spare.
	int next = 0;
	for (int a = 0; a < tr.numLightmaps; a++) {
		Com_sprintf(name, sizeof(name), "*mergedLightmap%d", a);
		renderImage_t *atlas = R_CreateImage(name, nullptr, nullptr, lightmapWidth, lightmapHeight,
		                                     IMAGE_NO_SCALE | IMAGE_LIGHTMAP | IMAGE_NO_LIGHT_SCALE |
		                                         IMAGE_NO_COMPRESSION | IMAGE_CLAMP_TO_BORDER);
		tr.lightmaps[a] = atlas;
		for (int tile = 0; tile < lightmapMod && next < n; tile++, next++) {
			R_ProcessLightmap(work, data + (size_t)next * lightmapBytes, length - next * lightmapBytes, true);
			// Uploads the tile with its border. In an atlas 7 tiles wide, tile 10 is in column 3
			// of row 1 and goes to 396, 132.
			R_UploadSubImage(work, (tile % lightmapCountX) * LIGHTMAP_TILE, (tile / lightmapCountX) * LIGHTMAP_TILE,
			                 LIGHTMAP_TILE, LIGHTMAP_TILE, atlas);
		}
		// An optional hook of the renderer library, called once an atlas has all its tiles.
		if (rb_library.lightmapAtlasDone)
			rb_library.lightmapAtlasDone(a, atlas);
	}
	ri.Hunk_FreeTempMemory(work);
}

// Rewrites a lightmap number of the map into the number of its atlas and gives the place of its
// picture there. In a 1024 x 512 atlas with 7 x 3 tiles, lightmap 10 becomes atlas 0 with the
// offset 398 / 1024, 134 / 512; the added 2 skips the border. Negative numbers, which name no
// lightmap, and unmerged lightmaps keep their number and get a zero offset.
void R_LightmapAtlasOffsets(int *lightmapNum, float offset[2]) {
	offset[0] = offset[1] = 0.0f;
	if (*lightmapNum < 0 || !r_mergeLightmaps->integer)
		return;
	const int tile = *lightmapNum % lightmapMod;
	*lightmapNum /= lightmapMod;
	offset[0] = (float)((tile % lightmapCountX) * LIGHTMAP_TILE + 2) / lightmapWidth;
	offset[1] = (float)((tile / lightmapCountX) * LIGHTMAP_TILE + 2) / lightmapHeight;
}

// ---- Shaders -------------------------------------------------------------------------------------

renderShader_t *ShaderForShaderNum(int shaderNum, int lightmapNum) {
	// Guards the shader numbers of all surface kinds, since the parsers pass them on straight from
	// the file.
	if (shaderNum < 0 || shaderNum >= s_worldData.numShaders)
		ri.Error(ERR_DROP, "ShaderForShaderNum: bad num %i", shaderNum);
	// Replaces the caller's lightmap with -3 where lightmaps are not used. The fullbright test
	// comes after it and so wins: with both in force the shader is looked up with -2.
	if ((r_vertexLight->integer && tr.vertexLightingAllowed) || glConfig.hardwareType == 4)
		lightmapNum = -3;
	if (r_fullbright->integer)
		lightmapNum = -2;
	char name[MAX_YPATH];
	Y_strncpyz(name, s_worldData.shaders[shaderNum].shader, sizeof(name));
	renderShader_t *sh = R_FindShader(name, lightmapNum, true);
	// A shader that could not be set up properly is swapped for the one shared default.
	// r_singleShader does the same to every shader but a sky.
	if (sh->defaulted)
		sh = tr.defaultShader;
	if (r_singleShader->integer && !sh->isSky)
		sh = tr.defaultShader;
	return sh;
}

// ---- Planes ----------------------------------------------------------------------------------------

static int R_PlaneType(const vec3_t normal) {
	// Compares exactly and only with +1, so a plane facing down an axis (-1) counts as non-axial,
	// as does one that is only nearly axial.
	for (int i = 0; i < 3; i++) {
		if (normal[i] == 1.0f)
			return i;
	}
	return PLANE_NON_AXIAL;
}

static void R_Y3_LoadPlanes(void) {
	const int count = R_LumpCount(LUMP_PLANES, sizeof(bspPlane_t), "R_Y3_LoadPlanes");
	const bspPlane_t *in = (const bspPlane_t *)R_Lump(LUMP_PLANES).data;
	plane_t *out = (plane_t *)R_HunkAlloc((int64_t)count * 2 * sizeof(plane_t), "R_Y3_LoadPlanes");
	s_worldData.planes = out;
	// R_Y3_LoadFogs and R_Y3_LoadNodesAndLeafs check their plane numbers against this count, so
	// the planes have to be loaded before them.
	s_worldData.numPlanes = count;
	for (int i = 0; i < count; i++, in++, out++) {
		VectorCopy(in->normal, out->normal);
		out->dist = in->dist;
		out->type = (uint8_t)R_PlaneType(out->normal);
		SetPlaneSignbits(out);
	}
}

// ---- Fogs ------------------------------------------------------------------------------------------

static void R_Y3_LoadFogs(void) {
	const int count = R_LumpCount(LUMP_FOGS, sizeof(bspFog_t), "R_Y3_LoadFogs");
	// Slot 0 means "no fog" and the map's fogs follow from 1. It is made even for a map without
	// fogs, so that a surface with fog number -1 still passes the check in R_Y3_LoadSurfaces.
	s_worldData.numFogs = count + 1;
	s_worldData.fogs = (worldFog_t *)R_HunkAlloc((int64_t)(count + 1) * sizeof(worldFog_t), "R_Y3_LoadFogs");
	if (!count)
		return;
	if (count > MAX_WORLD_FOGS)
		ri.Error(ERR_DROP, "R_Y3_LoadFogs(): %s has %i fogs, more than %i", s_worldData.name, count, MAX_WORLD_FOGS);
	const int numBrushes = R_LumpCount(LUMP_BRUSHES, sizeof(bspBrush_t), "R_Y3_LoadFogs");
	const int numSides = R_LumpCount(LUMP_BRUSHSIDES, sizeof(bspBrushSide_t), "R_Y3_LoadFogs");
	const bspBrush_t *brushes = (const bspBrush_t *)R_Lump(LUMP_BRUSHES).data;
	const bspBrushSide_t *sides = (const bspBrushSide_t *)R_Lump(LUMP_BRUSHSIDES).data;
	const bspFog_t *in = (const bspFog_t *)R_Lump(LUMP_FOGS).data;
	const plane_t *planes = s_worldData.planes;
	// Every plane lookup of a fog brush goes through here, because the side's plane number is file
	// data. The error names the side, as several sides may be read for one fog.
	auto sidePlane = [&](int side) -> const plane_t * {
		const int p = sides[side].planeNum;
		if (p < 0 || p >= s_worldData.numPlanes)
			ri.Error(ERR_DROP, "R_Y3_LoadFogs(): fog brush side %i has a bad plane %i in %s", side, p,
			         s_worldData.name);
		return &planes[p];
	};

	for (int i = 0; i < count; i++, in++) {
		worldFog_t *out = &s_worldData.fogs[i + 1];
		out->originalBrushNumber = in->brushNum;
		if (in->brushNum < 0 || in->brushNum >= numBrushes)
			ri.Error(ERR_DROP, "fog brushNumber out of range");
		const bspBrush_t *brush = &brushes[in->brushNum];
		// A fog brush must have six sides, taken in the order low and high x, low and high y, low
		// and high z.
		if (!R_RangeFits(brush->firstSide, 6, numSides))
			ri.Error(ERR_DROP, "fog brush sideNumber out of range");
		const int first = brush->firstSide;
		for (int k = 0; k < 3; k++) {
			// The low side faces down its axis, so its distance has the opposite sign: a brush
			// from x = -64 to 128 has side distances 64 and 128, and the first is negated to give
			// -64.
			out->bounds[0][k] = -sidePlane(first + k * 2)->dist;
			out->bounds[1][k] = sidePlane(first + k * 2 + 1)->dist;
		}

		char name[MAX_YPATH];
		Y_strncpyz(name, in->shader, sizeof(name));
		const renderShader_t *sh = R_FindShader(name, -1, true);
		out->parms[0] = sh->fogColor[0];
		out->parms[1] = sh->fogColor[1];
		out->parms[2] = sh->fogColor[2];
		out->parms[3] = sh->fogOpaqueDepth;

		float r = out->parms[0], g = out->parms[1], b = out->parms[2];
		// The setting may not exist, which counts as 0. It blends the colour towards its
		// brightness: pure red at 0.5 becomes 0.6063, 0.1063, 0.1063. Only colorInt and color get
		// the blend; parms keeps the shader's own colour.
		const float grey = r_fogGreyScale ? r_fogGreyScale->value : 0.0f;
		if (grey > 0.0f) {
			const float luma = (0.2126f * r + 0.7152f * g + 0.0722f * b) * grey;
			r = r * (1.0f - grey) + luma;
			g = g * (1.0f - grey) + luma;
			b = b * (1.0f - grey) + luma;
		}
		out->colorInt = ColorBytes4(r * tr.identityLight, g * tr.identityLight, b * tr.identityLight, 1.0f);
		const byte *bytes = (const byte *)&out->colorInt;
		// Taken back from the packed bytes rather than from r, g and b, so both forms of the
		// colour carry the same rounding.
		for (int k = 0; k < 4; k++)
			out->color[k] = bytes[k] / 255.0f;
		// The lower limit of 1 keeps a shader without an opaque depth from dividing by zero. A
		// depth of 256 gives 0.125 / 256, about 0.00049.
		out->tcScale = 0.125f / std::max(sh->fogOpaqueDepth, 1.0f);

		if (in->visibleSide == -1) {
			out->hasSurface = 0;
			continue;
		}
		// visibleSide counts from the brush's first side. Unlike a bad brush number, a side out of
		// range is no reason to drop the map: the fog stays, with its bounds and colour, but
		// without a surface.
		const int64_t side = (int64_t)first + in->visibleSide;
		if (side < 0 || side >= numSides) {
			ri.Printf(PRINT_WARNING, "bad fog side offset %i\n", in->visibleSide);
			out->hasSurface = 0;
			continue;
		}
		const plane_t *plane = sidePlane((int)side);
		out->hasSurface = 1;
		// Normal and distance are negated together, which keeps the same plane and turns it to
		// face the other way.
		out->surface[0] = -plane->normal[0];
		out->surface[1] = -plane->normal[1];
		out->surface[2] = -plane->normal[2];
		out->surface[3] = -plane->dist;
	}
}

// ---- Surfaces ----------------------------------------------------------------------------------------

struct faceTriangle_t {
	int idx[3];
};

// Sorts index triples in place by the sum of their three indexes. last is the number of the last
// triangle, not the count: 12 indexes are 4 triangles, so the caller passes 3.
void qsort_idx(int *triangles, int last) {
	// Any order of ascending sums will do (equal sums keep none in particular); the library
	// sort bounds the time on hostile index lists.
	faceTriangle_t *t = (faceTriangle_t *)triangles;
	std::sort(t, t + last + 1, [](const faceTriangle_t &a, const faceTriangle_t &b) {
		// Summed in 64 bits, so that three large indexes cannot wrap and upset the ordering that
		// the sort relies on.
		return (int64_t)a.idx[0] + a.idx[1] + a.idx[2] < (int64_t)b.idx[0] + b.idx[1] + b.idx[2];
	});
}

// Builds a face in one hunk block: the structure up to its points, then the points, then the
// indexes. R_Y3_LoadSurfaces has already checked the vertex and index ranges; the index values
// themselves are checked here, before anything is sized by them.
static void R_Y3_ParseFace(const bspSurface_t *ds, const bspDrawVert_t *verts, const int *indexes,
                           worldSurface_t *surf) {
	int lightmapNum = ds->lightmapNum;
	float offset[2];
	R_LightmapAtlasOffsets(&lightmapNum, offset);
	surf->shader = ShaderForShaderNum(ds->shaderNum, lightmapNum);
	surf->shader->lightmapOffset[0] = offset[0];
	surf->shader->lightmapOffset[1] = offset[1];

	int numPoints = ds->numVerts;
	const int numSourceIndexes = ds->numIndexes;
	const int *src = indexes + ds->firstIndex;
	for (int i = 0; i < numSourceIndexes; i++) {
		if (src[i] < 0 || src[i] >= numPoints)
			ri.Error(ERR_DROP, "R_Y3_LoadSurfaces(): face index %i out of range in %s", src[i], s_worldData.name);
	}
	// The index check above used the full point count, so a cut face still rejects indexes that
	// were never valid. Past this line numPoints is the reduced count, and a cut face is drawn
	// with the default shader.
	const bool cut = numPoints > MAX_FACE_POINTS;
	if (cut) {
		ri.Printf(PRINT_WARNING, "MAX_FACE_POINTS exceeded: %i\n", numPoints);
		numPoints = MAX_FACE_POINTS;
		surf->shader = tr.defaultShader;
	}
	// A cut face keeps only the triangles of the points it kept.
	int numIndexes = 0;
	if (cut) {
		// Counts first, because the block is allocated in one piece. The copy loop further down
		// must apply exactly the same test, or it would write more indexes than there is room for.
		for (int i = 0; i + 2 < numSourceIndexes; i += 3) {
			if (src[i] < numPoints && src[i + 1] < numPoints && src[i + 2] < numPoints)
				numIndexes += 3;
		}
	} else {
		numIndexes = numSourceIndexes;
	}

	const int64_t pointBytes = (int64_t)numPoints * VERTEXSIZE * sizeof(float);
	const int64_t headerBytes = (int64_t)offsetof(surfaceFace_t, points);
	surfaceFace_t *cv = (surfaceFace_t *)R_HunkAlloc(headerBytes + pointBytes + (int64_t)numIndexes * 4,
	                                                 "R_Y3_LoadSurfaces");
	cv->surfaceKind = SK_FACE;
	cv->numPoints = numPoints;
	cv->numIndices = numIndexes;
	// A byte offset from the start of the face, needed because the number of points in front of
	// the indexes varies.
	cv->ofsIndices = (int)(headerBytes + pointBytes);
	// Surfaces are referred to by their first int, the kind. That is how R_SurfaceGrid and other
	// readers tell what the pointer leads to.
	surf->data = &cv->surfaceKind;

	const bspDrawVert_t *v = verts + ds->firstVert;
	for (int i = 0; i < numPoints; i++) {
		float *p = cv->points[i];
		VectorCopy(v[i].xyz, p);
		p[3] = v[i].st[0];
		p[4] = v[i].st[1];
		// Moves the coordinate into the tile. The middle of lightmap 10 in a 1024-wide atlas is
		// 0.5 * 0.125 + 398 / 1024, which is texel 462: 398 plus half of 128.
		p[5] = v[i].lightmap[0] * tr.lightmapScale[0] + offset[0];
		p[6] = v[i].lightmap[1] * tr.lightmapScale[1] + offset[1];
		// The last float slot of a point holds the four colour bytes, not a number.
		R_ColorShiftLightingBytes(v[i].color, (byte *)&p[7]);
	}
	int *dst = R_FaceIndexes(cv);
	if (cut) {
		int k = 0;
		for (int i = 0; i + 2 < numSourceIndexes; i += 3) {
			if (src[i] < numPoints && src[i + 1] < numPoints && src[i + 2] < numPoints) {
				dst[k++] = src[i];
				dst[k++] = src[i + 1];
				dst[k++] = src[i + 2];
			}
		}
	} else {
		memcpy(dst, src, (size_t)numIndexes * 4);
	}
	// More than 5 indexes means at least two triangles; with fewer there is nothing to order.
	if (rb_library.sortFaceTriangles && numIndexes > 5)
		qsort_idx(dst, numIndexes / 3 - 1);

	VectorCopy(ds->lightmapVecs[2], cv->plane.normal);
	// The file gives only the normal, so the distance is worked out from the first point. A face
	// without points gets 0 instead of reading one.
	cv->plane.dist = numPoints > 0 ? DotProduct(cv->points[0], cv->plane.normal) : 0.0f;
	SetPlaneSignbits(&cv->plane);
	cv->plane.type = (uint8_t)R_PlaneType(cv->plane.normal);

	const float *n = cv->plane.normal;
	const renderShader_t *sh = surf->shader;
	// A face with a practically zero normal has no plane to light it by. If its shader has a
	// dynamic light stage, each point gets a normal of its own. The cross products are summed
	// unnormalised, so larger triangles weigh more, and normalised once at the end; each normal
	// takes 4 floats.
	if (fabsf(n[0]) < 0.01f && fabsf(n[1]) < 0.01f && fabsf(n[2]) < 0.01f && sh->numPasses > 0 &&
	    sh->dlightStage >= 0 && numPoints > 0) {
		cv->normals = (float *)R_HunkAlloc((int64_t)numPoints * 4 * sizeof(float), "R_Y3_LoadSurfaces");
		for (int i = 0; i + 2 < numIndexes; i += 3) {
			const int a = dst[i], b = dst[i + 1], c = dst[i + 2];
			vec3_t e1, e2, cross;
			VectorSubtract(cv->points[c], cv->points[a], e1);
			VectorSubtract(cv->points[b], cv->points[a], e2);
			CrossProduct(e1, e2, cross);
			for (int k : {a, b, c})
				VectorAdd(&cv->normals[k * 4], cross, &cv->normals[k * 4]);
		}
		for (int i = 0; i < numPoints; i++)
			VectorNormalize(&cv->normals[i * 4]);
	}
}

// Builds a triangle soup in one hunk block: structure, vertexes, indexes. The shader is looked up
// with -3 whatever lightmap the surface names; that lightmap number serves only to place the
// coordinates in its atlas.
static void R_Y3_ParseTriSurf(const bspSurface_t *ds, const bspDrawVert_t *verts, const int *indexes,
                              worldSurface_t *surf) {
	int lightmapNum = ds->lightmapNum;
	float offset[2];
	R_LightmapAtlasOffsets(&lightmapNum, offset);
	surf->shader = ShaderForShaderNum(ds->shaderNum, -3);
	surf->shader->lightmapOffset[0] = offset[0];
	surf->shader->lightmapOffset[1] = offset[1];

	const int numVerts = ds->numVerts, numIndexes = ds->numIndexes;
	const int64_t bytes = (int64_t)sizeof(surfaceTriangles_t) + (int64_t)numVerts * sizeof(worldVertex_t) +
	                      (int64_t)numIndexes * 4;
	surfaceTriangles_t *tri = (surfaceTriangles_t *)R_HunkAlloc(bytes, "R_Y3_LoadSurfaces");
	tri->surfaceKind = SK_TRIANGLES;
	tri->numVerts = numVerts;
	tri->numIndexes = numIndexes;
	// The two arrays follow the structure directly, in the same order in which bytes adds them up;
	// a change to one has to be made to the other.
	tri->verts = (worldVertex_t *)(tri + 1);
	tri->indexes = (int *)(tri->verts + numVerts);
	surf->data = &tri->surfaceKind;

	ClearBounds(tri->bounds[0], tri->bounds[1]);
	const bspDrawVert_t *v = verts + ds->firstVert;
	for (int i = 0; i < numVerts; i++) {
		worldVertex_t *o = &tri->verts[i];
		VectorCopy(v[i].xyz, o->xyz);
		VectorCopy(v[i].normal, o->normal);
		o->st[0] = v[i].st[0];
		o->st[1] = v[i].st[1];
		o->lightmap[0] = v[i].lightmap[0] * tr.lightmapScale[0] + offset[0];
		o->lightmap[1] = v[i].lightmap[1] * tr.lightmapScale[1] + offset[1];
		R_ColorShiftLightingBytes(v[i].color, o->color);
		AddPointToBounds(o->xyz, tri->bounds[0], tri->bounds[1]);
	}
	const int *src = indexes + ds->firstIndex;
	for (int i = 0; i < numIndexes; i++) {
		// An index is checked before it is stored, so the finished surface refers only to its own
		// vertexes.
		if (src[i] < 0 || src[i] >= numVerts)
			ri.Error(ERR_DROP, "Bad index in triangle surface");
		tri->indexes[i] = src[i];
	}
}

// A flare has no vertexes here: its origin, colour and normal come from the record's lightmap
// origin and vectors.
static void R_Y3_ParseFlare(const bspSurface_t *ds, worldSurface_t *surf) {
	surf->shader = ShaderForShaderNum(ds->shaderNum, -3);
	surfaceFlare_t *flare = (surfaceFlare_t *)R_HunkAlloc(sizeof(surfaceFlare_t), "R_Y3_LoadSurfaces");
	flare->surfaceKind = SK_FLARE;
	VectorCopy(ds->lightmapOrigin, flare->origin);
	VectorCopy(ds->lightmapVecs[0], flare->color);
	VectorCopy(ds->lightmapVecs[2], flare->normal);
	surf->data = &flare->surfaceKind;
}

// Parses each surface by its type and then finishes the patches. Shaders, lightmaps and fogs must
// be loaded, as the parsers look all of them up.
static void R_Y3_LoadSurfaces(void) {
	const char *step = "R_Y3_LoadSurfaces";
	const int count = R_LumpCount(LUMP_SURFACES, sizeof(bspSurface_t), step);
	const int numVerts = R_LumpCount(LUMP_DRAWVERTS, sizeof(bspDrawVert_t), step);
	const int numIndexes = R_LumpCount(LUMP_DRAWINDEXES, 4, step);
	const bspSurface_t *in = (const bspSurface_t *)R_Lump(LUMP_SURFACES).data;
	const bspDrawVert_t *verts = (const bspDrawVert_t *)R_Lump(LUMP_DRAWVERTS).data;
	const int *indexes = (const int *)R_Lump(LUMP_DRAWINDEXES).data;

	s_worldData.surfaces = (worldSurface_t *)R_HunkAlloc((int64_t)count * sizeof(worldSurface_t), step);
	s_worldData.numSurfaces = count;
	int numFaces = 0, numMeshes = 0, numTriSurfs = 0, numFlares = 0;
	for (int i = 0; i < count; i++, in++) {
		worldSurface_t *out = &s_worldData.surfaces[i];
		// numFogs includes slot 0, so the file's numbers run from -1 to numFogs - 2. Adding 1
		// turns -1 into slot 0, no fog.
		if (in->fogNum < -1 || in->fogNum >= s_worldData.numFogs - 1)
			ri.Error(ERR_DROP, "%s(): surface %i has a bad fog number %i in %s", step, i, in->fogNum, s_worldData.name);
		out->fogIndex = in->fogNum + 1;
		// Only these two kinds have both ranges read by the parsers here. ParseMesh is handed the
		// total vertex count for a patch, and a flare reads neither range.
		const bool ranged = in->surfaceType == MST_PLANAR || in->surfaceType == MST_TRIANGLE_SOUP;
		if (ranged && (!R_RangeFits(in->firstVert, in->numVerts, numVerts) ||
		               !R_RangeFits(in->firstIndex, in->numIndexes, numIndexes)))
			ri.Error(ERR_DROP, "%s(): surface %i has bad vertex or index ranges in %s", step, i, s_worldData.name);
		switch (in->surfaceType) {
		case MST_PLANAR:
			R_Y3_ParseFace(in, verts, indexes, out);
			numFaces++;
			break;
		case MST_PATCH:
			ParseMesh(in, verts, numVerts, out);
			numMeshes++;
			break;
		case MST_TRIANGLE_SOUP:
			R_Y3_ParseTriSurf(in, verts, indexes, out);
			numTriSurfs++;
			break;
		case MST_FLARE:
			R_Y3_ParseFlare(in, out);
			numFlares++;
			break;
		default:
			ri.Error(ERR_DROP, "Bad surfaceType %i", in->surfaceType);
		}
	}

	// The order counts: stitching adds vertexes, sharing then evens out the error values on the
	// final edges, and only grids that no longer change size are copied to the hunk.
	ri.Printf(PRINT_ALL, "stitched %d LoD cracks\n", R_StitchAllPatches());
	R_FixSharedVertexLodError();
	R_MovePatchSurfacesToHunk();
	ri.Printf(PRINT_ALL, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", numFaces, numMeshes, numTriSurfs,
	          numFlares);
}

// ---- Level-of-detail seams between patches ---------------------------------------------------------

static surfaceGrid_t *R_SurfaceGrid(int i) {
	// Gives null for a surface of another kind or without data, so loops can run over all surfaces
	// and skip what is not a patch.
	int *data = s_worldData.surfaces[i].data;
	return data && *data == SK_GRID ? (surfaceGrid_t *)data : nullptr;
}

// Compares exactly, without a tolerance: only patches with the very same centre and radius are
// stitched or share errors.
static bool R_SameLodGroup(const surfaceGrid_t *a, const surfaceGrid_t *b) {
	return a->lodRadius == b->lodRadius && a->lodOrigin[0] == b->lodOrigin[0] && a->lodOrigin[1] == b->lodOrigin[1] &&
	       a->lodOrigin[2] == b->lodOrigin[2];
}

// Within 0.1 in every coordinate.
static bool R_Close(const float *a, const float *b) {
	for (int k = 0; k < 3; k++) {
		if (fabsf(a[k] - b[k]) > 0.1f)
			return false;
	}
	return true;
}

// Ten times tighter than R_Close. It finds edge segments of practically no length, whereas R_Close
// decides whether vertexes of two patches belong together.
static bool R_SamePoint(const float *a, const float *b) {
	for (int k = 0; k < 3; k++) {
		if (fabsf(a[k] - b[k]) > 0.01f)
			return false;
	}
	return true;
}

// Tells whether two inner points of a row lie on the same spot, in which case the callers leave
// that edge out. offset is the row's first vertex: 0 for the top row, (height - 1) * width for the
// bottom one. The end points are not compared, so a row that closes on itself is not rejected for
// that.
int R_MergedWidthPoints(const surfaceGrid_t *grid, int offset) {
	for (int i = 1; i < grid->width - 1; i++) {
		for (int j = i + 1; j < grid->width - 1; j++) {
			if (R_Close(grid->verts[i + offset].xyz, grid->verts[j + offset].xyz))
				return 1;
		}
	}
	return 0;
}

// The same test down a column: offset is 0 for the first column or width - 1 for the last, and
// steps of width lead from row to row.
int R_MergedHeightPoints(const surfaceGrid_t *grid, int offset) {
	for (int i = 1; i < grid->height - 1; i++) {
		for (int j = i + 1; j < grid->height - 1; j++) {
			if (R_Close(grid->verts[grid->width * i + offset].xyz, grid->verts[grid->width * j + offset].xyz))
				return 1;
		}
	}
	return 0;
}

// Tries to insert the middle of A's edge segment v1 .. v2 into B's edges (rows first,
// then columns); true when B (surface j) took a vertex.
static bool R_StitchSegment(int j, const float *v1, const float *v2, const float *mid, float error) {
	surfaceGrid_t *b = R_SurfaceGrid(j);
	for (int n = 0; n < 2; n++) {
		// A grid at its full width cannot take another column, but its columns below may still
		// have room for a row.
		if (b->width >= MAX_GRID_SIZE)
			break;
		const int row = n ? b->height - 1 : 0;
		const worldVertex_t *r = &b->verts[row * b->width];
		for (int l = 0; l < b->width - 1; l++) {
			// Matches in one direction only, v1 with the earlier vertex and v2 with the later.
			// Edges that run the other way are found by the backward passes of R_StitchPatches.
			// Segments of no length are left alone.
			if (!R_Close(v1, r[l].xyz) || !R_Close(v2, r[l + 1].xyz) || R_SamePoint(r[l].xyz, r[l + 1].xyz))
				continue;
			// Adding a vertex to a row means adding a whole column. The grid that comes back takes
			// the surface's place, so b is out of date and the function returns at once.
			surfaceGrid_t *grown = R_GridInsertColumn(b, l + 1, row, mid, error);
			s_worldData.surfaces[j].data = &grown->surfaceKind;
			return true;
		}
	}
	for (int n = 0; n < 2; n++) {
		if (b->height >= MAX_GRID_SIZE)
			break;
		const int column = n ? b->width - 1 : 0;
		for (int l = 0; l < b->height - 1; l++) {
			const float *p1 = b->verts[l * b->width + column].xyz, *p2 = b->verts[(l + 1) * b->width + column].xyz;
			if (!R_Close(v1, p1) || !R_Close(v2, p2) || R_SamePoint(p1, p2))
				continue;
			surfaceGrid_t *grown = R_GridInsertRow(b, l + 1, column, mid, error);
			s_worldData.surfaces[j].data = &grown->surfaceKind;
			return true;
		}
	}
	return false;
}

// One stitch attempt of surface i's grid into surface j's: at most one vertex inserted.
static bool R_StitchPatches(int i, int j) {
	// The passes are rows forwards, columns forwards, rows backwards, columns backwards; n picks
	// the first or last row or column. The first insertion ends the call, since the grids must be
	// read afresh after it.
	for (int pass = 0; pass < 4; pass++) {
		const bool rows = !(pass & 1), backwards = pass >= 2;
		for (int n = 0; n < 2; n++) {
			// Re-read each time: an insertion into j may have replaced i's grid (i == j).
			const surfaceGrid_t *a = R_SurfaceGrid(i);
			const int length = rows ? a->width : a->height;
			const int offset = rows ? (n ? (a->height - 1) * a->width : 0) : (n ? a->width - 1 : 0);
			const int stride = rows ? 1 : a->width;
			if (rows ? R_MergedWidthPoints(a, offset) : R_MergedHeightPoints(a, offset))
				continue;
			const float *errors = rows ? a->widthLodError : a->heightLodError;
			// Goes over the edge two vertexes at a time and looks for neighbours in B that lack
			// the vertex between. A width of 5 gives 0-2 with middle 1 and 2-4 with middle 3;
			// backwards it gives 4-2 and 2-0.
			for (int k = backwards ? length - 1 : 0; backwards ? k > 1 : k < length - 2; k += backwards ? -2 : 2) {
				const int k2 = backwards ? k - 2 : k + 2, km = backwards ? k - 1 : k + 1;
				vec3_t v1, v2, mid;
				// Copies, not pointers: when i and j are the same surface, the insertion replaces
				// the very grid these points come from.
				VectorCopy(a->verts[offset + k * stride].xyz, v1);
				VectorCopy(a->verts[offset + k2 * stride].xyz, v2);
				VectorCopy(a->verts[offset + km * stride].xyz, mid);
				if (R_StitchSegment(j, v1, v2, mid, errors[km]))
					return true;
			}
		}
	}
	return false;
}

int R_StitchAllPatches(void) {
	// Goes through the surfaces until a whole round finds no grid left unmarked, matching each
	// against every patch of its group, itself included.
	int numStitches = 0;
	bool stitched;
	do {
		stitched = false;
		for (int i = 0; i < s_worldData.numSurfaces; i++) {
			surfaceGrid_t *a = R_SurfaceGrid(i);
			if (!a || a->lodStitched)
				continue;
			a->lodStitched = 1;
			stitched = true;
			for (int j = 0; j < s_worldData.numSurfaces; j++) {
				const surfaceGrid_t *b = R_SurfaceGrid(j);
				// Surface i is looked up again because stitching a patch into itself gives it a
				// new grid, after which a no longer applies.
				if (!b || !R_SameLodGroup(R_SurfaceGrid(i), b))
					continue;
				// Every success makes surface j's grid larger, and its width and height stop at
				// MAX_GRID_SIZE, so this comes to an end.
				while (R_StitchPatches(i, j))
					numStitches++;
			}
		}
	} while (stitched);
	return numStitches;
}

// Copies A's error values onto the vertexes B's edges share with A's; true when any was.
static bool R_ShareLodErrors(const surfaceGrid_t *a, surfaceGrid_t *b) {
	// Goes over the first and last rows and columns of both grids, corners left out. touched means
	// that a shared vertex was found, even if its value was already the same; the caller's
	// lodFixed mark is therefore what stops the spreading.
	bool touched = false;
	for (int aRows = 1; aRows >= 0; aRows--) {
		for (int n = 0; n < 2; n++) {
			const int aOffset = aRows ? (n ? (a->height - 1) * a->width : 0) : (n ? a->width - 1 : 0);
			if (aRows ? R_MergedWidthPoints(a, aOffset) : R_MergedHeightPoints(a, aOffset))
				continue;
			const int aLength = aRows ? a->width : a->height, aStride = aRows ? 1 : a->width;
			for (int k = 1; k < aLength - 1; k++) {
				const float *v1 = a->verts[aOffset + k * aStride].xyz;
				const float error = aRows ? a->widthLodError[k] : a->heightLodError[k];
				for (int bRows = 1; bRows >= 0; bRows--) {
					for (int m = 0; m < 2; m++) {
						const int bOffset = bRows ? (m ? (b->height - 1) * b->width : 0) : (m ? b->width - 1 : 0);
						if (bRows ? R_MergedWidthPoints(b, bOffset) : R_MergedHeightPoints(b, bOffset))
							continue;
						const int bLength = bRows ? b->width : b->height, bStride = bRows ? 1 : b->width;
						for (int l = 1; l < bLength - 1; l++) {
							if (!R_Close(v1, b->verts[bOffset + l * bStride].xyz))
								continue;
							(bRows ? b->widthLodError : b->heightLodError)[l] = error;
							touched = true;
						}
					}
				}
			}
		}
	}
	return touched;
}

// The recursive fix with a stack of its own: each frame is a grid and the next surface it
// compares against; a grid that took values is fixed from start before its parent goes on.
void R_FixSharedVertexLodError_r(int start, surfaceGrid_t *grid) {
	struct frame_t {
		surfaceGrid_t *grid;
		int next;
	};
	// One frame for the starting grid and one for every surface that may be pushed once.
	const int capacity = s_worldData.numSurfaces + 1;
	frame_t *stack = (frame_t *)ri.Hunk_AllocateTempMemory((int)(capacity * sizeof(frame_t)));
	int depth = 0;
	stack[depth++] = {grid, start};
	while (depth > 0) {
		frame_t *f = &stack[depth - 1];
		if (f->next >= s_worldData.numSurfaces) {
			depth--;
			continue;
		}
		// next is moved on before anything is pushed, so the parent resumes with the following
		// surface when the pushed grid is done.
		surfaceGrid_t *b = R_SurfaceGrid(f->next++);
		if (!b || b->lodFixed == 2 || !R_SameLodGroup(f->grid, b))
			continue;
		if (R_ShareLodErrors(f->grid, b)) {
			// Marked before it is pushed, so no other grid changes its errors afterwards or pushes
			// it again.
			b->lodFixed = 2;
			stack[depth++] = {b, start};  // every grid enters at most once: depth <= capacity
		}
	}
	ri.Hunk_FreeTempMemory(stack);
}

void R_FixSharedVertexLodError(void) {
	// The first unmarked grid of a group sets the values, and they spread from it to all grids it
	// touches, directly or through others. Starting at i + 1 is enough, as the grids before it
	// have been marked by then.
	for (int i = 0; i < s_worldData.numSurfaces; i++) {
		surfaceGrid_t *grid = R_SurfaceGrid(i);
		if (!grid || grid->lodFixed)
			continue;
		grid->lodFixed = 2;
		R_FixSharedVertexLodError_r(i + 1, grid);
	}
}

void R_MovePatchSurfacesToHunk(void) {
	for (int i = 0; i < s_worldData.numSurfaces; i++) {
		surfaceGrid_t *grid = R_SurfaceGrid(i);
		if (!grid)
			continue;
		// The structure already contains one vertex, so a 3 x 3 grid adds 8.
		const int64_t size = (int64_t)sizeof(surfaceGrid_t) + (int64_t)(grid->width * grid->height - 1) *
		                                                          sizeof(worldVertex_t);
		surfaceGrid_t *hunkgrid = (surfaceGrid_t *)R_HunkAlloc(size, "R_Y3_LoadSurfaces");
		memcpy(hunkgrid, grid, (size_t)size);
		// The copy above still has the old grid's pointers to its error arrays. Both are replaced
		// with hunk copies before the old grid is freed, or they would be left dangling.
		hunkgrid->widthLodError = (float *)R_HunkAlloc(grid->width * 4, "R_Y3_LoadSurfaces");
		memcpy(hunkgrid->widthLodError, grid->widthLodError, (size_t)grid->width * 4);
		hunkgrid->heightLodError = (float *)R_HunkAlloc(grid->height * 4, "R_Y3_LoadSurfaces");
		memcpy(hunkgrid->heightLodError, grid->heightLodError, (size_t)grid->height * 4);
		R_FreeSurfaceGridMesh(grid);
		s_worldData.surfaces[i].data = &hunkgrid->surfaceKind;
	}
}

// ---- Leaf surfaces, the tree and the submodels ------------------------------------------------------

static void R_Y3_LoadMarkSurfaces(void) {
	// Leaves refer to surfaces through this list, so it needs the finished surface array and must
	// itself exist before the leaves are loaded.
	const int count = R_LumpCount(LUMP_LEAFSURFACES, 4, "R_Y3_LoadMarkSurfaces");
	const int *in = (const int *)R_Lump(LUMP_LEAFSURFACES).data;
	s_worldData.markSurfaces =
	    (worldSurface_t **)R_HunkAlloc((int64_t)count * sizeof(worldSurface_t *), "R_Y3_LoadMarkSurfaces");
	s_worldData.numMarkSurfaces = count;
	for (int i = 0; i < count; i++) {
		if (in[i] < 0 || in[i] >= s_worldData.numSurfaces)
			ri.Error(ERR_DROP, "R_Y3_LoadMarkSurfaces(): bad surface number %i in %s", in[i], s_worldData.name);
		s_worldData.markSurfaces[i] = &s_worldData.surfaces[in[i]];
	}
}

// Sets every node's and leaf's parent from the root down, with a stack of its own (a deep
// tree must not exhaust the program's); a node reached twice makes no tree.
static void R_SetParent(worldNode_t *root) {
	// Counts leaves too. As a node is pushed only when first seen, a stack of this size cannot
	// overflow.
	const int total = s_worldData.numNodes;
	worldNode_t **stack = (worldNode_t **)ri.Hunk_AllocateTempMemory((int)(total * sizeof(worldNode_t *)));
	int depth = 0;
	stack[depth++] = root;
	byte *seen = (byte *)ri.Hunk_AllocateTempMemory(total);
	memset(seen, 0, (size_t)total);
	// The root counts as seen, so a child that leads back to it is caught like any other loop.
	seen[root - s_worldData.nodes] = 1;
	while (depth > 0) {
		worldNode_t *node = stack[--depth];
		// Decision nodes are the ones with contents -1; anything else is a leaf and has no
		// children to follow.
		if (node->contents != -1)
			continue;
		for (worldNode_t *child : node->children) {
			const int index = (int)(child - s_worldData.nodes);
			if (seen[index]) {
				// Temporary memory is given back in the reverse order of its allocation, here
				// before the error as well as at the normal end.
				ri.Hunk_FreeTempMemory(seen);
				ri.Hunk_FreeTempMemory(stack);
				ri.Error(ERR_DROP, "R_Y3_LoadNodesAndLeafs(): node %i is reached twice in %s", index, s_worldData.name);
			}
			seen[index] = 1;
			child->parent = node;
			stack[depth++] = child;
		}
	}
	ri.Hunk_FreeTempMemory(seen);
	ri.Hunk_FreeTempMemory(stack);
}

static void R_Y3_LoadNodesAndLeafs(void) {
	const char *step = "R_Y3_LoadNodesAndLeafs";
	const int numNodes = R_LumpCount(LUMP_NODES, sizeof(bspNode_t), step);
	const int numLeafs = R_LumpCount(LUMP_LEAFS, sizeof(bspLeaf_t), step);
	if (numNodes < 1 || numLeafs < 1)
		ri.Error(ERR_DROP, "%s(): %s has no nodes or leaves", step, s_worldData.name);
	const bspNode_t *in = (const bspNode_t *)R_Lump(LUMP_NODES).data;
	const bspLeaf_t *inLeaf = (const bspLeaf_t *)R_Lump(LUMP_LEAFS).data;
	// One array holds the decision nodes first and the leaves after them, so leaf n is element
	// numNodes + n. R_Y3_LoadVisibility finds the leaves the same way.
	worldNode_t *out = (worldNode_t *)R_HunkAlloc((int64_t)(numNodes + numLeafs) * sizeof(worldNode_t), step);
	s_worldData.nodes = out;
	s_worldData.numNodes = numNodes + numLeafs;
	s_worldData.numDecisionNodes = numNodes;

	for (int i = 0; i < numNodes; i++, in++, out++) {
		for (int k = 0; k < 3; k++) {
			out->mins[k] = (float)in->mins[k];
			out->maxs[k] = (float)in->maxs[k];
		}
		if (in->planeNum < 0 || in->planeNum >= s_worldData.numPlanes)
			ri.Error(ERR_DROP, "%s(): node %i has a bad plane %i in %s", step, i, in->planeNum, s_worldData.name);
		out->plane = &s_worldData.planes[in->planeNum];
		out->contents = -1;
		for (int j = 0; j < 2; j++) {
			const int p = in->children[j];
			// A negative child is a leaf, counted down from -1: -1 is leaf 0 and -5 is leaf 4.
			// Both kinds are checked against their own count before a pointer is made.
			if (p >= 0 ? p >= numNodes : -1 - (int64_t)p >= numLeafs)
				ri.Error(ERR_DROP, "%s(): node %i has a bad child %i in %s", step, i, p, s_worldData.name);
			out->children[j] = p >= 0 ? &s_worldData.nodes[p] : &s_worldData.nodes[numNodes + (-1 - p)];
		}
	}
	for (int i = 0; i < numLeafs; i++, inLeaf++, out++) {
		for (int k = 0; k < 3; k++) {
			out->mins[k] = (float)inLeaf->mins[k];
			out->maxs[k] = (float)inLeaf->maxs[k];
		}
		// contents is not written for a leaf; it only has to differ from the -1 of a decision
		// node, which zeroed memory provides.
		out->cluster = inLeaf->cluster;
		out->area = inLeaf->area;
		if (!R_RangeFits(inLeaf->firstLeafSurface, inLeaf->numLeafSurfaces, s_worldData.numMarkSurfaces))
			ri.Error(ERR_DROP, "%s(): leaf %i has bad leaf surfaces in %s", step, i, s_worldData.name);
		out->firstMarkSurface = s_worldData.markSurfaces + inLeaf->firstLeafSurface;
		out->numMarkSurfaces = inLeaf->numLeafSurfaces;
	}
	// Has to wait until all children are linked, as it follows the child pointers from the root.
	R_SetParent(s_worldData.nodes);
}

static void R_Y3_LoadSubmodels(void) {
	const char *step = "R_Y3_LoadSubmodels";
	const int count = R_LumpCount(LUMP_MODELS, sizeof(bspModel_t), step);
	// Model 0 has to exist because R_Y3_LoadLightGrid takes the grid's extent from its bounds.
	if (count < 1)
		ri.Error(ERR_DROP, "%s(): %s has no models", step, s_worldData.name);
	const bspModel_t *in = (const bspModel_t *)R_Lump(LUMP_MODELS).data;
	s_worldData.bmodels = (brushModel_t *)R_HunkAlloc((int64_t)count * sizeof(brushModel_t), step);
	for (int i = 0; i < count; i++, in++) {
		if (!R_RangeFits(in->firstSurface, in->numSurfaces, s_worldData.numSurfaces))
			ri.Error(ERR_DROP, "%s(): model %i has bad surfaces in %s", step, i, s_worldData.name);
		renderModel_t *model = R_AllocModel();
		if (!model)
			ri.Error(ERR_DROP, "R_Y3_LoadSubmodels: R_AllocModel() failed");
		brushModel_t *out = &s_worldData.bmodels[i];
		model->type = MOD_BRUSH;
		model->bmodel = out;
		// Brush models are registered under the names *0, *1 and so on, in file order.
		Com_sprintf(model->name, sizeof(model->name), "*%d", i);
		VectorCopy(in->mins, out->bounds[0]);
		VectorCopy(in->maxs, out->bounds[1]);
		out->firstSurface = s_worldData.surfaces + in->firstSurface;
		out->numSurfaces = in->numSurfaces;
	}
}

// ---- Visibility ---------------------------------------------------------------------------------------

static void R_Y3_LoadVisibility(void) {
	const char *step = "R_Y3_LoadVisibility";
	int leafClusters = 0;
	const worldNode_t *leaves = s_worldData.nodes + s_worldData.numDecisionNodes;
	const int numLeafs = s_worldData.numNodes - s_worldData.numDecisionNodes;
	for (int i = 0; i < numLeafs; i++) {
		// Finds the highest cluster any leaf uses, plus one. Negative clusters never raise it, so
		// leaves without a cluster do not count.
		if (leaves[i].cluster >= leafClusters)
			leafClusters = leaves[i].cluster + 1;
	}
	s_worldData.numClusters = leafClusters;

	const lumpView_t l = R_Lump(LUMP_VISIBILITY);
	if (l.length > 0) {
		if (l.length < 8)
			ri.Error(ERR_DROP, "%s(): funny lump size in %s", step, s_worldData.name);
		// The lump starts with two ints, the number of clusters and the bytes in a row; the rows
		// follow from byte 8. For 100 clusters a row needs at least 13 bytes, and the lump at
		// least 8 + 1300.
		const int clusters = ((const int *)l.data)[0], rowBytes = ((const int *)l.data)[1];
		// Every row must hold a bit for each cluster, and every row must lie in the lump.
		if (clusters < 0 || rowBytes < 0 || (int64_t)rowBytes * 8 < clusters ||
		    8 + (int64_t)clusters * rowBytes > l.length)
			ri.Error(ERR_DROP, "%s(): %s has %i clusters of %i bytes in a %i byte lump", step, s_worldData.name,
			         clusters, rowBytes, l.length);
		if (leafClusters > clusters)
			ri.Error(ERR_DROP, "%s(): a leaf of %s has cluster %i of %i", step, s_worldData.name, leafClusters - 1,
			         clusters);
		s_worldData.numClusters = clusters;
		s_worldData.clusterBytes = rowBytes;
		// Visibility data handed in through RE_SetWorldVisData is used in place, without a copy.
		// The cluster count and row size still come from this file's lump, so that data must have
		// the same layout.
		if (tr.externalVisData) {
			s_worldData.vis = tr.externalVisData;
		} else {
			byte *vis = (byte *)R_HunkAlloc((int64_t)clusters * rowBytes, step);
			memcpy(vis, l.data + 8, (size_t)clusters * rowBytes);
			s_worldData.vis = vis;
		}
	} else if (leafClusters > numLeafs) {
		// Without rows, a cluster beyond the leaf count has nothing to stand for, and would
		// size the all-visible row from one number of the file.
		ri.Error(ERR_DROP, "%s(): a leaf of %s has cluster %i of %i leaves", step, s_worldData.name, leafClusters - 1,
		         numLeafs);
	}
	// The all-visible row, long enough to stand in for any row of the map.
	const int64_t rowLength = std::max<int64_t>(leafClusters, s_worldData.clusterBytes);
	// Rounded up to a multiple of 64 bytes: 100 becomes 128.
	const int64_t novisBytes = (rowLength + 63) & ~(int64_t)63;
	s_worldData.novis = (byte *)R_HunkAlloc(novisBytes, step);
	memset(s_worldData.novis, 0xff, (size_t)novisBytes);
}

// ---- Entities and the light grid ------------------------------------------------------------------

static void R_Y3_LoadEntities(void) {
	// The default spacing, which stands unless a gridsize key replaces it. R_Y3_LoadLightGrid runs
	// after this loader for that reason.
	VectorSet(s_worldData.lightGridSize, 64, 64, 128);
	const lumpView_t l = R_Lump(LUMP_ENTITIES);
	// One byte more than the lump, for the terminator that the file need not contain.
	char *text = (char *)R_HunkAlloc((int64_t)l.length + 1, "R_Y3_LoadEntities");
	memcpy(text, l.data, (size_t)l.length);
	text[l.length] = '\0';
	s_worldData.entityString = text;
	s_worldData.entityParsePoint = text;

	// Parses with a pointer of its own, so entityParsePoint stays at the start for
	// RE_GetEntityToken. Only the first entity's keys are read; the loop ends at its closing
	// brace.
	const char *p = text;
	const char *token = COM_ParseExt(&p, true);
	if (!*token || *token != '{')
		return;
	char key[MAX_TOKEN_CHARS], value[MAX_TOKEN_CHARS];
	for (;;) {
		token = COM_ParseExt(&p, true);
		if (!*token || *token == '}')
			break;
		Y_strncpyz(key, token, sizeof(key));
		token = COM_ParseExt(&p, true);
		if (!*token || *token == '}')
			break;
		Y_strncpyz(value, token, sizeof(value));

		// Compares only the beginning of the key, so numbered keys such as remapshader2 match and
		// one map can hold several.
		const bool vertexRemap = !Y_strncmp(key, "vertexremapshader", 17);
		if (vertexRemap || !Y_strncmp(key, "remapshader", 11)) {
			// The value is "old;new" and is split in place at the semicolon. A value without one
			// ends the reading of keys altogether.
			char *semi = strchr(value, ';');
			if (!semi) {
				ri.Printf(PRINT_WARNING, vertexRemap ? "no semi colon in vertexshaderremap '%s'\n"
				                                     : "no semi colon in shaderremap '%s'\n",
				          value);
				break;
			}
			*semi = '\0';
			// Plain remaps always apply, vertex remaps only while vertex lighting is really in
			// use.
			if (!vertexRemap || (r_vertexLight->integer && tr.vertexLightingAllowed))
				RE_RemapShader(value, semi + 1, "0");
			continue;
		}
		if (!Y_stricmp(key, "gridsize")) {
			char *parts[3] = {nullptr, nullptr, nullptr};
			// Missing numbers become 0, which R_Y3_LoadLightGrid treats as an unusable grid.
			Com_Split(value, parts, 3, ' ');
			for (int i = 0; i < 3; i++)
				s_worldData.lightGridSize[i] = parts[i] ? Y_atof(parts[i]) : 0.0f;
		}
	}
}

static void R_Y3_LoadLightGrid(void) {
	worldData_t *w = &s_worldData;
	const lumpView_t l = R_Lump(LUMP_LIGHTGRID);
	// Stays null on every mismatch, which costs the map its light grid but does not stop the load.
	w->lightGridData = nullptr;
	// A size that is not a positive number, or a grid whose point count does not fit in
	// numbers, matches no lump.
	bool usable = true;
	int64_t points = 1;
	for (int i = 0; i < 3; i++) {
		const float size = w->lightGridSize[i];
		if (!std::isfinite(size) || !(size > 0.0f)) {
			usable = false;
			w->lightGridInverseSize[i] = 0.0f;
			continue;
		}
		w->lightGridInverseSize[i] = 1.0f / size;
		// Grid points lie on whole multiples of the spacing inside the world's bounds. From -100
		// to 200 at a spacing of 64, the origin is -64 and the last point 192, which makes 256 /
		// 64 + 1 = 5 points.
		const double origin = size * ceil(w->bmodels[0].bounds[0][i] / size);
		const double maxs = size * floor(w->bmodels[0].bounds[1][i] / size);
		const double bound = (maxs - origin) * w->lightGridInverseSize[i] + 1.0;
		w->lightGridOrigin[i] = (float)origin;
		if (!std::isfinite(bound) || bound < 1.0 || bound > INT32_MAX) {
			usable = false;
			w->lightGridBounds[i] = 0;
			continue;
		}
		w->lightGridBounds[i] = (int)bound;
		if (usable) {
			points *= w->lightGridBounds[i];
			// Checked after every factor, so points never exceeds the lump length when it is
			// multiplied again and the product fits in 64 bits.
			if (points > l.length)
				usable = false;
		}
	}
	if (!usable || points * LIGHTGRID_POINT_BYTES != l.length) {
		ri.Printf(PRINT_WARNING, "light grid mismatch\n");
		return;
	}
	w->lightGridData = (byte *)R_HunkAlloc(l.length, "R_Y3_LoadLightGrid");
	memcpy(w->lightGridData, l.data, (size_t)l.length);
	for (int64_t i = 0; i < points; i++) {
		byte *p = w->lightGridData + i * LIGHTGRID_POINT_BYTES;
		// A point starts with two colours of three bytes each. The shift works on four bytes, so
		// each colour goes through a copy and the fourth result is dropped; written in place, it
		// would change the byte that follows. The other bytes of the point stay as they are.
		byte c[4] = {p[0], p[1], p[2], p[3]};
		R_ColorShiftLightingBytes(c, c);
		p[0] = c[0], p[1] = c[1], p[2] = c[2];
		byte d[4] = {p[3], p[4], p[5], p[6]};
		R_ColorShiftLightingBytes(d, d);
		p[3] = d[0], p[4] = d[1], p[5] = d[2];
	}
}

static void R_Y3_LoadAdvertisements(void) {
	const lumpView_t l = R_Lump(LUMP_ADVERTISEMENTS);
	if (l.length % sizeof(bspAdvertisement_t))
		ri.Error(ERR_DROP, "R_Y3_LoadAdvertisements: funny lump size in %s", s_worldData.name);
	const int count = l.length / (int)sizeof(bspAdvertisement_t);
	s_worldData.numAdvertisements = 0;
	// Too many advertisements means none at all: the count stays 0 and the map still loads. Below
	// the limit the records fit the fixed array in s_worldData.
	if (count > MAX_WORLD_ADVERTISEMENTS) {
		ri.Printf(PRINT_ALL, "R_Y3_LoadAdvertisements: count > Y3_MAX_MAP_ADVERTISEMENTS\n");
		return;
	}
	memcpy(s_worldData.advertisements, l.data, (size_t)l.length);
	// The names come from the file and may lack a terminator, so the last byte is forced to zero.
	for (int i = 0; i < count; i++)
		s_worldData.advertisements[i].model[sizeof(s_worldData.advertisements[i].model) - 1] = '\0';
	s_worldData.numAdvertisements = count;
}

// ---- The load ---------------------------------------------------------------------------------------

static void R_Y3_LoadShaders(void) {
	const int count = R_LumpCount(LUMP_SHADERS, sizeof(worldShader_t), "R_Y3_LoadShaders");
	s_worldData.shaders = (worldShader_t *)R_HunkAlloc((int64_t)count * sizeof(worldShader_t), "R_Y3_LoadShaders");
	// The records are kept just as the file stores them; ShaderForShaderNum later looks names up
	// in this copy.
	memcpy(s_worldData.shaders, R_Lump(LUMP_SHADERS).data, (size_t)count * sizeof(worldShader_t));
	s_worldData.numShaders = count;
	// One stock map names a crate texture that does not exist; its neighbour does.
	if (count == 86 && !Y_stricmp(s_worldData.baseName, "vordi4b") &&
	    crc32_buffer((const byte *)s_worldData.shaders, (unsigned)(count * sizeof(worldShader_t))) == 0x1593623C &&
	    !memcmp(s_worldData.shaders[72].shader, "textures/vordi4/crate1_top3", 28))
		s_worldData.shaders[72].shader[26] = '2';
}

// The header and the lump directory: every lump inside the file.
static void R_CheckHeader(const char *name, int version) {
	// Must be set before the length test, which allows 8 bytes ahead of the directory and 8 for
	// each lump in it.
	numLumps = version == BSP_VERSION_OLD ? HEADER_LUMPS_OLD : HEADER_LUMPS;
	if (fileLength < 8 + 8 * numLumps)
		ri.Error(ERR_DROP, "RE_LoadWorldMap: %s is too short for its header", name);
	const bspHeader_t *header = (const bspHeader_t *)fileBase;
	for (int i = 0; i < numLumps; i++) {
		const bspLump_t &l = header->lumps[i];
		// Adding in 64 bits keeps a large offset plus a large length from wrapping round to a
		// value inside the file.
		if (l.fileofs < 0 || l.filelen < 0 || (int64_t)l.fileofs + l.filelen > fileLength)
			ri.Error(ERR_DROP, "RE_LoadWorldMap: %s has lump %i outside the file", name, i);
		// The loaders read lumps directly as arrays of ints and structures, which need four-byte
		// alignment.
		if (l.fileofs & 3)
			ri.Error(ERR_DROP, "RE_LoadWorldMap: %s has lump %i at an unaligned offset", name, i);
	}
}

void RE_LoadWorldMap(const char *name) {
	// The flag is raised before the file is even read, so a load that failed also blocks another
	// one until the flag is cleared.
	if (tr.worldMapLoaded)
		ri.Error(ERR_DROP, "ERROR: attempted to redundantly load world map");
	VectorSet(tr.sunDirection, 0.45f, 0.3f, 0.9f);
	VectorNormalize(tr.sunDirection);
	tr.worldMapLoaded = true;

	void *buffer = nullptr;
	const int length = ri.FS_ReadFile(name, &buffer);
	if (!buffer || length < 0)
		ri.Error(ERR_DROP, "%s: %s not found", "RE_LoadWorldMap", name);

	tr.mapLoading = true;
	// Without tr.world, RE_GetEntityToken returns nothing, so no half-loaded map can be seen
	// through it.
	tr.world = nullptr;
	memset(&s_worldData, 0, sizeof(s_worldData));
	Y_strncpyz(s_worldData.name, name, sizeof(s_worldData.name));
	COM_StripExtension(COM_SkipPath(s_worldData.name), s_worldData.baseName, sizeof(s_worldData.baseName));
	fileBase = (const byte *)buffer;
	fileLength = length;
	// A drop error from here on leaves the buffer to the engine's recovery, which clears
	// the temporary memory it came from.

	if (length < 8)
		ri.Error(ERR_DROP, "RE_LoadWorldMap: %s is too short for its header", name);
	// The length test just above makes this read possible; the rest of the header is not touched
	// until R_CheckHeader has run.
	const int version = ((const bspHeader_t *)fileBase)->version;
	if (version != BSP_VERSION_OLD && version != BSP_VERSION) {
		if (version == 38 && rb_library.y2MapMessage)
			ri.Error(ERR_DROP, "RE_LoadWorldMap: Y2 maps not yet supported");
		ri.Error(ERR_DROP, "%s: %s has unsupported version number (%i)", "RE_LoadWorldMap", name, version);
	}
	R_CheckHeader(name, version);
	if (version == BSP_VERSION)
		R_Y3_LoadAdvertisements();

	// Fogs and nodes need the planes, surfaces need shaders, lightmap scale and fog count, leaf
	// surfaces need the surfaces, leaves need the leaf surfaces, visibility needs the leaves, and
	// the light grid needs both model 0 and the entity keys.
	R_Y3_LoadShaders();
	const lumpView_t lightmaps = R_Lump(LUMP_LIGHTMAPS);
	R_Y3_LoadLightmaps(lightmaps.data, lightmaps.length);
	R_Y3_LoadPlanes();
	R_Y3_LoadFogs();
	R_Y3_LoadSurfaces();
	R_Y3_LoadMarkSurfaces();
	R_Y3_LoadNodesAndLeafs();
	R_Y3_LoadSubmodels();
	R_Y3_LoadVisibility();
	R_Y3_LoadEntities();
	R_Y3_LoadLightGrid();

	// Comes after all loaders, when the surfaces have their final data on the hunk.
	R_BuildWorldVBO(s_worldData.surfaces, s_worldData.numSurfaces);
	tr.mapLoading = false;
	tr.world = &s_worldData;
	// Cleared before the buffer is freed, so it never points at released memory.
	fileBase = nullptr;
	ri.FS_FreeFile(buffer);
}

// Keeps only the pointer, so the data must outlive the world that uses it. It takes effect at the
// next load, when R_Y3_LoadVisibility looks at it.
void RE_SetWorldVisData(const byte *vis) {
	tr.externalVisData = vis;
}

bool RE_GetEntityToken(char *buffer, int size) {
	// Emptied first, so a caller that gets false finds an empty string and not an old token.
	if (size > 0 && buffer)
		buffer[0] = '\0';
	if (!tr.world || !s_worldData.entityString)
		return false;
	const char *token = COM_Parse(&s_worldData.entityParsePoint);
	if (size > 0 && buffer)
		Y_strncpyz(buffer, token, size);
	// The end is a null parse point together with an empty token; an empty quoted string before
	// the end still returns true. Reaching it rewinds to the start, so the next call reads the
	// entities from the beginning.
	if (!s_worldData.entityParsePoint && !token[0]) {
		s_worldData.entityParsePoint = s_worldData.entityString;
		return false;
	}
	return true;
}

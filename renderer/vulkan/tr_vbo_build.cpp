// tr_vbo_build.cpp: the static world buffer's build at a map load, shared by both
// libraries: two passes over the world's surfaces (count what qualifies, then tessellate
// each surface once through its handler, in shader order) and each batch appended with
// its stages' colours and coordinates computed once to the build buffer (VBO_PushData).
// A file of its own in the shared back-end library, so that hosts with a VBO_PushData of
// their own (the null library, test recorders) link the rest without it.

#include <cstdlib>

#include "renderer/vulkan/tr_vbo.h"

// ---- Appending to the build ---------------------------------------------------------------------------

// The block of the batch's shader at the build's next free byte: indexes, positions,
// normals, then each stage's colours and coordinate sets.
static void VBO_LayOut(renderShader_t *shader) {
	const int verts = shader->vboTotalVertexes;
	shader->vboIndexOffset = world_vbo.vertexOffset;
	shader->vboPositionOffset = shader->vboIndexOffset + shader->vboTotalIndexes * 4;
	shader->vboNormalOffset = shader->vboPositionOffset + verts * 16;
	int offset = shader->vboNormalOffset + verts * 16;
	const int count = VBO_StageCount(shader);
	for (int i = 0; i < count; i++) {
		renderStage_t *stage = shader->stages[i];
		stage->vboColorOffset = offset;
		offset += verts * 4;
		for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++) {
			if (stage->vertexInputs & (VINPUT_TEXCOORD0 << t)) {
				stage->vboTexOffset[t] = offset;
				offset += verts * 8;
			}
		}
	}
	world_vbo.vertexOffset = shader->vboPositionOffset + verts * (32 + shader->vboStageBytes);
	shader->vboPushedVertexes = shader->vboPushedIndexes = 0;
}

// Copies length bytes to offset of the build buffer, a drop error with the message when
// they would pass end (the build buffer's size, or the end of the array they belong to).
static void VBO_Copy(int offset, const void *data, int length, int end, const char *message) {
	if (offset < 0 || length < 0 || (int64_t)offset + length > end || end > world_vbo.vertexSize)
		ri.Error(ERR_DROP, "%s", message);
	if (length)
		memcpy(world_vbo.vertexData + offset, data, (size_t)length);
}

void VBO_PushData(int n, shaderCommands_t *input) {
	renderShader_t *shader = input->shader;
	if (n < 1 || n > world_vbo.itemCount || !world_vbo.vertexData || !shader->vboStatic)
		ri.Error(ERR_DROP, "Invalid VBO surface count");
	if (shader->vboIndexOffset == -1 || shader->vboPositionOffset == -1)
		VBO_LayOut(shader);
	vboItem_t *item = &world_vbo.surfaceItems[n];
	const int numIndexes = input->numIndexes, numVertexes = input->numVertexes;
	const int pushedVertexes = shader->vboPushedVertexes, pushedIndexes = shader->vboPushedIndexes;
	// Each array of the block ends where the shader's counted totals end: an item that
	// brings more than was counted is refused before it reaches the next array.
	const int totalVertexes = shader->vboTotalVertexes;
	if (pushedVertexes + numVertexes > totalVertexes)
		ri.Error(ERR_DROP, "Vertex overflow");

	for (int i = 0; i < numIndexes; i++)
		input->indexes[i] += (uint32_t)pushedVertexes;
	if (item->firstIndex == -1) {
		item->firstIndex = pushedIndexes;
		item->softStart = world_vbo.softOffset;
	}
	const int indexBytes = numIndexes * 4;
	VBO_Copy(shader->vboIndexOffset + pushedIndexes * 4, input->indexes, indexBytes,
	         shader->vboIndexOffset + shader->vboTotalIndexes * 4, "Index0 overflow");
	if ((int64_t)world_vbo.softOffset + indexBytes > world_vbo.softSize)
		ri.Error(ERR_DROP, "Index1 overflow");
	memcpy(world_vbo.softIndexes + world_vbo.softOffset, input->indexes, (size_t)indexBytes);
	world_vbo.softOffset += indexBytes;

	VBO_Copy(shader->vboPositionOffset + pushedVertexes * 16, input->xyz, numVertexes * 16,
	         shader->vboPositionOffset + totalVertexes * 16, "Vertex overflow");
	VBO_Copy(shader->vboNormalOffset + pushedVertexes * 16, input->normal, numVertexes * 16,
	         shader->vboNormalOffset + totalVertexes * 16, "Normals overflow");
	item->indexCount += numIndexes;
	item->vertexCount += numVertexes;

	const int count = VBO_StageCount(shader);
	for (int i = 0; i < count; i++) {
		const renderStage_t *stage = shader->stages[i];
		R_ComputeColors(stage);
		VBO_Copy(stage->vboColorOffset + pushedVertexes * 4, input->colors, numVertexes * 4,
		         stage->vboColorOffset + totalVertexes * 4, "Vertex overflow");
		for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++) {
			if (!(stage->vertexInputs & (VINPUT_TEXCOORD0 << t)))
				continue;
			input->texCoordPtr[t] = input->texCoords;
			R_ComputeTexCoords(t, &stage->bundle[t]);
			VBO_Copy(stage->vboTexOffset[t] + pushedVertexes * 8, input->texCoordPtr[t], numVertexes * 8,
			         stage->vboTexOffset[t] + totalVertexes * 8, "Vertex overflow");
		}
	}
	shader->vboPushedVertexes += numVertexes;
	shader->vboPushedIndexes += numIndexes;
}

// ---- The build -------------------------------------------------------------------------------------------

// The counts a qualifying surface adds, or false for one that never goes to the buffer.
static bool VBO_SurfaceCounts(const worldSurface_t *surf, int *vertexes, int *indexes) {
	if (!surf->data || !surf->shader)
		return false;
	switch (*surf->data) {
	case SK_FACE: {
		const surfaceFace_t *face = (const surfaceFace_t *)surf->data;
		*vertexes = face->numPoints;
		*indexes = face->numIndices;
		return true;
	}
	case SK_TRIANGLES: {
		const surfaceTriangles_t *tri = (const surfaceTriangles_t *)surf->data;
		*vertexes = tri->numVerts;
		*indexes = tri->numIndexes;
		return true;
	}
	case SK_GRID: {
		surfaceGrid_t *grid = (surfaceGrid_t *)surf->data;
		RB_SurfaceGridEstimate(grid, &grid->vboExpectedVertexes, &grid->vboExpectedIndexes);
		*vertexes = grid->vboExpectedVertexes;
		*indexes = grid->vboExpectedIndexes;
		return true;
	}
	default:
		return false;
	}
}

static int *VBO_ItemField(worldSurface_t *surf) {
	switch (*surf->data) {
	case SK_FACE: return &((surfaceFace_t *)surf->data)->vboItemIndex;
	case SK_TRIANGLES: return &((surfaceTriangles_t *)surf->data)->vboItemIndex;
	case SK_GRID: return &((surfaceGrid_t *)surf->data)->vboItemIndex;
	default: return nullptr;
	}
}

static int VBO_Round32(int64_t bytes) {
	return (int)((bytes + 31) & ~(int64_t)31);
}

int VBO_BuildWorld(worldSurface_t *surfaces, int numSurfaces, int (*isStatic)(renderShader_t *)) {
	if (!r_vbo || !r_vbo->integer)
		return 0;
	if (glConfig.numTextureUnits < 3) {
		ri.Printf(PRINT_WARNING, "... not enough texture units for VBO\n");
		return 0;
	}
	VBO_Cleanup();
	tess.numVertexes = tess.numIndexes = 0;

	// First pass: items and counts.
	int items = 0;
	int64_t totalVertexes = 0, totalIndexes = 0, vertexBytes = 0;
	for (int i = 0; i < numSurfaces && surfaces; i++) {
		worldSurface_t *surf = &surfaces[i];
		int vertexes = 0, indexes = 0;
		if (!surf->data || !VBO_ItemField(surf) || !surf->shader ||
		    !(isStatic ? isStatic(surf->shader) : isStaticShader(surf->shader)))
			continue;
		if (!VBO_SurfaceCounts(surf, &vertexes, &indexes))
			continue;
		*VBO_ItemField(surf) = ++items;
		surf->shader->vboTotalVertexes += vertexes;
		surf->shader->vboTotalIndexes += indexes;
		totalVertexes += vertexes;
		totalIndexes += indexes;
		vertexBytes += (int64_t)vertexes * (surf->shader->vboStageBytes + 32);
	}
	if (!numSurfaces || !items) {
		ri.Printf(PRINT_VERBOSE, "...no static surfaces for VBO\n");
		return 0;
	}
	const int64_t bufferBytes = (int64_t)VBO_Round32(vertexBytes) + VBO_Round32(totalIndexes * 4);
	if (bufferBytes > INT32_MAX / 2)
		ri.Error(ERR_DROP, "Invalid VBO surface count");

	world_vbo.surfaceItems = (vboItem_t *)ri.Hunk_Alloc((int)sizeof(vboItem_t) * (items + 1), h_low);
	world_vbo.itemQueue = (int *)ri.Hunk_Alloc((int)sizeof(int) * (items + 1), h_low);
	world_vbo.itemCount = items;
	world_vbo.queueLength = 0;
	ri.Printf(PRINT_VERBOSE, "...found %i VBO surfaces (%i vertexes, %i indexes)\n", items, (int)totalVertexes,
	          (int)totalIndexes);
	world_vbo.vertexSize = (int)bufferBytes;
	world_vbo.vertexData = (byte *)ri.Hunk_AllocateTempMemory(world_vbo.vertexSize);
	world_vbo.vertexOffset = 0;
	world_vbo.softSize = VBO_Round32(totalIndexes * 4);
	world_vbo.softIndexes = (byte *)ri.Hunk_Alloc(world_vbo.softSize, h_low);
	world_vbo.softOffset = 0;
	// Each run of a batch is at least one queued item, and the queue holds at most every
	// item once: one range an item (and one more) always suffices, duplicates included.
	world_vbo.rangeSize = items + 1;
	world_vbo.ranges = (vboRange_t *)ri.Hunk_Alloc((int)sizeof(vboRange_t) * world_vbo.rangeSize, h_low);
	world_vbo.rangeCount = 0;
	worldSurface_t **list = (worldSurface_t **)ri.Hunk_AllocateTempMemory((int)sizeof(worldSurface_t *) * items);

	// Second pass: the items in shader order.
	int listed = 0;
	for (int i = 0; i < numSurfaces; i++) {
		worldSurface_t *surf = &surfaces[i];
		const int *field = surf->data ? VBO_ItemField(surf) : nullptr;
		if (!field || !*field)
			continue;
		if (listed == items)
			ri.Error(ERR_DROP, "Invalid VBO surface count");
		list[listed++] = surf;
	}
	if (listed != items)
		ri.Error(ERR_DROP, "Invalid VBO surface count");
	qsort(list, (size_t)items, sizeof(list[0]), surfSortFunc);

	// Tessellation outside any view, as the world entity.
	memset(&backEnd.viewParams, 0, sizeof(backEnd.viewParams));
	backEnd.drawEntity = &tr.worldEntity;
	backEnd.entityOrientation = backEnd.viewParams.world;
	tess.numVertexes = tess.numIndexes = 0;
	for (int k = 0; k < items; k++) {
		worldSurface_t *surf = list[k];
		const int n = k + 1;
		*VBO_ItemField(surf) = n;
		world_vbo.surfaceItems[n] = {-1, -1, 0, 0};
		RB_BeginSurface(surf->shader, 0);
		tess.allowVBO = 0;
		const int kind = *surf->data;
		if (kind != SK_FACE && kind != SK_GRID && kind != SK_TRIANGLES)
			ri.Error(ERR_DROP, "Unexpected surface type");
		rb_surfaceTable[kind](surf->data);
		VBO_PushData(n, &tess);
		if (kind == SK_GRID) {
			const surfaceGrid_t *grid = (const surfaceGrid_t *)surf->data;
			const vboItem_t &item = world_vbo.surfaceItems[n];
			if (item.vertexCount != grid->vboExpectedVertexes || item.indexCount != grid->vboExpectedIndexes)
				ri.Error(ERR_DROP, "Unexpected grid vertexes/indexes count");
		}
		tess.numVertexes = tess.numIndexes = 0;
	}

	ri.Hunk_FreeTempMemory(list);
	return 1;
}

void VBO_FreeBuildData(void) {
	if (world_vbo.vertexData)
		ri.Hunk_FreeTempMemory(world_vbo.vertexData);
	world_vbo.vertexData = nullptr;
}

void VBO_ForgetItems(worldSurface_t *surfaces, int numSurfaces) {
	for (int i = 0; i < numSurfaces && surfaces; i++) {
		int *field = surfaces[i].data ? VBO_ItemField(&surfaces[i]) : nullptr;
		if (field)
			*field = 0;
	}
}

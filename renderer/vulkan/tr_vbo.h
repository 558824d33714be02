// tr_vbo.h: the static world vertex buffer. At a map load every world surface whose shader
// makes the same vertex data in every frame is tessellated once, with its stages' colours
// and texture coordinates, into one device-local buffer of one block per shader (indexes,
// positions, normals, then per stage its colours and coordinate sets). While drawing, the
// surface handlers only queue such a surface's item number; the batch's queue is sorted
// and merged into index ranges drawn from the buffer, and runs too short to be worth a
// draw of their own have their indexes streamed into one list.
//
// The record, the shader rules, the queue and its runs, and the build (VBO_PushData among
// it, declared in tr_tess.h) are shared by both libraries (tr_vbo.cpp); each library
// uploads the build and draws the runs its own way (vk_vbo.cpp, the OpenGL tr_gl_vbo.cpp).
#pragma once

#include "renderer/vulkan/tr_tess.h"

// Merged runs of at least this many indexes are drawn straight from the buffer.
constexpr int VBO_MIN_RANGE_INDEXES = 320;

struct vboItem_t {
	int firstIndex;   // within its shader's index array; -1 until its first data arrives
	int softStart;    // byte offset of its indexes in softIndexes; -1 until then
	int indexCount;
	int vertexCount;
};

struct vboRange_t {
	int firstIndex;
	int indexCount;
};

struct worldVBO_t {
	byte *vertexData;        // the build buffer (temporary memory); null outside the build
	int vertexOffset;        // its next free byte
	int vertexSize;          // its size, and the device buffer's
	byte *softIndexes;       // every item's indexes again, for the streamed short runs
	int softOffset;
	int softSize;
	int runIndexCount;       // the current batch's short-run list
	uint32_t runOffset;      // where that list lies in the frame's geometry buffer
	vboRange_t *ranges;      // the current batch's ranges drawn from the buffer
	int rangeCount;
	int rangeSize;           // room in ranges: one run per item, and one more
	vboItem_t *surfaceItems; // numbered from 1; entry 0 stands for no item
	int itemCount;
	int *itemQueue;          // the current batch's item numbers (room for itemCount + 1)
	int queueLength;
};
extern worldVBO_t world_vbo;

// 1 when the shader qualifies (cached in vboStatic; a rejection is examined again at the
// shader's next surface): no sky, remap or deforms, 1 to 8 passes, and only stages whose
// colours and coordinates stay the same in every frame. Sets vboStageBytes.
int isStaticShader(renderShader_t *shader);
// The stages of a static shader that hold data in the buffer: up to numPasses, ending at
// the first missing or inactive one.
int VBO_StageCount(const renderShader_t *shader);
// Zeroes the record and clears every registered shader's static fields.
void VBO_Cleanup(void);

// The batch's queue: VBO_QueueItem appends (a full queue is the drop error "VBO queue
// overflow"), VBO_ClearQueue empties it. VBO_Flush draws a pending static-buffer batch and
// reopens it for the same shader and fog; VBO_UnBind only forgets that the batch is one.
void VBO_QueueItem(int itemIndex);
void VBO_ClearQueue(void);
void VBO_Flush(void);
void VBO_UnBind(void);

// Sorts a[0..last] ascending: a quicksort around the middle element that leaves ranges of
// at most 32 entries to an insertion sort.
void qsort_int(int *a, int last);
// Orders world surfaces by the address of their shader record (qsort comparator over
// worldSurface_t pointers), so that the surfaces of one shader lie together.
int surfSortFunc(const void *a, const void *b);

// Sorts the batch's queue and merges consecutive items into runs: a run of at least
// VBO_MIN_RANGE_INDEXES indexes becomes one entry of ranges (at most rangeSize), each item
// of a shorter one goes to shortItem in queue order.
void VBO_GatherRuns(void (*shortItem)(const vboItem_t &item));

// VBO_PushData (tr_tess.h): appends the batch's geometry and its stages' colours and
// coordinates to the build for an item (laying out the shader's block at its first push).
// Writing past the shader's counted totals or the build buffer is a drop error
// ("Index0 overflow", "Index1 overflow", "Vertex overflow", "Normals overflow").

// The build of a map load: 1 with world_vbo.vertexData holding vertexSize bytes (each
// shader's block: its indexes, positions, normals, then its stages' arrays) and
// softIndexes every item's indexes in item order, each item's softStart its byte offset
// there; 0 when nothing is built (r_vbo 0, too few texture units, no static surface).
// isStatic, when given, stands for isStaticShader: the library's own rules, which call it.
int VBO_BuildWorld(worldSurface_t *surfaces, int numSurfaces, int (*isStatic)(renderShader_t *shader));
// Releases the build buffer after the upload.
void VBO_FreeBuildData(void);
// Clears every surface's item number (after a failed upload the world draws without it).
void VBO_ForgetItems(worldSurface_t *surfaces, int numSurfaces);

// ---- The Vulkan library's side (vk_vbo.cpp) ------------------------------------------------------

// Turns the batch's queue into ranges and the streamed short-run list.
void VBO_PrepareQueues(void);
// Records the draws of the prepared ranges and short-run list.
void VBO_RenderIBOItems(void);
// Creates and fills the device buffer through a staging copy (releasing an earlier one).
int vk_alloc_vbo(const byte *data, int size);
void vk_release_vbo(void);

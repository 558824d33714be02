// batch_recorder.h: the library side of the batch for tests and fuzz targets that link the
// shared back end with no device: beginning and ending a batch, the fixed-pipeline shapes,
// the flare pool and the static world buffer's pushes are recorded instead of drawn.
#pragma once

#include <vector>

#include "renderer/vulkan/tr_tess.h"

namespace batchrec {

struct FixedDraw {
	fixedShape_t shape;
	int numVertexes, numIndexes;
	std::vector<std::vector<float>> xyz;     // each vertex's position
	std::vector<std::vector<int>> colors;    // and its colour in tess.colors
};

struct Flare {
	void *surface;
	int fogNum;
	float point[3], color[3], normal[3];
};

struct Push {
	int item, numVertexes, numIndexes;
};

struct Recorded {
	int flushes = 0;                 // RB_EndSurface calls
	int flushedIndexes = 0;          // the indexes those calls found in the batch
	std::vector<FixedDraw> fixed;
	std::vector<Flare> flares;
	std::vector<Push> pushes;
};
extern Recorded recorded;

// Forgets what was recorded.
void Reset();

}  // namespace batchrec

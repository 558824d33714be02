// batch_recorder.cpp: the recording batch of batch_recorder.h.
#include "batch_recorder.h"

namespace batchrec {

// Stands in for the drawing end of the batch: the functions below copy what tess or their
// arguments hold into this one object, which keeps adding up until Reset.
Recorded recorded;

void Reset() {
	recorded = Recorded();
}

}  // namespace batchrec

using batchrec::recorded;

void RB_BeginSurface(renderShader_t *shader, int fogNum) {
	tess.shader = shader;
	tess.fogNum = fogNum;
	tess.numVertexes = tess.numIndexes = 0;
}

void RB_EndSurface(void) {
	recorded.flushes++;
	// Read before the next line clears the count; ending an empty batch still counts as a flush.
	recorded.flushedIndexes += tess.numIndexes;
	tess.numVertexes = tess.numIndexes = 0;
}

void RB_DrawFixedShape(fixedShape_t shape) {
	batchrec::FixedDraw d;
	d.shape = shape;
	d.numVertexes = tess.numVertexes;
	d.numIndexes = tess.numIndexes;
	// Copied by value, since tess is refilled later. The counts stay as they are, so a following
	// RB_EndSurface still adds these indexes to flushedIndexes.
	for (int i = 0; i < tess.numVertexes; i++) {
		d.xyz.push_back({tess.xyz[i][0], tess.xyz[i][1], tess.xyz[i][2]});
		d.colors.push_back({tess.colors[i][0], tess.colors[i][1], tess.colors[i][2], tess.colors[i][3]});
	}
	recorded.fixed.push_back(d);
}

void RB_AddFlare(void *surface, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal) {
	batchrec::Flare f = {surface, fogNum, {point[0], point[1], point[2]}, {color[0], color[1], color[2]},
	                     {normal[0], normal[1], normal[2]}};
	recorded.flares.push_back(f);
}

void VBO_PushData(int itemIndex, shaderCommands_t *input) {
	recorded.pushes.push_back({itemIndex, input->numVertexes, input->numIndexes});
}

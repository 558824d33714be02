// cm_capsule.cpp: tests against the temporary capsule model (handle 254). The sphere and
// cylinder sweeps that these need are not built yet: until they are, a capsule target
// blocks nothing and every test leaves the trace as it found it (fraction 1). A capsule
// as the moving shape against brushes is handled in cm_trace.cpp and works.
#include "collision/cm_local.h"

void CM_TestCapsuleInCapsule(traceWork_t *tw, clipHandle_t model) {
	(void)tw;
	(void)model;
}

void CM_TestBoundingBoxInCapsule(traceWork_t *tw, clipHandle_t model) {
	(void)tw;
	(void)model;
}

void CM_TraceCapsuleThroughCapsule(traceWork_t *tw, clipHandle_t model) {
	(void)tw;
	(void)model;
}

void CM_TraceBoundingBoxThroughCapsule(traceWork_t *tw, clipHandle_t model) {
	(void)tw;
	(void)model;
}

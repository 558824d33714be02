// vk_depth.cpp: the Vulkan library's depth convention for the front end's views: depth is
// reversed (the near plane maps to 1, the far plane to 0; the depth buffer is cleared to 0
// and nearer fragments pass a greater-or-equal test), which keeps precision far away.

#include "renderer/vulkan/vk.h"

void R_SetupProjectionZ(viewParams_t *view) {
	R_SetupProjectionZReversed(view);
}

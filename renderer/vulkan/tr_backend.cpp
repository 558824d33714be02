// tr_backend.cpp: the Vulkan back end's execution of the render command list. No device
// exists yet, so nothing is drawn or presented; the list has been closed and reset by the
// front end either way.

#include "renderer/vulkan/vk.h"

void RB_ExecuteRenderCommands(const void *data) {
}

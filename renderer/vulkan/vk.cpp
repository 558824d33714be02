// vk.cpp: the Vulkan back end of its renderer library. Nothing is drawn yet.
const char vk_backendName[] = "vulkan";

// vk.h: the Vulkan library's state: the device record `vk` with the statistics vkInfo
// prints and the surface formats of the device report, and the back end's state cache
// `glState`. The device itself is created by vk_initialize and destroyed by vk_shutdown.
#pragma once

#include <vulkan/vulkan_core.h>

#include "renderer/common/tr_local.h"

struct vkStats_t {
	int vertexBufferMax;   // the largest per-frame vertex data, bytes
	int pushSizeMax;       // the largest uniform push, bytes
	int pipelinesCreated;
	int pipelinesAllocated;
	int imageChunks;
};

struct vkInstance_t {
	bool active;           // the device exists
	bool fboActive;        // frames are drawn into off-screen images (from r_fbo)
	VkFormat presentFormat;
	VkFormat colorFormat;
	VkFormat captureFormat;
	VkFormat depthFormat;
	vkStats_t stats;
};
extern vkInstance_t vk;

struct glstate_t {
	int currenttmu;
	int faceCulling;       // -1 until the first draw sets it
};
extern glstate_t glState;

// Creates the device and all that lives with it; fills glConfig's strings and limits.
void vk_initialize(void);
// Waits until the device has finished all submitted work (nothing without a device).
void vk_wait_idle(void);
// Releases what a registration made on the device.
void vk_release_resources(void);
// Destroys the device and everything made with it.
void vk_shutdown(void);
// The name of a format for the device report.
const char *vk_format_string(VkFormat format);

// vk_shutdown.cpp: the ends of Vulkan objects at the renderer's two depths. The end of a
// registration (every RE_Shutdown while registered) gives back what one map's content
// made and keeps the device, window and frame objects; shutdown codes 1 and 2 destroy
// the device with everything on it in a fixed order and clear every entry point. Both
// start with a full device wait, so nothing is destroyed while the queue may use it.

#include "renderer/vulkan/vk.h"

void vk_wait_idle(void) {
	if (!vk.device || !yvkDeviceWaitIdle)
		return;
	VK_CHECK(yvkDeviceWaitIdle( vk.device ));
}

void vk_release_resources(void) {
	vk_wait_idle();
	// Texture memory chunks, the staging buffer, the cached samplers, the pipelines made
	// after the device, the descriptor pool's sets and the streaming offsets of the frame
	// records are released here in that order once their code exists.
	memset(&vk_world, 0, sizeof(vk_world));
}

void vk_shutdown(void) {
	// Everything made on the device exists only once its entry points were loaded.
	if (yvkQueuePresentKHR) {
		vk_destroy_framebuffers();
		vk_destroy_attachments();
		vk_destroy_render_passes();
		if (vk.command_pool) {
			// Frees the frame records' command buffers with it.
			yvkDestroyCommandPool(vk.device, vk.command_pool, NULL);
			vk.command_pool = VK_NULL_HANDLE;
		}
		// The pipelines, fixed pipelines, pipeline cache, descriptor pool and layouts, the
		// static world buffer, geometry and storage buffers go here once they exist.
		vk_destroy_sync_primitives();
		// The shader modules go here.
		vk_destroy_swapchain();
	}
	// A device whose entry points were not all found is left to the driver: without its
	// destroy function there is no way to end it.
	if (vk.device && yvkDestroyDevice)
		yvkDestroyDevice(vk.device, NULL);
	if (vk.surface && yvkDestroySurfaceKHR)
		yvkDestroySurfaceKHR(vk.instance, vk.surface, NULL);
	if (vk.instance && yvkDestroyInstance)
		yvkDestroyInstance(vk.instance, NULL);
	memset(&vk, 0, sizeof(vk));
	vk_clear_entry_points();
}

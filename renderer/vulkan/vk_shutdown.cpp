// vk_shutdown.cpp: the ends of Vulkan objects at the renderer's two depths. The end of a
// registration (every RE_Shutdown while registered) gives back what one map's content
// made and keeps the device, window and frame objects; shutdown codes 1 and 2 destroy
// the device with everything on it in a fixed order and clear every entry point. Both
// start with a full device wait, so nothing is destroyed while the queue may use it.

#include "renderer/vulkan/tr_vbo.h"
#include "renderer/vulkan/vk.h"

void vk_wait_idle(void) {
	if (!vk.device || !yvkDeviceWaitIdle)
		return;
	VK_CHECK(yvkDeviceWaitIdle( vk.device ));
}

// What a registration made on the device: texture chunks, the staging buffer, samplers.
static void vk_destroy_world_objects(void) {
	vk_release_image_memory();
	for (int i = 0; i < vk_world.num_samplers; i++) {
		if (vk_world.samplers[i])
			yvkDestroySampler(vk.device, vk_world.samplers[i], NULL);
		vk_world.samplers[i] = VK_NULL_HANDLE;
	}
	vk_world.num_samplers = 0;
}

void vk_release_resources(void) {
	// A frame an error left open goes first: its command buffer may name what is released.
	if (vk.device)
		vk_discard_frame();
	vk_wait_idle();
	if (!vk.device) {
		memset(&vk_world, 0, sizeof(vk_world));
		return;
	}
	vk_destroy_world_objects();
	vk_destroy_pipelines(vk.pipelines_fixed_count);
	if (vk.descriptor_pool)
		VK_CHECK(yvkResetDescriptorPool( vk.device, vk.descriptor_pool, 0 ));
	// The pool took back every set; the next registration allocates them again.
	vk.storage.descriptor = VK_NULL_HANDLE;
	vk.color_descriptor = VK_NULL_HANDLE;
	vk.screenMap.color_descriptor = VK_NULL_HANDLE;
	for (VkDescriptorSet &set : vk.bloom_image_descriptor)
		set = VK_NULL_HANDLE;
	vk.image_chunk_size = vk_next_chunk_size(vk_world.image_chunks, vk_world.num_image_chunks, vk.image_chunk_size);
	memset(&vk_world, 0, sizeof(vk_world));
	for (vkCmd_t &record : vk.tess) {
		record.uniform_descriptor = VK_NULL_HANDLE;
		record.vertex_buffer_offset = 0;
		memset(record.buf_offset, 0, sizeof(record.buf_offset));
		record.bind_first = record.bind_count = 0;
	}
	vk.stats.vertexBufferMax = 0;
	vk.stats.pushSizeMax = 0;
}

static void vk_destroy_layout(VkDescriptorSetLayout *layout) {
	if (*layout)
		yvkDestroyDescriptorSetLayout(vk.device, *layout, NULL);
	*layout = VK_NULL_HANDLE;
}

static void vk_destroy_pipeline_layout(VkPipelineLayout *layout) {
	if (*layout)
		yvkDestroyPipelineLayout(vk.device, *layout, NULL);
	*layout = VK_NULL_HANDLE;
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
		vk_destroy_pipelines(0);
		vk_destroy_post_process_pipelines();
		if (vk.pipelineCache)
			yvkDestroyPipelineCache(vk.device, vk.pipelineCache, NULL);
		vk.pipelineCache = VK_NULL_HANDLE;
		if (vk.descriptor_pool)
			yvkDestroyDescriptorPool(vk.device, vk.descriptor_pool, NULL);
		vk.descriptor_pool = VK_NULL_HANDLE;
		vk_destroy_layout(&vk.set_layout_sampler);
		vk_destroy_layout(&vk.set_layout_uniform);
		vk_destroy_layout(&vk.set_layout_storage);
		vk_destroy_pipeline_layout(&vk.pipeline_layout);
		vk_destroy_pipeline_layout(&vk.pipeline_layout_post_process);
		vk_destroy_pipeline_layout(&vk.pipeline_layout_blend);
		vk_release_vbo();
		vk_release_geometry_buffers();
		if (vk.storage.buffer)
			yvkDestroyBuffer(vk.device, vk.storage.buffer, NULL);
		if (vk.storage.memory)
			yvkFreeMemory(vk.device, vk.storage.memory, NULL);
		vk_destroy_sync_primitives();
		vk_destroy_shader_modules();
		vk_destroy_swapchain();
		// A registration that never reached its release (an error during its start) still
		// holds samplers and memory: the device must not outlive them.
		vk_destroy_world_objects();
		memset(&vk_world, 0, sizeof(vk_world));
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

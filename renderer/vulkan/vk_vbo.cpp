// vk_vbo.cpp: the Vulkan library's static world vertex buffer: the upload of the shared
// build (tr_vbo_build.cpp) into device-local memory through a staging copy, and the draws of a
// batch whose surfaces were only queued: long runs drawn from the buffer's own indexes,
// short ones streamed as one list into the frame's geometry buffer.

#include "renderer/vulkan/tr_vbo.h"
#include "renderer/vulkan/vk.h"

// ---- The build -------------------------------------------------------------------------------------------

void R_BuildWorldVBO(worldSurface_t *surfaces, int numSurfaces) {
	if (!VBO_BuildWorld(surfaces, numSurfaces, nullptr))
		return;
	vk_alloc_vbo(world_vbo.vertexData, world_vbo.vertexSize);
	VBO_FreeBuildData();
}

// ---- The device buffer -------------------------------------------------------------------------------------

void vk_release_vbo(void) {
	if (vk.vbo.vertex_buffer)
		yvkDestroyBuffer(vk.device, vk.vbo.vertex_buffer, NULL);
	vk.vbo.vertex_buffer = VK_NULL_HANDLE;
	if (vk.vbo.buffer_memory)
		yvkFreeMemory(vk.device, vk.vbo.buffer_memory, NULL);
	vk.vbo.buffer_memory = VK_NULL_HANDLE;
}

int vk_alloc_vbo(const byte *source, int size) {
	vk_release_vbo();

	VkBufferCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
	desc.size = (VkDeviceSize)size;
	desc.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
	desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	VK_CHECK(yvkCreateBuffer( vk.device, &desc, NULL, &vk.vbo.vertex_buffer ));
	VkBuffer staging_vertex_buffer;
	desc.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
	VK_CHECK(yvkCreateBuffer( vk.device, &desc, NULL, &staging_vertex_buffer ));

	VkMemoryRequirements requirements;
	yvkGetBufferMemoryRequirements(vk.device, vk.vbo.vertex_buffer, &requirements);
	VkMemoryAllocateInfo alloc_info = {};
	alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
	alloc_info.allocationSize = requirements.size;
	alloc_info.memoryTypeIndex = find_memory_type(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
	VK_CHECK(yvkAllocateMemory( vk.device, &alloc_info, NULL, &vk.vbo.buffer_memory ));
	VK_CHECK(yvkBindBufferMemory( vk.device, vk.vbo.vertex_buffer, vk.vbo.buffer_memory, 0 ));

	yvkGetBufferMemoryRequirements(vk.device, staging_vertex_buffer, &requirements);
	alloc_info.allocationSize = requirements.size;
	alloc_info.memoryTypeIndex = find_memory_type(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
	                                                                               VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
	VkDeviceMemory staging_buffer_memory;
	VK_CHECK(yvkAllocateMemory( vk.device, &alloc_info, NULL, &staging_buffer_memory ));
	VK_CHECK(yvkBindBufferMemory( vk.device, staging_vertex_buffer, staging_buffer_memory, 0 ));

	void *data;
	VK_CHECK(yvkMapMemory( vk.device, staging_buffer_memory, 0, VK_WHOLE_SIZE, 0, &data ));
	memcpy(data, source, (size_t)size);
	yvkUnmapMemory(vk.device, staging_buffer_memory);

	VkCommandBuffer command_buffer = begin_command_buffer();
	VkBufferCopy copy = {0, 0, (VkDeviceSize)size};
	yvkCmdCopyBuffer(command_buffer, staging_vertex_buffer, vk.vbo.vertex_buffer, 1, &copy);
	end_command_buffer(command_buffer);

	yvkDestroyBuffer(vk.device, staging_vertex_buffer, NULL);
	yvkFreeMemory(vk.device, staging_buffer_memory, NULL);

	vk_set_object_name((uint64_t)vk.vbo.vertex_buffer, "static VBO", VK_DEBUG_REPORT_OBJECT_TYPE_BUFFER_EXT);
	vk_set_object_name((uint64_t)vk.vbo.buffer_memory, "static VBO memory", VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
	return 1;
}

// ---- Drawing ----------------------------------------------------------------------------------------------

// A short run's item: its indexes streamed into the frame's geometry buffer, after the
// list's earlier ones.
static void VBO_StreamItem(const vboItem_t &item) {
	worldVBO_t &w = world_vbo;
	const VkDeviceSize offset = vk_tess_index((uint32_t)item.indexCount, w.softIndexes + item.softStart);
	// A full geometry buffer drops the frame; the list is not drawn then.
	if (offset == ~(VkDeviceSize)0)
		return;
	if (w.runIndexCount == 0)
		w.runOffset = (uint32_t)offset;
	w.runIndexCount += item.indexCount;
}

void VBO_PrepareQueues(void) {
	world_vbo.runIndexCount = 0;
	VBO_GatherRuns(VBO_StreamItem);
}

void VBO_RenderIBOItems(void) {
	const worldVBO_t &w = world_vbo;
	VkCommandBuffer command_buffer = vk.cmd->command_buffer;
	if (w.rangeCount) {
		vk_bind_index_buffer(vk.vbo.vertex_buffer, (VkDeviceSize)tess.shader->vboIndexOffset);
		for (int i = 0; i < w.rangeCount; i++)
			yvkCmdDrawIndexed(command_buffer, (uint32_t)w.ranges[i].indexCount, 1, (uint32_t)w.ranges[i].firstIndex, 0, 0);
	}
	if (w.runIndexCount > 0) {
		vk_bind_index_buffer(vk.cmd->vertex_buffer, w.runOffset);
		yvkCmdDrawIndexed(command_buffer, (uint32_t)w.runIndexCount, 1, 0, 0, 0);
	}
}

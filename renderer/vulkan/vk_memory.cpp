// vk_memory.cpp: the Vulkan library's buffers, descriptors, samplers and shader modules.
// The two frame records' geometry buffers live in one host-visible, coherent block mapped
// once: every batch streams its vertex attributes, indexes and uniform data into the
// current record's buffer at increasing offsets, so drawing never allocates; a write that
// does not fit requests a larger buffer, which the frame end makes (dropping that frame).
// The descriptor pool is sized for the registry's images plus the post-processing targets
// and is reset as a whole at the end of each registration; samplers are cached by key for
// the registration. The texture images themselves are in vk_image.cpp.

#include "renderer/vulkan/vk.h"

// The format must hold a single int conversion, which index fills. The text is built in a 64-byte
// local, so names must stay short.
static void vk_set_name_indexed(uint64_t handle, const char *format, int index, VkDebugReportObjectTypeEXT type) {
	char name[64];
	Com_sprintf(name, sizeof(name), format, index);
	vk_set_object_name(handle, name, type);
}

// ---- Geometry buffers ---------------------------------------------------------------------------

VkDeviceSize vk_stream_fit(VkDeviceSize offset, VkDeviceSize length, VkDeviceSize size, VkDeviceSize alignment,
                           VkDeviceSize *position) {
	// The mask rounds up correctly only when alignment is a power of two: offset 70 at alignment
	// 32 gives (70 + 31) & ~31 = 96.
	const VkDeviceSize start = (offset + alignment - 1) & ~(alignment - 1);
	const VkDeviceSize end = start + length;
	// An end equal to size still fits. Only this path writes position, so a caller must test for a
	// return of 0 before using it.
	if (end <= size) {
		*position = start;
		return 0;
	}
	// The request is the next power of two that holds end: an end of 5000 asks for 8192. Doubling
	// keeps the number of resizes low as a scene grows, and the bound at 2^62 stops the shift
	// before it could wrap to 0 and loop forever.
	VkDeviceSize needed = 1;
	while (needed < end && needed < ((VkDeviceSize)1 << 62))
		needed <<= 1;
	return needed;
}

// Makes one buffer per frame record, then a single allocation that backs them all, and leaves it
// mapped. The handles in vk.tess and the memory handle are overwritten, so earlier ones must have
// gone through vk_release_geometry_buffers first. Uniform descriptors are not touched here; the
// caller has to point them at the new buffers.
void vk_create_geometry_buffers(VkDeviceSize size) {
	VkBufferCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
	desc.size = size;
	desc.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
	desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	for (int i = 0; i < NUM_COMMAND_BUFFERS; i++)
		VK_CHECK(yvkCreateBuffer( vk.device, &desc, NULL, &vk.tess[i].vertex_buffer ));

	// The buffers share one create info, so the requirements of the first hold for the others too.
	VkMemoryRequirements vb_memory_requirements;
	yvkGetBufferMemoryRequirements(vk.device, vk.tess[0].vertex_buffer, &vb_memory_requirements);
	// The second buffer starts where the first one's memory ends, at its alignment.
	const VkDeviceSize alignment = vb_memory_requirements.alignment ? vb_memory_requirements.alignment : 1;
	// With a size of 1000 and an alignment of 256 the stride is 1255 / 256 * 256 = 1024, so record
	// 1 begins at byte 1024. Binding below and the CPU pointers must use this same stride.
	const VkDeviceSize stride = (vb_memory_requirements.size + alignment - 1) / alignment * alignment;

	VkMemoryAllocateInfo alloc_info = {};
	alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
	alloc_info.allocationSize = stride * NUM_COMMAND_BUFFERS;
	alloc_info.memoryTypeIndex = find_memory_type(vb_memory_requirements.memoryTypeBits,
	                                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
	VK_CHECK(yvkAllocateMemory( vk.device, &alloc_info, NULL, &vk.geometry_buffer_memory ));

	void *data;
	// The mapping lasts until the memory is freed. The memory type is host-coherent, so the memcpy
	// in vk_bind_attr needs no flush.
	VK_CHECK(yvkMapMemory( vk.device, vk.geometry_buffer_memory, 0, VK_WHOLE_SIZE, 0, &data ));
	for (int i = 0; i < NUM_COMMAND_BUFFERS; i++) {
		VK_CHECK(yvkBindBufferMemory( vk.device, vk.tess[i].vertex_buffer, vk.geometry_buffer_memory, stride * i ));
		vk.tess[i].vertex_buffer_ptr = (byte *)data + stride * i;
		vk.tess[i].vertex_buffer_offset = 0;
		vk_set_name_indexed((uint64_t)vk.tess[i].vertex_buffer, "geometry buffer %i", i,
		                    VK_DEBUG_REPORT_OBJECT_TYPE_BUFFER_EXT);
	}
	vk_set_object_name((uint64_t)vk.geometry_buffer_memory, "geometry buffer memory",
	                   VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
	// Writes stay inside the buffer the draws bind, which may be smaller than its memory.
	vk.geometry_buffer_size = size;
	vk.stats.vertexBufferMax = 0;
	vk.stats.pushSizeMax = 0;
}

// The device must have finished with these buffers before the call. Handles are tested and then
// cleared, so a second call, or one after a partial setup, does nothing harmful. Freeing the
// memory also ends its mapping, which is why the pointers into it are cleared as well.
void vk_release_geometry_buffers(void) {
	for (vkCmd_t &record : vk.tess) {
		if (record.vertex_buffer)
			yvkDestroyBuffer(vk.device, record.vertex_buffer, NULL);
		record.vertex_buffer = VK_NULL_HANDLE;
		record.vertex_buffer_ptr = nullptr;
		record.vertex_buffer_offset = 0;
	}
	if (vk.geometry_buffer_memory)
		yvkFreeMemory(vk.device, vk.geometry_buffer_memory, NULL);
	vk.geometry_buffer_memory = VK_NULL_HANDLE;
	vk.geometry_buffer_size = 0;
}

// Replaces the buffers with ones of the size that vk_bind_attr requested. Call it only while
// geometry_buffer_size_new is nonzero, and outside the recording of a frame, since the old
// contents and offsets are lost.
void vk_resize_geometry_buffers(void) {
	// Submitted command buffers may still read the old buffers, and a descriptor set may not be
	// rewritten while pending work uses it, so the wait comes before both.
	vk_wait_idle();
	const VkDeviceSize size = vk.geometry_buffer_size_new;
	vk_release_geometry_buffers();
	vk_create_geometry_buffers(size);
	// Cleared so that the next overflow starts a new request; vk_bind_attr only ever raises this
	// value.
	vk.geometry_buffer_size_new = 0;
	// The uniform sets still name the destroyed buffers and must be pointed at the new ones. A
	// record without a set yet is skipped; vk_init_buffers writes that set when it allocates it.
	for (vkCmd_t &record : vk.tess) {
		if (record.uniform_descriptor)
			vk_update_uniform_descriptor(record.uniform_descriptor, record.vertex_buffer);
	}
	ri.Printf(PRINT_DEVELOPER, "...geometry buffer resized to %iK\n", (int)(size / 1024));
}

// Copies one attribute array to the next 32-byte boundary of the current record's buffer and notes
// where it went for the later bind. With the offset at 100, ten items of 12 bytes land at 128, and
// the offset moves on to 248.
void vk_bind_attr(int binding, uint32_t item_size, const void *data, uint32_t count) {
	// The unsigned cast turns a negative binding into a huge number, so one comparison rejects
	// both ends of the range.
	if ((unsigned)binding >= (unsigned)NUM_VERTEX_BINDINGS)
		ri.Error(ERR_FATAL, "vk_bind_attr: bad binding %i", binding);
	vkCmd_t *cmd = vk.cmd;
	const VkDeviceSize length = (VkDeviceSize)item_size * count;
	VkDeviceSize position;
	const VkDeviceSize needed = vk_stream_fit(cmd->vertex_buffer_offset, length, vk.geometry_buffer_size, 32, &position);
	// On overflow neither the binding's offset nor the stream offset moves, so buf_offset still
	// holds an older position and must not be drawn from. The largest request of the frame wins.
	if (needed) {
		// Nothing more of this frame is drawn; the frame end makes room for it.
		if (needed > vk.geometry_buffer_size_new)
			vk.geometry_buffer_size_new = needed;
	} else {
		// With a zero length data is not read, yet the binding still gets a valid aligned
		// position.
		if (length)
			memcpy(cmd->vertex_buffer_ptr + position, data, (size_t)length);
		cmd->buf_offset[binding] = position;
		cmd->vertex_buffer_offset = position + length;
	}
	// The bindings of a draw form one contiguous range from bind_first. They must arrive in
	// ascending order, because the count is recomputed from the latest one: 1 and then 3 gives 3 -
	// 1 + 1 = 3, which takes in binding 2 with whatever offset it last had. The range grows even
	// when the data did not fit.
	if (cmd->bind_count == 0) {
		cmd->bind_first = (uint32_t)binding;
		cmd->bind_count = 1;
	} else {
		cmd->bind_count = (uint32_t)binding - cmd->bind_first + 1;
	}
}

// ---- Descriptors --------------------------------------------------------------------------------

// Writes a set's one binding with a buffer from offset 0.
static void vk_write_buffer_descriptor(VkDescriptorSet descriptor, VkDescriptorType type, VkBuffer buffer,
                                       VkDeviceSize range) {
	// The types passed in are dynamic, so offset 0 is only a base: the offset given when the set
	// is bound is added to it, and range is the window the shader sees from there.
	VkDescriptorBufferInfo info = {};
	info.buffer = buffer;
	info.offset = 0;
	info.range = range;
	VkWriteDescriptorSet desc = {};
	desc.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
	desc.dstSet = descriptor;
	desc.dstBinding = 0;
	desc.descriptorCount = 1;
	desc.descriptorType = type;
	desc.pBufferInfo = &info;
	yvkUpdateDescriptorSets(vk.device, 1, &desc, 0, NULL);
}

// Uniform data shares the geometry buffer with the vertices, so the set has to be rewritten
// whenever that buffer is replaced.
void vk_update_uniform_descriptor(VkDescriptorSet descriptor, VkBuffer buffer) {
	vk_write_buffer_descriptor(descriptor, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, buffer, UNIFORM_BLOCK_SIZE);
}

// A layout holds a single descriptor at binding 0. The descriptor writers in this file rely on
// that, as they write to binding 0 with a count of 1.
void vk_create_layout_binding(VkDescriptorType type, VkShaderStageFlags flags, VkDescriptorSetLayout *layout) {
	VkDescriptorSetLayoutBinding bind = {};
	bind.binding = 0;
	bind.descriptorType = type;
	bind.descriptorCount = 1;
	bind.stageFlags = flags;
	VkDescriptorSetLayoutCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
	desc.bindingCount = 1;
	desc.pBindings = &bind;
	VK_CHECK(yvkCreateDescriptorSetLayout(vk.device, &desc, NULL, layout ));
}

// Must run before any set is allocated, since both the pool and the layouts are needed for that. A
// new kind of set needs its own room in pool_size.
void vk_create_descriptor_layouts(void) {
	// The registry's 2048 images, the off-screen colour image, 9 bloom images and the
	// screen map; the two frame records' uniform sets; the flare test's storage set.
	const VkDescriptorPoolSize pool_size[3] = {
		{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2048 + 1 + NUM_BLOOM_IMAGES + 1},
		{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, NUM_COMMAND_BUFFERS},
		{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 1},
	};
	VkDescriptorPoolCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
	desc.flags = 0;  // sets are never freed one by one: the pool is reset per registration
	// A set holds one descriptor, so the set limit is the sum of the descriptor counts: 2059 + 2 +
	// 1 = 2062 with 9 bloom images and two frame records.
	desc.maxSets = pool_size[0].descriptorCount + pool_size[1].descriptorCount + pool_size[2].descriptorCount;
	desc.poolSizeCount = 3;
	desc.pPoolSizes = pool_size;
	VK_CHECK(yvkCreateDescriptorPool( vk.device, &desc, NULL, &vk.descriptor_pool ));

	vk_create_layout_binding(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT,
	                         &vk.set_layout_sampler);
	vk_create_layout_binding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC,
	                         VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, &vk.set_layout_uniform);
	vk_create_layout_binding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, VK_SHADER_STAGE_FRAGMENT_BIT,
	                         &vk.set_layout_storage);
}

void vk_create_storage_buffer(void) {
	VkBufferCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
	// Room for 256 slots, each one storage_alignment apart because a dynamic offset has to be a
	// multiple of the device's alignment. At 64 bytes that makes 16384, though a slot uses only
	// one uint32_t.
	desc.size = (VkDeviceSize)vk.storage_alignment * 256;
	desc.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
	desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	VK_CHECK(yvkCreateBuffer( vk.device, &desc, NULL, &vk.storage.buffer ));

	VkMemoryRequirements memory_requirements;
	yvkGetBufferMemoryRequirements(vk.device, vk.storage.buffer, &memory_requirements);
	VkMemoryAllocateInfo alloc_info = {};
	alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
	alloc_info.allocationSize = memory_requirements.size;
	alloc_info.memoryTypeIndex = find_memory_type(memory_requirements.memoryTypeBits,
	                                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
	VK_CHECK(yvkAllocateMemory( vk.device, &alloc_info, NULL, &vk.storage.memory ));
	void *data;
	VK_CHECK(yvkMapMemory( vk.device, vk.storage.memory, 0, VK_WHOLE_SIZE, 0, &data ));
	vk.storage.buffer_ptr = (byte *)data;
	// New device memory has undefined contents; clearing it makes a slot read as 0 until something
	// is written there.
	memset(vk.storage.buffer_ptr, 0, (size_t)desc.size);
	VK_CHECK(yvkBindBufferMemory( vk.device, vk.storage.buffer, vk.storage.memory, 0 ));
	vk_set_object_name((uint64_t)vk.storage.buffer, "storage buffer", VK_DEBUG_REPORT_OBJECT_TYPE_BUFFER_EXT);
	vk_set_object_name((uint64_t)vk.storage.memory, "storage buffer memory", VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
}

// Replaces both the view and the sampler of a set. The image must be in the shader-read layout by
// the time a draw samples it, which is where vk_upload_image_data leaves a texture.
void vk_write_image_descriptor(VkDescriptorSet descriptor, VkImageView view, VkSampler sampler) {
	VkDescriptorImageInfo image_info = {};
	image_info.sampler = sampler;
	image_info.imageView = view;
	image_info.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
	VkWriteDescriptorSet desc = {};
	desc.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
	desc.dstSet = descriptor;
	desc.dstBinding = 0;
	desc.descriptorCount = 1;
	desc.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
	desc.pImageInfo = &image_info;
	yvkUpdateDescriptorSets(vk.device, 1, &desc, 0, NULL);
}

// Allocates and fills the sets that do not belong to registry images. The pool, the layouts, the
// geometry buffers and the storage buffer must exist already. A pool reset invalidates these sets,
// so they have to be allocated again after one.
void vk_init_buffers(void) {
	VkDescriptorSetAllocateInfo alloc = {};
	alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
	alloc.descriptorPool = vk.descriptor_pool;
	alloc.descriptorSetCount = 1;

	alloc.pSetLayouts = &vk.set_layout_storage;
	VK_CHECK(yvkAllocateDescriptorSets( vk.device, &alloc, &vk.storage.descriptor ));
	// One flare's word; the draw's dynamic offset picks the slot.
	vk_write_buffer_descriptor(vk.storage.descriptor, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, vk.storage.buffer,
	                           sizeof(uint32_t));

	alloc.pSetLayouts = &vk.set_layout_uniform;
	for (int i = 0; i < NUM_COMMAND_BUFFERS; i++) {
		VK_CHECK(yvkAllocateDescriptorSets( vk.device, &alloc, &vk.tess[i].uniform_descriptor ));
		vk_update_uniform_descriptor(vk.tess[i].uniform_descriptor, vk.tess[i].vertex_buffer);
		vk_set_name_indexed((uint64_t)vk.tess[i].uniform_descriptor, "uniform descriptor %i", i,
		                    VK_DEBUG_REPORT_OBJECT_TYPE_DESCRIPTOR_SET_EXT);
	}

	// Without an off-screen colour image there are no post-processing targets to describe, and the
	// uniform and storage sets above are enough.
	if (!vk.color_image)
		return;
	alloc.pSetLayouts = &vk.set_layout_sampler;
	VK_CHECK(yvkAllocateDescriptorSets( vk.device, &alloc, &vk.color_descriptor ));
	// The bloom sets follow the bloom images, which exist when bloom was on at creation.
	if (vk.bloomActive) {
		for (int i = 0; i < NUM_BLOOM_IMAGES; i++)
			VK_CHECK(yvkAllocateDescriptorSets( vk.device, &alloc, &vk.bloom_image_descriptor[i] ));
	}
	VK_CHECK(yvkAllocateDescriptorSets( vk.device, &alloc, &vk.screenMap.color_descriptor ));

	vkSamplerDef_t def = {};
	def.address_mode = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
	def.gl_mag_filter = def.gl_min_filter = vk.outputFilter;
	def.max_lod_1_0 = 1;
	def.noAnisotropy = 1;
	vk_write_image_descriptor(vk.color_descriptor, vk.color_image_view, vk_find_sampler(&def));

	// The clamp mode and noAnisotropy carry over from the first key. Clearing max_lod_1_0 makes
	// this a different key, so the cache gives a separate sampler even when outputFilter is 1.
	def.gl_mag_filter = def.gl_min_filter = 1;
	def.max_lod_1_0 = 0;
	const VkSampler linear = vk_find_sampler(&def);
	vk_write_image_descriptor(vk.screenMap.color_descriptor, vk.screenMap.color_image_view, linear);
	if (vk.bloomActive) {
		for (int i = 0; i < NUM_BLOOM_IMAGES; i++)
			vk_write_image_descriptor(vk.bloom_image_descriptor[i], vk.bloom_image_view[i], linear);
	}
}

// ---- Samplers -------------------------------------------------------------------------------------

void vk_sampler_create_info(const vkSamplerDef_t *def, VkSamplerCreateInfo *desc) {
	// Translates a key into Vulkan terms without creating anything. Zeroing first leaves pNext and
	// flags empty.
	memset(desc, 0, sizeof(*desc));
	desc->sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
	if (def->gl_mag_filter == 0)
		desc->magFilter = VK_FILTER_NEAREST;
	else if (def->gl_mag_filter == 1)
		desc->magFilter = VK_FILTER_LINEAR;
	else
		ri.Error(ERR_FATAL, "vk_find_sampler: invalid gl_mag_filter");

	// By texture mode: minification, mipmap mode, and whether the mip levels are ignored.
	static const struct {
		VkFilter min;
		VkSamplerMipmapMode mipmap;
		bool mipless;
	} min_filters[6] = {
		{VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, true},   // GL_NEAREST
		{VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, true},    // GL_LINEAR
		{VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, false},  // GL_NEAREST_MIPMAP_NEAREST
		{VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, false},   // GL_LINEAR_MIPMAP_NEAREST
		{VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_LINEAR, false},   // GL_NEAREST_MIPMAP_LINEAR
		{VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, false},    // GL_LINEAR_MIPMAP_LINEAR
	};
	// The value indexes the table just below, so the range check has to come first; a new row in
	// the table needs this bound raised too.
	if (def->gl_min_filter < 0 || def->gl_min_filter > 5)
		ri.Error(ERR_FATAL, "vk_find_sampler: invalid gl_min_filter");
	desc->minFilter = min_filters[def->gl_min_filter].min;
	desc->mipmapMode = min_filters[def->gl_min_filter].mipmap;

	const VkSamplerAddressMode address = (VkSamplerAddressMode)def->address_mode;
	desc->addressModeU = desc->addressModeV = desc->addressModeW = address;
	desc->mipLodBias = 0.0f;
	desc->compareEnable = VK_FALSE;
	desc->compareOp = VK_COMPARE_OP_ALWAYS;
	desc->minLod = 0.0f;
	desc->borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
	desc->unnormalizedCoordinates = VK_FALSE;

	desc->anisotropyEnable = VK_FALSE;
	desc->maxAnisotropy = 1.0f;
	// Needs the key, the cvar and the device feature to agree. The cvar is read when a sampler is
	// made and is not part of the key, so a cached sampler keeps the level it was created with.
	if (!def->noAnisotropy && r_ext_texture_filter_anisotropic->integer && vk.samplerAnisotropy) {
		desc->anisotropyEnable = VK_TRUE;
		desc->maxAnisotropy = (float)r_ext_max_anisotropy->integer;
		// The upper clamp runs before the lower one, so the result is never under 1, the least
		// Vulkan accepts: a cvar of 16 on a device limit of 8 gives 8, and a cvar of 0 gives 1.
		if (desc->maxAnisotropy > vk.maxAnisotropy)
			desc->maxAnisotropy = vk.maxAnisotropy;
		if (desc->maxAnisotropy < 1.0f)
			desc->maxAnisotropy = 1.0f;
	}

	// The key's own limit takes precedence over the filter table. The 0.25 of the mip-less filters
	// rounds to level 0 under nearest mipmap mode, yet stays above 0 so that minification is still
	// told apart from magnification and minFilter applies.
	if (def->max_lod_1_0)
		desc->maxLod = 1.0f;
	else if (min_filters[def->gl_min_filter].mipless)
		desc->maxLod = 0.25f;  // level 0 alone, as the old fixed-function mip-less filters
	else
		desc->maxLod = vk.maxLodBias;
}

// Returns the sampler cached for an equal key, or creates and records one. Images with the same
// key share the handle, so a caller must not destroy what it gets.
VkSampler vk_find_sampler(const vkSamplerDef_t *def) {
	for (int i = 0; i < vk_world.num_samplers; i++) {
		// The comparison is bytewise and would include any padding, so callers start from a zeroed
		// key, as vk_init_buffers and vk_update_descriptor_set do.
		if (!memcmp(&vk_world.sampler_defs[i], def, sizeof(*def)))
			return vk_world.samplers[i];
	}
	// Only a new key can hit the limit; lookups of known keys still succeed when the cache is
	// full.
	if (vk_world.num_samplers >= MAX_VK_SAMPLERS)
		ri.Error(ERR_DROP, "vk_find_sampler: MAX_VK_SAMPLERS hit\n");

	VkSamplerCreateInfo desc;
	vk_sampler_create_info(def, &desc);
	VkSampler sampler;
	VK_CHECK(yvkCreateSampler( vk.device, &desc, NULL, &sampler ));
	vk_set_name_indexed((uint64_t)sampler, "image sampler %i", vk_world.num_samplers,
	                    VK_DEBUG_REPORT_OBJECT_TYPE_SAMPLER_EXT);
	// Key and sampler share an index, and the count rises last, so the search above sees only
	// completed pairs.
	vk_world.sampler_defs[vk_world.num_samplers] = *def;
	vk_world.samplers[vk_world.num_samplers] = sampler;
	vk_world.num_samplers++;
	return sampler;
}

// ---- Shader modules --------------------------------------------------------------------------------

VkShaderModule create_shader_module(const uint8_t *bytes, int size) {
	// SPIR-V is a stream of 32-bit words, and codeSize is given in bytes but must cover whole
	// words.
	if (size % 4 != 0)
		ri.Error(ERR_FATAL, "Vulkan: SPIR-V binary buffer size is not a multiple of 4");
	VkShaderModuleCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
	desc.codeSize = (size_t)size;
	desc.pCode = (const uint32_t *)bytes;  // the embedded arrays are 4-byte aligned
	VkShaderModule module;
	VK_CHECK(yvkCreateShaderModule(vk.device, &desc, NULL, &module));
	// The caller owns the module. Vulkan does not refer to the bytes once creation has returned.
	return module;
}

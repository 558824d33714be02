// vk_image.cpp: texture images on the device. Images are placed first-fit into a few
// large device-local memory chunks (32 MB, or 64 MB after a registration that needed
// more than one) instead of one allocation each; pixels reach them through one staging
// buffer that only grows within a registration, in a one-shot command buffer that is
// waited for. Each image's descriptor pairs its view with a cached sampler of its wrap
// mode and, for mipmapped images, the texture filter mode.
//
// An image remembers whether an upload has reached it: a later upload of a region
// (lightmap atlas tiles) moves it from the shader-read layout, keeping what the earlier
// uploads wrote, where a move from the undefined layout would let the device discard it.
//
// The image registry of the front end owns the records (vkImage_t, one per image) and
// reaches this code through the device forms at the end of the file.

#include "renderer/vulkan/vk.h"

// The texture filter mode of mipmapped images: GL_LINEAR_MIPMAP_NEAREST until told.
static int vk_filter_min = 3;
static int vk_filter_max = 1;

// ---- Placement, sizes and regions --------------------------------------------------------------

int vk_chunk_fit(const vkImageChunk_t *chunks, int count, VkDeviceSize chunk_size, VkDeviceSize size,
                 VkDeviceSize alignment, uint32_t type_bits, VkDeviceSize *offset) {
	if (!alignment)
		alignment = 1;
	for (int i = 0; i < count; i++) {
		// A chunk's memory type must be one the image can live in.
		if (chunks[i].memory_type >= 32 || !(type_bits & (1u << chunks[i].memory_type)))
			continue;
		const VkDeviceSize start = (chunks[i].used + alignment - 1) / alignment * alignment;
		if (start + size <= chunk_size) {
			*offset = start;
			return i;
		}
	}
	return -1;
}

uint32_t vk_next_chunk_size(const vkImageChunk_t *chunks, int count, uint32_t current) {
	if (count > 1)
		return TEXTURE_CHUNK_SIZE_LARGE;
	// One chunk at most 90% full: the small size will do.
	if (count == 1 && chunks[0].used <= 30198988)
		return TEXTURE_CHUNK_SIZE;
	return current;
}

int vk_upload_regions(int x, int y, int width, int height, bool mipmap, int bytes_per_pixel,
                      VkBufferImageCopy *regions, VkDeviceSize *total) {
	VkDeviceSize offset = 0;
	int count = 0;
	for (;;) {
		VkBufferImageCopy &region = regions[count];
		memset(&region, 0, sizeof(region));
		region.bufferOffset = offset;
		region.bufferRowLength = 0;  // tightly packed
		region.bufferImageHeight = 0;
		region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
		region.imageSubresource.mipLevel = (uint32_t)count;
		region.imageSubresource.baseArrayLayer = 0;
		region.imageSubresource.layerCount = 1;
		region.imageOffset = {x, y, 0};
		region.imageExtent = {(uint32_t)width, (uint32_t)height, 1};
		offset += (VkDeviceSize)width * (VkDeviceSize)height * (VkDeviceSize)bytes_per_pixel;
		count++;
		if (!mipmap || (width == 1 && height == 1) || count == MAX_UPLOAD_LEVELS)
			break;
		width = width > 1 ? width / 2 : 1;
		height = height > 1 ? height / 2 : 1;
		x /= 2;
		y /= 2;
	}
	*total = offset;
	return count;
}

// Bytes a texel of the formats the image registry uploads; 0 for any other.
static int vk_texel_size(VkFormat format) {
	switch (format) {
	case VK_FORMAT_R8G8B8A8_UNORM:
	case VK_FORMAT_B8G8R8A8_UNORM:
		return 4;
	case VK_FORMAT_B4G4R4A4_UNORM_PACK16:
	case VK_FORMAT_A1R5G5B5_UNORM_PACK16:
		return 2;
	default:
		return 0;
	}
}

// ---- Images ---------------------------------------------------------------------------------------------

void vk_create_image(int width, int height, VkFormat format, int mip_levels, vkImage_t *image) {
	// Sizes come from image files and cinematics: refuse what the device cannot make.
	int most_levels = 1;
	while ((width >> most_levels) > 0 || (height >> most_levels) > 0)
		most_levels++;
	if (width < 1 || height < 1 || (uint32_t)width > vk.maxImageDimension2D ||
	    (uint32_t)height > vk.maxImageDimension2D || mip_levels < 1 || mip_levels > most_levels) {
		ri.Error(ERR_DROP, "vk_create_image: %s is %i x %i with %i levels, which the device cannot make",
		         image->name ? image->name : "", width, height, mip_levels);
	}
	image->width = width;
	image->height = height;
	image->levels = mip_levels;
	image->format = format;
	image->hasPixels = false;

	{
		VkImageCreateInfo desc = {};
		desc.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
		desc.imageType = VK_IMAGE_TYPE_2D;
		desc.format = format;
		desc.extent = {(uint32_t)width, (uint32_t)height, 1};
		desc.mipLevels = (uint32_t)mip_levels;
		desc.arrayLayers = 1;
		desc.samples = VK_SAMPLE_COUNT_1_BIT;
		desc.tiling = VK_IMAGE_TILING_OPTIMAL;
		desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
		desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		desc.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
		VK_CHECK(yvkCreateImage( vk.device, &desc, NULL, &image->handle ));
	}

	VkMemoryRequirements memory_requirements;
	yvkGetImageMemoryRequirements(vk.device, image->handle, &memory_requirements);
	if (memory_requirements.size > vk.image_chunk_size) {
		ri.Error(ERR_FATAL, "Vulkan: could not allocate memory, image is too large (%ikbytes).",
		         (int)(memory_requirements.size / 1024));
	}

	VkDeviceSize offset = 0;
	int index = vk_chunk_fit(vk_world.image_chunks, vk_world.num_image_chunks, vk.image_chunk_size,
	                         memory_requirements.size, memory_requirements.alignment,
	                         memory_requirements.memoryTypeBits, &offset);
	if (index < 0) {
		if (vk_world.num_image_chunks >= MAX_TEXTURE_CHUNKS)
			ri.Error(ERR_FATAL, "Vulkan: image chunk limit has been reached");
		VkMemoryAllocateInfo alloc_info = {};
		alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
		alloc_info.allocationSize = vk.image_chunk_size;
		alloc_info.memoryTypeIndex =
		    find_memory_type(memory_requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		VkDeviceMemory memory;
		VK_CHECK(yvkAllocateMemory(vk.device, &alloc_info, NULL, &memory));
		index = vk_world.num_image_chunks++;
		vk_world.image_chunks[index].memory = memory;
		vk_world.image_chunks[index].memory_type = alloc_info.memoryTypeIndex;
		offset = 0;
		char name[64];
		Com_sprintf(name, sizeof(name), "image memory chunk %i", index);
		vk_set_object_name((uint64_t)memory, name, VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
	}
	vkImageChunk_t *chunk = &vk_world.image_chunks[index];
	chunk->used = offset + memory_requirements.size;
	const VkResult bound = yvkBindImageMemory(vk.device, image->handle, chunk->memory, chunk->used - memory_requirements.size);
	if (bound < 0)
		vk_fatal_result("yvkBindImageMemory(vk.device, image, chunk->memory, chunk->used - memory_requirements.size)", bound);

	{
		VkImageViewCreateInfo desc = {};
		desc.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
		desc.image = image->handle;
		desc.viewType = VK_IMAGE_VIEW_TYPE_2D;
		desc.format = format;
		desc.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
		                   VK_COMPONENT_SWIZZLE_IDENTITY};
		desc.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
		desc.subresourceRange.baseMipLevel = 0;
		desc.subresourceRange.levelCount = VK_REMAINING_MIP_LEVELS;
		desc.subresourceRange.baseArrayLayer = 0;
		desc.subresourceRange.layerCount = 1;
		VK_CHECK(yvkCreateImageView( vk.device, &desc, NULL, &image->view ));
	}

	// A record made again (a cinematic frame of another size) keeps its descriptor.
	if (!image->descriptor) {
		VkDescriptorSetAllocateInfo desc = {};
		desc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
		desc.descriptorPool = vk.descriptor_pool;
		desc.descriptorSetCount = 1;
		desc.pSetLayouts = &vk.set_layout_sampler;
		VK_CHECK(yvkAllocateDescriptorSets( vk.device, &desc, &image->descriptor ));
	}
	vk_update_descriptor_set(image, mip_levels > 1);

	const char *name = image->name ? image->name : "";
	vk_set_object_name((uint64_t)image->handle, name, VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_EXT);
	vk_set_object_name((uint64_t)image->view, name, VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_VIEW_EXT);
	vk_set_object_name((uint64_t)image->descriptor, name, VK_DEBUG_REPORT_OBJECT_TYPE_DESCRIPTOR_SET_EXT);
}

static void vk_destroy_staging_buffer(void) {
	if (vk_world.staging_buffer)
		yvkDestroyBuffer(vk.device, vk_world.staging_buffer, NULL);
	if (vk_world.staging_buffer_memory)
		yvkFreeMemory(vk.device, vk_world.staging_buffer_memory, NULL);
	vk_world.staging_buffer = VK_NULL_HANDLE;
	vk_world.staging_buffer_memory = VK_NULL_HANDLE;
	vk_world.staging_buffer_ptr = nullptr;
	vk_world.staging_buffer_size = 0;
}

// The staging buffer grows to exactly what an upload needs and stays for the registration.
static void vk_ensure_staging_buffer(VkDeviceSize size) {
	if (vk_world.staging_buffer_size >= size)
		return;
	vk_destroy_staging_buffer();

	VkBufferCreateInfo buffer_desc = {};
	buffer_desc.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
	buffer_desc.size = size;
	buffer_desc.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
	buffer_desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	VK_CHECK(yvkCreateBuffer(vk.device, &buffer_desc, NULL, &vk_world.staging_buffer));

	VkMemoryRequirements memory_requirements;
	yvkGetBufferMemoryRequirements(vk.device, vk_world.staging_buffer, &memory_requirements);
	VkMemoryAllocateInfo alloc_info = {};
	alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
	alloc_info.allocationSize = memory_requirements.size;
	alloc_info.memoryTypeIndex = find_memory_type(memory_requirements.memoryTypeBits,
	                                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
	VK_CHECK(yvkAllocateMemory(vk.device, &alloc_info, NULL, &vk_world.staging_buffer_memory));
	VK_CHECK(yvkBindBufferMemory(vk.device, vk_world.staging_buffer, vk_world.staging_buffer_memory, 0));
	void *data;
	VK_CHECK(yvkMapMemory(vk.device, vk_world.staging_buffer_memory, 0, VK_WHOLE_SIZE, 0, &data));
	vk_world.staging_buffer_ptr = (byte *)data;
	vk_world.staging_buffer_size = size;
	vk_set_object_name((uint64_t)vk_world.staging_buffer, "staging buffer", VK_DEBUG_REPORT_OBJECT_TYPE_BUFFER_EXT);
	vk_set_object_name((uint64_t)vk_world.staging_buffer_memory, "staging buffer memory",
	                   VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
}

void vk_upload_image_data(vkImage_t *image, int x, int y, int width, int height, bool mipmap, const byte *pixels,
                          int bytes_per_pixel) {
	const char *name = image->name ? image->name : "";
	if (!image->handle)
		ri.Error(ERR_DROP, "vk_upload_image_data: image %s has no device image", name);
	if (bytes_per_pixel != vk_texel_size(image->format) || x < 0 || y < 0 || width < 1 || height < 1) {
		ri.Error(ERR_DROP, "vk_upload_image_data: %i x %i at %i, %i, %i bytes a pixel, does not fit image %s", width,
		         height, x, y, bytes_per_pixel, name);
	}
	VkBufferImageCopy regions[MAX_UPLOAD_LEVELS];
	VkDeviceSize total;
	const int count = vk_upload_regions(x, y, width, height, mipmap, bytes_per_pixel, regions, &total);
	// Every level written must lie inside the image: the copy would go outside it.
	for (int i = 0; i < count; i++) {
		const VkBufferImageCopy &r = regions[i];
		const int levelWidth = image->width >> i > 0 ? image->width >> i : 1;
		const int levelHeight = image->height >> i > 0 ? image->height >> i : 1;
		if (i >= image->levels || (int64_t)r.imageOffset.x + r.imageExtent.width > levelWidth ||
		    (int64_t)r.imageOffset.y + r.imageExtent.height > levelHeight) {
			ri.Error(ERR_DROP, "vk_upload_image_data: %i x %i at %i, %i (level %i) does not fit image %s", width,
			         height, x, y, i, name);
		}
	}

	vk_ensure_staging_buffer(total);
	memcpy(vk_world.staging_buffer_ptr, pixels, (size_t)total);

	VkCommandBuffer command_buffer = begin_command_buffer();
	VkBufferMemoryBarrier barrier = {};
	barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
	barrier.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
	barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
	barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
	barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
	barrier.buffer = vk_world.staging_buffer;
	barrier.offset = 0;
	barrier.size = VK_WHOLE_SIZE;
	yvkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, NULL, 1,
	                      &barrier, 0, NULL);
	// An image that holds pixels keeps them: only the copied region changes.
	if (image->hasPixels) {
		record_image_layout_transition(command_buffer, image->handle, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_SHADER_READ_BIT,
		                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
		                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
	} else {
		record_image_layout_transition(command_buffer, image->handle, VK_IMAGE_ASPECT_COLOR_BIT, 0,
		                               VK_IMAGE_LAYOUT_UNDEFINED, VK_ACCESS_TRANSFER_WRITE_BIT,
		                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
	}
	yvkCmdCopyBufferToImage(command_buffer, vk_world.staging_buffer, image->handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
	                        (uint32_t)count, regions);
	record_image_layout_transition(command_buffer, image->handle, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
	                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
	                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	end_command_buffer(command_buffer);
	image->hasPixels = true;
}

void vk_set_texture_filter(int min_filter, int mag_filter) {
	vk_filter_min = min_filter;
	vk_filter_max = mag_filter;
}

void vk_update_descriptor_set(vkImage_t *image, bool mipmap) {
	vkSamplerDef_t def = {};
	def.address_mode = image->wrapMode;
	if (mipmap) {
		def.gl_mag_filter = vk_filter_max;
		def.gl_min_filter = vk_filter_min;
	} else {
		def.gl_mag_filter = 1;
		def.gl_min_filter = 1;
		def.noAnisotropy = 1;
	}
	vk_write_image_descriptor(image->descriptor, image->view, vk_find_sampler(&def));
}

void vk_destroy_image(vkImage_t *image) {
	if (image->view)
		yvkDestroyImageView(vk.device, image->view, NULL);
	if (image->handle)
		yvkDestroyImage(vk.device, image->handle, NULL);
	image->view = VK_NULL_HANDLE;
	image->handle = VK_NULL_HANDLE;
	image->hasPixels = false;
}

void vk_release_image_memory(void) {
	for (int i = 0; i < vk_world.num_image_chunks; i++) {
		if (vk_world.image_chunks[i].memory)
			yvkFreeMemory(vk.device, vk_world.image_chunks[i].memory, NULL);
		vk_world.image_chunks[i].memory = VK_NULL_HANDLE;
	}
	vk_destroy_staging_buffer();
}

// ---- The image registry's device forms --------------------------------------------------------------

void vk_image_create(vkImage_t *image, int width, int height, VkFormat format, int levels, const byte *pixels,
                     int bytes_per_pixel) {
	vk_create_image(width, height, format, levels, image);
	vk_upload_image_data(image, 0, 0, width, height, levels > 1, pixels, bytes_per_pixel);
}

void vk_image_upload_sub(vkImage_t *image, const byte *pixels, int x, int y, int width, int height,
                         int bytes_per_pixel) {
	if (!image)
		return;
	vk_upload_image_data(image, x, y, width, height, image->levels > 1, pixels, bytes_per_pixel);
}

void vk_images_delete(vkImage_t *const *images, int count) {
	vk_wait_idle();
	for (int i = 0; i < count; i++) {
		if (!images[i])
			continue;
		vk_destroy_image(images[i]);
		// The pool reset at the registration's end takes the descriptors back.
		images[i]->descriptor = VK_NULL_HANDLE;
	}
}

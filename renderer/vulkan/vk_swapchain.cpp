// vk_swapchain.cpp: everything the Vulkan library draws into and presents from. The
// swapchain with its present-mode and image-count rules; the frame's attachments, created
// as images first and then bound together into one memory block, viewed and moved to
// their first layouts in one one-shot command buffer; the render passes of the frame's
// shape (main alone without the off-screen path; with it post-bloom, bloom extraction,
// blur, capture, gamma and screen map as configured); the framebuffers; the semaphores
// and fences of the two frame records; one-shot command buffers and layout transitions;
// and the swapchain restart after the surface changed.
//
// The swapchain's image, view and framebuffer lists are sized by the image count the
// swapchain really has. They live as long as the device, past the renderer's zone memory
// (freed at every map change), so they come from the C heap.

#include <cstdlib>

#include "renderer/vulkan/vk.h"

// ---- Choices ---------------------------------------------------------------------------------------

VkPresentModeKHR vk_choose_present_mode(const VkPresentModeKHR *modes, uint32_t count, int swapInterval) {
	// The driver may list the modes in any order, so the loop only notes which ones are there and
	// the tests below set the preference. An empty list leaves all three flags false and ends in
	// FIFO.
	bool immediate = false, mailbox = false, fifo_relaxed = false;
	for (uint32_t i = 0; i < count; i++) {
		immediate |= modes[i] == VK_PRESENT_MODE_IMMEDIATE_KHR;
		mailbox |= modes[i] == VK_PRESENT_MODE_MAILBOX_KHR;
		fifo_relaxed |= modes[i] == VK_PRESENT_MODE_FIFO_RELAXED_KHR;
	}
	// An interval of 0 tries immediate, then mailbox; 2 starts at mailbox; other values skip both
	// tests. With only mailbox and FIFO offered, 0 and 2 give mailbox and 1 gives FIFO.
	if (swapInterval == 0 && immediate)
		return VK_PRESENT_MODE_IMMEDIATE_KHR;
	if ((swapInterval == 0 || swapInterval == 2) && mailbox)
		return VK_PRESENT_MODE_MAILBOX_KHR;
	// Relaxed FIFO waits for the vertical blank but shows a late image at once, which can tear. It
	// is also where intervals 0 and 2 end up when their own choices are not offered.
	if (fifo_relaxed)
		return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
	// Vulkan requires FIFO of every surface that can present, so it is returned without having
	// been looked for in the list.
	return VK_PRESENT_MODE_FIFO_KHR;
}

// Aims at three images, more if the surface's minimum is higher, then applies the upper limit and
// last of all the minimum again. A minimum of 2 without a maximum gives 3; 2 with a maximum of 2
// gives 2; 5 with a maximum of 8 is cut to 4 and put back to 5 by the last line.
uint32_t vk_choose_image_count(const VkSurfaceCapabilitiesKHR *caps) {
	uint32_t count = caps->minImageCount > 3 ? caps->minImageCount : 3;
	// A maxImageCount of 0 means that the surface sets no upper limit, so it must not enter the
	// comparison as a number.
	if (caps->maxImageCount != 0) {
		const uint32_t limit = caps->maxImageCount < 4 ? caps->maxImageCount : 4;
		if (count > limit)
			count = limit;
	}
	// Four is a preference; the surface's minimum is a rule.
	return count < caps->minImageCount ? caps->minImageCount : count;
}

// Normally the surface dictates its current size and it is returned as it stands. Only the special
// value with all bits set in both dimensions leads to a size made here, starting from 640x480 and
// fitted into the surface's range.
VkExtent2D vk_choose_extent(const VkSurfaceCapabilitiesKHR *caps) {
	VkExtent2D extent = caps->currentExtent;
	if (extent.width == 0xFFFFFFFFu && extent.height == 0xFFFFFFFFu) {
		// The swapchain decides the size.
		extent.width = caps->minImageExtent.width > 640 ? caps->minImageExtent.width : 640;
		// The maximum is applied after the minimum, so it has the last word. A range of 1 to 4096
		// keeps the width of 640, while a maximum of 320 gives 320.
		if (extent.width > caps->maxImageExtent.width)
			extent.width = caps->maxImageExtent.width;
		extent.height = caps->minImageExtent.height > 480 ? caps->minImageExtent.height : 480;
		if (extent.height > caps->maxImageExtent.height)
			extent.height = caps->maxImageExtent.height;
	}
	return extent;
}

// Zeroed memory from the C heap, which its owner must give back with free(), not with ri.Free. The
// zeroes matter: a list that was only partly filled reads as null handles past the last object
// made, and the destroy functions test for those.
static void *vk_calloc(uint32_t count, size_t size, const char *what) {
	// calloc may return null for a size of zero, so a count of 0 still asks for one element. That
	// leaves null with a single meaning, failure.
	void *p = calloc(count ? count : 1, size);
	if (!p)
		ri.Error(ERR_FATAL, "Vulkan: out of memory for %u %s", count, what);
	return p;
}

// The format must hold exactly one integer conversion, which takes the index.
static void vk_set_name_indexed(uint64_t handle, const char *format, int index, VkDebugReportObjectTypeEXT type) {
	char name[64];
	Com_sprintf(name, sizeof(name), format, index);
	vk_set_object_name(handle, name, type);
}

// ---- One-shot command buffers and transitions ---------------------------------------------------------

VkCommandBuffer begin_command_buffer(void) {
	// The buffer comes from vk.command_pool, so vk_create_command_buffers must have run before
	// anything that records one-shot work, which includes vk_create_swapchain and
	// vk_create_attachments. The caller gets it in the recording state and must hand it to
	// end_command_buffer, which submits and frees it.
	VkCommandBufferAllocateInfo alloc_info = {};
	alloc_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
	alloc_info.commandPool = vk.command_pool;
	alloc_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
	alloc_info.commandBufferCount = 1;
	VkCommandBuffer command_buffer;
	VK_CHECK(yvkAllocateCommandBuffers( vk.device, &alloc_info, &command_buffer ));

	VkCommandBufferBeginInfo begin_info = {};
	begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
	begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
	VK_CHECK(yvkBeginCommandBuffer( command_buffer, &begin_info ));
	return command_buffer;
}

// Ends, submits and frees a buffer from begin_command_buffer. When it returns the commands have
// been executed, so callers need no fence of their own, at the price of waiting for all other work
// on the queue too. This suits setup work, not something done for each draw.
void end_command_buffer(VkCommandBuffer command_buffer) {
	VK_CHECK(yvkEndCommandBuffer( command_buffer ));
	VkSubmitInfo submit_info = {};
	submit_info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
	submit_info.commandBufferCount = 1;
	submit_info.pCommandBuffers = &command_buffer;
	VK_CHECK(yvkQueueSubmit( vk.queue, 1, &submit_info, VK_NULL_HANDLE ));
	// A command buffer must not be freed while the device may still execute it, so the wait has to
	// stay ahead of the free.
	VK_CHECK(yvkQueueWaitIdle( vk.queue ));
	yvkFreeCommandBuffers(vk.device, vk.command_pool, 1, &command_buffer);
}

// Records a barrier that moves a whole image, with all its mip levels and layers, from one layout
// to another. Nothing happens until the command buffer is executed. An old layout of
// VK_IMAGE_LAYOUT_UNDEFINED lets the driver drop the contents, so it fits only new images or ones
// about to be overwritten.
void record_image_layout_transition(VkCommandBuffer command_buffer, VkImage image, VkImageAspectFlags image_aspect_flags,
                                    VkAccessFlags src_access_flags, VkImageLayout old_layout,
                                    VkAccessFlags dst_access_flags, VkImageLayout new_layout) {
	VkImageMemoryBarrier barrier = {};
	barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
	barrier.srcAccessMask = src_access_flags;
	barrier.dstAccessMask = dst_access_flags;
	barrier.oldLayout = old_layout;
	barrier.newLayout = new_layout;
	// Both families are ignored because the image stays with the same queue family; the barrier
	// changes only layout and access.
	barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
	barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
	barrier.image = image;
	barrier.subresourceRange.aspectMask = image_aspect_flags;
	// The base level and base layer stay 0 from the zeroed structure, so the remaining counts
	// cover the image from its first level and layer to its last.
	barrier.subresourceRange.levelCount = VK_REMAINING_MIP_LEVELS;
	barrier.subresourceRange.layerCount = VK_REMAINING_ARRAY_LAYERS;
	// Naming all commands as both source and destination stage makes the access masks of any
	// caller valid here without passing stages along. It blocks more than a narrow barrier would,
	// since later commands wait for everything recorded before.
	yvkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
	                      NULL, 0, NULL, 1, &barrier);
}

// ---- Swapchain ---------------------------------------------------------------------------------------

static void vk_create_image_view(VkImage image, VkFormat format, VkImageAspectFlags aspect, VkImageViewCreateInfo *view) {
	// Only the description is filled in; the caller makes the view with it. The memset clears
	// pNext, the flags and the base level and layer, so the caller's uninitialised structure on
	// the stack is fine.
	memset(view, 0, sizeof(*view));
	view->sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
	view->image = image;
	view->viewType = VK_IMAGE_VIEW_TYPE_2D;
	view->format = format;
	view->components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
	                    VK_COMPONENT_SWIZZLE_IDENTITY};
	view->subresourceRange.aspectMask = aspect;
	// One level and one layer match the attachments and the swapchain images, which are both made
	// with a single one of each.
	view->subresourceRange.levelCount = 1;
	view->subresourceRange.layerCount = 1;
}

// Makes the swapchain, its image and view lists and the images' first layout. An earlier swapchain
// must have been destroyed, because the handle and lists in vk are simply overwritten. The command
// pool must exist for the transitions at the end. The parameter device makes the swapchain while
// later calls use vk.device, so both must be the same device.
void vk_create_swapchain(VkPhysicalDevice physical_device, VkDevice device, VkSurfaceKHR surface,
                         VkSurfaceFormatKHR surface_format) {
	VkSwapchainKHR *swapchain = &vk.swapchain;
	VkSurfaceCapabilitiesKHR surface_caps;
	VK_CHECK(yvkGetPhysicalDeviceSurfaceCapabilitiesKHR( physical_device, surface, &surface_caps ));
	const VkExtent2D image_extent = vk_choose_extent(&surface_caps);

	VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
	// Without the off-screen path the main pass draws straight into these images, so they need the
	// transfer usages as well. With it only the gamma pass writes them, and being a colour
	// attachment is enough.
	if (!vk.fboActive) {
		// Screenshots copy straight from the swapchain image.
		if (!(surface_caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT))
			ri.Error(ERR_FATAL, "create_swapchain: VK_IMAGE_USAGE_TRANSFER_SRC_BIT is not supported by the swapchain");
		usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
		if (surface_caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) {
			usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
		} else {
			// Unlike the source bit this one can be done without: with vk.fastSky at 0
			// RB_StageIteratorSky draws the real sky even when r_fastSky is set, so no colour
			// clear has to stand in for it.
			ri.Printf(PRINT_WARNING, "VK_IMAGE_USAGE_TRANSFER_DST_BIT is not supported by the swapchain\n");
			vk.fastSky = 0;
		}
	}

	// The usual Vulkan pair of calls: the first with a null array yields the count, the second
	// fills the array and writes back how many modes it stored. The array always has room for one
	// entry, so a count of 0 does not ask for an empty block.
	uint32_t present_mode_count = 0;
	VK_CHECK(yvkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &present_mode_count, NULL));
	VkPresentModeKHR *present_modes =
	    (VkPresentModeKHR *)ri.Malloc((int)(sizeof(VkPresentModeKHR) * (present_mode_count ? present_mode_count : 1)));
	VK_CHECK(yvkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &present_mode_count, present_modes));
	ri.Printf(PRINT_VERBOSE, "...presentation modes:");
	for (uint32_t i = 0; i < present_mode_count; i++)
		ri.Printf(PRINT_VERBOSE, " %s", pmode_to_str(present_modes[i]));
	ri.Printf(PRINT_VERBOSE, "\n");
	const VkPresentModeKHR present_mode = vk_choose_present_mode(present_modes, present_mode_count,
	                                                             ri.Cvar_VariableIntegerValue("r_swapInterval"));
	ri.Free(present_modes);

	const uint32_t image_count = vk_choose_image_count(&surface_caps);
	ri.Printf(PRINT_VERBOSE, "...selected presentation mode: %s, image count: %i\n", pmode_to_str(present_mode),
	          (int)image_count);

	VkSwapchainCreateInfoKHR desc = {};
	desc.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
	desc.surface = surface;
	// This is a lower bound for the driver and not an exact request, which is why the real count
	// is read back below.
	desc.minImageCount = image_count;
	desc.imageFormat = surface_format.format;
	desc.imageColorSpace = surface_format.colorSpace;
	desc.imageExtent = image_extent;
	desc.imageArrayLayers = 1;
	desc.imageUsage = usage;
	desc.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
	// Passing on the surface's current transform tells the presentation engine that no extra
	// rotation or mirroring is wanted.
	desc.preTransform = surface_caps.currentTransform;
	desc.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
	desc.presentMode = present_mode;
	desc.clipped = VK_TRUE;
	// No old swapchain is handed over, since vk_restart_swapchain has already destroyed the
	// previous one when it gets here.
	desc.oldSwapchain = VK_NULL_HANDLE;
	VK_CHECK(yvkCreateSwapchainKHR( device, &desc, NULL, swapchain ));
	// Kept because the images may differ in size from the window recorded in vk;
	// vk_create_framebuffers takes the smaller of the two in each dimension.
	vk.swapchain_extent = image_extent;

	// The swapchain may have made more images than asked for.
	VK_CHECK(yvkGetSwapchainImagesKHR( vk.device, vk.swapchain, &vk.swapchain_image_count, NULL ));
	// The lists come from vk_calloc and belong to vk until vk_destroy_swapchain frees them. The
	// images themselves belong to the swapchain; only the views are separate objects to destroy.
	vk.swapchain_images = (VkImage *)vk_calloc(vk.swapchain_image_count, sizeof(VkImage), "swapchain images");
	vk.swapchain_image_views =
	    (VkImageView *)vk_calloc(vk.swapchain_image_count, sizeof(VkImageView), "swapchain image views");
	VK_CHECK(yvkGetSwapchainImagesKHR( vk.device, vk.swapchain, &vk.swapchain_image_count, vk.swapchain_images ));

	for (uint32_t i = 0; i < vk.swapchain_image_count; i++) {
		VkImageViewCreateInfo view;
		vk_create_image_view(vk.swapchain_images[i], surface_format.format, VK_IMAGE_ASPECT_COLOR_BIT, &view);
		VK_CHECK(yvkCreateImageView( vk.device, &view, NULL, &vk.swapchain_image_views[i] ));
		vk_set_name_indexed((uint64_t)vk.swapchain_images[i], "swapchain image %i", (int)i,
		                    VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_EXT);
		vk_set_name_indexed((uint64_t)vk.swapchain_image_views[i], "swapchain image %i", (int)i,
		                    VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_VIEW_EXT);
	}

	// New swapchain images are in the undefined layout, but the passes that draw into them (main
	// without the off-screen path, gamma with it) declare the present layout as their initial one.
	// This moves every image there once, so the first frame to use an image finds what its pass
	// expects.
	VkCommandBuffer command_buffer = begin_command_buffer();
	for (uint32_t i = 0; i < vk.swapchain_image_count; i++) {
		record_image_layout_transition(command_buffer, vk.swapchain_images[i], VK_IMAGE_ASPECT_COLOR_BIT, 0,
		                               VK_IMAGE_LAYOUT_UNDEFINED, VK_ACCESS_MEMORY_READ_BIT,
		                               VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
	}
	end_command_buffer(command_buffer);
}

// The caller must have waited for the device and destroyed the framebuffers, which refer to these
// views. Views go first, then the swapchain, which takes its images with it. Null views are
// skipped and everything is reset afterwards, so a half-made swapchain or a second call is handled
// too.
void vk_destroy_swapchain(void) {
	for (uint32_t i = 0; i < vk.swapchain_image_count && vk.swapchain_image_views; i++) {
		if (vk.swapchain_image_views[i])
			yvkDestroyImageView(vk.device, vk.swapchain_image_views[i], NULL);
	}
	free(vk.swapchain_image_views);
	free(vk.swapchain_images);
	vk.swapchain_image_views = nullptr;
	vk.swapchain_images = nullptr;
	vk.swapchain_image_count = 0;
	if (vk.swapchain) {
		yvkDestroySwapchainKHR(vk.device, vk.swapchain, NULL);
		vk.swapchain = VK_NULL_HANDLE;
	}
}

// Makes the pool that both the frame records and the one-shot buffers are allocated from, then one
// primary buffer for each record. The records' buffers are never freed singly; they go with the
// pool in vk_shutdown.
void vk_create_command_buffers(void) {
	VkCommandPoolCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
	// The reset flag allows each buffer to be recorded again on its own, without resetting the
	// whole pool and with it the buffers of other frames. The transient flag tells the driver that
	// the buffers are short-lived.
	desc.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
	desc.queueFamilyIndex = (uint32_t)vk.queue_family_index;
	VK_CHECK(yvkCreateCommandPool( vk.device, &desc, NULL, &vk.command_pool ));
	vk_set_object_name((uint64_t)vk.command_pool, "command pool", VK_DEBUG_REPORT_OBJECT_TYPE_COMMAND_POOL_EXT);

	for (int i = 0; i < NUM_COMMAND_BUFFERS; i++) {
		VkCommandBufferAllocateInfo alloc_info = {};
		alloc_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
		alloc_info.commandPool = vk.command_pool;
		alloc_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
		alloc_info.commandBufferCount = 1;
		VK_CHECK(yvkAllocateCommandBuffers( vk.device, &alloc_info, &vk.tess[i].command_buffer ));
	}
}

// ---- Attachments ---------------------------------------------------------------------------------------

// An image waiting for its place in the memory block.
struct vkAttachment_t {
	// The image's handle; the image exists already but has no memory bound yet.
	VkImage descriptor;
	VkImageView *image_view;          // where the view goes once the image has memory
	// Read again by vk_alloc_attachments, where the transient bit decides whether lazily allocated
	// memory may be tried.
	VkImageUsageFlags usage;
	VkMemoryRequirements reqs;
	// Byte offset in the shared memory block; it stays 0 until vk_alloc_attachments lays the
	// images out.
	VkDeviceSize memory_offset;
	// Used for both the view and the first transition.
	VkImageAspectFlags aspect_flags;
	// The accesses that the first transition makes the image ready for.
	VkAccessFlags access_flags;
	VkImageLayout image_layout;       // the layout the image starts in
	VkFormat image_format;
};

// Work list between creating images and giving them memory: the two create functions append to it
// and vk_alloc_attachments empties it by setting the count to 0. The entries are not wiped, so
// only those below num_attachments mean anything.
static vkAttachment_t attachments[MAX_ATTACHMENTS];
static uint32_t num_attachments;

// Both branches end in the same plain structure, so callers need not know which query was used.
static void vk_get_image_memory_erquirements(VkImage image, VkMemoryRequirements *memory_requirements) {
	if (vk.dedicatedAllocation) {
		VkMemoryDedicatedRequirementsKHR dedicated = {};
		dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS_KHR;
		VkMemoryRequirements2KHR requirements = {};
		requirements.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2_KHR;
		requirements.pNext = &dedicated;
		VkImageMemoryRequirementsInfo2KHR info = {};
		info.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2_KHR;
		info.image = image;
		yvkGetImageMemoryRequirements2KHR(vk.device, &info, &requirements);
		*memory_requirements = requirements.memoryRequirements;
	} else {
		yvkGetImageMemoryRequirements(vk.device, image, memory_requirements);
	}
}

// Records an image for vk_alloc_attachments. The requirements are copied, but image_view is kept
// as a pointer and written later, so it must point to storage that outlives this call; the callers
// pass fields of vk.
static void vk_add_attachment_desc(VkImage desc, VkImageView *image_view, VkImageUsageFlags usage,
                                   const VkMemoryRequirements *reqs, VkFormat image_format,
                                   VkImageAspectFlags aspect_flags, VkAccessFlags access_flags,
                                   VkImageLayout image_layout) {
	// Tested before the slot is taken, so a full array is reported instead of being written past
	// its end.
	if (num_attachments >= (uint32_t)MAX_ATTACHMENTS)
		ri.Error(ERR_FATAL, "Attachments array ovrerlow");
	vkAttachment_t &a = attachments[num_attachments++];
	a.descriptor = desc;
	a.image_view = image_view;
	a.usage = usage;
	a.reqs = *reqs;
	a.memory_offset = 0;
	a.aspect_flags = aspect_flags;
	a.access_flags = access_flags;
	a.image_layout = image_layout;
	a.image_format = image_format;
}

// Creates the bare image. It cannot be viewed or drawn into until vk_alloc_attachments has bound
// memory to it and moved it out of the undefined layout.
static void vk_create_attachment_image(uint32_t width, uint32_t height, VkSampleCountFlagBits samples, VkFormat format,
                                       VkImageUsageFlags usage, VkImage *image) {
	VkImageCreateInfo create_desc = {};
	create_desc.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
	create_desc.imageType = VK_IMAGE_TYPE_2D;
	create_desc.format = format;
	// Vulkan does not accept an extent of zero, and halving for the bloom levels can get there: 1
	// / 2 is 0 and becomes 1 again here. vk_create_framebuffer raises zero in the same way, so
	// image and framebuffer still agree.
	create_desc.extent = {width ? width : 1, height ? height : 1, 1};
	create_desc.mipLevels = 1;
	create_desc.arrayLayers = 1;
	create_desc.samples = samples;
	create_desc.tiling = VK_IMAGE_TILING_OPTIMAL;
	create_desc.usage = usage;
	create_desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	create_desc.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
	VK_CHECK(yvkCreateImage( vk.device, &create_desc, NULL, image ));
}

// Creates a colour image and queues it for memory. The image handle is valid on return, the view
// only after vk_alloc_attachments. Pass transient for targets whose contents need not be read
// outside render passes, such as the multisampled ones that are resolved.
static void create_color_attachment(uint32_t width, uint32_t height, VkSampleCountFlagBits samples, VkFormat format,
                                    VkImageUsageFlags usage, VkImage *image, VkImageView *image_view,
                                    VkImageLayout image_layout, bool transient) {
	// Vulkan allows the transient usage only together with attachment usages, so an image that
	// shaders sample must not get it.
	if (transient && !(usage & VK_IMAGE_USAGE_SAMPLED_BIT))
		usage |= VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT;
	vk_create_attachment_image(width, height, samples, format, usage, image);
	VkMemoryRequirements reqs;
	vk_get_image_memory_erquirements(*image, &reqs);
	vk_add_attachment_desc(*image, image_view, usage, &reqs, format, VK_IMAGE_ASPECT_COLOR_BIT,
	                       transient ? VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT : VK_ACCESS_SHADER_READ_BIT, image_layout);
}

// The depth counterpart of create_color_attachment. The sample count must equal that of the colour
// target drawn in the same subpass, which is why the callers pass the screen map's or the main
// pass's own count.
static void create_depth_attachment(uint32_t width, uint32_t height, VkSampleCountFlagBits samples, VkImage *image,
                                    VkImageView *image_view) {
	const VkImageUsageFlags usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT;
	vk_create_attachment_image(width, height, samples, vk.depthFormat, usage, image);
	// The aspects must exist in the format, so r_stencilBits and vk.depthFormat have to agree:
	// naming stencil for a format without it is an error, and leaving it out would keep stencil
	// out of the view and the transition.
	VkImageAspectFlags aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
	if (r_stencilBits->integer > 0)
		aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
	VkMemoryRequirements reqs;
	vk_get_image_memory_erquirements(*image, &reqs);
	vk_add_attachment_desc(*image, image_view, usage, &reqs, vk.depthFormat, aspect,
	                       VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
	                       VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
}

// One memory block for every recorded attachment, their views and first layouts.
static void vk_alloc_attachments(void) {
	if (num_attachments == 0)
		return;
	// Checked before anything is allocated, because the new block needs a free slot in
	// vk.image_memory; vk_destroy_attachments could not free a block that was not stored there.
	if (vk.image_memory_count >= MAX_IMAGE_CHUNKS)
		ri.Error(ERR_DROP, "vk.image_memory_count == %i", MAX_IMAGE_CHUNKS);

	// Starts with every memory type allowed and keeps those that each image accepts, since all of
	// them share one block. Masks of 0111 and 0110 leave 0110.
	uint32_t memory_type_bits = ~0u;
	VkDeviceSize offset = 0;
	for (uint32_t i = 0; i < num_attachments; i++) {
		const VkDeviceSize alignment = attachments[i].reqs.alignment ? attachments[i].reqs.alignment : 1;
		// Rounds the offset up to the image's alignment. At offset 1000 with an alignment of 256
		// this is 1255 / 256 = 4, times 256 = 1024. An offset that is already aligned does not
		// move. After the loop offset is the size of the whole block.
		offset = (offset + alignment - 1) / alignment * alignment;
		attachments[i].memory_offset = offset;
		offset += attachments[i].reqs.size;
		memory_type_bits &= attachments[i].reqs.memoryTypeBits;
	}

	int memory_type = -1;
	// Lazily allocated memory can back only transient images, and the block has one type for all.
	// It is therefore tried only when a single transient image was recorded, which is the depth
	// buffer on its own without the off-screen path.
	if (num_attachments == 1 && (attachments[0].usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT)) {
		memory_type = find_memory_type2(memory_type_bits,
		                                VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT,
		                                NULL);
	}
	// Reached when lazy memory was not tried or the device has no fitting type; ordinary
	// device-local memory then serves.
	if (memory_type < 0)
		memory_type = (int)find_memory_type(memory_type_bits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);

	VkMemoryAllocateInfo alloc_info = {};
	alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
	alloc_info.allocationSize = offset;
	alloc_info.memoryTypeIndex = (uint32_t)memory_type;
	VkMemoryDedicatedAllocateInfoKHR dedicated = {};
	// A dedicated allocation belongs to exactly one image, bound at offset 0 and with exactly its
	// required size. With a single attachment the layout loop gives just that: offset 0 and a
	// total equal to reqs.size.
	if (num_attachments == 1 && vk.dedicatedAllocation) {
		dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO_KHR;
		dedicated.image = attachments[0].descriptor;
		alloc_info.pNext = &dedicated;
	}
	VkDeviceMemory memory;
	VK_CHECK(yvkAllocateMemory( vk.device, &alloc_info, NULL, &memory ));
	vk_set_name_indexed((uint64_t)memory, "framebuffer memory chunk %i", vk.image_memory_count,
	                    VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
	// From here on vk owns the block, and vk_destroy_attachments frees it.
	vk.image_memory[vk.image_memory_count++] = memory;

	for (uint32_t i = 0; i < num_attachments; i++) {
		// The order inside the loop is fixed: Vulkan wants an image's memory bound before a view
		// of it is made.
		VK_CHECK(yvkBindImageMemory( vk.device, attachments[i].descriptor, memory, attachments[i].memory_offset ));
		VkImageViewCreateInfo view_desc;
		vk_create_image_view(attachments[i].descriptor, attachments[i].image_format, attachments[i].aspect_flags,
		                     &view_desc);
		// Writes the view straight into the field of vk that the creating call named.
		VK_CHECK(yvkCreateImageView( vk.device, &view_desc, NULL, attachments[ i ].image_view ));
	}

	// All first transitions go into one command buffer, because end_command_buffer waits for the
	// queue each time; one buffer for each image would mean one wait for each.
	VkCommandBuffer command_buffer = begin_command_buffer();
	for (uint32_t i = 0; i < num_attachments; i++) {
		record_image_layout_transition(command_buffer, attachments[i].descriptor, attachments[i].aspect_flags, 0,
		                               VK_IMAGE_LAYOUT_UNDEFINED, attachments[i].access_flags,
		                               attachments[i].image_layout);
	}
	end_command_buffer(command_buffer);
	// The handles now live in vk, so the list can be emptied for the next use.
	num_attachments = 0;
}

static void vk_name_image(VkImage image, VkImageView view, const char *name, const char *viewName) {
	vk_set_object_name((uint64_t)image, name, VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_EXT);
	vk_set_object_name((uint64_t)view, viewName, VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_VIEW_EXT);
}

// Creates every image the current configuration needs and then places them together. It has to run
// before create_render_pass and vk_create_framebuffers: both test vk.capture.image, and the
// framebuffers take the views made here. The sizes come from glConfig and not from the swapchain.
void vk_create_attachments(void) {
	const uint32_t width = (uint32_t)glConfig.vidWidth;
	const uint32_t height = (uint32_t)glConfig.vidHeight;
	// Drops whatever an earlier run may have left in the list if an error ended it before the
	// images got their memory.
	num_attachments = 0;

	if (vk.fboActive) {
		const VkImageUsageFlags usage =
		    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
		if (vk.bloomActive) {
			create_color_attachment(width, height, VK_SAMPLE_COUNT_1_BIT, vk.presentFormat, usage, &vk.bloom_image[0],
			                        &vk.bloom_image_view[0], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false);
			// Image 0 has the full size and takes the extraction; after it come pairs, each half
			// the size of the pair before. For 1920x1080, images 1 and 2 are 960x540, and 3 and 4
			// would be 480x270. vk_create_framebuffers repeats this halving for the blur
			// framebuffers, so the two loops must be changed together.
			uint32_t w = width, h = height;
			for (int i = 1; i < NUM_BLOOM_IMAGES; i += 2) {
				w /= 2;
				h /= 2;
				for (int j = i; j <= i + 1; j++) {
					create_color_attachment(w, h, VK_SAMPLE_COUNT_1_BIT, vk.presentFormat, usage, &vk.bloom_image[j],
					                        &vk.bloom_image_view[j], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false);
				}
			}
		}
		create_color_attachment(width, height, VK_SAMPLE_COUNT_1_BIT, vk.colorFormat, usage, &vk.color_image,
		                        &vk.color_image_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false);

		// The screen map is drawn and then sampled but not copied from, so it goes without the
		// transfer usage of the other colour images.
		const VkImageUsageFlags screenMapUsage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
		const uint32_t smWidth = (uint32_t)vk.screenMapWidth, smHeight = (uint32_t)vk.screenMapHeight;
		// With several samples the map is drawn into this extra image and resolved into the
		// single-sample one below, which is what shaders read. The multisampled contents can be
		// dropped after that, hence transient.
		if (vk.screenMapSamples > VK_SAMPLE_COUNT_1_BIT) {
			create_color_attachment(smWidth, smHeight, vk.screenMapSamples, vk.colorFormat, screenMapUsage,
			                        &vk.screenMap.color_image_msaa, &vk.screenMap.color_image_view_msaa,
			                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true);
		}
		create_color_attachment(smWidth, smHeight, VK_SAMPLE_COUNT_1_BIT, vk.colorFormat, screenMapUsage,
		                        &vk.screenMap.color_image, &vk.screenMap.color_image_view,
		                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false);
		create_depth_attachment(smWidth, smHeight, vk.screenMapSamples, &vk.screenMap.depth_image,
		                        &vk.screenMap.depth_image_view);

		if (vk.msaaActive) {
			create_color_attachment(width, height, vk.msaaSamples, vk.colorFormat, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
			                        &vk.msaa_image, &vk.msaa_image_view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true);
		}
		// This image exists only with supersampling on. Its handle then serves as the switch:
		// create_render_pass and vk_create_framebuffers make their capture objects only when it is
		// not null.
		if (r_ext_supersample->integer) {
			create_color_attachment((uint32_t)captureWidth, (uint32_t)captureHeight, VK_SAMPLE_COUNT_1_BIT,
			                        vk.captureFormat, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
			                        &vk.capture.image, &vk.capture.image_view, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, false);
		}
	}
	// Needed in both configurations. Without the off-screen path it is the only attachment, which
	// is the case vk_alloc_attachments treats specially.
	create_depth_attachment(width, height, vk.msaaSamples, &vk.depth_image, &vk.depth_image_view);

	// The view fields are filled in by this call, so the naming of views has to come after it.
	vk_alloc_attachments();

	vk_name_image(vk.depth_image, vk.depth_image_view, "depth attachment", "depth attachment");
	vk_name_image(vk.color_image, vk.color_image_view, "color attachment", "color attachment");
	vk_name_image(vk.capture.image, vk.capture.image_view, "capture image", "capture image view");
	for (int i = 0; i < NUM_BLOOM_IMAGES; i++) {
		vk_set_name_indexed((uint64_t)vk.bloom_image[i], "bloom attachment %i", i, VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_EXT);
		vk_set_name_indexed((uint64_t)vk.bloom_image_view[i], "bloom attachment %i", i,
		                    VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_VIEW_EXT);
	}
}

// The view goes before the image it looks at. Both handles are cleared, so an image that was never
// made, or has already been destroyed, is passed over.
static void vk_destroy_image(VkImage *image, VkImageView *view) {
	if (*view) {
		yvkDestroyImageView(vk.device, *view, NULL);
		*view = VK_NULL_HANDLE;
	}
	if (*image) {
		yvkDestroyImage(vk.device, *image, NULL);
		*image = VK_NULL_HANDLE;
	}
}

// The device must be idle and the framebuffers gone, as they refer to these views. Images that the
// configuration left out are null and are skipped one by one.
void vk_destroy_attachments(void) {
	// Image 0 is the first bloom image to be created, so if it is missing none of the others
	// exist.
	if (vk.bloom_image[0]) {
		for (int i = 0; i < NUM_BLOOM_IMAGES; i++)
			vk_destroy_image(&vk.bloom_image[i], &vk.bloom_image_view[i]);
	}
	vk_destroy_image(&vk.color_image, &vk.color_image_view);
	vk_destroy_image(&vk.msaa_image, &vk.msaa_image_view);
	vk_destroy_image(&vk.depth_image, &vk.depth_image_view);
	vk_destroy_image(&vk.screenMap.color_image, &vk.screenMap.color_image_view);
	vk_destroy_image(&vk.screenMap.color_image_msaa, &vk.screenMap.color_image_view_msaa);
	vk_destroy_image(&vk.screenMap.depth_image, &vk.screenMap.depth_image_view);
	vk_destroy_image(&vk.capture.image, &vk.capture.image_view);
	// The blocks are freed last, once no image is bound to them any more.
	for (int i = 0; i < vk.image_memory_count; i++) {
		yvkFreeMemory(vk.device, vk.image_memory[i], NULL);
		vk.image_memory[i] = VK_NULL_HANDLE;
	}
	vk.image_memory_count = 0;
}

// ---- Render passes --------------------------------------------------------------------------------------

static VkAttachmentDescription vk_attachment(VkFormat format, VkSampleCountFlagBits samples, VkAttachmentLoadOp load,
                                             VkAttachmentStoreOp store, VkAttachmentLoadOp stencil_load,
                                             VkAttachmentStoreOp stencil_store, VkImageLayout initial,
                                             VkImageLayout final_layout) {
	VkAttachmentDescription a = {};
	a.format = format;
	a.samples = samples;
	a.loadOp = load;
	a.storeOp = store;
	a.stencilLoadOp = stencil_load;
	a.stencilStoreOp = stencil_store;
	a.initialLayout = initial;
	a.finalLayout = final_layout;
	return a;
}

// One pass of one graphics subpass: colour attachment colorIndex (resolved into 0 when it
// is not 0), depth attachment 1 when there are more than one.
static void vk_create_pass(VkDevice device, const VkAttachmentDescription *descs, uint32_t count, uint32_t colorIndex,
                           const VkSubpassDependency *deps, uint32_t numDeps, VkRenderPass *pass, const char *callText,
                           const char *name) {
	// The layouts in these references hold during the subpass. Vulkan itself moves each attachment
	// from its initialLayout into them at the start and on to its finalLayout at the end.
	const VkAttachmentReference color_ref = {colorIndex, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
	const VkAttachmentReference resolve_ref = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
	const VkAttachmentReference depth_ref = {1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};

	VkSubpassDescription subpass = {};
	subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
	subpass.colorAttachmentCount = 1;
	subpass.pColorAttachments = &color_ref;
	subpass.pResolveAttachments = colorIndex != 0 ? &resolve_ref : NULL;
	// Attachment 1 is the depth buffer in every pass with more than one attachment; the passes
	// with a single target have no depth at all.
	subpass.pDepthStencilAttachment = count > 1 ? &depth_ref : NULL;

	VkRenderPassCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
	desc.attachmentCount = count;
	desc.pAttachments = descs;
	desc.subpassCount = 1;
	desc.pSubpasses = &subpass;
	desc.dependencyCount = numDeps;
	desc.pDependencies = deps;
	// Negative results are errors, zero and above are success or status codes. Since all passes
	// share this one call, callText carries the text with the pass's own field, so that a failure
	// tells which pass it was.
	const VkResult res = yvkCreateRenderPass(device, &desc, NULL, pass);
	if (res < 0)
		vk_fatal_result(callText, res);
	vk_set_object_name((uint64_t)*pass, name, VK_DEBUG_REPORT_OBJECT_TYPE_RENDER_PASS_EXT);
}

// Joins neighbouring string literals, so field must itself be a literal: "main" gives a text that
// ends in &vk.render_pass.main ).
#define VK_PASS_TEXT(field) "yvkCreateRenderPass( device, &desc, NULL, &vk.render_pass." field " )"

// The off-screen passes read what the pass before wrote (the scene, the bloom levels) and
// are read by the next pass or a copy: each waits for the writes and reads before it, and
// its writes are made visible to the fragment shaders and transfers after it.
static const VkSubpassDependency vk_offscreen_deps[2] = {
	{VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
	 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
	 VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
	 VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0},
	{0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
	 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
	 VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT, 0},
};

// The single colour target of the bloom chain, capture and gamma passes.
static void vk_create_single_pass(VkDevice device, VkFormat format, VkImageLayout initial, VkImageLayout final_layout,
                                  VkRenderPass *pass, const char *callText, const char *name) {
	// Nothing is loaded or cleared, so pixels that the pass does not cover are undefined
	// afterwards. Its drawing therefore has to fill the whole target.
	const VkAttachmentDescription a =
	    vk_attachment(format, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE,
	                  VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, initial, final_layout);
	vk_create_pass(device, &a, 1, 0, vk_offscreen_deps, 2, pass, callText, name);
}

// main (post is false) and post_bloom, which loads what main stored.
static void vk_create_main_pass(VkDevice device, VkFormat depth_format, bool post) {
	const VkAttachmentLoadOp dontCare = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
	const VkAttachmentStoreOp discard = VK_ATTACHMENT_STORE_OP_DONT_CARE;
	// With bloom the post-bloom pass goes on drawing into what main left.
	const VkAttachmentStoreOp keep = vk.bloomActive ? VK_ATTACHMENT_STORE_OP_STORE : discard;
	// The colour target enters and leaves in the layout its next user needs: ready for sampling by
	// the later passes when drawn off screen, ready to present when it is a swapchain image.
	const VkImageLayout colorLayout =
	    vk.fboActive ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
	const VkImageLayout dsLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
	const VkImageLayout msaaLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;

	// The slots are fixed: 0 is the single-sample colour image, 1 depth, 2 the multisampled colour
	// image. vk_create_framebuffers lists its views in the same order. Slot 2 is filled in either
	// way, but count passes it on only with MSAA.
	VkAttachmentDescription descs[3];
	uint32_t count = 2;
	if (!post) {
		descs[0] = vk_attachment(vk.fboActive ? vk.colorFormat : vk.presentFormat, VK_SAMPLE_COUNT_1_BIT, dontCare,
		                         VK_ATTACHMENT_STORE_OP_STORE, dontCare, discard, colorLayout, colorLayout);
		// Depth and stencil are cleared as the pass begins, so a caller of vk_begin_render_pass
		// has to ask for clear values with this pass. Colour is not cleared by the pass: its old
		// contents are undefined.
		descs[1] = vk_attachment(depth_format, vk.msaaSamples, VK_ATTACHMENT_LOAD_OP_CLEAR, keep,
		                         VK_ATTACHMENT_LOAD_OP_CLEAR, keep, dsLayout, dsLayout);
		descs[2] = vk_attachment(vk.colorFormat, vk.msaaSamples, dontCare, keep, dontCare, discard, msaaLayout, msaaLayout);
	} else {
		const VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_LOAD;
		descs[0] = vk_attachment(vk.colorFormat, VK_SAMPLE_COUNT_1_BIT, load, VK_ATTACHMENT_STORE_OP_STORE, dontCare,
		                         discard, colorLayout, colorLayout);
		// Depth and stencil carry on from main, so that later geometry is still tested against the
		// scene. They are discarded at the end because no further pass loads them. The same goes
		// for the multisampled colour, which has been resolved into slot 0 by then.
		descs[1] = vk_attachment(depth_format, vk.msaaSamples, load, discard, load, discard, dsLayout, dsLayout);
		descs[2] = vk_attachment(vk.colorFormat, vk.msaaSamples, load, discard, dontCare, discard, msaaLayout, msaaLayout);
	}
	if (vk.msaaActive)
		count = 3;
	// Without the off-screen path no pass here samples the result, and Vulkan's implicit external
	// dependencies are left to apply.
	const VkSubpassDependency *deps = vk.fboActive ? vk_offscreen_deps : NULL;
	const uint32_t numDeps = vk.fboActive ? 2 : 0;
	if (post)
		vk_create_pass(device, descs, count, vk.msaaActive ? 2 : 0, deps, numDeps, &vk.render_pass.post_bloom,
		               VK_PASS_TEXT("post_bloom"), "render pass - post_bloom");
	else
		vk_create_pass(device, descs, count, vk.msaaActive ? 2 : 0, deps, numDeps, &vk.render_pass.main,
		               VK_PASS_TEXT("main"), "render pass - main");
}

// The screen map has its own sample count, independent of the main pass, so everything here goes
// by vk.screenMapSamples and not by vk.msaaActive. Depth is cleared at the start and thrown away
// at the end; only the single-sample colour is kept.
static void vk_create_screenmap_pass(VkDevice device, VkFormat depth_format) {
	const VkAttachmentLoadOp dontCare = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
	const VkAttachmentStoreOp discard = VK_ATTACHMENT_STORE_OP_DONT_CARE;
	const bool msaa = vk.screenMapSamples > VK_SAMPLE_COUNT_1_BIT;
	const VkAttachmentDescription descs[3] = {
		vk_attachment(vk.colorFormat, VK_SAMPLE_COUNT_1_BIT, dontCare, VK_ATTACHMENT_STORE_OP_STORE, dontCare, discard,
		              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL),
		vk_attachment(depth_format, vk.screenMapSamples, VK_ATTACHMENT_LOAD_OP_CLEAR, discard,
		              VK_ATTACHMENT_LOAD_OP_CLEAR, discard, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
		              VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL),
		vk_attachment(vk.colorFormat, vk.screenMapSamples, dontCare, discard, dontCare, discard,
		              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL),
	};
	// The map is sampled by the next passes' fragment shaders.
	const VkSubpassDependency deps[2] = {
		{VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
		 VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_DEPENDENCY_BY_REGION_BIT},
		{0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
		 VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_DEPENDENCY_BY_REGION_BIT},
	};
	// With MSAA the subpass draws into slot 2 and resolves into slot 0; without it slot 0 is drawn
	// directly and the third description is not counted.
	vk_create_pass(device, descs, msaa ? 3 : 2, msaa ? 2 : 0, deps, 2, &vk.render_pass.screenmap,
	               VK_PASS_TEXT("screenmap"), "render pass - screenmap");
}

// Makes the passes that the configuration calls for, after vk_create_attachments and before
// vk_create_framebuffers. Without the off-screen path main is the only one and the other handles
// stay as they were.
void create_render_pass(VkDevice device, VkFormat depth_format) {
	vk_create_main_pass(device, depth_format, false);
	if (!vk.fboActive)
		return;
	const VkImageLayout shaderRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
	if (vk.bloomActive) {
		vk_create_main_pass(device, depth_format, true);
		vk_create_single_pass(device, vk.presentFormat, shaderRead, shaderRead, &vk.render_pass.bloom_extract,
		                      VK_PASS_TEXT("bloom_extract"), "render pass - bloom_extract");
		// The blur passes are all described alike, but each has its own object, so pass i goes
		// with framebuffer i.
		for (int i = 0; i < NUM_BLUR_PASSES; i++) {
			char name[64];
			Com_sprintf(name, sizeof(name), "render pass - blur %i", i);
			vk_create_single_pass(device, vk.presentFormat, shaderRead, shaderRead, &vk.render_pass.blur[i],
			                      VK_PASS_TEXT("blur[i]"), name);
		}
	}
	// Starting from the undefined layout drops the previous capture, and the pass leaves the image
	// ready to be copied from.
	if (vk.capture.image) {
		vk_create_single_pass(device, vk.captureFormat, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
		                      &vk.render_pass.capture, VK_PASS_TEXT("capture"), "render pass - capture");
	}
	// The gamma pass draws into a swapchain image. It finds it in the present layout, set first by
	// vk_create_swapchain and again by this pass each time, and leaves it ready to present.
	vk_create_single_pass(device, vk.presentFormat, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
	                      &vk.render_pass.gamma, VK_PASS_TEXT("gamma"), "render pass - gamma");
	vk_create_screenmap_pass(device, depth_format);
}

static void vk_destroy_render_pass(VkRenderPass *pass) {
	if (*pass) {
		yvkDestroyRenderPass(vk.device, *pass, NULL);
		*pass = VK_NULL_HANDLE;
	}
}

// Passes that the configuration did not create are null and are skipped, so no test of the
// settings is needed here.
void vk_destroy_render_passes(void) {
	vk_destroy_render_pass(&vk.render_pass.main);
	vk_destroy_render_pass(&vk.render_pass.bloom_extract);
	for (VkRenderPass &pass : vk.render_pass.blur)
		vk_destroy_render_pass(&pass);
	vk_destroy_render_pass(&vk.render_pass.post_bloom);
	vk_destroy_render_pass(&vk.render_pass.screenmap);
	vk_destroy_render_pass(&vk.render_pass.gamma);
	vk_destroy_render_pass(&vk.render_pass.capture);
}

// ---- Framebuffers ----------------------------------------------------------------------------------------

static void vk_create_framebuffer(VkRenderPass pass, const VkImageView *views, uint32_t count, uint32_t width,
                                  uint32_t height, VkFramebuffer *framebuffer, const char *callText, const char *name) {
	VkFramebufferCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
	desc.renderPass = pass;
	desc.attachmentCount = count;
	desc.pAttachments = views;
	desc.width = width ? width : 1;
	desc.height = height ? height : 1;
	desc.layers = 1;
	const VkResult res = yvkCreateFramebuffer(vk.device, &desc, NULL, framebuffer);
	if (res < 0)
		vk_fatal_result(callText, res);
	vk_set_object_name((uint64_t)*framebuffer, name, VK_DEBUG_REPORT_OBJECT_TYPE_FRAMEBUFFER_EXT);
}

#define VK_FRAMEBUFFER_TEXT(field) "yvkCreateFramebuffer( vk.device, &desc, NULL, &vk.framebuffers." field " )"

// Needs the swapchain, the attachments and the render passes to exist already. For each pass the
// views must stand in the order of its attachment descriptions: colour, depth, then multisampled
// colour.
void vk_create_framebuffers(void) {
	const uint32_t count = vk.swapchain_image_count;
	// A count of its own lets vk_destroy_framebuffers walk exactly the lists allocated here,
	// whatever happens to vk.swapchain_image_count.
	vk.framebuffers.count = count;
	vk.framebuffers.main = (VkFramebuffer *)vk_calloc(count, sizeof(VkFramebuffer), "main framebuffers");
	vk.framebuffers.gamma = (VkFramebuffer *)vk_calloc(count, sizeof(VkFramebuffer), "gamma framebuffers");

	// What is drawn into the swapchain images keeps the window size recorded at creation;
	// a window made smaller since has smaller images, which a framebuffer must not exceed.
	const uint32_t window_width = (uint32_t)vk.windowWidth < vk.swapchain_extent.width ? (uint32_t)vk.windowWidth
	                                                                                   : vk.swapchain_extent.width;
	const uint32_t window_height = (uint32_t)vk.windowHeight < vk.swapchain_extent.height
	                                   ? (uint32_t)vk.windowHeight
	                                   : vk.swapchain_extent.height;
	const uint32_t width = (uint32_t)glConfig.vidWidth;
	const uint32_t height = (uint32_t)glConfig.vidHeight;

	// Main draws straight into the swapchain, so each image gets its own framebuffer, all of them
	// sharing the one depth buffer. The gamma list stays full of null handles, and none of the
	// other passes exist to need a framebuffer.
	if (!vk.fboActive) {
		vk.framebuffers.main_width = window_width ? window_width : 1;
		vk.framebuffers.main_height = window_height ? window_height : 1;
		for (uint32_t n = 0; n < count; n++) {
			const VkImageView views[2] = {vk.swapchain_image_views[n], vk.depth_image_view};
			char name[64];
			Com_sprintf(name, sizeof(name), "framebuffer - main %i", (int)n);
			vk_create_framebuffer(vk.render_pass.main, views, 2, window_width, window_height, &vk.framebuffers.main[n],
			                      VK_FRAMEBUFFER_TEXT("main[n]"), name);
		}
		return;
	}

	vk.framebuffers.main_width = width ? width : 1;
	vk.framebuffers.main_height = height ? height : 1;
	// The third view counts only with MSAA; otherwise the attachment count of 2 leaves it out.
	const VkImageView main_views[3] = {vk.color_image_view, vk.depth_image_view, vk.msaa_image_view};
	vk_create_framebuffer(vk.render_pass.main, main_views, vk.msaaActive ? 3 : 2, width, height,
	                      &vk.framebuffers.main[0], VK_FRAMEBUFFER_TEXT("main[n]"), "framebuffer - main");
	// The off-screen target is the same for every swapchain image, so a single framebuffer is
	// enough. Its handle is copied into every entry so that main can be indexed by swapchain image
	// in both configurations.
	for (uint32_t n = 1; n < count; n++)
		vk.framebuffers.main[n] = vk.framebuffers.main[0];

	// Gamma is the pass that reaches the swapchain here, so it needs one framebuffer for each
	// image, at the window's size and not at the render size.
	for (uint32_t n = 0; n < count; n++) {
		vk_create_framebuffer(vk.render_pass.gamma, &vk.swapchain_image_views[n], 1, window_width, window_height,
		                      &vk.framebuffers.gamma[n], VK_FRAMEBUFFER_TEXT("gamma[n]"),
		                      "framebuffer - gamma-correction");
	}

	const bool screenMapMsaa = vk.screenMapSamples > VK_SAMPLE_COUNT_1_BIT;
	const VkImageView screenmap_views[3] = {vk.screenMap.color_image_view, vk.screenMap.depth_image_view,
	                                        vk.screenMap.color_image_view_msaa};
	vk_create_framebuffer(vk.render_pass.screenmap, screenmap_views, screenMapMsaa ? 3 : 2,
	                      (uint32_t)vk.screenMapWidth, (uint32_t)vk.screenMapHeight, &vk.framebuffers.screenmap,
	                      VK_FRAMEBUFFER_TEXT("screenmap"), "framebuffer - screenmap");

	if (vk.capture.image) {
		vk_create_framebuffer(vk.render_pass.capture, &vk.capture.image_view, 1, (uint32_t)captureWidth,
		                      (uint32_t)captureHeight, &vk.framebuffers.capture, VK_FRAMEBUFFER_TEXT("capture"),
		                      "framebuffer - capture");
	}

	if (vk.bloomActive) {
		vk_create_framebuffer(vk.render_pass.bloom_extract, &vk.bloom_image_view[0], 1, width, height,
		                      &vk.framebuffers.bloom_extract, VK_FRAMEBUFFER_TEXT("bloom_extract"),
		                      "framebuffer - bloom extraction");
		uint32_t w = width, h = height;
		// Blur pass n writes bloom image n + 1, and both passes of a pair share one size. Passes 0
		// and 1 write images 1 and 2 at half size, 2 and 3 would write images 3 and 4 at a
		// quarter. There must be at least one bloom image more than there are blur passes.
		for (int n = 0; n < NUM_BLUR_PASSES; n += 2) {
			w /= 2;
			h /= 2;
			char name[64];
			Com_sprintf(name, sizeof(name), "framebuffer - blur %i", n);
			vk_create_framebuffer(vk.render_pass.blur[n], &vk.bloom_image_view[n + 1], 1, w, h,
			                      &vk.framebuffers.blur[n + 0], VK_FRAMEBUFFER_TEXT("blur[n+0]"), name);
			Com_sprintf(name, sizeof(name), "framebuffer - blur %i", n + 1);
			vk_create_framebuffer(vk.render_pass.blur[n + 1], &vk.bloom_image_view[n + 2], 1, w, h,
			                      &vk.framebuffers.blur[n + 1], VK_FRAMEBUFFER_TEXT("blur[n+1]"), name);
		}
	}
}

static void vk_destroy_framebuffer(VkFramebuffer *framebuffer) {
	if (*framebuffer) {
		yvkDestroyFramebuffer(vk.device, *framebuffer, NULL);
		*framebuffer = VK_NULL_HANDLE;
	}
}

// The device must be idle. Call it before the views, attachments and render passes are destroyed,
// as vk_shutdown and vk_restart_swapchain do. It relies on vk.fboActive still having the value it
// had at creation, since that tells whether the main entries are copies of one handle or separate
// objects.
void vk_destroy_framebuffers(void) {
	for (uint32_t n = 0; n < vk.framebuffers.count; n++) {
		// With the off-screen path every entry is the first one's framebuffer.
		if (n == 0 || !vk.fboActive)
			vk_destroy_framebuffer(&vk.framebuffers.main[n]);
		// Clears the copied handles too, which must be forgotten but not destroyed a second time.
		vk.framebuffers.main[n] = VK_NULL_HANDLE;
		vk_destroy_framebuffer(&vk.framebuffers.gamma[n]);
	}
	// Before any framebuffers were made the count is 0 and both pointers are null, which free
	// accepts.
	free(vk.framebuffers.main);
	free(vk.framebuffers.gamma);
	vk.framebuffers.main = nullptr;
	vk.framebuffers.gamma = nullptr;
	vk.framebuffers.count = 0;
	vk_destroy_framebuffer(&vk.framebuffers.bloom_extract);
	vk_destroy_framebuffer(&vk.framebuffers.screenmap);
	vk_destroy_framebuffer(&vk.framebuffers.capture);
	for (VkFramebuffer &framebuffer : vk.framebuffers.blur)
		vk_destroy_framebuffer(&framebuffer);
}

// ---- Synchronisation ---------------------------------------------------------------------------------------

void vk_create_sync_primitives(void) {
	VkSemaphoreCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
	VkFenceCreateInfo fence_desc = {};
	fence_desc.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
	fence_desc.flags = VK_FENCE_CREATE_SIGNALED_BIT;  // the first wait of each record finds it done
	// Each record acquires with its own semaphore: one shared by two frames in flight could
	// be signalled again before the frame that last waited on it is known to be finished.
	for (int i = 0; i < NUM_COMMAND_BUFFERS; i++) {
		VK_CHECK(yvkCreateSemaphore( vk.device, &desc, NULL, &vk.tess[i].image_acquired ));
		// No image has been acquired with the new semaphore, so there is no signal waiting to be
		// consumed.
		vk.tess[i].acquire_pending = false;
		vk_set_name_indexed((uint64_t)vk.tess[i].image_acquired, "image_acquired semaphore %i", i,
		                    VK_DEBUG_REPORT_OBJECT_TYPE_SEMAPHORE_EXT);
		VK_CHECK(yvkCreateSemaphore( vk.device, &desc, NULL, &vk.tess[i].rendering_finished ));
		VK_CHECK(yvkCreateFence( vk.device, &fence_desc, NULL, &vk.tess[i].rendering_finished_fence ));
		// Goes with the signalled fence: the record counts as having one to wait for, and that
		// first wait returns at once.
		vk.tess[i].fence_pending = 1;
		vk_set_name_indexed((uint64_t)vk.tess[i].rendering_finished, "rendering_finished semaphore %i", i,
		                    VK_DEBUG_REPORT_OBJECT_TYPE_SEMAPHORE_EXT);
		vk_set_name_indexed((uint64_t)vk.tess[i].rendering_finished_fence, "rendering_finished fence %i", i,
		                    VK_DEBUG_REPORT_OBJECT_TYPE_FENCE_EXT);
	}
}

// The device must be idle, since a semaphore or fence may not be destroyed while the queue uses
// it. The two pending flags are reset along with the handles, so no record claims a signal from an
// object that is gone.
void vk_destroy_sync_primitives(void) {
	for (vkCmd_t &record : vk.tess) {
		if (record.image_acquired) {
			yvkDestroySemaphore(vk.device, record.image_acquired, NULL);
			record.image_acquired = VK_NULL_HANDLE;
		}
		record.acquire_pending = false;
		if (record.rendering_finished) {
			yvkDestroySemaphore(vk.device, record.rendering_finished, NULL);
			record.rendering_finished = VK_NULL_HANDLE;
		}
		if (record.rendering_finished_fence) {
			yvkDestroyFence(vk.device, record.rendering_finished_fence, NULL);
			record.rendering_finished_fence = VK_NULL_HANDLE;
		}
		record.fence_pending = 0;
	}
}

// ---- Passes in frames and restarts -----------------------------------------------------------------------------

void vk_begin_render_pass(VkRenderPass renderPass, VkFramebuffer frameBuffer, bool clearValues, uint32_t width,
                          uint32_t height) {
	// Records into the current record's command buffer, which must be in the recording state with
	// no other render pass open. The render area starts at 0,0, and width and height must not
	// exceed the framebuffer's.
	VkRenderPassBeginInfo begin_info = {};
	begin_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
	begin_info.renderPass = renderPass;
	begin_info.framebuffer = frameBuffer;
	begin_info.renderArea.extent = {width, height};
	// Colour 0, depth 0.0 (the far end: depth is reversed), stencil 0.
	VkClearValue clear_values[3] = {};
	// Must be true for the passes whose depth is loaded with a clear, main and the screen map. The
	// others clear nothing and can go without values.
	if (clearValues) {
		// Values are matched to attachments by index, and only depth at index 1 is cleared, so two
		// are enough. Those for the colour slots are ignored.
		begin_info.clearValueCount = vk.msaaActive ? 3 : 2;
		begin_info.pClearValues = clear_values;
		// The pass has just cleared the depth buffer, so nothing is left in it from earlier
		// drawing.
		vk_world.dirty_depth_attachment = 0;
	}
	yvkCmdBeginRenderPass(vk.cmd->command_buffer, &begin_info, VK_SUBPASS_CONTENTS_INLINE);
}

// Rebuilds what depends on the swapchain's images. Framebuffers go before the views they refer to,
// and come back last because they need the new views and the new extent. Attachments and render
// passes stay: the attachments are sized from glConfig, and the same vk.surface_format is used
// again.
void vk_restart_swapchain(const char *funcname) {
	ri.Printf(PRINT_WARNING, "%s(): restarting swapchain...\n", funcname);
	vk_wait_idle();
	vk_destroy_framebuffers();
	vk_destroy_swapchain();
	// The semaphores are replaced as well, since one may still be signalled by an acquire whose
	// frame was never submitted, and a semaphore in that state cannot be used for another acquire.
	// The new fences start out signalled, so the next frame does not wait for work that was never
	// sent.
	vk_destroy_sync_primitives();
	vk_create_sync_primitives();
	vk_create_swapchain(vk.physical_device, vk.device, vk.surface, vk.surface_format);
	vk_create_framebuffers();
}

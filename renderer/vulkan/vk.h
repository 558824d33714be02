// vk.h: the Vulkan library's state and its device layer. The entry points the back end
// calls (global function pointers `yvk...`, loaded by init_vulkan_library and cleared by
// vk_shutdown), the device record `vk` with the per-frame records, the per-registration
// record `vk_world`, and the back end's state cache `glState`. vk_device.cpp makes the
// instance and device, vk_swapchain.cpp everything drawn into and presented from,
// vk_shutdown.cpp takes it down; vk.cpp runs the steps in order and is the seam.
//
// Every tested Vulkan call goes through VK_CHECK: a negative result is fatal with the
// call's own text ("Vulkan: %s returned %s"); results that are not negative pass.
#pragma once

#include <vulkan/vulkan_core.h>

#include "renderer/common/tr_local.h"

// ---- Entry points -------------------------------------------------------------------------------
// One list per way of loading; each X(name) becomes PFN_name yname.

// Through the platform's loader entry (import slot 54) with no instance.
#define VK_GLOBAL_FUNCTIONS(X) X(vkCreateInstance) X(vkEnumerateInstanceExtensionProperties)

// Through the loader entry with vk.instance.
#define VK_INSTANCE_FUNCTIONS(X)                                                                                \
	X(vkCreateDevice) X(vkDestroyInstance) X(vkEnumerateDeviceExtensionProperties) X(vkEnumeratePhysicalDevices) \
	X(vkGetDeviceProcAddr) X(vkGetPhysicalDeviceFeatures) X(vkGetPhysicalDeviceFormatProperties)                 \
	X(vkGetPhysicalDeviceMemoryProperties) X(vkGetPhysicalDeviceProperties)                                      \
	X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkDestroySurfaceKHR) X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
	X(vkGetPhysicalDeviceSurfaceFormatsKHR) X(vkGetPhysicalDeviceSurfacePresentModesKHR)                         \
	X(vkGetPhysicalDeviceSurfaceSupportKHR)

// Through yvkGetDeviceProcAddr with vk.device; every one must exist.
#define VK_DEVICE_FUNCTIONS(X)                                                                                   \
	X(vkAllocateCommandBuffers) X(vkAllocateDescriptorSets) X(vkAllocateMemory) X(vkBeginCommandBuffer)          \
	X(vkBindBufferMemory) X(vkBindImageMemory) X(vkCmdBeginRenderPass) X(vkCmdBindDescriptorSets)                \
	X(vkCmdBindIndexBuffer) X(vkCmdBindPipeline) X(vkCmdBindVertexBuffers) X(vkCmdBlitImage)                     \
	X(vkCmdClearAttachments) X(vkCmdCopyBuffer) X(vkCmdCopyBufferToImage) X(vkCmdCopyImage) X(vkCmdDraw)         \
	X(vkCmdDrawIndexed) X(vkCmdEndRenderPass) X(vkCmdNextSubpass) X(vkCmdPipelineBarrier) X(vkCmdPushConstants)  \
	X(vkCmdSetDepthBias) X(vkCmdSetScissor) X(vkCmdSetViewport) X(vkCreateBuffer) X(vkCreateCommandPool)         \
	X(vkCreateDescriptorPool) X(vkCreateDescriptorSetLayout) X(vkCreateFence) X(vkCreateFramebuffer)             \
	X(vkCreateGraphicsPipelines) X(vkCreateImage) X(vkCreateImageView) X(vkCreatePipelineCache)                  \
	X(vkCreatePipelineLayout) X(vkCreateRenderPass) X(vkCreateSampler) X(vkCreateSemaphore)                      \
	X(vkCreateShaderModule) X(vkDestroyBuffer) X(vkDestroyCommandPool) X(vkDestroyDescriptorPool)                \
	X(vkDestroyDescriptorSetLayout) X(vkDestroyDevice) X(vkDestroyFence) X(vkDestroyFramebuffer)                 \
	X(vkDestroyImage) X(vkDestroyImageView) X(vkDestroyPipeline) X(vkDestroyPipelineCache)                       \
	X(vkDestroyPipelineLayout) X(vkDestroyRenderPass) X(vkDestroySampler) X(vkDestroySemaphore)                  \
	X(vkDestroyShaderModule) X(vkDeviceWaitIdle) X(vkEndCommandBuffer) X(vkFlushMappedMemoryRanges)              \
	X(vkFreeCommandBuffers) X(vkFreeDescriptorSets) X(vkFreeMemory) X(vkGetBufferMemoryRequirements)             \
	X(vkGetDeviceQueue) X(vkGetImageMemoryRequirements) X(vkGetImageSubresourceLayout)                           \
	X(vkInvalidateMappedMemoryRanges) X(vkMapMemory) X(vkQueueSubmit) X(vkQueueWaitIdle)                         \
	X(vkResetCommandBuffer) X(vkResetDescriptorPool) X(vkResetFences) X(vkUnmapMemory)                           \
	X(vkUpdateDescriptorSets) X(vkWaitForFences) X(vkAcquireNextImageKHR) X(vkCreateSwapchainKHR)                \
	X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR) X(vkQueuePresentKHR)

// Through yvkGetDeviceProcAddr, only with the extensions that bring them; may stay null.
#define VK_OPTIONAL_DEVICE_FUNCTIONS(X) \
	X(vkGetBufferMemoryRequirements2KHR) X(vkGetImageMemoryRequirements2KHR) X(vkDebugMarkerSetObjectNameEXT)

#define VK_DECLARE_FUNCTION(name) extern PFN_##name y##name;
VK_GLOBAL_FUNCTIONS(VK_DECLARE_FUNCTION)
VK_INSTANCE_FUNCTIONS(VK_DECLARE_FUNCTION)
VK_DEVICE_FUNCTIONS(VK_DECLARE_FUNCTION)
VK_OPTIONAL_DEVICE_FUNCTIONS(VK_DECLARE_FUNCTION)
#undef VK_DECLARE_FUNCTION

// ---- Limits ---------------------------------------------------------------------------------------
constexpr int NUM_COMMAND_BUFFERS = 2;   // frame records in flight
constexpr int MAX_ATTACHMENTS = 16;      // r_fbo 1 with bloom, multisampling and supersampling
constexpr int MAX_IMAGE_CHUNKS = 15;     // attachment memory blocks
constexpr int NUM_BLOOM_IMAGES = 9;      // the extraction target and four blur pairs
constexpr int NUM_BLUR_PASSES = 8;

// ---- The device record ------------------------------------------------------------------------------

struct vkStats_t {
	int vertexBufferMax;   // the largest per-frame vertex data, bytes
	int pushSizeMax;       // the largest uniform push, bytes
	int pipelinesCreated;
	int pipelinesAllocated;
	int imageChunks;
};

// One frame in flight. The geometry buffer, its offsets, the uniform descriptor and the
// binding caches join this record with the memory and frame-recording code.
struct vkCmd_t {
	VkCommandBuffer command_buffer;
	VkSemaphore rendering_finished;      // signalled when the frame's work ends, waited by present
	VkFence rendering_finished_fence;    // created signalled
	int fence_pending;                   // wait for the fence before reusing the record (1 at creation)
};

struct vkRenderPasses_t {
	VkRenderPass main;
	VkRenderPass screenmap;
	VkRenderPass gamma;
	VkRenderPass capture;
	VkRenderPass bloom_extract;
	VkRenderPass blur[NUM_BLUR_PASSES];
	VkRenderPass post_bloom;
};

// main and gamma have one entry per swapchain image (count of them, allocated with the
// framebuffers); with the off-screen path every main entry is the same framebuffer.
struct vkFramebuffers_t {
	VkFramebuffer blur[NUM_BLUR_PASSES];
	VkFramebuffer bloom_extract;
	uint32_t count;
	VkFramebuffer *main;
	VkFramebuffer *gamma;
	VkFramebuffer screenmap;
	VkFramebuffer capture;
};

struct vkScreenMap_t {
	VkImage color_image;
	VkImageView color_image_view;
	VkImage color_image_msaa;
	VkImageView color_image_view_msaa;
	VkImage depth_image;
	VkImageView depth_image_view;
};

struct vkCapture_t {
	VkImage image;
	VkImageView image_view;
};

// Zeroed before the device is made and after it is destroyed. Sections by the code that
// fills them; the pipeline, descriptor, buffer and shader-module fields join with theirs.
struct vkInstance_t {
	// Instance and device (vk_device.cpp).
	VkInstance instance;
	VkPhysicalDevice physical_device;
	VkSurfaceKHR surface;
	VkSurfaceFormatKHR surface_format;
	int32_t queue_family_index;          // -1 until a family is chosen
	VkDevice device;
	VkQueue queue;

	int32_t wideLines;
	int32_t samplerAnisotropy;
	int32_t fragmentStores;              // fragment shaders may write storage buffers
	int32_t dedicatedAllocation;
	int32_t debugMarkers;
	int32_t blitEnabled;                 // the colour image can be blitted into R8G8B8A8 captures

	float maxAnisotropy;
	float maxLodBias;
	uint32_t uniform_item_size;          // 128 bytes rounded up to uniform_alignment
	uint32_t uniform_alignment;
	uint32_t storage_alignment;
	uint32_t maxBoundDescriptorSets;

	VkFormat presentFormat;
	VkFormat colorFormat;                // the off-screen colour image
	VkFormat captureFormat;
	VkFormat depthFormat;

	int32_t vendorFlag;                  // 0 for NVIDIA: frames are not issued while minimised
	uint32_t image_chunk_size;           // texture memory chunks

	// Sizes and shape decided by vk_initialize (vk.cpp).
	int windowWidth, windowHeight;       // the window's size when the device was made
	int outputOffsetX, outputOffsetY;    // where the rendered image starts in the window
	int outputFilter;                    // 0 nearest, 1 linear for the gamma pass
	int32_t fboActive;                   // frames are drawn into off-screen images
	int32_t msaaActive;                  // the off-screen colour image is multisampled
	int32_t bloomActive;                 // r_bloom was set with the off-screen path at creation
	VkSampleCountFlagBits msaaSamples;   // the main pass's sample count (1 without multisampling)
	int screenMapWidth, screenMapHeight;
	VkSampleCountFlagBits screenMapSamples;

	// Swapchain, attachments, passes, framebuffers, frames (vk_swapchain.cpp).
	VkSwapchainKHR swapchain;
	VkExtent2D swapchain_extent;         // the images' size, which a resized window changes
	uint32_t swapchain_image_count;
	VkImage *swapchain_images;           // swapchain_image_count entries each
	VkImageView *swapchain_image_views;

	VkCommandPool command_pool;
	VkSemaphore image_acquired;
	vkCmd_t tess[NUM_COMMAND_BUFFERS];
	vkCmd_t *cmd;                        // the record of the frame being recorded
	int cmd_index;

	VkDeviceMemory image_memory[MAX_IMAGE_CHUNKS];
	int image_memory_count;

	vkRenderPasses_t render_pass;

	VkImage color_image;                 // off-screen colour
	VkImageView color_image_view;
	VkImage bloom_image[NUM_BLOOM_IMAGES];
	VkImageView bloom_image_view[NUM_BLOOM_IMAGES];
	VkImage depth_image;
	VkImageView depth_image_view;
	VkImage msaa_image;                  // multisampled colour, resolved into color_image
	VkImageView msaa_image_view;
	vkScreenMap_t screenMap;
	vkCapture_t capture;

	vkFramebuffers_t framebuffers;

	int32_t fastSky;                     // the sky may be replaced by a colour clear

	int32_t active;                      // set last by vk_initialize

	vkStats_t stats;
};
extern vkInstance_t vk;

// What one registration made on the device. Zeroed at every registration end. The
// samplers, texture chunks, staging buffer and model-view matrix join with their code.
struct vkWorld_t {
	int32_t dirty_depth_attachment;      // something drew into depth since the last clearing pass
};
extern vkWorld_t vk_world;

struct glstate_t {
	int currenttmu;
	int faceCulling;       // -1 until the first draw sets it
};
extern glstate_t glState;

// ---- The fatal check ------------------------------------------------------------------------------

// "Vulkan: %s returned %s" with the call's text; does not return.
[[noreturn]] void vk_fatal_result(const char *callText, VkResult result);
#define VK_CHECK(call)                               \
	do {                                             \
		const VkResult vk_check_result_ = (call);    \
		if (vk_check_result_ < 0)                    \
			vk_fatal_result(#call, vk_check_result_); \
	} while (0)

// ---- Device layer (vk_device.cpp) -------------------------------------------------------------------

// Creates the instance, surface and device and loads every entry point; returns only on
// success (every failure is fatal).
void init_vulkan_library(void);
// The device's queue, limits and properties into vk and glConfig: queue, anisotropy and
// LOD bias, uniform and storage alignments, vendor flag.
void vk_read_device_properties(void);
// The sample counts of the main pass and the screen map (multisampling only when the off-
// screen path asks for it); prints the MSAA line. Clears msaaActive when one sample is all
// the device allows.
void vk_choose_sample_counts(void);
// Texture limits and the renderer, vendor and version strings of glConfig.
void vk_set_device_strings(void);
// Clears every entry point.
void vk_clear_entry_points(void);

// The highest count set in every sample-count mask that is not above the request (at
// least 1): counts are bits, never compared as numbers.
VkSampleCountFlagBits vk_sample_count(VkSampleCountFlags supported, int requested);
// The first memory type in the mask with all the properties; fatal when there is none.
uint32_t find_memory_type(uint32_t memory_type_bits, VkMemoryPropertyFlags properties);
// The same search answering -1 when there is none, with the found type's flags.
int find_memory_type2(uint32_t memory_type_bits, VkMemoryPropertyFlags properties, VkMemoryPropertyFlags *outProperties);
// Names an object when the debug-marker extension is on (nothing otherwise).
void vk_set_object_name(uint64_t handle, const char *name, VkDebugReportObjectTypeEXT type);

// Name tables: a VkResult ("code %i" for others), a format ("#%i"), a present mode
// ("mode#%x"), and a device as "Type name, 0xID". Texts of the unknown values live in
// static buffers until the next such call.
const char *vk_result_string(VkResult code);
const char *vk_format_string(VkFormat format);
const char *pmode_to_str(VkPresentModeKHR mode);
const char *renderer_name(const VkPhysicalDeviceProperties *props);

// ---- Swapchain, attachments, passes, framebuffers, synchronisation (vk_swapchain.cpp) ------------

// The present mode for r_swapInterval among the modes offered (FIFO when none are).
VkPresentModeKHR vk_choose_present_mode(const VkPresentModeKHR *modes, uint32_t count, int swapInterval);
// The image count to ask for: at least 3 and the surface minimum, at most 4 where the
// surface has a maximum, never below the minimum.
uint32_t vk_choose_image_count(const VkSurfaceCapabilitiesKHR *caps);
// The current extent, or 640 x 480 within the limits when the surface leaves it open.
VkExtent2D vk_choose_extent(const VkSurfaceCapabilitiesKHR *caps);

void vk_create_swapchain(VkPhysicalDevice physical_device, VkDevice device, VkSurfaceKHR surface,
                         VkSurfaceFormatKHR surface_format);
void vk_destroy_swapchain(void);
// The command pool and one primary command buffer per frame record.
void vk_create_command_buffers(void);
// Every attachment of the frame's shape, their memory block, views and first layouts.
void vk_create_attachments(void);
void vk_destroy_attachments(void);
void create_render_pass(VkDevice device, VkFormat depth_format);
void vk_destroy_render_passes(void);
void vk_create_framebuffers(void);
void vk_destroy_framebuffers(void);
void vk_create_sync_primitives(void);
void vk_destroy_sync_primitives(void);

// A one-shot command buffer: begun for one submission; end_command_buffer submits it
// alone, waits until the queue is idle and frees it.
VkCommandBuffer begin_command_buffer(void);
void end_command_buffer(VkCommandBuffer command_buffer);
void record_image_layout_transition(VkCommandBuffer command_buffer, VkImage image, VkImageAspectFlags image_aspect_flags,
                                    VkAccessFlags src_access_flags, VkImageLayout old_layout,
                                    VkAccessFlags dst_access_flags, VkImageLayout new_layout);
// Begins a pass on the current frame record's command buffer; with clear, every
// attachment is cleared to 0 (depth is reversed: 0 is farthest).
void vk_begin_render_pass(VkRenderPass renderPass, VkFramebuffer frameBuffer, bool clearValues, uint32_t width,
                          uint32_t height);
// Replaces the swapchain, its framebuffers and the synchronisation objects after the
// surface changed; the attachments and render passes stay.
void vk_restart_swapchain(const char *funcname);

// ---- Life cycle (vk.cpp, vk_shutdown.cpp) ----------------------------------------------------------

// Creates the device and all that lives with it; fills glConfig's strings and limits.
void vk_initialize(void);
// The render size (glConfig's video size becomes it), capture size, output placement and
// screen-map size from the window and the cvars; the off-screen and multisampling flags.
void vk_set_render_size(void);
// Waits until the device has finished all submitted work (nothing without a device).
void vk_wait_idle(void);
// Releases what a registration made on the device.
void vk_release_resources(void);
// Destroys the device and everything made with it; safe on partly created state.
void vk_shutdown(void);

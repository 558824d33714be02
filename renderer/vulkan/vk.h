// vk.h: the Vulkan library's state and its device layer. The entry points the back end
// calls (global function pointers `yvk...`, loaded by init_vulkan_library and cleared by
// vk_shutdown), the device record `vk` with the per-frame records, the per-registration
// record `vk_world`, and the back end's state cache `glState`. vk_device.cpp makes the
// instance and device, vk_swapchain.cpp everything drawn into and presented from,
// vk_memory.cpp the buffers, descriptors, samplers and shader modules, vk_image.cpp the
// texture images, vk_pipeline.cpp the pipeline registry, vk_shutdown.cpp takes it down;
// vk.cpp runs the steps in order and is the seam.
//
// Every tested Vulkan call goes through VK_CHECK: a negative result is fatal with the
// call's own text ("Vulkan: %s returned %s"); results that are not negative pass.
#pragma once

#include <vulkan/vulkan_core.h>

#include "renderer/common/tr_local.h"
#include "renderer/vulkan/shaders/vk_shader_modules.h"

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
constexpr int NUM_VERTEX_BINDINGS = 6;   // positions, colours, three texture-coordinate sets, normals
constexpr int MAX_VK_PIPELINES = 1152;   // registry entries
constexpr int MAX_VK_SAMPLERS = 32;      // cached samplers of a registration
constexpr int MAX_TEXTURE_CHUNKS = 48;   // texture memory chunks of a registration
constexpr int MAX_UPLOAD_LEVELS = 16;    // mip levels one upload writes
constexpr int MAX_DESCRIPTOR_SETS = 6;   // sets of the scene pipeline layout (4 on small devices)
constexpr uint32_t VERTEX_BUFFER_SIZE = 4 * 1024 * 1024;  // each frame's geometry buffer at creation
constexpr uint32_t UNIFORM_BLOCK_SIZE = 128;              // the UBO of the shader modules
constexpr uint32_t TEXTURE_CHUNK_SIZE = 32 * 1024 * 1024;
constexpr uint32_t TEXTURE_CHUNK_SIZE_LARGE = 64 * 1024 * 1024;

// Render pass indexes: each registry entry has one device pipeline per pass kind.
constexpr int RENDER_PASS_SCREENMAP = 0;
constexpr int RENDER_PASS_MAIN = 1;
constexpr int RENDER_PASS_POST_BLOOM = 2;
constexpr int RENDER_PASS_COUNT = 3;

// ---- Pipeline keys (vk_pipeline.cpp) ------------------------------------------------------------------

// Shader types: which modules, vertex inputs and specialisation constants a key selects.
enum vkShaderType_t : uint32_t {
	SHADER_SINGLE_TEXTURE = 0,
	SHADER_SINGLE_TEXTURE_DF = 1,
	SHADER_SINGLE_TEXTURE_ENVIRO = 2,
	SHADER_LIGHT = 3,
	SHADER_LINEAR_LIGHT = 4,
	SHADER_DOUBLE_TEXTURE_MUL = 5,
	SHADER_DOUBLE_TEXTURE_ADD = 6,
	SHADER_DOUBLE_TEXTURE_ADD_COLORED = 7,
	SHADER_TRIPLE_TEXTURE_MUL = 8,
	SHADER_TRIPLE_TEXTURE_ADD = 9,
	SHADER_TRIPLE_TEXTURE_ADD_COLORED = 10,
	SHADER_COLOR_WHITE = 11,
	SHADER_COLOR_GREEN = 12,
	SHADER_COLOR_RED = 13,
	SHADER_FOG_ONLY = 14,
	SHADER_DOT = 15,
};

// A key's state bits are the shader stages' (tr_shader.h), with one of the back end's own:
// wireframe, for debug drawing.
constexpr uint32_t GLS_POLYMODE_LINE = 0x00000200;

// What a pipeline draws with, as the renderer asks for it: registered once, then named by
// its registry index. Two keys are the same pipeline only when all 44 bytes are equal.
struct vkPipelineDef_t {
	uint32_t shader_type;     // vkShaderType_t
	uint32_t state_bits;      // blend factors, depth, wireframe, alpha test
	uint32_t face_culling;    // 0 back, 1 front, 2 none (0 and 1 swap when mirrored)
	uint32_t polygon_offset;  // non-zero: depth bias from r_offsetUnits/r_offsetFactor
	uint32_t mirror;
	uint32_t shadow_phase;    // 0 none, 1 shadow volume, 2 shadow finish
	uint32_t primitives;      // 0 triangle list, 1 strip, 2 line list, 3 point list
	uint32_t fog_stage;       // the modules' fog variant
	uint32_t line_width;      // 0 means 1
	uint32_t abs_light;
	uint32_t allow_discard;   // multisampled: drop transparent (alpha blend) or black (additive) fragments
};
static_assert(sizeof(vkPipelineDef_t) == 44);

struct vkPipelineEntry_t {
	vkPipelineDef_t def;
	VkPipeline pipeline[RENDER_PASS_COUNT];  // made on first use in each pass kind
};

// ---- Samplers and texture images (vk_memory.cpp, vk_image.cpp) -----------------------------------------

// A sampler as the cache knows it; compared field by field.
struct vkSamplerDef_t {
	int32_t address_mode;     // VkSamplerAddressMode
	int32_t gl_mag_filter;    // 0 nearest, 1 linear
	int32_t gl_min_filter;    // 0..5: GL_NEAREST .. GL_LINEAR_MIPMAP_LINEAR
	int32_t max_lod_1_0;      // the colour images read by post-processing
	int32_t noAnisotropy;
};

// What the device holds of one texture: the library's own image record. The image
// registry fills name, size, levels, format and wrap mode before vk_create_image and
// keeps the record for the image's life; this code fills the rest.
struct vkImage_t {
	const char *name;            // for debug names; the caller's text
	int width, height;           // level 0 as uploaded
	int levels;                  // mip levels (1 without a mip chain)
	VkFormat format;
	VkSamplerAddressMode wrapMode;
	VkImage handle;
	VkImageView view;
	VkDescriptorSet descriptor;  // survives a re-creation (cinematic frames of a new size)
	bool hasPixels;              // some upload reached it: a region upload keeps what it holds
};

struct vkImageChunk_t {
	VkDeviceMemory memory;
	VkDeviceSize used;           // bytes taken from the start
	uint32_t memory_type;        // the type it was allocated in; only images that allow it go there
};

// ---- The device record ------------------------------------------------------------------------------

struct vkStats_t {
	int vertexBufferMax;   // the largest per-frame vertex data, bytes
	int pushSize;          // push-constant bytes of the current frame
	int pushSizeMax;       // the largest such count
};

// One frame in flight, with the binding caches of its recording (valid within one command
// buffer: the frame begin resets them).
struct vkCmd_t {
	VkCommandBuffer command_buffer;
	VkSemaphore image_acquired;          // signalled by this record's acquire, waited by its submission
	bool acquire_pending;                // image_acquired has a signal no submission has waited for yet
	VkSemaphore rendering_finished;      // signalled when the frame's work ends, waited by present
	VkFence rendering_finished_fence;    // created signalled
	int fence_pending;                   // wait for the fence before reusing the record (1 at creation)

	// The record's geometry buffer (vk_memory.cpp): vertex, index and uniform data of the
	// frame at increasing offsets, reset when the frame begins.
	VkBuffer vertex_buffer;
	byte *vertex_buffer_ptr;             // its persistent mapping
	VkDeviceSize vertex_buffer_offset;   // where the next write goes
	VkDescriptorSet uniform_descriptor;  // dynamic uniform set on vertex_buffer
	VkDeviceSize buf_offset[NUM_VERTEX_BINDINGS];  // where each binding of the current draw lies
	uint32_t bind_first, bind_count;     // the bindings the current draw streamed (count 0: none)
	VkDeviceSize uniform_read_offset;    // the last uniform block written this frame
	VkDeviceSize vbo_offset[NUM_VERTEX_BINDINGS];  // the bindings' offsets in the static world buffer

	VkBuffer curr_index_buffer;          // bound last
	VkDeviceSize curr_index_offset;
	struct {
		uint32_t start;                  // lowest set changed since the last bind (~0u: none)
		uint32_t end;                    // highest changed set
		VkDescriptorSet current[MAX_DESCRIPTOR_SETS];
		uint32_t offset[2];              // dynamic offsets of sets 0 (storage) and 1 (uniform)
	} descriptor_set;
	int depth_range;                     // of the last viewport set (DEPTH_RANGE_UNSET forces one)
	VkPipeline last_pipeline;
	uint32_t num_indexes;                // of the current indexed draw; 0 draws nothing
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
	uint32_t main_width, main_height;  // the size of the main framebuffers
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
	VkDescriptorSet color_descriptor;
};

struct vkCapture_t {
	VkImage image;
	VkImageView image_view;
};

// The swapchain image of the frame being recorded.
enum vkFrameImage_t : int {
	FRAME_IMAGE_NONE = 0,       // none yet: the frame begin acquires one
	FRAME_IMAGE_ACQUIRED,       // acquired with the record's semaphore; presented at the frame end
	FRAME_IMAGE_MINIMIZED,      // none while minimised (the index advanced): submitted, not presented
	FRAME_IMAGE_MISSING,        // the acquire gave none in time: the frame is recorded and discarded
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
	uint32_t maxImageDimension2D;

	VkFormat presentFormat;
	VkFormat colorFormat;                // the off-screen colour image
	VkFormat captureFormat;
	VkFormat depthFormat;

	int32_t vendorFlag;                  // 0 for NVIDIA: frames are not issued while minimised
	uint32_t image_chunk_size;           // texture memory chunks of the next registration
	float lineWidthRange[2];             // with wide lines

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
	vkCmd_t tess[NUM_COMMAND_BUFFERS];
	vkCmd_t *cmd;                        // the record of the frame being recorded
	int cmd_index;                       // the record the next frame takes

	// Frame recording (vk_frame.cpp).
	int frame_started;                   // frames begun and not yet ended
	uint32_t swapchain_image_index;
	vkFrameImage_t frame_image;          // what the frame being recorded draws for
	uint32_t renderWidth, renderHeight;  // the size of the pass being recorded
	float renderScaleX, renderScaleY;    // pass size / video size
	uint32_t renderAreaWidth, renderAreaHeight;  // the begun pass's render area (clears stay inside)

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

	// The static world vertex buffer (vk_vbo.cpp): device-local, made at a map load.
	struct {
		VkBuffer vertex_buffer;
		VkDeviceMemory buffer_memory;
	} vbo;

	// Buffers and descriptors (vk_memory.cpp).
	VkDeviceMemory geometry_buffer_memory;  // both frame records' geometry buffers
	VkDeviceSize geometry_buffer_size;      // one record's buffer
	VkDeviceSize geometry_buffer_size_new;  // a larger size the next frame end makes (0: none)
	struct {
		VkBuffer buffer;
		VkDeviceMemory memory;
		byte *buffer_ptr;                   // mapped; one word per flare slot
		VkDescriptorSet descriptor;
	} storage;
	VkDescriptorPool descriptor_pool;
	VkDescriptorSetLayout set_layout_sampler;
	VkDescriptorSetLayout set_layout_uniform;
	VkDescriptorSetLayout set_layout_storage;
	VkDescriptorSet color_descriptor;       // the off-screen colour image for post-processing
	VkDescriptorSet bloom_image_descriptor[NUM_BLOOM_IMAGES];

	// Pipeline layouts, shader modules, pipeline cache (vk.cpp).
	VkPipelineLayout pipeline_layout;       // scene drawing
	VkPipelineLayout pipeline_layout_post_process;
	VkPipelineLayout pipeline_layout_blend;
	uint32_t pipeline_layout_sets;          // descriptor sets of pipeline_layout: 6, or 4 on small devices
#define VK_MODULE_FIELD(name) VkShaderModule name;
	struct {
		VK_SHADER_MODULES(VK_MODULE_FIELD)
	} modules;
#undef VK_MODULE_FIELD
	VkPipelineCache pipelineCache;

	// The pipeline registry (vk_pipeline.cpp).
	vkPipelineEntry_t pipelines[MAX_VK_PIPELINES];
	int pipelines_count;
	int pipelines_fixed_count;              // the device's entries; the rest belong to a registration
	int pipeline_create_count;
	int renderPassIndex;                    // the pass kind being recorded

	// The fixed pipelines' registry indexes (vk.cpp).
	int pipe_sky;
	int pipe_shadow_volume[2][2];           // [culling][mirror]
	int pipe_shadow_finish;
	int pipe_fog[2][3][2];                  // [alpha blend / additive][culling][offset]
	int pipe_dlight_projected[2][3][2];     // [modulated / additive][culling][offset]
	int pipe_light[3][2][2][2];             // [culling][offset][fog][abs]
	int pipe_linear_light[3][2][2][2];
	int pipe_tris[3][2];                    // [white, green, red][mirror view]
	int pipe_normals;
	int pipe_debug_polygon_solid;
	int pipe_debug_polygon_outline;
	int pipe_image_list;
	int pipe_beam;
	int pipe_axis;
	int pipe_dot;

	// The post-processing pipelines, outside the registry (vk_post.cpp).
	VkPipeline pipe_gamma;
	VkPipeline pipe_capture;
	VkPipeline pipe_bloom_extract;
	VkPipeline pipe_bloom_blend;
	VkPipeline pipe_blur[NUM_BLUR_PASSES];

	int32_t active;                      // set last by vk_initialize

	vkStats_t stats;
};
extern vkInstance_t vk;

// What one registration made on the device. Zeroed at every registration end.
struct vkWorld_t {
	int num_samplers;
	vkSamplerDef_t sampler_defs[MAX_VK_SAMPLERS];
	VkSampler samplers[MAX_VK_SAMPLERS];

	int num_image_chunks;
	vkImageChunk_t image_chunks[MAX_TEXTURE_CHUNKS];

	VkBuffer staging_buffer;
	VkDeviceMemory staging_buffer_memory;
	VkDeviceSize staging_buffer_size;
	byte *staging_buffer_ptr;

	int32_t dirty_depth_attachment;      // something drew into depth since the last clearing pass
	float modelview_transform[16];       // the current entity's, for the clip-space transform

	// The device records of the image registry's images, by their index in tr.images.
	vkImage_t images[MAX_DRAWIMAGES];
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

// ---- Buffers, descriptors, samplers, shader modules (vk_memory.cpp) -----------------------------------

// Where a write of length bytes goes in a buffer of size bytes whose next free byte is at
// offset, aligned to alignment (a power of two; 1 for none): 0 with *position set when it
// fits, else the size a rebuild needs, the smallest power of two not below the write's end.
VkDeviceSize vk_stream_fit(VkDeviceSize offset, VkDeviceSize length, VkDeviceSize size, VkDeviceSize alignment,
                           VkDeviceSize *position);
// Both frame records' geometry buffers of size bytes each, in one host-visible block
// mapped once.
void vk_create_geometry_buffers(VkDeviceSize size);
void vk_release_geometry_buffers(void);
// The pending resize: both buffers made again at the requested size and the uniform
// descriptors pointed at them ("...geometry buffer resized to %iK"). The device must be
// idle and the frame that asked for it dropped.
void vk_resize_geometry_buffers(void);
// Streams count items of item_size bytes for a vertex binding into the current frame
// record's buffer (32-byte aligned) and records its offset; a write that does not fit
// writes nothing and requests a larger buffer.
void vk_bind_attr(int binding, uint32_t item_size, const void *data, uint32_t count);
// Points a dynamic uniform set at a buffer: offset 0, the uniform block's 128 bytes.
void vk_update_uniform_descriptor(VkDescriptorSet descriptor, VkBuffer buffer);
// Writes a sampler set: an image view in the shader-read layout with a sampler.
void vk_write_image_descriptor(VkDescriptorSet descriptor, VkImageView view, VkSampler sampler);
// A set layout of one binding (0, count 1).
void vk_create_layout_binding(VkDescriptorType type, VkShaderStageFlags flags, VkDescriptorSetLayout *layout);
// The descriptor pool (2062 sets, reset once per registration) and the sampler, uniform
// and storage set layouts.
void vk_create_descriptor_layouts(void);
// The flare test's storage buffer: 256 slots of the storage alignment, zeroed and mapped.
void vk_create_storage_buffer(void);
// The registration's descriptor sets: storage, the two uniform sets, and with the
// off-screen path the colour, bloom and screen-map sets.
void vk_init_buffers(void);
// The cached sampler of a key, made on first use; the 33rd key of a registration is a
// drop error.
VkSampler vk_find_sampler(const vkSamplerDef_t *def);
// The sampler a key describes (fatal for filter values outside the tables).
void vk_sampler_create_info(const vkSamplerDef_t *def, VkSamplerCreateInfo *desc);
// A shader module from SPIR-V bytes (4-byte aligned); a size not a multiple of 4 is fatal.
VkShaderModule create_shader_module(const uint8_t *bytes, int size);

// ---- Texture images (vk_image.cpp) ----------------------------------------------------------------

// First fit of an image (size, alignment, allowed memory types) among the chunks: the
// chunk's index with *offset set, or -1 when none has room.
int vk_chunk_fit(const vkImageChunk_t *chunks, int count, VkDeviceSize chunk_size, VkDeviceSize size,
                 VkDeviceSize alignment, uint32_t type_bits, VkDeviceSize *offset);
// The chunk size of the next registration from this one's chunks.
uint32_t vk_next_chunk_size(const vkImageChunk_t *chunks, int count, uint32_t current);
// The copy regions of an upload at (x, y) of width x height, with its mip chain when
// mipmap is set (at most 16 levels), packed one after the other; returns the level count
// and the total bytes.
int vk_upload_regions(int x, int y, int width, int height, bool mipmap, int bytes_per_pixel,
                      VkBufferImageCopy *regions, VkDeviceSize *total);
// The device image, its place in a texture chunk, its view and descriptor; the record's
// name and wrap mode come from the caller.
void vk_create_image(int width, int height, VkFormat format, int mip_levels, vkImage_t *image);
// Copies pixels (one level, or the chain) through the staging buffer and leaves the image
// readable by shaders; returns when the copy is done. A region outside the image is a
// drop error.
void vk_upload_image_data(vkImage_t *image, int x, int y, int width, int height, bool mipmap, const byte *pixels,
                          int bytes_per_pixel);
// Writes the image's descriptor with the sampler of its wrap mode and, for a mipmapped
// image, the texture filter mode.
void vk_update_descriptor_set(vkImage_t *image, bool mipmap);
// The texture filter mode mipmapped images sample with (the texture-mode numbering:
// minification 0..5, magnification 0 nearest, 1 linear); descriptors written later use it.
void vk_set_texture_filter(int min_filter, int mag_filter);
// Destroys the image and view (the caller waited for the device); memory and descriptor
// go back at the registration's end.
void vk_destroy_image(vkImage_t *image);
// The registration's texture chunks and staging buffer freed, the next chunk size chosen.
void vk_release_image_memory(void);

// The device side of the image registry's seam entries, over the library's records:
// R_CreateImage: the image made at its upload size and its level chain (levels > 1) or
// level 0 uploaded from pixels already in the image's format.
void vk_image_create(vkImage_t *image, int width, int height, VkFormat format, int levels, const byte *pixels,
                     int bytes_per_pixel);
// R_UploadSubImage: a rectangle of level 0 and, for a mipmapped image, of each level below.
void vk_image_upload_sub(vkImage_t *image, const byte *pixels, int x, int y, int width, int height,
                         int bytes_per_pixel);
// R_DeleteTextures: waits for the device and destroys every record's image and view.
void vk_images_delete(vkImage_t *const *images, int count);

// ---- Pipeline registry (vk_pipeline.cpp) ------------------------------------------------------------

// The registry index of a key (entries from base searched; appended when missing), with
// the pipeline of the current pass kind made at once when create_now is set. The entry
// for shader finishing.
int vk_find_pipeline_ext(int base, const vkPipelineDef_t *def, bool create_now);
// Appends a key; the 1153rd entry is the drop error "alloc_pipeline: MAX_VK_PIPELINES reached".
int vk_alloc_pipeline(const vkPipelineDef_t *def);
// The device pipeline of an entry for renderPassIndex, made on first use (null for an
// index outside the registry).
VkPipeline vk_gen_pipeline(int index);
// The key of an entry (zeros for an index outside the registry).
void vk_get_pipeline_def(int index, vkPipelineDef_t *def);
// A new device pipeline for a key and pass kind; keys that are not valid are drop errors.
VkPipeline create_pipeline(const vkPipelineDef_t *def, int render_pass_index);
// Destroys the device pipelines of the entries from first on and truncates the registry there.
void vk_destroy_pipelines(int first);

// ---- Frame recording and drawing (vk_frame.cpp) ----------------------------------------------------
// Everything here records into the current frame record's command buffer between
// vk_begin_frame and vk_end_frame.

// Begins a frame (a second begin before the end does nothing): takes the next frame record
// once the previous frame was submitted (waiting for its fence), a swapchain image, the
// command buffer, and the first pass: the screen-map pass when the list at commands (after
// its buffer selections) starts with a view that begins one, else the main pass.
void vk_begin_frame(const void *commands);
// Ends the frame: dropped when a geometry-buffer resize is pending (the buffers are made
// again) or no image was acquired; otherwise submitted and presented.
void vk_end_frame(void);
// Discards a frame left open by an error: the command buffer is reset, nothing submitted.
void vk_discard_frame(void);

void vk_begin_main_render_pass(void);
void vk_begin_post_bloom_render_pass(void);
void vk_begin_bloom_extract_render_pass(void);
void vk_begin_blur_render_pass(int index);
void vk_begin_screenmap_render_pass(void);
void vk_end_render_pass(void);

// The viewport of the current view (the whole pass in 2D), and the scissor (a portal view's
// own, else the viewport kept inside the video size).
void get_viewport_rect(VkRect2D *r);
void get_scissor_rect(VkRect2D *r);

// Clear colour attachment 0, or depth (and stencil) inside the scissor; depth only when
// something was drawn into it since the pass began.
void vk_clear_color(const float color[4]);
void vk_clear_depth(bool clear_stencil);

// Pushes a matrix, or with null the 2D matrix (in 2D mode) or projection x model-view.
void vk_update_mvp(const float *m);

// Copies 32-bit indexes into the frame's geometry buffer: their offset, or ~0 when they do
// not fit (a larger buffer is requested).
VkDeviceSize vk_tess_index(uint32_t count, const void *indexes);
void vk_bind_index_buffer(VkBuffer buffer, VkDeviceSize offset);
void vk_bind_index_ext(uint32_t count, const uint32_t *indexes);
// The batch's indexes (nothing for a batch drawn from the static world buffer).
void vk_bind_index(void);
// Streams and binds the batch's arrays named by the VINPUT_ flags (0x3F).
void vk_bind_geometry(uint32_t flags);

void vk_reset_descriptor(int index);
void vk_update_descriptor(int index, VkDescriptorSet descriptor);
void vk_update_descriptor_offset(int index, uint32_t offset);
// Binds the sets changed since the last bind in one call.
void vk_bind_descriptor_sets(void);

// Draws the bound geometry with a registry pipeline and a depth-range type (DEPTH_RANGE_):
// indexed (num_indexes) or the batch's vertexes; nothing while a resize is pending.
void vk_draw_geometry(int pipeline, int depth_range, bool indexed);

// ---- Post-processing and read-back (vk_post.cpp) -----------------------------------------------

// Creates (or makes again, after waiting for the device) the full-screen pipeline of a
// type: 0 gamma, 1 bloom extraction, 2 bloom blend, 3 capture; others build gamma. The
// constants (1 / r_gamma, the overbright scale, r_greyScale, the bloom threshold and
// intensity) are taken now.
void vk_create_post_process_pipeline(int type);
// The same for blur pass index (0..7) into a target of width x height, along x or y.
void vk_create_blur_pipeline(uint32_t index, uint32_t width, uint32_t height, bool horizontal);
// The bloom extraction, blur and blend pipelines: only for a device made with bloom.
void vk_create_bloom_pipelines(void);
void vk_destroy_post_process_pipelines(void);
// Records the bloom passes once per frame after a view was drawn; the frame then goes on
// in the post-bloom pass. False (nothing recorded) in the screen-map pass, after bloom,
// before any view, without the off-screen path or on a device made without bloom.
bool vk_bloom(void);
// The frame end's passes with the off-screen path: bloom, the capture pass when a capture
// waits and the capture image exists, and the gamma pass into the swapchain image unless
// the window is minimised. Leaves the last pass open.
void vk_post_process_frame_end(void);
// Waits for the frame's fence and copies width x height pixels of the finished image into
// buffer as red, green, blue bytes, rows without padding, the bottom row first.
void vk_read_pixels(byte *buffer, uint32_t width, uint32_t height);
// The read-back conversion of one mapped image in a capture format: source rows from the
// top, rowPitch bytes apart, into unpadded RGB rows, the bottom row first.
void vk_convert_pixels(const byte *src, VkDeviceSize rowPitch, VkFormat format, uint32_t width, uint32_t height,
                       byte *out);

// ---- Life cycle (vk.cpp, vk_shutdown.cpp) ----------------------------------------------------------

// Creates the device and all that lives with it; fills glConfig's strings and limits.
void vk_initialize(void);
// The scene, post-processing and blend pipeline layouts.
void vk_create_pipeline_layouts(void);
// The 32 shader modules, in their order; vk_destroy_shader_modules ends those that exist.
void vk_create_shader_modules(void);
void vk_destroy_shader_modules(void);
// Empties the registry and registers the fixed pipelines of the device.
void vk_create_fixed_pipelines(void);
// The render size (glConfig's video size becomes it), capture size, output placement and
// screen-map size from the window and the cvars; the off-screen and multisampling flags.
void vk_set_render_size(void);
// Waits until the device has finished all submitted work (nothing without a device).
void vk_wait_idle(void);
// Releases what a registration made on the device.
void vk_release_resources(void);
// Destroys the device and everything made with it; safe on partly created state.
void vk_shutdown(void);

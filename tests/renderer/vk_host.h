// vk_host.h: a host's view of the Vulkan objects a renderer library makes. Install puts a
// loader entry of its own into import slot 54 that hands the library the real functions,
// except a few it watches: the instance (which gets the Khronos validation layer, when
// installed, with a messenger that reports every warning and error, leaks found at
// device and instance destruction among them), the device and its queue, the swapchain
// and its images, and the images, render passes, framebuffers, pipeline layouts, graphics
// pipelines and image layout changes made, in order; it can also make physical devices
// report fewer bound descriptor sets than they have.
// ClearLoop then drives the library's own swapchain on its own device: acquire, clear,
// present. Used by renderhost and the Vulkan tests; one library at a time.
#pragma once

#include <vulkan/vulkan_core.h>

#include <string>
#include <vector>

#include "renderer/common/tr_public.h"

namespace vkhost {

struct ImageInfo {
	VkFormat format;
	uint32_t width, height;
	VkSampleCountFlagBits samples;
	VkImageUsageFlags usage;
	bool operator==(const ImageInfo &o) const {
		return format == o.format && width == o.width && height == o.height && samples == o.samples &&
		       usage == o.usage;
	}
};

struct PassAttachment {
	VkFormat format;
	VkSampleCountFlagBits samples;
	VkAttachmentLoadOp load;
	VkAttachmentStoreOp store;
	VkAttachmentLoadOp stencilLoad;
	VkAttachmentStoreOp stencilStore;
	VkImageLayout initial, final;
};

struct PassInfo {
	std::vector<PassAttachment> attachments;
	uint32_t colorAttachment;  // the subpass's colour reference
	bool resolved;             // resolved into attachment 0
	bool depth;
	uint32_t dependencies;
};

struct FramebufferInfo {
	uint32_t attachments, width, height;
};

// A graphics pipeline as the device was asked for it.
struct PipelineInfo {
	VkShaderModule vertex, fragment;
	std::vector<uint32_t> constants;     // the fragment stage's specialisation data, in words
	std::vector<uint32_t> constantIds;
	std::vector<uint32_t> locations;     // vertex attributes (each with the binding of its number)
	std::vector<uint32_t> strides;       // of those bindings, in order
	VkPrimitiveTopology topology;
	VkPolygonMode polygonMode;
	VkCullModeFlags cullMode;
	VkFrontFace frontFace;
	bool depthBias;
	float depthBiasConstant, depthBiasSlope, lineWidth;
	VkSampleCountFlagBits samples;
	bool alphaToCoverage;
	bool depthTest, depthWrite;
	VkCompareOp depthCompare;
	bool stencilTest;
	VkStencilOpState front, back;
	bool blend;
	VkBlendFactor srcColor, dstColor, srcAlpha, dstAlpha;
	VkColorComponentFlags writeMask;
	uint32_t dynamicStates;
	VkPipelineLayout layout;
	VkRenderPass renderPass;
};

// An image layout change recorded into a command buffer.
struct ImageBarrier {
	VkImage image;
	VkImageLayout from, to;
};

struct State {
	// What the library has alive now.
	int instances = 0;
	int devices = 0;
	VkDevice device = VK_NULL_HANDLE;
	uint32_t queueFamily = 0;
	VkQueue queue = VK_NULL_HANDLE;
	VkSwapchainKHR swapchain = VK_NULL_HANDLE;
	VkFormat swapchainFormat = VK_FORMAT_UNDEFINED;
	VkExtent2D swapchainExtent = {};
	VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
	VkImageUsageFlags swapchainUsage = 0;
	std::vector<VkImage> swapchainImages;
	int swapchainsCreated = 0;
	// Made since the last Forget().
	std::vector<ImageInfo> images;
	std::vector<PassInfo> passes;
	std::vector<FramebufferInfo> framebuffers;
	std::vector<PipelineInfo> pipelines;
	std::vector<uint32_t> pipelineLayoutSets;  // set counts of the pipeline layouts made
	std::vector<ImageBarrier> imageBarriers;
	// When non-zero, physical devices report at most this many bound descriptor sets.
	uint32_t maxBoundDescriptorSets = 0;
	// The library's frames: submissions with a fence, presents, and results to hand it
	// instead of the driver's, in order: an acquire result other than success is returned
	// without acquiring; a present result is returned after the real present.
	int frameSubmits = 0;
	int presents = 0;
	std::vector<VkResult> acquireResults, presentResults;
	// Validation: whether the layer was on for the last instance, and what it reported.
	bool validating = false;
	std::vector<std::string> errors;
	std::vector<std::string> warnings;
};
extern State state;

// Called with each message of the layer as it comes (after it was recorded); may be null.
extern void (*onMessage)(bool error, const char *text);

// Wraps the loader entry of a filled import table; with validate, instances run under the
// validation layer when it is installed.
void Install(refimport_t *ri, bool validate);
// Empties the creation lists (the messages stay).
void Forget();
// Clears the library's swapchain images to a colour and presents, frames times, and waits
// until the device is idle; false with the reason in error when there is no swapchain or
// a call fails. Calls nothing but Vulkan (hosts call it between engine error frames).
bool ClearLoop(int frames, const float rgba[4], char *error, size_t errorSize);

}  // namespace vkhost

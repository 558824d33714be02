// vk_host.cpp: the watching loader entry, the validation messenger and the clear loop of
// vk_host.h, over the real loader entry the platform gave the host.
#include "vk_host.h"

#include <cstdio>
#include <cstring>

namespace vkhost {

// Written by the wrappers below and read by the tests and ClearLoop. The device, queue and
// swapchain in it are the latest ones seen, and they go back to null when that object is
// destroyed.
State state;
// Optional hook, called after the message has been stored in state.
void (*onMessage)(bool error, const char *text);

namespace {

constexpr const char *kLayer = "VK_LAYER_KHRONOS_validation";

// The loader entry Install took out of ri. GetInstanceProcAddr asks it first for each name, and
// the layer and messenger functions are fetched through it directly.
PFN_vkVoidFunction (*g_real)(VkInstance, const char *);
bool g_validate;

// The instance g_messenger belongs to, so DestroyInstance removes the messenger with the right
// one.
VkInstance g_instance;
VkDebugUtilsMessengerEXT g_messenger;

// Watch fills these when a name is looked up, before it hands out the wrapper, so a wrapper
// reached that way has its real function. They are shared by the process: a later lookup of the
// same name replaces the pointer.
PFN_vkCreateInstance real_CreateInstance;
PFN_vkDestroyInstance real_DestroyInstance;
PFN_vkCreateDevice real_CreateDevice;
PFN_vkGetDeviceProcAddr real_GetDeviceProcAddr;
PFN_vkDestroyDevice real_DestroyDevice;
PFN_vkGetDeviceQueue real_GetDeviceQueue;
PFN_vkCreateSwapchainKHR real_CreateSwapchain;
PFN_vkDestroySwapchainKHR real_DestroySwapchain;
PFN_vkGetSwapchainImagesKHR real_GetSwapchainImages;
PFN_vkCreateImage real_CreateImage;
PFN_vkCreateRenderPass real_CreateRenderPass;
PFN_vkCreateFramebuffer real_CreateFramebuffer;
PFN_vkCreateGraphicsPipelines real_CreateGraphicsPipelines;
PFN_vkCreatePipelineLayout real_CreatePipelineLayout;
PFN_vkCmdPipelineBarrier real_CmdPipelineBarrier;
PFN_vkGetPhysicalDeviceProperties real_GetPhysicalDeviceProperties;
PFN_vkAcquireNextImageKHR real_AcquireNextImage;
PFN_vkQueuePresentKHR real_QueuePresent;
PFN_vkQueueSubmit real_QueueSubmit;

VKAPI_ATTR VkBool32 VKAPI_CALL Message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                       VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT *data,
                                       void *) {
	const bool error = severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
	// The text goes into a list of strings, because the callback data need not outlive this call.
	const char *text = data && data->pMessage ? data->pMessage : "(no text)";
	(error ? state.errors : state.warnings).push_back(text);
	if (onMessage)
		onMessage(error, text);
	// VK_FALSE lets the Vulkan call that caused the message carry on; VK_TRUE would make it fail.
	return VK_FALSE;
}

bool LayerInstalled() {
	// A null instance is right here: this is a global command, and the check runs before an
	// instance exists.
	auto enumerate = (PFN_vkEnumerateInstanceLayerProperties)g_real(VK_NULL_HANDLE, "vkEnumerateInstanceLayerProperties");
	uint32_t count = 0;
	if (!enumerate || enumerate(&count, nullptr) != VK_SUCCESS)
		return false;
	std::vector<VkLayerProperties> layers(count);
	// Only negative codes are failures. VK_INCOMPLETE is positive and still leaves usable entries,
	// and count then holds the number written, which is why the loop runs to count.
	if (enumerate(&count, layers.data()) < 0)
		return false;
	for (uint32_t i = 0; i < count; i++) {
		if (!strcmp(layers[i].layerName, kLayer))
			return true;
	}
	return false;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo *info, const VkAllocationCallbacks *alloc,
                                              VkInstance *instance) {
	// Works on a copy, so the caller's description is not changed. Without validation the copy is
	// passed on with the same contents.
	VkInstanceCreateInfo desc = *info;
	std::vector<const char *> extensions(info->ppEnabledExtensionNames,
	                                     info->ppEnabledExtensionNames + info->enabledExtensionCount);
	VkDebugUtilsMessengerCreateInfoEXT messenger = {};
	// A missing layer is not an error: the instance is created without it, and state.validating
	// tells the test that no messages will come.
	state.validating = g_validate && LayerInstalled();
	if (state.validating) {
		bool listed = false;
		for (const char *e : extensions)
			listed |= !strcmp(e, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
		// The extension is added only if the caller has not listed it, which avoids a duplicate
		// name.
		if (!listed)
			extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
		// The pointer is taken after the last push_back, since growing the vector may move its
		// storage.
		desc.enabledExtensionCount = (uint32_t)extensions.size();
		desc.ppEnabledExtensionNames = extensions.data();
		// Replaces the caller's layer list: while validating, this is the one layer the instance
		// is asked for.
		desc.enabledLayerCount = 1;
		desc.ppEnabledLayerNames = &kLayer;
		// Chained to the instance, the messenger also hears its destruction (the leak report).
		messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
		// Keeps the structures the caller chained, now behind the messenger. The messenger is a
		// local, which is enough because the chain is read during vkCreateInstance.
		messenger.pNext = desc.pNext;
		messenger.messageSeverity =
		    VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
		messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
		                        VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
		                        VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
		messenger.pfnUserCallback = Message;
		desc.pNext = &messenger;
	}
	const VkResult res = real_CreateInstance(&desc, alloc, instance);
	if (res != VK_SUCCESS)
		return res;
	state.instances++;
	if (state.validating) {
		// The chained messenger only hears the instance's creation and destruction.
		auto create = (PFN_vkCreateDebugUtilsMessengerEXT)g_real(*instance, "vkCreateDebugUtilsMessengerEXT");
		g_instance = *instance;
		// The instance is still returned as created. The lost messenger is recorded as an error
		// instead, so a test cannot pass with validation silently off.
		if (!create || create(*instance, &messenger, nullptr, &g_messenger) != VK_SUCCESS) {
			g_messenger = VK_NULL_HANDLE;
			state.errors.push_back("the validation messenger could not be created");
		}
	}
	return res;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks *alloc) {
	if (instance)
		state.instances--;
	// The messenger is a child of the instance and has to go first, and its destroy function is
	// looked up while the instance is still valid. Messages from the destruction itself arrive
	// through the messenger chained at creation.
	if (instance && instance == g_instance && g_messenger) {
		auto destroy = (PFN_vkDestroyDebugUtilsMessengerEXT)g_real(instance, "vkDestroyDebugUtilsMessengerEXT");
		if (destroy)
			destroy(instance, g_messenger, nullptr);
		g_messenger = VK_NULL_HANDLE;
		g_instance = VK_NULL_HANDLE;
	}
	real_DestroyInstance(instance, alloc);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo *info,
                                            const VkAllocationCallbacks *alloc, VkDevice *device) {
	const VkResult res = real_CreateDevice(physical, info, alloc, device);
	// Only a created device is counted, so a balanced run returns state.devices to 0.
	if (res == VK_SUCCESS) {
		state.devices++;
		state.device = *device;
		// Takes the family of the first queue request, which must exist. ClearLoop makes its
		// command pool for this family, so it has to match the queue kept in state.queue.
		state.queueFamily = info->pQueueCreateInfos[0].queueFamilyIndex;
	}
	return res;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks *alloc) {
	if (device) {
		state.devices--;
		// Forgetting the handles makes a later ClearLoop stop at its first check and not use a
		// dead device.
		if (device == state.device) {
			state.device = VK_NULL_HANDLE;
			state.queue = VK_NULL_HANDLE;
		}
	}
	real_DestroyDevice(device, alloc);
}

VKAPI_ATTR void VKAPI_CALL GetDeviceQueue(VkDevice device, uint32_t family, uint32_t index, VkQueue *queue) {
	real_GetDeviceQueue(device, family, index, queue);
	// The last queue fetched from the watched device wins; ClearLoop submits and presents on it.
	if (device == state.device)
		state.queue = *queue;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR *info,
                                               const VkAllocationCallbacks *alloc, VkSwapchainKHR *swapchain) {
	const VkResult res = real_CreateSwapchain(device, info, alloc, swapchain);
	if (res == VK_SUCCESS) {
		state.swapchain = *swapchain;
		state.swapchainFormat = info->imageFormat;
		state.swapchainExtent = info->imageExtent;
		state.presentMode = info->presentMode;
		state.swapchainUsage = info->imageUsage;
		// The old images belong to the previous swapchain. The list stays empty until the back end
		// asks for the new one's images, and ClearLoop refuses to run before that.
		state.swapchainImages.clear();
		state.swapchainsCreated++;
	}
	return res;
}

VKAPI_ATTR void VKAPI_CALL DestroySwapchain(VkDevice device, VkSwapchainKHR swapchain,
                                            const VkAllocationCallbacks *alloc) {
	// When a swapchain is replaced, the new one may be created before the old one is destroyed.
	// The comparison keeps the new one's record in that case.
	if (swapchain && swapchain == state.swapchain) {
		state.swapchain = VK_NULL_HANDLE;
		state.swapchainImages.clear();
	}
	real_DestroySwapchain(device, swapchain, alloc);
}

VKAPI_ATTR VkResult VKAPI_CALL GetSwapchainImages(VkDevice device, VkSwapchainKHR swapchain, uint32_t *count,
                                                  VkImage *images) {
	const VkResult res = real_GetSwapchainImages(device, swapchain, count, images);
	// A null images pointer is only the count query. Results from 0 up include VK_INCOMPLETE,
	// where *count is the number of images written.
	if (res >= 0 && images && swapchain == state.swapchain)
		state.swapchainImages.assign(images, images + *count);
	return res;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateImage(VkDevice device, const VkImageCreateInfo *info,
                                           const VkAllocationCallbacks *alloc, VkImage *image) {
	// Recorded before the real call, so a creation that fails is listed as well. The render pass,
	// framebuffer, pipeline and layout wrappers do the same.
	state.images.push_back({info->format, info->extent.width, info->extent.height, info->samples, info->usage});
	return real_CreateImage(device, info, alloc, image);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateRenderPass(VkDevice device, const VkRenderPassCreateInfo *info,
                                                const VkAllocationCallbacks *alloc, VkRenderPass *pass) {
	PassInfo p = {};
	for (uint32_t i = 0; i < info->attachmentCount; i++) {
		const VkAttachmentDescription &a = info->pAttachments[i];
		p.attachments.push_back({a.format, a.samples, a.loadOp, a.storeOp, a.stencilLoadOp, a.stencilStoreOp,
		                         a.initialLayout, a.finalLayout});
	}
	// Only the first subpass is described; the others are passed through without a record.
	if (info->subpassCount > 0) {
		const VkSubpassDescription &s = info->pSubpasses[0];
		// A subpass with no colour attachment is recorded as VK_ATTACHMENT_UNUSED, which keeps it
		// apart from one that uses attachment 0.
		p.colorAttachment = s.colorAttachmentCount ? s.pColorAttachments[0].attachment : VK_ATTACHMENT_UNUSED;
		// True only if the first resolve target is attachment 0; a resolve into another attachment
		// is recorded as false.
		p.resolved = s.pResolveAttachments && s.pResolveAttachments[0].attachment == 0;
		p.depth = s.pDepthStencilAttachment != nullptr;
	}
	p.dependencies = info->dependencyCount;
	state.passes.push_back(p);
	return real_CreateRenderPass(device, info, alloc, pass);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateFramebuffer(VkDevice device, const VkFramebufferCreateInfo *info,
                                                 const VkAllocationCallbacks *alloc, VkFramebuffer *framebuffer) {
	state.framebuffers.push_back({info->attachmentCount, info->width, info->height});
	return real_CreateFramebuffer(device, info, alloc, framebuffer);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateGraphicsPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                       const VkGraphicsPipelineCreateInfo *infos,
                                                       const VkAllocationCallbacks *alloc, VkPipeline *pipelines) {
	// One call may create several pipelines, and each gets its own entry, in the order of infos.
	for (uint32_t n = 0; n < count; n++) {
		const VkGraphicsPipelineCreateInfo &info = infos[n];
		// Starts at zero, so the optional states skipped below read as disabled.
		PipelineInfo p = {};
		for (uint32_t i = 0; i < info.stageCount; i++) {
			const VkPipelineShaderStageCreateInfo &stage = info.pStages[i];
			if (stage.stage == VK_SHADER_STAGE_VERTEX_BIT) {
				p.vertex = stage.module;
			} else if (stage.stage == VK_SHADER_STAGE_FRAGMENT_BIT) {
				p.fragment = stage.module;
				if (const VkSpecializationInfo *spec = stage.pSpecializationInfo) {
					const uint32_t *words = (const uint32_t *)spec->pData;
					// Reads the data as 32-bit words: 12 bytes give 3 constants. The ids come from
					// the map entries, so constants[i] belongs to constantIds[i] only while the
					// entries are 4 bytes each and in data order.
					p.constants.assign(words, words + spec->dataSize / 4);
					for (uint32_t e = 0; e < spec->mapEntryCount; e++)
						p.constantIds.push_back(spec->pMapEntries[e].constantID);
				}
			}
		}
		if (const VkPipelineVertexInputStateCreateInfo *in = info.pVertexInputState) {
			for (uint32_t i = 0; i < in->vertexAttributeDescriptionCount; i++)
				p.locations.push_back(in->pVertexAttributeDescriptions[i].location);
			for (uint32_t i = 0; i < in->vertexBindingDescriptionCount; i++)
				p.strides.push_back(in->pVertexBindingDescriptions[i].stride);
		}
		// The input assembly, rasterization and multisample states must be present in the
		// description; the depth, blend and dynamic ones may be null.
		p.topology = info.pInputAssemblyState->topology;
		const VkPipelineRasterizationStateCreateInfo &r = *info.pRasterizationState;
		p.polygonMode = r.polygonMode;
		p.cullMode = r.cullMode;
		p.frontFace = r.frontFace;
		p.depthBias = r.depthBiasEnable;
		p.depthBiasConstant = r.depthBiasConstantFactor;
		p.depthBiasSlope = r.depthBiasSlopeFactor;
		p.lineWidth = r.lineWidth;
		p.samples = info.pMultisampleState->rasterizationSamples;
		p.alphaToCoverage = info.pMultisampleState->alphaToCoverageEnable;
		if (const VkPipelineDepthStencilStateCreateInfo *ds = info.pDepthStencilState) {
			p.depthTest = ds->depthTestEnable;
			p.depthWrite = ds->depthWriteEnable;
			p.depthCompare = ds->depthCompareOp;
			p.stencilTest = ds->stencilTestEnable;
			p.front = ds->front;
			p.back = ds->back;
		}
		// Only the first attachment's blending is kept, and a pass without colour attachments
		// leaves these fields at zero.
		if (info.pColorBlendState && info.pColorBlendState->attachmentCount) {
			const VkPipelineColorBlendAttachmentState &b = info.pColorBlendState->pAttachments[0];
			p.blend = b.blendEnable;
			p.srcColor = b.srcColorBlendFactor;
			p.dstColor = b.dstColorBlendFactor;
			p.srcAlpha = b.srcAlphaBlendFactor;
			p.dstAlpha = b.dstAlphaBlendFactor;
			p.writeMask = b.colorWriteMask;
		}
		// Packs the states into a bit mask: viewport (0) and scissor (1) give 1 | 2 = 3. The shift
		// needs values below 32, which the Vulkan 1.0 states are.
		if (info.pDynamicState) {
			for (uint32_t i = 0; i < info.pDynamicState->dynamicStateCount; i++)
				p.dynamicStates |= 1u << info.pDynamicState->pDynamicStates[i];
		}
		p.layout = info.layout;
		p.renderPass = info.renderPass;
		state.pipelines.push_back(p);
	}
	return real_CreateGraphicsPipelines(device, cache, count, infos, alloc, pipelines);
}

VKAPI_ATTR VkResult VKAPI_CALL CreatePipelineLayout(VkDevice device, const VkPipelineLayoutCreateInfo *info,
                                                    const VkAllocationCallbacks *alloc, VkPipelineLayout *layout) {
	// Keeps the number of descriptor sets, one entry per layout.
	state.pipelineLayoutSets.push_back(info->setLayoutCount);
	return real_CreatePipelineLayout(device, info, alloc, layout);
}

VKAPI_ATTR void VKAPI_CALL CmdPipelineBarrier(VkCommandBuffer cmd, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                              VkDependencyFlags flags, uint32_t memoryCount,
                                              const VkMemoryBarrier *memory, uint32_t bufferCount,
                                              const VkBufferMemoryBarrier *buffers, uint32_t imageCount,
                                              const VkImageMemoryBarrier *images) {
	// Notes layout changes in the order they are recorded into command buffers, which need not be
	// the order they run in. Memory and buffer barriers are passed on without a record.
	for (uint32_t i = 0; i < imageCount; i++)
		state.imageBarriers.push_back({images[i].image, images[i].oldLayout, images[i].newLayout});
	real_CmdPipelineBarrier(cmd, src, dst, flags, memoryCount, memory, bufferCount, buffers, imageCount, images);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice physical, VkPhysicalDeviceProperties *props) {
	real_GetPhysicalDeviceProperties(physical, props);
	// Lets a test pretend the device has fewer sets. The cap can only lower the limit: 4 turns 32
	// into 4, while 64 leaves 32. Zero means no cap.
	if (state.maxBoundDescriptorSets && props->limits.maxBoundDescriptorSets > state.maxBoundDescriptorSets)
		props->limits.maxBoundDescriptorSets = state.maxBoundDescriptorSets;
}

VKAPI_ATTR VkResult VKAPI_CALL AcquireNextImage(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                                VkSemaphore semaphore, VkFence fence, uint32_t *index) {
	// Scripted results are used up one per call, from the front. VK_SUCCESS lets the real call
	// run; another code is returned at once, with no image acquired, the semaphore not signalled
	// and *index not written. So {VK_SUCCESS, VK_ERROR_OUT_OF_DATE_KHR} fails the second
	// acquisition.
	if (!state.acquireResults.empty()) {
		const VkResult result = state.acquireResults.front();
		state.acquireResults.erase(state.acquireResults.begin());
		if (result != VK_SUCCESS)
			return result;
	}
	return real_AcquireNextImage(device, swapchain, timeout, semaphore, fence, index);
}

VKAPI_ATTR VkResult VKAPI_CALL QueuePresent(VkQueue queue, const VkPresentInfoKHR *info) {
	state.presents++;
	// Unlike the acquisition, the present really happens before a scripted result replaces its
	// own. The wait semaphores are consumed and the image goes back to the swapchain, whatever
	// code the caller sees.
	VkResult result = real_QueuePresent(queue, info);
	if (!state.presentResults.empty()) {
		result = state.presentResults.front();
		state.presentResults.erase(state.presentResults.begin());
	}
	return result;
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo *infos, VkFence fence) {
	// Counts only submissions that carry a fence, before the real call and whatever it returns.
	if (fence)
		state.frameSubmits++;
	return real_QueueSubmit(queue, count, infos, fence);
}

// The device-level functions the host watches, by name; the real one is fetched once.
template <typename T>
PFN_vkVoidFunction Watch(T *real, PFN_vkVoidFunction found, T wrapper) {
	// A function the driver lacks stays null for the caller, so the wrapper does not make it look
	// available.
	if (!found)
		return nullptr;
	*real = (T)found;
	return (PFN_vkVoidFunction)wrapper;
}

// Both lookups end here, so a device function is watched whether it was fetched through the
// instance or the device. A new wrapper needs its real_ pointer and a line here; other names
// return the driver's function unchanged.
PFN_vkVoidFunction DeviceFunction(VkDevice device, const char *name, PFN_vkVoidFunction found) {
	if (!strcmp(name, "vkDestroyDevice"))
		return Watch(&real_DestroyDevice, found, DestroyDevice);
	if (!strcmp(name, "vkGetDeviceQueue"))
		return Watch(&real_GetDeviceQueue, found, GetDeviceQueue);
	if (!strcmp(name, "vkCreateSwapchainKHR"))
		return Watch(&real_CreateSwapchain, found, CreateSwapchain);
	if (!strcmp(name, "vkDestroySwapchainKHR"))
		return Watch(&real_DestroySwapchain, found, DestroySwapchain);
	if (!strcmp(name, "vkGetSwapchainImagesKHR"))
		return Watch(&real_GetSwapchainImages, found, GetSwapchainImages);
	if (!strcmp(name, "vkCreateImage"))
		return Watch(&real_CreateImage, found, CreateImage);
	if (!strcmp(name, "vkCreateRenderPass"))
		return Watch(&real_CreateRenderPass, found, CreateRenderPass);
	if (!strcmp(name, "vkCreateFramebuffer"))
		return Watch(&real_CreateFramebuffer, found, CreateFramebuffer);
	if (!strcmp(name, "vkCreateGraphicsPipelines"))
		return Watch(&real_CreateGraphicsPipelines, found, CreateGraphicsPipelines);
	if (!strcmp(name, "vkCreatePipelineLayout"))
		return Watch(&real_CreatePipelineLayout, found, CreatePipelineLayout);
	if (!strcmp(name, "vkCmdPipelineBarrier"))
		return Watch(&real_CmdPipelineBarrier, found, CmdPipelineBarrier);
	if (!strcmp(name, "vkAcquireNextImageKHR"))
		return Watch(&real_AcquireNextImage, found, AcquireNextImage);
	if (!strcmp(name, "vkQueuePresentKHR"))
		return Watch(&real_QueuePresent, found, QueuePresent);
	if (!strcmp(name, "vkQueueSubmit"))
		return Watch(&real_QueueSubmit, found, QueueSubmit);
	return found;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char *name) {
	// real_GetDeviceProcAddr is already set, since this wrapper is only handed out by
	// GetInstanceProcAddr through Watch.
	return DeviceFunction(device, name, real_GetDeviceProcAddr(device, name));
}

// Replaces ri's loader entry. The instance functions are matched here and the rest go on to
// DeviceFunction, so the back end gets wrappers without knowing it.
PFN_vkVoidFunction GetInstanceProcAddr(VkInstance instance, const char *name) {
	PFN_vkVoidFunction found = g_real(instance, name);
	if (!found)
		return nullptr;
	if (!strcmp(name, "vkCreateInstance"))
		return Watch(&real_CreateInstance, found, CreateInstance);
	if (!strcmp(name, "vkDestroyInstance"))
		return Watch(&real_DestroyInstance, found, DestroyInstance);
	if (!strcmp(name, "vkCreateDevice"))
		return Watch(&real_CreateDevice, found, CreateDevice);
	if (!strcmp(name, "vkGetDeviceProcAddr"))
		return Watch(&real_GetDeviceProcAddr, found, GetDeviceProcAddr);
	if (!strcmp(name, "vkGetPhysicalDeviceProperties"))
		return Watch(&real_GetPhysicalDeviceProperties, found, GetPhysicalDeviceProperties);
	return DeviceFunction(VK_NULL_HANDLE, name, found);
}

// ---- The clear loop ---------------------------------------------------------------------------

struct ClearLoopObjects {
	// Handles start null and the lists empty, so the end of ClearLoop can destroy just what was
	// made, however far the setup got.
	VkCommandPool pool = VK_NULL_HANDLE;
	VkCommandBuffer cmd = VK_NULL_HANDLE;
	VkRenderPass pass = VK_NULL_HANDLE;
	std::vector<VkImageView> views;
	std::vector<VkFramebuffer> framebuffers;
	std::vector<VkSemaphore> rendered;  // one per image: present waits on it
	// One is enough for all frames: the fence shows that the submission waiting on it has finished
	// before it is used again.
	VkSemaphore acquired = VK_NULL_HANDLE;
	VkFence fence = VK_NULL_HANDLE;
};

// Declares a local function pointer named like the Vulkan call, fetched from the driver's own
// lookup. ClearLoop's calls therefore skip the wrappers: they add nothing to state and use up no
// scripted results. Needs a local named device.
#define HOST_FN(name) auto name = (PFN_##name)real_GetDeviceProcAddr(device, #name)

// Always returns false, so a caller can write the message and clear its ok flag in one statement.
bool Fail(char *error, size_t size, const char *what, VkResult res) {
	snprintf(error, size, "%s returned %d", what, (int)res);
	return false;
}

}  // namespace

// Call it after the platform has set the loader entry and before the back end looks up functions.
// A second call on the same table would save GetInstanceProcAddr as g_real and make it call itself
// without end, so ri must get its platform entry back first.
void Install(refimport_t *ri, bool validate) {
	g_real = ri->VK_GetInstanceProcAddr;
	g_validate = validate;
	ri->VK_GetInstanceProcAddr = GetInstanceProcAddr;
}

// Drops the lists of created objects and barriers only. Live handles, counters, messages and
// scripted results stay, so it can be used between two steps of a test.
void Forget() {
	state.images.clear();
	state.passes.clear();
	state.framebuffers.clear();
	state.pipelines.clear();
	state.pipelineLayoutSets.clear();
	state.imageBarriers.clear();
}

// Clears and presents the given number of frames on the back end's swapchain, with objects of its
// own. On failure it returns false with the reason in error; the steps after a failure are
// skipped, but the cleanup at the end still runs.
bool ClearLoop(int frames, const float rgba[4], char *error, size_t errorSize) {
	const VkDevice device = state.device;
	// The image list is filled when the back end queries the swapchain images, so a swapchain
	// alone is not enough.
	if (!device || !state.queue || !state.swapchain || state.swapchainImages.empty() || !real_GetDeviceProcAddr) {
		snprintf(error, errorSize, "no swapchain");
		return false;
	}
	HOST_FN(vkCreateCommandPool);
	HOST_FN(vkDestroyCommandPool);
	HOST_FN(vkAllocateCommandBuffers);
	HOST_FN(vkBeginCommandBuffer);
	HOST_FN(vkEndCommandBuffer);
	HOST_FN(vkResetCommandBuffer);
	HOST_FN(vkCmdBeginRenderPass);
	HOST_FN(vkCmdEndRenderPass);
	HOST_FN(vkCreateRenderPass);
	HOST_FN(vkDestroyRenderPass);
	HOST_FN(vkCreateImageView);
	HOST_FN(vkDestroyImageView);
	HOST_FN(vkCreateFramebuffer);
	HOST_FN(vkDestroyFramebuffer);
	HOST_FN(vkCreateSemaphore);
	HOST_FN(vkDestroySemaphore);
	HOST_FN(vkCreateFence);
	HOST_FN(vkDestroyFence);
	HOST_FN(vkWaitForFences);
	HOST_FN(vkResetFences);
	HOST_FN(vkAcquireNextImageKHR);
	HOST_FN(vkQueueSubmit);
	HOST_FN(vkQueuePresentKHR);
	HOST_FN(vkDeviceWaitIdle);

	ClearLoopObjects o;
	bool ok = true;
	VkResult res;
	// The pass clears whatever the image held and leaves it ready to present.
	VkAttachmentDescription color = {};
	color.format = state.swapchainFormat;
	color.samples = VK_SAMPLE_COUNT_1_BIT;
	color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
	color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
	color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
	color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
	color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
	color.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
	const VkAttachmentReference ref = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
	VkSubpassDescription subpass = {};
	subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
	subpass.colorAttachmentCount = 1;
	subpass.pColorAttachments = &ref;
	// The clear waits for the acquisition, which the submission waits for at this stage.
	VkSubpassDependency dep = {};
	// Without this dependency the implicit one starts at the top of the pipe, and the layout
	// change out of UNDEFINED could run before the image is acquired.
	dep.srcSubpass = VK_SUBPASS_EXTERNAL;
	dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
	dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
	dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
	VkRenderPassCreateInfo passInfo = {};
	passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
	passInfo.attachmentCount = 1;
	passInfo.pAttachments = &color;
	passInfo.subpassCount = 1;
	passInfo.pSubpasses = &subpass;
	passInfo.dependencyCount = 1;
	passInfo.pDependencies = &dep;
	// Uses the pointer stored by the host's lookup, so the back end must have looked up
	// vkCreateRenderPass first. The same goes for vkCreateFramebuffer below.
	if ((res = real_CreateRenderPass(device, &passInfo, nullptr, &o.pass)) != VK_SUCCESS)
		ok = Fail(error, errorSize, "vkCreateRenderPass", res);

	VkCommandPoolCreateInfo poolInfo = {};
	poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
	// Needed because the one command buffer is reset on its own in each frame.
	poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
	poolInfo.queueFamilyIndex = state.queueFamily;
	if (ok && (res = vkCreateCommandPool(device, &poolInfo, nullptr, &o.pool)) != VK_SUCCESS)
		ok = Fail(error, errorSize, "vkCreateCommandPool", res);
	VkCommandBufferAllocateInfo cmdInfo = {};
	cmdInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
	cmdInfo.commandPool = o.pool;
	cmdInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
	cmdInfo.commandBufferCount = 1;
	if (ok && (res = vkAllocateCommandBuffers(device, &cmdInfo, &o.cmd)) != VK_SUCCESS)
		ok = Fail(error, errorSize, "vkAllocateCommandBuffers", res);

	VkSemaphoreCreateInfo semInfo = {};
	semInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
	VkFenceCreateInfo fenceInfo = {};
	fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
	// Starts signalled because the first frame waits on it before anything is submitted; otherwise
	// that wait, which has no time limit, would never end.
	fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
	// Covers two calls and keeps neither result, hence the VK_ERROR_UNKNOWN in the message.
	if (ok && (vkCreateSemaphore(device, &semInfo, nullptr, &o.acquired) != VK_SUCCESS ||
	           vkCreateFence(device, &fenceInfo, nullptr, &o.fence) != VK_SUCCESS))
		ok = Fail(error, errorSize, "vkCreateSemaphore/vkCreateFence", VK_ERROR_UNKNOWN);

	for (size_t i = 0; ok && i < state.swapchainImages.size(); i++) {
		VkImageViewCreateInfo viewInfo = {};
		viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
		viewInfo.image = state.swapchainImages[i];
		viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
		viewInfo.format = state.swapchainFormat;
		viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
		VkImageView view = VK_NULL_HANDLE;
		if ((res = vkCreateImageView(device, &viewInfo, nullptr, &view)) != VK_SUCCESS) {
			ok = Fail(error, errorSize, "vkCreateImageView", res);
			break;
		}
		// Stored right after creation, so the cleanup finds the view even if the framebuffer or
		// semaphore after it fails. The three lists share the swapchain's image index.
		o.views.push_back(view);
		VkFramebufferCreateInfo fbInfo = {};
		fbInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
		fbInfo.renderPass = o.pass;
		fbInfo.attachmentCount = 1;
		fbInfo.pAttachments = &view;
		fbInfo.width = state.swapchainExtent.width;
		fbInfo.height = state.swapchainExtent.height;
		fbInfo.layers = 1;
		VkFramebuffer fb = VK_NULL_HANDLE;
		if ((res = real_CreateFramebuffer(device, &fbInfo, nullptr, &fb)) != VK_SUCCESS) {
			ok = Fail(error, errorSize, "vkCreateFramebuffer", res);
			break;
		}
		o.framebuffers.push_back(fb);
		// No fence tells when a present has finished with its semaphore. One per image works
		// because a semaphore is used again only after its image has been acquired again.
		VkSemaphore rendered = VK_NULL_HANDLE;
		if ((res = vkCreateSemaphore(device, &semInfo, nullptr, &rendered)) != VK_SUCCESS) {
			ok = Fail(error, errorSize, "vkCreateSemaphore", res);
			break;
		}
		o.rendered.push_back(rendered);
	}

	VkClearValue clear = {};
	memcpy(clear.color.float32, rgba, sizeof(clear.color.float32));
	// With frames at 0 or below nothing is drawn and the result is that of the setup.
	for (int frame = 0; ok && frame < frames; frame++) {
		// One frame at a time: the previous one's submission has waited for its acquisition.
		if ((res = vkWaitForFences(device, 1, &o.fence, VK_TRUE, UINT64_MAX)) != VK_SUCCESS) {
			ok = Fail(error, errorSize, "vkWaitForFences", res);
			break;
		}
		uint32_t index = 0;
		res = vkAcquireNextImageKHR(device, state.swapchain, UINT64_MAX, o.acquired, VK_NULL_HANDLE, &index);
		// VK_SUBOPTIMAL_KHR is positive and does deliver an image, so only negative codes stop the
		// loop. The index also has to fit the framebuffers made above.
		if (res < 0 || index >= o.framebuffers.size()) {
			ok = Fail(error, errorSize, "vkAcquireNextImageKHR", res);
			break;
		}
		// Reset only now that a submission is about to signal it again; the next frame's wait
		// depends on that.
		vkResetFences(device, 1, &o.fence);
		vkResetCommandBuffer(o.cmd, 0);
		VkCommandBufferBeginInfo begin = {};
		begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
		begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
		vkBeginCommandBuffer(o.cmd, &begin);
		VkRenderPassBeginInfo passBegin = {};
		passBegin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
		passBegin.renderPass = o.pass;
		passBegin.framebuffer = o.framebuffers[index];
		passBegin.renderArea.extent = state.swapchainExtent;
		passBegin.clearValueCount = 1;
		passBegin.pClearValues = &clear;
		// The pass holds no draw: its load operation does the clearing, and its end moves the
		// image to the present layout.
		vkCmdBeginRenderPass(o.cmd, &passBegin, VK_SUBPASS_CONTENTS_INLINE);
		vkCmdEndRenderPass(o.cmd);
		vkEndCommandBuffer(o.cmd);

		const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
		VkSubmitInfo submit = {};
		submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
		submit.waitSemaphoreCount = 1;
		submit.pWaitSemaphores = &o.acquired;
		// Matches the source stage of the pass's dependency, which ties the layout change to the
		// acquired semaphore.
		submit.pWaitDstStageMask = &waitStage;
		submit.commandBufferCount = 1;
		submit.pCommandBuffers = &o.cmd;
		submit.signalSemaphoreCount = 1;
		submit.pSignalSemaphores = &o.rendered[index];
		// The fence signals when this work is done, which lets the next frame reuse the command
		// buffer and the acquired semaphore.
		if ((res = vkQueueSubmit(state.queue, 1, &submit, o.fence)) != VK_SUCCESS) {
			ok = Fail(error, errorSize, "vkQueueSubmit", res);
			break;
		}
		VkPresentInfoKHR present = {};
		present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
		present.waitSemaphoreCount = 1;
		present.pWaitSemaphores = &o.rendered[index];
		present.swapchainCount = 1;
		present.pSwapchains = &state.swapchain;
		present.pImageIndices = &index;
		// A suboptimal present still counts as shown; only negative codes end the loop.
		if ((res = vkQueuePresentKHR(state.queue, &present)) < 0) {
			ok = Fail(error, errorSize, "vkQueuePresentKHR", res);
			break;
		}
	}

	// The last frame may still be running, and its objects must not be destroyed before the device
	// is idle. Failed runs pass through here too.
	vkDeviceWaitIdle(device);
	for (VkSemaphore s : o.rendered)
		vkDestroySemaphore(device, s, nullptr);
	for (VkFramebuffer fb : o.framebuffers)
		vkDestroyFramebuffer(device, fb, nullptr);
	for (VkImageView v : o.views)
		vkDestroyImageView(device, v, nullptr);
	if (o.fence)
		vkDestroyFence(device, o.fence, nullptr);
	if (o.acquired)
		vkDestroySemaphore(device, o.acquired, nullptr);
	// Destroying the pool also frees the command buffer, so o.cmd needs no call of its own.
	if (o.pool)
		vkDestroyCommandPool(device, o.pool, nullptr);
	if (o.pass)
		vkDestroyRenderPass(device, o.pass, nullptr);
	return ok;
}

}  // namespace vkhost

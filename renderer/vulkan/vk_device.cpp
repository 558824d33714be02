// vk_device.cpp: the device layer of the Vulkan library. init_vulkan_library turns the
// platform's loader entry (import slot 54) and window surface (slot 55) into a logical
// device with one graphics-and-present queue: the instance with every surface extension
// on offer, then the physical devices tried from the one r_device names, wrapping around
// and each once, until one has a surface format, a depth format, a graphics queue that
// presents, the swapchain extension and fillModeNonSolid; then every entry point. The
// device's limits and strings go into vk and glConfig afterwards. Also the fatal check,
// the name tables, the memory-type search and the debug names.

#include "renderer/vulkan/vk.h"

// Brings Vulkan up in stages, each of which needs what the previous one stored: loader functions,
// instance, instance functions, surface, device, device functions. The results live in shared
// state, namely the y-prefixed function pointers defined here, the vk structure and glConfig.
// While a device is being tried, its handle is passed as a parameter, because vk.physical_device
// is set only once a logical device exists on it. Helpers that read vk.physical_device or
// vk.device, such as the memory-type search and the property readers, therefore belong after
// init_vulkan_library. A device that fails a step is rejected with a printed reason and the next
// is tried, while failures that leave nothing to fall back on go to ri.Error.
#define VK_DEFINE_FUNCTION(name) PFN_##name y##name;
// Each list applies the macro to its function names, so vkCreateInstance becomes
// "PFN_vkCreateInstance yvkCreateInstance;". The same lists drive the clearing and the loading
// below, so a function added to the instance or device list is defined, cleared and loaded without
// further edits. One added to the global or optional list also needs its own load in
// init_vulkan_library.
VK_GLOBAL_FUNCTIONS(VK_DEFINE_FUNCTION)
VK_INSTANCE_FUNCTIONS(VK_DEFINE_FUNCTION)
VK_DEVICE_FUNCTIONS(VK_DEFINE_FUNCTION)
VK_OPTIONAL_DEVICE_FUNCTIONS(VK_DEFINE_FUNCTION)
#undef VK_DEFINE_FUNCTION

void vk_clear_entry_points(void) {
// Puts the pointers back to the null they have at program start. Null carries meaning for the
// optional ones: vk_set_object_name, for instance, takes a null pointer as "no debug markers" and
// returns at once.
#define VK_CLEAR_FUNCTION(name) y##name = nullptr;
	VK_GLOBAL_FUNCTIONS(VK_CLEAR_FUNCTION)
	VK_INSTANCE_FUNCTIONS(VK_CLEAR_FUNCTION)
	VK_DEVICE_FUNCTIONS(VK_CLEAR_FUNCTION)
	VK_OPTIONAL_DEVICE_FUNCTIONS(VK_CLEAR_FUNCTION)
#undef VK_CLEAR_FUNCTION
}

void vk_fatal_result(const char *callText, VkResult result) {
	ri.Error(ERR_FATAL, "Vulkan: %s returned %s", callText, vk_result_string(result));
	__builtin_trap();  // the import never returns
}

// ---- Name tables ----------------------------------------------------------------------------------

const char *vk_result_string(VkResult code) {
	// Codes are stored as plain integers and searched in order. A code outside the table is
	// formatted as a number, so a newer driver's result still gives a usable message.
	static const struct {
		int code;
		const char *name;
	} names[] = {
		{0, "VK_SUCCESS"},
		{1, "VK_NOT_READY"},
		{2, "VK_TIMEOUT"},
		{3, "VK_EVENT_SET"},
		{4, "VK_EVENT_RESET"},
		{5, "VK_INCOMPLETE"},
		{1000001003, "VK_SUBOPTIMAL_KHR"},
		{1000268000, "VK_THREAD_IDLE_KHR"},
		{1000268001, "VK_THREAD_DONE_KHR"},
		{1000268002, "VK_OPERATION_DEFERRED_KHR"},
		{1000268003, "VK_OPERATION_NOT_DEFERRED_KHR"},
		{1000297000, "VK_PIPELINE_COMPILE_REQUIRED_EXT"},
		{-1, "VK_ERROR_OUT_OF_HOST_MEMORY"},
		{-2, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
		{-3, "VK_ERROR_INITIALIZATION_FAILED"},
		{-4, "VK_ERROR_DEVICE_LOST"},
		{-5, "VK_ERROR_MEMORY_MAP_FAILED"},
		{-6, "VK_ERROR_LAYER_NOT_PRESENT"},
		{-7, "VK_ERROR_EXTENSION_NOT_PRESENT"},
		{-8, "VK_ERROR_FEATURE_NOT_PRESENT"},
		{-9, "VK_ERROR_INCOMPATIBLE_DRIVER"},
		{-10, "VK_ERROR_TOO_MANY_OBJECTS"},
		{-11, "VK_ERROR_FORMAT_NOT_SUPPORTED"},
		{-12, "VK_ERROR_FRAGMENTED_POOL"},
		{-13, "VK_ERROR_UNKNOWN"},
		{-1000000000, "VK_ERROR_SURFACE_LOST_KHR"},
		{-1000000001, "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR"},
		{-1000001004, "VK_ERROR_OUT_OF_DATE_KHR"},
		{-1000003001, "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR"},
		{-1000011001, "VK_ERROR_VALIDATION_FAILED_EXT"},
		{-1000012000, "VK_ERROR_INVALID_SHADER_NV"},
		{-1000255000, "VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT"},
		{-1000069000, "VK_ERROR_OUT_OF_POOL_MEMORY"},
		{-1000072003, "VK_ERROR_INVALID_EXTERNAL_HANDLE"},
		{-1000158000, "VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT"},
		{-1000161000, "VK_ERROR_FRAGMENTATION"},
		{-1000174001, "VK_ERROR_NOT_PERMITTED_EXT"},
		{-1000257000, "VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS"},
	};
	for (const auto &n : names) {
		if (n.code == (int)code)
			return n.name;
	}
	// One static buffer serves all unknown codes, so the returned text holds only until the next
	// unknown code is formatted. Table names are literals and stay valid.
	static char text[32];
	Com_sprintf(text, sizeof(text), "code %i", (int)code);
	return text;
}

// Known formats return literals; others are written as "#" and the number into a static buffer
// that the next unknown format overwrites. The warning in vk_select_color_formats calls this twice
// in one print, which works because the wanted format there is either one named here or the
// presentation format itself, so the two calls cannot need different numeric texts.
const char *vk_format_string(VkFormat format) {
	switch (format) {
	case VK_FORMAT_B4G4R4A4_UNORM_PACK16:
		return "VK_FORMAT_B4G4R4A4_UNORM_PACK16";
	case VK_FORMAT_R8G8B8A8_UNORM:
		return "VK_FORMAT_R8G8B8A8_UNORM";
	case VK_FORMAT_R8G8B8A8_SNORM:
		return "VK_FORMAT_R8G8B8A8_SNORM";
	case VK_FORMAT_R8G8B8A8_SRGB:
		return "VK_FORMAT_R8G8B8A8_SRGB";
	case VK_FORMAT_B8G8R8A8_UNORM:
		return "VK_FORMAT_B8G8R8A8_UNORM";
	case VK_FORMAT_B8G8R8A8_SNORM:
		return "VK_FORMAT_B8G8R8A8_SNORM";
	case VK_FORMAT_B8G8R8A8_SRGB:
		return "VK_FORMAT_B8G8R8A8_SRGB";
	case VK_FORMAT_R16G16B16A16_UNORM:
		return "VK_FORMAT_R16G16B16A16_UNORM";
	case VK_FORMAT_D16_UNORM:
		return "VK_FORMAT_D16_UNORM";
	case VK_FORMAT_X8_D24_UNORM_PACK32:
		return "VK_FORMAT_X8_D24_UNORM_PACK32";
	case VK_FORMAT_D32_SFLOAT:
		return "VK_FORMAT_D32_SFLOAT";
	case VK_FORMAT_D16_UNORM_S8_UINT:
		return "VK_FORMAT_D16_UNORM_S8_UINT";
	case VK_FORMAT_D24_UNORM_S8_UINT:
		return "VK_FORMAT_D24_UNORM_S8_UINT";
	case VK_FORMAT_D32_SFLOAT_S8_UINT:
		return "VK_FORMAT_D32_SFLOAT_S8_UINT";
	default: {
		// Large enough for "#", the longest 32-bit decimal number with its sign (11 characters)
		// and the terminator.
		static char text[16];
		Com_sprintf(text, sizeof(text), "#%i", (int)format);
		return text;
	}
	}
}

// Short names for log output. An unlisted mode is printed in hexadecimal into a static buffer,
// which the next unlisted mode overwrites.
const char *pmode_to_str(VkPresentModeKHR mode) {
	switch (mode) {
	case VK_PRESENT_MODE_IMMEDIATE_KHR:
		return "IMMEDIATE";
	case VK_PRESENT_MODE_MAILBOX_KHR:
		return "MAILBOX";
	case VK_PRESENT_MODE_FIFO_KHR:
		return "FIFO";
	case VK_PRESENT_MODE_FIFO_RELAXED_KHR:
		return "FIFO_RELAXED";
	default: {
		static char text[32];
		Com_sprintf(text, sizeof(text), "mode#%x", (unsigned)mode);
		return text;
	}
	}
}

// Builds text such as "Discrete <device name>, 0x1234" from the type, name and device id. The
// result is a static buffer shared by all calls, so a caller that keeps it must copy it, as
// vk_set_device_strings does into glConfig.
const char *renderer_name(const VkPhysicalDeviceProperties *props) {
	// Vulkan limits deviceName to 256 bytes with its terminator, so the type word, separators and
	// hexadecimal id fit in the rest.
	static char name[320];
	const char *type;
	switch (props->deviceType) {
	case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
		type = "Discrete";
		break;
	case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
		type = "Integrated";
		break;
	case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
		type = "Virtual";
		break;
	case VK_PHYSICAL_DEVICE_TYPE_CPU:
		type = "CPU";
		break;
	default:
		type = "OTHER";
		break;
	}
	Com_sprintf(name, sizeof(name), "%s %s, 0x%04x", type, props->deviceName, props->deviceID);
	return name;
}

// ---- Helpers ------------------------------------------------------------------------------------

void vk_set_object_name(uint64_t handle, const char *name, VkDebugReportObjectTypeEXT type) {
	// The pointer is loaded only when the device was created with the debug marker extension, so
	// without it naming is a silent no-op and callers need no check. Null handles are skipped
	// because there is no object to name.
	if (!yvkDebugMarkerSetObjectNameEXT || !handle)
		return;
	VkDebugMarkerObjectNameInfoEXT info = {};
	info.sType = VK_STRUCTURE_TYPE_DEBUG_MARKER_OBJECT_NAME_INFO_EXT;
	info.objectType = type;
	info.object = handle;
	info.pObjectName = name;
	yvkDebugMarkerSetObjectNameEXT(vk.device, &info);
}

// Returns the lowest memory type index that the resource allows and that has all the requested
// properties, or -1 when there is none. Bit i of memory_type_bits stands for type i: with bits
// 0b0110, type 0 is skipped even if its flags fit, and types 1 and 2 are tested in that order.
// outProperties may be null; it receives the full flags of the chosen type, which can include more
// than was asked for, and is left untouched on failure.
int find_memory_type2(uint32_t memory_type_bits, VkMemoryPropertyFlags properties, VkMemoryPropertyFlags *outProperties) {
	VkPhysicalDeviceMemoryProperties memory_properties;
	yvkGetPhysicalDeviceMemoryProperties(vk.physical_device, &memory_properties);
	for (uint32_t i = 0; i < memory_properties.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; i++) {
		const VkMemoryPropertyFlags flags = memory_properties.memoryTypes[i].propertyFlags;
		// Comparing with properties, not just testing for non-zero, demands every requested flag;
		// a type that is host-visible but not coherent fails a request for both.
		if ((memory_type_bits & (1u << i)) && (flags & properties) == properties) {
			if (outProperties)
				*outProperties = flags;
			return (int)i;
		}
	}
	return -1;
}

// For callers with no fallback: a missing type is fatal here, whereas find_memory_type2 lets the
// caller relax the properties and try again.
uint32_t find_memory_type(uint32_t memory_type_bits, VkMemoryPropertyFlags properties) {
	const int index = find_memory_type2(memory_type_bits, properties, nullptr);
	if (index < 0)
		ri.Error(ERR_FATAL, "Vulkan: failed to find matching memory type with requested properties");
	return (uint32_t)index;
}

// Returns the highest supported count not above the request. Sample-count flags have the value of
// the count itself, so halving walks 64, 32, 16 down to 2. With 1, 2 and 4 supported and 8
// requested, 64 to 16 are too large, 8 is unsupported and 4 is returned. A single sample is the
// answer when nothing else fits.
VkSampleCountFlagBits vk_sample_count(VkSampleCountFlags supported, int requested) {
	for (int count = VK_SAMPLE_COUNT_64_BIT; count > VK_SAMPLE_COUNT_1_BIT; count >>= 1) {
		if (count <= requested && (supported & (VkSampleCountFlags)count))
			return (VkSampleCountFlagBits)count;
	}
	return VK_SAMPLE_COUNT_1_BIT;
}

// Zone memory for the queries' arrays; freed before the next step or a rejection.
template <typename T>
static T *vk_alloc_array(uint32_t count) {
	// A count of 0 still allocates one element, so the callers' fill and free steps need no
	// special case for an empty list.
	return (T *)ri.Malloc((int)(sizeof(T) * (count ? count : 1)));
}

// A null instance is valid only for the functions that exist before any instance does, such as
// vkCreateInstance; the others need the created instance. A missing function is fatal.
static PFN_vkVoidFunction vk_instance_function(VkInstance instance, const char *name) {
	const PFN_vkVoidFunction fn = ri.VK_GetInstanceProcAddr(instance, name);
	if (!fn)
		ri.Error(ERR_FATAL, "Failed to find entrypoint %s", name);
	return fn;
}

// Looks the function up on the logical device, so vk.device and yvkGetDeviceProcAddr must already
// be set. With required false a missing function comes back as null, and the caller has to handle
// that.
static PFN_vkVoidFunction vk_device_function(const char *name, bool required) {
	const PFN_vkVoidFunction fn = yvkGetDeviceProcAddr(vk.device, name);
	if (!fn && required)
		ri.Error(ERR_FATAL, "Failed to find entrypoint %s", name);
	return fn;
}

// ---- Instance -----------------------------------------------------------------------------------

static bool vk_is_surface_extension(const char *name) {
	// Only the part after the last underscore counts: VK_KHR_surface and VK_KHR_win32_surface
	// match, while VK_KHR_get_surface_capabilities2 ends in "capabilities2" and does not. This
	// picks up the window system's extension without naming each platform.
	const char *tail = strrchr(name, '_');
	return tail && !Y_stricmp(tail + 1, "surface");
}

static void vk_create_instance(void) {
	uint32_t count = 0;
	// The usual Vulkan two-call query: the first call gives the count, the second fills an array
	// of that size. The device, format and queue queries below work the same way.
	VK_CHECK(yvkEnumerateInstanceExtensionProperties(NULL, &count, NULL));
	VkExtensionProperties *extension_properties = vk_alloc_array<VkExtensionProperties>(count);
	const char **extension_names = vk_alloc_array<const char *>(count);
	VK_CHECK(yvkEnumerateInstanceExtensionProperties( NULL, &count, extension_properties ));

	uint32_t enabled = 0;
	for (uint32_t i = 0; i < count; i++) {
		const char *name = extension_properties[i].extensionName;
		if (!vk_is_surface_extension(name) && strcmp(name, VK_KHR_SWAPCHAIN_EXTENSION_NAME) != 0 &&
		    strcmp(name, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) != 0)
			continue;
		// Skips a name that was already taken, so an extension reported twice is requested once.
		bool chosen = false;
		for (uint32_t j = 0; j < enabled && !chosen; j++)
			chosen = !strcmp(extension_names[j], name);
		// Stores a pointer into extension_properties, not a copy, so that array has to outlive
		// vkCreateInstance. At most one entry is written per reported extension, which keeps
		// enabled within the array.
		if (!chosen)
			extension_names[enabled++] = name;
	}

	VkInstanceCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
	desc.enabledExtensionCount = enabled;
	desc.ppEnabledExtensionNames = extension_names;
	const VkResult res = yvkCreateInstance(&desc, NULL, &vk.instance);
	// Both arrays are freed before the result is tested, since ri.Error does not return.
	ri.Free((void *)extension_names);
	ri.Free(extension_properties);
	if (res != VK_SUCCESS)
		ri.Error(ERR_FATAL, "Vulkan: instance creation failed with %s", vk_result_string(res));
}

// ---- Choosing the device ---------------------------------------------------------------------------

static bool vk_select_surface_format(VkPhysicalDevice physical_device, VkSurfaceKHR surface) {
	uint32_t format_count = 0;
	const VkResult res = yvkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &format_count, NULL);
	// Vulkan errors are negative; positive codes are informational and pass.
	if (res < 0) {
		ri.Printf(PRINT_ERROR, "vkGetPhysicalDeviceSurfaceFormatsKHR returned %s\n", vk_result_string(res));
		return false;
	}
	if (format_count == 0) {
		ri.Printf(PRINT_ERROR, "...no surface formats found\n");
		return false;
	}
	VkSurfaceFormatKHR *candidates = vk_alloc_array<VkSurfaceFormatKHR>(format_count);
	VK_CHECK(yvkGetPhysicalDeviceSurfaceFormatsKHR( physical_device, surface, &format_count, candidates ));
	if (format_count == 0) {
		// The list emptied between the two queries.
		ri.Free(candidates);
		ri.Printf(PRINT_ERROR, "...no surface formats found\n");
		return false;
	}
	// A single entry of VK_FORMAT_UNDEFINED is the surface's way of stating no preference, so a
	// concrete format has to be chosen here.
	if (format_count == 1 && candidates[0].format == VK_FORMAT_UNDEFINED) {
		// The surface takes any format.
		vk.surface_format.format = VK_FORMAT_R8G8B8A8_UNORM;
		vk.surface_format.colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
	} else {
		// The first entry is the fallback, replaced by 8-bit BGRA in the sRGB non-linear colour
		// space if the list has it. For a list of an RGBA sRGB format followed by B8G8R8A8_UNORM,
		// entry 1 wins. The search can start at 1 because entry 0 is already selected.
		vk.surface_format = candidates[0];
		for (uint32_t i = 1; i < format_count; i++) {
			if (candidates[i].format == VK_FORMAT_B8G8R8A8_UNORM &&
			    candidates[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
				vk.surface_format = candidates[i];
				break;
			}
		}
	}
	ri.Free(candidates);
	return true;
}

// Features depend on the tiling. This reads the optimal-tiling ones, which matter for images the
// GPU draws into or samples; linear images are looked up separately.
static VkFormatFeatureFlags vk_optimal_features(VkPhysicalDevice physical_device, VkFormat format) {
	VkFormatProperties props;
	yvkGetPhysicalDeviceFormatProperties(physical_device, format, &props);
	return props.optimalTilingFeatures;
}

static VkFormat get_depth_format(VkPhysicalDevice physical_device) {
	VkFormat formats[2];
	if (r_stencilBits->integer > 0) {
		glConfig.stencilBits = 8;
		formats[0] = glConfig.depthBits == 16 ? VK_FORMAT_D16_UNORM_S8_UINT : VK_FORMAT_D24_UNORM_S8_UINT;
		formats[1] = VK_FORMAT_D32_SFLOAT_S8_UINT;
	} else {
		glConfig.stencilBits = 0;
		formats[0] = glConfig.depthBits == 16 ? VK_FORMAT_D16_UNORM : VK_FORMAT_X8_D24_UNORM_PACK32;
		formats[1] = VK_FORMAT_D32_SFLOAT;
	}
	for (const VkFormat format : formats) {
		if (vk_optimal_features(physical_device, format) & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
			return format;
	}
	ri.Error(ERR_FATAL, "get_depth_format: failed to find depth attachment format");
	__builtin_trap();
}

// The presentation, off-screen colour and capture formats.
static void vk_select_color_formats(VkPhysicalDevice physical_device) {
	// Relies on vk_select_surface_format having filled vk.surface_format for this same device.
	vk.presentFormat = vk.surface_format.format;
	vk.colorFormat = vk.presentFormat;
	// Without the off-screen path the scene goes straight to the swapchain, so the colour format
	// has to equal the presentation format. With it, r_hdr picks 4 bits per channel (-1) or 16
	// bits (1); other values keep the presentation format.
	if (r_fbo->integer) {
		VkFormat wanted = vk.presentFormat;
		if (r_hdr->integer == -1)
			wanted = VK_FORMAT_B4G4R4A4_UNORM_PACK16;
		else if (r_hdr->integer == 1)
			wanted = VK_FORMAT_R16G16B16A16_UNORM;
		// Neither format is one every device can draw into and sample; the off-screen
		// image would be invalid on a device that cannot.
		constexpr VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT |
		                                        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
		                                        VK_FORMAT_FEATURE_TRANSFER_SRC_BIT;
		// Comparing with needed requires all three uses at once; a format that can be drawn into
		// but not sampled falls back to the presentation format.
		if ((vk_optimal_features(physical_device, wanted) & needed) == needed)
			vk.colorFormat = wanted;
		else
			ri.Printf(PRINT_WARNING, "...%s is not usable as a colour target, using %s\n", vk_format_string(wanted),
			          vk_format_string(vk.presentFormat));
	}
	vk.captureFormat = VK_FORMAT_R8G8B8A8_UNORM;
	VkFormatProperties capture;
	yvkGetPhysicalDeviceFormatProperties(physical_device, VK_FORMAT_R8G8B8A8_UNORM, &capture);
	// A capture by blit reads the colour image with optimal tiling and writes a linear RGBA8
	// image, so each format is checked for its own role and tiling. A blit converts between
	// formats. Without one nothing does, so the capture format then has to be the colour format.
	if ((vk_optimal_features(physical_device, vk.colorFormat) & VK_FORMAT_FEATURE_BLIT_SRC_BIT) &&
	    (capture.linearTilingFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT)) {
		vk.blitEnabled = 1;
	} else {
		vk.blitEnabled = 0;
		vk.captureFormat = vk.colorFormat;
	}
}

// Accepts the first family that both draws and presents to vk.surface. A device that offers the
// two only in separate families is rejected, because the rest of the setup uses a single queue.
static bool vk_select_queue_family(VkPhysicalDevice physical_device) {
	uint32_t count = 0;
	yvkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, NULL);
	VkQueueFamilyProperties *families = vk_alloc_array<VkQueueFamilyProperties>(count);
	yvkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, families);
	// Clears the index left by a previously tried device; 0 would not do as "none", since it is a
	// valid family.
	vk.queue_family_index = -1;
	for (uint32_t i = 0; i < count; i++) {
		VkBool32 presentation_supported = VK_FALSE;
		VK_CHECK(yvkGetPhysicalDeviceSurfaceSupportKHR( physical_device, i, vk.surface, &presentation_supported ));
		if (presentation_supported && (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) {
			vk.queue_family_index = (int32_t)i;
			break;
		}
	}
	ri.Free(families);
	if (vk.queue_family_index < 0) {
		ri.Printf(PRINT_ERROR, "...failed to find graphics queue family\n");
		return false;
	}
	return true;
}

// The extensions that vk_create_device acts on, gathered in one pass over the device's list.
struct vkDeviceExtensions_t {
	bool swapchain, dedicatedAllocation, memoryRequirements2, debugMarker;
};

// Lists the device's extensions into glConfig (the string describes the device tried last,
// so that a rejected device's names never stay in it).
static vkDeviceExtensions_t vk_read_device_extensions(VkPhysicalDevice physical_device) {
	uint32_t count = 0;
	VK_CHECK(yvkEnumerateDeviceExtensionProperties( physical_device, NULL, &count, NULL ));
	VkExtensionProperties *extension_properties = vk_alloc_array<VkExtensionProperties>(count);
	VK_CHECK(yvkEnumerateDeviceExtensionProperties( physical_device, NULL, &count, extension_properties ));

	vkDeviceExtensions_t found = {};
	char *list = glConfig.extensions_string;
	list[0] = '\0';
	size_t used = 0;
	for (uint32_t i = 0; i < count; i++) {
		const char *name = extension_properties[i].extensionName;
		const size_t len = strlen(name);
		// Every name but the first needs a separating space. Appending "cd" after "ab" needs 3
		// characters and gives "ab cd" with used at 5.
		const size_t need = len + (used ? 1 : 0);
		// The strict comparison leaves one byte for the terminator, which the copy of len + 1
		// bytes writes. A name that does not fit is left out whole, though a shorter later one may
		// still be added. The flags below are set either way, so a full string does not hide an
		// extension.
		if (used + need < sizeof(glConfig.extensions_string)) {
			if (used)
				list[used++] = ' ';
			memcpy(list + used, name, len + 1);
			used += len;
		}
		found.swapchain |= !strcmp(name, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
		found.dedicatedAllocation |= !strcmp(name, VK_KHR_DEDICATED_ALLOCATION_EXTENSION_NAME);
		found.memoryRequirements2 |= !strcmp(name, VK_KHR_GET_MEMORY_REQUIREMENTS_2_EXTENSION_NAME);
		found.debugMarker |= !strcmp(name, VK_EXT_DEBUG_MARKER_EXTENSION_NAME);
	}
	ri.Free(extension_properties);
	return found;
}

// The suitability steps on one device; true when the device was created on it.
static bool vk_create_device(VkPhysicalDevice physical_device) {
	// The steps write their choices into vk as they go. A rejected device leaves its values
	// behind, and the next attempt overwrites them.
	if (!vk_select_surface_format(physical_device, vk.surface))
		return false;
	vk.depthFormat = get_depth_format(physical_device);
	vk_select_color_formats(physical_device);
	if (!vk_select_queue_family(physical_device))
		return false;

	const vkDeviceExtensions_t ext = vk_read_device_extensions(physical_device);
	if (!ext.swapchain) {
		ri.Printf(PRINT_ERROR, "...required device extension is not available: %s\n", VK_KHR_SWAPCHAIN_EXTENSION_NAME);
		return false;
	}
	// Dedicated allocation depends on the extended memory-requirements query, so the two are
	// enabled together or not at all.
	const bool dedicated = ext.dedicatedAllocation && ext.memoryRequirements2;
	// Four entries cover the largest case: swapchain, the dedicated allocation pair and debug
	// markers. Another optional extension needs a larger array.
	const char *device_extensions[4];
	uint32_t device_extension_count = 0;
	device_extensions[device_extension_count++] = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
	if (dedicated) {
		device_extensions[device_extension_count++] = VK_KHR_DEDICATED_ALLOCATION_EXTENSION_NAME;
		device_extensions[device_extension_count++] = VK_KHR_GET_MEMORY_REQUIREMENTS_2_EXTENSION_NAME;
	}
	if (ext.debugMarker)
		device_extensions[device_extension_count++] = VK_EXT_DEBUG_MARKER_EXTENSION_NAME;

	VkPhysicalDeviceFeatures supported;
	yvkGetPhysicalDeviceFeatures(physical_device, &supported);
	if (!supported.fillModeNonSolid) {
		ri.Printf(PRINT_ERROR, "...fillModeNonSolid feature is not supported\n");
		return false;
	}
	// Starts with everything off and turns on only what the device reports, because vkCreateDevice
	// fails if an unsupported feature is requested. Wide lines, fragment stores and anisotropy are
	// optional; anisotropy also needs its setting to be on.
	VkPhysicalDeviceFeatures features = {};
	features.fillModeNonSolid = VK_TRUE;
	if (supported.wideLines)
		features.wideLines = VK_TRUE;
	if (supported.fragmentStoresAndAtomics)
		features.fragmentStoresAndAtomics = VK_TRUE;
	if (supported.samplerAnisotropy && r_ext_texture_filter_anisotropic->integer)
		features.samplerAnisotropy = VK_TRUE;

	const float priority = 1.0f;
	VkDeviceQueueCreateInfo queue_desc = {};
	queue_desc.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
	queue_desc.queueFamilyIndex = (uint32_t)vk.queue_family_index;
	queue_desc.queueCount = 1;
	queue_desc.pQueuePriorities = &priority;

	VkDeviceCreateInfo device_desc = {};
	device_desc.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
	device_desc.queueCreateInfoCount = 1;
	device_desc.pQueueCreateInfos = &queue_desc;
	device_desc.enabledExtensionCount = device_extension_count;
	device_desc.ppEnabledExtensionNames = device_extensions;
	device_desc.pEnabledFeatures = &features;
	const VkResult res = yvkCreateDevice(physical_device, &device_desc, NULL, &vk.device);
	if (res < 0) {
		// Resets the handle so that it does not hold an undefined value while the next device is
		// tried.
		vk.device = VK_NULL_HANDLE;
		ri.Printf(PRINT_ERROR, "vkCreateDevice returned %s\n", vk_result_string(res));
		return false;
	}
	// Records what was enabled, not merely what the hardware supports, since using a feature that
	// was not enabled is invalid. Anisotropy switched off in the settings is therefore recorded as
	// absent. These fields are written only on success.
	vk.wideLines = features.wideLines;
	vk.fragmentStores = features.fragmentStoresAndAtomics;
	vk.samplerAnisotropy = features.samplerAnisotropy;
	vk.dedicatedAllocation = dedicated;
	vk.debugMarkers = ext.debugMarker;
	return true;
}

// The index to start from: r_device, where -1 is the first discrete device and -2 the
// first integrated one (staying negative, hence 0, when there is none).
static int vk_first_device(VkPhysicalDevice *physical_devices, uint32_t device_count) {
	int device_index = r_device->integer;
	ri.Printf(PRINT_VERBOSE, ".......................\nAvailable physical devices:\n");
	for (uint32_t i = 0; i < device_count; i++) {
		VkPhysicalDeviceProperties props;
		yvkGetPhysicalDeviceProperties(physical_devices[i], &props);
		ri.Printf(PRINT_VERBOSE, " %i: %s\n", (int)i, renderer_name(&props));
		// Once a match replaces device_index with i, it is no longer negative and neither test can
		// match again, so the first device of the wanted type wins. For integrated, discrete,
		// discrete and r_device -1, the result is 1. An out-of-range setting is returned as it is,
		// and the caller wraps it.
		if ((device_index == -1 && props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) ||
		    (device_index == -2 && props.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU))
			device_index = (int)i;
	}
	ri.Printf(PRINT_VERBOSE, ".......................\n");
	return device_index;
}

static void vk_choose_device(void) {
	uint32_t device_count = 0;
	const VkResult res = yvkEnumeratePhysicalDevices(vk.instance, &device_count, NULL);
	if (res < 0)
		ri.Error(ERR_FATAL, "vkEnumeratePhysicalDevices returned %s", vk_result_string(res));
	if (device_count == 0)
		ri.Error(ERR_FATAL, "Vulkan: no physical devices found");
	VkPhysicalDevice *physical_devices = vk_alloc_array<VkPhysicalDevice>(device_count);
	VK_CHECK(yvkEnumeratePhysicalDevices( vk.instance, &device_count, physical_devices ));

	int device_index = vk_first_device(physical_devices, device_count);
	vk.physical_device = VK_NULL_HANDLE;
	for (uint32_t attempt = 0; attempt < device_count; attempt++, device_index++) {
		// Wraps both an unusable starting index and the step past the end. With three devices,
		// starting at 2 tries 2, 0, 1, and starting at 7 or -1 tries 0, 1, 2. Counting attempts
		// rather than indices ends the loop after each device has had one turn.
		if (device_index < 0 || device_index >= (int)device_count)
			device_index = 0;
		ri.Printf(PRINT_VERBOSE, "...selected physical device: %i\n", device_index);
		if (vk_create_device(physical_devices[device_index])) {
			vk.physical_device = physical_devices[device_index];
			break;
		}
	}
	ri.Free(physical_devices);
	if (!vk.physical_device)
		ri.Error(ERR_FATAL, "Vulkan: unable to find any suitable physical device");
}

void init_vulkan_library(void) {
	memset(&vk, 0, sizeof(vk));
	// The memset leaves 0, which is a valid queue family, so "none chosen" has to be set
	// explicitly.
	vk.queue_family_index = -1;

	// These two are needed to create the instance, so they are fetched with a null instance ahead
	// of everything else.
	yvkCreateInstance = (PFN_vkCreateInstance)vk_instance_function(VK_NULL_HANDLE, "vkCreateInstance");
	yvkEnumerateInstanceExtensionProperties = (PFN_vkEnumerateInstanceExtensionProperties)vk_instance_function(
	    VK_NULL_HANDLE, "vkEnumerateInstanceExtensionProperties");
	vk_create_instance();

// Must come before the surface and device steps: the device queries, vkCreateDevice and the lookup
// of device functions all go through these pointers.
#define VK_LOAD_INSTANCE_FUNCTION(name) y##name = (PFN_##name)vk_instance_function(vk.instance, #name);
	VK_INSTANCE_FUNCTIONS(VK_LOAD_INSTANCE_FUNCTION)
#undef VK_LOAD_INSTANCE_FUNCTION

	if (!ri.VK_CreateSurface(vk.instance, &vk.surface))
		ri.Error(ERR_FATAL, "Error creating Vulkan surface");

	// Needs the surface, because the format and presentation checks are made against it.
	vk_choose_device();

// Possible only now that vk.device exists. Any missing function in this list is fatal; the
// optional ones are loaded separately below.
#define VK_LOAD_DEVICE_FUNCTION(name) y##name = (PFN_##name)vk_device_function(#name, true);
	VK_DEVICE_FUNCTIONS(VK_LOAD_DEVICE_FUNCTION)
#undef VK_LOAD_DEVICE_FUNCTION
	if (vk.dedicatedAllocation) {
		yvkGetBufferMemoryRequirements2KHR =
		    (PFN_vkGetBufferMemoryRequirements2KHR)vk_device_function("vkGetBufferMemoryRequirements2KHR", false);
		yvkGetImageMemoryRequirements2KHR =
		    (PFN_vkGetImageMemoryRequirements2KHR)vk_device_function("vkGetImageMemoryRequirements2KHR", false);
		// Both functions or neither: dropping the flag means that code which sees
		// vk.dedicatedAllocation set can call either pointer.
		if (!yvkGetBufferMemoryRequirements2KHR || !yvkGetImageMemoryRequirements2KHR)
			vk.dedicatedAllocation = 0;
	}
	if (vk.debugMarkers) {
		yvkDebugMarkerSetObjectNameEXT =
		    (PFN_vkDebugMarkerSetObjectNameEXT)vk_device_function("vkDebugMarkerSetObjectNameEXT", false);
	}
}

// ---- What the device can do ---------------------------------------------------------------------

void vk_read_device_properties(void) {
	// Queue 0 is the one queue requested from this family when the device was created.
	yvkGetDeviceQueue(vk.device, (uint32_t)vk.queue_family_index, 0, &vk.queue);
	VkPhysicalDeviceProperties props;
	yvkGetPhysicalDeviceProperties(vk.physical_device, &props);
	const VkPhysicalDeviceLimits &limits = props.limits;

	vk.maxAnisotropy = limits.maxSamplerAnisotropy;
	vk.maxLodBias = limits.maxSamplerLodBias;
	// Alignments are powers of two; a device reporting 0 means no constraint.
	const uint32_t uniform_alignment = limits.minUniformBufferOffsetAlignment ? (uint32_t)limits.minUniformBufferOffsetAlignment : 1;
	vk.uniform_alignment = uniform_alignment;
	// Rounds 128 bytes up to the next multiple of the alignment, so consecutive items in one
	// buffer all start at valid offsets. With an alignment of 64 it stays 128: (128 + 63) / 64 is
	// 2, times 64. With 256 it becomes 256.
	vk.uniform_item_size = (128 + uniform_alignment - 1) / uniform_alignment * uniform_alignment;
	// At least 4 bytes, which also covers a device that reports 0 or 1.
	vk.storage_alignment = limits.minStorageBufferOffsetAlignment < 4 ? 4 : (uint32_t)limits.minStorageBufferOffsetAlignment;
	vk.maxBoundDescriptorSets = limits.maxBoundDescriptorSets;
	vk.maxImageDimension2D = limits.maxImageDimension2D;
	vk.lineWidthRange[0] = limits.lineWidthRange[0];
	vk.lineWidthRange[1] = limits.lineWidthRange[1];
	// Set for every vendor except the id that vk_set_device_strings names as NVIDIA.
	vk.vendorFlag = props.vendorID != 0x10de;
}

// Expects vk.msaaActive to be set already, and may clear it. vk.msaaSamples ends up as 1 whenever
// multisampling is off.
void vk_choose_sample_counts(void) {
	VkPhysicalDeviceProperties props;
	yvkGetPhysicalDeviceProperties(vk.physical_device, &props);
	const VkPhysicalDeviceLimits &limits = props.limits;
	// Every image that takes these counts is sampled or drawn into as colour or depth.
	const VkSampleCountFlags supported = limits.sampledImageColorSampleCounts &
	                                     limits.sampledImageDepthSampleCounts &
	                                     limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;
	vk.msaaSamples = VK_SAMPLE_COUNT_1_BIT;
	if (vk.msaaActive) {
		int requested = r_ext_multisample->integer;
		if (requested <= 1) {
			requested = 2;
		} else {
			// Rounds the request up to a power of two, then vk_sample_count brings it down to what
			// the device has. A setting of 6 becomes 8, and on a device limited to 4 samples the
			// result is 4.
			int pow2 = 2;
			while (pow2 < requested)
				pow2 <<= 1;
			requested = pow2;
		}
		vk.msaaSamples = vk_sample_count(supported, requested);
		ri.Printf(PRINT_VERBOSE, "...using %ix MSAA\n", (int)vk.msaaSamples);
		// A resolve needs a multisampled source.
		if (vk.msaaSamples == VK_SAMPLE_COUNT_1_BIT)
			vk.msaaActive = 0;
	}
	// Chosen independently of the main multisampling setting: 4 samples where supported, otherwise
	// 2 or 1.
	vk.screenMapSamples = vk_sample_count(supported, 4);
}

void vk_set_device_strings(void) {
	VkPhysicalDeviceProperties props;
	yvkGetPhysicalDeviceProperties(vk.physical_device, &props);
	const VkPhysicalDeviceLimits &limits = props.limits;

	// The device's own limit, capped at 2048.
	glConfig.maxTextureSize = limits.maxImageDimension2D < 2048 ? (int)limits.maxImageDimension2D : 2048;
	vk.image_chunk_size = 32 * 1024 * 1024;
	uint32_t units = limits.maxPerStageDescriptorSamplers;
	// The all-ones value means the device states no sampler limit, so the number of descriptor
	// sets that can be bound at once is used as the bound. With 4 sets the result is 4 units; with
	// 32 it is capped at 8.
	if (units == 0xFFFFFFFFu)
		units = limits.maxBoundDescriptorSets;
	glConfig.numTextureUnits = units < 8 ? (int)units : 8;
	glConfig.textureCompression = 0;
	glConfig.textureEnvAddAvailable = 1;

	const uint32_t api = props.apiVersion;
	const uint32_t driver = props.driverVersion;
	char driver_version[64];
	// Vendors pack driverVersion differently. This one uses fields of 10, 8, 8 and 6 bits, so (535
	// << 22) | (54 << 14) prints as 535.54.0.0. Read with the standard Vulkan layout, the minor
	// number would come out wrong.
	if (props.vendorID == 0x10de) {
		Com_sprintf(driver_version, sizeof(driver_version), "%i.%i.%i.%i", (int)((driver >> 22) & 0x3ff),
		            (int)((driver >> 14) & 0xff), (int)((driver >> 6) & 0xff), (int)(driver & 0x3f));
	} else if (props.vendorID == 0x8086) {
		// Two fields: the low 14 bits and everything above them.
		Com_sprintf(driver_version, sizeof(driver_version), "%i.%i", (int)(driver >> 14), (int)(driver & 0x3fff));
	} else {
		// The standard Vulkan layout of 10, 10 and 12 bits, also used for the API version below:
		// (1 << 22) | (3 << 12) | 250 reads as 1.3.250.
		Com_sprintf(driver_version, sizeof(driver_version), "%i.%i.%i", (int)(driver >> 22),
		            (int)((driver >> 12) & 0x3ff), (int)(driver & 0xfff));
	}
	Com_sprintf(glConfig.version_string, sizeof(glConfig.version_string), "API: %i.%i.%i, Driver: %s",
	            (int)(api >> 22), (int)((api >> 12) & 0x3ff), (int)(api & 0xfff), driver_version);

	const char *vendor;
	switch (props.vendorID) {
	case 0x1002:
		vendor = "Advanced Micro Devices, Inc.";
		break;
	case 0x10de:
		vendor = "NVIDIA";
		break;
	case 0x14e4:
		vendor = "Broadcom Inc.";
		break;
	case 0x1ae0:
		vendor = "Google Inc.";
		break;
	case 0x8086:
		vendor = "Intel Corporation";
		break;
	default:
		// Null marks an id without a name here; the raw id is then printed in hexadecimal instead.
		vendor = nullptr;
		break;
	}
	if (vendor)
		Y_strncpyz(glConfig.vendor_string, vendor, sizeof(glConfig.vendor_string));
	else
		Com_sprintf(glConfig.vendor_string, sizeof(glConfig.vendor_string), "VendorID: %04x", props.vendorID);

	// Copied because renderer_name returns a shared static buffer. The copy has to precede the
	// next call, which uses it as the device's debug name.
	Y_strncpyz(glConfig.renderer_string, renderer_name(&props), sizeof(glConfig.renderer_string));
	vk_set_object_name((uint64_t)vk.device, glConfig.renderer_string, VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_EXT);
}

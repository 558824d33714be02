// The device layer against fake entry points: a made-up list of physical devices, each
// with one fault or none, drives the choice by r_device, the rejections and the wrap-around
// (one table); the instance's extensions, the surface and depth formats; the name tables.
#include <cstdint>
#include <map>

#include "vk_fixture.h"

namespace vktest {
namespace {

// One made-up physical device; good unless a field says otherwise.
struct FakeDevice {
	// A default FakeDevice is a good discrete card, so FakeDevice() in a table row stands for a
	// device that passes, and with r_device "-1" it is the kind looked for first.
	VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
	int formats = 2;               // -1: the query fails; 0: none; 1: one undefined; 2: a list
	bool graphicsQueue = true;     // its presenting family can draw
	bool swapchain = true;
	bool fillModeNonSolid = true;
	bool depth = true;             // D24S8 and X8_D24 are depth attachments
	// CreateDevice returns this after recording the call, so a device that fails here still shows
	// up in Fake::created, unlike one rejected earlier.
	VkResult createResult = VK_SUCCESS;
};

FakeDevice Integrated() {
	FakeDevice d;
	d.type = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
	return d;
}
FakeDevice Cpu() {
	FakeDevice d;
	d.type = VK_PHYSICAL_DEVICE_TYPE_CPU;
	return d;
}
// Starts from a good device and lets the lambda spoil one thing, so a rejection in a test can come
// from that field alone.
template <typename F>
FakeDevice With(F change) {
	FakeDevice d;
	change(d);
	return d;
}

// Vulkan entry points are plain function pointers with no room for a test's own context, so the
// world they act on has to be global. A test fills in devices before the search; the fakes write
// the other fields for the test to compare afterwards. Assigning Fake() resets both halves at
// once.
struct Fake {
	std::vector<FakeDevice> devices;
	std::vector<std::string> instanceExtensions;  // as enabled
	std::vector<int> created;                     // vkCreateDevice calls, by index
	std::vector<std::string> deviceExtensions;    // of the last call
	VkPhysicalDeviceFeatures features = {};
	// Starts at a value no family has, so a run that never reaches vkCreateDevice cannot pass for
	// one that chose family 1.
	uint32_t queueFamily = ~0u;
} g_fake;

// The handle encodes the index, offset by 0x100 so that device 0 does not become a null handle:
// device 3 is 0x103. Nothing may dereference it; Dev() turns it back into the index.
VkPhysicalDevice Handle(size_t i) {
	return (VkPhysicalDevice)(uintptr_t)(0x100 + i);
}
// Undoes Handle(). The at() throws for a handle that does not belong to the current list, and a
// value below 0x100 wraps round to a huge index and throws as well. The reference lasts until
// g_fake.devices is replaced.
const FakeDevice &Dev(VkPhysicalDevice pd) {
	return g_fake.devices.at((uintptr_t)pd - 0x100);
}

// Vulkan's two-call enumeration, shared by the fakes that return lists: a null out asks for the
// size, a second call passes the array with its capacity in count.
template <typename T>
VkResult Fill(const std::vector<T> &items, uint32_t *count, T *out) {
	if (!out) {
		*count = (uint32_t)items.size();
		return VK_SUCCESS;
	}
	// On entry count is the capacity of out, on return the number written. With three items and
	// room for two, two are copied, count stays 2 and the result is VK_INCOMPLETE; spare capacity
	// is cut down to the real size.
	const uint32_t n = *count < items.size() ? *count : (uint32_t)items.size();
	for (uint32_t i = 0; i < n; i++)
		out[i] = items[i];
	*count = n;
	return n < items.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VkExtensionProperties Ext(const char *name) {
	VkExtensionProperties e = {};
	// The name goes into a fixed array inside the struct; snprintf cuts it to fit and keeps the
	// terminator.
	snprintf(e.extensionName, sizeof(e.extensionName), "%s", name);
	return e;
}

// The list sets traps for the selection: VK_KHR_surface appears twice, the Wayland name ends in
// capitals, and VK_EXT_surface_maintenance1 has the word in the middle rather than at the end. Of
// the seven entries ExtensionsAndFeatures expects four to be enabled.
VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceExtensions(const char *, uint32_t *count, VkExtensionProperties *out) {
	// Surfaces by the tail of their names, whatever its case; each name once.
	return Fill(std::vector<VkExtensionProperties>{Ext("VK_KHR_surface"), Ext("VK_KHR_xlib_surface"),
	                                               Ext("VK_KHR_get_physical_device_properties2"),
	                                               Ext("VK_EXT_debug_utils"), Ext("VK_KHR_surface"),
	                                               Ext("VK_KHR_wayland_SURFACE"), Ext("VK_EXT_surface_maintenance1")},
	            count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo *info, const VkAllocationCallbacks *,
                                              VkInstance *instance) {
	// The names are copied into strings because the caller's array need not outlive this call.
	g_fake.instanceExtensions.assign(info->ppEnabledExtensionNames,
	                                 info->ppEnabledExtensionNames + info->enabledExtensionCount);
	EXPECT_EQ(info->enabledLayerCount, 0u);
	*instance = (VkInstance)(uintptr_t)0x10;
	return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance, const VkAllocationCallbacks *) {
}

VKAPI_ATTR void VKAPI_CALL DestroySurface(VkInstance, VkSurfaceKHR, const VkAllocationCallbacks *) {
}

// Handles are rebuilt from the indices on each call, so the count and the list agree as long as
// the test leaves devices alone. An empty list gives count 0 with VK_SUCCESS, which is how the row
// without devices reaches its own error message.
VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance, uint32_t *count, VkPhysicalDevice *out) {
	std::vector<VkPhysicalDevice> handles;
	for (size_t i = 0; i < g_fake.devices.size(); i++)
		handles.push_back(Handle(i));
	return Fill(handles, count, out);
}

VKAPI_ATTR void VKAPI_CALL GetProperties(VkPhysicalDevice pd, VkPhysicalDeviceProperties *props) {
	// Fields not set below read as zero instead of whatever the caller's struct held.
	memset(props, 0, sizeof(*props));
	props->deviceType = Dev(pd).type;
	// The index serves as device id and as part of the name, so the printed listing shows which
	// device is which: index 1 becomes "fake 1" with id 0x0001.
	props->deviceID = (uint32_t)((uintptr_t)pd - 0x100);
	snprintf(props->deviceName, sizeof(props->deviceName), "fake %u", props->deviceID);
}

VKAPI_ATTR VkResult VKAPI_CALL GetSurfaceFormats(VkPhysicalDevice pd, VkSurfaceKHR, uint32_t *count,
                                                 VkSurfaceFormatKHR *out) {
	switch (Dev(pd).formats) {
	// The failing query leaves count untouched, so the caller has to go by the result and not by
	// the number.
	case -1:
		return VK_ERROR_SURFACE_LOST_KHR;
	case 0:
		*count = 0;
		return VK_SUCCESS;
	// A single undefined entry is the older Vulkan way of saying that the surface has no
	// preference; the first row of SurfaceDepthAndColorFormats expects R8G8B8A8 to be picked for
	// it.
	case 1:
		return Fill(std::vector<VkSurfaceFormatKHR>{{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}}, count,
		            out);
	// Taking the first entry would give the wrong format, and matching on the format alone would
	// stop at the Display P3 entry, so the tests pass only if format and colour space are compared
	// together.
	default:
		// The preferred format comes second, and once more in another colour space before it.
		return Fill(std::vector<VkSurfaceFormatKHR>{{VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
		                                            {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT},
		                                            {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}},
		            count, out);
	}
}

VKAPI_ATTR void VKAPI_CALL GetFormatProperties(VkPhysicalDevice pd, VkFormat format, VkFormatProperties *props) {
	memset(props, 0, sizeof(*props));
	// Both depth formats stand or fall with the one field, so depth = false leaves no candidate
	// with stencil or without.
	if ((format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_X8_D24_UNORM_PACK32) && Dev(pd).depth)
		props->optimalTilingFeatures = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
	// The 16-bit format can be drawn into, sampled and copied from, which lets r_hdr 1 take it as
	// the off-screen colour. Formats not named in this function report no features at all, and the
	// r_hdr -1 row counts on that.
	if (format == VK_FORMAT_R16G16B16A16_UNORM)
		props->optimalTilingFeatures = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
		                               VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT;
	if (format == VK_FORMAT_R8G8B8A8_UNORM)
		props->linearTilingFeatures = VK_FORMAT_FEATURE_BLIT_DST_BIT;
}

// Family 0 computes only; family 1 draws when the device says so; only 1 presents.
VKAPI_ATTR void VKAPI_CALL GetQueueFamilies(VkPhysicalDevice pd, uint32_t *count, VkQueueFamilyProperties *out) {
	// Family 0 can neither draw nor present, so code that simply took index 0 would fail the
	// checks for family 1. Without graphicsQueue, family 1 still presents but cannot draw, and the
	// device has no usable family.
	std::vector<VkQueueFamilyProperties> families(2);
	families[0].queueFlags = VK_QUEUE_COMPUTE_BIT;
	families[0].queueCount = 1;
	families[1].queueFlags = VK_QUEUE_COMPUTE_BIT | (Dev(pd).graphicsQueue ? VK_QUEUE_GRAPHICS_BIT : 0);
	families[1].queueCount = 1;
	// The entry point returns void, so a short array cannot be reported and Fill's result is
	// dropped.
	Fill(families, count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL GetSurfaceSupport(VkPhysicalDevice, uint32_t family, VkSurfaceKHR, VkBool32 *supported) {
	*supported = family == 1;
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensions(VkPhysicalDevice pd, const char *, uint32_t *count,
                                                         VkExtensionProperties *out) {
	std::vector<VkExtensionProperties> ext = {Ext("VK_KHR_dedicated_allocation"), Ext("VK_KHR_get_memory_requirements2"),
	                                          Ext("VK_EXT_debug_marker")};
	// Swapchain is appended last, so the device's own order differs from the order in which the
	// renderer enables the extensions; ExtensionsAndFeatures checks both orders.
	if (Dev(pd).swapchain)
		ext.push_back(Ext("VK_KHR_swapchain"));
	return Fill(ext, count, out);
}

VKAPI_ATTR void VKAPI_CALL GetFeatures(VkPhysicalDevice pd, VkPhysicalDeviceFeatures *features) {
	memset(features, 0, sizeof(*features));
	features->fillModeNonSolid = Dev(pd).fillModeNonSolid;
	// Wide lines and anisotropy are offered by every fake device, so a difference in the enabled
	// features comes from the settings and not from the device.
	features->wideLines = VK_TRUE;
	features->samplerAnisotropy = VK_TRUE;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice pd, const VkDeviceCreateInfo *info,
                                            const VkAllocationCallbacks *, VkDevice *device) {
	// Recorded before the result is known, so failed attempts count too: in the wrap-around row
	// created is 6, then 0, although 6 was refused.
	g_fake.created.push_back((int)((uintptr_t)pd - 0x100));
	g_fake.deviceExtensions.assign(info->ppEnabledExtensionNames,
	                               info->ppEnabledExtensionNames + info->enabledExtensionCount);
	// Copies the struct the caller points to, so the features have to arrive through
	// pEnabledFeatures; a null pointer would crash here.
	g_fake.features = *info->pEnabledFeatures;
	g_fake.queueFamily = info->pQueueCreateInfos[0].queueFamilyIndex;
	*device = (VkDevice)(uintptr_t)0x20;
	// The handle has been written even when this is an error, so the caller must judge by the
	// result.
	return Dev(pd).createResult;
}

// Devices of this world have no functions: loading them stops with a fatal error, which
// marks the end of a successful choice.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice, const char *) {
	// Null for every name, so the first device function the renderer looks up is the one named in
	// kChosen.
	return nullptr;
}

// Stands in the table under names that must resolve but must not be called while a device is
// chosen. A call marks the running test as failed without ending it.
VKAPI_ATTR void VKAPI_CALL Unused() {
	ADD_FAILURE() << "an entry point the device choice does not use was called";
}

// Plays the loader's vkGetInstanceProcAddr, the one door through which the renderer reaches the
// fakes. A function the device choice starts to use needs an entry here, or the lookup returns
// null.
PFN_vkVoidFunction FakeGetProc(VkInstance instance, const char *name) {
	static const std::map<std::string, PFN_vkVoidFunction> global = {
		{"vkCreateInstance", (PFN_vkVoidFunction)CreateInstance},
		{"vkEnumerateInstanceExtensionProperties", (PFN_vkVoidFunction)EnumerateInstanceExtensions},
	};
	static const std::map<std::string, PFN_vkVoidFunction> instanceLevel = {
		{"vkCreateDevice", (PFN_vkVoidFunction)CreateDevice},
		{"vkDestroyInstance", (PFN_vkVoidFunction)DestroyInstance},
		{"vkEnumerateDeviceExtensionProperties", (PFN_vkVoidFunction)EnumerateDeviceExtensions},
		{"vkEnumeratePhysicalDevices", (PFN_vkVoidFunction)EnumeratePhysicalDevices},
		{"vkGetDeviceProcAddr", (PFN_vkVoidFunction)GetDeviceProcAddr},
		{"vkGetPhysicalDeviceFeatures", (PFN_vkVoidFunction)GetFeatures},
		{"vkGetPhysicalDeviceFormatProperties", (PFN_vkVoidFunction)GetFormatProperties},
		{"vkGetPhysicalDeviceMemoryProperties", (PFN_vkVoidFunction)Unused},
		{"vkGetPhysicalDeviceProperties", (PFN_vkVoidFunction)GetProperties},
		{"vkGetPhysicalDeviceQueueFamilyProperties", (PFN_vkVoidFunction)GetQueueFamilies},
		{"vkDestroySurfaceKHR", (PFN_vkVoidFunction)DestroySurface},
		{"vkGetPhysicalDeviceSurfaceCapabilitiesKHR", (PFN_vkVoidFunction)Unused},
		{"vkGetPhysicalDeviceSurfaceFormatsKHR", (PFN_vkVoidFunction)GetSurfaceFormats},
		{"vkGetPhysicalDeviceSurfacePresentModesKHR", (PFN_vkVoidFunction)Unused},
		{"vkGetPhysicalDeviceSurfaceSupportKHR", (PFN_vkVoidFunction)GetSurfaceSupport},
	};
	// As in Vulkan, a null instance gives access to the global functions alone; asking for
	// vkCreateDevice without an instance finds nothing.
	const auto &table = instance ? instanceLevel : global;
	const auto it = table.find(name);
	return it == table.end() ? nullptr : it->second;
}

// No window is needed: the value is a mere token, which GetSurfaceFormats, GetSurfaceSupport and
// DestroySurface ignore.
bool FakeSurface(VkInstance, VkSurfaceKHR *surface) {
	*surface = (VkSurfaceKHR)(uintptr_t)0x30;
	return true;
}

class DeviceChoice : public VulkanTest {
protected:
	// The base class sets up first, so the fakes put into ri afterwards are the ones that stay.
	// g_fake is global and outlives a test, hence the reset.
	void SetUp() override {
		VulkanTest::SetUp();
		g_fake = Fake();
		ri.VK_GetInstanceProcAddr = FakeGetProc;
		ri.VK_CreateSurface = FakeSurface;
		glConfig.depthBits = 24;
	}
	// The devices tried, in order, from the "selected" lines.
	std::vector<int> Selected() const {
		// Reads the order back from the printed text, since a device rejected before
		// vkCreateDevice leaves no other trace. It depends on the exact wording of that message,
		// and on rec.prints being cleared between cases, or earlier attempts would be counted
		// again.
		std::vector<int> tried;
		for (const Print &p : rec.prints) {
			int index;
			if (sscanf(p.text.c_str(), "...selected physical device: %d", &index) == 1)
				tried.push_back(index);
		}
		return tried;
	}
};

// Depends on the order in which the renderer loads its device functions: if another one came
// first, this text would have to change with it.
constexpr const char *kChosen = "Failed to find entrypoint vkAllocateCommandBuffers";

// Every row ends in a raised error, even the successful ones; the error text tells a kept device
// from a failed search. Comparing tried with created then shows whether a device was refused
// before vkCreateDevice or by it. In the wrap-around row, devices 1 to 5 are refused before it, 6
// by it, and 0 is kept.
TEST_F(DeviceChoice, ByDeviceSettingWithRejectionsAndWrapAround) {
	const struct {
		const char *what;
		const char *r_device;
		std::vector<FakeDevice> devices;
		std::vector<int> tried;    // "...selected physical device" in order
		std::vector<int> created;  // vkCreateDevice calls
		const char *fatal;         // kChosen when the last created device was kept
		const char *rejections;    // the level-7 lines, joined
	} cases[] = {
		{"-1: the first discrete device", "-1", {Integrated(), FakeDevice(), FakeDevice()}, {1}, {1}, kChosen, ""},
		{"-1 without a discrete device starts at 0", "-1", {Integrated(), Cpu()}, {0}, {0}, kChosen, ""},
		{"-2: the first integrated device", "-2", {FakeDevice(), Cpu(), Integrated(), Integrated()}, {2}, {2}, kChosen, ""},
		{"an index past the list starts at 0", "5", {FakeDevice(), FakeDevice()}, {0}, {0}, kChosen, ""},
		{"each fault rejects its device; the search wraps to 0, each tried once",
		 "1",
		 {FakeDevice(), With([](FakeDevice &d) { d.formats = 0; }), With([](FakeDevice &d) { d.formats = -1; }),
		  With([](FakeDevice &d) { d.graphicsQueue = false; }), With([](FakeDevice &d) { d.swapchain = false; }),
		  With([](FakeDevice &d) { d.fillModeNonSolid = false; }),
		  With([](FakeDevice &d) { d.createResult = VK_ERROR_INITIALIZATION_FAILED; })},
		 {1, 2, 3, 4, 5, 6, 0},
		 {6, 0},
		 kChosen,
		 "...no surface formats found\n"
		 "vkGetPhysicalDeviceSurfaceFormatsKHR returned VK_ERROR_SURFACE_LOST_KHR\n"
		 "...failed to find graphics queue family\n"
		 "...required device extension is not available: VK_KHR_swapchain\n"
		 "...fillModeNonSolid feature is not supported\n"
		 "vkCreateDevice returned VK_ERROR_INITIALIZATION_FAILED\n"},
		{"no device passes", "0",
		 {With([](FakeDevice &d) { d.formats = 0; }), With([](FakeDevice &d) { d.graphicsQueue = false; })},
		 {0, 1}, {}, "Vulkan: unable to find any suitable physical device",
		 "...no surface formats found\n...failed to find graphics queue family\n"},
		{"no devices at all", "-1", {}, {}, {}, "Vulkan: no physical devices found", ""},
		{"no depth format stops the search", "0", {With([](FakeDevice &d) { d.depth = false; }), FakeDevice()}, {0}, {},
		 "get_depth_format: failed to find depth attachment format", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		g_fake = Fake();
		g_fake.devices = c.devices;
		// Selected() and Printed() read whatever has been collected, so lines of the previous row
		// must go first.
		rec.prints.clear();
		SetCvar("r_device", c.r_device);
		EXPECT_TRUE(VK_RAISES(init_vulkan_library()));
		EXPECT_EQ(rec.errorLevel, 0);
		EXPECT_EQ(rec.errorText, c.fatal);
		EXPECT_EQ(Selected(), c.tried);
		EXPECT_EQ(g_fake.created, c.created);
		EXPECT_EQ(Printed(PRINT_ERROR), c.rejections);
		// The rows with another message expect no created device, so back() below would be called
		// on an empty vector without this condition.
		if (!strcmp(c.fatal, kChosen)) {
			EXPECT_EQ(vk.physical_device, Handle(c.created.back()));
			EXPECT_EQ(vk.queue_family_index, 1);
			// Checks the family passed to vkCreateDevice as well as the one the renderer
			// remembers, since the two could differ.
			EXPECT_EQ(g_fake.queueFamily, 1u);
		}
		// The search stopped half way with an error, so the state it left behind has to be taken
		// down before the next row starts, and that must not raise an error itself.
		EXPECT_FALSE(VK_RAISES(vk_shutdown()));
	}
	// The prints are cleared at the start of each row, so this is the listing of the last row,
	// with its two discrete devices. A row added at the end with other devices changes what is
	// expected here.
	const std::string listing = Printed(PRINT_VERBOSE);
	EXPECT_NE(listing.find(".......................\nAvailable physical devices:\n 0: Discrete fake 0, 0x0000\n"
	                       " 1: Discrete fake 1, 0x0001\n"),
	          std::string::npos)
	    << listing;
}

// The instance takes every surface extension (by the tail of the name, in any case) and the
// debug utilities, each once; the device the swapchain, the dedicated-allocation pair and
// debug markers, with the features it offers (anisotropy only when asked for).
TEST_F(DeviceChoice, ExtensionsAndFeatures) {
	g_fake.devices = {FakeDevice()};
	// The same device is searched twice. CreateInstance and CreateDevice overwrite their lists, so
	// the second pass is not mixed with the first; created does add up, but is not compared here.
	for (const char *anisotropy : {"0", "1"}) {
		SCOPED_TRACE(anisotropy);
		SetCvar("r_ext_texture_filter_anisotropic", anisotropy);
		EXPECT_TRUE(VK_RAISES(init_vulkan_library()));
		EXPECT_EQ(rec.errorText, kChosen);
		// The order is that of the enumeration, with the duplicate, the properties2 extension and
		// the surface maintenance extension left out.
		EXPECT_EQ(g_fake.instanceExtensions, (std::vector<std::string>{"VK_KHR_surface", "VK_KHR_xlib_surface",
		                                                               "VK_EXT_debug_utils", "VK_KHR_wayland_SURFACE"}));
		EXPECT_EQ(g_fake.deviceExtensions,
		          (std::vector<std::string>{"VK_KHR_swapchain", "VK_KHR_dedicated_allocation",
		                                    "VK_KHR_get_memory_requirements2", "VK_EXT_debug_marker"}));
		EXPECT_TRUE(g_fake.features.fillModeNonSolid && g_fake.features.wideLines);
		EXPECT_EQ(g_fake.features.samplerAnisotropy, (VkBool32)(anisotropy[0] == '1'));
		EXPECT_EQ(vk.samplerAnisotropy, anisotropy[0] == '1');
		EXPECT_TRUE(vk.debugMarkers && vk.dedicatedAllocation && vk.wideLines);
		// This string follows the device's own listing, so swapchain comes last here, while it
		// comes first in the enabled list above.
		EXPECT_EQ(std::string(glConfig.extensions_string),
		          "VK_KHR_dedicated_allocation VK_KHR_get_memory_requirements2 VK_EXT_debug_marker VK_KHR_swapchain");
		EXPECT_FALSE(VK_RAISES(vk_shutdown()));
	}
}

// Each row sets the surface's format list and three settings, then compares the formats chosen.
// The colour format is the one drawn into, the present format the surface's; they differ in the
// two rows where r_fbo and r_hdr are both 1.
TEST_F(DeviceChoice, SurfaceDepthAndColorFormats) {
	const struct {
		const char *what;
		int formats;
		const char *stencil, *fbo, *hdr;
		VkFormat present, color, depth;
		VkColorSpaceKHR space;
		int stencilBits;
	} cases[] = {
		{"one undefined format: any will do", 1, "8", "1", "1", VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16B16A16_UNORM,
		 VK_FORMAT_D24_UNORM_S8_UINT, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, 8},
		{"B8G8R8A8 in sRGB space is preferred", 2, "8", "1", "1", VK_FORMAT_B8G8R8A8_UNORM,
		 VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_D24_UNORM_S8_UINT, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, 8},
		{"no stencil", 2, "0", "1", "0", VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM,
		 VK_FORMAT_X8_D24_UNORM_PACK32, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, 0},
		{"without the off-screen path the colour is the surface's", 2, "8", "0", "1", VK_FORMAT_B8G8R8A8_UNORM,
		 VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_D24_UNORM_S8_UINT, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, 8},
		{"a colour format the device cannot draw into is not used", 2, "8", "1", "-1", VK_FORMAT_B8G8R8A8_UNORM,
		 VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_D24_UNORM_S8_UINT, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, 8},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		g_fake = Fake();
		g_fake.devices = {With([&](FakeDevice &d) { d.formats = c.formats; })};
		// All three settings are written for every row, so none is inherited from the row before.
		SetCvar("r_stencilBits", c.stencil);
		SetCvar("r_fbo", c.fbo);
		SetCvar("r_hdr", c.hdr);
		EXPECT_TRUE(VK_RAISES(init_vulkan_library()));
		EXPECT_EQ(rec.errorText, kChosen);
		EXPECT_EQ(vk.surface_format.format, c.present);
		// The format alone would not tell the sRGB entry from the Display P3 one, which has the
		// same VkFormat.
		EXPECT_EQ(vk.surface_format.colorSpace, c.space);
		EXPECT_EQ(vk.presentFormat, c.present);
		EXPECT_EQ(vk.colorFormat, c.color);
		EXPECT_EQ(vk.depthFormat, c.depth);
		// Asking for no stencil must change both the depth format, to X8_D24, and the reported bit
		// count, to 0.
		EXPECT_EQ(glConfig.stencilBits, c.stencilBits);
		EXPECT_FALSE(VK_RAISES(vk_shutdown()));
	}
}

// The name functions work on plain values, so this test needs neither the fixture nor a fake
// device.
TEST(VulkanNames, ResultsFormatsModesAndDevices) {
	const struct {
		// Kept as int so that codes without a name can be listed too; 7 and -14 show the fallback,
		// which prints the number in decimal with its sign.
		int value;
		const char *name;
	} results[] = {{0, "VK_SUCCESS"},
	               {-1000001004, "VK_ERROR_OUT_OF_DATE_KHR"},
	               {1000001003, "VK_SUBOPTIMAL_KHR"},
	               {-13, "VK_ERROR_UNKNOWN"},
	               {-1000257000, "VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS"},
	               {7, "code 7"},
	               {-14, "code -14"}};
	for (const auto &r : results)
		EXPECT_STREQ(vk_result_string((VkResult)r.value), r.name);

	EXPECT_STREQ(vk_format_string(VK_FORMAT_B8G8R8A8_UNORM), "VK_FORMAT_B8G8R8A8_UNORM");
	EXPECT_STREQ(vk_format_string(VK_FORMAT_D24_UNORM_S8_UINT), "VK_FORMAT_D24_UNORM_S8_UINT");
	EXPECT_STREQ(vk_format_string(VK_FORMAT_B4G4R4A4_UNORM_PACK16), "VK_FORMAT_B4G4R4A4_UNORM_PACK16");
	// Undefined has no name of its own here and takes the same fallback as an unlisted format, the
	// decimal number after a hash.
	EXPECT_STREQ(vk_format_string(VK_FORMAT_UNDEFINED), "#0");
	EXPECT_STREQ(vk_format_string((VkFormat)1000156000), "#1000156000");

	EXPECT_STREQ(pmode_to_str(VK_PRESENT_MODE_IMMEDIATE_KHR), "IMMEDIATE");
	EXPECT_STREQ(pmode_to_str(VK_PRESENT_MODE_FIFO_RELAXED_KHR), "FIFO_RELAXED");
	// Unlisted present modes are printed in hexadecimal, unlike formats: 1000000000 is 3b9aca00
	// and 111000 is 1b198, which add up to 3b9c7b98.
	EXPECT_STREQ(pmode_to_str((VkPresentModeKHR)1000111000), "mode#3b9c7b98");

	VkPhysicalDeviceProperties props = {};
	snprintf(props.deviceName, sizeof(props.deviceName), "llvmpipe");
	// A small id shows the padding to four hexadecimal digits: 0x1c is printed as 0x001c.
	props.deviceID = 0x1c;
	const struct {
		VkPhysicalDeviceType type;
		const char *name;
	} devices[] = {{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, "Discrete llvmpipe, 0x001c"},
	               {VK_PHYSICAL_DEVICE_TYPE_CPU, "CPU llvmpipe, 0x001c"},
	               {VK_PHYSICAL_DEVICE_TYPE_OTHER, "OTHER llvmpipe, 0x001c"}};
	for (const auto &d : devices) {
		// Only the type changes between the rows, so a difference in the text can come from the
		// type's label alone.
		props.deviceType = d.type;
		EXPECT_STREQ(renderer_name(&props), d.name);
	}
}

}  // namespace
}  // namespace vktest

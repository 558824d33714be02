// vk.cpp: the Vulkan library's side of the seam: its description and device facts, the
// window through import slots 52 and 53, the device's life cycle, the device report of
// gfxInfo with its Vulkan names, and the vkInfo command. The device steps are the places
// where vk_initialize and vk_shutdown make and destroy the device; until the device
// exists its figures are 0.

#include "renderer/vulkan/vk.h"

vkInstance_t vk;
glstate_t glState;

static void VK_Info_f(void) {
	ri.Printf(PRINT_ALL, "max_vertex_usage: %iKb\n", (vk.stats.vertexBufferMax + 1023) / 1024);
	ri.Printf(PRINT_ALL, "max_push_size: %ib\n", vk.stats.pushSizeMax);
	ri.Printf(PRINT_ALL, "created pipelines: %i\n", vk.stats.pipelinesCreated);
	ri.Printf(PRINT_ALL, "allocated pipelines: %i\n", vk.stats.pipelinesAllocated);
	ri.Printf(PRINT_ALL, "image chunks: %i\n", vk.stats.imageChunks);
}

static const rbCommand_t vk_commands[] = {{"vkInfo", VK_Info_f}};

const rbLibrary_t rb_library = {"vulkan", PRINT_WARNING, vk_commands, 1, nullptr, 0, false};
rbFacts_t rb_facts;

// ---- Device life cycle ------------------------------------------------------------------------

void vk_initialize(void) {
	// No device is created by this library yet: the description keeps its empty strings
	// and zero limits, and nothing is drawn. Off-screen rendering follows r_fbo.
	vk.active = false;
	vk.fboActive = r_fbo->integer != 0;
	rb_facts.offscreen = vk.fboActive;
	rb_facts.drawsMinimized = vk.fboActive;
}

void vk_wait_idle(void) {
}

void vk_release_resources(void) {
}

void vk_shutdown(void) {
	memset(&vk, 0, sizeof(vk));
}

const char *vk_format_string(VkFormat format) {
	switch (format) {
	case VK_FORMAT_UNDEFINED:
		return "VK_FORMAT_UNDEFINED";
	case VK_FORMAT_B8G8R8A8_UNORM:
		return "VK_FORMAT_B8G8R8A8_UNORM";
	case VK_FORMAT_R8G8B8A8_UNORM:
		return "VK_FORMAT_R8G8B8A8_UNORM";
	case VK_FORMAT_R16G16B16A16_UNORM:
		return "VK_FORMAT_R16G16B16A16_UNORM";
	case VK_FORMAT_D24_UNORM_S8_UINT:
		return "VK_FORMAT_D24_UNORM_S8_UINT";
	default: {
		static char text[32];
		Com_sprintf(text, sizeof(text), "code %i", (int)format);
		return text;
	}
	}
}

// ---- The seam ----------------------------------------------------------------------------------

void RB_ClearState(void) {
	memset(&glState, 0, sizeof(glState));
}

void RB_RegisterCvars(void) {
}

void RB_CreateWindow(void) {
	if (!ri.VKimp_Init)
		ri.Error(ERR_FATAL, "Vulkan interface is not initialized");
	ri.VKimp_Init(&glConfig);
}

void RB_InitDevice(void) {
	vk_initialize();
}

void RB_InitRegistration(void) {
	glState.faceCulling = -1;
}

void RB_ReleaseRegistration(void) {
	vk_wait_idle();
	vk_release_resources();
}

void RB_ShutdownDevice(int code) {
	// A changed device choice needs SDL's video (and its Vulkan loader) started afresh.
	const bool unloadDLL = (r_device && r_device->modified) || code == 2;
	vk_shutdown();
	ri.VKimp_Shutdown(unloadDLL);
	memset(&glState, 0, sizeof(glState));
	memset(&rb_facts, 0, sizeof(rb_facts));
}

void RB_EndRegistration(void) {
	vk_wait_idle();
}

void RB_SyncRender(void) {
	if (vk.active)
		vk_wait_idle();
}

void GfxInfo(bool fromCommand) {
	const int level = fromCommand ? PRINT_ALL : PRINT_VERBOSE;
	ri.Printf(level, "\nVK_VENDOR: %s\n", glConfig.vendor_string);
	ri.Printf(level, "VK_RENDERER: %s\n", glConfig.renderer_string);
	ri.Printf(level, "VK_VERSION: %s\n", glConfig.version_string);
	ri.Printf(PRINT_DEVELOPER, "VK_EXTENSIONS: ");
	R_PrintLongString(PRINT_DEVELOPER, glConfig.extensions_string);
	ri.Printf(level, "\nVK_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
	ri.Printf(level, "VK_MAX_TEXTURE_UNITS: %d\n", glConfig.numTextureUnits);
	ri.Printf(level, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
	          glConfig.depthBits, glConfig.stencilBits);
	ri.Printf(level, " presentation: %s\n", vk_format_string(vk.presentFormat));
	if (vk.colorFormat != vk.presentFormat)
		ri.Printf(level, " color: %s\n", vk_format_string(vk.colorFormat));
	if (vk.captureFormat != vk.presentFormat && vk.captureFormat != vk.colorFormat)
		ri.Printf(level, " capture: %s\n", vk_format_string(vk.captureFormat));
	ri.Printf(level, " depth: %s\n", vk_format_string(vk.depthFormat));
	R_PrintModeLine(level, 0, 0);
}

void VarInfo(bool fromCommand) {
	R_PrintSettings(fromCommand ? PRINT_ALL : PRINT_VERBOSE);
}

// ---- Images ----------------------------------------------------------------------------------------
// The device images, samplers and descriptors come with the Vulkan image functions; until
// then the prepared records are kept without device objects.

void RB_UploadImage(renderImage_t *image, byte *pixels, int numLevels) {
	// vk_create_image and vk_upload_image_data go here (pixels through resample_image_data).
}

void RB_DeleteImages(void) {
	vk_wait_idle();
	for (int i = 0; i < tr.numImages; i++) {
		tr.images[i]->handle = VK_NULL_HANDLE;
		tr.images[i]->view = VK_NULL_HANDLE;
	}
	memset(&glState, 0, sizeof(glState));
}

void RB_ApplyTextureMode(void) {
	vk_wait_idle();
	// vk_update_descriptor_set of every mipmapped image goes here.
}

void RB_ApplyGammaPostProcess(void) {
	// The gamma post-processing pipeline is rebuilt here once post-processing exists.
}

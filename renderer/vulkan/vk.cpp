// vk.cpp: the Vulkan library's side of the seam: its description and device facts, the
// window through import slots 52 and 53, vk_initialize (the device steps in their order,
// the render size and the frame's shape), the device report of gfxInfo with its Vulkan
// names, and the vkInfo command.

#include "renderer/vulkan/vk.h"

vkInstance_t vk;
vkWorld_t vk_world;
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

// With the off-screen path: r_renderWidth x r_renderHeight (r_renderScale), doubled for
// supersampling; where that differs from the window, r_renderScale - 1 chooses
// aspect-keeping bars (bit 0) and linear filtering (bit 1) for the gamma pass.
static void vk_set_offscreen_size(void) {
	vk.fboActive = 1;
	vk.msaaActive = r_ext_multisample->integer != 0;
	if (r_renderScale->integer) {
		glConfig.vidWidth = r_renderWidth->integer;
		glConfig.vidHeight = r_renderHeight->integer;
	}
	captureWidth = glConfig.vidWidth;
	captureHeight = glConfig.vidHeight;
	ri.CL_SetScaling(1.0f, captureWidth, captureHeight);
	if (r_ext_supersample->integer) {
		glConfig.vidWidth *= 2;
		glConfig.vidHeight *= 2;
		ri.CL_SetScaling(2.0f, captureWidth, captureHeight);
	}

	if ((glConfig.vidWidth != vk.windowWidth || glConfig.vidHeight != vk.windowHeight) &&
	    r_renderScale->integer > 0) {
		const int mode = r_renderScale->integer - 1;
		if (mode & 1) {
			const float windowWidth = (float)vk.windowWidth, windowHeight = (float)vk.windowHeight;
			const float videoWidth = (float)glConfig.vidWidth, videoHeight = (float)glConfig.vidHeight;
			if (windowWidth / windowHeight < videoWidth / videoHeight)
				vk.outputOffsetY = (int)((windowHeight - videoHeight * windowWidth / videoWidth) * 0.5f);
			else
				vk.outputOffsetX = (int)((windowWidth - videoWidth * windowHeight / videoHeight) * 0.5f);
		}
		if (mode & 2)
			vk.outputFilter = 1;
	}
	if (r_ext_supersample->integer && r_renderScale->integer == 0)
		vk.outputFilter = 1;
}

void vk_set_render_size(void) {
	vk.windowWidth = glConfig.vidWidth;
	vk.windowHeight = glConfig.vidHeight;
	captureWidth = glConfig.vidWidth;
	captureHeight = glConfig.vidHeight;
	vk.outputOffsetX = vk.outputOffsetY = 0;
	vk.outputFilter = 0;
	if (r_fbo->integer)
		vk_set_offscreen_size();
	// The screen map is a sixteenth of the render size.
	vk.screenMapWidth = (int)((float)glConfig.vidWidth * 0.0625f);
	vk.screenMapHeight = (int)((float)glConfig.vidHeight * 0.0625f);
	if (vk.screenMapWidth < 4)
		vk.screenMapWidth = 4;
	if (vk.screenMapHeight < 4)
		vk.screenMapHeight = 4;
}

void vk_initialize(void) {
	init_vulkan_library();
	vk_read_device_properties();
	vk.cmd = &vk.tess[0];
	vk.cmd_index = 0;

	vk_set_render_size();
	vk_choose_sample_counts();
	vk_set_device_strings();

	vk.fastSky = 1;
	vk.bloomActive = vk.fboActive && r_bloom->integer;
	vk_create_sync_primitives();
	vk_create_command_buffers();
	vk_create_swapchain(vk.physical_device, vk.device, vk.surface, vk.surface_format);
	vk_create_attachments();
	create_render_pass(vk.device, vk.depthFormat);
	vk_create_framebuffers();
	// The descriptor pool and layouts, pipeline layouts, geometry and storage buffers,
	// shader modules, pipeline cache and fixed pipelines follow here once they exist.

	vk.active = 1;
	rb_facts.maxTextureSize = glConfig.maxTextureSize;
	rb_facts.maxBoundDescriptorSets = (int)vk.maxBoundDescriptorSets;
	rb_facts.offscreen = vk.fboActive != 0;
	rb_facts.drawsMinimized = vk.fboActive || vk.vendorFlag;
	rb_facts.canClearColor = vk.fastSky != 0;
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
	// Once images exist, R_DeleteTextures comes first; the release begins with a device wait.
	vk_release_resources();
}

void RB_ShutdownDevice(int code) {
	// A changed device choice needs SDL's video (and its Vulkan loader) started afresh.
	const bool unloadDLL = (r_device && r_device->modified) || code == 2;
	vk_shutdown();
	ri.VKimp_Shutdown(unloadDLL);
	memset(&vk_world, 0, sizeof(vk_world));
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

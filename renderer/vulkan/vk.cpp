// vk.cpp: the Vulkan library's side of the seam: its description and device facts, the
// window through import slots 52 and 53, vk_initialize (the device steps in their order,
// the render size and the frame's shape, the pipeline layouts, the 32 shader modules, the
// pipeline cache and the fixed pipelines of the registry), the device report of gfxInfo
// with its Vulkan names, and the vkInfo command.

#include <climits>

#include "renderer/vulkan/tr_backend.h"
#include "renderer/vulkan/vk.h"

vkInstance_t vk;
vkWorld_t vk_world;
glstate_t glState;

static void VK_Info_f(void) {
	ri.Printf(PRINT_ALL, "max_vertex_usage: %iKb\n", (vk.stats.vertexBufferMax + 1023) / 1024);
	ri.Printf(PRINT_ALL, "max_push_size: %ib\n", vk.stats.pushSizeMax);
	ri.Printf(PRINT_ALL, "created pipelines: %i\n", vk.pipeline_create_count);
	ri.Printf(PRINT_ALL, "allocated pipelines: %i\n", vk.pipelines_count);
	ri.Printf(PRINT_ALL, "image chunks: %i\n", vk_world.num_image_chunks);
}

static const rbCommand_t vk_commands[] = {{"vkInfo", VK_Info_f}};

const rbLibrary_t rb_library = {"vulkan", PRINT_WARNING, vk_commands, 1, nullptr, 0, false, true, false, true};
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

// ---- Pipeline layouts, shader modules, fixed pipelines -------------------------------------------

void vk_create_pipeline_layouts(void) {
	// Scene drawing: storage (flare test), uniform, then one texture per set; devices that
	// bind fewer than six sets get four, and the modules reading sets 4 and 5 are refused.
	const VkDescriptorSetLayout set_layouts[MAX_DESCRIPTOR_SETS] = {
		vk.set_layout_storage, vk.set_layout_uniform, vk.set_layout_sampler,
		vk.set_layout_sampler, vk.set_layout_sampler, vk.set_layout_sampler};
	vk.pipeline_layout_sets = vk.maxBoundDescriptorSets >= (uint32_t)MAX_DESCRIPTOR_SETS ? MAX_DESCRIPTOR_SETS : 4;
	VkPushConstantRange push_range = {};
	push_range.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
	push_range.offset = 0;
	push_range.size = 64;  // the Transform block's matrix

	VkPipelineLayoutCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
	desc.setLayoutCount = vk.pipeline_layout_sets;
	desc.pSetLayouts = set_layouts;
	desc.pushConstantRangeCount = 1;
	desc.pPushConstantRanges = &push_range;
	VK_CHECK(yvkCreatePipelineLayout(vk.device, &desc, NULL, &vk.pipeline_layout));

	// Post-processing: one image; the bloom blend: four.
	desc.setLayoutCount = 1;
	desc.pSetLayouts = &set_layouts[2];
	desc.pushConstantRangeCount = 0;
	desc.pPushConstantRanges = NULL;
	VK_CHECK(yvkCreatePipelineLayout( vk.device, &desc, NULL, &vk.pipeline_layout_post_process ));
	desc.setLayoutCount = 4;
	VK_CHECK(yvkCreatePipelineLayout( vk.device, &desc, NULL, &vk.pipeline_layout_blend ));
}

void vk_create_shader_modules(void) {
#define VK_CREATE_MODULE(name)                                                                          \
	vk.modules.name = create_shader_module(name##_spv, (int)name##_spv_size);                          \
	vk_set_object_name((uint64_t)vk.modules.name, #name, VK_DEBUG_REPORT_OBJECT_TYPE_SHADER_MODULE_EXT);
	VK_SHADER_MODULES(VK_CREATE_MODULE)
#undef VK_CREATE_MODULE
}

void vk_destroy_shader_modules(void) {
#define VK_DESTROY_MODULE(name)                                      \
	if (vk.modules.name)                                             \
		yvkDestroyShaderModule(vk.device, vk.modules.name, NULL);    \
	vk.modules.name = VK_NULL_HANDLE;
	VK_SHADER_MODULES(VK_DESTROY_MODULE)
#undef VK_DESTROY_MODULE
}

static void vk_create_pipeline_cache(void) {
	VkPipelineCacheCreateInfo ci = {};
	ci.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
	VK_CHECK(yvkCreatePipelineCache( vk.device, &ci, NULL, &vk.pipelineCache ));
}

// A fixed pipeline's key: the type and state, the rest 0 unless set after.
static vkPipelineDef_t vk_fixed_def(uint32_t shader_type, uint32_t state_bits) {
	vkPipelineDef_t def = {};
	def.shader_type = shader_type;
	def.state_bits = state_bits;
	return def;
}

// A [k][culling][offset] table of pipelines, k choosing between two state values.
static void vk_fixed_pass_table(int table[2][3][2], uint32_t shader_type, uint32_t state0, uint32_t state1, bool now) {
	for (uint32_t k = 0; k < 2; k++) {
		for (uint32_t cull = 0; cull < 3; cull++) {
			for (uint32_t offset = 0; offset < 2; offset++) {
				vkPipelineDef_t def = vk_fixed_def(shader_type, k == 0 ? state0 : state1);
				def.face_culling = cull;
				def.polygon_offset = offset;
				table[k][cull][offset] = vk_find_pipeline_ext(0, &def, now);
			}
		}
	}
}

void vk_create_fixed_pipelines(void) {
	vk.renderPassIndex = RENDER_PASS_MAIN;
	memset(vk.pipelines, 0, sizeof(vk.pipelines));
	vk.pipelines_count = 0;
	vk.pipelines_fixed_count = 0;

	vkPipelineDef_t def = vk_fixed_def(SHADER_SINGLE_TEXTURE, 0);
	vk.pipe_sky = vk_find_pipeline_ext(0, &def, true);

	const bool shadows = cg_shadows->integer != 0;
	for (uint32_t cull = 0; cull < 2; cull++) {
		for (uint32_t mirror = 0; mirror < 2; mirror++) {
			def = vk_fixed_def(SHADER_SINGLE_TEXTURE, 0);
			def.face_culling = cull;
			def.mirror = mirror;
			def.shadow_phase = 1;
			vk.pipe_shadow_volume[cull][mirror] = vk_find_pipeline_ext(0, &def, shadows);
		}
	}
	def = vk_fixed_def(SHADER_SINGLE_TEXTURE, 0x113);
	def.shadow_phase = 2;
	def.primitives = 1;
	vk.pipe_shadow_finish = vk_find_pipeline_ext(0, &def, shadows);

	vk_fixed_pass_table(vk.pipe_fog, SHADER_FOG_ONLY, 0x865, 0x65, true);
	vk_fixed_pass_table(vk.pipe_dlight_projected, SHADER_SINGLE_TEXTURE, 0x823, 0x822, r_dlightMode->integer == 0);
	for (int linear = 0; linear < 2; linear++) {
		for (uint32_t cull = 0; cull < 3; cull++) {
			for (uint32_t offset = 0; offset < 2; offset++) {
				for (uint32_t fog = 0; fog < 2; fog++) {
					for (uint32_t abs = 0; abs < 2; abs++) {
						def = vk_fixed_def(linear ? SHADER_LINEAR_LIGHT : SHADER_LIGHT, 0x822);
						def.face_culling = cull;
						def.polygon_offset = offset;
						def.fog_stage = fog;
						def.abs_light = abs;
						int &index = linear ? vk.pipe_linear_light[cull][offset][fog][abs]
						                    : vk.pipe_light[cull][offset][fog][abs];
						index = vk_find_pipeline_ext(0, &def, false);
					}
				}
			}
		}
	}
	for (uint32_t color = 0; color < 3; color++) {
		for (uint32_t mirror = 0; mirror < 2; mirror++) {
			def = vk_fixed_def(SHADER_COLOR_WHITE + color, 0x300);
			def.face_culling = mirror;
			vk.pipe_tris[color][mirror] = vk_find_pipeline_ext(0, &def, false);
		}
	}
	def = vk_fixed_def(SHADER_SINGLE_TEXTURE, 0x100);
	def.primitives = 2;
	vk.pipe_normals = vk_find_pipeline_ext(0, &def, false);
	def = vk_fixed_def(SHADER_SINGLE_TEXTURE, 0x122);
	vk.pipe_debug_polygon_solid = vk_find_pipeline_ext(0, &def, false);
	def = vk_fixed_def(SHADER_SINGLE_TEXTURE, 0x322);
	def.primitives = 2;
	vk.pipe_debug_polygon_outline = vk_find_pipeline_ext(0, &def, false);
	def = vk_fixed_def(SHADER_SINGLE_TEXTURE, 0x465);
	def.primitives = 1;
	vk.pipe_image_list = vk_find_pipeline_ext(0, &def, false);
	def = vk_fixed_def(SHADER_SINGLE_TEXTURE, 0x22);
	def.primitives = 1;
	vk.pipe_beam = vk_find_pipeline_ext(0, &def, false);
	def = vk_fixed_def(SHADER_SINGLE_TEXTURE, 0x100);
	def.face_culling = 2;
	def.primitives = 2;
	def.line_width = vk.wideLines ? 3 : 0;
	vk.pipe_axis = vk_find_pipeline_ext(0, &def, false);
	// The flare test writes a storage buffer: a device without fragment stores cannot
	// run it, and keeps only its key.
	def = vk_fixed_def(SHADER_DOT, 0);
	def.face_culling = 2;
	def.primitives = 3;
	vk.pipe_dot = vk_find_pipeline_ext(0, &def, vk.fragmentStores != 0);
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
	vk_create_descriptor_layouts();
	vk_create_pipeline_layouts();
	vk_create_geometry_buffers(VERTEX_BUFFER_SIZE);
	vk_create_storage_buffer();
	vk_create_shader_modules();
	vk_create_pipeline_cache();
	vk_create_fixed_pipelines();
	vk_create_bloom_pipelines();

	vk.active = 1;
	vk.pipelines_fixed_count = vk.pipelines_count;
	rb_facts.maxTextureSize = glConfig.maxTextureSize;
	rb_facts.maxBoundDescriptorSets = (int)vk.maxBoundDescriptorSets;
	rb_facts.offscreen = vk.fboActive != 0;
	rb_facts.drawsMinimized = vk.fboActive || vk.vendorFlag;
	rb_facts.canClearColor = vk.fastSky != 0;
	rb_facts.captureGamma = vk.capture.image != VK_NULL_HANDLE;
}

// ---- The seam ----------------------------------------------------------------------------------

void RB_ClearState(void) {
	memset(&glState, 0, sizeof(glState));
	memset(&tess, 0, sizeof(tess));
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
	if (vk.device)
		vk_init_buffers();
	R_ClearFlares();
}

void RB_ReleaseRegistration(void) {
	// Once images exist, R_DeleteTextures comes first; the release begins with a device wait.
	vk_release_resources();
	R_ClearFlares();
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
// Each registered image has its device record in vk_world.images at its index in tr.images;
// the image registry's record gets copies of the handle, view and descriptor, and binding
// reads the descriptor from there.

static vkImage_t *vk_image_of(const renderImage_t *image) {
	if ((unsigned)image->index >= (unsigned)MAX_DRAWIMAGES)
		ri.Error(ERR_DROP, "vk_image_of: image %s has no place in the table", image->name ? image->name : "");
	return &vk_world.images[image->index];
}

static void vk_publish_image(renderImage_t *image, const vkImage_t *v) {
	image->handle = v->handle;
	image->view = v->view;
	image->descriptor = v->descriptor;
}

// The bytes of an RGBA8 chain of levels from width x height, each side halved down to 1.
static int vk_chain_bytes(int width, int height, int levels) {
	int64_t count = 0;
	for (int i = 0, w = width, h = height; i < levels; i++) {
		count += (int64_t)w * h * 4;
		w = w > 1 ? w / 2 : 1;
		h = h > 1 ? h / 2 : 1;
	}
	if (count > INT_MAX)
		ri.Error(ERR_DROP, "vk_chain_bytes: %i x %i with %i levels is too large", width, height, levels);
	return (int)count;
}

// Converts RGBA8 pixels to the image's format and uploads them into its device record.
static void vk_upload_converted(renderImage_t *image, vkImage_t *v, const byte *pixels, int x, int y, int width,
                                int height, bool mipmap) {
	VkBufferImageCopy regions[MAX_UPLOAD_LEVELS];
	VkDeviceSize total;
	const int levels = vk_upload_regions(x, y, width, height, mipmap, 4, regions, &total);
	int bytesPerPixel;
	byte *data = resample_image_data(image, (byte *)pixels, vk_chain_bytes(width, height, levels), &bytesPerPixel);
	vk_upload_image_data(v, x, y, width, height, mipmap, data, bytesPerPixel);
	if (data != pixels)
		ri.Hunk_FreeTempMemory(data);
}

void RB_UploadImage(renderImage_t *image, byte *pixels, int numLevels) {
	if (!vk.device)
		return;
	vkImage_t *v = vk_image_of(image);
	v->name = image->name;
	v->wrapMode = (VkSamplerAddressMode)image->wrapMode;
	vk_create_image(image->uploadWidth, image->uploadHeight, (VkFormat)image->format, numLevels, v);
	vk_publish_image(image, v);
	vk_upload_converted(image, v, pixels, 0, 0, image->uploadWidth, image->uploadHeight, numLevels > 1);
}

void R_UploadSubImage(const byte *pic, int x, int y, int width, int height, renderImage_t *image) {
	if (!image || !vk.device)
		return;
	vkImage_t *v = vk_image_of(image);
	vk_upload_converted(image, v, pic, x, y, width, height, v->levels > 1);
}

void RB_DeleteImages(void) {
	if (vk.device) {
		// A frame an error left open may name the images: it goes first.
		vk_discard_frame();
		vkImage_t *records[MAX_DRAWIMAGES];
		int count = 0;
		for (int i = 0; i < tr.numImages; i++) {
			if ((unsigned)tr.images[i]->index < (unsigned)MAX_DRAWIMAGES)
				records[count++] = &vk_world.images[tr.images[i]->index];
		}
		vk_images_delete(records, count);
	}
	for (int i = 0; i < tr.numImages; i++) {
		tr.images[i]->handle = VK_NULL_HANDLE;
		tr.images[i]->view = VK_NULL_HANDLE;
		tr.images[i]->descriptor = VK_NULL_HANDLE;
	}
	memset(&glState, 0, sizeof(glState));
	glState.faceCulling = -1;
}

void RB_ApplyTextureMode(void) {
	vk_set_texture_filter(gl_filter_min, gl_filter_max);
	if (!vk.device)
		return;
	// No frame may be using a descriptor while it is written.
	vk_wait_idle();
	for (int i = 0; i < tr.numImages; i++) {
		renderImage_t *image = tr.images[i];
		if (!(image->flags & IMAGE_MIPMAP) || (unsigned)image->index >= (unsigned)MAX_DRAWIMAGES)
			continue;
		vkImage_t *v = &vk_world.images[image->index];
		if (v->descriptor && v->levels > 1)
			vk_update_descriptor_set(v, true);
	}
}

void RB_ApplyGammaPostProcess(void) {
	if (!vk.fboActive || !vk.device)
		return;
	vk_create_post_process_pipeline(0);
	if (vk.capture.image)
		vk_create_post_process_pipeline(3);
}

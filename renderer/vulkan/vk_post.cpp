// vk_post.cpp: the full-screen passes that finish a frame drawn off-screen, and the
// read-back of finished frames. Bloom extracts the bright pixels of the scene, blurs them
// in separable three-tap passes over four halvings of the resolution and adds the four
// levels back; the capture pass resamples the gamma-corrected image to the capture size;
// the gamma pass applies grey scale, gamma and the overbright scale on the way into the
// swapchain image. Their pipelines live in vk's own fields, outside the registry: each is
// one full-screen strip without vertex input, its constants baked in when it is made.
//
// The read-back copies (or blits) the finished image into a linear host-visible image and
// converts it to red, green, blue rows, bottom row first, whatever the capture format.

#include "renderer/vulkan/tr_tess.h"
#include "renderer/vulkan/vk.h"

// ---- Pipelines -------------------------------------------------------------------------------------

namespace {

// The five constants every post-processing pipeline gets; each module reads its own.
struct vkPostConstants_t {
	// The order of the members fixes the constant ids: member i is id i at byte i * 4, as
	// vk_create_post_process_pipeline maps them. This one holds the exponent, the reciprocal of
	// the cvar, so a setting of 2.0 is stored as 0.5.
	float gamma;
	float obScale;
	float greyscale;
	float threshold;
	float factor;
};

// Everything in which the full-screen pipelines differ. The pointers are borrowed: the constants,
// map entries and name must stay valid until vk_create_fullscreen_pipeline returns, so callers can
// keep them on the stack.
struct vkFullScreenPipeline_t {
	VkRenderPass pass;
	VkPipelineLayout layout;
	VkShaderModule fragment;
	// Must equal the sample count of the attachments in pass.
	VkSampleCountFlagBits samples;
	bool blend;                 // additive colour, alpha zeroed (the bloom blend)
	// Built into the pipeline, so a pipeline has to be made again when the size of its target
	// changes.
	VkRect2D area;              // the static viewport and scissor
	const void *constants;
	const VkSpecializationMapEntry *entries;
	uint32_t numEntries;
	uint32_t constantsSize;
	bool depthState;            // a (disabled) depth-stencil state is given
	const char *name;
};

// Handed to vk_fatal_result as the text of the failed call.
const char *const CREATE_TEXT = "yvkCreateGraphicsPipelines( vk.device, VK_NULL_HANDLE, 1, &create_info, NULL, pipeline )";

// Builds a pipeline from the description, with fixed state for the rest. The caller owns the
// result and stores it in one of vk's fields.
VkPipeline vk_create_fullscreen_pipeline(const vkFullScreenPipeline_t &p) {
	VkPipelineShaderStageCreateInfo stages[2] = {};
	stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
	stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
	// All full-screen passes share this vertex module. No vertex buffer is described below, so it
	// has to place the four corners by vertex index.
	stages[0].module = vk.modules.gamma_vert;
	stages[0].pName = "main";
	VkSpecializationInfo spec = {};
	spec.mapEntryCount = p.numEntries;
	spec.pMapEntries = p.entries;
	spec.dataSize = p.constantsSize;
	spec.pData = p.constants;
	stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
	stages[1].module = p.fragment;
	stages[1].pName = "main";
	stages[1].pSpecializationInfo = &spec;

	VkPipelineVertexInputStateCreateInfo vertex_input = {};
	vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
	VkPipelineInputAssemblyStateCreateInfo assembly = {};
	assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
	assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;

	VkViewport viewport = {};
	viewport.x = (float)p.area.offset.x;
	viewport.y = (float)p.area.offset.y;
	// Vulkan demands a viewport width above 0, so an empty area still gets a one-pixel viewport.
	viewport.width = (float)(p.area.extent.width ? p.area.extent.width : 1);
	viewport.height = (float)(p.area.extent.height ? p.area.extent.height : 1);
	viewport.minDepth = 0.0f;
	viewport.maxDepth = 1.0f;
	VkPipelineViewportStateCreateInfo viewport_state = {};
	viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
	viewport_state.viewportCount = 1;
	viewport_state.pViewports = &viewport;
	viewport_state.scissorCount = 1;
	// No dynamic state is declared, so viewport and scissor are fixed here and the passes need not
	// set them while recording.
	viewport_state.pScissors = &p.area;

	VkPipelineRasterizationStateCreateInfo raster = {};
	raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
	raster.polygonMode = VK_POLYGON_MODE_FILL;
	// Without culling, the winding of the strip does not matter.
	raster.cullMode = VK_CULL_MODE_NONE;
	raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
	raster.lineWidth = 1.0f;

	VkPipelineMultisampleStateCreateInfo multisample = {};
	multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
	multisample.rasterizationSamples = p.samples;
	multisample.minSampleShading = 1.0f;

	VkPipelineColorBlendAttachmentState attachment = {};
	attachment.colorWriteMask =
	    VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
	if (p.blend) {
		attachment.blendEnable = VK_TRUE;
		attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
		attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
		attachment.colorBlendOp = VK_BLEND_OP_ADD;
		// Both alpha factors are zero, so the written alpha is 0, while the colours add up: 0.3
		// over 0.5 gives 0.8.
		attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
		attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
		attachment.alphaBlendOp = VK_BLEND_OP_ADD;
	}
	VkPipelineColorBlendStateCreateInfo blend = {};
	blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
	blend.attachmentCount = 1;
	blend.pAttachments = &attachment;

	// The blend pass runs in the post-bloom pass, which has the depth attachment.
	VkPipelineDepthStencilStateCreateInfo depth = {};
	// Left zeroed, this state switches off the depth test, depth writes and stencil. It still has
	// to be supplied, because Vulkan requires it for a subpass with a depth attachment.
	depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;

	VkGraphicsPipelineCreateInfo create_info = {};
	create_info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
	create_info.stageCount = 2;
	create_info.pStages = stages;
	create_info.pVertexInputState = &vertex_input;
	create_info.pInputAssemblyState = &assembly;
	create_info.pViewportState = &viewport_state;
	create_info.pRasterizationState = &raster;
	create_info.pMultisampleState = &multisample;
	create_info.pDepthStencilState = p.depthState ? &depth : NULL;
	create_info.pColorBlendState = &blend;
	create_info.layout = p.layout;
	create_info.renderPass = p.pass;
	create_info.subpass = 0;

	VkPipeline pipeline = VK_NULL_HANDLE;
	const VkResult result = yvkCreateGraphicsPipelines(vk.device, VK_NULL_HANDLE, 1, &create_info, NULL, &pipeline);
	// Vulkan's error codes are negative; positive results are not failures.
	if (result < 0)
		vk_fatal_result(CREATE_TEXT, result);
	vk_set_object_name((uint64_t)pipeline, p.name, VK_DEBUG_REPORT_OBJECT_TYPE_PIPELINE_EXT);
	return pipeline;
}

// A pipeline made again replaces one a submitted frame may still use.
void vk_drop_pipeline(VkPipeline *pipeline) {
	// The first creation finds a null field and so skips the costly wait.
	if (!*pipeline)
		return;
	// Vulkan forbids destroying a pipeline that pending work uses, so the device must go idle
	// first.
	vk_wait_idle();
	yvkDestroyPipeline(vk.device, *pipeline, NULL);
	*pipeline = VK_NULL_HANDLE;
}

}  // namespace

// Makes or remakes one pipeline: 0 gamma, 1 bloom extraction, 2 bloom blend, 3 capture; any other
// number is taken as 0. The cvar values are baked in, so a new gamma or bloom setting shows after
// another call.
void vk_create_post_process_pipeline(int type) {
	struct typeRow_t {
		VkPipeline *field;
		VkRenderPass pass;
		bool blendLayout;
		VkShaderModule fragment;
		const char *name;
	};
	// Not static, because the pass and module handles must be read anew on each call: they change
	// when the device objects are made again.
	const typeRow_t rows[4] = {
		{&vk.pipe_gamma, vk.render_pass.gamma, false, vk.modules.gamma_frag, "gamma-correction pipeline"},
		{&vk.pipe_bloom_extract, vk.render_pass.bloom_extract, false, vk.modules.bloom_frag, "bloom extraction pipeline"},
		{&vk.pipe_bloom_blend, vk.render_pass.post_bloom, true, vk.modules.blend_frag, "bloom blend pipeline"},
		{&vk.pipe_capture, vk.render_pass.capture, false, vk.modules.gamma_frag, "capture buffer pipeline"},
	};
	const typeRow_t &row = rows[type >= 0 && type < 4 ? type : 0];
	vk_drop_pipeline(row.field);

	vkPostConstants_t constants;
	// The back end's own tests make devices without the front end's cvars.
	constants.gamma = r_gamma && r_gamma->value > 0.0f ? 1.0f / r_gamma->value : 1.0f;
	// Each overbright bit doubles the scale: 0 bits give 1.0, 1 bit gives 2.0.
	constants.obScale = (float)(1 << tr.overbrightBits);
	constants.greyscale = r_greyScale ? r_greyScale->value : 0.0f;
	constants.threshold = r_bloom_threshold ? r_bloom_threshold->value : 0.6f;
	constants.factor = r_bloom_intensity ? r_bloom_intensity->value : 0.5f;
	// Ids 0 to 4 follow the member order of vkPostConstants_t.
	VkSpecializationMapEntry entries[5];
	for (uint32_t i = 0; i < 5; i++)
		entries[i] = {i, i * 4, sizeof(float)};

	vkFullScreenPipeline_t p = {};
	p.pass = row.pass;
	// The blend samples four levels at once and needs the layout with four sets; the other passes
	// read one image.
	p.layout = row.blendLayout ? vk.pipeline_layout_blend : vk.pipeline_layout_post_process;
	p.fragment = row.fragment;
	// The blend draws into the scene's own colour target and so takes its sample count; the others
	// write single-sampled images.
	p.samples = row.blendLayout ? vk.msaaSamples : VK_SAMPLE_COUNT_1_BIT;
	p.blend = row.blendLayout;
	// The offset is a border on both sides: a window 1920 wide with an offset of 240 gets an area
	// that starts at 240 and is 1440 wide. This default stays for the gamma pass.
	p.area.offset = {vk.outputOffsetX, vk.outputOffsetY};
	p.area.extent = {(uint32_t)(vk.windowWidth - 2 * vk.outputOffsetX), (uint32_t)(vk.windowHeight - 2 * vk.outputOffsetY)};
	// The extraction, blend and capture passes cover the video or capture size, not the
	// window: they are written whole.
	if (type == 1 || type == 2)
		p.area = {{0, 0}, {(uint32_t)glConfig.vidWidth, (uint32_t)glConfig.vidHeight}};
	else if (type == 3)
		p.area = {{0, 0}, {(uint32_t)captureWidth, (uint32_t)captureHeight}};
	// Both are locals; the create call at the end of this function reads them before they go out
	// of scope.
	p.constants = &constants;
	p.entries = entries;
	p.numEntries = 5;
	p.constantsSize = sizeof(constants);
	p.depthState = row.blendLayout;
	p.name = row.name;
	*row.field = vk_create_fullscreen_pipeline(p);
}

// Makes the pipeline of one blur step for a target of width by height. Both sizes must be above 0,
// since they are divisors below; vk_create_bloom_pipelines sees to that.
void vk_create_blur_pipeline(uint32_t index, uint32_t width, uint32_t height, bool horizontal) {
	// The index selects both the pipeline field and the render pass, so it is checked before
	// either is touched.
	if (index >= (uint32_t)NUM_BLUR_PASSES)
		ri.Error(ERR_FATAL, "vk_create_blur_pipeline: bad index %u", index);
	vk_drop_pipeline(&vk.pipe_blur[index]);
	// The first two constants are a step of 1.2 texels in texture coordinates along the blur axis
	// and 0 along the other. For a target 960 wide the horizontal step is 1.2 / 960 = 0.00125. The
	// size is baked in, so a new resolution needs new blur pipelines.
	const float constants[3] = {horizontal ? (float)(1.2 / (double)width) : 0.0f,
	                            horizontal ? 0.0f : (float)(1.2 / (double)height), 1.0f};
	VkSpecializationMapEntry entries[3];
	for (uint32_t i = 0; i < 3; i++)
		entries[i] = {i, i * 4, sizeof(float)};
	char name[64];
	// Two consecutive indices share a level number: index 4 is "horizontal blur pipeline 3" and
	// index 5 is "vertical blur pipeline 3".
	Com_sprintf(name, sizeof(name), "%s blur pipeline %i", horizontal ? "horizontal" : "vertical", (int)index / 2 + 1);

	vkFullScreenPipeline_t p = {};
	p.pass = vk.render_pass.blur[index];
	p.layout = vk.pipeline_layout_post_process;
	p.fragment = vk.modules.blur_frag;
	p.samples = VK_SAMPLE_COUNT_1_BIT;
	p.area = {{0, 0}, {width, height}};
	p.constants = constants;
	p.entries = entries;
	p.numEntries = 3;
	p.constantsSize = sizeof(constants);
	p.name = name;
	vk.pipe_blur[index] = vk_create_fullscreen_pipeline(p);
}

// Makes the extraction, the eight blur steps and the blend. Without bloom images on the device
// there is nothing to build, and vk_bloom then returns early.
void vk_create_bloom_pipelines(void) {
	if (!vk.bloomActive)
		return;
	vk_create_post_process_pipeline(1);
	for (uint32_t k = 0; k < 4; k++) {
		// Each level halves the size and rounds down: 1920 by 1080 gives 960 by 540, 480 by 270,
		// 240 by 135 and 120 by 67.
		uint32_t w = (uint32_t)glConfig.vidWidth >> (k + 1), h = (uint32_t)glConfig.vidHeight >> (k + 1);
		// A very small video size would shift down to 0, which the blur constants would then
		// divide by.
		w = w ? w : 1;
		h = h ? h : 1;
		// Level k owns steps 2k and 2k + 1, horizontal first. vk_bloom runs the steps in index
		// order, so this numbering is also the order of execution.
		vk_create_blur_pipeline(2 * k, w, h, true);
		vk_create_blur_pipeline(2 * k + 1, w, h, false);
	}
	vk_create_post_process_pipeline(2);
}

// Destroys the pipelines without waiting, unlike vk_drop_pipeline, so the device must already be
// idle. The fields are nulled, which makes a second call harmless and tells the frame code that
// the passes are not available.
void vk_destroy_post_process_pipelines(void) {
	// A new post-processing pipeline field has to be added to this list too, or it outlives the
	// device objects around it.
	VkPipeline *fields[4 + NUM_BLUR_PASSES] = {&vk.pipe_gamma, &vk.pipe_capture, &vk.pipe_bloom_extract,
	                                           &vk.pipe_bloom_blend};
	for (int i = 0; i < NUM_BLUR_PASSES; i++)
		fields[4 + i] = &vk.pipe_blur[i];
	for (VkPipeline *field : fields) {
		if (*field)
			yvkDestroyPipeline(vk.device, *field, NULL);
		*field = VK_NULL_HANDLE;
	}
}

// ---- Passes ---------------------------------------------------------------------------------------

static void vk_draw_fullscreen(VkPipeline pipeline, VkPipelineLayout layout, const VkDescriptorSet *sets,
                               uint32_t count) {
	// The caller must have begun the render pass. The binds go straight to the command buffer and
	// leave vk.cmd's record of pipeline and sets untouched, so scene drawing afterwards needs
	// vk_restore_scene_bindings.
	const VkCommandBuffer cb = vk.cmd->command_buffer;
	yvkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
	yvkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, count, sets, 0, NULL);
	// Four vertices make the two triangles of the strip.
	yvkCmdDraw(cb, 4, 1, 0, 0);
}

// After a pass of the post-processing layouts: the scene's pipeline, sets, viewport and
// matrix are bound again before the next draw.
static void vk_restore_scene_bindings(void) {
	vkCmd_t *cmd = vk.cmd;
	// Forgetting the last pipeline makes the next draw bind its own again, even if it is the one
	// used before the bloom.
	cmd->last_pipeline = VK_NULL_HANDLE;
	// The full-screen pipelines carry a static viewport, so the dynamic one has to be set again;
	// the unset value forces that.
	cmd->depth_range = DEPTH_RANGE_UNSET;
	uint32_t end = 0;
	// Counts the sets in use from 0 up to the first empty slot or the size of the layout.
	while (end < vk.pipeline_layout_sets && cmd->descriptor_set.current[end])
		end++;
	if (end) {
		// Start and end mark the range to bind again, end included. With sets 0 to 2 in use and
		// end at 1, the range becomes 0 to 2; an end already further out is kept.
		cmd->descriptor_set.start = 0;
		if (cmd->descriptor_set.end < end - 1)
			cmd->descriptor_set.end = end - 1;
	}
	if (backEnd.mode2D)
		vk_update_mvp(nullptr);
}

// Applies bloom to the scene drawn so far and returns whether it did. On success the post-bloom
// pass is left open with the scene bindings marked for renewal, so drawing can go on over the
// result.
bool vk_bloom(void) {
	// Bloom runs once per frame, after a 3D view has been drawn, and not in the screen-map pass.
	// It needs the off-screen path because it samples the scene image.
	if (vk.renderPassIndex == RENDER_PASS_SCREENMAP || backEnd.bloomApplied || !backEnd.viewDrawn || !vk.fboActive)
		return false;
	// r_bloom is read every frame, but its images and passes exist only from a device made
	// with it: switched on later it waits for the next video restart.
	if (!vk.bloomActive || !vk.pipe_bloom_blend || !vk.bloom_image_descriptor[8])
		return false;

	// The scene's pass must end before its colour image can be sampled.
	vk_end_render_pass();
	vk_begin_bloom_extract_render_pass();
	vk_draw_fullscreen(vk.pipe_bloom_extract, vk.pipeline_layout_post_process, &vk.color_descriptor, 1);
	vk_end_render_pass();

	// The order matters: step i samples image i, which the step before it has produced; image 0
	// comes from the extraction.
	for (int i = 0; i < NUM_BLUR_PASSES; i++) {
		vk_begin_blur_render_pass(i);
		vk_draw_fullscreen(vk.pipe_blur[i], vk.pipeline_layout_post_process, &vk.bloom_image_descriptor[i], 1);
		vk_end_render_pass();
	}

	vk_begin_post_bloom_render_pass();
	// Images 2, 4, 6 and 8 are the ones that follow each vertical step, so each level goes in
	// blurred both ways; the odd ones are half-finished.
	const VkDescriptorSet levels[4] = {vk.bloom_image_descriptor[2], vk.bloom_image_descriptor[4],
	                                   vk.bloom_image_descriptor[6], vk.bloom_image_descriptor[8]};
	vk_draw_fullscreen(vk.pipe_bloom_blend, vk.pipeline_layout_blend, levels, 4);

	vk_restore_scene_bindings();
	// Makes the call at the end of the frame do nothing when bloom was already applied earlier in
	// it.
	backEnd.bloomApplied = true;
	return true;
}

// Finishes an off-screen frame in a fixed order: bloom, capture, gamma. Capture and gamma both
// sample the scene's colour image, so bloom has to be in it first. The last pass begun here is
// still open on return.
void vk_post_process_frame_end(void) {
	if (!vk.fboActive)
		return;
	// The result is ignored: false may simply mean that bloom was applied earlier in the frame.
	if (r_bloom->integer)
		vk_bloom();

	if (backEnd.captureRequest && vk.capture.image && vk.pipe_capture) {
		// Ends whichever pass is open, the scene's or the post-bloom one.
		vk_end_render_pass();
		// The render size in vk is switched to the capture's along with the pass, so the two stay
		// in step.
		vk.renderWidth = (uint32_t)captureWidth;
		vk.renderHeight = (uint32_t)captureHeight;
		vk_begin_render_pass(vk.render_pass.capture, vk.framebuffers.capture, false, (uint32_t)captureWidth,
		                     (uint32_t)captureHeight);
		vk_draw_fullscreen(vk.pipe_capture, vk.pipeline_layout_post_process, &vk.color_descriptor, 1);
	}

	// Without an acquired swapchain image there is nothing to present into; a requested capture
	// has still been made above.
	if (vk.frame_image == FRAME_IMAGE_ACQUIRED && vk.pipe_gamma) {
		vk_end_render_pass();
		vk.renderWidth = (uint32_t)vk.windowWidth;
		vk.renderHeight = (uint32_t)vk.windowHeight;
		vk.renderScaleX = vk.renderScaleY = 1.0f;
		// The framebuffer is no larger than the swapchain images of a window made smaller.
		uint32_t width = (uint32_t)vk.windowWidth, height = (uint32_t)vk.windowHeight;
		// The render area may not exceed the framebuffer: a window width of 1920 over swapchain
		// images 1280 wide is cut to 1280.
		if (width > vk.swapchain_extent.width)
			width = vk.swapchain_extent.width;
		if (height > vk.swapchain_extent.height)
			height = vk.swapchain_extent.height;
		vk_begin_render_pass(vk.render_pass.gamma, vk.framebuffers.gamma[vk.swapchain_image_index], false, width,
		                     height);
		vk_draw_fullscreen(vk.pipe_gamma, vk.pipeline_layout_post_process, &vk.color_descriptor, 1);
	}
}

// ---- Read-back ------------------------------------------------------------------------------------

void vk_convert_pixels(const byte *src, VkDeviceSize rowPitch, VkFormat format, uint32_t width, uint32_t height,
                       byte *out) {
	// These formats store blue where the loop expects red, so the first and third bytes are
	// swapped at the end of each pixel.
	const bool blueFirst = format == VK_FORMAT_B4G4R4A4_UNORM_PACK16 || format == VK_FORMAT_B8G8R8A8_UNORM ||
	                       format == VK_FORMAT_B8G8R8A8_SNORM || format == VK_FORMAT_B8G8R8A8_UINT ||
	                       format == VK_FORMAT_B8G8R8A8_SINT || format == VK_FORMAT_B8G8R8A8_SRGB;
	// Source row 0 goes to the last output row: with a height of 480 it lands in row 479. The
	// output must hold width * height * 3 bytes, with no padding between rows.
	for (uint32_t r = 0; r < height; r++) {
		// The pitch may be larger than the pixels of a row, so each row starts from the pitch and
		// not from where the last one ended.
		const byte *s = src + (size_t)r * (size_t)rowPitch;
		byte *d = out + (size_t)(height - 1 - r) * width * 3;
		for (uint32_t x = 0; x < width; x++, d += 3) {
			// Each 16-bit word holds four bits per channel, blue highest and alpha lowest.
			// Multiplying by 16 widens them, so 15 becomes 240. The word 0xF840 gives 240, 128, 64
			// here and 64, 128, 240 as red, green, blue after the swap.
			if (format == VK_FORMAT_B4G4R4A4_UNORM_PACK16) {
				const unsigned word = (unsigned)s[0] | (unsigned)s[1] << 8;
				d[0] = (byte)((word >> 12 & 15) * 16);
				d[1] = (byte)((word >> 8 & 15) * 16);
				d[2] = (byte)((word >> 4 & 15) * 16);
				s += 2;
			} else if (format == VK_FORMAT_R16G16B16A16_UNORM) {
				// Takes the high byte of each little-endian 16-bit channel, so 0xABCD becomes
				// 0xAB; alpha is skipped.
				d[0] = s[1];
				d[1] = s[3];
				d[2] = s[5];
				s += 8;
			} else {
				// Any other format is read as four bytes per pixel, with the fourth dropped.
				d[0] = s[0];
				d[1] = s[1];
				d[2] = s[2];
				s += 4;
			}
			if (blueFirst) {
				const byte t = d[0];
				d[0] = d[2];
				d[2] = t;
			}
		}
	}
}

// Copies the finished image into buffer as packed three-byte pixels, so the buffer needs width *
// height * 3 bytes. It works through a temporary image that is created and freed within the call,
// and it blocks until the data is there.
void vk_read_pixels(byte *buffer, uint32_t width, uint32_t height) {
	// The frame must have finished on the device before its image is read. The timeout is in
	// nanoseconds and comes to 1000 seconds.
	const VkResult wait = yvkWaitForFences(vk.device, 1, &vk.cmd->rendering_finished_fence, VK_FALSE, 1000000000000ull);
	if (wait < 0)
		vk_fatal_result("yvkWaitForFences( vk.device, 1, &vk.cmd->rendering_finished_fence, VK_FALSE, 1e12 )", wait);

	VkImage srcImage;
	VkImageLayout srcLayout;
	VkAccessFlags srcAccess;
	// The source depends on how frames are drawn: the capture image if there is one, else the
	// off-screen colour image, else the swapchain image. Layout and access describe the state the
	// frame left that image in, and must match it for the transitions below.
	if (vk.fboActive && vk.capture.image) {
		srcImage = vk.capture.image;
		srcLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
		srcAccess = 0;
	} else if (vk.fboActive) {
		srcImage = vk.color_image;
		srcLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
		srcAccess = VK_ACCESS_SHADER_READ_BIT;
	} else {
		srcImage = vk.swapchain_images[vk.swapchain_image_index];
		srcLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
		srcAccess = VK_ACCESS_MEMORY_READ_BIT;
	}
	// The capture image is already in the transfer-source layout; the other two are moved there
	// and back.
	const bool transition = srcImage != vk.capture.image;

	VkImageCreateInfo desc = {};
	desc.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
	desc.imageType = VK_IMAGE_TYPE_2D;
	desc.format = vk.captureFormat;
	desc.extent = {width, height, 1};
	desc.mipLevels = 1;
	desc.arrayLayers = 1;
	desc.samples = VK_SAMPLE_COUNT_1_BIT;
	// Linear tiling lays the pixels out in rows that the host can address; with optimal tiling the
	// layout is up to the driver.
	desc.tiling = VK_IMAGE_TILING_LINEAR;
	desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
	desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	desc.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
	VkImage dstImage;
	VK_CHECK(yvkCreateImage( vk.device, &desc, NULL, &dstImage ));

	VkMemoryRequirements reqs;
	yvkGetImageMemoryRequirements(vk.device, dstImage, &reqs);
	const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
	// In order of preference: cached memory first, because the conversion reads byte by byte and
	// uncached reads are slow, and plain coherent memory as the last resort.
	const VkMemoryPropertyFlags tries[3] = {
		visible | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
		visible | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, visible | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT};
	int memoryType = -1;
	VkMemoryPropertyFlags found = 0;
	// Stops at the first match. The flags of the chosen type come back in found and decide below
	// whether the mapping must be invalidated.
	for (int i = 0; i < 3 && memoryType < 0; i++)
		memoryType = find_memory_type2(reqs.memoryTypeBits, tries[i], &found);
	if (memoryType < 0)
		ri.Error(ERR_FATAL, "%s(): failed to find matching memory type for image capture", "vk_read_pixels");
	VkMemoryAllocateInfo alloc_info = {};
	alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
	alloc_info.allocationSize = reqs.size;
	alloc_info.memoryTypeIndex = (uint32_t)memoryType;
	VkDeviceMemory memory;
	VK_CHECK(yvkAllocateMemory(vk.device, &alloc_info, NULL, &memory));
	VK_CHECK(yvkBindImageMemory(vk.device, dstImage, memory, 0));

	VkCommandBuffer cb = begin_command_buffer();
	if (transition) {
		record_image_layout_transition(cb, srcImage, VK_IMAGE_ASPECT_COLOR_BIT, srcAccess, srcLayout,
		                               VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
	}
	// Starting from the undefined layout discards the old contents, which is fine since the
	// transfer writes the whole image.
	record_image_layout_transition(cb, dstImage, VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED,
	                               VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
	const VkImageSubresourceLayers layers = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
	// A blit converts between formats, while a copy moves the raw bits and so needs a source whose
	// texels match the capture format. Source and destination have the same size, so the nearest
	// filter does not resample.
	if (vk.blitEnabled) {
		VkImageBlit region = {};
		region.srcSubresource = layers;
		region.srcOffsets[1] = {(int32_t)width, (int32_t)height, 1};
		region.dstSubresource = layers;
		region.dstOffsets[1] = {(int32_t)width, (int32_t)height, 1};
		yvkCmdBlitImage(cb, srcImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dstImage,
		                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
	} else {
		VkImageCopy region = {};
		region.srcSubresource = layers;
		region.dstSubresource = layers;
		region.extent = {width, height, 1};
		yvkCmdCopyImage(cb, srcImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dstImage,
		                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
	}
	// The host reads the copy only after this wait.
	record_image_layout_transition(cb, dstImage, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
	                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_HOST_READ_BIT,
	                               VK_IMAGE_LAYOUT_GENERAL);
	// The mapped memory is read straight after this, so the commands must have completed when the
	// call returns.
	end_command_buffer(cb);

	const VkImageSubresource subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
	VkSubresourceLayout layout;
	// The driver chooses the offset and row pitch of a linear image, so they have to be asked for
	// and cannot be worked out from the width.
	yvkGetImageSubresourceLayout(vk.device, dstImage, &subresource, &layout);
	byte *data;
	VK_CHECK(yvkMapMemory( vk.device, memory, 0, VK_WHOLE_SIZE, 0, (void**)&data ));
	// Without coherent memory the host's cache may hold stale bytes until the range is
	// invalidated.
	if (!(found & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)) {
		VkMappedMemoryRange range = {};
		range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
		range.memory = memory;
		range.size = VK_WHOLE_SIZE;
		VK_CHECK(yvkInvalidateMappedMemoryRanges( vk.device, 1, &range ));
	}
	vk_convert_pixels(data + layout.offset, layout.rowPitch, vk.captureFormat, width, height, buffer);
	yvkUnmapMemory(vk.device, memory);
	// The image goes before the memory it is bound to.
	yvkDestroyImage(vk.device, dstImage, NULL);
	yvkFreeMemory(vk.device, memory, NULL);

	// Puts the source back into the layout and access it was found in, because the frame code goes
	// on using it on that assumption.
	if (transition) {
		cb = begin_command_buffer();
		record_image_layout_transition(cb, srcImage, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_TRANSFER_READ_BIT,
		                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, srcAccess, srcLayout);
		end_command_buffer(cb);
	}
}

// The seam's read-back: the finished image at width x height whatever x and y say (the
// capture image holds just the picture), in a temporary block with the pixels 16-byte
// aligned after *offset free bytes.
byte *RB_ReadPixels(int x, int y, int width, int height, size_t *offset, int *padding, int lineAlign) {
	(void)x;
	(void)y;
	(void)lineAlign;
	// The block's size and the position of the pixels inside it come from R_ReadPixelsBlock; the
	// conversion must start at the offset it reports.
	byte *buffer = R_ReadPixelsBlock(width, height, offset);
	vk_read_pixels(buffer + *offset, (uint32_t)width, (uint32_t)height);
	*padding = 0;
	// The caller receives the start of the block, not of the pixels, and has to add *offset. Rows
	// follow each other directly whatever lineAlign asks for: a width of 101 gives rows of 303
	// bytes and a padding of 0.
	return buffer;
}

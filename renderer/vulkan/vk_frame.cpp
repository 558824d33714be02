// vk_frame.cpp: one frame recorded into a device command buffer, submitted and presented.
// The frame begin takes the next of the two frame records once the previous frame was
// submitted (waiting for that record's fence, so the device works on at most two frames),
// a swapchain image and the first render pass; draws go through the binding functions
// below, each with a cache in the record so that an unchanged pipeline, index buffer,
// descriptor set or viewport is not bound again; the frame end submits and presents.
//
// A frame may end without being submitted: when a geometry-buffer write did not fit (the
// buffers are made larger and the next frame draws), or when no swapchain image could be
// acquired in time. Such a frame keeps its record, so the next begin uses it again, and
// an image it did acquire.

#include "renderer/vulkan/tr_vbo.h"
#include "renderer/vulkan/vk.h"

// ---- Frame begin and end ---------------------------------------------------------------------------

// Frames are taken from the swapchain while the window shows; while it is minimised with
// the off-screen path nothing is acquired or presented, and the image index moves on.
static void vk_acquire_image(void) {
	if (vk.fboActive && ri.CL_IsMinimized()) {
		vk.swapchain_image_index = (vk.swapchain_image_index + 1) % vk.swapchain_image_count;
		vk.frame_image = FRAME_IMAGE_MINIMIZED;
		return;
	}
	for (int attempt = 0;; attempt++) {
		const VkResult result = yvkAcquireNextImageKHR(vk.device, vk.swapchain, 2000000000ull, vk.cmd->image_acquired,
		                                               VK_NULL_HANDLE, &vk.swapchain_image_index);
		if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
			vk.frame_image = FRAME_IMAGE_ACQUIRED;
			vk.cmd->acquire_pending = true;
			return;
		}
		if (result == VK_ERROR_OUT_OF_DATE_KHR && attempt == 0) {
			// New semaphores and fences: the record in hand keeps its place as this frame's.
			vk_restart_swapchain("vk_begin_frame");
			vk.cmd->fence_pending = 0;
			continue;
		}
		if (result < 0 && result != VK_ERROR_OUT_OF_DATE_KHR)
			ri.Error(ERR_FATAL, "vkAcquireNextImageKHR returned %s", vk_result_string(result));
		// No image within the time-out (or out of date again): nothing signals the record's
		// semaphore, so this frame must not be submitted waiting on it.
		ri.Printf(PRINT_DEVELOPER, "vk_begin_frame: no swapchain image (%s), frame skipped\n", vk_result_string(result));
		vk.frame_image = FRAME_IMAGE_MISSING;
		return;
	}
}

// Whether the list at commands, after its buffer selections, starts with a view that
// begins the screen-map pass.
static bool vk_starts_in_screenmap(const void *commands) {
	const byte *p = (const byte *)commands;
	if (!p)
		return false;
	while (*(const int *)p == CMD_SELECT_BUFFER)
		p += R_CommandSize(sizeof(selectBufferCommand_t));
	if (*(const int *)p != CMD_DRAW_VIEW)
		return false;
	return ((const drawViewCommand_t *)p)->refdef.needScreenMap != 0;
}

void vk_begin_frame(const void *commands) {
	if (vk.frame_started++ > 0)
		return;

	if (vk.cmd->fence_pending) {
		vk.cmd = &vk.tess[vk.cmd_index];
		vk.cmd->fence_pending = 0;
		vk.cmd_index = (vk.cmd_index + 1) % NUM_COMMAND_BUFFERS;
		// Every result but success is fatal: a time-out means the device stopped working.
		const VkResult result =
		    yvkWaitForFences(vk.device, 1, &vk.cmd->rendering_finished_fence, VK_FALSE, 10000000000ull);
		if (result != VK_SUCCESS)
			vk_fatal_result("yvkWaitForFences( vk.device, 1, &vk.cmd->rendering_finished_fence, VK_FALSE, 1e10 )", result);
	}
	if (vk.frame_image == FRAME_IMAGE_NONE)
		vk_acquire_image();

	VK_CHECK(yvkResetFences( vk.device, 1, &vk.cmd->rendering_finished_fence ));
	VkCommandBufferBeginInfo begin_info = {};
	begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
	begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
	VK_CHECK(yvkBeginCommandBuffer( vk.cmd->command_buffer, &begin_info ));

	if ((int)vk.cmd->vertex_buffer_offset > vk.stats.vertexBufferMax)
		vk.stats.vertexBufferMax = (int)vk.cmd->vertex_buffer_offset;
	if (vk.stats.pushSize > vk.stats.pushSizeMax)
		vk.stats.pushSizeMax = vk.stats.pushSize;

	vk.cmd->last_pipeline = VK_NULL_HANDLE;
	backEnd.screenMapReady = false;

	if (vk_starts_in_screenmap(commands) && vk.framebuffers.screenmap)
		vk_begin_screenmap_render_pass();
	else
		vk_begin_main_render_pass();

	vkCmd_t *cmd = vk.cmd;
	cmd->uniform_read_offset = 0;
	cmd->vertex_buffer_offset = 0;
	memset(cmd->buf_offset, 0, sizeof(cmd->buf_offset));
	memset(cmd->vbo_offset, 0, sizeof(cmd->vbo_offset));
	cmd->bind_first = cmd->bind_count = 0;
	cmd->curr_index_buffer = VK_NULL_HANDLE;
	cmd->curr_index_offset = 0;
	memset(cmd->descriptor_set.current, 0, sizeof(cmd->descriptor_set.current));
	cmd->descriptor_set.offset[0] = cmd->descriptor_set.offset[1] = 0;
	cmd->descriptor_set.start = ~0u;
	cmd->descriptor_set.end = 0;

	// Every set a pipeline may read holds something valid: the flare storage and this
	// record's uniform block, and white for texture units no stage binds.
	vk_update_descriptor(0, vk.storage.descriptor);
	vk_update_descriptor(1, cmd->uniform_descriptor);
	if (tr.whiteImage && tr.whiteImage->descriptor) {
		vk_update_descriptor(2, tr.whiteImage->descriptor);
		vk_update_descriptor(3, tr.whiteImage->descriptor);
		if (vk.pipeline_layout_sets > 5)
			vk_update_descriptor(4, tr.whiteImage->descriptor);
	}
	vk.stats.pushSize = 0;
}

void vk_discard_frame(void) {
	if (!vk.frame_started)
		return;
	vk.frame_started = 0;
	// A recording command buffer may be reset as it stands (its pool allows it).
	VK_CHECK(yvkResetCommandBuffer( vk.cmd->command_buffer, 0 ));
	if (vk.frame_image != FRAME_IMAGE_ACQUIRED)
		vk.frame_image = FRAME_IMAGE_NONE;
}

// A frame that is not submitted: its record and an acquired image serve the next frame.
static void vk_drop_frame(void) {
	yvkCmdEndRenderPass(vk.cmd->command_buffer);
	VK_CHECK(yvkEndCommandBuffer( vk.cmd->command_buffer ));
	VK_CHECK(yvkResetCommandBuffer( vk.cmd->command_buffer, 0 ));
	if (vk.frame_image != FRAME_IMAGE_ACQUIRED)
		vk.frame_image = FRAME_IMAGE_NONE;
}

static void vk_present(void) {
	VkPresentInfoKHR present_info = {};
	present_info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
	present_info.waitSemaphoreCount = 1;
	present_info.pWaitSemaphores = &vk.cmd->rendering_finished;
	present_info.swapchainCount = 1;
	present_info.pSwapchains = &vk.swapchain;
	present_info.pImageIndices = &vk.swapchain_image_index;
	const VkResult result = yvkQueuePresentKHR(vk.queue, &present_info);
	if (result == VK_ERROR_DEVICE_LOST) {
		// Nothing can be drawn on a lost device: the program ends with the reason shown.
		ri.Error(ERR_FATAL, "vkQueuePresentKHR: device lost");
	}
	if (result == VK_ERROR_OUT_OF_DATE_KHR)
		vk_restart_swapchain("vk_end_frame");
	else if (result < 0)
		ri.Error(ERR_FATAL, "vkQueuePresentKHR returned %s", vk_result_string(result));
}

void vk_end_frame(void) {
	if (!vk.frame_started)
		return;
	vk.frame_started = 0;

	if (vk.geometry_buffer_size_new) {
		vk_drop_frame();
		vk_resize_geometry_buffers();
		return;
	}
	if (vk.frame_image == FRAME_IMAGE_MISSING) {
		vk_drop_frame();
		return;
	}
	vk_post_process_frame_end();

	yvkCmdEndRenderPass(vk.cmd->command_buffer);
	VK_CHECK(yvkEndCommandBuffer( vk.cmd->command_buffer ));

	const bool present = vk.frame_image == FRAME_IMAGE_ACQUIRED;
	const VkPipelineStageFlags wait_dst_stage_mask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
	VkSubmitInfo submit_info = {};
	submit_info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
	submit_info.commandBufferCount = 1;
	submit_info.pCommandBuffers = &vk.cmd->command_buffer;
	if (vk.cmd->acquire_pending) {
		submit_info.waitSemaphoreCount = 1;
		submit_info.pWaitSemaphores = &vk.cmd->image_acquired;
		submit_info.pWaitDstStageMask = &wait_dst_stage_mask;
	}
	if (present) {
		submit_info.signalSemaphoreCount = 1;
		submit_info.pSignalSemaphores = &vk.cmd->rendering_finished;
	}
	VK_CHECK(yvkQueueSubmit( vk.queue, 1, &submit_info, vk.cmd->rendering_finished_fence ));
	vk.cmd->acquire_pending = false;
	vk.cmd->fence_pending = 1;
	vk.frame_image = FRAME_IMAGE_NONE;

	backEnd.msec = ri.Milliseconds() - backEnd.frameStartTime;

	if (present)
		vk_present();
}

// ---- Render passes -------------------------------------------------------------------------------

static void vk_begin_pass(VkRenderPass pass, VkFramebuffer framebuffer, bool clear, uint32_t width, uint32_t height,
                          uint32_t areaWidth, uint32_t areaHeight) {
	vk.renderWidth = width;
	vk.renderHeight = height;
	vk.renderScaleX = (float)width / (float)glConfig.vidWidth;
	vk.renderScaleY = (float)height / (float)glConfig.vidHeight;
	vk.renderAreaWidth = areaWidth < width ? areaWidth : width;
	vk.renderAreaHeight = areaHeight < height ? areaHeight : height;
	vk_begin_render_pass(pass, framebuffer, clear, vk.renderAreaWidth, vk.renderAreaHeight);
}

void vk_begin_main_render_pass(void) {
	vk.renderPassIndex = RENDER_PASS_MAIN;
	const uint32_t width = (uint32_t)glConfig.vidWidth, height = (uint32_t)glConfig.vidHeight;
	// Without the off-screen path the pass draws into the swapchain image, which a window
	// made smaller since the device was made has smaller.
	vk_begin_pass(vk.render_pass.main, vk.framebuffers.main[vk.swapchain_image_index], true, width, height,
	              vk.framebuffers.main_width, vk.framebuffers.main_height);
	vk.renderScaleX = vk.renderScaleY = 1.0f;
}

void vk_begin_post_bloom_render_pass(void) {
	vk.renderPassIndex = RENDER_PASS_POST_BLOOM;
	const uint32_t width = (uint32_t)glConfig.vidWidth, height = (uint32_t)glConfig.vidHeight;
	vk_begin_pass(vk.render_pass.post_bloom, vk.framebuffers.main[vk.swapchain_image_index], false, width, height,
	              vk.framebuffers.main_width, vk.framebuffers.main_height);
	vk.renderScaleX = vk.renderScaleY = 1.0f;
}

void vk_begin_bloom_extract_render_pass(void) {
	const uint32_t width = (uint32_t)glConfig.vidWidth, height = (uint32_t)glConfig.vidHeight;
	vk_begin_pass(vk.render_pass.bloom_extract, vk.framebuffers.bloom_extract, false, width, height, width, height);
	vk.renderScaleX = vk.renderScaleY = 1.0f;
}

void vk_begin_blur_render_pass(int index) {
	if (index < 0 || index >= NUM_BLUR_PASSES)
		ri.Error(ERR_FATAL, "vk_begin_blur_render_pass: bad index %i", index);
	uint32_t width = (uint32_t)glConfig.vidWidth / (2u << (index / 2));
	uint32_t height = (uint32_t)glConfig.vidHeight / (2u << (index / 2));
	width = width ? width : 1;
	height = height ? height : 1;
	vk_begin_pass(vk.render_pass.blur[index], vk.framebuffers.blur[index], false, width, height, width, height);
	vk.renderScaleX = vk.renderScaleY = 1.0f;
}

void vk_begin_screenmap_render_pass(void) {
	record_image_layout_transition(vk.cmd->command_buffer, vk.screenMap.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0,
	                               VK_IMAGE_LAYOUT_UNDEFINED, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
	                               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	vk.renderPassIndex = RENDER_PASS_SCREENMAP;
	const uint32_t width = (uint32_t)vk.screenMapWidth, height = (uint32_t)vk.screenMapHeight;
	vk_begin_pass(vk.render_pass.screenmap, vk.framebuffers.screenmap, true, width, height, width, height);
}

void vk_end_render_pass(void) {
	yvkCmdEndRenderPass(vk.cmd->command_buffer);
}

// ---- Viewport, scissor, clears ------------------------------------------------------------------------

static int vk_clamp_int(int64_t v, int64_t lo, int64_t hi) {
	return (int)(v < lo ? lo : v > hi ? hi : v);
}

// A float of a view record as pixels: truncated, NaN as 0, within what a rectangle can hold.
static int vk_pixels(float v) {
	if (!(v == v))
		return 0;
	if (v > 1e8f)
		return 100000000;
	if (v < -1e8f)
		return -100000000;
	return (int)v;
}

void get_viewport_rect(VkRect2D *r) {
	if (backEnd.mode2D) {
		r->offset = {0, 0};
		r->extent = {vk.renderWidth, vk.renderHeight};
		return;
	}
	const viewParams_t &v = backEnd.viewParams;
	const int x = vk_pixels((float)v.viewportX * vk.renderScaleX);
	const int y = vk_pixels((float)vk.renderHeight - (float)(v.viewportY + (int64_t)v.viewportHeight) * vk.renderScaleY);
	const int width = vk_pixels((float)v.viewportWidth * vk.renderScaleX);
	const int height = vk_pixels((float)v.viewportHeight * vk.renderScaleY);
	r->offset = {x, y};
	r->extent = {(uint32_t)(width > 0 ? width : 0), (uint32_t)(height > 0 ? height : 0)};
}

void get_scissor_rect(VkRect2D *r) {
	const viewParams_t &v = backEnd.viewParams;
	int64_t x, y, width, height;
	if (!backEnd.mode2D && v.portalView) {
		x = v.scissorX;
		y = (int64_t)glConfig.vidHeight - v.scissorY - v.scissorHeight;
		width = v.scissorWidth;
		height = v.scissorHeight;
	} else {
		VkRect2D viewport;
		get_viewport_rect(&viewport);
		x = viewport.offset.x;
		y = viewport.offset.y;
		width = viewport.extent.width;
		height = viewport.extent.height;
	}
	if (x < 0)
		x = 0;
	if (y < 0)
		y = 0;
	if (x + width > glConfig.vidWidth)
		width = glConfig.vidWidth - x;
	if (y + height > glConfig.vidHeight)
		height = glConfig.vidHeight - y;
	r->offset = {vk_clamp_int(x, 0, glConfig.vidWidth), vk_clamp_int(y, 0, glConfig.vidHeight)};
	r->extent = {(uint32_t)vk_clamp_int(width, 0, glConfig.vidWidth), (uint32_t)vk_clamp_int(height, 0, glConfig.vidHeight)};
}

// The scissor inside the begun pass's render area, as a clear must be; false when empty.
static bool vk_clear_rect(VkClearRect *rect) {
	VkRect2D r;
	get_scissor_rect(&r);
	const uint32_t x = (uint32_t)r.offset.x, y = (uint32_t)r.offset.y;
	if (x >= vk.renderAreaWidth || y >= vk.renderAreaHeight)
		return false;
	if (r.extent.width > vk.renderAreaWidth - x)
		r.extent.width = vk.renderAreaWidth - x;
	if (r.extent.height > vk.renderAreaHeight - y)
		r.extent.height = vk.renderAreaHeight - y;
	if (!r.extent.width || !r.extent.height)
		return false;
	rect->rect = r;
	rect->baseArrayLayer = 0;
	rect->layerCount = 1;
	return true;
}

void vk_clear_color(const float color[4]) {
	if (!vk.active)
		return;
	VkClearAttachment attachment = {};
	attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
	attachment.colorAttachment = 0;
	for (int i = 0; i < 4; i++)
		attachment.clearValue.color.float32[i] = color[i];
	VkClearRect rect;
	if (vk_clear_rect(&rect))
		yvkCmdClearAttachments(vk.cmd->command_buffer, 1, &attachment, 1, &rect);
}

void vk_clear_depth(bool clear_stencil) {
	if (!vk.active || !vk_world.dirty_depth_attachment)
		return;
	VkClearAttachment attachment = {};
	attachment.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
	if (clear_stencil)
		attachment.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
	attachment.clearValue.depthStencil.depth = 0.0f;  // reversed: 0 is the far end
	attachment.clearValue.depthStencil.stencil = 0;
	VkClearRect rect;
	if (vk_clear_rect(&rect))
		yvkCmdClearAttachments(vk.cmd->command_buffer, 1, &attachment, 1, &rect);
}

// ---- The matrix -------------------------------------------------------------------------------------

void vk_update_mvp(const float *m) {
	float mvp[16];
	if (m) {
		memcpy(mvp, m, sizeof(mvp));
	} else if (backEnd.mode2D) {
		memset(mvp, 0, sizeof(mvp));
		mvp[0] = 2.0f / (float)glConfig.vidWidth;
		mvp[5] = 2.0f / (float)glConfig.vidHeight;
		mvp[12] = -1.0f;
		mvp[13] = -1.0f;
		mvp[14] = 1.0f;
		mvp[15] = 1.0f;
	} else {
		// Vulkan's y points down: the projection's y is turned over.
		float proj[16];
		memcpy(proj, backEnd.viewParams.projectionMatrix, sizeof(proj));
		proj[5] = -proj[5];
		myGlMultMatrix(vk_world.modelview_transform, proj, mvp);
	}
	yvkCmdPushConstants(vk.cmd->command_buffer, vk.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(mvp), mvp);
	vk.stats.pushSize += (int)sizeof(mvp);
}

// ---- Indexes and vertex arrays ---------------------------------------------------------------------

VkDeviceSize vk_tess_index(uint32_t count, const void *indexes) {
	vkCmd_t *cmd = vk.cmd;
	const VkDeviceSize length = (VkDeviceSize)count * sizeof(uint32_t);
	VkDeviceSize position;
	// Every write is a multiple of 4 bytes long, so the offset suits 32-bit indexes.
	const VkDeviceSize needed = vk_stream_fit(cmd->vertex_buffer_offset, length, vk.geometry_buffer_size, 4, &position);
	if (needed) {
		if (needed > vk.geometry_buffer_size_new)
			vk.geometry_buffer_size_new = needed;
		return ~(VkDeviceSize)0;
	}
	memcpy(cmd->vertex_buffer_ptr + position, indexes, (size_t)length);
	cmd->vertex_buffer_offset = position + length;
	return position;
}

void vk_bind_index_buffer(VkBuffer buffer, VkDeviceSize offset) {
	vkCmd_t *cmd = vk.cmd;
	if (cmd->curr_index_buffer == buffer && cmd->curr_index_offset == offset)
		return;
	yvkCmdBindIndexBuffer(cmd->command_buffer, buffer, offset, VK_INDEX_TYPE_UINT32);
	cmd->curr_index_buffer = buffer;
	cmd->curr_index_offset = offset;
}

void vk_bind_index_ext(uint32_t count, const uint32_t *indexes) {
	const VkDeviceSize offset = vk_tess_index(count, indexes);
	if (offset == ~(VkDeviceSize)0) {
		vk.cmd->num_indexes = 0;
		return;
	}
	vk_bind_index_buffer(vk.cmd->vertex_buffer, offset);
	vk.cmd->num_indexes = count;
}

void vk_bind_index(void) {
	if (tess.vboIndex) {
		vk.cmd->num_indexes = 0;  // the static buffer draws its own index ranges
		return;
	}
	vk_bind_index_ext((uint32_t)tess.numIndexes, tess.indexes);
}

// A batch drawn from the static world buffer: the shader's positions and normals and the
// current stage's colours and coordinates, at their offsets in the buffer. Bindings inside
// the range that are not flagged keep their offsets (a stage whose colours equal the
// previous stage's reads the earlier ones).
static void vk_bind_static_geometry(uint32_t flags) {
	vkCmd_t *cmd = vk.cmd;
	const renderShader_t *shader = tess.shader;
	const int stageNum = (unsigned)tess.vboStage < (unsigned)MAX_SHADER_STAGES ? tess.vboStage : 0;
	const renderStage_t *stage = tess.stages ? tess.stages[stageNum] : nullptr;
	int first = -1, last = -1;
	auto set = [&](int binding, int offset) {
		cmd->vbo_offset[binding] = (VkDeviceSize)(offset > 0 ? offset : 0);
		if (first < 0)
			first = binding;
		last = binding;
	};
	if (flags & VINPUT_POSITION)
		set(0, shader->vboPositionOffset);
	if ((flags & VINPUT_COLOR) && stage)
		set(1, stage->vboColorOffset);
	for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++) {
		if ((flags & (VINPUT_TEXCOORD0 << t)) && stage)
			set(2 + t, stage->vboTexOffset[t]);
	}
	if (flags & VINPUT_NORMAL)
		set(5, shader->vboNormalOffset);
	if (first < 0 || !vk.vbo.vertex_buffer)
		return;
	VkBuffer buffers[NUM_VERTEX_BINDINGS];
	for (VkBuffer &b : buffers)
		b = vk.vbo.vertex_buffer;
	yvkCmdBindVertexBuffers(cmd->command_buffer, (uint32_t)first, (uint32_t)(last - first + 1), buffers,
	                        &cmd->vbo_offset[first]);
}

void vk_bind_geometry(uint32_t flags) {
	if (!(flags & 0x3F))
		return;
	vkCmd_t *cmd = vk.cmd;
	cmd->bind_count = 0;
	if (tess.vboIndex) {
		vk_bind_static_geometry(flags);
		return;
	}
	const uint32_t count = (uint32_t)tess.numVertexes;
	if (flags & VINPUT_POSITION)
		vk_bind_attr(0, sizeof(tess.xyz[0]), tess.xyz, count);
	if (flags & VINPUT_COLOR)
		vk_bind_attr(1, sizeof(tess.colors[0]), tess.colors, count);
	for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++) {
		if (flags & (VINPUT_TEXCOORD0 << t)) {
			const void *coords = tess.texCoordPtr[t] ? (const void *)tess.texCoordPtr[t] : (const void *)tess.texCoords;
			vk_bind_attr(2 + t, sizeof(float[2]), coords, count);
		}
	}
	if (flags & VINPUT_NORMAL)
		vk_bind_attr(5, sizeof(tess.normal[0]), tess.normal, count);
	if (!cmd->bind_count)
		return;
	VkBuffer buffers[NUM_VERTEX_BINDINGS];
	for (VkBuffer &b : buffers)
		b = cmd->vertex_buffer;
	yvkCmdBindVertexBuffers(cmd->command_buffer, cmd->bind_first, cmd->bind_count, buffers,
	                        &cmd->buf_offset[cmd->bind_first]);
}

// ---- Descriptor sets -------------------------------------------------------------------------------

void vk_reset_descriptor(int index) {
	vk.cmd->descriptor_set.current[index] = VK_NULL_HANDLE;
}

void vk_update_descriptor(int index, VkDescriptorSet descriptor) {
	if ((unsigned)index >= vk.pipeline_layout_sets || !descriptor)
		return;
	auto &sets = vk.cmd->descriptor_set;
	if (sets.current[index] == descriptor)
		return;
	sets.current[index] = descriptor;
	if ((uint32_t)index < sets.start)
		sets.start = (uint32_t)index;
	if ((uint32_t)index > sets.end)
		sets.end = (uint32_t)index;
}

void vk_update_descriptor_offset(int index, uint32_t offset) {
	if (index == 0 || index == 1)
		vk.cmd->descriptor_set.offset[index] = offset;
}

void vk_bind_descriptor_sets(void) {
	auto &sets = vk.cmd->descriptor_set;
	if (sets.start == ~0u)
		return;
	uint32_t offsets[2], count = 0;
	for (uint32_t i = sets.start; i <= sets.end && i < 2; i++)
		offsets[count++] = sets.offset[i];
	yvkCmdBindDescriptorSets(vk.cmd->command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vk.pipeline_layout, sets.start,
	                         sets.end - sets.start + 1, &sets.current[sets.start], count, offsets);
	sets.start = ~0u;
	sets.end = 0;
}

// ---- Drawing -------------------------------------------------------------------------------------

static const float depth_ranges[DEPTH_RANGE_UNSET][2] = {
	{0.0f, 1.0f},  // normal
	{1.0f, 1.0f},  // nearest
	{0.0f, 0.0f},  // farthest
	{0.6f, 1.0f},  // weapon
};

void vk_draw_geometry(int pipeline, int depth_range, bool indexed) {
	if (vk.geometry_buffer_size_new)
		return;  // this frame is dropped; its draws would read what was not written
	vkCmd_t *cmd = vk.cmd;
	vk_bind_descriptor_sets();

	const VkPipeline vkpipe = vk_gen_pipeline(pipeline);
	if (!vkpipe)
		return;
	if (vkpipe != cmd->last_pipeline) {
		yvkCmdBindPipeline(cmd->command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vkpipe);
		cmd->last_pipeline = vkpipe;
	}

	if (depth_range != cmd->depth_range) {
		cmd->depth_range = depth_range;
		VkRect2D scissor;
		get_scissor_rect(&scissor);
		yvkCmdSetScissor(cmd->command_buffer, 0, 1, &scissor);
		VkRect2D r;
		get_viewport_rect(&r);
		VkViewport viewport;
		viewport.x = (float)r.offset.x;
		viewport.y = (float)r.offset.y;
		viewport.width = (float)(r.extent.width ? r.extent.width : 1);
		viewport.height = (float)(r.extent.height ? r.extent.height : 1);
		const bool known = depth_range >= DEPTH_RANGE_NORMAL && depth_range < DEPTH_RANGE_UNSET;
		viewport.minDepth = known ? depth_ranges[depth_range][0] : 0.0f;
		viewport.maxDepth = known ? depth_ranges[depth_range][1] : 1.0f;
		yvkCmdSetViewport(cmd->command_buffer, 0, 1, &viewport);
	}

	if (tess.vboIndex) {
		VBO_RenderIBOItems();
	} else if (indexed) {
		if (cmd->num_indexes)
			yvkCmdDrawIndexed(cmd->command_buffer, cmd->num_indexes, 1, 0, 0, 0);
	} else if (tess.numVertexes > 0) {
		yvkCmdDraw(cmd->command_buffer, (uint32_t)tess.numVertexes, 1, 0, 0);
	}

	vkPipelineDef_t def;
	vk_get_pipeline_def(pipeline, &def);
	if (def.state_bits & GLS_DEPTHMASK_TRUE)
		vk_world.dirty_depth_attachment = 1;
}

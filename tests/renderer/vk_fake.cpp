/*
 * Stands in for a Vulkan device by pointing the renderer's yvk entry points at functions that run
 * in ordinary memory. Binding calls overwrite g_bound, and a draw call turns that snapshot into a
 * Draw by following buffer handles through g_buffers to the bytes in g_memory. Results pass
 * through the global state: tests script outcomes into it and read calls, draws and clears back
 * out. Start must run before anything else here that touches the device record, and Stop ends the
 * run by dropping buffers, images and shader memory together. The renderer's globals (vk, tr,
 * tess, ri) are shared with the code under test, so only one device can exist at a time.
 */
#include "vk_fake.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

namespace vkfake {

State state;

namespace {

// ---- Cvars -----------------------------------------------------------------------------------------

struct FakeCvar {
	const char *name;
	const char *initial;
	// Address of the renderer's own global pointer; SetCvar makes that pointer refer to cv below.
	cvar_t **slot;
	cvar_t cv;
	// Storage behind cv.string. Text over 63 characters is cut here, though the numbers are parsed
	// from the full text.
	char value[64];
};

// What the frame, batch and execution code and pipeline creation read, at the table's
// defaults.
FakeCvar g_cvars[] = {
	{"r_clear", "0", &r_clear, {}, {}},
	{"r_clearColor", "0x101010", &r_clearColor, {}, {}},
	{"r_showImages", "0", &r_showImages, {}, {}},
	{"r_teleporterFlash", "0", &r_teleporterFlash, {}, {}},
	{"r_debugSurface", "0", &r_debugSurface, {}, {}},
	{"r_noBind", "0", &r_noBind, {}, {}},
	{"r_debugSort", "0", &r_debugSort, {}, {}},
	{"r_showTris", "0", &r_showTris, {}, {}},
	{"r_showNormals", "0", &r_showNormals, {}, {}},
	{"r_lightmap", "0", &r_lightmap, {}, {}},
	{"r_dlightMode", "1", &r_dlightMode, {}, {}},
	{"r_dlightBacks", "1", &r_dlightBacks, {}, {}},
	{"r_bloom", "0", &r_bloom, {}, {}},
	{"r_speeds", "0", &r_speeds, {}, {}},
	{"r_mergeLightmaps", "1", &r_mergeLightmaps, {}, {}},
	{"r_gamma", "1", &r_gamma, {}, {}},
	{"r_intensity", "1", &r_intensity, {}, {}},
	{"cg_shadows", "1", &cg_shadows, {}, {}},
	{"r_offsetFactor", "-1", &r_offsetFactor, {}, {}},
	{"r_offsetUnits", "-2", &r_offsetUnits, {}, {}},
	{"r_ext_alpha_to_coverage", "0", &r_ext_alpha_to_coverage, {}, {}},
	{"r_fbo", "0", &r_fbo, {}, {}},
	{"r_vertexLight", "0", &r_vertexLight, {}, {}},
	{"r_detailTextures", "1", &r_detailTextures, {}, {}},
	{"r_ext_multitexture", "1", &r_ext_multitexture, {}, {}},
	{"r_vbo", "1", &r_vbo, {}, {}},
	{"r_lodCurveError", "250", &r_lodCurveError, {}, {}},
	{"r_fastSky", "0", &r_fastSky, {}, {}},
	{"r_showSky", "0", &r_showSky, {}, {}},
	{"r_drawSun", "0", &r_drawSun, {}, {}},
	{"r_noCull", "0", &r_noCull, {}, {}},
	{"r_drawSkyFloor", "1", &r_drawSkyFloor, {}, {}},
	{"r_flares", "1", &r_flares, {}, {}},
	{"r_flareSize", "40", &r_flareSize, {}, {}},
	{"r_flareFade", "10", &r_flareFade, {}, {}},
	{"r_flareCoeff", "150", &r_flareCoeff, {}, {}},
	{"r_railWidth", "16", &r_railWidth, {}, {}},
	{"r_railCoreWidth", "6", &r_railCoreWidth, {}, {}},
	{"r_railSegmentLength", "32", &r_railSegmentLength, {}, {}},
};

// ---- Handles and memory -----------------------------------------------------------------------------

uint64_t g_nextHandle = 0x1000;
// Handles come from a counter that starts above zero and is not rewound by Start or Stop. None
// equals VK_NULL_HANDLE, and one kept from an earlier device does not match a new one.
template <typename T>
T NewHandle() {
	return (T)(uintptr_t)(g_nextHandle++);
}

// One device allocation. The vector gets its size once, in AllocateMemory, and must not be resized
// later, because MapMemory hands out pointers into it.
struct Memory {
	std::vector<byte> bytes;
};
std::map<uint64_t, std::unique_ptr<Memory>> g_memory;
// A buffer is a window onto a Memory block. Until BindBufferMemory runs, memory is 0, which is no
// key in g_memory, so BufferBytes finds nothing.
struct BufferInfo {
	VkDeviceSize size;
	uint64_t memory;
	VkDeviceSize offset;
};
std::map<uint64_t, BufferInfo> g_buffers;

// Resolves a buffer range to host memory, or returns null when the buffer is unknown, unbound or
// too short. For a 1024-byte buffer bound at 256 in a 4096-byte block, offset 512 and length 256
// give start 768 and pass; length 600 ends at 1112 in the buffer and gives null.
const byte *BufferBytes(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize length) {
	auto b = g_buffers.find((uint64_t)buffer);
	if (b == g_buffers.end())
		return nullptr;
	auto m = g_memory.find(b->second.memory);
	if (m == g_memory.end())
		return nullptr;
	const VkDeviceSize start = b->second.offset + offset;
	// Both limits count: a block can be larger than one buffer placed in it, so staying inside the
	// block does not prove the range belongs to this buffer.
	if (start + length > m->second->bytes.size() || offset + length > b->second.size)
		return nullptr;
	return m->second->bytes.data() + start;
}

// What is bound in the command buffer being recorded.
struct Bound {
	VkPipeline pipeline = VK_NULL_HANDLE;
	VkBuffer indexBuffer = VK_NULL_HANDLE;
	VkDeviceSize indexOffset = 0;
	VkBuffer vertexBuffers[NUM_VERTEX_BINDINGS] = {};
	VkDeviceSize vertexOffsets[NUM_VERTEX_BINDINGS] = {};
	std::array<VkDescriptorSet, MAX_DESCRIPTOR_SETS> sets = {};
	// One offset each for sets 0 and 1; CmdBindDescriptorSets fills them.
	std::array<uint32_t, 2> dynamicOffsets = {};
	std::array<float, 16> mvp = {};
	VkViewport viewport = {};
	VkRect2D scissor = {};
} g_bound;

// A deque, since tr.images and the shaders hold pointers to these elements and adding at the end
// of a deque does not move the existing ones.
std::deque<renderImage_t> g_images;
// vk.framebuffers.main points at this vector's data, so its size must not change while the device
// is in use.
std::vector<VkFramebuffer> g_mainFramebuffers;

// ---- The stand-ins -------------------------------------------------------------------------------------

VKAPI_ATTR VkResult VKAPI_CALL AcquireNextImage(VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore semaphore, VkFence,
                                                uint32_t *index) {
	VkResult result = VK_SUCCESS;
	// A scripted result serves one call; an empty script means success.
	if (!state.acquireResults.empty()) {
		result = state.acquireResults.front();
		state.acquireResults.pop_front();
	}
	// Logged before the result is looked at, so failed acquires show up in the call list too.
	state.calls.push_back(std::string("acquire ") + (semaphore ? "semaphore" : "none"));
	// Not every non-negative code brings an image: VK_SUBOPTIMAL_KHR does, while VK_TIMEOUT and
	// VK_NOT_READY do not. In those two cases and on errors, *index is left untouched and the
	// image counter stays where it was.
	if (result >= 0 && result != VK_TIMEOUT && result != VK_NOT_READY) {
		*index = state.acquireImage;
		// Cycles 0, 1, 2, 0; the 3 has to agree with the swapchain_image_count set in Start.
		state.acquireImage = (state.acquireImage + 1) % 3;
	}
	return result;
}

VKAPI_ATTR VkResult VKAPI_CALL WaitForFences(VkDevice, uint32_t, const VkFence *, VkBool32, uint64_t timeout) {
	state.calls.push_back("wait " + std::to_string(timeout));
	// Unlike the acquire and present scripts this is not a queue: the same result comes back until
	// the test changes it.
	return state.fenceResult;
}

VKAPI_ATTR VkResult VKAPI_CALL ResetFences(VkDevice, uint32_t, const VkFence *) {
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL BeginCommandBuffer(VkCommandBuffer, const VkCommandBufferBeginInfo *) {
	state.calls.push_back("begin");
	// A Vulkan command buffer inherits no bindings from the one before it. Clearing them here
	// makes a forgotten bind appear as a null handle in the recorded draw instead of being hidden
	// by the previous frame.
	g_bound = Bound();
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL EndCommandBuffer(VkCommandBuffer) {
	state.calls.push_back("end");
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL ResetCommandBuffer(VkCommandBuffer, VkCommandBufferResetFlags) {
	state.calls.push_back("reset");
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue, uint32_t, const VkSubmitInfo *info, VkFence fence) {
	// Only submits that carry a fence are logged, with the semaphore counts of the first
	// VkSubmitInfo: one wait and one signal give "submit 1 1". A submit without a fence succeeds
	// without an entry.
	if (fence)
		state.calls.push_back("submit " + std::to_string(info->waitSemaphoreCount) + " " +
		                      std::to_string(info->signalSemaphoreCount));
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL QueuePresent(VkQueue, const VkPresentInfoKHR *info) {
	state.calls.push_back("present " + std::to_string(info->pImageIndices[0]));
	VkResult result = VK_SUCCESS;
	// Works as in AcquireNextImage: one scripted result per call, then success.
	if (!state.presentResults.empty()) {
		result = state.presentResults.front();
		state.presentResults.pop_front();
	}
	return result;
}

VKAPI_ATTR VkResult VKAPI_CALL Succeed(VkDevice) {
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL QueueWaitIdle(VkQueue) {
	return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL CmdBeginRenderPass(VkCommandBuffer, const VkRenderPassBeginInfo *info, VkSubpassContents) {
	// The pass is recognised by comparing handles with those Start stored in vk.render_pass; the
	// post_bloom pass therefore reads as "other".
	const char *name = info->renderPass == vk.render_pass.screenmap ? "screenmap"
	                   : info->renderPass == vk.render_pass.main    ? "main"
	                                                                : "other";
	// Gives text such as "pass main 640x480 clear"; the last word appears only when clear values
	// were supplied.
	state.calls.push_back(std::string("pass ") + name + " " + std::to_string(info->renderArea.extent.width) + "x" +
	                      std::to_string(info->renderArea.extent.height) + (info->clearValueCount ? " clear" : ""));
}

VKAPI_ATTR void VKAPI_CALL CmdEndRenderPass(VkCommandBuffer) {
	state.calls.push_back("end pass");
}

// Nothing to order: copies and draws read memory at the moment they are recorded.
VKAPI_ATTR void VKAPI_CALL CmdPipelineBarrier(VkCommandBuffer, VkPipelineStageFlags, VkPipelineStageFlags,
                                              VkDependencyFlags, uint32_t, const VkMemoryBarrier *, uint32_t,
                                              const VkBufferMemoryBarrier *, uint32_t, const VkImageMemoryBarrier *) {
}

VKAPI_ATTR void VKAPI_CALL CmdClearAttachments(VkCommandBuffer, uint32_t count, const VkClearAttachment *attachments,
                                               uint32_t, const VkClearRect *rects) {
	// One record per attachment, all with the first rectangle, so the caller must pass at least
	// one.
	for (uint32_t i = 0; i < count; i++)
		state.clears.push_back({attachments[i].aspectMask, attachments[i].clearValue, rects[0].rect});
}

VKAPI_ATTR void VKAPI_CALL CmdPushConstants(VkCommandBuffer, VkPipelineLayout, VkShaderStageFlags, uint32_t offset,
                                            uint32_t size, const void *data) {
	state.pushes++;
	// 64 bytes at offset 0 are the sixteen floats of the matrix. Other pushes raise the counter
	// but leave the stored matrix alone.
	if (offset == 0 && size == 64)
		memcpy(g_bound.mvp.data(), data, 64);
}

// The index type is not kept, because RecordDraw reads 32-bit indexes throughout.
VKAPI_ATTR void VKAPI_CALL CmdBindIndexBuffer(VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset, VkIndexType) {
	state.indexBinds++;
	g_bound.indexBuffer = buffer;
	g_bound.indexOffset = offset;
}

VKAPI_ATTR void VKAPI_CALL CmdBindVertexBuffers(VkCommandBuffer, uint32_t first, uint32_t count, const VkBuffer *buffers,
                                                const VkDeviceSize *offsets) {
	// The range is logged as the caller gave it, even if the loop below drops bindings past the
	// end of the array.
	state.vertexBinds.push_back({first, count});
	for (uint32_t i = 0; i < count && first + i < NUM_VERTEX_BINDINGS; i++) {
		g_bound.vertexBuffers[first + i] = buffers[i];
		g_bound.vertexOffsets[first + i] = offsets[i];
	}
}

VKAPI_ATTR void VKAPI_CALL CmdBindDescriptorSets(VkCommandBuffer, VkPipelineBindPoint, VkPipelineLayout, uint32_t first,
                                                 uint32_t count, const VkDescriptorSet *sets, uint32_t offsetCount,
                                                 const uint32_t *offsets) {
	state.setBinds++;
	// Counts the offsets consumed, apart from the set index. Binding sets 0 to 2 with offsets
	// {256, 512} gives set 0 the 256 and set 1 the 512, and set 2 takes none. Starting at set 1
	// with one offset puts it in slot 1. When the offsets run out, a slot keeps its earlier value.
	uint32_t o = 0;
	for (uint32_t i = 0; i < count && first + i < MAX_DESCRIPTOR_SETS; i++) {
		g_bound.sets[first + i] = sets[i];
		if (first + i < 2 && o < offsetCount)
			g_bound.dynamicOffsets[first + i] = offsets[o++];
	}
}

VKAPI_ATTR void VKAPI_CALL CmdBindPipeline(VkCommandBuffer, VkPipelineBindPoint, VkPipeline pipeline) {
	state.pipelineBinds++;
	g_bound.pipeline = pipeline;
}

VKAPI_ATTR void VKAPI_CALL CmdSetViewport(VkCommandBuffer, uint32_t, uint32_t, const VkViewport *viewport) {
	state.viewportSets++;
	g_bound.viewport = *viewport;
}

VKAPI_ATTR void VKAPI_CALL CmdSetScissor(VkCommandBuffer, uint32_t, uint32_t, const VkRect2D *scissor) {
	state.scissorSets++;
	g_bound.scissor = *scissor;
}

// A draw as the device would see it: the bound state and the data its bindings point at.
void RecordDraw(bool indexed, uint32_t count, uint32_t firstIndex = 0) {
	// Everything is copied into the Draw at once. The geometry buffer can be rewritten or freed
	// later without changing what a test sees.
	Draw d;
	d.pipeline = PipelineIndex(g_bound.pipeline);
	// Taken from the renderer's own idea of the current pass, not from what CmdBeginRenderPass was
	// given.
	d.pass = vk.renderPassIndex;
	d.indexed = indexed;
	d.count = count;
	d.sets = g_bound.sets;
	d.dynamicOffsets = g_bound.dynamicOffsets;
	d.mvp = g_bound.mvp;
	d.viewport = g_bound.viewport;
	d.scissor = g_bound.scissor;
	// For an indexed draw the count starts at 0 and grows from the indexes; if these cannot be
	// read it stays 0 and the vertex arrays end up empty.
	d.vertexes = indexed ? 0 : count;
	if (indexed) {
		// With the index buffer bound at 4096 and firstIndex 6, reading starts at 4096 + 6 * 4 =
		// 4120.
		if (const byte *p = BufferBytes(g_bound.indexBuffer, g_bound.indexOffset + (VkDeviceSize)firstIndex * 4,
		                                (VkDeviceSize)count * 4)) {
			d.indexes.resize(count);
			memcpy(d.indexes.data(), p, (size_t)count * 4);
			// The highest index decides how many vertexes to fetch: {0, 1, 2, 2, 1, 3} gives 4.
			for (uint32_t i : d.indexes)
				d.vertexes = i + 1 > d.vertexes ? i + 1 : d.vertexes;
		}
	}
	// Bindings 0 to 2 of the vertexes read (only what the draw's buffers hold).
	auto read = [&](int binding, size_t stride, auto &out) {
		// An unbound binding leaves its array empty, which a test can tell apart from data that is
		// all zero.
		if (!g_bound.vertexBuffers[binding])
			return;
		// All or nothing: if the buffer cannot supply the whole range, the array stays empty. Four
		// positions at a stride of 16 need 64 bytes from the bound offset.
		if (const byte *p = BufferBytes(g_bound.vertexBuffers[binding], g_bound.vertexOffsets[binding],
		                                (VkDeviceSize)d.vertexes * stride)) {
			out.resize(d.vertexes);
			memcpy(out.data(), p, (size_t)d.vertexes * stride);
		}
	};
	// The strides must equal the element sizes in Draw, as the bytes are copied straight in: four
	// floats, four bytes and two floats.
	read(0, 16, d.positions);
	read(1, 4, d.colors);
	read(2, 8, d.tc0);
	state.draws.push_back(std::move(d));
}

VKAPI_ATTR void VKAPI_CALL CmdDraw(VkCommandBuffer, uint32_t count, uint32_t, uint32_t, uint32_t) {
	// The first vertex and the instance arguments are ignored; reading starts at the bound vertex
	// offsets.
	RecordDraw(false, count);
}

VKAPI_ATTR void VKAPI_CALL CmdDrawIndexed(VkCommandBuffer, uint32_t count, uint32_t, uint32_t firstIndex, int32_t,
                                          uint32_t) {
	RecordDraw(true, count, firstIndex);
}

// One-shot command buffers (the static world buffer's upload): copies happen at once.
VKAPI_ATTR VkResult VKAPI_CALL AllocateCommandBuffers(VkDevice, const VkCommandBufferAllocateInfo *info,
                                                      VkCommandBuffer *buffers) {
	for (uint32_t i = 0; i < info->commandBufferCount; i++)
		buffers[i] = NewHandle<VkCommandBuffer>();
	return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL FreeCommandBuffers(VkDevice, VkCommandPool, uint32_t, const VkCommandBuffer *) {
}

// The copy takes place while the command is recorded, not at submit, so the source must already
// hold its data by then.
VKAPI_ATTR void VKAPI_CALL CmdCopyBuffer(VkCommandBuffer, VkBuffer src, VkBuffer dst, uint32_t count,
                                         const VkBufferCopy *regions) {
	state.calls.push_back("copy buffer");
	for (uint32_t i = 0; i < count; i++) {
		const byte *from = BufferBytes(src, regions[i].srcOffset, regions[i].size);
		// BufferBytes returns const for its readers. The storage underneath is an ordinary vector,
		// so casting the const away to write is valid.
		byte *to = (byte *)BufferBytes(dst, regions[i].dstOffset, regions[i].size);
		// A region that does not fit either buffer is skipped whole, leaving the destination as it
		// was.
		if (from && to)
			memcpy(to, from, (size_t)regions[i].size);
	}
}

// Mapped pointers lead straight into the Memory block, so there is nothing to write back.
VKAPI_ATTR void VKAPI_CALL UnmapMemory(VkDevice, VkDeviceMemory) {
}

VKAPI_ATTR VkResult VKAPI_CALL CreateGraphicsPipelines(VkDevice, VkPipelineCache, uint32_t count,
                                                       const VkGraphicsPipelineCreateInfo *, const VkAllocationCallbacks *,
                                                       VkPipeline *pipelines) {
	// The create infos are not examined; a pipeline is no more than a distinct handle, which
	// PipelineIndex later finds in the registry.
	for (uint32_t i = 0; i < count; i++)
		pipelines[i] = NewHandle<VkPipeline>();
	return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyPipeline(VkDevice, VkPipeline, const VkAllocationCallbacks *) {
}

VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice, const VkBufferCreateInfo *info, const VkAllocationCallbacks *,
                                            VkBuffer *buffer) {
	*buffer = NewHandle<VkBuffer>();
	g_buffers[(uint64_t)*buffer] = {info->size, 0, 0};
	return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyBuffer(VkDevice, VkBuffer buffer, const VkAllocationCallbacks *) {
	// Only the buffer's entry goes; the memory it was bound to lives until FreeMemory or Stop.
	g_buffers.erase((uint64_t)buffer);
}

VKAPI_ATTR void VKAPI_CALL GetBufferMemoryRequirements(VkDevice, VkBuffer buffer, VkMemoryRequirements *reqs) {
	reqs->size = g_buffers[(uint64_t)buffer].size;
	reqs->alignment = 256;
	// Bit 0 alone: the buffer accepts memory type 0, the single type GetMemoryProperties reports.
	reqs->memoryTypeBits = 1;
}

VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice, const VkMemoryAllocateInfo *info, const VkAllocationCallbacks *,
                                              VkDeviceMemory *memory) {
	*memory = NewHandle<VkDeviceMemory>();
	auto m = std::make_unique<Memory>();
	// Zero-filled, so bytes that were never written read the same on each run.
	m->bytes.assign((size_t)info->allocationSize, 0);
	g_memory[(uint64_t)*memory] = std::move(m);
	return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL FreeMemory(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks *) {
	g_memory.erase((uint64_t)memory);
}

// Returns a pointer into the live block, so what the renderer writes through it is visible to the
// next draw without a flush. An unknown handle makes at() throw.
VKAPI_ATTR VkResult VKAPI_CALL MapMemory(VkDevice, VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize,
                                         VkMemoryMapFlags, void **data) {
	*data = g_memory.at((uint64_t)memory)->bytes.data() + offset;
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL BindBufferMemory(VkDevice, VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize offset) {
	g_buffers[(uint64_t)buffer].memory = (uint64_t)memory;
	g_buffers[(uint64_t)buffer].offset = offset;
	return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL GetMemoryProperties(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties *props) {
	memset(props, 0, sizeof(*props));
	props->memoryTypeCount = 1;
	// The one type carries all three properties, so a search for device-local, host-visible or
	// coherent memory ends at type 0.
	props->memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
	                                      VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
	props->memoryHeapCount = 1;
	// 1 GiB, for reporting only; AllocateMemory does not count against it.
	props->memoryHeaps[0].size = 1ull << 30;
}

// Descriptor contents are not modelled. Tests tell sets apart by their handles.
VKAPI_ATTR void VKAPI_CALL UpdateDescriptorSets(VkDevice, uint32_t, const VkWriteDescriptorSet *, uint32_t,
                                                const VkCopyDescriptorSet *) {
}

// ---- Imports ---------------------------------------------------------------------------------------

int FakeMilliseconds(void) {
	// Time stands still unless a test changes state.clock, so timing in the code under test is
	// repeatable.
	return state.clock;
}

bool FakeMinimized(void) {
	return state.minimized;
}

void FakeDebugSurface(void (*drawPoly)(int color, int numPoints, float *points)) {
	// Points are packed as x, y, z, so 12 floats make 4 points.
	for (auto &poly : state.debugPolygons)
		drawPoly(poly.first, (int)(poly.second.size() / 3), poly.second.data());
}

void *FakeTempAlloc(int size) {
	// At least one byte is requested, so a size of zero or less still yields a real block that
	// FakeTempFree can release.
	return calloc(1, size > 0 ? (size_t)size : 1);
}

void FakeTempFree(void *p) {
	free(p);
}

// Blocks of 64-bit words, which keeps them aligned for records holding pointers. The deque leaves
// earlier blocks in place as new ones arrive, and Stop frees them all.
std::deque<std::vector<uint64_t>> g_hunk;

void *FakeHunkAlloc(int size, ha_pref) {
	// Rounds up to whole words, with a spare one for exact multiples: 20 bytes give 20 / 8 + 1 = 3
	// words, and 16 bytes also give 3. The words start at zero.
	g_hunk.emplace_back((size_t)(size > 0 ? size : 1) / 8 + 1, 0);
	return g_hunk.back().data();
}

}  // namespace

// The name must match exactly, including case. The value is copied, so the caller's string may be
// temporary.
void SetCvar(const char *name, const char *value) {
	for (FakeCvar &c : g_cvars) {
		if (strcmp(c.name, name))
			continue;
		snprintf(c.value, sizeof(c.value), "%s", value);
		c.cv.name = const_cast<char *>(c.name);
		c.cv.string = c.value;
		// atoi reads decimal only: "0x101010" gives integer 0, while cv.string keeps the full
		// text.
		c.cv.integer = atoi(value);
		c.cv.value = (float)atof(value);
		*c.slot = &c.cv;
		return;
	}
	abort();  // a cvar the fake does not hold
}

void AddTri(void *surface) {
	const Tri *t = (const Tri *)surface;
	RB_CheckOverflow(3, 3);
	// Read after the overflow check, in case that call flushes the batch and changes the count.
	const int n = tess.numVertexes;
	for (int i = 0; i < 3; i++) {
		VectorCopy(t->xyz[i], tess.xyz[n + i]);
		tess.xyz[n + i][3] = 1;
		VectorCopy(t->normal, tess.normal[n + i]);
		tess.texCoords[n + i][0] = (float)i;
		tess.texCoords[n + i][1] = 0;
		memset(tess.vertexColors[n + i], 255, 4);
		// Indexes count from the start of the batch, not of the triangle: with six vertexes
		// already there, this one adds 6, 7 and 8.
		tess.indexes[tess.numIndexes + i] = (uint32_t)(n + i);
	}
	// The batch gathers the light bits of all its triangles; they are not kept per surface.
	tess.dlightBits |= t->dlightBits;
	// The counters move only after the loop, which uses the old values as its base.
	tess.numVertexes += 3;
	tess.numIndexes += 3;
}

// Searches the registry for the record owning the handle. A record holds several handles, and any
// of them gives the same index, so tests can compare pipelines without regard to the variant
// bound.
int PipelineIndex(VkPipeline pipeline) {
	// Ruled out first, because a null handle would match a slot that has not been created yet.
	if (!pipeline)
		return -1;
	for (int i = 0; i < vk.pipelines_count; i++) {
		for (VkPipeline p : vk.pipelines[i].pipeline) {
			if (p == pipeline)
				return i;
		}
	}
	return -1;
}

// Enters the image in tr.images just as a loaded one would be, with index equal to its position
// there. The name is not copied and must outlive the image; a string literal will do.
renderImage_t *Image(const char *name) {
	g_images.emplace_back();
	renderImage_t *image = &g_images.back();
	memset(image, 0, sizeof(*image));
	image->name = const_cast<char *>(name);
	image->fileName = image->name;
	image->width = image->height = image->uploadWidth = image->uploadHeight = 8;
	image->format = IMAGE_FORMAT_RGBA8;
	image->index = tr.numImages;
	// A handle of its own for each image lets a test see from a draw's sets which image was bound.
	image->descriptor = NewHandle<VkDescriptorSet>();
	tr.images[tr.numImages++] = image;
	return image;
}

// Builds the shader in the globals shader and stages, as the script parser does, then has
// FinishShader turn them into a permanent record. Stages beyond MAX_SHADER_STAGES are dropped.
renderShader_t *Finish(const char *name, const std::vector<renderStage_t> &stageList, float sort, bool mapLoading) {
	InitShader(name, -1);
	shader.sort = sort;
	for (size_t i = 0; i < stageList.size() && i < (size_t)MAX_SHADER_STAGES; i++) {
		// The struct assignment below would replace this pointer with the caller's, so the one
		// already in the slot is saved and put back.
		texMod_t *mods = stages[i].bundle[0].texMods;
		stages[i] = stageList[i];
		stages[i].bundle[0].texMods = mods;
	}
	// The permanent records go to the fake's own blocks (kept until Stop).
	void *(*hunkAlloc)(int, ha_pref) = ri.Hunk_Alloc;
	ri.Hunk_Alloc = FakeHunkAlloc;
	// Both the allocator and this flag are borrowed for the FinishShader call alone; restoring
	// them keeps the fixture's settings intact for whatever runs next.
	const bool loading = tr.mapLoading;
	tr.mapLoading = mapLoading;
	renderShader_t *sh = FinishShader();
	tr.mapLoading = loading;
	ri.Hunk_Alloc = hunkAlloc;
	return sh;
}

// The stage is a local, which is fine because Finish copies it into stages before returning.
renderShader_t *Shader(const char *name, renderImage_t *image, unsigned stateBits, float sort, int rgbGen, int alphaGen) {
	renderStage_t stage;
	memset(&stage, 0, sizeof(stage));
	stage.active = 1;
	stage.bundle[0].images[0] = image;
	stage.bundle[0].numImages = 1;
	stage.bundle[0].tcGen = TCGEN_TEXTURE;
	stage.rgbGen = rgbGen;
	stage.alphaGen = alphaGen;
	stage.stateBits = stateBits;
	return Finish(name, {stage}, sort);
}

// g_bound is left alone, so a test can call this in the middle of a command buffer and the next
// draw still has its bindings.
void Forget() {
	state.calls.clear();
	state.draws.clear();
	state.clears.clear();
	state.viewportSets = state.scissorSets = state.pipelineBinds = state.indexBinds = state.setBinds = 0;
	state.pushes = 0;
	state.vertexBinds.clear();
}

void InitCvars() {
	for (FakeCvar &c : g_cvars)
		SetCvar(c.name, c.initial);
}

void Start(int width, int height, bool offscreen, VkDeviceSize geometryBytes) {
	state = State();
	InitCvars();

	ri.Milliseconds = FakeMilliseconds;
	ri.CL_IsMinimized = FakeMinimized;
	ri.CM_DrawDebugSurface = FakeDebugSurface;
	// A fixture that supplies its own temp allocator keeps it. The two hooks are set as a pair so
	// that memory is freed by the partner of whatever allocated it.
	if (!ri.Hunk_AllocateTempMemory) {
		ri.Hunk_AllocateTempMemory = FakeTempAlloc;
		ri.Hunk_FreeTempMemory = FakeTempFree;
	}

	yvkAcquireNextImageKHR = AcquireNextImage;
	yvkWaitForFences = WaitForFences;
	yvkResetFences = ResetFences;
	yvkBeginCommandBuffer = BeginCommandBuffer;
	yvkEndCommandBuffer = EndCommandBuffer;
	yvkResetCommandBuffer = ResetCommandBuffer;
	yvkQueueSubmit = QueueSubmit;
	yvkQueuePresentKHR = QueuePresent;
	yvkDeviceWaitIdle = Succeed;
	yvkQueueWaitIdle = QueueWaitIdle;
	yvkCmdBeginRenderPass = CmdBeginRenderPass;
	yvkCmdEndRenderPass = CmdEndRenderPass;
	yvkCmdPipelineBarrier = CmdPipelineBarrier;
	yvkCmdClearAttachments = CmdClearAttachments;
	yvkCmdPushConstants = CmdPushConstants;
	yvkCmdBindIndexBuffer = CmdBindIndexBuffer;
	yvkCmdBindVertexBuffers = CmdBindVertexBuffers;
	yvkCmdBindDescriptorSets = CmdBindDescriptorSets;
	yvkCmdBindPipeline = CmdBindPipeline;
	yvkCmdSetViewport = CmdSetViewport;
	yvkCmdSetScissor = CmdSetScissor;
	yvkCmdDraw = CmdDraw;
	yvkCmdDrawIndexed = CmdDrawIndexed;
	yvkAllocateCommandBuffers = AllocateCommandBuffers;
	yvkFreeCommandBuffers = FreeCommandBuffers;
	yvkCmdCopyBuffer = CmdCopyBuffer;
	yvkUnmapMemory = UnmapMemory;
	yvkCreateGraphicsPipelines = CreateGraphicsPipelines;
	yvkDestroyPipeline = DestroyPipeline;
	yvkCreateBuffer = CreateBuffer;
	yvkDestroyBuffer = DestroyBuffer;
	yvkGetBufferMemoryRequirements = GetBufferMemoryRequirements;
	yvkAllocateMemory = AllocateMemory;
	yvkFreeMemory = FreeMemory;
	yvkMapMemory = MapMemory;
	yvkBindBufferMemory = BindBufferMemory;
	yvkGetPhysicalDeviceMemoryProperties = GetMemoryProperties;
	yvkUpdateDescriptorSets = UpdateDescriptorSets;

	memset(&vk, 0, sizeof(vk));
	memset(&vk_world, 0, sizeof(vk_world));
	memset(&tr, 0, sizeof(tr));
	memset(&backEnd, 0, sizeof(backEnd));
	memset(&tess, 0, sizeof(tess));
	memset(&glState, 0, sizeof(glState));
	// Not left at zero, so the state does not begin by claiming that cull mode 0 is already set.
	glState.faceCulling = -1;
	memset(&glConfig, 0, sizeof(glConfig));
	glConfig.vidWidth = width;
	glConfig.vidHeight = height;
	glConfig.numTextureUnits = 8;
	glConfig.maxTextureSize = 2048;

	vk.device = NewHandle<VkDevice>();
	vk.queue = NewHandle<VkQueue>();
	vk.swapchain = NewHandle<VkSwapchainKHR>();
	vk.swapchain_image_count = 3;
	vk.fboActive = offscreen;
	vk.msaaSamples = vk.screenMapSamples = VK_SAMPLE_COUNT_1_BIT;
	vk.maxBoundDescriptorSets = 8;
	vk.pipeline_layout_sets = MAX_DESCRIPTOR_SETS;
	vk.uniform_alignment = 256;
	vk.uniform_item_size = 256;
	vk.pipeline_layout = NewHandle<VkPipelineLayout>();
	vk.pipelineCache = NewHandle<VkPipelineCache>();
	vk.render_pass.main = NewHandle<VkRenderPass>();
	vk.render_pass.post_bloom = NewHandle<VkRenderPass>();
	vk.render_pass.screenmap = NewHandle<VkRenderPass>();
// Expanded once for each entry of VK_SHADER_MODULES, so a module added to that list gets its
// handle with no change here.
#define VK_FAKE_MODULE(name) vk.modules.name = NewHandle<VkShaderModule>();
	VK_SHADER_MODULES(VK_FAKE_MODULE)
#undef VK_FAKE_MODULE
	g_mainFramebuffers.assign(3, VK_NULL_HANDLE);
	// Off-screen, the first entry gets a new handle and the other two repeat it, as one target
	// serves all swapchain images. Otherwise each image has its own. The loop must reach entry 0
	// first for the copies to be valid.
	for (VkFramebuffer &f : g_mainFramebuffers)
		f = offscreen && &f != &g_mainFramebuffers[0] ? g_mainFramebuffers[0] : NewHandle<VkFramebuffer>();
	vk.framebuffers.count = 3;
	vk.framebuffers.main = g_mainFramebuffers.data();
	vk.framebuffers.main_width = (uint32_t)width;
	vk.framebuffers.main_height = (uint32_t)height;
	// A sixteenth of the video size but at least 4: 640x480 gives 40x30, and a width of 48 gives 4
	// instead of 3.
	vk.screenMapWidth = width / 16 > 4 ? width / 16 : 4;
	vk.screenMapHeight = height / 16 > 4 ? height / 16 : 4;
	// Without the off-screen path these handles stay null from the memset above.
	if (offscreen) {
		vk.framebuffers.screenmap = NewHandle<VkFramebuffer>();
		vk.screenMap.color_image = NewHandle<VkImage>();
		vk.screenMap.color_descriptor = NewHandle<VkDescriptorSet>();
	}
	for (vkCmd_t &record : vk.tess) {
		record.command_buffer = NewHandle<VkCommandBuffer>();
		record.image_acquired = NewHandle<VkSemaphore>();
		record.rendering_finished = NewHandle<VkSemaphore>();
		record.rendering_finished_fence = NewHandle<VkFence>();
		record.fence_pending = 1;
		record.uniform_descriptor = NewHandle<VkDescriptorSet>();
	}
	vk.cmd = &vk.tess[0];
	vk.storage.descriptor = NewHandle<VkDescriptorSet>();
	vk_create_geometry_buffers(geometryBytes);
	vk_create_fixed_pipelines();
	// Taken right after the fixed pipelines are registered, so indexes below it are fixed and
	// those from it upwards were added later.
	vk.pipelines_fixed_count = vk.pipelines_count;
	vk.active = 1;

	tr.identityLight = 1.0f;
	tr.identityLightByte = 255;
	// tr was zeroed above, so these five take indexes 0 to 4 in this order, and images made by a
	// test start at 5.
	tr.defaultImage = Image("*default");
	tr.whiteImage = Image("*white");
	tr.blackImage = Image("*black");
	tr.dlightImage = Image("*dlight");
	tr.fogImage = Image("*fog");
	tr.registered = true;
	rb_facts.maxBoundDescriptorSets = (int)vk.maxBoundDescriptorSets;
	// Last, so that calls made during setup do not appear in what the test reads.
	Forget();
}

void Stop() {
	// Has to come first: it needs the handles in vk and the entry points, both of which are wiped
	// below.
	vk_release_geometry_buffers();
	memset(&vk, 0, sizeof(vk));
	memset(&tr, 0, sizeof(tr));
	// Pointers returned by Image, Finish and Shader are dead from here on, so tests must not carry
	// them over to another Start.
	g_images.clear();
	g_hunk.clear();
	g_memory.clear();
	g_buffers.clear();
	vk_clear_entry_points();
}

}  // namespace vkfake

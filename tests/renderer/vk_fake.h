// vk_fake.h: a made-up Vulkan device for the back end's frame code, with no driver: every
// entry point the frame, batch and command-execution code calls is a stand-in that keeps
// what was bound and records each draw with the data it would read (indexes, positions,
// colours and texture coordinates out of the geometry buffer, the bound sets, the pushed
// matrix, viewport, scissor and pass), every clear, and the frame calls in order
// ("acquire", "submit W S", "present", ...). Acquire, present and fence results can be
// scripted. Start() fills the device record, the front end's images and the cvars the back
// end reads, so RB_ExecuteRenderCommands runs on it as on a real device.
// Used by the Vulkan tests and the command-list fuzz target; one device at a time.
#pragma once

#include <vulkan/vulkan_core.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "renderer/vulkan/tr_backend.h"

namespace vkfake {

struct Draw {
	int pipeline = -1;          // registry index
	int pass = -1;              // vk.renderPassIndex when drawn
	bool indexed = false;
	uint32_t count = 0;         // indexes or vertexes drawn
	std::vector<uint32_t> indexes;
	uint32_t vertexes = 0;      // vertexes read: the highest index + 1, or count
	std::vector<std::array<float, 4>> positions;
	std::vector<std::array<uint8_t, 4>> colors;
	std::vector<std::array<float, 2>> tc0;
	std::array<VkDescriptorSet, MAX_DESCRIPTOR_SETS> sets = {};
	std::array<uint32_t, 2> dynamicOffsets = {};
	std::array<float, 16> mvp = {};
	VkViewport viewport = {};
	VkRect2D scissor = {};
};

struct Clear {
	VkImageAspectFlags aspect;
	VkClearValue value;
	VkRect2D rect;
};

struct State {
	std::vector<std::string> calls;  // frame-level calls in order
	std::vector<Draw> draws;
	std::vector<Clear> clears;
	int viewportSets = 0, scissorSets = 0, pipelineBinds = 0, indexBinds = 0, setBinds = 0, pushes = 0;
	std::vector<std::pair<uint32_t, uint32_t>> vertexBinds;  // first binding, count
	// Scripted results, taken in order; success once they run out.
	std::deque<VkResult> acquireResults, presentResults;
	VkResult fenceResult = VK_SUCCESS;
	bool minimized = false;
	int clock = 1000;               // import slot 2
	uint32_t acquireImage = 0;      // the index acquires hand out (advanced each time)
	// CM_DrawDebugSurface's polygons: colour bits and points.
	std::vector<std::pair<int, std::vector<float>>> debugPolygons;
};
extern State state;

// Points the cvars the back end reads at records of the renderer's defaults (Start does).
void InitCvars();
// Sets one of them.
void SetCvar(const char *name, const char *value);
// The fake device of a video size, with or without the off-screen path, and a geometry
// buffer of that many bytes for each frame record; the import slots the back end calls
// that the fixture leaves empty; the built-in images; the fixed pipelines registered.
void Start(int width, int height, bool offscreen, VkDeviceSize geometryBytes = 4 * 1024 * 1024);
// Frees what Start made.
void Stop();
// Empties the records (the scripts and settings stay).
void Forget();

// A built-in-style image record with a made-up descriptor (kept until Stop).
renderImage_t *Image(const char *name);
// A shader of these stages (their texture modifiers aside) at a sort class, finished by the
// front end's FinishShader (pipelines through the library, light stage, iterator) and
// entered into the sorted table, as a script's would be; mapLoading as while a map loads.
renderShader_t *Finish(const char *name, const std::vector<renderStage_t> &stages, float sort = 3.0f,
                       bool mapLoading = false);
// A shader of one stage drawing image with the given state bits and colour generators.
renderShader_t *Shader(const char *name, renderImage_t *image, unsigned stateBits, float sort = 3.0f,
                       int rgbGen = CGEN_VERTEX, int alphaGen = AGEN_VERTEX);

// The tests' surface (SK_POLY): one triangle with its vertexes' normal and light bits;
// AddTri is its handler (texture coordinates 0, 1, 2 along s; colours white).
struct Tri {
	surfaceKind_t kind = SK_POLY;
	float xyz[3][3] = {{0, 0, -10}, {1, 0, -10}, {0, 1, -10}};
	float normal[3] = {0, 0, 1};
	int dlightBits = 0;
};
void AddTri(void *surface);

// The registry index of a bound pipeline handle (-1 for none).
int PipelineIndex(VkPipeline pipeline);

}  // namespace vkfake

// Fuzzes create_pipeline through the pipeline registry with random keys, on one lavapipe
// device made once (the off-screen path with 4x multisampling and alpha to coverage, so
// that the screen-map, main and post-bloom pass kinds and every specialisation constant
// are reachable) under the Khronos validation layer. Each record of the input is a pass
// kind and a key, with small field values or (flag bit) whole 32-bit ones. A key may only
// make a pipeline or raise one of the registry's drop errors: a validation error, a crash
// or any other error aborts. Run under tools/with-xvfb.sh (the device needs a window).
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "keep_drivers.h"
#include "renderer/vulkan/vk.h"
#include "vk_host.h"

namespace {

jmp_buf g_inputFrame;
bool g_inInput;
SDL_Window *g_window;
PFN_vkGetInstanceProcAddr g_sdlGetProc;

struct FuzzCvar {
	const char *name, *value;
	cvar_t **slot;
	cvar_t cv;
};

// The settings the device code reads.
FuzzCvar g_cvars[] = {
	{"r_device", "-1", &r_device, {}},
	{"r_stencilBits", "8", &r_stencilBits, {}},
	{"r_fbo", "1", &r_fbo, {}},
	{"r_hdr", "1", &r_hdr, {}},
	{"r_ext_multisample", "4", &r_ext_multisample, {}},
	{"r_ext_supersample", "0", &r_ext_supersample, {}},
	{"r_bloom", "1", &r_bloom, {}},
	{"r_renderScale", "0", &r_renderScale, {}},
	{"r_renderWidth", "64", &r_renderWidth, {}},
	{"r_renderHeight", "64", &r_renderHeight, {}},
	{"r_ext_texture_filter_anisotropic", "1", &r_ext_texture_filter_anisotropic, {}},
	{"r_ext_max_anisotropy", "2", &r_ext_max_anisotropy, {}},
	{"r_ext_alpha_to_coverage", "1", &r_ext_alpha_to_coverage, {}},
	{"r_offsetFactor", "-1", &r_offsetFactor, {}},
	{"r_offsetUnits", "-2", &r_offsetUnits, {}},
	{"cg_shadows", "1", &cg_shadows, {}},
	{"r_dlightMode", "1", &r_dlightMode, {}},
	{"r_swapInterval", "0", nullptr, {}},
};

void FuzzPrintf(int, const char *, ...) {
}

[[noreturn]] void FuzzError(int level, const char *fmt, ...) {
	char msg[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	// Only the registry's refusals of a key are a clean end of an input.
	const bool refusal = level == ERR_DROP && (!strncmp(msg, "create_pipeline: ", 17) ||
	                                           !strcmp(msg, "alloc_pipeline: MAX_VK_PIPELINES reached"));
	if (g_inInput && refusal)
		longjmp(g_inputFrame, 1);
	fprintf(stderr, "renderer error %i: %s\n", level, msg);
	abort();
}

void *FuzzMalloc(int bytes) {
	return calloc(1, bytes > 0 ? (size_t)bytes : 1);
}

void FuzzFree(void *p) {
	free(p);
}

int FuzzCvarInteger(const char *name) {
	for (const FuzzCvar &c : g_cvars) {
		if (!strcmp(c.name, name))
			return c.cv.integer;
	}
	return 0;
}

void FuzzSetScaling(float, int, int) {
}

PFN_vkVoidFunction SdlGetProc(VkInstance instance, const char *name) {
	return g_sdlGetProc(instance, name);
}

bool SdlCreateSurface(VkInstance instance, VkSurfaceKHR *surface) {
	return SDL_Vulkan_CreateSurface(g_window, instance, surface) == SDL_TRUE;
}

void OnMessage(bool error, const char *text) {
	if (error) {
		fprintf(stderr, "validation error: %s\n", text);
		abort();
	}
}

void Start() {
	setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
	setenv("SDL_VIDEODRIVER", "x11", 0);
	if (!getenv("XDG_RUNTIME_DIR")) {
		static std::string runtime = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/lf-fuzz-vk-XXXXXX";
		if (mkdtemp(runtime.data())) {
			setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
			atexit([] { rmdir(runtime.c_str()); });
		}
	}
	lftest::KeepDriversMapped();
	for (FuzzCvar &c : g_cvars) {
		c.cv.name = const_cast<char *>(c.name);
		c.cv.string = const_cast<char *>(c.value);
		c.cv.integer = atoi(c.value);
		c.cv.value = (float)atof(c.value);
		if (c.slot)
			*c.slot = &c.cv;
	}
	if (SDL_Init(SDL_INIT_VIDEO) != 0 ||
	    !(g_window = SDL_CreateWindow("fuzz_vk_pipeline", 0, 0, 64, 64, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN)) ||
	    !(g_sdlGetProc = (PFN_vkGetInstanceProcAddr)SDL_Vulkan_GetVkGetInstanceProcAddr())) {
		fprintf(stderr, "fuzz_vk_pipeline: no window (%s); run under tools/with-xvfb.sh\n", SDL_GetError());
		abort();
	}
	ri.Printf = FuzzPrintf;
	ri.Error = FuzzError;
	ri.Malloc = FuzzMalloc;
	ri.Free = FuzzFree;
	ri.Cvar_VariableIntegerValue = FuzzCvarInteger;
	ri.CL_SetScaling = FuzzSetScaling;
	ri.VK_GetInstanceProcAddr = SdlGetProc;
	ri.VK_CreateSurface = SdlCreateSurface;
	vkhost::Install(&ri, true);
	vkhost::onMessage = OnMessage;
	glConfig.vidWidth = glConfig.vidHeight = 64;
	glConfig.colorBits = glConfig.depthBits = 24;
	glConfig.stencilBits = 8;
	vk_initialize();
	if (!vkhost::state.validating) {
		fprintf(stderr, "fuzz_vk_pipeline: the validation layer is not installed\n");
		abort();
	}
}

struct Reader {
	const uint8_t *data;
	size_t size, pos;
	uint32_t Byte() {
		return pos < size ? data[pos++] : 0;
	}
	uint32_t Word() {
		uint32_t w = 0;
		for (int i = 0; i < 4; i++)
			w |= Byte() << (8 * i);
		return w;
	}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool started;
	if (!started) {
		started = true;
		Start();
	}
	Reader in = {data, size, 0};
	g_inInput = true;
	if (!setjmp(g_inputFrame)) {
		for (int records = 0; records < 16 && in.pos < in.size; records++) {
			const uint32_t head = in.Byte();
			vk.renderPassIndex = (int)(head % RENDER_PASS_COUNT);
			vkPipelineDef_t def;
			uint32_t *fields = (uint32_t *)&def;
			for (size_t i = 0; i < sizeof(def) / 4; i++) {
				if (head & 0x80)
					fields[i] = in.Word();
				else  // small values, the state bits in two bytes
					fields[i] = i == 1 ? in.Byte() | (in.Byte() << 8) : in.Byte();
			}
			vk_find_pipeline_ext(0, &def, true);
		}
	}
	g_inInput = false;
	vk.renderPassIndex = RENDER_PASS_MAIN;
	// Each input starts from the device's own registry.
	vk_destroy_pipelines(vk.pipelines_fixed_count);
	return 0;
}

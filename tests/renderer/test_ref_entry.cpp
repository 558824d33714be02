// The libraries' entry, life cycle and reports: what each exports, GetRefAPI's version
// check, the exports that queue nothing outside a registration, the shutdown codes in
// sequence with the window (and the Vulkan device) they keep or destroy, and the gfxInfo
// and vkInfo formats.
#include <elf.h>
#include <SDL2/SDL.h>

#include <fstream>
#include <iterator>
#include <set>

#include "core/common.h"
#include "platform/sdl/sdl_public.h"
#include "renderer_fixture.h"
#include "vk_host.h"

namespace rtest {
namespace {

// The names a shared library defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::set<std::string> names;
	if (file.size() < sizeof(Elf64_Ehdr))
		return names;
	const auto *eh = reinterpret_cast<const Elf64_Ehdr *>(file.data());
	const auto *sections = reinterpret_cast<const Elf64_Shdr *>(file.data() + eh->e_shoff);
	for (int i = 0; i < eh->e_shnum; i++) {
		if (sections[i].sh_type != SHT_DYNSYM)
			continue;
		const Elf64_Shdr &strtab = sections[sections[i].sh_link];
		const auto *syms = reinterpret_cast<const Elf64_Sym *>(file.data() + sections[i].sh_offset);
		const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
		for (size_t j = 1; j < count; j++) {
			const int bind = ELF64_ST_BIND(syms[j].st_info);
			if (syms[j].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
				names.insert(file.data() + strtab.sh_offset + syms[j].st_name);
		}
	}
	return names;
}

TEST(RendererLibraries, ExportOnlyTheirEntry) {
	const struct {
		const char *kind;
		std::set<std::string> names;
	} cases[] = {
		{"vulkan", {"GetRefAPI"}},
		{"opengl", {"GetRefAPI"}},
		{"null", {"GetRefAPI", "NullRef_Record", "NullRef_FrontEnd"}},  // the test library shows its host more
	};
	for (const auto &c : cases) {
		const std::string path = std::string(LF_RUNTIME_DIR) + "/Lumenforge_" + c.kind + "_x86_64.so";
		EXPECT_EQ(DefinedDynamicSymbols(path), c.names) << path;
	}
}

TEST_F(RendererTest, VersionMismatchIsRefusedWithTheMessage) {
	const struct {
		const char *kind;
		int version;
		int level;
	} cases[] = {{"vulkan", 7, 6}, {"vulkan", 9, 6}, {"opengl", 7, 0}, {"opengl", 9, 0}};
	for (const auto &c : cases) {
		rec.prints.clear();
		EXPECT_EQ(Load(c.kind, c.version), nullptr);
		ASSERT_EQ(rec.prints.size(), 1u) << c.kind;
		EXPECT_EQ(rec.prints[0].level, c.level);
		EXPECT_EQ(rec.prints[0].text, "Mismatched REF_API_VERSION: expected 8, got " + std::to_string(c.version) + "\n");
	}
	// Version 8 fills every one of the 39 slots.
	for (const char *kind : {"vulkan", "opengl", "null"}) {
		refexport_t *re = Load(kind);
		ASSERT_NE(re, nullptr) << kind;
		void *const *slots = reinterpret_cast<void *const *>(re);
		for (int i = 0; i < REF_EXPORT_SLOTS; i++)
			EXPECT_NE(slots[i], nullptr) << kind << " slot " << i;
	}
	re_ = nullptr;  // nothing was registered
}

// Every export that queues work does nothing before the first registration and after a
// shutdown: no list reaches the back end and nothing fails.
TEST_F(RendererTest, QueueingExportsWaitForARegistration) {
	ASSERT_TRUE(Load("null"));
	auto queueAll = [this]() {
		const float red[4] = {1, 0, 0, 1};
		refdef_t fd = {};
		refEntity_t ent = {};
		const vec3_t org = {0, 0, 0};
		re_->BeginFrame(0);
		re_->SetColor(red);
		re_->DrawStretchPic(0, 0, 10, 10, 0, 0, 1, 1, 0);
		re_->DrawStretchAspectPic(0, 0, 10, 10, 0, 0, 1, 1, 0, 1);
		re_->ClearScene();
		re_->AddRefEntityToScene(&ent, false);
		re_->AddLightToScene(org, 100, 1, 1, 1);
		re_->RenderScene(&fd, 1);
		re_->FinishBloom();
		re_->TakeVideoFrame(8, 8, nullptr, nullptr, false);
		int fe = -1, be = -1;
		re_->EndFrame(&fe, &be);
	};
	const int frames = Null()->frames;
	queueAll();
	EXPECT_EQ(Null()->frames, frames);
	EXPECT_EQ(rec.windowInits, 0);

	Register();
	re_->Shutdown(0);
	queueAll();
	EXPECT_EQ(Null()->frames, frames);
}

// Code 0 keeps the window and the description, 1 destroys both, 2 also stops SDL's
// video; every shutdown removes the commands and frees the renderer's zone memory.
TEST_F(RendererTest, ShutdownCodesInSequence) {
	ASSERT_TRUE(Load("null"));
	Register();
	EXPECT_EQ(rec.windowInits, 1);
	EXPECT_EQ(config_.vidWidth, 320);
	EXPECT_EQ(rhost::host.scalingCalls, 1);
	EXPECT_EQ(rhost::host.scalingWidth, 320);
	EXPECT_EQ(rhost::host.scalingHeight, 240);

	const struct {
		int code;
		bool windowAfter;
		bool videoAfter;
		std::vector<bool> shutdowns;  // the window slot's calls so far, with their unload flags
		int windowInits;              // after the registration that follows
	} steps[] = {
		{0, true, true, {}, 1},
		{1, false, true, {false}, 2},
		{0, true, true, {false}, 2},
		{2, false, false, {false, true}, 3},
	};
	int freeAlls = 0;
	for (const auto &s : steps) {
		SCOPED_TRACE("code " + std::to_string(s.code));
		const size_t removedBefore = rec.commandsRemoved.size();
		re_->Shutdown(s.code);
		Hunk_Clear();
		EXPECT_EQ(rec.freeAlls, ++freeAlls);
		EXPECT_EQ(rec.commandsRemoved.size() - removedBefore, 10u);
		EXPECT_EQ(GLimp_Window() != nullptr, s.windowAfter);
		EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO) != 0, s.videoAfter);
		EXPECT_EQ(re_->GetConfig()->vidWidth, s.windowAfter ? 320 : 0);
		EXPECT_EQ(rec.windowShutdowns, s.shutdowns);
		EXPECT_NE(Printed(4).find("RE_Shutdown( " + std::to_string(s.code) + " )\n"), std::string::npos);
		Register();
		EXPECT_EQ(rec.windowInits, s.windowInits);
		EXPECT_EQ(config_.vidWidth, 320);
	}
}

TEST_F(RendererTest, VulkanNeedsItsWindowSlot) {
	ri_.VKimp_Init = nullptr;
	ASSERT_TRUE(Load("vulkan"));
	EXPECT_TRUE(RENDERER_RAISES(Register()));
	EXPECT_EQ(rec.errorLevel, 0);
	EXPECT_EQ(rec.errorText, "Vulkan interface is not initialized");
}

// The Vulkan library shuts the video subsystem down at code 1 too once r_device changed,
// so that the next device is chosen afresh; only a change after the device was made counts.
TEST_F(RendererTest, ChangedDeviceChoiceShutsVideoDown) {
	ASSERT_TRUE(Load("vulkan"));
	for (const bool change : {false, true}) {
		SCOPED_TRACE(change ? "r_device changed" : "unchanged");
		Force("r_device", "-1");
		rec.windowShutdowns.clear();
		Register();
		if (change)
			Cvar_SetLatched("r_device", "0");
		re_->Shutdown(1);
		Hunk_Clear();
		EXPECT_EQ(rec.windowShutdowns, std::vector<bool>{change});
	}
	Force("r_device", "-1");
}

// The device lives as long as the window: a map change keeps it (no second device or
// swapchain), a video restart destroys device, instance and window together, a quit also
// stops the video; the next registration makes them again.
TEST_F(RendererTest, VulkanDeviceFollowsTheShutdownCodes) {
	ASSERT_TRUE(Load("vulkan"));
	Register();
	const struct {
		int code;
		int devicesAfter;
		bool windowAfter, videoAfter;
	} steps[] = {{0, 1, true, true}, {1, 0, false, true}, {0, 1, true, true}, {2, 0, false, false}};
	int swapchains = vkhost::state.swapchainsCreated;
	EXPECT_EQ(swapchains, 1);
	for (const auto &s : steps) {
		SCOPED_TRACE("code " + std::to_string(s.code));
		re_->Shutdown(s.code);
		Hunk_Clear();
		EXPECT_EQ(vkhost::state.devices, s.devicesAfter);
		EXPECT_EQ(vkhost::state.instances, s.devicesAfter);
		EXPECT_EQ(GLimp_Window() != nullptr, s.windowAfter);
		EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO) != 0, s.videoAfter);
		Register();
		EXPECT_EQ(vkhost::state.devices, 1);
		if (s.code != 0)
			swapchains++;
		EXPECT_EQ(vkhost::state.swapchainsCreated, swapchains);
		EXPECT_EQ(config_.vidWidth, 320);
	}
}

std::vector<std::string> Lines(const std::string &text) {
	std::vector<std::string> lines;
	size_t start = 0;
	for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
		lines.push_back(text.substr(start, nl - start));
	return lines;
}

// gfxInfo prints the device and settings reports at level 0; R_Init printed the same at
// level 4. On lavapipe with the off-screen path: its strings, the limits clamped to 2048
// and 8, and the four formats by their Vulkan names.
TEST_F(RendererTest, InformationCommandsOfTheVulkanLibrary) {
	ASSERT_TRUE(Load("vulkan"));
	Force("r_textureBits", "0");
	Force("r_picMip", "1");
	Force("r_noMip", "1");
	Force("r_vertexLight", "1");
	Register();
	const std::string atStart = Printed(4);
	EXPECT_NE(atStart.find("VK_MAX_TEXTURE_SIZE: 2048\n"), std::string::npos);
	EXPECT_NE(atStart.find("texturemode: GL_LINEAR_MIPMAP_NEAREST\n"), std::string::npos);
	EXPECT_EQ(std::string(config_.vendor_string), "VendorID: 10005");
	EXPECT_EQ(std::string(config_.renderer_string).rfind("CPU llvmpipe", 0), 0u) << config_.renderer_string;

	rec.prints.clear();
	Cmd_ExecuteString("gfxInfo");
	const std::vector<std::string> expected = {
		"",
		std::string("VK_VENDOR: ") + config_.vendor_string,
		std::string("VK_RENDERER: ") + config_.renderer_string,
		std::string("VK_VERSION: ") + config_.version_string,
		"",
		"VK_MAX_TEXTURE_SIZE: 2048",
		"VK_MAX_TEXTURE_UNITS: 8",
		"",
		"PIXELFORMAT: color(" + std::to_string(config_.colorBits) + "-bits) Z(" + std::to_string(config_.depthBits) +
		    "-bit) stencil(8-bits)",
		" presentation: VK_FORMAT_B8G8R8A8_UNORM",
		" color: VK_FORMAT_R16G16B16A16_UNORM",
		" capture: VK_FORMAT_R8G8B8A8_UNORM",
		" depth: VK_FORMAT_D24_UNORM_S8_UINT",
		"MODE: 0, 320 x 240 windowed hz:N/A",
		// Off-screen rendering (r_fbo 1) shows r_overBrightBits' one bit in a window too.
		std::string(config_.deviceSupportsGamma ? "GAMMA: hardware w/ 1" : "GAMMA: software w/ 0") + " overbright bits",
		"texturemode: GL_LINEAR_MIPMAP_NEAREST",
		"texture bits: 32",
		"picmip: 1, worldspawn only",
		"HACK: using vertex lightmap approximation",
	};
	EXPECT_EQ(Lines(Printed(0)), expected);
	EXPECT_EQ(Printed(5), std::string("VK_EXTENSIONS: ") + config_.extensions_string);
	EXPECT_NE(std::string(config_.extensions_string).find("VK_KHR_swapchain"), std::string::npos);

	// The device's fixed pipelines: every one registered, those the settings ask for at
	// once created in the main pass (lavapipe has fragment stores, so the flare test's too);
	// then the pipelines of the shaders every registration makes.
	const bool shadows = Cvar_VariableIntegerValue("cg_shadows") != 0;
	const bool dlights = Cvar_VariableIntegerValue("r_dlightMode") == 0;
	const struct {
		int count;
		bool now;
	} fixed[] = {
		{1, true},       // sky
		{4, shadows},    // shadow volumes [culling][mirror]
		{1, shadows},    // shadow finish
		{12, true},      // fog [blend][culling][offset]
		{12, dlights},   // projected dynamic lights
		{24, false},     // per-pixel lights [culling][offset][fog][abs]
		{24, false},     // linear lights
		{6, false},      // triangle outlines [colour][mirror view]
		{1, false},      // normals
		{1, false},      // debug polygon, solid
		{1, false},      // debug polygon, outline
		{1, false},      // image list
		{1, false},      // beams
		{1, false},      // axis
		{1, true},       // flare test
		// The built-in shaders' stages: "<default>" (and "<stencil shadow>", the same key)
		// and "<cinematic>", each made at once, with its mirrored variant registered.
		{2, true},
		{2, false},
	};
	int allocated = 0, created = 0;
	for (const auto &f : fixed) {
		allocated += f.count;
		created += f.now ? f.count : 0;
	}
	// The built-in images are in one chunk.
	rec.prints.clear();
	Cmd_ExecuteString("vkInfo");
	EXPECT_EQ(Printed(0), "max_vertex_usage: 0Kb\nmax_push_size: 0b\ncreated pipelines: " + std::to_string(created) +
	                          "\nallocated pipelines: " + std::to_string(allocated) + "\nimage chunks: 1\n");
	for (const char *name : {"r_picMip", "r_vertexLight"})
		Cvar_ForceReset(name);
}

}  // namespace
}  // namespace rtest

// The pipeline registry and create_pipeline on lavapipe under the validation layer: the
// fixed pipelines in their index order with their keys and the ones made at once, every
// shader type with its fog, mirror and alpha-test variants as the device was asked for
// them (one table), the registry's entries and lazy creation per pass kind, the keys that
// are refused, multisampling's constants, and a device that binds only four sets.
#include <map>

#include "vk_fixture.h"

namespace vktest {
namespace {

class LavapipePipelines : public DeviceTest {
protected:
	// A module's name from its handle.
	std::string ModuleName(VkShaderModule module) const {
#define VK_TEST_MODULE_NAME(name) \
	if (module == vk.modules.name) \
		return #name;
		VK_SHADER_MODULES(VK_TEST_MODULE_NAME)
#undef VK_TEST_MODULE_NAME
		return "?";
	}
	// Registers and creates a key; the pipeline the device was asked for.
	const vkhost::PipelineInfo *Create(const vkPipelineDef_t &def) {
		const size_t before = vkhost::state.pipelines.size();
		if (VK_RAISES(vk_find_pipeline_ext(0, &def, true))) {
			ADD_FAILURE() << rec.errorText;
			return nullptr;
		}
		if (vkhost::state.pipelines.size() != before + 1) {
			ADD_FAILURE() << "no pipeline made";
			return nullptr;
		}
		return &vkhost::state.pipelines.back();
	}
};

vkPipelineDef_t Key(uint32_t type, uint32_t state, uint32_t culling = 0) {
	vkPipelineDef_t def = {};
	def.shader_type = type;
	def.state_bits = state;
	def.face_culling = culling;
	return def;
}

bool operator==(const vkPipelineDef_t &a, const vkPipelineDef_t &b) {
	return !memcmp(&a, &b, sizeof(a));
}

TEST_F(LavapipePipelines, FixedPipelinesInTheirOrder) {
	// With the default cvars (shadows on, dynamic lights by the light pass) and then the
	// other way round; the flare test is always made at once on lavapipe.
	const struct {
		const char *shadows, *dlightMode;
		int created;
	} settings[] = {{"1", "1", 1 + 5 + 12 + 1}, {"0", "0", 1 + 12 + 12 + 1}};
	for (const auto &setting : settings) {
		SCOPED_TRACE(std::string("cg_shadows ") + setting.shadows + ", r_dlightMode " + setting.dlightMode);
		SetCvar("cg_shadows", setting.shadows);
		SetCvar("r_dlightMode", setting.dlightMode);
		Start(64, 64);
		const bool shadows = setting.shadows[0] == '1', dlights = setting.dlightMode[0] == '0';

		// Each table's expected index, key and whether it exists at once, in order.
		std::vector<std::tuple<int, vkPipelineDef_t, bool>> expected;
		auto add = [&](int index, vkPipelineDef_t def, bool now) { expected.emplace_back(index, def, now); };
		add(vk.pipe_sky, Key(0, 0), true);
		for (uint32_t c = 0; c < 2; c++) {
			for (uint32_t m = 0; m < 2; m++) {
				vkPipelineDef_t def = Key(0, 0, c);
				def.mirror = m;
				def.shadow_phase = 1;
				add(vk.pipe_shadow_volume[c][m], def, shadows);
			}
		}
		vkPipelineDef_t finish = Key(0, 0x113);
		finish.shadow_phase = 2;
		finish.primitives = 1;
		add(vk.pipe_shadow_finish, finish, shadows);
		for (uint32_t k = 0; k < 2; k++) {
			for (uint32_t c = 0; c < 3; c++) {
				for (uint32_t o = 0; o < 2; o++) {
					vkPipelineDef_t def = Key(14, k ? 0x65 : 0x865, c);
					def.polygon_offset = o;
					EXPECT_EQ(vk.pipe_fog[k][c][o], vk.pipe_fog[0][0][0] + (int)(k * 6 + c * 2 + o));
					add(vk.pipe_fog[k][c][o], def, true);
				}
			}
		}
		for (uint32_t k = 0; k < 2; k++) {
			for (uint32_t c = 0; c < 3; c++) {
				for (uint32_t o = 0; o < 2; o++) {
					vkPipelineDef_t def = Key(0, k ? 0x822 : 0x823, c);
					def.polygon_offset = o;
					EXPECT_EQ(vk.pipe_dlight_projected[k][c][o],
					          vk.pipe_dlight_projected[0][0][0] + (int)(k * 6 + c * 2 + o));
					add(vk.pipe_dlight_projected[k][c][o], def, dlights);
				}
			}
		}
		for (uint32_t type : {3u, 4u}) {
			for (uint32_t c = 0; c < 3; c++) {
				for (uint32_t o = 0; o < 2; o++) {
					for (uint32_t f = 0; f < 2; f++) {
						for (uint32_t a = 0; a < 2; a++) {
							vkPipelineDef_t def = Key(type, 0x822, c);
							def.polygon_offset = o;
							def.fog_stage = f;
							def.abs_light = a;
							const int index = type == 3 ? vk.pipe_light[c][o][f][a] : vk.pipe_linear_light[c][o][f][a];
							const int first = type == 3 ? vk.pipe_light[0][0][0][0] : vk.pipe_linear_light[0][0][0][0];
							EXPECT_EQ(index, first + (int)(c * 8 + o * 4 + f * 2 + a));
							add(index, def, false);
						}
					}
				}
			}
		}
		for (uint32_t color = 0; color < 3; color++) {
			for (uint32_t m = 0; m < 2; m++)
				add(vk.pipe_tris[color][m], Key(11 + color, 0x300, m), false);
		}
		vkPipelineDef_t def = Key(0, 0x100);
		def.primitives = 2;
		add(vk.pipe_normals, def, false);
		add(vk.pipe_debug_polygon_solid, Key(0, 0x122), false);
		def = Key(0, 0x322);
		def.primitives = 2;
		add(vk.pipe_debug_polygon_outline, def, false);
		def = Key(0, 0x465);
		def.primitives = 1;
		add(vk.pipe_image_list, def, false);
		def = Key(0, 0x22);
		def.primitives = 1;
		add(vk.pipe_beam, def, false);
		def = Key(0, 0x100, 2);
		def.primitives = 2;
		def.line_width = vk.wideLines ? 3 : 0;
		add(vk.pipe_axis, def, false);
		def = Key(15, 0, 2);
		def.primitives = 3;
		add(vk.pipe_dot, def, true);

		// Registered one after the other, in the order of the table.
		ASSERT_EQ(vk.pipelines_fixed_count, (int)expected.size());
		EXPECT_EQ(vk.pipelines_count, vk.pipelines_fixed_count);
		for (size_t i = 0; i < expected.size(); i++) {
			const auto &[index, key, now] = expected[i];
			EXPECT_EQ(index, (int)i);
			vkPipelineDef_t got;
			vk_get_pipeline_def(index, &got);
			EXPECT_TRUE(got == key) << "entry " << i;
			EXPECT_EQ(vk.pipelines[index].pipeline[RENDER_PASS_MAIN] != VK_NULL_HANDLE, now) << "entry " << i;
			EXPECT_EQ(vk.pipelines[index].pipeline[RENDER_PASS_SCREENMAP], VK_NULL_HANDLE);
		}
		EXPECT_EQ(vk.pipeline_create_count, setting.created);
		EXPECT_EQ((int)vkhost::state.pipelines.size(), setting.created);

		// The stencil phases of the shadow pipelines, as the device got them.
		if (shadows) {
			const vkhost::PipelineInfo &front = vkhost::state.pipelines[1];  // culling 0
			const vkhost::PipelineInfo &back = vkhost::state.pipelines[3];   // culling 1
			const vkhost::PipelineInfo &fin = vkhost::state.pipelines[5];
			for (const vkhost::PipelineInfo *p : {&front, &back}) {
				EXPECT_TRUE(p->stencilTest);
				EXPECT_EQ(p->front.compareOp, VK_COMPARE_OP_ALWAYS);
				EXPECT_EQ(p->front.failOp, VK_STENCIL_OP_KEEP);
				EXPECT_EQ(p->front.depthFailOp, VK_STENCIL_OP_KEEP);
				EXPECT_EQ(p->front.writeMask, 0xFFu);
				EXPECT_EQ(p->back.passOp, p->front.passOp);
				EXPECT_EQ(p->writeMask, 0u);  // no colour
			}
			EXPECT_EQ(front.front.passOp, VK_STENCIL_OP_INCREMENT_AND_CLAMP);
			EXPECT_EQ(back.front.passOp, VK_STENCIL_OP_DECREMENT_AND_CLAMP);
			EXPECT_TRUE(fin.stencilTest);
			EXPECT_EQ(fin.front.compareOp, VK_COMPARE_OP_NOT_EQUAL);
			EXPECT_EQ(fin.front.passOp, VK_STENCIL_OP_KEEP);
			EXPECT_EQ(fin.front.compareMask, 0xFFu);
			EXPECT_EQ(fin.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP);
			EXPECT_TRUE(fin.blend && fin.depthWrite);
			EXPECT_EQ(fin.srcColor, VK_BLEND_FACTOR_DST_COLOR);
			EXPECT_EQ(fin.dstColor, VK_BLEND_FACTOR_ZERO);
			EXPECT_EQ(fin.writeMask, 0xFu);
		}
		Stop();
	}
}

// Every shader type, each with and without fog and mirror, the alpha tests and the
// culling modes spread over the rows: the modules, inputs, constants and state the device
// was asked for. What is not listed comes from the key's own bits (checked for all rows).
TEST_F(LavapipePipelines, EveryShaderTypeWithItsVariants) {
	Start(64, 64);
	const struct {
		const char *vert, *vertFog, *frag, *fragFog;
		std::vector<uint32_t> locations;
		uint32_t colorMode, texMode;
	} types[16] = {
		{"st_vert", "st_fog_vert", "st_frag", "st_fog_frag", {0, 1, 2}, 0, 0},
		{"st_vert", "st_vert", "st_df_frag", "st_df_frag", {0, 1, 2}, 0, 0},
		{"st_enviro_vert", "st_enviro_fog_vert", "st_frag", "st_fog_frag", {0, 1, 5}, 0, 0},
		{"light_vert", "light_fog_vert", "light_frag", "light_fog_frag", {0, 2, 5}, 0, 0},
		{"light_vert", "light_fog_vert", "light1_frag", "light1_fog_frag", {0, 2, 5}, 0, 0},
		{"mt_vert", "mt_fog_vert", "mt_frag", "mt_fog_frag", {0, 1, 2, 3}, 0, 0},
		{"mt_vert", "mt_fog_vert", "mt_frag", "mt_fog_frag", {0, 1, 2, 3}, 0, 1},
		{"mt_vert", "mt_fog_vert", "mt_frag", "mt_fog_frag", {0, 1, 2, 3}, 0, 2},
		{"mt2_vert", "mt2_fog_vert", "mt2_frag", "mt2_fog_frag", {0, 1, 2, 3, 4}, 0, 0},
		{"mt2_vert", "mt2_fog_vert", "mt2_frag", "mt2_fog_frag", {0, 1, 2, 3, 4}, 0, 1},
		{"mt2_vert", "mt2_fog_vert", "mt2_frag", "mt2_fog_frag", {0, 1, 2, 3, 4}, 0, 2},
		{"color_vert", "color_vert", "color_frag", "color_frag", {0}, 0, 0},
		{"color_vert", "color_vert", "color_frag", "color_frag", {0}, 1, 0},
		{"color_vert", "color_vert", "color_frag", "color_frag", {0}, 2, 0},
		{"fog_vert", "fog_vert", "fog_frag", "fog_frag", {0}, 0, 0},
		{"dot_vert", "dot_vert", "dot_frag", "dot_frag", {0}, 0, 0},
	};
	const std::map<uint32_t, uint32_t> strides = {{0, 16}, {1, 4}, {2, 8}, {3, 8}, {4, 8}, {5, 16}};
	const uint32_t blends[] = {0, 0x65, 0x22, 0x13, 0x19};  // none, alpha, add, modulate, saturate
	int row = 0;
	for (uint32_t type = 0; type < 16; type++) {
		for (uint32_t fog = 0; fog < 2; fog++) {
			for (uint32_t mirror = 0; mirror < 2; mirror++, row++) {
				const uint32_t alpha = (uint32_t)row % 4;
				vkPipelineDef_t def = Key(type, (alpha << 12) | blends[row % 5] | (row % 3 == 0 ? 0x100 : 0) |
				                                    (row % 7 == 0 ? 0x800 : 0) | (row % 11 == 0 ? 0x200 : 0),
				                          (uint32_t)(row / 2) % 3);
				def.fog_stage = fog;
				def.mirror = mirror;
				def.abs_light = row % 2;
				def.polygon_offset = row % 5 == 1;
				def.primitives = (uint32_t)row % 4;
				def.line_width = row % 9 == 0 ? 1000 : 0;
				def.allow_discard = 1;  // no effect without multisampling; keeps the keys apart from the fixed ones
				SCOPED_TRACE("type " + std::to_string(type) + " fog " + std::to_string(fog) + " mirror " +
				             std::to_string(mirror) + " state " + std::to_string(def.state_bits));
				const vkhost::PipelineInfo *p = Create(def);
				ASSERT_NE(p, nullptr);
				const auto &t = types[type];
				EXPECT_EQ(ModuleName(p->vertex), fog ? t.vertFog : t.vert);
				EXPECT_EQ(ModuleName(p->fragment), fog ? t.fragFog : t.frag);
				EXPECT_EQ(p->locations, t.locations);
				std::vector<uint32_t> expectedStrides;
				for (uint32_t l : t.locations)
					expectedStrides.push_back(strides.at(l));
				EXPECT_EQ(p->strides, expectedStrides);

				// The eight fragment constants.
				ASSERT_EQ(p->constants.size(), 8u);
				EXPECT_EQ(p->constantIds, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
				float value, depthFragment;
				memcpy(&value, &p->constants[1], 4);
				memcpy(&depthFragment, &p->constants[2], 4);
				EXPECT_EQ(p->constants[0], alpha);
				EXPECT_EQ(value, alpha >= 2 ? 0.5f : 0.0f);
				EXPECT_EQ(depthFragment, 0.85f);
				EXPECT_EQ(p->constants[3], 0u);  // a single-sample device
				EXPECT_EQ(p->constants[4], t.colorMode);
				EXPECT_EQ(p->constants[5], (type == 3 || type == 4) ? def.abs_light : 0u);
				EXPECT_EQ(p->constants[6], t.texMode);
				EXPECT_EQ(p->constants[7], 0u);

				// Culling turns round in a mirror; front faces are clockwise.
				const VkCullModeFlags culls[3][2] = {{VK_CULL_MODE_BACK_BIT, VK_CULL_MODE_FRONT_BIT},
				                                     {VK_CULL_MODE_FRONT_BIT, VK_CULL_MODE_BACK_BIT},
				                                     {VK_CULL_MODE_NONE, VK_CULL_MODE_NONE}};
				EXPECT_EQ(p->cullMode, culls[def.face_culling][mirror]);
				EXPECT_EQ(p->frontFace, VK_FRONT_FACE_CLOCKWISE);
				const VkPrimitiveTopology topologies[4] = {
					VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
					VK_PRIMITIVE_TOPOLOGY_LINE_LIST, VK_PRIMITIVE_TOPOLOGY_POINT_LIST};
				EXPECT_EQ(p->topology, topologies[def.primitives]);
				EXPECT_EQ(p->polygonMode, type == 15                  ? VK_POLYGON_MODE_POINT
				                          : (def.state_bits & 0x200) ? VK_POLYGON_MODE_LINE
				                                                     : VK_POLYGON_MODE_FILL);
				EXPECT_EQ(p->depthBias, (bool)def.polygon_offset);
				if (def.polygon_offset) {
					EXPECT_EQ(p->depthBiasConstant, 2.0f);  // minus r_offsetUnits
					EXPECT_EQ(p->depthBiasSlope, 1.0f);     // minus r_offsetFactor
				}
				EXPECT_EQ(p->lineWidth, def.line_width && vk.wideLines ? vk.lineWidthRange[1] : 1.0f);

				// Depth, blending and colour writes from the state bits; the depth
				// fragment type writes depth and no colour.
				EXPECT_TRUE(p->depthTest);
				EXPECT_EQ(p->depthWrite, type == 1 || (def.state_bits & 0x100));
				EXPECT_EQ(p->depthCompare,
				          (def.state_bits & 0x800) ? VK_COMPARE_OP_EQUAL : VK_COMPARE_OP_GREATER_OR_EQUAL);
				EXPECT_FALSE(p->stencilTest);
				EXPECT_EQ(p->blend, (def.state_bits & 0xFF) != 0);
				EXPECT_EQ(p->writeMask, type == 1 ? 0u : 0xFu);
				EXPECT_EQ(p->samples, VK_SAMPLE_COUNT_1_BIT);
				EXPECT_FALSE(p->alphaToCoverage);
				EXPECT_EQ(p->dynamicStates, (1u << VK_DYNAMIC_STATE_VIEWPORT) | (1u << VK_DYNAMIC_STATE_SCISSOR));
				EXPECT_EQ(p->layout, vk.pipeline_layout);
				EXPECT_EQ(p->renderPass, vk.render_pass.main);
			}
		}
	}

	// The blend factors by their bits.
	const struct {
		uint32_t state;
		VkBlendFactor src, dst;
	} factors[] = {
		{0x11, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO},
		{0x22, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
		{0x33, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_SRC_COLOR},
		{0x44, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR},
		{0x55, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA},
		{0x66, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
		{0x77, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_DST_ALPHA},
		{0x88, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA},
		{0x19, VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, VK_BLEND_FACTOR_ZERO},
	};
	for (const auto &f : factors) {
		const vkhost::PipelineInfo *p = Create(Key(0, f.state));
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(p->srcColor, f.src) << f.state;
		EXPECT_EQ(p->dstColor, f.dst) << f.state;
		EXPECT_EQ(p->srcAlpha, f.src) << f.state;
		EXPECT_EQ(p->dstAlpha, f.dst) << f.state;
	}
	Stop();
}

TEST_F(LavapipePipelines, RegistryEntriesAndLazyCreation) {
	Start(64, 64);  // the off-screen path: screen-map and main passes
	const int base = vk.pipelines_count;
	const int made = vk.pipeline_create_count;
	vkPipelineDef_t def = Key(SHADER_SINGLE_TEXTURE, 0x65);
	def.face_culling = 1;

	// A key registered lazily has no pipeline until a pass needs it.
	const int index = vk_find_pipeline_ext(0, &def, false);
	EXPECT_EQ(index, base);
	EXPECT_EQ(vk.pipelines[index].pipeline[RENDER_PASS_MAIN], VK_NULL_HANDLE);
	EXPECT_EQ(vk.pipeline_create_count, made);
	// The same key again is the same entry.
	EXPECT_EQ(vk_find_pipeline_ext(0, &def, true), index);
	EXPECT_EQ(vk.pipeline_create_count, made + 1);
	EXPECT_EQ(vk_find_pipeline_ext(0, &def, true), index);
	EXPECT_EQ(vk.pipeline_create_count, made + 1);
	// The screen-map pass makes its own, with its sample count.
	vk.renderPassIndex = RENDER_PASS_SCREENMAP;
	const VkPipeline screenmap = vk_gen_pipeline(index);
	EXPECT_NE(screenmap, VK_NULL_HANDLE);
	EXPECT_NE(screenmap, vk.pipelines[index].pipeline[RENDER_PASS_MAIN]);
	EXPECT_EQ(vkhost::state.pipelines.back().renderPass, vk.render_pass.screenmap);
	EXPECT_EQ(vkhost::state.pipelines.back().samples, vk.screenMapSamples);
	EXPECT_EQ(vk_gen_pipeline(index), screenmap);
	// After bloom the main pass's pipeline serves.
	vk.renderPassIndex = RENDER_PASS_POST_BLOOM;
	EXPECT_NE(vk_gen_pipeline(index), VK_NULL_HANDLE);
	EXPECT_EQ(vkhost::state.pipelines.back().renderPass, vk.render_pass.main);
	EXPECT_EQ(vk.pipeline_create_count, made + 3);
	vk.renderPassIndex = RENDER_PASS_MAIN;

	// Keys that differ in the mirror or the fog stage alone are entries of their own; fog
	// on a type without a fog variant still makes a key of its own with the same modules.
	vkPipelineDef_t mirrored = def, fogged = def;
	mirrored.mirror = 1;
	fogged.fog_stage = 1;
	EXPECT_EQ(vk_find_pipeline_ext(0, &mirrored, false), base + 1);
	EXPECT_EQ(vk_find_pipeline_ext(0, &fogged, false), base + 2);
	vkPipelineDef_t white = Key(SHADER_COLOR_WHITE, 0x100), whiteFog = white;
	whiteFog.fog_stage = 1;
	const vkhost::PipelineInfo a = *Create(white);
	const vkhost::PipelineInfo b = *Create(whiteFog);
	EXPECT_EQ(vk.pipelines_count, base + 5);
	EXPECT_EQ(a.vertex, b.vertex);
	EXPECT_EQ(a.fragment, b.fragment);

	// Outside the registry: no pipeline and a zero key.
	vkPipelineDef_t got;
	memset(&got, 0xff, sizeof(got));
	vk_get_pipeline_def(vk.pipelines_count, &got);
	EXPECT_TRUE(got == vkPipelineDef_t{});
	EXPECT_EQ(vk_gen_pipeline(vk.pipelines_count), VK_NULL_HANDLE);
	EXPECT_EQ(vk_gen_pipeline(-1), VK_NULL_HANDLE);
	vk_get_pipeline_def(index, &got);
	EXPECT_TRUE(got == def);

	// The registry holds 1152 entries; the next key is refused.
	while (vk.pipelines_count < MAX_VK_PIPELINES) {
		vkPipelineDef_t filler = Key(SHADER_SINGLE_TEXTURE, 0);
		filler.line_width = 10 + (uint32_t)vk.pipelines_count;
		vk_alloc_pipeline(&filler);
	}
	vkPipelineDef_t more = Key(SHADER_SINGLE_TEXTURE, 0);
	more.line_width = 5;
	EXPECT_TRUE(VK_RAISES(vk_find_pipeline_ext(0, &more, true)));
	EXPECT_EQ(rec.errorLevel, ERR_DROP);
	EXPECT_EQ(rec.errorText, "alloc_pipeline: MAX_VK_PIPELINES reached");
	EXPECT_EQ(vk.pipelines_count, MAX_VK_PIPELINES);
	// A known key is still found in a full registry.
	EXPECT_EQ(vk_find_pipeline_ext(0, &def, false), index);

	// The registration's end takes its entries and their pipelines, the device's stay.
	EXPECT_FALSE(VK_RAISES(vk_release_resources())) << rec.errorText;
	EXPECT_EQ(vk.pipelines_count, base);
	EXPECT_NE(vk.pipelines[vk.pipe_sky].pipeline[RENDER_PASS_MAIN], VK_NULL_HANDLE);
	Stop();
}

// Keys from scripts that would make invalid pipelines: refused as drop errors, with nothing
// made and nothing reported by the validation layer.
TEST_F(LavapipePipelines, KeysThatAreRefused) {
	Start(64, 64);
	auto with = [](vkPipelineDef_t def, auto change) {
		change(def);
		return def;
	};
	const struct {
		vkPipelineDef_t def;
		const char *error;
	} cases[] = {
		{Key(16, 0), "create_pipeline: unknown shader type 16\n"},
		{Key(0x80000000u, 0), "create_pipeline: unknown shader type -2147483648\n"},
		{Key(0, 0, 3), "create_pipeline: invalid face culling mode 3\n"},
		{Key(0, 0x20), "create_pipeline: invalid src blend state bits\n"},
		{Key(0, 0x2A), "create_pipeline: invalid src blend state bits\n"},
		{Key(0, 0x05), "create_pipeline: invalid dst blend state bits\n"},
		{Key(0, 0x95), "create_pipeline: invalid dst blend state bits\n"},
		{Key(0, 0xF5), "create_pipeline: invalid dst blend state bits\n"},
		{with(Key(0, 0), [](vkPipelineDef_t &d) { d.primitives = 4; }), "create_pipeline: invalid primitive type 4\n"},
		{with(Key(0, 0), [](vkPipelineDef_t &d) { d.shadow_phase = 3; }), "create_pipeline: invalid shadow phase 3\n"},
	};
	const int made = vk.pipeline_create_count;
	for (const auto &c : cases) {
		EXPECT_TRUE(VK_RAISES(vk_find_pipeline_ext(0, &c.def, true))) << c.error;
		EXPECT_EQ(rec.errorLevel, ERR_DROP);
		EXPECT_EQ(rec.errorText, c.error);
	}
	EXPECT_EQ(vk.pipeline_create_count, made);
	Stop();
}

// Alpha to coverage and the discard modes belong to a multisampled device.
TEST_F(LavapipePipelines, MultisamplingConstants) {
	SetCvar("r_ext_alpha_to_coverage", "1");
	for (const char *samples : {"4", "0"}) {
		SCOPED_TRACE(std::string("r_ext_multisample ") + samples);
		SetCvar("r_ext_multisample", samples);
		Start(64, 64);
		const bool msaa = samples[0] == '4';
		ASSERT_EQ(vk.msaaSamples, msaa ? VK_SAMPLE_COUNT_4_BIT : VK_SAMPLE_COUNT_1_BIT);
		const struct {
			uint32_t type, state;
			bool allowDiscard;
			bool coverage;
			uint32_t discardMode;
		} cases[] = {
			{SHADER_SINGLE_TEXTURE, 0x1000, false, msaa, 0},
			{SHADER_DOUBLE_TEXTURE_MUL, 0x3000 | 0x65, true, msaa, msaa ? 1u : 0u},
			{SHADER_SINGLE_TEXTURE, 0x22, true, false, msaa ? 2u : 0u},
			{SHADER_SINGLE_TEXTURE, 0x13, true, false, 0},
			{SHADER_SINGLE_TEXTURE, 0x65, false, false, 0},
			// Modules without a colour output have no alpha to cover with.
			{SHADER_SINGLE_TEXTURE_DF, 0x2000, false, false, 0},
			{SHADER_DOT, 0x1000, false, false, 0},
		};
		for (const auto &c : cases) {
			vkPipelineDef_t def = Key(c.type, c.state);
			def.allow_discard = c.allowDiscard;
			const vkhost::PipelineInfo *p = Create(def);
			ASSERT_NE(p, nullptr);
			EXPECT_EQ(p->alphaToCoverage, c.coverage) << c.type << " " << c.state;
			EXPECT_EQ(p->constants[3], c.coverage ? 1u : 0u) << c.type << " " << c.state;
			EXPECT_EQ(p->constants[7], c.discardMode) << c.type << " " << c.state;
			EXPECT_EQ(p->samples, vk.msaaSamples);
		}
		Stop();
	}
}

// A device that binds only four sets: the scene layout has four, and the modules that
// read sets 4 and 5 (three textures, the fog image of the single- and double-texture
// fog variants) are refused; the light modules read their fog image from set 3.
TEST_F(LavapipePipelines, FourDescriptorSets) {
	vkhost::state.maxBoundDescriptorSets = 4;
	Start(64, 64);
	ASSERT_FALSE(vkhost::state.pipelineLayoutSets.empty());
	EXPECT_EQ(vkhost::state.pipelineLayoutSets[0], 4u);
	EXPECT_EQ(rb_facts.maxBoundDescriptorSets, 4);
	const struct {
		uint32_t type, fog;
		const char *error;  // null: made
	} cases[] = {
		{SHADER_TRIPLE_TEXTURE_MUL, 0, "create_pipeline: shader type 8 needs six descriptor sets\n"},
		{SHADER_SINGLE_TEXTURE, 1, "create_pipeline: shader type 0 with fog needs six descriptor sets\n"},
		{SHADER_DOUBLE_TEXTURE_ADD, 1, "create_pipeline: shader type 6 with fog needs six descriptor sets\n"},
		{SHADER_SINGLE_TEXTURE, 0, nullptr},
		{SHADER_DOUBLE_TEXTURE_ADD, 0, nullptr},
		{SHADER_LIGHT, 1, nullptr},
		{SHADER_SINGLE_TEXTURE_DF, 1, nullptr},  // no fog variant
	};
	for (const auto &c : cases) {
		vkPipelineDef_t def = Key(c.type, 0);
		def.fog_stage = c.fog;
		const bool raised = VK_RAISES(vk_find_pipeline_ext(0, &def, true));
		EXPECT_EQ(raised, c.error != nullptr) << c.type << " " << rec.errorText;
		if (c.error)
			EXPECT_EQ(rec.errorText, c.error);
	}
	Stop();
}

}  // namespace
}  // namespace vktest

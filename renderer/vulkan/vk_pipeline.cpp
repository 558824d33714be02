// vk_pipeline.cpp: the pipeline registry and create_pipeline. The renderer describes the
// state it draws with in a 44-byte key (vkPipelineDef_t), registers it once and keeps the
// index; the registry holds one device pipeline per render-pass kind for each key, made
// the first time a draw (or a create-now registration) needs it in that kind of pass.
// Entries below pipelines_fixed_count belong to the device; the rest to one registration.
//
// Keys come from shader scripts, which arrive in downloaded archives: every field that
// could make an invalid pipeline is checked and refused with a drop error, so a bad
// script ends the map rather than the program or the device. The search is linear, and
// runs only when shaders are finished or the device is made, never per draw.

#include "renderer/vulkan/vk.h"

// ---- The registry ---------------------------------------------------------------------------------

int vk_alloc_pipeline(const vkPipelineDef_t *def) {
	// This appends without looking for an equal key; vk_find_pipeline_ext does that search first.
	// The count is tested before the entry's address is taken, so a full table leaves the registry
	// unchanged.
	if (vk.pipelines_count >= MAX_VK_PIPELINES)
		ri.Error(ERR_DROP, "alloc_pipeline: MAX_VK_PIPELINES reached");
	vkPipelineEntry_t *entry = &vk.pipelines[vk.pipelines_count];
	// Clearing the entry nulls its handle for each pass kind, which is how vk_gen_pipeline knows
	// that nothing has been made yet.
	memset(entry, 0, sizeof(*entry));
	entry->def = *def;
	return vk.pipelines_count++;
}

// Returns the first index at or above base with an equal key, or registers the key at the end.
// Entries below base are not looked at, so a key that also exists there gets a second entry of its
// own.
int vk_find_pipeline_ext(int base, const vkPipelineDef_t *def, bool create_now) {
	int index = -1;
	for (int i = base < 0 ? 0 : base; i < vk.pipelines_count; i++) {
		// The comparison covers every byte of the key, so callers must clear the whole struct
		// before filling it. Fields that create_pipeline ignores for a shader type still count:
		// two keys that differ in fog_stage alone get two entries.
		if (!memcmp(&vk.pipelines[i].def, def, sizeof(*def))) {
			index = i;
			break;
		}
	}
	if (index < 0)
		index = vk_alloc_pipeline(def);
	// This makes the pipeline for the current pass kind only; the other kinds wait for
	// vk_gen_pipeline. A key that create_pipeline refuses then fails here, at registration, and
	// not at its first draw.
	if (create_now)
		vk_gen_pipeline(index);
	return index;
}

VkPipeline vk_gen_pipeline(int index) {
	// An unknown index gives a null handle and no error, so the caller has to cope with one.
	if (index < 0 || index >= vk.pipelines_count)
		return VK_NULL_HANDLE;
	// The pass index is a subscript into the entry's handles, so it must be in range before the
	// lookup below.
	if (vk.renderPassIndex < 0 || vk.renderPassIndex >= RENDER_PASS_COUNT)
		ri.Error(ERR_FATAL, "vk_gen_pipeline: bad render pass index %i", vk.renderPassIndex);
	vkPipelineEntry_t *entry = &vk.pipelines[index];
	// The handle is kept once made. create_pipeline also reads cvars and device settings, so a
	// later change to r_offsetUnits, for example, does not reach a pipeline that already exists.
	// If creation ends in a drop error the slot stays null and the next request tries again.
	if (!entry->pipeline[vk.renderPassIndex])
		entry->pipeline[vk.renderPassIndex] = create_pipeline(&entry->def, vk.renderPassIndex);
	return entry->pipeline[vk.renderPassIndex];
}

// The caller gets a copy, so changing it touches neither the entry nor its pipelines. An unknown
// index gives a cleared key.
void vk_get_pipeline_def(int index, vkPipelineDef_t *def) {
	if (index < 0 || index >= vk.pipelines_count) {
		memset(def, 0, sizeof(*def));
		return;
	}
	*def = vk.pipelines[index].def;
}

// Destroys the entries from first to the end and gives their indices back. Nothing here waits for
// the device, so the caller must make sure that no submitted work still uses these pipelines.
// Indices kept from the removed range must be forgotten, because the next registrations reuse
// them.
void vk_destroy_pipelines(int first) {
	if (first < 0)
		first = 0;
	// With 100 entries and first at 80, entries 80 to 99 go and the count becomes 80.
	for (int i = first; i < vk.pipelines_count; i++) {
		for (VkPipeline &pipeline : vk.pipelines[i].pipeline) {
			if (pipeline)
				yvkDestroyPipeline(vk.device, pipeline, NULL);
		}
		memset(&vk.pipelines[i], 0, sizeof(vk.pipelines[i]));
	}
	// A first beyond the count must not raise it, or entries that were never registered would
	// become valid indices.
	if (vk.pipelines_count > first)
		vk.pipelines_count = first;
}

// ---- Keys to pipeline state ---------------------------------------------------------------------

// Vertex input locations, as bits.
constexpr uint32_t IN_POSITION = 1u << 0, IN_COLOR = 1u << 1, IN_TEX0 = 1u << 2, IN_TEX1 = 1u << 3,
                   IN_TEX2 = 1u << 4, IN_NORMAL = 1u << 5;

// The table holds pointers to the module fields and not the handles themselves, because it is
// static while the handles are filled in at run time. create_pipeline reads through the pointers
// when it needs a module.
struct vkShaderTypeDef_t {
	VkShaderModule *vert, *vert_fog;   // the fog variant; the plain one where fog does not apply
	VkShaderModule *frag, *frag_fog;
	// Bit n stands for vertex input location n, which is also the index into vk_vertex_inputs.
	uint32_t inputs;
	bool six_sets;                     // a module of the type reads set 4 or 5 (any variant)
	bool six_sets_fog;                 // only its fog variant does
};

// Indexed directly by shader_type, so the rows must keep the order of the enum. Rows that share
// the same modules are told apart by the fragment constants: tex_mode for the multi-texture types,
// color_mode for the plain colours.
static const vkShaderTypeDef_t vk_shader_types[16] = {
	// SHADER_SINGLE_TEXTURE
	{&vk.modules.st_vert, &vk.modules.st_fog_vert, &vk.modules.st_frag, &vk.modules.st_fog_frag,
	 IN_POSITION | IN_COLOR | IN_TEX0, false, true},
	// SHADER_SINGLE_TEXTURE_DF
	{&vk.modules.st_vert, &vk.modules.st_vert, &vk.modules.st_df_frag, &vk.modules.st_df_frag,
	 IN_POSITION | IN_COLOR | IN_TEX0, false, false},
	// SHADER_SINGLE_TEXTURE_ENVIRO
	{&vk.modules.st_enviro_vert, &vk.modules.st_enviro_fog_vert, &vk.modules.st_frag, &vk.modules.st_fog_frag,
	 IN_POSITION | IN_COLOR | IN_NORMAL, false, true},
	// SHADER_LIGHT
	{&vk.modules.light_vert, &vk.modules.light_fog_vert, &vk.modules.light_frag, &vk.modules.light_fog_frag,
	 IN_POSITION | IN_TEX0 | IN_NORMAL, false, false},
	// SHADER_LINEAR_LIGHT
	{&vk.modules.light_vert, &vk.modules.light_fog_vert, &vk.modules.light1_frag, &vk.modules.light1_fog_frag,
	 IN_POSITION | IN_TEX0 | IN_NORMAL, false, false},
	// SHADER_DOUBLE_TEXTURE_MUL, _ADD, _ADD_COLORED
	{&vk.modules.mt_vert, &vk.modules.mt_fog_vert, &vk.modules.mt_frag, &vk.modules.mt_fog_frag,
	 IN_POSITION | IN_COLOR | IN_TEX0 | IN_TEX1, false, true},
	{&vk.modules.mt_vert, &vk.modules.mt_fog_vert, &vk.modules.mt_frag, &vk.modules.mt_fog_frag,
	 IN_POSITION | IN_COLOR | IN_TEX0 | IN_TEX1, false, true},
	{&vk.modules.mt_vert, &vk.modules.mt_fog_vert, &vk.modules.mt_frag, &vk.modules.mt_fog_frag,
	 IN_POSITION | IN_COLOR | IN_TEX0 | IN_TEX1, false, true},
	// SHADER_TRIPLE_TEXTURE_MUL, _ADD, _ADD_COLORED
	{&vk.modules.mt2_vert, &vk.modules.mt2_fog_vert, &vk.modules.mt2_frag, &vk.modules.mt2_fog_frag,
	 IN_POSITION | IN_COLOR | IN_TEX0 | IN_TEX1 | IN_TEX2, true, true},
	{&vk.modules.mt2_vert, &vk.modules.mt2_fog_vert, &vk.modules.mt2_frag, &vk.modules.mt2_fog_frag,
	 IN_POSITION | IN_COLOR | IN_TEX0 | IN_TEX1 | IN_TEX2, true, true},
	{&vk.modules.mt2_vert, &vk.modules.mt2_fog_vert, &vk.modules.mt2_frag, &vk.modules.mt2_fog_frag,
	 IN_POSITION | IN_COLOR | IN_TEX0 | IN_TEX1 | IN_TEX2, true, true},
	// SHADER_COLOR_WHITE, _GREEN, _RED
	{&vk.modules.color_vert, &vk.modules.color_vert, &vk.modules.color_frag, &vk.modules.color_frag, IN_POSITION,
	 false, false},
	{&vk.modules.color_vert, &vk.modules.color_vert, &vk.modules.color_frag, &vk.modules.color_frag, IN_POSITION,
	 false, false},
	{&vk.modules.color_vert, &vk.modules.color_vert, &vk.modules.color_frag, &vk.modules.color_frag, IN_POSITION,
	 false, false},
	// SHADER_FOG_ONLY
	{&vk.modules.fog_vert, &vk.modules.fog_vert, &vk.modules.fog_frag, &vk.modules.fog_frag, IN_POSITION, false, false},
	// SHADER_DOT
	{&vk.modules.dot_vert, &vk.modules.dot_vert, &vk.modules.dot_frag, &vk.modules.dot_frag, IN_POSITION, false, false},
};

// Stride and format of each vertex input location.
static const struct {
	// Strides are in bytes and equal the size of the format, so each stream is tightly packed:
	// four 32-bit floats make 16.
	uint32_t stride;
	VkFormat format;
} vk_vertex_inputs[NUM_VERTEX_BINDINGS] = {
	{16, VK_FORMAT_R32G32B32A32_SFLOAT},  // position
	{4, VK_FORMAT_R8G8B8A8_UNORM},        // colour
	{8, VK_FORMAT_R32G32_SFLOAT},         // texture coordinates 0
	{8, VK_FORMAT_R32G32_SFLOAT},         // texture coordinates 1
	{8, VK_FORMAT_R32G32_SFLOAT},         // texture coordinates 2
	{16, VK_FORMAT_R32G32B32A32_SFLOAT},  // normal
};

// Indexed by the source field of the state bits, so the order must follow the GLS source values.
// create_pipeline lets 1 to 9 through.
static const VkBlendFactor vk_src_blend[10] = {
	VK_BLEND_FACTOR_ZERO,  // unused: 0 with a destination factor is refused
	VK_BLEND_FACTOR_ZERO,
	VK_BLEND_FACTOR_ONE,
	VK_BLEND_FACTOR_DST_COLOR,
	VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
	VK_BLEND_FACTOR_SRC_ALPHA,
	VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
	VK_BLEND_FACTOR_DST_ALPHA,
	VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
	VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,
};

// Indexed by the destination field after it is shifted down by 4; create_pipeline lets 1 to 8
// through.
static const VkBlendFactor vk_dst_blend[9] = {
	VK_BLEND_FACTOR_ZERO,  // unused
	VK_BLEND_FACTOR_ZERO,
	VK_BLEND_FACTOR_ONE,
	VK_BLEND_FACTOR_SRC_COLOR,
	VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
	VK_BLEND_FACTOR_SRC_ALPHA,
	VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
	VK_BLEND_FACTOR_DST_ALPHA,
	VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
};

// The eight 32-bit fragment constants, ids 0 to 7 at offsets 0 to 28.
struct vkFragmentConstants_t {
	// The order of these members is a contract with the map entries in create_pipeline: member i
	// is constant id i at byte i * 4. A new member needs a new map entry and a new size in the
	// assertion.
	int32_t alpha_test_func;
	float alpha_test_value;
	float depth_fragment;
	int32_t alpha_to_coverage;
	int32_t color_mode;
	int32_t abs_light;
	int32_t tex_mode;
	int32_t discard_mode;
};
static_assert(sizeof(vkFragmentConstants_t) == 32);

// Builds one device pipeline from a key, the device settings and the pass kind. The fields are
// checked first, then each piece of state is filled in a local struct, and create_info ties them
// together by pointer, so they all have to stay alive until the create call. vk_gen_pipeline
// stores the result, and vk_destroy_pipelines frees it.
VkPipeline create_pipeline(const vkPipelineDef_t *def, int render_pass_index) {
	// These checks come before all else because the fields are used as subscripts or case values
	// below: shader_type picks a row of vk_shader_types and primitives an element of topologies.
	if (def->shader_type > SHADER_DOT)
		ri.Error(ERR_DROP, "create_pipeline: unknown shader type %i\n", (int)def->shader_type);
	if (def->face_culling > 2)
		ri.Error(ERR_DROP, "create_pipeline: invalid face culling mode %i\n", (int)def->face_culling);
	if (def->primitives > 3)
		ri.Error(ERR_DROP, "create_pipeline: invalid primitive type %i\n", (int)def->primitives);
	if (def->shadow_phase > 2)
		ri.Error(ERR_DROP, "create_pipeline: invalid shadow phase %i\n", (int)def->shadow_phase);

	const vkShaderTypeDef_t &type = vk_shader_types[def->shader_type];
	const uint32_t shader_type = def->shader_type;
	// Fog is ignored for the depth-only type and for the types from SHADER_COLOR_WHITE on. Their
	// rows name the plain modules in the fog columns too.
	const bool fog = def->fog_stage && shader_type != SHADER_SINGLE_TEXTURE_DF && shader_type < SHADER_COLOR_WHITE;
	// Modules that read sets 4 and 5 cannot run with a four-set layout.
	if ((type.six_sets || (fog && type.six_sets_fog)) && vk.pipeline_layout_sets < 6) {
		// With a four-set layout, SHADER_SINGLE_TEXTURE passes without fog and is refused with it,
		// while the triple-texture types are refused either way.
		ri.Error(ERR_DROP, "create_pipeline: shader type %i%s needs six descriptor sets\n", (int)shader_type,
		         fog ? " with fog" : "");
	}
	// The flare test writes a storage buffer from the fragment stage.
	if (shader_type == SHADER_DOT && !vk.fragmentStores)
		ri.Error(ERR_DROP, "create_pipeline: shader type %i needs fragment stores\n", (int)shader_type);

	uint32_t state_bits = def->state_bits;
	// This type writes depth whatever the key says, and its colour writes are masked off below.
	// The change is made to a local copy, so the registered key keeps its own bits.
	if (shader_type == SHADER_SINGLE_TEXTURE_DF)
		state_bits |= GLS_DEPTHMASK_TRUE;

	const bool blend = (state_bits & GLS_BLEND_BITS) != 0;
	const uint32_t src_bits = state_bits & GLS_SRCBLEND_BITS;
	// The destination field sits four bits above the source field: 0x65 gives source 5 and
	// destination 6, the two alpha factors of ordinary transparency.
	const uint32_t dst_bits = (state_bits & GLS_DSTBLEND_BITS) >> 4;
	// A key has to set both factors or neither. State bits of 0x05 turn blending on with
	// destination 0 and are refused, which keeps the unused first slots of the tables out of
	// reach.
	if (blend) {
		if (src_bits == 0 || src_bits > 9)
			ri.Error(ERR_DROP, "create_pipeline: invalid src blend state bits\n");
		if (dst_bits == 0 || dst_bits > 8)
			ri.Error(ERR_DROP, "create_pipeline: invalid dst blend state bits\n");
	}

	// Shader stages and the fragment constants.
	const bool multisampled = vk.msaaSamples > VK_SAMPLE_COUNT_1_BIT;
	const uint32_t alpha_test = (state_bits & GLS_ATEST_BITS) >> 12;
	vkFragmentConstants_t constants = {};
	constants.alpha_test_func = (int32_t)alpha_test;
	// Test 1 compares with 0.0 and the higher tests with 0.5; with no test the reference is 0.0 as
	// well.
	constants.alpha_test_value = alpha_test == 1 ? 0.0f : alpha_test >= 2 ? 0.5f : 0.0f;
	constants.depth_fragment = 0.85f;
	// Coverage comes from the alpha of colour output 0: not for the modules without one.
	const bool alpha_to_coverage = r_ext_alpha_to_coverage->integer && multisampled && alpha_test &&
	                               shader_type != SHADER_SINGLE_TEXTURE_DF && shader_type != SHADER_DOT;
	// The same flag sets the shader constant here and alphaToCoverageEnable below; the two must
	// agree.
	constants.alpha_to_coverage = alpha_to_coverage ? 1 : 0;
	constants.color_mode = shader_type == SHADER_COLOR_GREEN ? 1 : shader_type == SHADER_COLOR_RED ? 2 : 0;
	// The key's abs_light flag counts for the two light types alone; for the others the constant
	// stays 0.
	constants.abs_light =
	    (shader_type == SHADER_LIGHT || shader_type == SHADER_LINEAR_LIGHT) && def->abs_light ? 1 : 0;
	// The MUL types take the default 0. As the three variants share their modules, this constant
	// is all that separates them.
	switch (shader_type) {
	case SHADER_DOUBLE_TEXTURE_ADD:
	case SHADER_TRIPLE_TEXTURE_ADD:
		constants.tex_mode = 1;
		break;
	case SHADER_DOUBLE_TEXTURE_ADD_COLORED:
	case SHADER_TRIPLE_TEXTURE_ADD_COLORED:
		constants.tex_mode = 2;
		break;
	default:
		constants.tex_mode = 0;
		break;
	}
	// In these two blends some fragments cannot change the target: with 0x65 one whose alpha is 0,
	// with 0x22 one whose colour and alpha are all 0. Other blends leave the mode at 0.
	if (def->allow_discard && multisampled) {
		if ((state_bits & GLS_BLEND_BITS) == 0x65)  // source alpha, one minus source alpha
			constants.discard_mode = 1;
		else if ((state_bits & GLS_BLEND_BITS) == 0x22)  // one, one
			constants.discard_mode = 2;
	}

	VkSpecializationMapEntry spec_entries[8];
	// Constant i is read from byte i * 4, so id 5 takes bytes 20 to 23, which is abs_light. Vulkan
	// ignores ids a module does not declare, so one set serves every fragment module.
	for (uint32_t i = 0; i < 8; i++)
		spec_entries[i] = {i, i * 4, 4};
	VkSpecializationInfo spec_info = {};
	spec_info.mapEntryCount = 8;
	spec_info.pMapEntries = spec_entries;
	spec_info.dataSize = sizeof(constants);
	spec_info.pData = &constants;

	VkPipelineShaderStageCreateInfo stages[2] = {};
	stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
	stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
	// The handles are read at this moment, so the modules must have been created before the first
	// pipeline is.
	stages[0].module = fog ? *type.vert_fog : *type.vert;
	stages[0].pName = "main";
	stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
	stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
	stages[1].module = fog ? *type.frag_fog : *type.frag;
	stages[1].pName = "main";
	stages[1].pSpecializationInfo = &spec_info;

	// Vertex input: binding = location, per vertex, offset 0.
	VkVertexInputBindingDescription bindings[NUM_VERTEX_BINDINGS];
	VkVertexInputAttributeDescription attributes[NUM_VERTEX_BINDINGS];
	uint32_t num_inputs = 0;
	// The arrays are filled without gaps while the binding numbers keep theirs. SHADER_LIGHT reads
	// position, texture coordinates 0 and normal, so it gets three entries with bindings 0, 2 and
	// 5, and the draw code must bind its buffers at those numbers.
	for (uint32_t location = 0; location < (uint32_t)NUM_VERTEX_BINDINGS; location++) {
		if (!(type.inputs & (1u << location)))
			continue;
		bindings[num_inputs] = {location, vk_vertex_inputs[location].stride, VK_VERTEX_INPUT_RATE_VERTEX};
		attributes[num_inputs] = {location, location, vk_vertex_inputs[location].format, 0};
		num_inputs++;
	}
	VkPipelineVertexInputStateCreateInfo vertex_input_state = {};
	vertex_input_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
	vertex_input_state.vertexBindingDescriptionCount = num_inputs;
	vertex_input_state.pVertexBindingDescriptions = bindings;
	vertex_input_state.vertexAttributeDescriptionCount = num_inputs;
	vertex_input_state.pVertexAttributeDescriptions = attributes;

	// Indexed by the key's primitives field, 0 to 3, so the order is part of the key's meaning.
	static const VkPrimitiveTopology topologies[4] = {
		VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
		VK_PRIMITIVE_TOPOLOGY_POINT_LIST};
	VkPipelineInputAssemblyStateCreateInfo input_assembly_state = {};
	input_assembly_state.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
	input_assembly_state.topology = topologies[def->primitives];
	input_assembly_state.primitiveRestartEnable = VK_FALSE;

	VkPipelineViewportStateCreateInfo viewport_state = {};
	viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
	viewport_state.viewportCount = 1;
	viewport_state.scissorCount = 1;

	VkPipelineRasterizationStateCreateInfo rasterization_state = {};
	rasterization_state.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
	rasterization_state.depthClampEnable = VK_FALSE;
	rasterization_state.rasterizerDiscardEnable = VK_FALSE;
	// The flare test draws points whatever the line-mode bit says, which is why it is tested
	// first.
	if (shader_type == SHADER_DOT)
		rasterization_state.polygonMode = VK_POLYGON_MODE_POINT;
	else if (state_bits & GLS_POLYMODE_LINE)
		rasterization_state.polygonMode = VK_POLYGON_MODE_LINE;
	else
		rasterization_state.polygonMode = VK_POLYGON_MODE_FILL;
	// A mirrored view turns the front faces around.
	switch (def->face_culling) {
	case 0:
		rasterization_state.cullMode = def->mirror ? VK_CULL_MODE_FRONT_BIT : VK_CULL_MODE_BACK_BIT;
		break;
	case 1:
		rasterization_state.cullMode = def->mirror ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_FRONT_BIT;
		break;
	// Mode 2 lands here, since larger values were refused above.
	default:
		rasterization_state.cullMode = VK_CULL_MODE_NONE;
		break;
	}
	// The winding is the same for mirrored views; the swapped cull mode above makes up for the
	// mirroring.
	rasterization_state.frontFace = VK_FRONT_FACE_CLOCKWISE;
	// The cvars are negated because depth is reversed: a value of -2 becomes a bias of +2, which
	// moves the surface towards 1.0 and so nearer to the viewer.
	if (def->polygon_offset) {
		rasterization_state.depthBiasEnable = VK_TRUE;
		rasterization_state.depthBiasConstantFactor = -r_offsetUnits->value;
		rasterization_state.depthBiasSlopeFactor = -r_offsetFactor->value;
		rasterization_state.depthBiasClamp = 0.0f;
	}
	// Widths other than 1 need the wide-lines feature, and stay within the device's range.
	float line_width = def->line_width ? (float)def->line_width : 1.0f;
	// With a range of 1 to 8, a width of 12 is drawn as 8. A key with width 0 asks for 1.0, which
	// passes through the same limits.
	if (!vk.wideLines)
		line_width = 1.0f;
	else if (line_width > vk.lineWidthRange[1])
		line_width = vk.lineWidthRange[1];
	else if (line_width < vk.lineWidthRange[0])
		line_width = vk.lineWidthRange[0];
	rasterization_state.lineWidth = line_width;

	VkPipelineMultisampleStateCreateInfo multisample_state = {};
	multisample_state.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
	// The sample count has to match the attachments of the pass, and the screen map has a count of
	// its own.
	multisample_state.rasterizationSamples =
	    render_pass_index == RENDER_PASS_SCREENMAP ? vk.screenMapSamples : vk.msaaSamples;
	multisample_state.sampleShadingEnable = VK_FALSE;
	multisample_state.minSampleShading = 1.0f;
	multisample_state.pSampleMask = NULL;
	multisample_state.alphaToCoverageEnable = alpha_to_coverage ? VK_TRUE : VK_FALSE;
	multisample_state.alphaToOneEnable = VK_FALSE;

	VkPipelineDepthStencilStateCreateInfo depth_stencil_state = {};
	depth_stencil_state.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
	// The first bit is a disable flag, so a key without it tests depth. Vulkan writes no depth
	// while the test is off, even with the write flag set.
	depth_stencil_state.depthTestEnable = (state_bits & GLS_DEPTHTEST_DISABLE) ? VK_FALSE : VK_TRUE;
	depth_stencil_state.depthWriteEnable = (state_bits & GLS_DEPTHMASK_TRUE) ? VK_TRUE : VK_FALSE;
	// Depth is reversed: 1.0 is nearest.
	depth_stencil_state.depthCompareOp =
	    (state_bits & GLS_DEPTHFUNC_EQUAL) ? VK_COMPARE_OP_EQUAL : VK_COMPARE_OP_GREATER_OR_EQUAL;
	depth_stencil_state.depthBoundsTestEnable = VK_FALSE;
	depth_stencil_state.minDepthBounds = 0.0f;
	depth_stencil_state.maxDepthBounds = 1.0f;
	// Shadows take two phases: phase 1 counts volume faces in the stencil buffer with colour
	// writes off, phase 2 draws where the count is not 0.
	if (def->shadow_phase) {
		VkStencilOpState op = {};
		op.compareMask = 0xFF;
		op.writeMask = 0xFF;
		op.reference = 0;
		op.failOp = VK_STENCIL_OP_KEEP;
		op.depthFailOp = VK_STENCIL_OP_KEEP;
		if (def->shadow_phase == 1) {
			op.compareOp = VK_COMPARE_OP_ALWAYS;
			// The choice follows the key's culling mode and not cullMode, which mirroring swaps,
			// so a mirrored view counts in the same direction. Clamping holds the count at 0 or
			// 255 where wrapping would turn it around.
			op.passOp = def->face_culling == 0 ? VK_STENCIL_OP_INCREMENT_AND_CLAMP : VK_STENCIL_OP_DECREMENT_AND_CLAMP;
		} else {
			op.compareOp = VK_COMPARE_OP_NOT_EQUAL;
			op.passOp = VK_STENCIL_OP_KEEP;
		}
		depth_stencil_state.stencilTestEnable = VK_TRUE;
		// Both sides get the same operation; culling decides which faces reach it.
		depth_stencil_state.front = op;
		depth_stencil_state.back = op;
	}

	VkPipelineColorBlendAttachmentState attachment_blend_state = {};
	attachment_blend_state.blendEnable = blend ? VK_TRUE : VK_FALSE;
	if (blend) {
		attachment_blend_state.srcColorBlendFactor = vk_src_blend[src_bits];
		attachment_blend_state.dstColorBlendFactor = vk_dst_blend[dst_bits];
		attachment_blend_state.colorBlendOp = VK_BLEND_OP_ADD;
		attachment_blend_state.srcAlphaBlendFactor = vk_src_blend[src_bits];
		attachment_blend_state.dstAlphaBlendFactor = vk_dst_blend[dst_bits];
		attachment_blend_state.alphaBlendOp = VK_BLEND_OP_ADD;
	}
	// The depth-only type and the counting phase change depth or stencil and must leave the
	// picture alone.
	if (shader_type == SHADER_SINGLE_TEXTURE_DF || def->shadow_phase == 1) {
		attachment_blend_state.colorWriteMask = 0;
	} else {
		attachment_blend_state.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
		                                        VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
	}
	VkPipelineColorBlendStateCreateInfo blend_state = {};
	blend_state.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
	blend_state.logicOpEnable = VK_FALSE;
	blend_state.logicOp = VK_LOGIC_OP_COPY;
	blend_state.attachmentCount = 1;
	blend_state.pAttachments = &attachment_blend_state;

	// Viewport and scissor are set while recording, so a change of size needs no new pipeline, but
	// each command buffer has to set both before drawing.
	const VkDynamicState dynamic_state_array[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
	VkPipelineDynamicStateCreateInfo dynamic_state = {};
	dynamic_state.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
	dynamic_state.dynamicStateCount = 2;
	dynamic_state.pDynamicStates = dynamic_state_array;

	// Every kind except the screen map is built against the main pass, so those other passes must
	// stay compatible with it in Vulkan's sense, in attachment formats and sample counts.
	const VkRenderPass render_pass =
	    render_pass_index == RENDER_PASS_SCREENMAP ? vk.render_pass.screenmap : vk.render_pass.main;
	// The screen-map pass exists only with the off-screen path.
	if (!render_pass)
		ri.Error(ERR_FATAL, "create_pipeline: render pass %i does not exist", render_pass_index);

	VkGraphicsPipelineCreateInfo create_info = {};
	create_info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
	create_info.stageCount = 2;
	create_info.pStages = stages;
	create_info.pVertexInputState = &vertex_input_state;
	create_info.pInputAssemblyState = &input_assembly_state;
	create_info.pViewportState = &viewport_state;
	create_info.pRasterizationState = &rasterization_state;
	create_info.pMultisampleState = &multisample_state;
	create_info.pDepthStencilState = &depth_stencil_state;
	create_info.pColorBlendState = &blend_state;
	create_info.pDynamicState = &dynamic_state;
	create_info.layout = vk.pipeline_layout;
	create_info.renderPass = render_pass;
	create_info.subpass = 0;
	create_info.basePipelineHandle = VK_NULL_HANDLE;
	create_info.basePipelineIndex = -1;

	VkPipeline pipeline;
	VK_CHECK(yvkCreateGraphicsPipelines( vk.device, vk.pipelineCache, 1, &create_info, NULL, &pipeline ));
	// Counts the pipelines made here; the full-screen ones of the post-processing code are not
	// included.
	vk.pipeline_create_count++;
	return pipeline;
}

// tr_shader_finish.cpp: FinishShader turns the working records into a permanent shader:
// stage clean-up and default coordinates, the sort order, the white-stage removal, the
// vertex-light fall-back or the multitexture merge (the library's rule through the seam),
// the fog pass, the pipelines of every stage (asked of the library through the seam), the
// dynamic-light stage, the marks that let a stage reuse its predecessor's colours and
// coordinates, and the copy to the hunk. The new shader is inserted into the sorted table
// after every shader of a lower or equal sort; the sort keys already queued in this frame
// are renumbered so that they still name the shaders they were made with. Also the Vulkan
// merge rule that libraries drawing like it answer CollapseMultitexture with.

#include "renderer/common/tr_local.h"

namespace {

// Which pairs of consecutive stages draw as one multitexture stage: the two blends, the
// collapse mode and the blend the merged stage keeps.
struct collapse_t {
	unsigned blendA, blendB;
	int mode;
	unsigned merged;
};

const collapse_t collapse[] = {
	{0, GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO, COLLAPSE_MODULATE, 0},
	{0, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR, COLLAPSE_MODULATE, 0},
	{0x13, 0x13, COLLAPSE_MODULATE, 0x13},
	{0x31, 0x13, COLLAPSE_MODULATE, 0x13},
	{0x13, 0x31, COLLAPSE_MODULATE, 0x13},
	{0x31, 0x31, COLLAPSE_MODULATE, 0x13},
	{0, GLS_DSTBLEND_ONE | GLS_SRCBLEND_ONE, COLLAPSE_ADD, 0},
	{0x22, 0x22, COLLAPSE_ADD, 0x22},
};

bool R_SameWave(const waveform_t &a, const waveform_t &b) {
	return a.func == b.func && a.base == b.base && a.amplitude == b.amplitude && a.phase == b.phase &&
	       a.frequency == b.frequency;
}

void R_RemoveStage(int index) {
	memmove(&stages[index], &stages[index + 1], (size_t)(MAX_SHADER_STAGES - 1 - index) * sizeof(renderStage_t));
	memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(renderStage_t));
}

int R_FogColorMode(unsigned blend) {
	switch (blend) {
	case GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE:
	case GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ONE_MINUS_SRC_COLOR:
		return FOGCOLOR_RGB;
	case GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA:
		return FOGCOLOR_ALPHA;
	case GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA:
		return FOGCOLOR_RGBA;
	default:
		return FOGCOLOR_NONE;
	}
}

// One texture for all stages: the best scored stage's (texture stages over lightmaps,
// plain coordinates and colours over changing ones), drawn with vertex light.
void R_VertexLightOpaque(int numStages) {
	int best = 0, bestScore = -999999;
	bool varied = false;
	for (int i = 0; i < numStages; i++) {
		const renderStage_t &st = stages[i];
		if (!st.active)
			continue;
		int score = st.bundle[0].isLightmap ? -100 : 0;
		if (st.bundle[0].tcGen != TCGEN_TEXTURE)
			score -= 5;
		if (st.bundle[0].numTexMods)
			score -= 5;
		if (st.rgbGen != CGEN_IDENTITY_LIGHTING && st.rgbGen != CGEN_IDENTITY)
			score -= 3;
		if (score > bestScore) {
			bestScore = score;
			best = i;
		}
		if (st.rgbGen != CGEN_IDENTITY || st.bundle[0].tcGen == TCGEN_LIGHTMAP || (st.stateBits & GLS_ATEST_BITS))
			varied = true;
	}
	stages[0].bundle[0] = stages[best].bundle[0];
	stages[0].stateBits = (stages[0].stateBits & ~GLS_BLEND_BITS) | GLS_DEPTHMASK_TRUE;
	if (shader.lightmapIndex == -1)
		stages[0].rgbGen = CGEN_LIGHTING_DIFFUSE;
	else
		stages[0].rgbGen = varied ? CGEN_EXACT_VERTEX : CGEN_IDENTITY_LIGHTING;
	stages[0].alphaGen = AGEN_SKIP;
}

// Stage 0 alone, the lightmap never (its texture stage then takes its place).
void R_VertexLightBlended(void) {
	if (stages[0].bundle[0].isLightmap)
		stages[0] = stages[1];
	const renderStage_t &a = stages[0], &b = stages[1];
	const bool oneMinusEntity = a.rgbGen == CGEN_ONE_MINUS_ENTITY || b.rgbGen == CGEN_ONE_MINUS_ENTITY;
	const bool sawPair = a.rgbGen == CGEN_WAVEFORM && b.rgbGen == CGEN_WAVEFORM &&
	                     ((a.rgbWave.func == GF_SAWTOOTH && b.rgbWave.func == GF_INVERSE_SAWTOOTH) ||
	                      (a.rgbWave.func == GF_INVERSE_SAWTOOTH && b.rgbWave.func == GF_SAWTOOTH));
	if (oneMinusEntity || sawPair)
		stages[0].rgbGen = CGEN_IDENTITY_LIGHTING;
}

void R_LightmapWarning(void) {
	ri.Printf(PRINT_DEVELOPER, "WARNING: shader '%s' has lightmap but no lightmap stage!\n", shader.name);
	shader.lightmapIndex = -1;
}

// The pipelines of every pass, then fog inside the single pass when the device binds enough
// sets and a world map is loading.
void R_StagePipelines(void) {
	shaderPipelineDef_t def = {};
	def.faceCulling = shader.cull;
	def.polygonOffset = shader.polygonOffset;
	def.allowDiscard = shader.numPasses > 0 && !(stages[0].stateBits & GLS_DEPTHMASK_TRUE);
	shader.vertexInputs = VINPUT_POSITION;
	shaderPipelineDef_t stage0 = def;
	for (int i = 0; i < shader.numPasses; i++) {
		renderStage_t *st = &stages[i];
		stageTexture_t *bundle = &st->bundle[0];
		def.stateBits = st->stateBits;
		def.mirror = 0;
		unsigned inputs;
		if (st->collapseMode3 >= COLLAPSE_MODULATE && st->collapseMode3 <= COLLAPSE_ADD_COLORED) {
			def.shaderType = PIPE_TRIPLE_TEXTURE_MUL + st->collapseMode3 - COLLAPSE_MODULATE;
			inputs = VINPUT_COLOR | VINPUT_TEXCOORD0 | VINPUT_TEXCOORD0 << 1 | VINPUT_TEXCOORD0 << 2;
		} else if (st->collapseMode >= COLLAPSE_MODULATE && st->collapseMode <= COLLAPSE_ADD_COLORED) {
			def.shaderType = PIPE_DOUBLE_TEXTURE_MUL + st->collapseMode - COLLAPSE_MODULATE;
			inputs = VINPUT_COLOR | VINPUT_TEXCOORD0 | VINPUT_TEXCOORD0 << 1;
		} else {
			def.shaderType = PIPE_SINGLE_TEXTURE;
			inputs = VINPUT_COLOR | VINPUT_TEXCOORD0;
			// Plain environment coordinates are made on the device from normals and the eye.
			if (bundle->tcGen == TCGEN_ENVIRONMENT_MAPPED && (!bundle->isLightmap || !r_mergeLightmaps->integer) &&
			    !bundle->numTexMods) {
				def.shaderType = PIPE_SINGLE_TEXTURE_ENVIRO;
				bundle->tcGen = TCGEN_BAD;
				inputs = (inputs & ~VINPUT_TEXCOORD0) | VINPUT_ENVIRO_ON_DEVICE;
				shader.vertexInputs |= VINPUT_NORMAL_EYE;
			}
		}
		st->vertexInputs = inputs;
		if (i == 0)
			stage0 = def;
		st->pipeline[0] = RB_FinishShader(&def, true);
		shaderPipelineDef_t df = def;
		df.shaderType = PIPE_SINGLE_TEXTURE_DF;
		if (st->depthFragment)
			st->depthFragmentPipeline = RB_FinishShader(&df, true);
		def.mirror = 1;
		st->mirrorPipeline[0] = RB_FinishShader(&def, false);
		if (st->depthFragment) {
			df.mirror = 1;
			st->mirrorDepthFragmentPipeline = RB_FinishShader(&df, false);
		}
	}
	if (rb_facts.maxBoundDescriptorSets >= 6 && shader.numPasses == 1 && tr.mapLoading && !(shader.contentFlags & 0x40)) {
		stage0.fogStage = 1;
		stages[0].pipeline[1] = RB_FinishShader(&stage0, false);
		stage0.mirror = 1;
		stages[0].mirrorPipeline[1] = RB_FinishShader(&stage0, false);
		shader.fogInPass = 1;
	}
}

// The stage whose texture the per-pixel dynamic-light pass samples: the last plain texture
// stage, else the first detail or lightmap-filtered one.
void R_ChooseLightingStage(void) {
	shader.dlightStage = -1;
	if ((shader.surfaceFlags & (0x4 | 0x20000)) || shader.isSky || shader.sort == SS_ENVIRONMENT || !stages[0].active)
		return;
	int chosen = -1, fallback = -1;
	for (int i = 0; i < shader.numPasses && stages[i].active; i++) {
		const renderStage_t &st = stages[i];
		const stageTexture_t &b = st.bundle[0];
		if (b.isLightmap || b.tcGen != TCGEN_TEXTURE || (st.stateBits & GLS_BLEND_BITS) == 0x22 ||
		    b.images[0] == tr.whiteImage)
			continue;
		if (st.isDetail || (st.rgbGen == CGEN_IDENTITY && (st.stateBits & GLS_BLEND_BITS) == 0x13)) {
			if (fallback < 0)
				fallback = i;
		} else {
			chosen = i;
		}
	}
	shader.dlightStage = chosen >= 0 ? chosen : fallback;
}

bool R_SameTexMods(const stageTexture_t &a, const stageTexture_t &b) {
	if (a.numTexMods != b.numTexMods)
		return false;
	for (int i = 0; i < a.numTexMods; i++) {
		const texMod_t &x = a.texMods[i], &y = b.texMods[i];
		if (x.type != y.type)
			return false;
		switch (x.type) {
		case TMOD_TURBULENT:
		case TMOD_STRETCH:
			if (!R_SameWave(x.wave, y.wave))
				return false;
			break;
		case TMOD_SCROLL:
			if (x.scroll[0] != y.scroll[0] || x.scroll[1] != y.scroll[1])
				return false;
			break;
		case TMOD_SCALE:
			if (x.scale[0] != y.scale[0] || x.scale[1] != y.scale[1])
				return false;
			break;
		case TMOD_TRANSFORM:
			if (memcmp(x.matrix, y.matrix, sizeof(x.matrix)) || memcmp(x.translate, y.translate, sizeof(x.translate)))
				return false;
			break;
		case TMOD_ROTATE:
			if (x.rotateSpeed != y.rotateSpeed)
				return false;
			break;
		default:
			break;
		}
	}
	return true;
}

// A stage whose colours or coordinates come out as the earlier stages' need not compute them.
void R_MarkReuse(void) {
	for (int i = 1; i < shader.numPasses && stages[i].active; i++) {
		renderStage_t &st = stages[i];
		const renderStage_t &prev = stages[i - 1];
		bool sameColor = st.rgbGen == prev.rgbGen && st.alphaGen == prev.alphaGen && st.fogColorMode == prev.fogColorMode;
		if (st.rgbGen == CGEN_CONST && memcmp(st.constantColor, prev.constantColor, 3))
			sameColor = false;
		if (st.rgbGen == CGEN_WAVEFORM && !R_SameWave(st.rgbWave, prev.rgbWave))
			sameColor = false;
		if (st.alphaGen == AGEN_CONST && st.constantColor[3] != prev.constantColor[3])
			sameColor = false;
		if (st.alphaGen == AGEN_WAVEFORM && !R_SameWave(st.alphaWave, prev.alphaWave))
			sameColor = false;
		if (sameColor)
			st.vertexInputs &= ~VINPUT_COLOR;

		for (int t = 0; t < NUM_TEXTURE_BUNDLES; t++) {
			const stageTexture_t *ref = nullptr;
			for (int j = i - 1; j >= 0 && !ref; j--) {
				if (stages[j].bundle[t].images[0])
					ref = &stages[j].bundle[t];
			}
			if (!ref)
				continue;
			const stageTexture_t &b = st.bundle[t];
			if (b.tcGen != ref->tcGen)
				continue;
			if (b.tcGen == TCGEN_VECTOR && (!VectorCompare(b.tcGenVectors[0], ref->tcGenVectors[0]) ||
			                                !VectorCompare(b.tcGenVectors[1], ref->tcGenVectors[1])))
				continue;
			// Merged lightmaps move their coordinates into the atlas, unlike texture ones.
			if (r_mergeLightmaps->integer && b.tcGen != TCGEN_LIGHTMAP && b.isLightmap != ref->isLightmap)
				continue;
			if (!R_SameTexMods(b, *ref))
				continue;
			st.vertexInputs &= ~(VINPUT_TEXCOORD0 << t);
		}
	}
}

// The hunk copy of the working records, registered at the end of both tables; null when
// the registry is full.
renderShader_t *GeneratePermanentShader(void) {
	if (tr.numShaders == MAX_SHADERS) {
		ri.Printf(PRINT_WARNING, "GeneratePermanentShader - MAX_SHADERS hit\n");
		return nullptr;
	}
	renderShader_t *newShader = (renderShader_t *)ri.Hunk_Alloc(sizeof(renderShader_t), h_low);
	*newShader = shader;
	newShader->index = newShader->sortedPosition = tr.numShaders;
	tr.shaders[tr.numShaders] = newShader;
	tr.sortedShaders[tr.numShaders] = newShader;
	tr.numShaders++;
	for (int i = 0; i < newShader->numPasses && stages[i].active; i++) {
		renderStage_t *st = (renderStage_t *)ri.Hunk_Alloc(sizeof(renderStage_t), h_low);
		*st = stages[i];
		for (stageTexture_t &b : st->bundle) {
			if (!b.numTexMods) {
				b.texMods = nullptr;
				continue;
			}
			const int bytes = b.numTexMods * (int)sizeof(texMod_t);
			texMod_t *copy = (texMod_t *)ri.Hunk_Alloc(bytes, h_low);
			memcpy(copy, b.texMods, (size_t)bytes);
			b.texMods = copy;
		}
		newShader->stages[i] = st;
	}
	return newShader;
}

// A key with its shader position moved up by one when it is at or above position.
unsigned R_RenumberedKey(unsigned key, int position) {
	const unsigned shaderNum = (key >> QSORT_SHADERNUM_SHIFT) & QSORT_SHADERNUM_MASK;
	if ((int)shaderNum < position)
		return key;
	return (key & ~(QSORT_SHADERNUM_MASK << QSORT_SHADERNUM_SHIFT)) |
	       ((shaderNum + 1) & QSORT_SHADERNUM_MASK) << QSORT_SHADERNUM_SHIFT;
}

// The keys already queued in this frame, once each: the draw-view records of the list as
// far as it is used (the list holds no end record mid-frame; past it lie an earlier frame's
// records), whose copies for the screen-map pass share their originals' surfaces, and the
// lit surfaces of the frame's scenes.
void R_RenumberQueuedKeys(int position) {
	if (!backEndData)
		return;
	static drawSurfEntry_t *renumbered[MAX_RENDER_COMMANDS / sizeof(drawViewCommand_t) + 1];
	int numRenumbered = 0;
	renderCommandList_t *list = &backEndData->commands;
	for (int offset = 0; offset + (int)sizeof(int) <= list->used;) {
		const int id = *(const int *)(list->cmds + offset);
		const int size = R_RenderCommandSize(id);
		if (id == CMD_END || !size || offset + size > list->used)
			break;
		if (id == CMD_DRAW_VIEW) {
			drawViewCommand_t *cmd = (drawViewCommand_t *)(list->cmds + offset);
			bool seen = false;
			for (int i = 0; i < numRenumbered && !seen; i++)
				seen = renumbered[i] == cmd->drawSurfs;
			if (!seen && cmd->drawSurfs) {
				for (int i = 0; i < cmd->numDrawSurfs; i++)
					cmd->drawSurfs[i].sort = R_RenumberedKey(cmd->drawSurfs[i].sort, position);
				renumbered[numRenumbered++] = cmd->drawSurfs;
			}
		}
		offset += size;
	}
	for (int i = 0; i < r_firstSceneLitSurf; i++)
		backEndData->litSurfs[i].sort = R_RenumberedKey(backEndData->litSurfs[i].sort, position);
}

// After every shader whose sort is lower or equal; the ones behind move up one place.
void R_SortNewShader(renderShader_t *newShader) {
	int i = newShader->sortedPosition - 1;
	for (; i >= 0 && tr.sortedShaders[i]->sort > newShader->sort; i--) {
		tr.sortedShaders[i + 1] = tr.sortedShaders[i];
		tr.sortedShaders[i + 1]->sortedPosition = i + 1;
	}
	const int position = i + 1;
	if (position == newShader->sortedPosition)
		return;
	tr.sortedShaders[position] = newShader;
	newShader->sortedPosition = position;
	R_RenumberQueuedKeys(position);
}

}  // namespace

int R_CollapseStagePair(renderStage_t *a, renderStage_t *b, int stagesLeft) {
	if (!r_ext_multitexture || !r_ext_multitexture->integer || stagesLeft < 2)
		return 0;
	if (!a->active || !b->active || a->depthFragment)
		return 0;
	if ((a->stateBits ^ b->stateBits) & ~(GLS_BLEND_BITS | GLS_DEPTHMASK_TRUE))
		return 0;
	const collapse_t *row = nullptr;
	for (const collapse_t &c : collapse) {
		if ((a->stateBits & GLS_BLEND_BITS) == c.blendA && (b->stateBits & GLS_BLEND_BITS) == c.blendB) {
			row = &c;
			break;
		}
	}
	if (!row)
		return 0;
	int mode = row->mode;
	if (mode == COLLAPSE_ADD && a->rgbGen != CGEN_IDENTITY)
		mode = COLLAPSE_ADD_COLORED;
	if (a->collapseMode && a->collapseMode != mode)
		return 0;
	if (a->rgbGen != b->rgbGen || a->alphaGen != b->alphaGen)
		return 0;
	if (a->rgbGen == CGEN_WAVEFORM && !R_SameWave(a->rgbWave, b->rgbWave))
		return 0;
	if (a->alphaGen == AGEN_WAVEFORM && !R_SameWave(a->alphaWave, b->alphaWave))
		return 0;
	// A merged stage has one constant colour: stages of different constants stay apart.
	if (a->rgbGen == CGEN_CONST && memcmp(a->constantColor, b->constantColor, 3))
		return 0;
	if (a->alphaGen == AGEN_CONST && a->constantColor[3] != b->constantColor[3])
		return 0;

	if (a->bundle[1].images[0]) {
		a->bundle[2] = b->bundle[0];
		a->collapseMode3 = mode;
	} else {
		// The lightmap goes to texture 1.
		if (a->bundle[0].isLightmap ||
		    (a->bundle[0].tcGen == TCGEN_LIGHTMAP && b->bundle[0].tcGen != TCGEN_LIGHTMAP)) {
			a->bundle[1] = a->bundle[0];
			a->bundle[0] = b->bundle[0];
		} else {
			a->bundle[1] = b->bundle[0];
		}
		a->collapseMode = mode;
		a->stateBits = (a->stateBits & ~GLS_BLEND_BITS) | row->merged;
	}
	memmove(b, b + 1, (size_t)(stagesLeft - 2) * sizeof(renderStage_t));
	memset(a + stagesLeft - 1, 0, sizeof(renderStage_t));
	return 1;
}

renderShader_t *FinishShader(void) {
	bool hasLightmapStage = false, depthWrite = false, blended = false;

	if (shader.isSky)
		shader.sort = SS_ENVIRONMENT;
	else if (shader.polygonOffset && shader.sort == SS_BAD)
		shader.sort = SS_DECAL;

	for (int stage = 0; stage < MAX_SHADER_STAGES && stages[stage].active;) {
		renderStage_t *st = &stages[stage];
		if (!st->bundle[0].images[0]) {
			ri.Printf(PRINT_WARNING, "Shader %s has a stage with no image\n", shader.name);
			st->active = 0;
			stage++;
			continue;
		}
		if (st->isDetail && !r_detailTextures->integer) {
			R_RemoveStage(stage);
			continue;
		}
		if (st->bundle[0].isLightmap) {
			hasLightmapStage = true;
			if (st->bundle[0].tcGen == TCGEN_BAD)
				st->bundle[0].tcGen = TCGEN_LIGHTMAP;
		} else if (st->bundle[0].tcGen == TCGEN_BAD) {
			st->bundle[0].tcGen = TCGEN_TEXTURE;
		}
		if (st->stateBits & GLS_DEPTHMASK_TRUE)
			depthWrite = true;
		if ((st->stateBits & GLS_BLEND_BITS) && (stages[0].stateBits & GLS_BLEND_BITS)) {
			blended = true;
			st->fogColorMode = R_FogColorMode(st->stateBits & GLS_BLEND_BITS);
		}
		stage++;
	}
	int numStages = 0;
	while (numStages < MAX_SHADER_STAGES && stages[numStages].active)
		numStages++;

	if (shader.sort == SS_BAD)
		shader.sort = !blended ? SS_OPAQUE : depthWrite ? SS_SEE_THROUGH : SS_BLEND0;

	for (int i = 0; i < numStages; i++) {
		renderStage_t &st = stages[i];
		for (int t = 0; t < 2; t++) {
			const int gen = st.bundle[t].tcGen;
			if (st.bundle[t].images[0] && gen == TCGEN_LIGHTMAP)
				shader.needsLightmapCoords = 1;
			if (st.bundle[t].images[0] && (gen == TCGEN_ENVIRONMENT_MAPPED || gen == TCGEN_ENVIRONMENT_MAPPED_FP))
				shader.needsNormals = 1;
		}
		if (st.alphaGen == AGEN_LIGHTING_SPECULAR || st.rgbGen == CGEN_LIGHTING_DIFFUSE)
			shader.needsNormals = 1;
		// The colour generator makes the alpha these would.
		if ((st.alphaGen == AGEN_IDENTITY && st.rgbGen == CGEN_IDENTITY) ||
		    (st.alphaGen == AGEN_CONST && st.rgbGen == CGEN_CONST) ||
		    (st.alphaGen == AGEN_VERTEX && st.rgbGen == CGEN_VERTEX))
			st.alphaGen = AGEN_SKIP;
	}
	for (int i = 0; i < shader.numDeforms; i++) {
		const int type = shader.deforms[i].type;
		if (type == DEFORM_WAVE || type == DEFORM_NORMALS || type == DEFORM_BULGE ||
		    (type >= DEFORM_TEXT0 && type <= DEFORM_TEXT0 + 7))
			shader.needsNormals = 1;
	}

	bool vertexLit = false;
	if (numStages > 1) {
		// A white first stage under a filter is the filter's texture drawn alone.
		const renderStage_t &first = stages[0];
		if (first.bundle[0].images[0] == tr.whiteImage && first.bundle[0].numImages <= 1 &&
		    first.rgbGen == CGEN_IDENTITY && first.alphaGen == AGEN_SKIP &&
		    stages[1].stateBits == (GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO)) {
			stages[1].stateBits = first.stateBits & (GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE | GLS_DEPTHFUNC_EQUAL);
			R_RemoveStage(0);
			numStages--;
		}
	}
	if (numStages > 1) {
		if (r_vertexLight->integer && tr.vertexLightingAllowed && !(shader.mipFlags & 8)) {
			if (shader.sort == SS_OPAQUE)
				R_VertexLightOpaque(numStages);
			else
				R_VertexLightBlended();
			for (int i = 1; i < MAX_SHADER_STAGES; i++)
				memset(&stages[i], 0, sizeof(renderStage_t));
			if (shader.lightmapIndex >= 0)
				R_LightmapWarning();
			numStages = 1;
			vertexLit = true;
		} else {
			for (int i = 0; i < numStages - 1; i++) {
				const unsigned blendBefore = stages[i].stateBits & GLS_BLEND_BITS;
				if (!CollapseMultitexture(&stages[i], &stages[i + 1], numStages - i))
					continue;
				shader.collapsed = 1;
				numStages--;
				// A third texture where the device binds enough sets.
				if (i < numStages - 1 && rb_facts.maxBoundDescriptorSets >= 6 && !blendBefore && !stages[i].collapseMode3 &&
				    CollapseMultitexture(&stages[i], &stages[i + 1], numStages - i))
					numStages--;
			}
		}
	}
	if (!vertexLit && shader.lightmapIndex >= 0 && !hasLightmapStage)
		R_LightmapWarning();

	shader.numPasses = numStages;
	if (!numStages && !shader.isSky)
		shader.sort = SS_FOG;
	if ((numStages || shader.isSky) && shader.sort <= SS_OPAQUE)
		shader.fogPass = 1;
	else
		shader.fogPass = (shader.contentFlags & 0x40) ? 2 : 0;

	R_StagePipelines();
	R_ChooseLightingStage();
	R_MarkReuse();
	shader.stageIterator = shader.isSky ? RB_StageIteratorSky : RB_StageIteratorGeneric;

	renderShader_t *newShader = GeneratePermanentShader();
	if (!newShader)
		return tr.defaultShader;
	R_SortNewShader(newShader);
	R_HashShader(newShader);
	return newShader;
}

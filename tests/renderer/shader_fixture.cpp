/*
 * Runs shader scripts and small generated pictures through the front end from memory and turns the
 * results into short text that tests can compare. Begin fills the global host state, starts the
 * images and then the shaders, so it has to run before a finished record can be passed to Dump,
 * Passes or PipelineProblems. Dump and PipelineProblems resolve a stage's pipeline numbers through
 * the host's list of recorded requests. TearDown checks the host's counters for files, file lists
 * and temporary blocks that were not released properly.
 */
#include "shader_fixture.h"

#include <cstdio>

namespace stest {

std::string Tga(int width, int height, int r, int g, int b, int a) {
	std::string data(18, '\0');
	data[2] = 2;  // uncompressed true colour
	// Sizes are stored low byte first: a width of 300 becomes 44, then 1.
	data[12] = (char)(width & 255);
	data[13] = (char)(width >> 8);
	data[14] = (char)(height & 255);
	data[15] = (char)(height >> 8);
	data[16] = 32;
	data[17] = 8;  // 8 alpha bits, bottom row first
	// Pixels are stored blue, green, red, alpha, so opaque red is 0, 0, 255, 255. An 8 by 8
	// picture takes 18 + 256 = 274 bytes.
	for (int i = 0; i < width * height; i++) {
		data += (char)b;
		data += (char)g;
		data += (char)r;
		data += (char)a;
	}
	return data;
}

void ShaderTest::SetUp() {
	// The host state is global and outlives a test, so the previous test's files would otherwise
	// still be found.
	ihost::state.folder.clear();
	ihost::state.memory.clear();
}

void ShaderTest::TearDown() {
	EXPECT_EQ(ihost::state.liveFiles, 0) << "files not freed";
	EXPECT_EQ(ihost::state.liveLists, 0) << "file lists not freed";
	EXPECT_EQ(ihost::TempOrderFaults(), 0) << "temporary blocks freed out of order";
}

void ShaderTest::Begin(const std::map<std::string, std::string> &files, const std::vector<Setting> &settings,
                       int boundSets, bool offscreen) {
	ihost::state.memory = files;
	// Set after the caller's files are copied in, so these three replace any entries of the same
	// path.
	ihost::state.memory["i/a.tga"] = Tga(8, 8, 255, 0, 0);
	ihost::state.memory["i/b.tga"] = Tga(8, 8, 0, 255, 0);
	ihost::state.memory["i/c.tga"] = Tga(8, 8, 0, 0, 255);
	ihost::Start();
	for (const Setting &s : settings)
		ihost::Set(s.name, s.value);
	// The device limits are in place before the images and shaders start, so that both start under
	// the values the test asked for.
	rb_facts.maxBoundDescriptorSets = boundSets;
	rb_facts.offscreen = offscreen;
	ihost::StartImages();
	// Static because tr.lightmaps keeps pointing at this array after Begin returns; a later Begin
	// refills it.
	static renderImage_t *lightmaps[4];
	for (int i = 0; i < 4; i++) {
		char name[32];
		snprintf(name, sizeof(name), "*lightmap%d", i);
		lightmaps[i] = R_CreateImage(name, nullptr, nullptr, 8, 8, IMAGE_LIGHTMAP | IMAGE_NO_SCALE);
	}
	tr.lightmaps = lightmaps;
	tr.numLightmaps = 4;
	tr.registered = true;
	R_InitShaders();
}

// The folder is cut before the star and the extension, and only the last extension goes. A null
// image gives "none".
std::string ImageLabel(const renderImage_t *image) {
	if (!image)
		return "none";
	std::string name = image->name;
	const size_t slash = name.rfind('/');
	if (slash != std::string::npos)
		name = name.substr(slash + 1);
	if (name[0] == '*')
		name = name.substr(1);
	const size_t dot = name.rfind('.');
	return dot == std::string::npos ? name : name.substr(0, dot);
}

namespace {

// Declared separately because GCC does not take the attribute in this place on a definition; it
// makes the compiler check arguments against the format.
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...) {
	// Longer results are cut to 511 characters, so long dumps are joined from several short calls.
	char text[512];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	return text;
}

// The first request answered with this index.
const ihost::PipelineRequest *Request(int index) {
	for (const ihost::PipelineRequest &r : ihost::state.pipelines) {
		if (r.index == index)
			return &r;
	}
	return nullptr;
}

// Optional parts appear only when set: type 3, bits 0x100, culling 2 and polygon offset give
// "3:100c2o".
std::string Def(const shaderPipelineDef_t &d) {
	std::string s = Format("%d:%x", d.shaderType, d.stateBits);
	if (d.faceCulling)
		s += Format("c%d", d.faceCulling);
	if (d.polygonOffset)
		s += "o";
	if (d.allowDiscard)
		s += "d";
	return s;
}

}  // namespace

std::string Dump(const renderShader_t *sh) {
	std::string out = Format("sort %g passes %d lm %d fogPass %d dlight %d mt %d fogInPass %d in %x", sh->sort,
	                         sh->numPasses, sh->lightmapIndex, sh->fogPass, sh->dlightStage, sh->collapsed,
	                         sh->fogInPass, sh->vertexInputs);
	if (sh->needsNormals)
		out += " normals";
	if (sh->needsLightmapCoords)
		out += " lmcoords";
	out += sh->stageIterator == RB_StageIteratorSky ? " sky" : sh->stageIterator == RB_StageIteratorGeneric ? " gen" : " ?";
	for (int i = 0; i < sh->numPasses; i++) {
		const renderStage_t *st = sh->stages[i];
		out += Format(" | %x c%d a%d", st->stateBits, st->rgbGen, st->alphaGen);
		if (st->collapseMode)
			out += Format(" m%d", st->collapseMode);
		if (st->collapseMode3)
			out += Format("/%d", st->collapseMode3);
		if (st->fogColorMode)
			out += Format(" f%d", st->fogColorMode);
		out += Format(" in %x", st->vertexInputs);
		if (st->isDetail)
			out += " detail";
		for (const stageTexture_t &b : st->bundle) {
			if (b.images[0])
				out += " " + ImageLabel(b.images[0]) + Format(":%d", b.tcGen);
		}
		// A pipeline number that no request was answered with prints as "p?" instead of stopping
		// the dump.
		const ihost::PipelineRequest *r = Request(st->pipeline[0]);
		out += " p" + (r ? Def(r->def) : std::string("?"));
		if (st->depthFragment)
			out += " df";
		if (i == 0 && sh->fogInPass)
			out += " fog";
	}
	return out;
}

// Builds the expected requests in order, then compares them by position with those recorded from
// firstRequest on. An empty string means all agree; otherwise only the first difference is
// reported.
std::string PipelineProblems(const renderShader_t *sh, size_t firstRequest) {
	struct Want {
		int index;
		int type;
		unsigned stateBits;
		bool mirror, fog, now;
	};
	std::vector<Want> want;
	for (int i = 0; i < sh->numPasses; i++) {
		const renderStage_t *st = sh->stages[i];
		const ihost::PipelineRequest *base = Request(st->pipeline[0]);
		if (!base)
			return Format("pass %d: no request answered %d", i, st->pipeline[0]);
		// The type is taken from the recorded request; the mirrored and fogged forms must then
		// repeat it.
		const int type = base->def.shaderType;
		want.push_back({st->pipeline[0], type, st->stateBits, false, false, true});
		if (st->depthFragment)
			want.push_back({st->depthFragmentPipeline, 1, st->stateBits, false, false, true});
		want.push_back({st->mirrorPipeline[0], type, st->stateBits, true, false, false});
		if (st->depthFragment)
			want.push_back({st->mirrorDepthFragmentPipeline, 1, st->stateBits, true, false, false});
	}
	if (sh->fogInPass) {
		const renderStage_t *st = sh->stages[0];
		// Needs no null check for pass 0, since the loop above returns early when its request is
		// not found.
		const int type = Request(st->pipeline[0])->def.shaderType;
		want.push_back({st->pipeline[1], type, st->stateBits, false, true, false});
		want.push_back({st->mirrorPipeline[1], type, st->stateBits, true, true, false});
	}
	const auto &got = ihost::state.pipelines;
	// A pass accounts for two requests, or four with a depth fragment, and fogInPass adds two: a
	// plain fogged single pass expects 4.
	if (got.size() - firstRequest != want.size())
		return Format("%zu requests, %zu expected", got.size() - firstRequest, want.size());
	// Decided by the first pass alone and expected of every request: discard is allowed when that
	// pass does not write depth. Testing numPasses first avoids reading a stage that is not there.
	const int discard = sh->numPasses && !(sh->stages[0]->stateBits & GLS_DEPTHMASK_TRUE);
	for (size_t k = 0; k < want.size(); k++) {
		const ihost::PipelineRequest &r = got[firstRequest + k];
		const Want &w = want[k];
		if (r.index != w.index || r.def.shaderType != w.type || r.def.stateBits != w.stateBits ||
		    r.def.mirror != (int)w.mirror || r.def.fogStage != (int)w.fog || r.createNow != w.now ||
		    r.def.faceCulling != sh->cull || r.def.polygonOffset != sh->polygonOffset || r.def.allowDiscard != discard)
			return Format("request %zu: %s index %d mirror %d fog %d now %d", k, Def(r.def).c_str(), r.index,
			              r.def.mirror, r.def.fogStage, (int)r.createNow);
	}
	return "";
}

std::string Passes(const renderShader_t *sh) {
	if (sh->defaulted)
		return "defaulted";
	std::string out;
	for (int i = 0; i < sh->numPasses; i++) {
		if (i)
			out += " ";
		// Reset for each pass, so '+' joins textures within a pass while a space separates passes.
		bool first = true;
		for (const stageTexture_t &b : sh->stages[i]->bundle) {
			if (!b.images[0])
				continue;
			out += (first ? "" : "+") + ImageLabel(b.images[0]);
			first = false;
		}
	}
	return out;
}

std::string Printed(int level) {
	std::string text;
	for (const auto &p : ihost::state.prints) {
		if (level < 0 || p.first == level)
			text += p.second;
	}
	return text;
}

}  // namespace stest

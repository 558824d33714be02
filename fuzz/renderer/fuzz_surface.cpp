// Fuzzes the surface handlers and the shading calculations on a recording batch: the input
// is a list of steps, each a kind byte and the values it takes (counts, floats read raw so
// that NaN, infinities and huge numbers come through, cvar choices). A step appends a
// random planar face, triangle soup, scene polygon, triangle model, curved grid, flare,
// entity shape or quad stamp to the batch, or runs a shader's deformations, colour and alpha
// generators and texture-coordinate generators and modifiers over what the batch holds.
// Indexes are drawn inside their surface's vertexes, as loading guarantees. The property:
// after every step the batch holds at most its limits with every index naming one of its
// vertexes, or the step ended in a clean drop error; never a crash, an overrun or a hang.
// The front end and the shared back end are linked in directly over the tests' image host;
// the batch's ends, the fixed shapes, flares and pushes are recorded (batch_recorder.h).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batch_recorder.h"
#include "image_host.h"
#include "renderer/common/tr_bsp.h"
#include "renderer/vulkan/tr_shade_calc.h"

namespace {

void Check(bool ok, const char *what) {
	if (!ok) {
		fprintf(stderr, "fuzz_surface: %s\n", what);
		abort();
	}
}

struct Reader {
	const uint8_t *p, *end;
	bool more() const { return p < end; }
	uint8_t byte() { return p < end ? *p++ : 0; }
	int upTo(int n) {  // 0 .. n - 1
		const unsigned v = (unsigned)byte() | (unsigned)byte() << 8;
		return n > 0 ? (int)(v % (unsigned)n) : 0;
	}
	float real() {
		uint32_t bits = 0;
		for (int i = 0; i < 4; i++)
			bits |= (uint32_t)byte() << (8 * i);
		float f;
		memcpy(&f, &bits, 4);
		return f;
	}
	// Mostly modest values, sometimes anything a float can hold.
	float value() { return (byte() & 3) ? (float)(int8_t)byte() * 0.5f : real(); }
	void vec(vec3_t v) {
		for (int k = 0; k < 3; k++)
			v[k] = value();
	}
	waveform_t wave() {
		waveform_t w;
		w.func = upTo(8);
		w.base = value();
		w.amplitude = value();
		w.phase = value();
		w.frequency = value();
		return w;
	}
};

renderShader_t g_shader;
sceneEntity_t g_entity;
texMod_t g_texMods[TR_MAX_TEXMODS];
worldFog_t g_fogs[2];
worldData_t g_world;

void Start() {
	ihost::Start();
	R_InitWaveTables();
	R_NoiseInit();
	tr.identityLight = 1.0f;
	tr.identityLightByte = 255;
	strcpy(g_shader.name, "fuzz/surface");
	g_fogs[1].hasSurface = 1;
	g_fogs[1].tcScale = 1.0f / 64;
	VectorSet(g_fogs[1].surface, 0, 0, 1);
	g_world.numFogs = 2;
	g_world.fogs = g_fogs;
}

// Every index of the batch names one of its vertexes, and the counts keep their limits.
void CheckBatch() {
	Check(tess.numVertexes >= 0 && tess.numVertexes <= SHADER_MAX_VERTEXES, "vertex count out of range");
	Check(tess.numIndexes >= 0 && tess.numIndexes <= SHADER_MAX_INDEXES, "index count out of range");
	for (int i = 0; i < tess.numIndexes; i++)
		Check(tess.indexes[i] < (uint32_t)tess.numVertexes, "an index past the batch's vertexes");
}

void Face(Reader &in, std::vector<uint8_t> &block) {
	const int points = in.upTo(MAX_FACE_POINTS + 1);
	const int indices = points ? in.upTo(7000) : 0;
	const size_t pointsAt = offsetof(surfaceFace_t, points);
	const size_t indexAt = pointsAt + sizeof(float[8]) * (size_t)(points ? points : 1);
	block.assign(indexAt + sizeof(int) * (size_t)indices, 0);
	surfaceFace_t *face = (surfaceFace_t *)block.data();
	face->surfaceKind = SK_FACE;
	face->numPoints = points;
	face->numIndices = indices;
	face->ofsIndices = (int)indexAt;
	face->dlightBits = in.byte();
	in.vec(face->plane.normal);
	for (int i = 0; i < points; i++) {
		for (int k = 0; k < 7; k++)
			face->points[i][k] = in.value();
	}
	int *indexes = R_FaceIndexes(face);
	for (int i = 0; i < indices; i++)
		indexes[i] = in.upTo(points);
	rb_surfaceTable[SK_FACE](face);
}

void Triangles(Reader &in) {
	static worldVertex_t verts[1200];
	static int indexes[7000];
	surfaceTriangles_t tri = {};
	tri.surfaceKind = SK_TRIANGLES;
	tri.numVerts = in.upTo(1200);
	tri.numIndexes = tri.numVerts ? in.upTo(7000) : 0;
	tri.verts = verts;
	tri.indexes = indexes;
	for (int i = 0; i < tri.numVerts; i++)
		in.vec(verts[i].xyz);
	for (int i = 0; i < tri.numIndexes; i++)
		indexes[i] = in.upTo(tri.numVerts);
	rb_surfaceTable[SK_TRIANGLES](&tri);
}

void Poly(Reader &in) {
	static polyVert_t verts[1100];
	scenePoly_t poly = {};
	poly.surfaceType = SK_POLY;
	poly.numVerts = in.upTo(1100);
	poly.verts = verts;
	for (int i = 0; i < poly.numVerts; i++)
		in.vec(verts[i].xyz);
	rb_surfaceTable[SK_POLY](&poly);
}

void Mesh(Reader &in, std::vector<uint8_t> &block) {
	const int verts = in.upTo(1100), tris = verts ? in.upTo(2100) : 0, frames = 1 + in.upTo(3);
	const size_t ofsTris = sizeof(md3Surface_t), ofsSt = ofsTris + sizeof(md3Triangle_t) * (size_t)tris;
	const size_t ofsXyz = ofsSt + sizeof(md3St_t) * (size_t)verts;
	block.assign(ofsXyz + sizeof(md3XyzNormal_t) * (size_t)(verts * frames), 0);
	md3Surface_t *srf = (md3Surface_t *)block.data();
	srf->ident = SK_MD3;
	srf->numVerts = verts;
	srf->numTriangles = tris;
	srf->numFrames = frames;
	srf->ofsTriangles = (int)ofsTris;
	srf->ofsSt = (int)ofsSt;
	srf->ofsXyzNormals = (int)ofsXyz;
	md3Triangle_t *t = (md3Triangle_t *)(block.data() + ofsTris);
	for (int i = 0; i < tris; i++) {
		for (int k = 0; k < 3; k++)
			t[i].indexes[k] = in.upTo(verts);
	}
	md3XyzNormal_t *xyz = (md3XyzNormal_t *)(block.data() + ofsXyz);
	for (int i = 0; i < verts * frames; i++) {
		xyz[i].xyz[0] = (short)in.upTo(65536);
		xyz[i].normal = (short)in.upTo(65536);
	}
	// The front end keeps both frames inside the model.
	g_entity.e.frame = in.upTo(frames);
	g_entity.e.oldframe = in.upTo(frames);
	g_entity.e.backlerp = in.value();
	rb_surfaceTable[SK_MD3](srf);
}

void Grid(Reader &in, std::vector<uint8_t> &block) {
	static float widthError[MAX_GRID_SIZE], heightError[MAX_GRID_SIZE];
	const int width = 1 + in.upTo(MAX_GRID_SIZE), height = 1 + in.upTo(MAX_GRID_SIZE);
	block.assign(sizeof(surfaceGrid_t) + sizeof(worldVertex_t) * (size_t)(width * height), 0);
	surfaceGrid_t *grid = (surfaceGrid_t *)block.data();
	grid->surfaceKind = SK_GRID;
	grid->width = width;
	grid->height = height;
	grid->widthLodError = widthError;
	grid->heightLodError = heightError;
	for (int j = 0; j < MAX_GRID_SIZE; j++) {
		widthError[j] = in.value();
		heightError[j] = in.value();
	}
	in.vec(grid->lodOrigin);
	grid->lodRadius = in.value();
	grid->vboItemIndex = in.byte() & 1;
	const int mode = in.byte() % 3;  // drawn, estimated, or built while a map loads
	if (mode == 1) {
		int v, i;
		RB_SurfaceGridEstimate(grid, &v, &i);
		Check(v >= 0 && i >= 0, "a negative estimate");
		return;
	}
	tr.mapLoading = mode == 2;
	rb_surfaceTable[SK_GRID](grid);
	tr.mapLoading = false;
}

void Entity(Reader &in) {
	g_entity.e.reType = (refEntityType_t)in.upTo(9);
	in.vec(g_entity.e.origin);
	in.vec(g_entity.e.oldorigin);
	g_entity.e.radius = in.value();
	g_entity.e.rotation = in.value();
	for (int k = 0; k < 4; k++)
		g_entity.e.shaderRGBA[k] = in.byte();
	int kind = SK_ENTITY;
	rb_surfaceTable[SK_ENTITY](&kind);
}

void Stage(Reader &in) {
	// The shader's deformations over what the batch holds.
	g_shader.numDeforms = in.upTo(MAX_SHADER_DEFORMS + 1);
	for (int i = 0; i < g_shader.numDeforms; i++) {
		deform_t &d = g_shader.deforms[i];
		d.type = in.upTo(DEFORM_TEXT0 + MAX_RENDER_STRINGS + 1);
		in.vec(d.moveVector);
		d.wave = in.wave();
		d.spread = in.value();
		d.bulgeWidth = in.value();
		d.bulgeHeight = in.value();
		d.bulgeSpeed = in.value();
	}
	for (int t = 0; t < MAX_RENDER_STRINGS; t++) {
		for (int c = 0; c < 8; c++)
			backEnd.sceneRefdef.text[t][c] = (char)in.byte();
		backEnd.sceneRefdef.text[t][8] = 0;
	}
	RB_DeformTessGeometry();
	CheckBatch();
	renderStage_t stage = {};
	stage.rgbGen = in.upTo(12);
	stage.alphaGen = in.upTo(10);
	stage.rgbWave = in.wave();
	stage.alphaWave = in.wave();
	stage.fogColorMode = in.upTo(4);
	R_ComputeColors(&stage);
	stageTexture_t &bundle = stage.bundle[0];
	bundle.tcGen = in.upTo(8);
	in.vec(bundle.tcGenVectors[0]);
	in.vec(bundle.tcGenVectors[1]);
	bundle.numTexMods = in.upTo(TR_MAX_TEXMODS + 1);
	bundle.texMods = g_texMods;
	for (int i = 0; i < bundle.numTexMods; i++) {
		texMod_t &m = g_texMods[i];
		m.type = in.upTo(9);
		m.wave = in.wave();
		for (int k = 0; k < 2; k++) {
			m.matrix[k][0] = in.value();
			m.matrix[k][1] = in.value();
			m.translate[k] = in.value();
			m.scale[k] = in.value();
			m.scroll[k] = in.value();
		}
		m.rotateSpeed = in.value();
	}
	R_ComputeTexCoords(0, &bundle);
}

void Step(int kind, Reader &in, std::vector<uint8_t> &block) {
	switch (kind) {
	case 0: Face(in, block); break;
	case 1: Triangles(in); break;
	case 2: Poly(in); break;
	case 3: Mesh(in, block); break;
	case 4: Grid(in, block); break;
	case 5: Entity(in); break;
	case 6: {
		surfaceFlare_t flare = {SK_FLARE, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}};
		rb_surfaceTable[SK_FLARE](&flare);
		break;
	}
	case 7: {
		vec3_t o, l, u;
		in.vec(o);
		in.vec(l);
		in.vec(u);
		const byte colour[4] = {in.byte(), in.byte(), in.byte(), in.byte()};
		const float s1 = in.value(), t1 = in.value(), s2 = in.value(), t2 = in.value();
		RB_AddQuadStampExt(o, l, u, colour, s1, t1, s2, t2);
		break;
	}
	default: Stage(in); break;
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool started = false;
	if (!started) {
		Start();
		started = true;
	}
	Reader in = {data, data + size};
	batchrec::Reset();
	memset(&backEnd, 0, sizeof(backEnd));
	memset(&g_entity, 0, sizeof(g_entity));
	memset(&g_shader, 0, sizeof(g_shader));
	strcpy(g_shader.name, "fuzz/surface");
	backEnd.drawEntity = &g_entity;
	for (int k = 0; k < 3; k++) {
		backEnd.entityOrientation.axis[k][k] = 1;
		backEnd.viewParams.orientation.axis[k][k] = 1;
		g_entity.e.axis[k][k] = 1;
	}
	in.vec(backEnd.viewParams.orientation.origin);
	VectorCopy(backEnd.viewParams.orientation.origin, backEnd.entityOrientation.viewOrigin);
	backEnd.viewParams.portalView = in.byte() % 3;
	tr.world = &g_world;
	RB_BeginSurface(&g_shader, in.byte() & 1);
	tess.shaderTime = in.value();
	ihost::Set("r_lodCurveError", (in.byte() & 1) ? "250" : "-1");
	ihost::Set("r_flares", (in.byte() & 1) ? "1" : "0");
	ihost::Set("r_railSegmentLength", (in.byte() & 1) ? "1" : "32");
	std::vector<uint8_t> block;
	for (int step = 0; step < 16 && in.more(); step++) {
		const int kind = in.byte() % 9;
		const bool raised = IMAGE_RAISES(Step(kind, in, block));
		tr.mapLoading = false;
		if (raised) {
			Check(ihost::state.errorLevel == ERR_DROP, "an error that is not a drop error");
			RB_BeginSurface(&g_shader, tess.fogNum);
			continue;
		}
		CheckBatch();
	}
	tr.world = nullptr;
	return 0;
}

// The shading calculations and the surface handlers on a recorded batch with no device: the
// front end and the shared back end are linked straight in (image_host.h), and the batch's
// begin and end, its fixed-pipeline shapes, flares and pushes are recorded
// (batch_recorder.h).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "batch_recorder.h"
#include "image_host.h"
#include "renderer/common/tr_bsp.h"
#include "renderer/vulkan/tr_shade_calc.h"

static int &g_flushes = batchrec::recorded.flushes;

namespace {

class ShadeCalc : public ::testing::Test {
protected:
	void SetUp() override {
		ihost::Start();
		R_InitWaveTables();
		R_NoiseInit();
		tr.identityLight = 1.0f;
		tr.identityLightByte = 255;
		memset(&backEnd, 0, sizeof(backEnd));
		memset(&shader_, 0, sizeof(shader_));
		strcpy(shader_.name, "textures/test/calc");
		memset(&entity_, 0, sizeof(entity_));
		backEnd.drawEntity = &entity_;
		for (int k = 0; k < 3; k++)
			backEnd.entityOrientation.axis[k][k] = backEnd.viewParams.orientation.axis[k][k] = 1;
		RB_BeginSurface(&shader_, 0);
		tess.shaderTime = 0;
		batchrec::Reset();
	}
	void TearDown() override {
		tr.world = nullptr;
		tr.mapLoading = false;
	}
	// A batch of n vertexes on the plane z = 0 with normals up.
	void Vertexes(int n) {
		for (int i = 0; i < n; i++) {
			VectorSet(tess.xyz[i], (float)(i * 10), (float)(i * 3), 0);
			VectorSet(tess.normal[i], 0, 0, 1);
			tess.texCoords[i][0] = 0.25f * (float)i;
			tess.texCoords[i][1] = 0.5f;
		}
		tess.numVertexes = n;
	}
	renderShader_t shader_;
	sceneEntity_t entity_;
};

waveform_t Wave(int func, float base, float amplitude, float phase, float frequency) {
	waveform_t w;
	w.func = func;
	w.base = base;
	w.amplitude = amplitude;
	w.phase = phase;
	w.frequency = frequency;
	return w;
}

TEST_F(ShadeCalc, WaveformsReadTheirTableWithWrapAndRefuseOtherFunctions) {
	const float inf = INFINITY, nan = NAN;
	struct Case {
		waveform_t wave;
		double time;
		float expect;
	} cases[] = {
	    {Wave(GF_SQUARE, 0, 1, 0.5f, 0), 0, -1.0f},               // entry 512
	    {Wave(GF_SAWTOOTH, 0, 1, -0.25f, 0), 0, 768.0f / 1024},   // negative phases wrap
	    {Wave(GF_SAWTOOTH, 1, 2, 0, 0.25f), 1.0, 1.5f},           // time x frequency, base, amplitude
	    {Wave(GF_TRIANGLE, 0, 1, 0.25f, 0), 0, 1.0f},
	    {Wave(GF_INVERSE_SAWTOOTH, 0, 1, 0, 0), 0, 1.0f},
	    {Wave(GF_SIN, 0, 1, nan, 1), 0, 0.0f},                     // not finite: 0
	    {Wave(GF_SIN, 0, 1, 0, 1), inf, 0.0f},
	    {Wave(GF_SIN, 0, inf, 0.3f, 0), 0, 0.0f},
	    {Wave(GF_SIN, 0, 1, 1e30f, 0), 0, 0.0f},                   // too large to convert
	};
	for (const Case &c : cases) {
		tess.shaderTime = c.time;
		EXPECT_NEAR(EvalWaveForm(&c.wave), c.expect, 1e-5) << c.wave.func << " " << c.wave.phase;
	}
	for (int func : {0, (int)GF_NOISE, 99}) {
		waveform_t w = Wave(func, 0, 1, 0, 0);
		EXPECT_TRUE(IMAGE_RAISES(EvalWaveForm(&w)));
		EXPECT_EQ(ihost::state.errorLevel, ERR_DROP);
		EXPECT_EQ(ihost::state.errorText, "TableForFunc called with invalid function '" + std::to_string(func) +
		                                      "' in shader 'textures/test/calc'");
	}
}

TEST_F(ShadeCalc, ColourAndAlphaGenerators) {
	Vertexes(3);
	memcpy(entity_.e.shaderRGBA, (const byte[4]){255, 0, 128, 255}, 4);
	VectorSet(entity_.lightDir, 0, 0, -1);  // behind every vertex
	memcpy(entity_.ambientLightInt, (const byte[4]){10, 20, 30, 40}, 4);
	struct Case {
		int rgbGen, alphaGen;
		waveform_t rgbWave;
		byte expect[4];
	} cases[] = {
	    {CGEN_ONE_MINUS_ENTITY, AGEN_SKIP, {}, {0, 255, 127, 0}},
	    {CGEN_ONE_MINUS_ENTITY, AGEN_ENTITY, {}, {0, 255, 127, 255}},  // the alpha generator decides
	    {CGEN_ENTITY, AGEN_ONE_MINUS_ENTITY, {}, {255, 0, 128, 0}},
	    {CGEN_WAVEFORM, AGEN_SKIP, Wave(GF_SAWTOOTH, 1.5f, 0, 0, 0), {255, 255, 255, 255}},
	    {CGEN_WAVEFORM, AGEN_SKIP, Wave(GF_SAWTOOTH, -0.2f, 0, 0, 0), {0, 0, 0, 255}},
	    {CGEN_WAVEFORM, AGEN_SKIP, Wave(GF_SAWTOOTH, 0.5f, 0, 0, 0), {127, 127, 127, 255}},
	    {CGEN_WAVEFORM, AGEN_SKIP, Wave(GF_NOISE, 0.5f, 0, 0, 0), {127, 127, 127, 255}},  // noise: no error
	    {CGEN_LIGHTING_DIFFUSE, AGEN_SKIP, {}, {10, 20, 30, 40}},  // facing away: packed ambient
	};
	for (const Case &c : cases) {
		renderStage_t stage = {};
		stage.rgbGen = c.rgbGen;
		stage.alphaGen = c.alphaGen;
		stage.rgbWave = c.rgbWave;
		ASSERT_FALSE(IMAGE_RAISES(R_ComputeColors(&stage))) << ihost::state.errorText;
		for (int i = 0; i < tess.numVertexes; i++) {
			for (int k = 0; k < 4; k++)
				EXPECT_EQ(tess.colors[i][k], c.expect[k]) << c.rgbGen << "/" << c.alphaGen << " byte " << k;
		}
	}
	// Lit from straight above: ambient + directed, clamped, alpha 255.
	VectorSet(entity_.lightDir, 0, 0, 1);
	VectorSet(entity_.ambientLight, 100, 0, 200);
	VectorSet(entity_.directedLight, 50, 10, 100);
	RB_CalcDiffuseColor(tess.colors);
	EXPECT_EQ(tess.colors[0][0], 150);
	EXPECT_EQ(tess.colors[0][1], 10);
	EXPECT_EQ(tess.colors[0][2], 255);
	EXPECT_EQ(tess.colors[0][3], 255);
	// Wave alpha is clamped to 0..1.
	waveform_t high = Wave(GF_SAWTOOTH, 3, 0, 0, 0);
	RB_CalcWaveAlpha(&high, tess.colors);
	EXPECT_EQ(tess.colors[2][3], 255);
}

TEST_F(ShadeCalc, TextureCoordinateModifiers) {
	Vertexes(2);
	tess.texCoords[1][0] = 0.25f;
	tess.texCoords[1][1] = 0.0f;
	texMod_t scroll = {}, stretch = {}, rotate = {}, scale = {}, turb = {};
	scroll.type = TMOD_SCROLL;
	scroll.scroll[0] = 0.5f;
	stretch.type = TMOD_STRETCH;
	stretch.wave = Wave(GF_SIN, 0.5f, 0, 0, 0);
	rotate.type = TMOD_ROTATE;
	rotate.rotateSpeed = 90;
	scale.type = TMOD_SCALE;
	scale.scale[0] = 2;
	scale.scale[1] = -1;
	turb.type = TMOD_TURBULENT;
	turb.wave = Wave(GF_SIN, 7, 0.1f, 0.25f, 0);  // base and function are not used
	struct Case {
		const char *what;
		texMod_t mods[2];
		int numMods;
		double time;
		float s, t;  // of vertex 1 (0.25, 0)
	} cases[] = {
	    {"scroll at 3", {scroll}, 1, 3.0, 0.75f, 0.0f},
	    {"scroll at 4", {scroll}, 1, 4.0, 0.25f, 0.0f},
	    {"stretch 0.5", {stretch}, 1, 0.0, 2 * 0.25f - 0.5f, 2 * 0.0f - 0.5f},
	    {"rotate a quarter", {rotate}, 1, 1.0, 0.0f, 0.75f},
	    {"scale", {scale}, 1, 0.0, 0.5f, 0.0f},
	    {"scroll then scale", {scroll, scale}, 2, 3.0, 1.5f, 0.0f},
	    // Turbulence on vertex 1 at (10, 3, 0): phase a quarter period from both offsets.
	    {"turb", {turb}, 1, 0.0, 0.25f + 0.1f * std::sin(2 * (float)M_PI * (10.0f / 1024 + 0.25f)),
	     0.1f * std::sin(2 * (float)M_PI * (3.0f / 1024 + 0.25f))},
	};
	for (Case &c : cases) {
		stageTexture_t bundle = {};
		bundle.tcGen = TCGEN_TEXTURE;
		bundle.numTexMods = c.numMods;
		bundle.texMods = c.mods;
		tess.shaderTime = c.time;
		ASSERT_FALSE(IMAGE_RAISES(R_ComputeTexCoords(0, &bundle))) << ihost::state.errorText;
		EXPECT_NEAR(tess.texCoordPtr[0][1][0], c.s, 5e-3) << c.what;
		EXPECT_NEAR(tess.texCoordPtr[0][1][1], c.t, 5e-3) << c.what;
		EXPECT_FLOAT_EQ(tess.texCoords[1][0], 0.25f) << c.what << ": the surface's own coordinates stay";
	}
	// A stretch over a noise wave is the table error; NaN scroll speeds add nothing.
	stageTexture_t bundle = {};
	bundle.tcGen = TCGEN_TEXTURE;
	bundle.numTexMods = 1;
	stretch.wave.func = GF_NOISE;
	bundle.texMods = &stretch;
	EXPECT_TRUE(IMAGE_RAISES(R_ComputeTexCoords(0, &bundle)));
	scroll.scroll[0] = NAN;
	bundle.texMods = &scroll;
	R_ComputeTexCoords(0, &bundle);
	EXPECT_FLOAT_EQ(tess.texCoordPtr[0][1][0], 0.25f);
}

TEST_F(ShadeCalc, FogCoordinatesInsideAndOutsideASurfacePlane) {
	static worldFog_t fogs[2];
	static worldData_t world;
	memset(fogs, 0, sizeof(fogs));
	memset(&world, 0, sizeof(world));
	fogs[1].hasSurface = 1;
	fogs[1].tcScale = 1.0f / 64;
	VectorSet(fogs[1].surface, 0, 0, 1);  // depth = z
	world.numFogs = 2;
	world.fogs = fogs;
	tr.world = &world;
	tess.fogNum = 1;
	Vertexes(3);
	tess.xyz[0][2] = -10;
	tess.xyz[1][2] = 0.5f;
	tess.xyz[2][2] = 5;
	struct Case {
		float eyeZ;
		float t[3];
	} cases[] = {
	    {5, {1.0f / 32, 31.0f / 32, 31.0f / 32}},                                      // eye inside
	    {-5, {1.0f / 32, 1.0f / 32, 1.0f / 32 + 30.0f / 32 * 5 / 10}},                 // eye outside
	};
	for (const Case &c : cases) {
		VectorSet(backEnd.entityOrientation.viewOrigin, 0, 0, c.eyeZ);
		float st[3][2];
		RB_CalcFogTexCoords(st);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(st[i][1], c.t[i], 1e-6) << "eye " << c.eyeZ << " vertex " << i;
		const fogProgramParms_t *parms = RB_CalcFogProgramParms();
		EXPECT_EQ(parms->eyeOutside, c.eyeZ < 0);
		EXPECT_FLOAT_EQ(parms->eyeT, c.eyeZ);
		EXPECT_EQ(parms->fogColor, fogs[1].color);
	}
	// Without a fog volume the terms are those of an eye inside a fog without a surface.
	tess.fogNum = 0;
	EXPECT_EQ(RB_CalcFogProgramParms()->eyeT, 1.0f);
}

TEST_F(ShadeCalc, DeformationsMoveTheBatch) {
	Vertexes(3);
	shader_.numDeforms = 1;
	deform_t &d = shader_.deforms[0];
	d.type = DEFORM_WAVE;
	d.spread = 0.37f;
	d.wave = Wave(GF_SAWTOOTH, 2, 1, 0.5f, 0);  // frequency 0: one value for all
	RB_DeformTessGeometry();
	for (int i = 0; i < 3; i++)
		EXPECT_FLOAT_EQ(tess.xyz[i][2], 2.5f) << i;
	d.type = DEFORM_MOVE;
	VectorSet(d.moveVector, 2, 0, 0);
	RB_DeformTessGeometry();
	EXPECT_FLOAT_EQ(tess.xyz[1][0], 15.0f);
	// A wave deformation over the noise function is the table error.
	d.type = DEFORM_WAVE;
	d.wave.func = GF_NOISE;
	d.wave.frequency = 1;
	EXPECT_TRUE(IMAGE_RAISES(RB_DeformTessGeometry()));
	// Normals stay unit length under the noise deformation.
	d.type = DEFORM_NORMALS;
	d.wave.amplitude = 0.5f;
	tess.shaderTime = 1.3;
	RB_DeformTessGeometry();
	for (int i = 0; i < 3; i++)
		EXPECT_NEAR(VectorLength(tess.normal[i]), 1.0f, 5e-3);
}

// The projection shadow moves each vertex along the light onto the entity's shadow plane
// (ground normal from the axes' z components), the light first steepened to meet the
// ground normal at 0.5; with r_dlightMode 2 and cg_shadows 2 the shadow light is used.
TEST_F(ShadeCalc, ProjectionShadowFlattensAlongTheLightOntoTheShadowPlane) {
	struct Case {
		const char *name;
		vec3_t light, shadowLight;
		const char *dlightMode;
		vec3_t axis[3];
		vec3_t in, out;
	};
	const float grazing = std::sqrt(1 - 0.2f * 0.2f);
	const Case cases[] = {
	    {"straight down", {0, 0, 1}, {}, "1", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {3, 4, 4}, {3, 4, -8}},
	    {"slanted", {0.6f, 0, 0.8f}, {}, "1", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 4}, {-9, 0, -8}},
	    {"d = 0.2 steepened to 0.5", {grazing, 0, 0.2f}, {}, "1", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 4},
	     {-grazing / 0.5f * 12, 0, -8}},
	    {"a tilted entity: its ground is its y", {0, 1, 0}, {}, "1", {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {2, 0, 5},
	     {2, -8, 5}},
	    {"the shadow light", {0.6f, 0, 0.8f}, {0, 0, 1}, "2", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 4}, {0, 0, -8}},
	};
	const std::string shadows = cg_shadows->string, dlightMode = r_dlightMode->string;
	ihost::Set("cg_shadows", "2");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ihost::Set("r_dlightMode", c.dlightMode);
		VectorCopy(c.light, entity_.lightDir);
		VectorCopy(c.shadowLight, entity_.shadowLightDir);
		entity_.e.shadowPlane = 2;
		for (int k = 0; k < 3; k++)
			VectorCopy(c.axis[k], backEnd.entityOrientation.axis[k]);
		VectorSet(backEnd.entityOrientation.origin, 0, 0, 10);  // 8 above the plane
		tess.numVertexes = 1;
		VectorCopy(c.in, tess.xyz[0]);
		RB_ProjectionShadowDeform();
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(tess.xyz[0][k], c.out[k], 1e-4) << k;
	}
	ihost::Set("cg_shadows", shadows.c_str());
	ihost::Set("r_dlightMode", dlightMode.c_str());
}

TEST_F(ShadeCalc, TextDeformationSkipsSpacesButKeepsTheirStep) {
	// A quad facing +x, 2 units high.
	const float corners[4][3] = {{0, 1, 1}, {0, -1, 1}, {0, -1, -1}, {0, 1, -1}};
	for (int i = 0; i < 4; i++) {
		VectorCopy(corners[i], tess.xyz[i]);
		VectorSet(tess.normal[i], 1, 0, 0);
	}
	tess.numVertexes = 4;
	tess.numIndexes = 6;
	shader_.numDeforms = 1;
	shader_.deforms[0].type = DEFORM_TEXT0 + 2;
	strcpy(backEnd.sceneRefdef.text[2], "ab d");
	RB_DeformTessGeometry();
	ASSERT_EQ(tess.numVertexes, 12);
	ASSERT_EQ(tess.numIndexes, 18);
	auto centreY = [](int quad) {
		float y = 0;
		for (int i = 0; i < 4; i++)
			y += tess.xyz[quad * 4 + i][1] / 4;
		return y;
	};
	const float halfWidth = 0.75f;  // 0.75 x half the height
	EXPECT_NEAR(centreY(0), -3 * halfWidth, 1e-5);
	EXPECT_NEAR(centreY(2) - centreY(0), 6 * halfWidth, 1e-5);
	// The third quad is 'd' (100): column 4, row 6 of the font.
	EXPECT_FLOAT_EQ(tess.texCoords[8][0], 4.0f / 16);
	EXPECT_FLOAT_EQ(tess.texCoords[8][1], 6.0f / 16);
}

TEST_F(ShadeCalc, QuadStampOrderAndOverflow) {
	const vec3_t origin = {0, 0, 0}, left = {0, 1, 0}, up = {0, 0, 1};
	const byte color[4] = {1, 2, 3, 4};
	tess.numVertexes = 995;
	tess.numIndexes = 30;
	RB_AddQuadStamp(origin, left, up, color);
	EXPECT_EQ(g_flushes, 0);
	const uint32_t expect[6] = {995, 996, 998, 998, 996, 997};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(tess.indexes[30 + i], expect[i]);
	EXPECT_FLOAT_EQ(tess.xyz[995][1], 1);
	EXPECT_FLOAT_EQ(tess.xyz[997][2], -1);
	EXPECT_FLOAT_EQ(tess.normal[995][0], -1);  // towards the viewer
	EXPECT_EQ(tess.vertexColors[998][3], 4);
	tess.numVertexes = 996;
	RB_AddQuadStamp(origin, left, up, color);
	EXPECT_EQ(g_flushes, 1);
	EXPECT_EQ(tess.numVertexes, 4);
	EXPECT_EQ(tess.indexes[0], 0u);
	EXPECT_EQ(tess.shader, &shader_);
}

}  // namespace

namespace {

TEST_F(ShadeCalc, SurfaceHandlersAppendFacesSoupsAndPolygonFans) {
	// A face of 3 points with indexes 0 2 1, the plane normal for every vertex, laid out
	// in one block as the loader lays it out.
	alignas(16) byte block[512] = {};
	surfaceFace_t &face = *(surfaceFace_t *)block;
	face.surfaceKind = SK_FACE;
	VectorSet(face.plane.normal, 0, 0, 1);
	face.dlightBits = 4;
	face.numPoints = 3;
	face.numIndices = 3;
	face.ofsIndices = (int)(offsetof(surfaceFace_t, points) + 3 * sizeof(face.points[0]));
	const int order[3] = {0, 2, 1};
	memcpy(R_FaceIndexes(&face), order, sizeof(order));
	for (int i = 0; i < 3; i++) {
		float *p = face.points[0] + i * VERTEXSIZE;
		p[0] = (float)i;
		p[3] = 0.5f;
		p[6] = 0.25f;
		const byte color[4] = {9, 8, 7, (byte)i};
		memcpy(&p[7], color, 4);
	}
	tess.numVertexes = 2;  // what the batch held before
	tess.numIndexes = 3;
	rb_surfaceTable[SK_FACE](&face);
	EXPECT_EQ(tess.numVertexes, 5);
	EXPECT_EQ(tess.numIndexes, 6);
	EXPECT_EQ(tess.indexes[3], 2u);
	EXPECT_EQ(tess.indexes[4], 4u);
	EXPECT_EQ(tess.indexes[5], 3u);
	EXPECT_FLOAT_EQ(tess.xyz[4][0], 2);
	EXPECT_FLOAT_EQ(tess.normal[3][2], 1);
	EXPECT_FLOAT_EQ(tess.texCoords[3][0], 0.5f);
	EXPECT_FLOAT_EQ(tess.lightmapCoords[3][1], 0.25f);
	EXPECT_EQ(tess.vertexColors[4][3], 2);
	EXPECT_EQ(tess.vertexDlightBits[4], 4);
	EXPECT_EQ(tess.dlightBits & 4, 4);

	// A soup of its own vertexes.
	worldVertex_t verts[3] = {};
	int soupIndexes[3] = {2, 1, 0};
	for (int i = 0; i < 3; i++) {
		verts[i].xyz[1] = (float)i;
		verts[i].normal[0] = 1;
		verts[i].color[0] = (byte)(10 + i);
	}
	surfaceTriangles_t soup = {};
	soup.surfaceKind = SK_TRIANGLES;
	soup.numVerts = 3;
	soup.verts = verts;
	soup.numIndexes = 3;
	soup.indexes = soupIndexes;
	rb_surfaceTable[SK_TRIANGLES](&soup);
	EXPECT_EQ(tess.indexes[6], 7u);
	EXPECT_FLOAT_EQ(tess.xyz[7][1], 2);
	EXPECT_FLOAT_EQ(tess.normal[6][0], 1);
	EXPECT_EQ(tess.vertexColors[6][0], 11);  // base 5: vertex 1

	// Polygon fans: (base, base + k + 1, base + k + 2); fewer than 3 points add no triangle.
	polyVert_t pv[5] = {};
	for (int n : {5, 2}) {
		RB_BeginSurface(&shader_, 0);
		scenePoly_t poly = {};
		poly.surfaceType = SK_POLY;
		poly.numVerts = n;
		poly.verts = pv;
		tess.numVertexes = 10;
		tess.numIndexes = 0;
		rb_surfaceTable[SK_POLY](&poly);
		EXPECT_EQ(tess.numVertexes, 10 + n);
		ASSERT_EQ(tess.numIndexes, n >= 3 ? (n - 2) * 3 : 0);
		for (int k = 0; k < n - 2; k++) {
			EXPECT_EQ(tess.indexes[k * 3], 10u);
			EXPECT_EQ(tess.indexes[k * 3 + 1], (uint32_t)(11 + k));
			EXPECT_EQ(tess.indexes[k * 3 + 2], (uint32_t)(12 + k));
		}
	}

	// A bad kind warns and adds nothing.
	const int before = tess.numVertexes;
	int bad = SK_BAD;
	rb_surfaceTable[SK_BAD](&bad);
	EXPECT_EQ(tess.numVertexes, before);
	EXPECT_NE(ihost::Printed().find("Bad surface tesselated.\n"), std::string::npos);
}

TEST_F(ShadeCalc, OverflowFlushesAtTheStrictLimitsAndDropsTooLargeRequests) {
	struct Case {
		int have, verts, indexes;
		bool flushes;
	} cases[] = {{996, 4, 6, true}, {995, 4, 6, false}, {0, 999, 5999, false}, {10, 0, 5997, true}};
	for (const Case &c : cases) {
		g_flushes = 0;
		tess.numVertexes = c.have;
		tess.numIndexes = c.have ? 3 : 0;
		RB_CheckOverflow(c.verts, c.indexes);
		EXPECT_EQ(g_flushes, c.flushes ? 1 : 0) << c.have << " + " << c.verts;
	}
	tess.numVertexes = tess.numIndexes = 0;
	EXPECT_TRUE(IMAGE_RAISES(RB_CheckOverflow(1000, 0)));
	EXPECT_EQ(ihost::state.errorText, "RB_CheckOverflow: verts > MAX (1000 > 1000)");
	EXPECT_TRUE(IMAGE_RAISES(RB_CheckOverflow(0, 6000)));
	EXPECT_EQ(ihost::state.errorText, "RB_CheckOverflow: indices > MAX (6000 > 6000)");
}

}  // namespace

namespace {

TEST_F(ShadeCalc, TriangleModelsLerpPositionsAndDecodeNormals) {
	// One triangle of 3 vertexes over two frames.
	struct {
		md3Surface_t srf;
		md3Triangle_t tri;
		md3St_t st[3];
		md3XyzNormal_t xyz[2][3];
	} m = {};
	m.srf.ident = SK_MD3;
	m.srf.numFrames = 2;
	m.srf.numVerts = 3;
	m.srf.numTriangles = 1;
	m.srf.ofsTriangles = (int)offsetof(decltype(m), tri);
	m.srf.ofsSt = (int)offsetof(decltype(m), st);
	m.srf.ofsXyzNormals = (int)offsetof(decltype(m), xyz);
	const int order[3] = {0, 2, 1};
	memcpy(m.tri.indexes, order, sizeof(order));
	for (int i = 0; i < 3; i++) {
		m.st[i].st[0] = 0.1f * (float)i;
		m.xyz[0][i].xyz[0] = (short)(64 * i);  // frame 0: x = i
		m.xyz[1][i].xyz[0] = (short)(64 * (i + 4));  // frame 1: x = i + 4
		m.xyz[0][i].normal = 0;                       // longitude 0: straight up
		m.xyz[1][i].normal = (short)(64 | (0 << 8));  // longitude 90 degrees, latitude 0: +x
	}
	entity_.e.frame = 0;
	entity_.e.oldframe = 1;
	entity_.e.backlerp = 0.25f;
	tess.numVertexes = 1;
	rb_surfaceTable[SK_MD3](&m.srf);
	ASSERT_EQ(tess.numVertexes, 4);
	ASSERT_EQ(tess.numIndexes, 3);
	EXPECT_EQ(tess.indexes[1], 3u);
	EXPECT_NEAR(tess.xyz[3][0], 2 * 0.75f + 6 * 0.25f, 1e-5);
	EXPECT_NEAR(VectorLength(tess.normal[3]), 1.0f, 5e-3);
	EXPECT_GT(tess.normal[3][2], tess.normal[3][0]);  // mostly the new frame's up
	EXPECT_GT(tess.normal[3][0], 0.2f);
	EXPECT_FLOAT_EQ(tess.texCoords[3][0], 0.2f);
	// The same frame twice ignores the back-lerp.
	entity_.e.oldframe = 0;
	tess.numVertexes = tess.numIndexes = 0;
	rb_surfaceTable[SK_MD3](&m.srf);
	EXPECT_FLOAT_EQ(tess.xyz[2][0], 2.0f);
	EXPECT_NEAR(tess.normal[2][2], 1.0f, 1e-5);
}

}  // namespace

namespace {

TEST_F(ShadeCalc, GridsKeepTheColumnsTheirDistanceAllowsAndSplitAcrossBatches) {
	// A 9 x 9 grid whose odd columns and rows only matter close up.
	constexpr int N = 9;
	std::vector<byte> block(sizeof(surfaceGrid_t) + N * N * sizeof(worldVertex_t));
	surfaceGrid_t &grid = *(surfaceGrid_t *)block.data();
	float lodError[N];
	for (int j = 0; j < N; j++)
		lodError[j] = (j % 2) ? 100.0f : 0.001f;
	grid.surfaceKind = SK_GRID;
	grid.width = grid.height = N;
	grid.widthLodError = grid.heightLodError = lodError;
	for (int i = 0; i < N * N; i++) {
		grid.verts[i].xyz[0] = (float)(i % N);
		grid.verts[i].xyz[1] = (float)(i / N);
	}
	VectorSet(backEnd.viewParams.orientation.origin, -1000, 0, 0);  // error 250 / 1000
	ihost::Set("r_lodCurveError", "250");
	struct Case {
		int have;         // vertexes already in the batch
		int flushes;
		int vertexes;     // in the batch afterwards
	} cases[] = {{0, 0, 25}, {990, 1, 25}};
	for (const Case &c : cases) {
		g_flushes = 0;
		tess.numVertexes = c.have;
		tess.numIndexes = 0;
		rb_surfaceTable[SK_GRID](&grid);
		EXPECT_EQ(g_flushes, c.flushes) << c.have;
		ASSERT_EQ(tess.numVertexes, c.vertexes) << c.have;
		EXPECT_EQ(tess.numIndexes, 4 * 4 * 6) << c.have;
		// Kept columns 0 2 4 6 8; the first quad (v, v + W, v + 1), (v + 1, v + W, v + W + 1).
		EXPECT_FLOAT_EQ(tess.xyz[1][0], 2.0f);
		EXPECT_FLOAT_EQ(tess.xyz[5][1], 2.0f);
		const uint32_t quad[6] = {0, 5, 1, 1, 5, 6};
		for (int i = 0; i < 6; i++)
			EXPECT_EQ(tess.indexes[i], quad[i]);
	}
	// Close up every column is kept.
	VectorSet(backEnd.viewParams.orientation.origin, -1, 0, 0);
	ihost::Set("r_lodCurveError", "250");
	tess.numVertexes = tess.numIndexes = 0;
	rb_surfaceTable[SK_GRID](&grid);
	EXPECT_EQ(tess.numVertexes, N * N);
}

}  // namespace

namespace {

TEST_F(ShadeCalc, AutospriteTurnsWholeGroupsOfFourIntoCameraFacingQuads) {
	// One square group of side 2 centred at (10, 0, 0) lying in the x-y plane, and two stray
	// vertexes that do not make a group.
	const float corners[6][3] = {{9, -1, 0}, {11, -1, 0}, {11, 1, 0}, {9, 1, 0}, {50, 50, 50}, {60, 60, 60}};
	for (int i = 0; i < 6; i++) {
		VectorCopy(corners[i], tess.xyz[i]);
		memset(tess.vertexColors[i], i + 1, 4);
	}
	tess.numVertexes = 6;
	tess.numIndexes = 6;
	backEnd.drawEntity = &tr.worldEntity;
	shader_.numDeforms = 1;
	shader_.deforms[0].type = DEFORM_AUTOSPRITE;
	RB_DeformTessGeometry();
	EXPECT_EQ(g_flushes, 0);
	ASSERT_EQ(tess.numVertexes, 4);
	EXPECT_EQ(tess.numIndexes, 6);
	EXPECT_NE(ihost::Printed().find("Autosprite shader textures/test/calc had odd vertex count\n"), std::string::npos);
	// Facing the camera (looking along +x): spans left (y) and up (z) by the group's size.
	EXPECT_NEAR(tess.xyz[0][0], 10, 1e-4);
	EXPECT_NEAR(tess.xyz[0][1], 0.707f * std::sqrt(2.0f), 1e-4);
	EXPECT_NEAR(tess.xyz[0][2], 0.707f * std::sqrt(2.0f), 1e-4);
	EXPECT_EQ(tess.vertexColors[3][0], 1);

	// In a mirror view the left span is turned around.
	for (int i = 0; i < 4; i++)
		VectorCopy(corners[i], tess.xyz[i]);
	tess.numVertexes = 4;
	tess.numIndexes = 6;
	backEnd.viewParams.portalView = 2;
	RB_DeformTessGeometry();
	EXPECT_NEAR(tess.xyz[0][1], -0.707f * std::sqrt(2.0f), 1e-4);
	EXPECT_NEAR(tess.xyz[0][2], 0.707f * std::sqrt(2.0f), 1e-4);
}

// Two quads long along y, lying flat, seen along +x: each turns about its long axis so that
// its short edges cross the line of sight (along z); the order of an edge's vertexes in the
// quad's triangles decides which end goes up. The second quad's vertexes and indexes start
// at 4 and 6, as a batch holds them.
TEST_F(ShadeCalc, Autosprite2TurnsQuadsAboutTheirLongAxisInPlace) {
	const float quad[4][3] = {{0, -5, 0}, {2, -5, 0}, {2, 5, 0}, {0, 5, 0}};
	static const uint32_t order[6] = {0, 1, 3, 3, 1, 2};
	for (int q = 0; q < 2; q++) {
		for (int i = 0; i < 4; i++) {
			VectorCopy(quad[i], tess.xyz[q * 4 + i]);
			tess.xyz[q * 4 + i][0] += (float)(q * 100);
		}
		for (int i = 0; i < 6; i++)
			tess.indexes[q * 6 + i] = order[i] + (uint32_t)(q * 4);
	}
	tess.numVertexes = 8;
	tess.numIndexes = 12;
	backEnd.drawEntity = &tr.worldEntity;
	shader_.numDeforms = 1;
	shader_.deforms[0].type = DEFORM_AUTOSPRITE2;
	RB_DeformTessGeometry();
	EXPECT_EQ(tess.numVertexes, 8);
	EXPECT_EQ(tess.numIndexes, 12);
	EXPECT_EQ(ihost::Printed().find("Autosprite2"), std::string::npos);
	// Edge (0, 1) runs 0 then 1 in the triangles: 0 goes to mid - minor (minor is -z);
	// edge (2, 3) never runs 2 then 3: 2 goes to mid + minor.
	const float expect[4][3] = {{1, -5, 1}, {1, -5, -1}, {1, 5, -1}, {1, 5, 1}};
	for (int q = 0; q < 2; q++) {
		for (int i = 0; i < 4; i++) {
			for (int k = 0; k < 3; k++)
				EXPECT_NEAR(tess.xyz[q * 4 + i][k], expect[i][k] + (k == 0 ? q * 100 : 0), 1e-5)
				    << "quad " << q << " vertex " << i << " axis " << k;
		}
	}
	// A stray vertex is warned about and left alone.
	VectorSet(tess.xyz[8], 7, 7, 7);
	tess.numVertexes = 9;
	tess.numIndexes = 15;
	RB_DeformTessGeometry();
	EXPECT_NE(ihost::Printed().find("Autosprite2 shader textures/test/calc had odd vertex count\n"), std::string::npos);
	EXPECT_NE(ihost::Printed().find("Autosprite2 shader textures/test/calc had odd index count\n"), std::string::npos);
	EXPECT_FLOAT_EQ(tess.xyz[8][0], 7);
}

}  // namespace

namespace {

TEST_F(ShadeCalc, SpritesFaceTheCameraAndTurnByTheirRotation) {
	entity_.e.reType = RT_SPRITE;
	entity_.e.radius = 2;
	VectorSet(entity_.e.origin, 5, 0, 0);
	memset(entity_.e.shaderRGBA, 200, 4);
	struct Case {
		float rotation;
		int portalView;   // 2: a mirror view
		float corner[3];  // origin + left + up
	} cases[] = {{0, 0, {5, 2, 2}}, {90, 0, {5, 2, -2}}, {0, 2, {5, -2, 2}}, {90, 2, {5, 2, 2}}};
	for (const Case &c : cases) {
		entity_.e.rotation = c.rotation;
		backEnd.viewParams.portalView = c.portalView;
		tess.numVertexes = tess.numIndexes = 0;
		int kind = SK_ENTITY;
		rb_surfaceTable[SK_ENTITY](&kind);
		ASSERT_EQ(tess.numVertexes, 4);
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(tess.xyz[0][k], c.corner[k], 1e-5) << c.rotation << " " << k;
		EXPECT_EQ(tess.vertexColors[2][1], 200);
	}
}

// The entity shapes other than sprites, each in a batch that already holds one quad.
// Rails and lightning are strips across the lines of sight; rings step along the rail; beams
// and axis markers are drawn at once (RB_DrawFixedShape) and leave the batch empty.
TEST_F(ShadeCalc, RailsLightningBeamsAndTheAxisMarker) {
	memcpy(entity_.e.shaderRGBA, (const byte[4]){200, 100, 40, 255}, 4);
	VectorSet(backEnd.viewParams.orientation.origin, 50, 0, -100);
	ihost::Set("r_railCoreWidth", "6");
	ihost::Set("r_railWidth", "16");
	ihost::Set("r_railSegmentLength", "32");
	int kind = SK_ENTITY;
	auto draw = [&](int type, const vec3_t origin, const vec3_t oldorigin) {
		batchrec::Reset();
		entity_.e.reType = (refEntityType_t)type;
		VectorCopy(origin, entity_.e.origin);
		VectorCopy(oldorigin, entity_.e.oldorigin);
		tess.numVertexes = 4;
		tess.numIndexes = 6;
		rb_surfaceTable[SK_ENTITY](&kind);
	};
	const vec3_t zero = {0, 0, 0}, far = {100.7f, 0, 0};

	// Rail core from the old origin: the eye sees both ends from below, so the span is y.
	draw(RT_RAIL_CORE, far, zero);
	ASSERT_EQ(tess.numVertexes, 8);
	ASSERT_EQ(tess.numIndexes, 12);
	const float core[4][5] = {{0, 6, 0, 0, 0}, {0, -6, 0, 0, 1}, {100.7f, 6, 0, 100 / 256.0f, 0},
	                          {100.7f, -6, 0, 100 / 256.0f, 1}};  // x y z s t (whole length 100)
	for (int i = 0; i < 4; i++) {
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(tess.xyz[4 + i][k], core[i][k], 1e-4) << i << " " << k;
		EXPECT_FLOAT_EQ(tess.texCoords[4 + i][0], core[i][3]) << i;
		EXPECT_FLOAT_EQ(tess.texCoords[4 + i][1], core[i][4]) << i;
		EXPECT_EQ(tess.vertexColors[4 + i][0], i == 0 ? 50 : 200) << i;  // only the first quartered
		EXPECT_EQ(tess.vertexColors[4 + i][2], i == 0 ? 10 : 40) << i;
	}
	const uint32_t strip[6] = {4, 5, 6, 6, 5, 7};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(tess.indexes[6 + i], strip[i]);

	// Lightning from the origin: four strips of span 8, each turned 45 degrees about the bolt.
	draw(RT_LIGHTNING, zero, far);
	ASSERT_EQ(tess.numVertexes, 4 + 16);
	ASSERT_EQ(tess.numIndexes, 6 + 24);
	for (int s = 0; s < 4; s++) {
		const float *v = tess.xyz[4 + s * 4];  // start + 8 x the strip's span
		EXPECT_NEAR(v[0], 0, 1e-4) << s;
		EXPECT_NEAR(std::hypot(v[1], v[2]), 8, 1e-4) << s;
		EXPECT_NEAR(tess.xyz[4 + s * 4 + 2][0], 100.7f, 1e-4) << s;
		if (s == 0)
			EXPECT_NEAR(std::fabs(v[1]), 8, 1e-4);  // the first span is the rail core's
		else  // 45 degrees from the strip before
			EXPECT_NEAR(DotProduct(v, tess.xyz[4 + (s - 1) * 4]), 64 * std::sqrt(0.5f), 1e-3) << s;
	}

	// Rings: a rail of 100 with segments of 32 has two, from one step past the old origin; of
	// 40 one, at the old origin. Radius 16 x 0.25 about the rail.
	const struct {
		float length;
		int rings;
		float firstX;
	} rings[] = {{100, 2, 32}, {40, 1, 0}};
	for (const auto &c : rings) {
		const vec3_t end = {c.length, 0, 0};
		draw(RT_RAIL_RINGS, end, zero);
		ASSERT_EQ(tess.numVertexes, 4 + c.rings * 4) << c.length;
		EXPECT_EQ(tess.numIndexes, 6 + c.rings * 6) << c.length;
		for (int r = 0; r < c.rings; r++) {
			for (int j = 0; j < 4; j++) {
				const float *p = tess.xyz[4 + r * 4 + j];
				EXPECT_NEAR(p[0], c.firstX + 32.0f * (float)r, 1e-4) << c.length << " ring " << r;
				EXPECT_NEAR(std::hypot(p[1], p[2]), 4, 1e-4) << c.length << " ring " << r;
			}
			EXPECT_EQ(tess.indexes[6 + r * 6 + 2], (uint32_t)(4 + r * 4 + 3));
		}
		EXPECT_FLOAT_EQ(tess.texCoords[4][0], 1);
		EXPECT_FLOAT_EQ(tess.texCoords[7][1], 0);
		EXPECT_EQ(tess.vertexColors[5][1], 100);
	}
	// A length that is not a number still makes one ring; a huge one stops at the cap.
	const vec3_t nan3 = {NAN, 0, 0}, huge = {1e30f, 0, 0};
	draw(RT_RAIL_RINGS, nan3, zero);
	EXPECT_EQ(tess.numVertexes, 8);
	draw(RT_RAIL_RINGS, huge, zero);
	EXPECT_GT(batchrec::recorded.flushes, 200);

	// A beam along +z: 14 vertexes of a hexagonal strip, red, drawn at once; the batch is
	// emptied. Without length nothing is drawn.
	const vec3_t up50 = {0, 0, 50};
	draw(RT_BEAM, zero, up50);
	EXPECT_EQ(tess.numVertexes, 0);
	EXPECT_EQ(tess.numIndexes, 0);
	ASSERT_EQ(batchrec::recorded.fixed.size(), 1u);
	const batchrec::FixedDraw &beam = batchrec::recorded.fixed[0];
	EXPECT_EQ(beam.shape, FIXED_SHAPE_BEAM);
	EXPECT_EQ(beam.numVertexes, 14);
	for (int i = 0; i < 7; i++) {
		const std::vector<float> &s0 = beam.xyz[i * 2], &e0 = beam.xyz[i * 2 + 1];
		EXPECT_NEAR(std::hypot(s0[0], s0[1]), 4, 1e-4) << i;
		EXPECT_NEAR(s0[2], 0, 1e-4) << i;
		EXPECT_NEAR(e0[2], 50, 1e-4) << i;
		EXPECT_EQ(beam.colors[i * 2], (std::vector<int>{255, 0, 0, 255}));
	}
	for (int k = 0; k < 3; k++)
		EXPECT_NEAR(beam.xyz[12][k], beam.xyz[0][k], 1e-4);
	EXPECT_NEAR(beam.xyz[0][0] * beam.xyz[2][0] + beam.xyz[0][1] * beam.xyz[2][1], 16 * 0.5f, 1e-3);  // 60 degrees
	draw(RT_BEAM, zero, zero);
	EXPECT_TRUE(batchrec::recorded.fixed.empty());
	EXPECT_EQ(tess.numVertexes, 4);

	// The axis marker (models without a model and unknown types): the batch is drawn first.
	for (int type : {(int)RT_MODEL, 99}) {
		draw(type, zero, zero);
		EXPECT_EQ(batchrec::recorded.flushes, 1) << type;
		EXPECT_EQ(tess.numVertexes, 0) << type;
		ASSERT_EQ(batchrec::recorded.fixed.size(), 1u) << type;
		const batchrec::FixedDraw &axis = batchrec::recorded.fixed[0];
		EXPECT_EQ(axis.shape, FIXED_SHAPE_AXIS);
		ASSERT_EQ(axis.numVertexes, 6);
		for (int a = 0; a < 3; a++) {
			std::vector<float> tip = {0, 0, 0};
			tip[a] = 16;
			std::vector<int> colour = {0, 0, 0, 255};
			colour[a] = 255;
			EXPECT_EQ(axis.xyz[a * 2], (std::vector<float>{0, 0, 0}));
			EXPECT_EQ(axis.xyz[a * 2 + 1], tip);
			EXPECT_EQ(axis.colors[a * 2 + 1], colour);
		}
	}
}

// A world flare goes to the flare pool with the batch's fog number, unless r_flares is 0.
TEST_F(ShadeCalc, FlaresGoToTheFlarePoolOnlyWithFlaresOn) {
	surfaceFlare_t flare = {SK_FLARE, {1, 2, 3}, {0, 0, 1}, {1, 0.5f, 0.25f}};
	tess.fogNum = 3;
	for (const char *on : {"0", "1"}) {
		batchrec::Reset();
		ihost::Set("r_flares", on);
		rb_surfaceTable[SK_FLARE](&flare);
		EXPECT_EQ(tess.numVertexes, 0);
		if (on[0] == '0') {
			EXPECT_TRUE(batchrec::recorded.flares.empty());
			continue;
		}
		ASSERT_EQ(batchrec::recorded.flares.size(), 1u);
		const batchrec::Flare &f = batchrec::recorded.flares[0];
		EXPECT_EQ(f.surface, &flare);
		EXPECT_EQ(f.fogNum, 3);
		EXPECT_FLOAT_EQ(f.point[2], 3);
		EXPECT_FLOAT_EQ(f.color[1], 0.5f);
		EXPECT_FLOAT_EQ(f.normal[2], 1);
	}
}

// A grid of N x N points whose odd columns and rows only matter close up, its vertexes
// numbered in their x and y.
struct TestGrid {
	explicit TestGrid(int n) : block(sizeof(surfaceGrid_t) + (size_t)(n * n) * sizeof(worldVertex_t)), lodError(n) {
		grid = (surfaceGrid_t *)block.data();
		for (int j = 0; j < n; j++)
			lodError[j] = (j % 2) ? 100.0f : 0.001f;
		grid->surfaceKind = SK_GRID;
		grid->width = grid->height = n;
		grid->widthLodError = grid->heightLodError = lodError.data();
		for (int i = 0; i < n * n; i++) {
			grid->verts[i].xyz[0] = (float)(i % n);
			grid->verts[i].xyz[1] = (float)(i / n);
		}
	}
	std::vector<byte> block;
	std::vector<float> lodError;
	surfaceGrid_t *grid;
};

// The estimate counts what the handler adds at full detail, split as the handler splits it
// (what the batch held before counts too); while a map loads a grid with a static-buffer
// item keeps that detail at any distance and pushes each full batch to the build, so that
// the pushes add up to the estimate; a grid without an item cannot be flushed then.
TEST_F(ShadeCalc, GridEstimatesAndTheMapLoadingPath) {
	ihost::Set("r_lodCurveError", "250");
	VectorSet(backEnd.viewParams.orientation.origin, -1000, 0, 0);  // far: 250 / 1000 drops odd lines
	const struct {
		int size, have, vertexes, indexes;
	} cases[] = {
	    {9, 0, 81, 8 * 8 * 6},
	    {9, 990, 990 + 81, 8 * 8 * 6},  // a full batch first
	    // 65 x 65: four pieces of 14 rows (13 quads high), then 13 rows.
	    {65, 0, 4 * 14 * 65 + 13 * 65, 4 * 13 * 64 * 6 + 12 * 64 * 6},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.size);
		TestGrid g(c.size);
		int vertexes = -1, indexes = -1;
		tess.numVertexes = c.have;
		tess.numIndexes = 0;
		RB_SurfaceGridEstimate(g.grid, &vertexes, &indexes);
		EXPECT_EQ(vertexes, c.vertexes);
		EXPECT_EQ(indexes, c.indexes);
		EXPECT_EQ(tess.numVertexes, 0);
		EXPECT_EQ(tess.numIndexes, 0);
		EXPECT_EQ(batchrec::recorded.flushes, 0);

		batchrec::Reset();
		g.grid->vboItemIndex = 7;
		tr.mapLoading = true;
		tess.numVertexes = c.have;
		ASSERT_FALSE(IMAGE_RAISES(rb_surfaceTable[SK_GRID](g.grid))) << ihost::state.errorText;
		int pushedVertexes = tess.numVertexes, pushedIndexes = tess.numIndexes;
		for (const batchrec::Push &p : batchrec::recorded.pushes) {
			EXPECT_EQ(p.item, 7);
			pushedVertexes += p.numVertexes;
			pushedIndexes += p.numIndexes;
		}
		EXPECT_EQ(pushedVertexes, c.vertexes);
		EXPECT_EQ(pushedIndexes, c.indexes);
		EXPECT_EQ(batchrec::recorded.flushes, 0);

		tess.numVertexes = c.have;
		tess.numIndexes = 0;
		g.grid->vboItemIndex = 0;
		const bool flushes = batchrec::recorded.pushes.size() > 0;
		EXPECT_EQ(IMAGE_RAISES(rb_surfaceTable[SK_GRID](g.grid)), flushes);
		if (flushes) {
			EXPECT_EQ(ihost::state.errorLevel, ERR_DROP);
			EXPECT_EQ(ihost::state.errorText, "Unexpected grid flush during map loading!\n");
		}
		tr.mapLoading = false;
	}
	// Outside loading an item changes nothing: the far grid keeps 5 x 5.
	TestGrid g(9);
	g.grid->vboItemIndex = 7;
	tess.numVertexes = tess.numIndexes = 0;
	rb_surfaceTable[SK_GRID](g.grid);
	EXPECT_EQ(tess.numVertexes, 25);
}

}  // namespace

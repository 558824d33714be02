// Which finished shaders the static world vertex buffer takes: the sample arena's scripts
// as the game ships them (with stand-in images), and one shader for each rule that keeps
// a shader out (or lets it in), finished by the front end as a map load would.
#include <fstream>
#include <sstream>

#include "renderer/vulkan/tr_vbo.h"
#include "shader_fixture.h"

namespace {

using stest::ShaderTest;

std::string ReadSample(const char *name) {
	std::ifstream in(std::string(LF_SOURCE_DIR) + "/sample/scripts/" + name);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

class StaticShaders : public ShaderTest {
protected:
	// The shader of a name as the world loader asks for it (a lightmap index, mipmapped),
	// found while the map loads.
	static int Static(const char *name, int lightmap) {
		tr.mapLoading = true;
		renderShader_t *sh = R_FindShader(name, lightmap, true);
		tr.mapLoading = false;
		EXPECT_FALSE(sh->defaulted) << name;
		return isStaticShader(sh);
	}
};

TEST_F(StaticShaders, TheSampleArenasScripts) {
	std::map<std::string, std::string> files = {{"scripts/arena.shader", ReadSample("arena.shader")},
	                                            {"scripts/arena.shaderx", ReadSample("arena.shaderx")}};
	ASSERT_GT(files["scripts/arena.shader"].size(), 100u);
	for (const char *image : {"textures/lf/c1_s0.tga", "textures/lf/floor.tga", "textures/lf/decal.tga",
	                          "textures/lf/clouds.tga", "gfx/lf/flare.tga", "textures/lf/mirror.tga",
	                          "textures/lf/marker0.tga", "textures/lf/marker1.tga", "textures/lf/marker2.tga",
	                          "textures/lf/glass.tga", "ui/lf/menu_back.tga", "ui/lf/menu_glow.tga",
	                          "gfx/lf/console.tga"})
		files[image] = stest::Tga(8, 8, 10, 20, 30);
	Begin(files);
	const struct {
		const char *name;
		int lightmap;
		int expect;
	} cases[] = {
		{"textures/lf/c1_s0", 0, 1},           // lightmap and texture, one multitexture stage
		{"textures/lf/floor", 0, 1},
		{"textures/lf/decal", -3, 0},          // blended: fog modulates its colours per frame
		{"textures/lf/sky", -1, 0},            // a sky
		{"textures/lf/fog", -1, 0},            // no stages
		{"textures/lf/mirror", -1, 0},         // the same for its blend
		{"textures/lf/marker", -1, 0},         // a deform (and a wave colour)
		{"console/lf/background", -4, 0},      // a scroll
		{"menu/lf/background", -4, 1},         // constant colours
		{"textures/lf/glass", -1, 0},          // the screen map's coordinates follow the view
	};
	for (const auto &c : cases)
		EXPECT_EQ(Static(c.name, c.lightmap), c.expect) << c.name << "\n" << stest::Dump(R_FindShaderByName(c.name));
}

TEST_F(StaticShaders, EachRule) {
	const struct {
		const char *name;
		const char *body;
		int expect;
	} cases[] = {
		{"t/plain", "{\nmap i/a.tga\n}", 1},
		{"t/deform", "deformVertexes wave 64 sin 0 3 0 0.5\n{\nmap i/a.tga\n}", 0},
		{"t/rgbwave", "{\nmap i/a.tga\nrgbGen wave sin 0 1 0 1\n}", 0},
		{"t/alphawave", "{\nmap i/a.tga\nalphaGen wave sin 0 1 0 1\n}", 0},
		{"t/portalalpha", "portal\n{\nmap i/a.tga\nalphaGen portal 256\n}", 0},
		{"t/specular", "{\nmap i/a.tga\nalphaGen lightingSpecular\n}", 0},
		{"t/diffuse", "{\nmap i/a.tga\nrgbGen lightingDiffuse\n}", 1},
		{"t/const", "{\nmap i/a.tga\nrgbGen const ( 1 0 0 )\nalphaGen const 0.5\n}", 1},
		{"t/scroll", "{\nmap i/a.tga\ntcMod scroll 1 0\n}", 0},
		{"t/rotate", "{\nmap i/a.tga\ntcMod rotate 10\n}", 0},
		{"t/turb", "{\nmap i/a.tga\ntcMod turb 0 1 0 1\n}", 0},
		{"t/scale", "{\nmap i/a.tga\ntcMod scale 2 2\ntcMod transform 1 0 0 1 0.5 0\n}", 1},
		{"t/vector", "{\nmap i/a.tga\ntcGen vector ( 1 0 0 ) ( 0 1 0 )\n}", 1},
		{"t/env0", "{\nmap i/a.tga\ntcGen environment\n}", 1},  // computed on the device
		{"t/envmod", "{\nmap i/a.tga\ntcGen environment\ntcMod scale 2 2\n}", 0},
		{"t/spare", "{\nmap i/a.tga\n}", 1},
		{"t/opaquevertex", "{\nmap i/a.tga\nrgbGen vertex\n}", 1},
		{"t/sky", "skyParms - 512 -\n{\nmap i/a.tga\n}", 0},
	};
	std::string script;
	for (const auto &c : cases)
		script += std::string("textures/") + c.name + "\n{\n" + c.body + "\n}\n";
	Begin({{"scripts/t.shader", script}});
	for (const auto &c : cases) {
		const std::string name = std::string("textures/") + c.name;
		EXPECT_EQ(Static(name.c_str(), -1), c.expect) << c.name << "\n" << stest::Dump(R_FindShaderByName(name.c_str()));
	}

	// Environment coordinates only on the first texture (a merged stage's second never).
	renderShader_t *env = R_FindShader("textures/t/env0", -1, true);
	env->vboStatic = 0;
	env->stages[0]->bundle[1] = env->stages[0]->bundle[0];
	env->stages[0]->bundle[1].tcGen = TCGEN_ENVIRONMENT_MAPPED;
	EXPECT_EQ(isStaticShader(env), 0);

	// A remapped shader is drawn as another: not static, and asked again at its next surface.
	renderShader_t *sh = R_FindShader("textures/t/spare", -1, true);
	sh->vboStatic = 0;
	sh->remap = R_FindShader("textures/t/plain", -1, true);
	EXPECT_EQ(isStaticShader(sh), 0);
	sh->remap = nullptr;
	EXPECT_EQ(isStaticShader(sh), 1);
	// Cached once qualified; the stage bytes: a colour and one coordinate set.
	EXPECT_EQ(sh->vboStageBytes, 12);
}

}  // namespace

/*
 * Supplies model and font files to renderer tests and checks which surfaces a model queues in a
 * view. The first suite to run has Python tools write the files to a temporary folder and reads
 * them into a map that later suites share. A test passes some of them to BeginModels, which starts
 * the registration and the skin, model and font tables. For view tests, StartView then prepares
 * the camera and the surface list, and Add or ExpectAdds runs one of the front end's add functions
 * and compares what it queued.
 */
#include "model_fixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "model_view.h"
#include "temp_dir.h"

namespace mtest {
namespace {

std::map<std::string, std::string> g_fixtures;

// Fixture name, then the tool's options.
const char *const kModels[][2] = {
	{"good", ""},
	{"lod1", "--lod 1"},
	{"lod2", "--lod 2"},
	{"frames10", "--frames 10"},
	{"limits", "--limits"},
	{"damage-ident", "--damage ident"},
	{"damage-version", "--damage version"},
	{"damage-frames", "--damage frames"},
	{"damage-verts", "--damage verts"},
	{"damage-tris", "--damage tris"},
	{"damage-end", "--damage end"},
	{"damage-tags", "--damage tags"},
	{"damage-arrays", "--damage arrays"},
	{"damage-index", "--damage index"},
	{"damage-positions", "--damage positions"},
	{"damage-align", "--damage align"},
	{"mdr", "--format mdr"},
	{"mdr-compressed", "--format mdr --compressed"},
	{"mdr-limits", "--format mdr --limits"},
	{"mdr-ident", "--format mdr --damage ident"},
	{"mdr-version", "--format mdr --damage version"},
	{"mdr-end", "--format mdr --damage end"},
	{"mdr-frames", "--format mdr --damage frames"},
	{"mdr-bones", "--format mdr --damage bones"},
	{"mdr-negbones", "--format mdr --damage negbones"},
	{"mdr-verts", "--format mdr --damage verts"},
	{"mdr-tris", "--format mdr --damage tris"},
	{"mdr-weight", "--format mdr --damage weight"},
	{"mdr-tag", "--format mdr --damage tag"},
	{"mdr-index", "--format mdr --damage index"},
	{"mdr-surface", "--format mdr --damage surface"},
	{"mdr-tags", "--format mdr --damage tags"},
	{"iqm", "--format iqm"},
	{"iqm-magic", "--format iqm --damage magic"},
	{"iqm-version", "--format iqm --damage version"},
	{"iqm-size", "--format iqm --damage size"},
	{"iqm-joints", "--format iqm --damage joints"},
	{"iqm-noblend", "--format iqm --damage noblend"},
	{"iqm-noposition", "--format iqm --damage noposition"},
	{"iqm-poses", "--format iqm --damage poses"},
	{"iqm-parent", "--format iqm --damage parent"},
	{"iqm-blendindex", "--format iqm --damage blendindex"},
	{"iqm-meshtri", "--format iqm --damage meshtri"},
	{"iqm-channels", "--format iqm --damage channels"},
	{"iqm-text", "--format iqm --damage text"},
	{"iqm-noframes", "--format iqm --damage noframes"},
	{"iqm-nojoints", "--format iqm --damage nojoints"},
};
const char *const kFonts[][2] = {
	{"font12", "--image i/a.tga"},
	{"font-short", "--length 20547"},
	{"font-long", "--length 20549"},
	{"font-longshader", "--long-shader"},
};

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

}  // namespace

// An unknown name fails the test but does not stop it: the lookup adds an empty entry, so there is
// still a string to refer to. References stay valid as the map grows.
const std::string &Fixture(const std::string &name) {
	auto it = g_fixtures.find(name);
	if (it == g_fixtures.end())
		ADD_FAILURE() << "no fixture " << name;
	return g_fixtures[name];
}

// GoogleTest calls this for each suite, but the tools run only while the map is empty. A failed
// assertion returns before the map is filled, so the next suite tries again.
void ModelTest::SetUpTestSuite() {
	if (!g_fixtures.empty())
		return;
	const std::string folder = lftest::MakeTempFolder("lf-models-");
	ASSERT_FALSE(folder.empty());
	{
		// The inner block closes the file, and so writes it out, before the tool is started to
		// read it. Each line is an output path followed by its options.
		std::ofstream batch(folder + "/models.txt");
		for (const auto &m : kModels)
			batch << folder << "/" << m[0] << " " << m[1] << "\n";
	}
	std::string cmd = "python3 '" LF_SOURCE_DIR "/tools/make_model.py' --batch '" + folder + "/models.txt'";
	// Each font takes its own run of the tool. Joined by &&, the first failure stops the chain and
	// gives a non-zero status.
	for (const auto &f : kFonts)
		cmd += std::string(" && python3 '" LF_SOURCE_DIR "/tools/make_font.py' '") + folder + "/" + f[0] + "' " + f[1];
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
	for (const auto &m : kModels)
		g_fixtures[m[0]] = ReadAll(folder + "/" + m[0]);
	for (const auto &f : kFonts)
		g_fixtures[f[0]] = ReadAll(folder + "/" + f[0]);
}

void ModelTest::BeginModels(const std::map<std::string, std::string> &files,
                            const std::vector<stest::Setting> &settings) {
	Begin(files, settings);
	R_InitSkins();
	R_ModelInit();
	R_InitFreeType();
	// Drops what starting the tables read and printed, so that Reads and Printed cover only the
	// test's own calls.
	ihost::state.reads.clear();
	ihost::state.prints.clear();
}

// The surface list belongs to the test object, so each test must call this before Add, or tr would
// point at another test's array.
void ModelViewTest::StartView() {
	const vec3_t origin = {0, 0, 0};
	SetModelView(origin);
	memset(&tr.refdef, 0, sizeof(tr.refdef));
	tr.refdef.drawSurfs = surfs;
	tr.refdef.rdflags = RDF_NOWORLDMODEL;
}

// Each call starts with an empty list and returns only its own surfaces. Two of them with shaders
// a and b give "a b"; a model that queues nothing gives "". currentModel has to be set before add
// runs.
std::string ModelViewTest::Add(qhandle_t model, sceneEntity_t *ent, void (*add)(sceneEntity_t *), int kind) {
	tr.refdef.numDrawSurfs = 0;
	tr.currentModel = R_GetModelByHandle(model);
	add(ent);
	std::string out;
	for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
		int entityNum, fogNum, dlight;
		renderShader_t *sh;
		// The shader is known only through the packed sort key, so it is unpacked here to get its
		// name.
		R_DecomposeSort(tr.refdef.drawSurfs[i].sort, &entityNum, &sh, &fogNum, &dlight);
		EXPECT_EQ(*tr.refdef.drawSurfs[i].surface, kind);
		out += (i ? " " : "") + std::string(sh->name);
	}
	return out;
}

void ModelViewTest::ExpectAdds(qhandle_t model, const std::vector<AddCase> &cases, void (*add)(sceneEntity_t *),
                               int kind, const char *frameMessage) {
	for (const AddCase &c : cases) {
		SCOPED_TRACE(c.what);
		// Cleared for each case, or a message from an earlier one would satisfy the check below.
		ihost::state.prints.clear();
		sceneEntity_t ent = {};
		AxisClear(ent.e.axis);
		// The distance goes into both the entity and tr.ori, which have to describe the same
		// place.
		ent.e.origin[0] = tr.ori.origin[0] = c.x;
		ent.e.renderfx = c.renderfx;
		ent.e.frame = c.frame;
		ent.e.oldframe = c.oldframe;
		ent.e.customSkin = c.customSkin;
		EXPECT_EQ(Add(model, &ent, add, kind), c.shaders);
		EXPECT_EQ(ent.e.frame, c.wantFrame);
		EXPECT_EQ(ent.e.oldframe, c.wantOld);
		// Checks both ways: the message must appear when the case expects it and must be absent
		// otherwise.
		EXPECT_EQ(ihost::Printed().find(frameMessage) != std::string::npos, c.message) << ihost::Printed();
	}
}

// Counts exact matches of the name, including reads that found no file.
int ModelTest::Reads(const std::string &name) {
	return (int)std::count(ihost::state.reads.begin(), ihost::state.reads.end(), name);
}

}  // namespace mtest

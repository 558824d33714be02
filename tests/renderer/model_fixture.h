// model_fixture.h: models, skins and fonts over the front end linked in directly (the
// shader fixture's registration): fixture files written once by tools/make_model.py and
// tools/make_font.py, and a registration with the skin, model and font tables started.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "shader_fixture.h"

namespace mtest {

// The generated file of a fixture name ("good", "lod1", "damage-ident", "font12", ...).
const std::string &Fixture(const std::string &name);

class ModelTest : public stest::ShaderTest {
protected:
	static void SetUpTestSuite();
	// A registration over these files, with every table of this file's subsystems started.
	static void BeginModels(const std::map<std::string, std::string> &files,
	                        const std::vector<stest::Setting> &settings = {});
	// How many times the file system was asked for a name.
	static int Reads(const std::string &name);
};

// Models added to a view (model_view.h) without a world.
class ModelViewTest : public ModelTest {
protected:
	drawSurfEntry_t surfs[64];

	void StartView();
	// The shaders of the surfaces that add queued for an entity of the model, in order;
	// every surface must be of that kind.
	std::string Add(qhandle_t model, sceneEntity_t *ent, void (*add)(sceneEntity_t *), int kind);

	// An entity added at a distance along the view, with its frames before and after.
	struct AddCase {
		const char *what;
		float x;
		int renderfx, frame, oldframe;
		qhandle_t customSkin;
		const char *shaders;
		int wantFrame, wantOld;
		bool message;  // the frame message (frameMessage) printed
	};
	void ExpectAdds(qhandle_t model, const std::vector<AddCase> &cases, void (*add)(sceneEntity_t *), int kind,
	                const char *frameMessage);
};

}  // namespace mtest

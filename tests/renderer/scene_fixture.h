// Scenes and views on the null library: a registered renderer with the front end's state
// and view code at hand (NullRef_FrontEnd), entities and views as the client game hands
// them over, the executed draw views with their sort keys, and a small world of two fog
// volumes where a test needs a world.
#pragma once

#include <dlfcn.h>

#include <vector>

#include "core/common.h"
#include "renderer/null/tr_null_frontend.h"
#include "renderer_fixture.h"

namespace rtest {

class SceneTest : public RendererTest {
protected:
	void SetUp() override {
		RendererTest::SetUp();
		ASSERT_TRUE(Load("null"));
		Register();
		auto entry = (NullRef_FrontEnd_t)dlsym(handle_, "NullRef_FrontEnd");
		ASSERT_TRUE(entry);
		fe_ = entry();
		tr_ = fe_->tr;
	}
	void TearDown() override {
		if (tr_)
			tr_->world = nullptr;
		RendererTest::TearDown();
	}

	// Starts the renderer again with a window of this size.
	void Reopen(int width, int height) {
		Force("r_mode", "-1");
		Force("r_customWidth", std::to_string(width).c_str());
		Force("r_customHeight", std::to_string(height).c_str());
		re_->Shutdown(2);
		Hunk_Clear();
		Register();
	}
	// A map change: the per-frame block is made again with the polygon limits as set.
	void Restart() {
		re_->Shutdown(0);
		Hunk_Clear();
		Register();
	}

	static refEntity_t Entity(int type, float x, float y, float z, float radius = 4, int renderfx = 0,
	                          qhandle_t shader = 0) {
		refEntity_t e = {};
		e.reType = (refEntityType_t)type;
		VectorSet(e.origin, x, y, z);
		VectorCopy(e.origin, e.oldorigin);
		e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
		e.radius = radius;
		e.renderfx = renderfx;
		e.customShader = shader;
		return e;
	}
	void Add(const refEntity_t &e) {
		re_->AddRefEntityToScene(&e, false);
	}
	// The camera at the origin looking along +x (left +y, up +z), into the window's right
	// half, without a world unless flags say otherwise.
	static refdef_t View(int flags = RDF_NOWORLDMODEL, int x = 160, int y = 0, int w = 160, int h = 240,
	                     float fovX = 90, float fovY = 90) {
		refdef_t fd = {};
		fd.x = x;
		fd.y = y;
		fd.width = w;
		fd.height = h;
		fd.fov_x = fovX;
		fd.fov_y = fovY;
		fd.viewaxis[0][0] = fd.viewaxis[1][1] = fd.viewaxis[2][2] = 1;
		fd.rdflags = flags;
		return fd;
	}
	void Render(const refdef_t &fd, int fromCGame = 1) {
		re_->RenderScene(&fd, fromCGame);
	}
	// Ends the frame; the draw views of the executed list, in order.
	std::vector<nullCommand_t> EndFrame() {
		re_->EndFrame(nullptr, nullptr);
		const nullRecord_t *n = Null();
		EXPECT_TRUE(n->wellFormed) << n->problem;
		std::vector<nullCommand_t> views;
		for (int i = 0; i < n->numCommands; i++) {
			if (n->commands[i].id == 3)
				views.push_back(n->commands[i]);
		}
		return views;
	}
	std::vector<unsigned> Keys(const nullCommand_t &view) {
		const nullRecord_t *n = Null();
		return std::vector<unsigned>(n->keys + view.firstKey, n->keys + view.firstKey + view.numKeys);
	}
	// One scene rendered in a frame of its own: its only view.
	nullCommand_t RenderOne(const refdef_t &fd, int fromCGame = 1) {
		re_->BeginFrame(0);
		Render(fd, fromCGame);
		std::vector<nullCommand_t> views = EndFrame();
		EXPECT_EQ(views.size(), 1u);
		return views.empty() ? nullCommand_t{} : views[0];
	}

	// A world with two fog volumes in front of the camera (entry 0 is "no fog").
	void UseFogWorld() {
		fogs_[1].bounds[0][0] = 50, fogs_[1].bounds[0][1] = -50, fogs_[1].bounds[0][2] = -50;
		fogs_[1].bounds[1][0] = 150, fogs_[1].bounds[1][1] = 50, fogs_[1].bounds[1][2] = 50;
		fogs_[2].bounds[0][0] = 200, fogs_[2].bounds[0][1] = -50, fogs_[2].bounds[0][2] = -50;
		fogs_[2].bounds[1][0] = 300, fogs_[2].bounds[1][1] = 50, fogs_[2].bounds[1][2] = 50;
		world_.numFogs = 3;
		world_.fogs = fogs_;
		// Its tree is one empty leaf of cluster 0 around everything.
		leaf_.cluster = 0;
		for (int i = 0; i < 3; i++)
			leaf_.mins[i] = -65536, leaf_.maxs[i] = 65536;
		world_.nodes = &leaf_;
		world_.numNodes = 1;
		world_.numClusters = 1;
		world_.clusterBytes = 1;
		world_.novis = &allVisible_;
		tr_->world = &world_;
	}

	static int FogOf(unsigned key) {
		return (key >> 1) & 31;
	}
	static int EntityOf(unsigned key) {
		return (key >> 6) & 4095;
	}

	const nullFrontEnd_t *fe_ = nullptr;
	trGlobals_t *tr_ = nullptr;
	worldFog_t fogs_[3] = {};
	worldData_t world_ = {};
	worldNode_t leaf_ = {};
	byte allVisible_ = 0xff;
};

}  // namespace rtest

// The aspect-ratio rules of 2D pictures as one table: crosshairs kept square (and the two
// games that do it themselves), the user-interface correction in its modes for wide and
// tall screens, the pictures it leaves alone, the tidewave menu fixes, and the suspension
// in hyperspace views; and the wide-screen field of view of scenes.
#include <gtest/gtest.h>

#include "renderer/common/tr_local.h"

namespace {

struct Rect {
	float x, y, w, h;
};

struct ArcCase {
	const char *what;
	int width, height;
	int uiMode, crosshairs, tidewaveFix;
	const char *game;
	bool suspended;
	const char *shader;
	int fromCGame;
	Rect in, out;
};

constexpr float W = 1920, H = 1080;
constexpr float kUiScale = (640.0f / W) * (H / 480.0f);  // 0.75 on 1920 x 1080

const ArcCase kCases[] = {
	{"crosshair keeps its height, 0.75 w centred", 1920, 1080, 1, 1, 1, "", false, "gfx/2d/crosshaira", 1,
	 {900, 500, 64, 64}, {908, 500, 48, 64}},
	{"crosshair from the menus' assets too", 1920, 1080, 1, 1, 1, "", false, "ui/assets/crosshair", 0,
	 {900, 500, 64, 64}, {908, 500, 48, 64}},
	{"surfeitplus squares its own crosshairs", 1920, 1080, 1, 1, 1, "SurfeitPlus", false, "gfx/2d/crosshairb", 1,
	 {900, 500, 64, 64}, {900, 500, 64, 64}},
	{"so does duskfall", 1920, 1080, 2, 1, 1, "duskfall", false, "gfx/2d/crosshairb", 1,
	 {900, 500, 64, 64}, {900, 500, 64, 64}},
	{"crosshairs off: the interface rule", 1920, 1080, 2, 0, 1, "", false, "gfx/2d/crosshaira", 1,
	 {900, 500, 64, 64}, {900 + 64 * (1 - kUiScale) / 2, 500, 64 * kUiScale, 64}},
	{"mode 1, wide: into the centred 4:3 area", 1920, 1080, 1, 1, 1, "", false, "gfx/2d/bar", 1,
	 {100, 50, 200, 100}, {(W - H * 4 / 3) / 2 + 100 * kUiScale, 50, 200 * kUiScale, 100}},
	{"mode 2, wide: shrunk about its centre", 1920, 1080, 2, 1, 1, "", false, "gfx/2d/bar", 1,
	 {100, 50, 200, 100}, {100 + 200 * (1 - kUiScale) / 2, 50, 200 * kUiScale, 100}},
	{"mode 1, tall", 1080, 1920, 1, 1, 1, "", false, "gfx/2d/bar", 1,
	 {10, 100, 200, 100},
	 {10, (1920 - 1080 * 3.0f / 4) / 2 + (100 * 480 / 1920.0f) * (1080 / 640.0f), 200,
	  (100 * 480 / 1920.0f) * (1080 / 640.0f)}},
	{"mode 2, tall", 1080, 1920, 2, 1, 1, "", false, "gfx/2d/bar", 1,
	 {10, 100, 200, 100},
	 {10, 100 + (100 - (100 * 480 / 1920.0f) * (1080 / 640.0f)) / 2, 200, (100 * 480 / 1920.0f) * (1080 / 640.0f)}},
	{"mode 0 corrects nothing", 1920, 1080, 0, 1, 1, "", false, "gfx/2d/bar", 1,
	 {100, 50, 200, 100}, {100, 50, 200, 100}},
	{"a full-width picture is left alone", 1920, 1080, 1, 1, 1, "", false, "gfx/2d/bar", 1,
	 {0, 0, 1920, 100}, {0, 0, 1920, 100}},
	{"menu assets get the interface rule", 1920, 1080, 2, 1, 1, "", false, "ui/assets/button", 0,
	 {100, 50, 200, 100}, {100 + 200 * (1 - kUiScale) / 2, 50, 200 * kUiScale, 100}},
	{"other menu pictures are left alone", 1920, 1080, 2, 1, 1, "", false, "menu/art/frame", 0,
	 {100, 50, 200, 100}, {100, 50, 200, 100}},
	{"tidewave fix 1 moves the menus", 1920, 1080, 2, 1, 1, "TideWave", false, "menu/art/frame", 0,
	 {100, 50, 200, 100}, {100 + (H * 4 / 3 - W) / 2, 50, 200, 100}},
	{"tidewave fix 2 moves and narrows them", 1920, 1080, 2, 1, 2, "tidewave", false, "menu/art/frame", 0,
	 {100, 50, 200, 100}, {100 + (W - H * 640 / 480) / 2, 50, 200 / (W / 640) * (H / 480), 100}},
	{"tidewave fix off", 1920, 1080, 2, 1, 0, "tidewave", false, "menu/art/frame", 0,
	 {100, 50, 200, 100}, {100, 50, 200, 100}},
	{"nothing in hyperspace", 1920, 1080, 1, 1, 1, "", true, "gfx/2d/crosshaira", 1,
	 {900, 500, 64, 64}, {900, 500, 64, 64}},
};

TEST(AspectRules, OneTable) {
	for (const ArcCase &c : kCases) {
		SCOPED_TRACE(c.what);
		const arcSettings_t s = {c.width, c.height, c.uiMode, c.crosshairs, c.tidewaveFix, c.game, c.suspended};
		Rect r = c.in;
		R_AspectPicRect(&r.x, &r.y, &r.w, &r.h, c.shader, c.fromCGame, &s);
		EXPECT_NEAR(r.x, c.out.x, 1e-3);
		EXPECT_NEAR(r.y, c.out.y, 1e-3);
		EXPECT_NEAR(r.w, c.out.w, 1e-3);
		EXPECT_NEAR(r.h, c.out.h, 1e-3);
	}
}

// The scene correction takes its mode as given; an unknown screen size changes nothing.
TEST(AspectRules, ScaleCorrectionModes) {
	const arcSettings_t wide = {1920, 1080, 1, 1, 1, "", false};
	for (int mode : {0, 1, 2, 3}) {
		Rect r = {100, 50, 200, 100};
		EXPECT_EQ(R_ScaleCorrectionRect(&r.x, &r.y, &r.w, &r.h, mode, &wide), mode);
		EXPECT_NEAR(r.w, mode ? 200 * kUiScale : 200, 1e-3) << mode;
	}
	const arcSettings_t none = {0, 0, 1, 1, 1, "", false};
	Rect r = {100, 50, 200, 100};
	R_ScaleCorrectionRect(&r.x, &r.y, &r.w, &r.h, 1, &none);
	R_AspectPicRect(&r.x, &r.y, &r.w, &r.h, "gfx/2d/crosshair", 1, &none);
	EXPECT_EQ(r.w, 200);
	EXPECT_EQ(r.x, 100);
}

// A client-game scene's field of view on wide and tall windows: at least 4:3 wide views
// take the vertical angle their horizontal one has on 4:3, narrower ones keep theirs; the
// horizontal angle then fills the window.
TEST(AspectRules, WidescreenFieldOfView) {
	const struct {
		const char *what;
		float fovX, fovY;
		int width, height;
		float outX, outY;
	} cases[] = {
		{"4:3 view on 16:9", 90, 73.739792f, 1920, 1080, 106.260201f, 73.739792f},
		{"4:3 view on 4:3 stays", 90, 73.739792f, 640, 480, 90, 73.739792f},
		{"2:1 view on 16:9: vertical from the horizontal", 120, 60, 1920, 1080, 128.139636f, 98.319723f},
		{"exactly 4:3 wide: the same rule", 100, 75, 640, 480, 98.359470f, 81.933102f},
		{"4:3 view on a tall window", 90, 73.739792f, 1080, 1920, 45.747328f, 73.739792f},
		{"a window without area changes nothing", 90, 73.739792f, 0, 1080, 90, 73.739792f},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		float x = c.fovX, y = c.fovY;
		R_WidescreenFov(&x, &y, c.width, c.height);
		EXPECT_NEAR(x, c.outX, 1e-3);
		EXPECT_NEAR(y, c.outY, 1e-3);
	}
}

}  // namespace

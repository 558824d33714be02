// The render command list and the frame, read back from the null library's record of
// each executed list: the records and their sizes, the reservation rule at the full end of
// the list, buffer selection with stereo and fast sky, the frames that are discarded
// (minimised, throttled, skipped) and the capture that overrides it, the aspect rule
// through its export, and the r_speeds lines.
#include <cmath>

#include "core/common.h"
#include "renderer/common/tr_local.h"
#include "renderer_fixture.h"

namespace rtest {
namespace {

struct Rec {
	int id, offset, size;
};

std::vector<Rec> Records(const nullRecord_t *n) {
	std::vector<Rec> out;
	for (int i = 0; i < n->numCommands; i++)
		out.push_back({n->commands[i].id, n->commands[i].offset, n->commands[i].size});
	return out;
}

bool operator==(const Rec &a, const Rec &b) {
	return a.id == b.id && a.offset == b.offset && a.size == b.size;
}

void PrintTo(const Rec &r, std::ostream *os) {
	*os << "{" << r.id << " @" << r.offset << " " << r.size << "}";
}

class CommandListTest : public RendererTest {
protected:
	void SetUp() override {
		RendererTest::SetUp();
		ASSERT_TRUE(Load("null"));
		Register();
	}
	void Frame() {
		re_->BeginFrame(0);
		re_->EndFrame(nullptr, nullptr);
	}
};

TEST_F(CommandListTest, AFrameIsOneListOfTaggedRecords) {
	const float red[4] = {1, 0, 0, 1};
	re_->SetColor(nullptr);
	re_->SetColor(red);
	re_->DrawStretchPic(1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f, 0);
	re_->BeginFrame(0);
	re_->FinishBloom();
	int fe = -1, be = -1;
	re_->EndFrame(&fe, &be);

	const nullRecord_t *n = Null();
	EXPECT_TRUE(n->wellFormed) << n->problem;
	EXPECT_EQ(n->frames, 1);
	EXPECT_EQ(n->painted, 1);
	const std::vector<Rec> expected = {{1, 0, 24}, {1, 24, 24}, {2, 48, 48}, {4, 96, 8},
	                                   {6, 104, 8}, {5, 112, 8}, {0, 120, 4}};
	EXPECT_EQ(Records(n), expected);
	const float white[4] = {1, 1, 1, 1};
	EXPECT_EQ(0, memcmp(n->commands[0].color, white, sizeof(white)));
	EXPECT_EQ(0, memcmp(n->commands[1].color, red, sizeof(red)));
	const float rect[8] = {1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f};
	EXPECT_EQ(0, memcmp(n->commands[2].rect, rect, sizeof(rect)));
	EXPECT_EQ(n->commands[3].buffer, 0);
	EXPECT_EQ(fe, 0);
	EXPECT_EQ(be, 0);
	// Handle 0 is the default shader; an unknown handle warns and draws with it.
	const void *defaultShader = n->commands[2].shader;
	EXPECT_NE(defaultShader, nullptr);
	EXPECT_EQ(Printed(6).find("R_GetShaderByHandle"), std::string::npos);
	re_->DrawStretchPic(1, 2, 3, 4, 0, 0, 1, 1, 99);
	Frame();
	EXPECT_NE(Printed(6).find("R_GetShaderByHandle: out of range hShader '99'"), std::string::npos);
	EXPECT_EQ(Null()->commands[0].shader, defaultShader);
}

// Records take multiples of 8 bytes and 12 are always kept for the present record and the
// end mark, so at most 524272 bytes are used: a record that would pass that is dropped,
// the frame is still presented, and the next frame starts with an empty list.
TEST_F(CommandListTest, TheFullEndOfTheList) {
	enum Probe { PIC, COLOR, BLOOM };
	const struct {
		int used;
		Probe probe;
		bool fits;
	} cases[] = {
		{524240, PIC, false}, {524240, COLOR, true}, {524264, COLOR, false},
		{524264, BLOOM, true}, {524272, BLOOM, false}, {524272, PIC, false},
	};
	const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.used) + " probe " + std::to_string(c.probe));
		re_->BeginFrame(0);  // 8 bytes
		const int colors = (c.used - 8) / 24;
		for (int i = 0; i < colors; i++)
			re_->SetColor(grey);
		for (int i = 0; i < (c.used - 8 - colors * 24) / 8; i++)
			re_->FinishBloom();
		const int probeSize = c.probe == PIC ? 48 : c.probe == COLOR ? 24 : 8;
		if (c.probe == PIC)
			re_->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
		else if (c.probe == COLOR)
			re_->SetColor(grey);
		else
			re_->FinishBloom();
		re_->EndFrame(nullptr, nullptr);

		const nullRecord_t *n = Null();
		ASSERT_TRUE(n->wellFormed) << n->problem;
		const int presentAt = c.used + (c.fits ? probeSize : 0);
		ASSERT_GE(n->numCommands, 2);
		EXPECT_EQ(Records(n).back(), (Rec{0, presentAt + 8, 4}));
		EXPECT_EQ(Records(n)[n->numCommands - 2], (Rec{5, presentAt, 8}));

		Frame();
		const std::vector<Rec> empty = {{4, 0, 8}, {5, 8, 8}, {0, 16, 4}};
		EXPECT_EQ(Records(Null()), empty);
	}
}

TEST_F(CommandListTest, BufferSelectionStereoAndFastSky) {
	const struct {
		bool stereo;
		const char *fastSky;
		int frame;
		int buffer;
		bool clear;
		const char *fatal;
	} cases[] = {
		{false, "0", 0, 0, false, nullptr},
		{false, "1", 0, 0, true, nullptr},
		{false, "1", 1, 0, false, "RE_BeginFrame: Stereo is disabled, but stereoFrame was 1"},
		{true, "1", 1, 10, true, nullptr},
		{true, "1", 2, 11, false, nullptr},  // the left eye's clear served both
		{true, "0", 0, 0, false, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 0"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.stereo ? "stereo" : "mono") + " r_fastSky " + c.fastSky + " frame " +
		             std::to_string(c.frame));
		re_->Shutdown(1);
		Hunk_Clear();
		rec.stereo = c.stereo;
		Force("r_fastSky", c.fastSky);
		Register();
		if (c.fatal) {
			EXPECT_TRUE(RENDERER_RAISES(re_->BeginFrame(c.frame)));
			EXPECT_EQ(rec.errorLevel, 0);
			EXPECT_EQ(rec.errorText, c.fatal);
			re_->EndFrame(nullptr, nullptr);
			continue;
		}
		re_->BeginFrame(c.frame);
		re_->EndFrame(nullptr, nullptr);
		const nullRecord_t *n = Null();
		ASSERT_GE(n->numCommands, 1);
		EXPECT_EQ(n->commands[0].id, 4);
		EXPECT_EQ(n->commands[0].buffer, c.buffer);
		EXPECT_EQ(n->numCommands, c.clear ? 4 : 3);
		if (c.clear)
			EXPECT_EQ(Records(n)[1], (Rec{9, 8, 8}));
	}
	Force("r_fastSky", "0");
}

// Frames are discarded while the window is minimised, after a throttle request and with
// r_skipBackEnd; the list is reset and both times handed out all the same. A pending
// capture overrides the throttle, and is dropped when the window is minimised and the
// back end cannot draw then.
TEST_F(CommandListTest, DiscardedFramesAndPendingCaptures) {
	const struct {
		const char *what;
		bool minimized, throttle, capture, skip;
		bool executed;
		int captureSeen;  // by the back end, when executed
	} steps[] = {
		{"minimised", true, false, false, false, false, 0},
		{"restored", false, false, false, false, true, 0},
		{"throttled", false, true, false, false, false, 0},
		{"after the throttle", false, false, false, false, true, 0},
		{"minimised with a capture", true, false, true, false, false, 0},
		{"restored after it", false, false, false, false, true, 0},
		{"throttled with a capture", false, true, true, false, true, 0x20},
		{"r_skipBackEnd", false, false, false, true, false, 0},
	};
	byte buffer[64];
	for (const auto &s : steps) {
		SCOPED_TRACE(s.what);
		rhost::host.minimized = s.minimized;
		Force("r_skipBackEnd", s.skip ? "1" : "0");
		const int framesBefore = Null()->frames;
		if (s.throttle)
			re_->ThrottleBackend();
		re_->BeginFrame(0);
		if (s.capture)
			re_->TakeVideoFrame(4, 4, buffer, buffer, false);
		int fe = -1, be = -1;
		re_->EndFrame(&fe, &be);
		EXPECT_EQ(fe, 0);
		EXPECT_EQ(be, 0);
		EXPECT_EQ(Null()->frames - framesBefore, s.executed ? 1 : 0);
		if (s.executed) {
			EXPECT_EQ(Records(Null()).front(), (Rec{4, 0, 8}));
			EXPECT_EQ(Null()->captureRequest, s.captureSeen);
		}
	}
	Force("r_skipBackEnd", "0");
	EXPECT_FALSE(re_->CanMinimize());
}

// The aspect rule reaches the list through its export; the plain picture is queued as given.
TEST_F(CommandListTest, AspectPictureThroughItsExport) {
	re_->Shutdown(1);
	Hunk_Clear();
	Force("r_mode", "11");  // 856 x 480
	Register();
	ASSERT_EQ(config_.vidWidth, 856);
	const float shrunk = 100.0f * 640.0f / 856.0f;
	const struct {
		const char *uiMode;
		int fromCGame;
		float x, w;
	} cases[] = {
		{"2", 1, 100 + (100 - shrunk) / 2, shrunk},
		{"0", 1, 100, 100},
		{"2", 0, 100, 100},  // a user-interface picture outside "ui/assets/"
	};
	for (const auto &c : cases) {
		Force("r_arc_uiMode", c.uiMode);
		re_->DrawStretchAspectPic(100, 50, 100, 100, 0, 0, 1, 1, 0, c.fromCGame);
		re_->DrawStretchPic(100, 50, 100, 100, 0, 0, 1, 1, 0);
		Frame();
		const nullRecord_t *n = Null();
		ASSERT_EQ(n->commands[0].id, 2);
		EXPECT_NEAR(n->commands[0].rect[0], c.x, 1e-3) << c.uiMode << " " << c.fromCGame;
		EXPECT_NEAR(n->commands[0].rect[2], c.w, 1e-3);
		EXPECT_EQ(n->commands[0].rect[1], 50);
		EXPECT_EQ(n->commands[0].rect[3], 100);
		EXPECT_EQ(n->commands[1].rect[0], 100);
		EXPECT_EQ(n->commands[1].rect[2], 100);
	}
	Force("r_arc_uiMode", "1");
}

TEST_F(CommandListTest, SpeedsLines) {
	const struct {
		const char *value;
		const char *printed;
	} cases[] = {
		{"1", "0/0 shaders/surfs 0 leafs 0 verts 0/0 tris 0.00 mtex 0.00 dc\n"},
		{"2", "(patch) 0 sin 0 sclip  0 sout 0 bin 0 bclip 0 bout\n(md3) 0 sin 0 sclip  0 sout 0 bin 0 bclip 0 bout\n"},
		{"3", "viewcluster: -1\n"},
		{"4", ""},  // only once dynamic-light vertexes were drawn
		{"5", "zFar: 0\n"},
		{"6", "flare adds:0 tests:0 renders:0\n"},
	};
	for (const auto &c : cases) {
		Force("r_speeds", c.value);
		rec.prints.clear();
		Frame();
		EXPECT_EQ(Printed(0), c.printed) << "r_speeds " << c.value;
	}
	Force("r_speeds", "0");
}

}  // namespace
}  // namespace rtest

// Frames on lavapipe under the validation layer: command lists executed by the back end
// into a 64 x 64 window (r_fbo 0, so frames go straight to the swapchain) and read back
// from the X server. Images reach the device through the library's side of the image
// registry (RB_UploadImage, R_UploadSubImage, the texture mode, deletion), in each upload
// format and wrap mode; a geometry buffer too small for a frame drops it and grows; a drop
// error in the middle of a frame leaves nothing open; the swapchain going out of date at
// acquire or present, an acquire that times out, and a resized window, between frames.
// Any validation error fails the test (the fixture's tear-down).
#include <chrono>

#include <SDL2/SDL.h>

#include "vk_fake.h"
#include "vk_fixture.h"

namespace vktest {
namespace {

using Rgb = std::array<int, 3>;
using Rgba = std::array<uint8_t, 4>;
constexpr int kSize = 64;

std::string Describe(const std::vector<Rgb> &colors) {
	std::string s;
	for (const Rgb &p : colors)
		s += "(" + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + ") ";
	return s;
}

int g_clock = 1000;
int Clock(void) {
	return g_clock;
}
bool NotMinimized(void) {
	return false;
}
void *TempAlloc(int size) {
	return calloc(1, size > 0 ? (size_t)size : 1);
}
void TempFree(void *p) {
	free(p);
}

class FrameDevice : public DeviceTest {
protected:
	void SetUp() override {
		DeviceTest::SetUp();
		SetCvar("r_fbo", "0");
		Start(kSize, kSize);
		vkfake::InitCvars();
		ri.Milliseconds = Clock;
		ri.CL_IsMinimized = NotMinimized;
		ri.Hunk_AllocateTempMemory = TempAlloc;  // the upload formats' conversions
		ri.Hunk_FreeTempMemory = TempFree;
		vk_set_texture_filter(0, 0);  // GL_NEAREST: each texel a solid block
		memset(&tr, 0, sizeof(tr));
		memset(&backEnd, 0, sizeof(backEnd));
		memset(&tess, 0, sizeof(tess));
		glState.faceCulling = -1;
		tr.identityLight = 1.0f;
		tr.identityLightByte = 255;
		const Rgba white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
		tr.whiteImage = Image("*white", 1, 1, {white});
		tr.defaultImage = tr.whiteImage;
		tr.blackImage = Image("*black", 1, 1, {black});
		tr.dlightImage = tr.fogImage = tr.whiteImage;
		tr.registered = true;
	}
	void TearDown() override {
		RB_DeleteImages();
		vk_set_texture_filter(3, 1);
		memset(&tr, 0, sizeof(tr));
		DeviceTest::TearDown();
	}

	// An image of width x height texels (rows from the top) in a format and wrap mode, made
	// and uploaded through the library's entry of the image registry; mipmapped (its chain
	// in black) when larger than a texel, so that the texture mode decides its filter.
	renderImage_t *Image(const char *name, int width, int height, std::vector<Rgba> texels,
	                     int format = IMAGE_FORMAT_RGBA8, int wrap = IMAGE_WRAP_CLAMP_TO_EDGE) {
		records_.emplace_back();
		renderImage_t *image = &records_.back();
		memset(image, 0, sizeof(*image));
		image->name = const_cast<char *>(name);
		image->width = image->uploadWidth = width;
		image->height = image->uploadHeight = height;
		image->format = format;
		image->wrapMode = wrap;
		image->index = tr.numImages;
		tr.images[tr.numImages++] = image;
		int levels = 1;
		if (width * height > 1) {
			image->flags = IMAGE_MIPMAP;
			for (int w = width, h = height; w > 1 || h > 1; levels++) {
				w = w > 1 ? w / 2 : 1;
				h = h > 1 ? h / 2 : 1;
				texels.insert(texels.end(), (size_t)w * h, Rgba{0, 0, 0, 255});
			}
		}
		pixels_.assign((byte *)texels.data(), (byte *)texels.data() + texels.size() * 4);
		EXPECT_FALSE(VK_RAISES(RB_UploadImage(image, pixels_.data(), levels))) << rec.errorText;
		return image;
	}

	renderShader_t *PictureShader(const char *name, renderImage_t *image) {
		return vkfake::Shader(name, image, 0x465, 3, CGEN_VERTEX, AGEN_VERTEX);
	}

	struct Pic {
		renderShader_t *shader;
		float x, y, w, h, s1, t1, s2, t2;
		std::array<float, 4> color;
	};
	// One frame of pictures through RB_ExecuteRenderCommands; false when it raised.
	bool Frame(const std::vector<Pic> &pics) {
		std::vector<uint64_t> words(4096);
		byte *p = (byte *)words.data();
		auto add = [&](int id, int size) {
			*(int *)p = id;
			byte *record = p;
			p += size;
			return record;
		};
		add(CMD_SELECT_BUFFER, 8);
		for (const Pic &pic : pics) {
			auto *c = (setColorCommand_t *)add(CMD_SET_COLOR, 24);
			memcpy(c->color, pic.color.data(), sizeof(c->color));
			auto *s = (stretchPicCommand_t *)add(CMD_STRETCH_PIC, 48);
			s->shader = pic.shader;
			s->x = pic.x;
			s->y = pic.y;
			s->w = pic.w;
			s->h = pic.h;
			s->s1 = pic.s1;
			s->t1 = pic.t1;
			s->s2 = pic.s2;
			s->t2 = pic.t2;
		}
		add(CMD_PRESENT, 8);
		add(CMD_END, 4);
		return VK_RAISES(RB_ExecuteRenderCommands(words.data()));
	}
	Pic Whole(renderShader_t *shader, std::array<float, 4> color = {1, 1, 1, 1}) {
		return {shader, 0, 0, kSize, kSize, 0, 0, 1, 1, color};
	}

	static bool Near(const Rgb &a, const Rgb &b, int tolerance) {
		for (int c = 0; c < 3; c++) {
			if (abs(a[c] - b[c]) > tolerance)
				return false;
		}
		return true;
	}
	// The window's pixels at points once they show these colours (presents reach the X
	// server at once on lavapipe; the bound keeps a slow one from failing the test).
	std::vector<Rgb> Shown(const std::vector<std::pair<int, int>> &points, const std::vector<Rgb> &expected,
	                       int tolerance = 2) {
		std::vector<Rgb> got;
		const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		for (;;) {
			const std::vector<Rgb> all = Grab(kSize, kSize);
			got.clear();
			bool near = all.size() == (size_t)kSize * kSize;
			for (size_t i = 0; i < points.size() && near; i++) {
				got.push_back(all[(size_t)points[i].second * kSize + points[i].first]);
				near = Near(got.back(), expected[i], tolerance);
			}
			if (near || std::chrono::steady_clock::now() > until)
				return got;
		}
	}
	void ExpectShown(const std::vector<std::pair<int, int>> &points, const std::vector<Rgb> &expected,
	                 int tolerance = 2) {
		const std::vector<Rgb> got = Shown(points, expected, tolerance);
		bool near = got.size() == expected.size();
		for (size_t i = 0; i < got.size() && near; i++)
			near = Near(got[i], expected[i], tolerance);
		EXPECT_TRUE(near) << "shown " << Describe(got) << "expected " << Describe(expected);
	}
	// The centres of the four quarters.
	static std::vector<std::pair<int, int>> Quarters() { return {{16, 16}, {48, 16}, {16, 48}, {48, 48}}; }

	std::deque<renderImage_t> records_;
};


const Rgba kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlue = {0, 0, 255, 255},
                        kWhite = {255, 255, 255, 255}, kYellow = {255, 255, 0, 255};

TEST_F(FrameDevice, PicturesSampleTheirImagesInEveryUploadFormat) {
	const std::vector<Rgb> quarters = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
	const struct {
		const char *what;
		int format;
	} formats[] = {
		{"RGBA8", IMAGE_FORMAT_RGBA8},
		{"BGRA8", IMAGE_FORMAT_BGRA8},
		{"RGBA4", IMAGE_FORMAT_RGBA4},
		{"RGB5A1", IMAGE_FORMAT_RGB5A1},
	};
	for (const auto &f : formats) {
		SCOPED_TRACE(f.what);
		renderImage_t *image = Image(f.what, 2, 2, {kRed, kGreen, kBlue, kWhite}, f.format);
		ASSERT_FALSE(Frame({Whole(PictureShader(f.what, image))})) << rec.errorText;
		ExpectShown(Quarters(), quarters);
	}

	// The picture colour times the texels, and a half-transparent picture blended over.
	renderShader_t *sh = PictureShader("quarters", Image("quarters", 2, 2, {kRed, kGreen, kBlue, kWhite}));
	renderShader_t *white = PictureShader("*white", tr.whiteImage);
	ASSERT_FALSE(Frame({Whole(sh, {1, 1, 0, 1}), {white, 32, 0, 32, 64, 0, 0, 1, 1, {0, 0, 1, 0.5f}}})) << rec.errorText;
	const std::vector<Rgb> blended = {{255, 0, 0}, {0, 127, 127}, {0, 0, 0}, {127, 127, 127}};
	ExpectShown(Quarters(), blended);
}

TEST_F(FrameDevice, WrapModesTextureModesAndRegionUploads) {
	// Texture coordinates 0 to 2 across the window: repeating shows the texels twice,
	// clamping stretches the last column over the right half.
	renderImage_t *repeat = Image("repeat", 2, 2, {kRed, kGreen, kBlue, kWhite}, IMAGE_FORMAT_RGBA8, IMAGE_WRAP_REPEAT);
	renderImage_t *clamp = Image("clamp", 2, 2, {kRed, kGreen, kBlue, kWhite});
	const std::vector<std::pair<int, int>> row = {{8, 8}, {24, 8}, {40, 8}, {56, 8}};
	ASSERT_FALSE(Frame({{PictureShader("repeat", repeat), 0, 0, kSize, kSize, 0, 0, 2, 1, {1, 1, 1, 1}}}));
	const std::vector<Rgb> twice = {{255, 0, 0}, {0, 255, 0}, {255, 0, 0}, {0, 255, 0}};
	ExpectShown(row, twice);
	ASSERT_FALSE(Frame({{PictureShader("clamp", clamp), 0, 0, kSize, kSize, 0, 0, 2, 1, {1, 1, 1, 1}}}));
	const std::vector<Rgb> stretched = {{255, 0, 0}, {0, 255, 0}, {0, 255, 0}, {0, 255, 0}};
	ExpectShown(row, stretched);

	// A mipmapped image follows the texture mode: nearest shows red just left of the middle,
	// linear a mix of red and green.
	renderShader_t *mipShader = PictureShader("mip", Image("mip", 2, 2, {kRed, kGreen, kBlue, kWhite}));
	const std::vector<std::pair<int, int>> middle = {{31, 8}};
	gl_filter_min = 5;  // GL_LINEAR_MIPMAP_LINEAR
	gl_filter_max = 1;
	RB_ApplyTextureMode();
	ASSERT_FALSE(Frame({Whole(mipShader)}));
	ExpectShown(middle, {{131, 123, 0}}, 4);
	gl_filter_min = 0;
	gl_filter_max = 0;
	RB_ApplyTextureMode();
	ASSERT_FALSE(Frame({Whole(mipShader)}));
	ExpectShown(middle, {{255, 0, 0}});

	// One texel replaced in place; the rest is kept.
	const Rgba yellow = kYellow;
	ASSERT_FALSE(VK_RAISES(R_UploadSubImage(yellow.data(), 1, 0, 1, 1, clamp))) << rec.errorText;
	ASSERT_FALSE(Frame({Whole(PictureShader("clamp again", clamp))}));
	const std::vector<Rgb> replaced = {{255, 0, 0}, {255, 255, 0}, {0, 0, 255}, {255, 255, 255}};
	ExpectShown(Quarters(), replaced);
}

TEST_F(FrameDevice, AGeometryBufferTooSmallDropsTheFrameAndGrows) {
	vk_release_geometry_buffers();
	vk_create_geometry_buffers(150);
	for (vkCmd_t &record : vk.tess)
		vk_update_uniform_descriptor(record.uniform_descriptor, record.vertex_buffer);
	renderShader_t *sh = PictureShader("quarters", Image("quarters", 2, 2, {kRed, kGreen, kBlue, kWhite}));
	const int submits = vkhost::state.frameSubmits, presents = vkhost::state.presents;
	ASSERT_FALSE(Frame({Whole(sh)})) << rec.errorText;
	EXPECT_EQ(vkhost::state.frameSubmits, submits);  // neither submitted nor presented
	EXPECT_EQ(vkhost::state.presents, presents);
	EXPECT_NE(Printed(PRINT_DEVELOPER).find("...geometry buffer resized to 0K\n"), std::string::npos) << Printed();
	EXPECT_EQ(vk.geometry_buffer_size, 256u);
	ASSERT_FALSE(Frame({Whole(sh)})) << rec.errorText;
	EXPECT_EQ(vkhost::state.frameSubmits, submits + 1);
	const std::vector<Rgb> quarters = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
	ExpectShown(Quarters(), quarters);
}

TEST_F(FrameDevice, ADropErrorInsideAFrameLeavesNoFrameOpen) {
	const std::vector<Rgb> quarters = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
	renderImage_t *image = Image("quarters", 2, 2, {kRed, kGreen, kBlue, kWhite});
	for (const bool release : {true, false}) {
		SCOPED_TRACE(release ? "the registration's release follows" : "the next list follows");
		// A stage of three textures on a device said to have two units: the drop error comes
		// while the frame's batch is drawn.
		renderShader_t *bad = PictureShader("three", image);
		bad->stages[0]->bundle[2].images[0] = image;
		const int units = glConfig.numTextureUnits;
		glConfig.numTextureUnits = 2;
		EXPECT_TRUE(Frame({Whole(bad)}));
		glConfig.numTextureUnits = units;
		EXPECT_EQ(rec.errorText, "GL_SelectTexture: unit = 2");
		EXPECT_EQ(vk.frame_started, 1);
		if (release) {
			// The end of a registration, as RE_Shutdown runs it, and the next one's start.
			RB_DeleteImages();
			EXPECT_EQ(vk.frame_started, 0);
			ASSERT_FALSE(VK_RAISES(vk_release_resources())) << rec.errorText;
			ASSERT_FALSE(VK_RAISES(vk_init_buffers())) << rec.errorText;
			records_.clear();
			tr.numImages = 0;
			const Rgba white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
			tr.whiteImage = tr.defaultImage = tr.dlightImage = tr.fogImage = Image("*white", 1, 1, {white});
			tr.blackImage = Image("*black", 1, 1, {black});
			image = Image("quarters", 2, 2, {kRed, kGreen, kBlue, kWhite});
		}
		ASSERT_FALSE(Frame({Whole(PictureShader("good", image))})) << rec.errorText;
		ExpectShown(Quarters(), quarters);
	}
}

TEST_F(FrameDevice, TheSwapchainChangesBetweenFrames) {
	renderShader_t *sh = PictureShader("quarters", Image("quarters", 2, 2, {kRed, kGreen, kBlue, kWhite}));
	const std::vector<Rgb> quarters = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
	renderShader_t *yellow = PictureShader("yellow", Image("yellow", 1, 1, {kYellow}));
	const std::vector<Rgb> yellows(4, Rgb{255, 255, 0});

	// Out of date at the acquire: a new swapchain and the image acquired again.
	vkhost::state.acquireResults = {VK_ERROR_OUT_OF_DATE_KHR};
	int submits = vkhost::state.frameSubmits;
	ASSERT_FALSE(Frame({Whole(sh)})) << rec.errorText;
	EXPECT_NE(Printed(PRINT_WARNING).find("vk_begin_frame(): restarting swapchain...\n"), std::string::npos);
	EXPECT_EQ(vkhost::state.frameSubmits, submits + 1);
	ExpectShown(Quarters(), quarters);

	// No image in time: the frame is skipped, the next one draws.
	vkhost::state.acquireResults = {VK_TIMEOUT};
	submits = vkhost::state.frameSubmits;
	ASSERT_FALSE(Frame({Whole(yellow)})) << rec.errorText;
	EXPECT_EQ(vkhost::state.frameSubmits, submits);
	ASSERT_FALSE(Frame({Whole(yellow)})) << rec.errorText;
	EXPECT_EQ(vkhost::state.frameSubmits, submits + 1);
	ExpectShown(Quarters(), yellows);

	// Out of date at the present: a new swapchain for the next frame.
	vkhost::state.presentResults = {VK_ERROR_OUT_OF_DATE_KHR};
	ASSERT_FALSE(Frame({Whole(yellow)})) << rec.errorText;
	EXPECT_NE(Printed(PRINT_WARNING).find("vk_end_frame(): restarting swapchain...\n"), std::string::npos);
	ASSERT_FALSE(Frame({Whole(sh)})) << rec.errorText;
	ExpectShown(Quarters(), quarters);

	// The window made smaller and larger again between frames.
	for (const int side : {40, kSize}) {
		SDL_SetWindowSize(window_, side, side);
		for (int frame = 0; frame < 3; frame++)
			ASSERT_FALSE(Frame({Whole(frame % 2 ? sh : yellow)})) << rec.errorText;
	}
	ASSERT_FALSE(Frame({Whole(sh)})) << rec.errorText;
	ExpectShown(Quarters(), quarters);
}

}  // namespace
}  // namespace vktest

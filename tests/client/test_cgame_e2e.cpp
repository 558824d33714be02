// The client program on its own listen server ("+map arena", the sample game) with the
// sample client game in each of its forms (the native library, interpreted and translated
// bytecode): the module's log (cg_sampleLog 1) and the recording renderer's file show the
// connection going loading, primed and active, the world loaded and the view drawn from
// the spawn point raised by the view height, the player moving forward while "+forward"
// is held, the server's restart reaching the module, and a video restart starting the
// module again, which then draws again. Also the sound system on SDL's disk driver once
// the module registered the sample sounds.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "client_program.h"

namespace {

using lftest::ClientProgram;
constexpr auto Count = ClientProgram::Count;

bool Has(const std::string &text, const std::string &part) {
	return text.find(part) != std::string::npos;
}

class SampleCgame : public testing::TestWithParam<int> {};

TEST_P(SampleCgame, DrawsTheListenServersGameAndFollowsItsRestarts) {
	const char *const forms[] = {"cgame : native\n", "cgame : interpreted\n", "cgame : compiled on load\n"};
	ClientProgram client({"+set", "sv_pure", "0", "+set", "vm_cgame", std::to_string(GetParam()), "+set",
	                      "cg_sampleLog", "1", "+map", "arena"});
	lftest::ServerProcess &p = client.process;
	ASSERT_TRUE(p.WaitFor("CL_InitCGame: ")) << p.Output();
	ASSERT_TRUE(p.WaitFor("sample cgame: snapshot ")) << p.Output();
	EXPECT_TRUE(Has(client.AskUntil("clientInfo", "State: 8\n"), "State: 8\n"));
	EXPECT_TRUE(Has(client.Ask("vmInfo"), forms[GetParam()]));

	// The world, and the view from the spawn point (64 64 32) at the view height (26).
	// Each frame draws the marker, the door and the six items.
	ASSERT_TRUE(p.WaitFor("sample cgame: origin 64 64 32\n")) << p.Output();
	ASSERT_TRUE(client.WaitForLog("RenderScene 0,0 640x480 ")) << client.RendererLog();
	std::string log = client.RendererLog();
	EXPECT_TRUE(Has(log, "LoadWorld maps/arena.bsp\n")) << log;
	EXPECT_TRUE(Has(log, "RegisterModel models/sample/entity.md3 1\n")) << log;
	EXPECT_TRUE(Has(log, "cgame=1 origin=64,64,58 fov=90 ")) << log;
	EXPECT_TRUE(Has(log, "ClearScene\nAddRefEntityToScene type=0 model=1 origin=")) << log;
	// Beside each entity the bone model 32 units to its left, the IQM model 32 to its right.
	EXPECT_TRUE(Has(log, "RegisterModel models/lf/bones.mdr 2\nRegisterModel models/lf/joints.iqm 3\n")) << log;
	const std::regex beside("AddRefEntityToScene type=0 model=1 origin=([-0-9.]+),([-0-9.]+),([-0-9.]+) int=0\n"
	                        "AddRefEntityToScene type=0 model=2 origin=\\1,([-0-9.]+),\\3 int=0\n"
	                        "AddRefEntityToScene type=0 model=3 origin=\\1,([-0-9.]+),\\3 int=0\n");
	std::smatch m;
	ASSERT_TRUE(std::regex_search(log, m, beside)) << log;
	EXPECT_EQ(std::stof(m[4]), std::stof(m[2]) + 32) << m[0];
	EXPECT_EQ(std::stof(m[5]), std::stof(m[2]) - 32) << m[0];
	EXPECT_TRUE(Has(p.Output(), ", 8 entities\n")) << p.Output();

	// Held forward, the player walks along x to the wall between the rooms.
	client.Ask("+forward");
	EXPECT_TRUE(p.WaitFor("sample cgame: origin 240 64 32\n")) << p.Output();
	client.Ask("-forward");
	ASSERT_TRUE(client.WaitForLog("origin=240.875,64,58 fov=90 ")) << client.RendererLog();

	// The server's restart reaches the module as a command and puts the player back.
	size_t from = p.OutputSize();
	client.Ask("map_restart");
	EXPECT_TRUE(p.WaitFor("sample cgame: server command map_restart\n", 30000, from)) << p.Output();
	EXPECT_TRUE(p.WaitFor("sample cgame: origin 64 64 32\n", 30000, from)) << p.Output();

	// A video restart (once half a second has passed since the module's start) binds the
	// renderer again and starts the module again, which draws again.
	from = p.OutputSize();
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (Count(client.RendererLog(), "GetRefAPI 8\n") < 2 && std::chrono::steady_clock::now() < end)
		client.Ask("vid_restart");
	log = client.RendererLog();
	ASSERT_EQ(Count(log, "GetRefAPI 8\n"), 2u) << log;
	EXPECT_TRUE(p.WaitFor("CL_InitCGame: ", 30000, from)) << p.Output();
	const size_t restart = log.rfind("GetRefAPI 8\n");
	EXPECT_NE(log.find("LoadWorld maps/arena.bsp\n", restart), std::string::npos) << log;
	ASSERT_TRUE(client.WaitForLog("cgame=1 origin=64,64,58 fov=90 ",
	                       Count(log, "cgame=1 origin=64,64,58 fov=90 ") + 1));
	EXPECT_GT(client.RendererLog().find("RenderScene", restart), restart);

	EXPECT_EQ(p.Quit(), 0) << p.Output();
}

// cg_sampleMarks 1: at init one request for the marked floor (4 points, room for 64 and 8
// fragments), the count printed, and every frame the fragment the record library gives
// back drawn as a polygon of the decal shader.
TEST_P(SampleCgame, MarksTheFloorWhenAsked) {
	ClientProgram client({"+set", "sv_pure", "0", "+set", "vm_cgame", std::to_string(GetParam()), "+set",
	                      "cg_sampleMarks", "1", "+map", "arena"});
	lftest::ServerProcess &p = client.process;
	ASSERT_TRUE(p.WaitFor("sample cgame: marks 1\n")) << p.Output();
	ASSERT_TRUE(client.WaitForLog("AddPolyToScene ", 2)) << client.RendererLog();
	const std::string log = client.RendererLog();
	const std::regex shader("RegisterShader textures/lf/decal ([0-9]+)\nMarkFragments 4 64 8\n");
	std::smatch m;
	ASSERT_TRUE(std::regex_search(log, m, shader)) << log;
	EXPECT_TRUE(Has(log, "AddPolyToScene shader=" + m[1].str() + " verts=4 polys=1\nRenderScene ")) << log;
	EXPECT_EQ(p.Quit(), 0) << p.Output();
}

std::string FormName(const testing::TestParamInfo<int> &info) {
	static const char *const names[] = {"native", "interpreted", "translated"};
	return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Forms, SampleCgame, testing::Values(0, 1, 2), FormName);

// For the sound system: the client program on SDL's disk driver reports the device,
// lists the sounds the client game registered, and keeps its sample memory over restarts.
TEST(SampleCgameSound, TheDiskDriverPlaysTheSampleSounds) {
	const std::string home = lftest::MakeTempDir("cl-sound");
	ClientProgram client({"+set", "sv_pure", "0", "+map", "arena"},
	                     {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + home + "/audio.raw", "SDL_DISKAUDIODELAY=1"});
	lftest::ServerProcess &p = client.process;
	ASSERT_TRUE(p.WaitFor("CL_InitCGame: ")) << p.Output();
	EXPECT_TRUE(Has(p.Output(), "SDL audio driver is \"disk\".\n")) << p.Output();

	const std::string info = client.Ask("soundInfo");
	EXPECT_TRUE(Has(info, "----- Sound Info -----\n    2 channels\n16384 samples\n   16 samplebits (int)\n"
	                      "    1 submission_chunk\n22050 speed\n"))
	    << info;
	const std::string list = client.Ask("listSounds");
	EXPECT_TRUE(Has(list, "  2646[16bit] : sound/feedback/hit.wav[resident ]\n")) << list;
	EXPECT_TRUE(Has(list, " 22050[16bit] : sound/world/marker_hum.wav[resident ]\n")) << list;
	EXPECT_TRUE(Has(list, "   662[16bit] : sound/misc/menu_click.wav[resident ]\n")) << list;
	const size_t total = list.find("Total resident: ");
	ASSERT_NE(total, std::string::npos) << list;
	const std::string totalLine = list.substr(total, list.find('\n', total) - total);

	// Two sound restarts: the commands are registered again without a complaint, the
	// device reports again, and the sample memory is the one kept.
	const size_t from = p.OutputSize();
	for (int i = 0; i < 2; i++) {
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		const size_t before = p.Count("Sound initialization successful.\n");
		// A restart within half a second of the module's start waits for the next one.
		while (p.Count("Sound initialization successful.\n") == before && std::chrono::steady_clock::now() < end)
			client.Ask("snd_restart");
		ASSERT_GT(p.Count("Sound initialization successful.\n"), before) << p.Output();
	}
	EXPECT_FALSE(Has(p.Output().substr(from), "already defined")) << p.Output().substr(from);
	EXPECT_TRUE(Has(client.Ask("soundInfo"), "22050 speed\n"));
	const std::string again = client.AskUntil("listSounds", "menu_click.wav");
	EXPECT_TRUE(Has(again, totalLine)) << again;
	EXPECT_EQ(p.Quit(), 0) << p.Output();
}

}  // namespace

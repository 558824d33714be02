// The sound system on the platform's real audio device, SDL's disk driver writing into a
// temporary file, with the sample game's own archive: start-up and its device report, the
// sample's sounds and music read out of base/pak0.pk3, listSounds, and a restart that
// finds the sample memory again.
#include <unistd.h>

#include <filesystem>

#include "sound_fixture.h"

using sndtest::Contains;
using sndtest::Command;

namespace {

class SoundOnDisk : public sndtest::SoundFiles {
protected:
	void SetUp() override {
		SoundFiles::SetUp();
		std::filesystem::copy_file(std::string(LF_RUNTIME_DIR) + "/base/pak0.pk3", Game() + "/pak0.pk3");
		fstest::StartFS(roots_);
		setenv("SDL_AUDIODRIVER", "disk", 1);
		setenv("SDL_DISKAUDIOFILE", (roots_.home + "/audio.raw").c_str(), 1);
		setenv("SDL_DISKAUDIODELAY", "1", 1);
		for (const char *name : {"s_sdlBits", "s_sdlChannels", "s_sdlDevSamps", "s_sdlMixSamps"})
			if (Cvar_FindVar(name))
				Cvar_ForceReset(name);
	}
};

}  // namespace

TEST_F(SoundOnDisk, StartsOnTheDiskDriverWithTheSampleSounds) {
	std::string text;
	{
		fstest::Capture capture;
		S_Init();
		text = lftest::Plain(capture.text());
	}
	ASSERT_TRUE(s_soundStarted) << text;
	EXPECT_TRUE(Contains(text, "SDL audio driver is \"disk\".\n")) << text;
	EXPECT_TRUE(Contains(text, "----- Sound Info -----\n    2 channels\n16384 samples\n   16 samplebits (int)\n"
	                           "    1 submission_chunk\n22050 speed\n"))
	    << text;
	EXPECT_TRUE(Contains(text, "Sound initialization successful.\n")) << text;

	S_BeginRegistration();
	ASSERT_FALSE(s_knownSfx[0].defaultSound);
	const sfxHandle_t hum = S_RegisterSound("sound/world/marker_hum.wav", false);
	const sfxHandle_t click = S_RegisterSound("sound/misc/menu_click.wav", false);
	EXPECT_EQ(hum, 1);
	EXPECT_EQ(click, 2);
	const std::string list = Command("listSounds");
	EXPECT_TRUE(Contains(list, "  2646[16bit] : sound/feedback/hit.wav[resident ]\n")) << list;
	EXPECT_TRUE(Contains(list, " 22050[16bit] : sound/world/marker_hum.wav[resident ]\n")) << list;
	EXPECT_TRUE(Contains(list, "   662[16bit] : sound/misc/menu_click.wav[resident ]\n")) << list;
	EXPECT_TRUE(Contains(list, "Total resident: 25358\n")) << list;

	// The music, 22 kHz stereo, decoded out of the archive.
	for (const char *name : {"music/intro.ogg", "music/loop.ogg"}) {
		SCOPED_TRACE(name);
		sndFormat_t info;
		void *data = S_CodecLoad(name, &info);
		ASSERT_NE(data, nullptr);
		EXPECT_EQ(info.rate, 22050);
		EXPECT_EQ(info.channels, 2);
		EXPECT_GE(info.samples, 2 * 22050);
		Hunk_FreeTempMemory(data);
	}

	// snd_restart: the same pool, a fresh table, no command defined twice.
	const byte *pool = SND_PoolBlock();
	{
		fstest::Capture capture;
		S_Shutdown();
		S_Init();
		S_BeginRegistration();
		text = lftest::Plain(capture.text());
	}
	EXPECT_FALSE(Contains(text, "already defined")) << text;
	EXPECT_TRUE(Contains(text, "Sound initialization successful.\n")) << text;
	EXPECT_EQ(SND_PoolBlock(), pool);
	EXPECT_EQ(s_numSfx, 1);
	EXPECT_EQ(S_RegisterSound("sound/misc/menu_click.wav", false), 1);
	EXPECT_TRUE(Contains(Command("soundInfo"), "22050 speed\n"));
}

// The sound interface over the fake device: start-up and its report, the six commands,
// s_init 0, the s_kHz reset, a device that does not open, the shadow ring, silencing the
// ring under the device lock, muting, the music stream closed by stop-all, and restarts.
#include <algorithm>

#include "fake_device.h"
#include "sound_fixture.h"

using sndtest::Contains;
using sndtest::Force;
using sndtest::MakeWav;
using sndtest::Command;

namespace {

// The fixture resets the fake device after the base set-up, so a test sets fakedma::device or
// forces cvars first and then calls Init, which reads them.
class SoundInit : public sndtest::SoundFiles {
protected:
	void SetUp() override {
		SoundFiles::SetUp();
		fakedma::Reset();
	}
	std::string Init() {
		// The capture lives until the function returns, so the text holds just what S_Init
		// printed.
		fstest::Capture capture;
		S_Init();
		return lftest::Plain(capture.text());
	}
	std::string Shutdown() {
		fstest::Capture capture;
		S_Shutdown();
		return lftest::Plain(capture.text());
	}
	static bool RingIs(byte value) {
		// dma.samples counts single values, not frames, so the channel count stays out: 16384
		// samples x 16 bits / 8 is 32768 bytes.
		const int bytes = dma.samples * dma.samplebits / 8;
		for (int i = 0; i < bytes; i++)
			if (dma.buffer[i] != value)
				return false;
		return true;
	}
};

// Every position of the parts, in order.
bool InOrder(const std::string &text, std::initializer_list<std::string> parts) {
	size_t at = 0;
	for (const std::string &p : parts) {
		// The search starts where the last match ended, so text may lie between two parts, but
		// parts cannot overlap or swap places.
		at = text.find(p, at);
		if (at == std::string::npos)
			return false;
		at += p.size();
	}
	return true;
}

}  // namespace

TEST_F(SoundInit, StartsWithItsReportAndCommands) {
	const std::string text = Init();
	// The report is matched in pieces because the text just before " dma buffer" is left
	// unchecked.
	EXPECT_TRUE(InOrder(text, {"------ Initializing Sound ------\n", "Channel memory manager started\n",
	                           "----- Sound Info -----\n    2 channels\n16384 samples\n   16 samplebits (int)\n"
	                           "    1 submission_chunk\n22050 speed\n",
	                           " dma buffer\nNo background file.\n----------------------\n"
	                           "Sound initialization successful.\n--------------------------------\n"}))
	    << text;
	EXPECT_TRUE(s_soundStarted);
	EXPECT_TRUE(s_soundMuted);  // until the first registration
	EXPECT_TRUE(RingIs(0));     // the device's pattern is gone
	// The number of locks during start-up is left open; the depth of 0 is what demands an unlock
	// for each lock.
	EXPECT_GE(fakedma::locksTaken, 1);
	EXPECT_EQ(fakedma::lockDepth, 0);

	EXPECT_TRUE(Contains(Command("soundInfo"), "22050 speed\n"));
	EXPECT_TRUE(Contains(Command("listSounds"), "Total resident: 0\n"));
	Command("stopAllSounds");
	EXPECT_EQ(fakedma::lockDepth, 0);

	S_BeginRegistration();
	EXPECT_FALSE(s_soundMuted);
	// Dirtying 64 bytes is enough: RingIs fails on the first wrong byte, so S_DisableSounds has to
	// clear the ring as well as mute.
	memset(dma.buffer, 0x55, 64);
	S_DisableSounds();
	EXPECT_TRUE(s_soundMuted);
	EXPECT_TRUE(RingIs(0));
	S_BeginRegistration();
	EXPECT_FALSE(s_soundMuted);

	Shutdown();
	EXPECT_FALSE(s_soundStarted);
	EXPECT_FALSE(fakedma::open);
	EXPECT_FALSE(Contains(Command("soundInfo"), "Sound Info"));  // the commands are gone
	EXPECT_EQ(S_RegisterSound("sound/x.wav", false), 0);
}

TEST_F(SoundInit, DisabledSoundStartsNothing) {
	Force("s_init", "0");
	// The file exists, so the handle 0 and the empty table below come from the disabled sound and
	// not from a failed load.
	MakeWav(Game() + "/sound/feedback/hit.wav", "--frames 10");
	EXPECT_EQ(Init(), "------ Initializing Sound ------\nSound disabled.\n--------------------------------\n");
	EXPECT_FALSE(fakedma::open);
	for (const char *cmd : {"play sound/feedback/hit.wav", "soundInfo", "listSounds", "music"}) {
		const std::string text = Command(cmd);
		// Other console output is allowed here; only the commands' own reports and usage texts
		// must be absent.
		EXPECT_FALSE(Contains(text, "Sound Info") || Contains(text, "Total resident") || Contains(text, "Usage"))
		    << cmd << ": " << text;
	}

	// Every entry point is harmless and registers nothing.
	const vec3_t origin = {0, 0, 0};
	vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	const byte pcm[4] = {};
	S_BeginRegistration();
	EXPECT_EQ(S_RegisterSound("sound/feedback/hit.wav", false), 0);
	S_StartSound(origin, 0, 0, 0);
	S_StartLocalSound(0, 0);
	S_StartBackgroundTrack("a", "b");
	S_StopBackgroundTrack();
	S_RawSamples(1, 22050, 2, 2, pcm, 1.0f);
	S_ClearLoopingSounds(true);
	S_AddLoopingSound(0, origin, origin, 0);
	S_AddRealLoopingSound(0, origin, origin, 0);
	S_StopLoopingSound(0);
	S_Respatialize(0, origin, axis, 0);
	S_UpdateEntityPosition(0, origin);
	S_Update(16);
	S_StopAllSounds();
	S_ClearSoundBuffer();
	S_DisableSounds();
	S_SoundInfo();
	S_SoundList();
	// Not even the record of handle 0 exists, which S_BeginRegistration makes when sound is
	// running.
	EXPECT_EQ(s_numSfx, 0);
	EXPECT_EQ(Shutdown(), "");
}

TEST_F(SoundInit, RateOutsideTheFourIsReset) {
	// The cvar holds a short form of the rate: "44" gives 44100, while "30" is none of the four
	// and falls back to 22, which is 22050.
	struct Case {
		const char *khz;
		int speed;
		bool warned;
	} cases[] = {{"30", 22050, true}, {"44", 44100, false}, {"11", 11025, false}, {"48", 48000, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.khz);
		Force("s_kHz", c.khz);
		const std::string text = Init();
		EXPECT_EQ(Contains(text, "WARNING: Cvar 's_kHz' must be one of (11, 22, 44, 48), setting to '22'\n"),
		          c.warned)
		    << text;
		EXPECT_EQ(dma.speed, c.speed);
		// The rate is chosen at start-up, so each case needs its own shutdown before the next
		// Init.
		Shutdown();
	}
}

TEST_F(SoundInit, DeviceThatDoesNotOpen) {
	fakedma::device.fails = true;
	const std::string text = Init();
	EXPECT_TRUE(InOrder(text, {"fake audio device: refused\n", "Sound initialization failed.\n",
	                           "--------------------------------\n"}))
	    << text;
	EXPECT_FALSE(Contains(text, "Sound Info"));
	EXPECT_FALSE(s_soundStarted);
	// The commands stay and do nothing.
	EXPECT_EQ(Command("soundInfo"), "");
	EXPECT_EQ(Command("play sound/x.wav"), "");
	EXPECT_EQ(S_RegisterSound("sound/x.wav", false), 0);
	Shutdown();
}

TEST_F(SoundInit, ShadowRingStaticUpTo64KB) {
	// The limit is in bytes: 32768 x 16 / 8 and 65536 x 8 / 8 are both 65536 and still fit the
	// static buffer2, while 65537 x 8 / 8 is one byte too many.
	struct Case {
		int samples, bits;
		bool allocated;
	} cases[] = {{32768, 16, false}, {65536, 8, false}, {65537, 8, true}, {65536, 16, true}, {1, 8, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.samples) + " x " + std::to_string(c.bits));
		fakedma::device.samples = c.samples;
		fakedma::device.samplebits = c.bits;
		fakedma::device.channels = 1;
		Init();
		ASSERT_TRUE(s_soundStarted);
		EXPECT_EQ(dma_buffer2 != buffer2, c.allocated);
		ASSERT_NE(dma_buffer2, nullptr);
		const int bytes = c.samples * c.bits / 8;
		// The shadow ring starts at 0 in the 8-bit cases too, unlike the device's ring, whose
		// 8-bit silence is 0x80.
		EXPECT_EQ(std::count(dma_buffer2, dma_buffer2 + bytes, 0), bytes);
		Shutdown();
		// The pointer is cleared for the static buffer as well as for an allocated one.
		EXPECT_EQ(dma_buffer2, nullptr);
	}
}

TEST_F(SoundInit, ClearFillsTheRingWithSilence) {
	for (int bits : {8, 16}) {
		SCOPED_TRACE(bits);
		fakedma::device.samplebits = bits;
		Init();
		// 8-bit samples are unsigned with their middle at 128, 16-bit samples are signed around 0.
		const byte silence = bits == 8 ? 0x80 : 0;
		EXPECT_TRUE(RingIs(silence));
		// 0x55 is neither kind of silence, so a byte the clear misses is noticed.
		memset(dma.buffer, 0x55, (size_t)(dma.samples * bits / 8));
		const int locks = fakedma::locksTaken;
		S_ClearSoundBuffer();
		EXPECT_TRUE(RingIs(silence));
		EXPECT_EQ(fakedma::locksTaken, locks + 1);
		EXPECT_EQ(fakedma::lockDepth, 0);
		Shutdown();
	}
}

TEST_F(SoundInit, RestartsRegisterTheCommandsAfresh) {
	Init();
	std::string text;
	for (int i = 0; i < 2; i++) {
		// The output of both rounds is gathered, so a command left over from either shutdown would
		// show up in the text.
		text += Shutdown();
		text += Init();
	}
	EXPECT_FALSE(Contains(text, "already defined")) << text;
	EXPECT_TRUE(Contains(Command("soundInfo"), "----- Sound Info -----\n    2 channels\n")) << text;
}

TEST_F(SoundInit, PlayAndMusicCommands) {
	MakeWav(Game() + "/sound/a.wav", "--frames 10");
	MakeWav(Game() + "/sound/b.wav", "--frames 10");
	Init();
	S_BeginRegistration();
	EXPECT_EQ(Command("play"),
	          "Usage: play <sound filename> [sound filename] [sound filename] ...\n\nPlay a sound or list of sounds.\n");
	Command("play sound/b.wav sound/a.wav");
	// Two played sounds plus the record of handle 0, which exists although its file is missing
	// here.
	ASSERT_EQ(s_numSfx, 3);
	EXPECT_STREQ(s_knownSfx[1].soundName, "sound/b.wav");
	EXPECT_STREQ(s_knownSfx[2].soundName, "sound/a.wav");
	// Both started on channel 6 of the listener's entity, in the order given.
	EXPECT_EQ(s_channels[95].thesfx, &s_knownSfx[1]);
	// Channels are handed out from the top of the array down, so the second sound sits one below
	// the first.
	EXPECT_EQ(s_channels[94].thesfx, &s_knownSfx[2]);
	for (int i : {94, 95}) {
		EXPECT_EQ(s_channels[i].entchannel, 6);
		EXPECT_EQ(s_channels[i].entnum, listener_number);
	}
	// Handle 0 plays when named, not for a sound that did not load.
	Command("play sound/missing.wav");
	// Channel 93 would be the next one taken, so an empty one means nothing was started.
	EXPECT_EQ(s_channels[93].thesfx, nullptr);
	MakeWav(Game() + "/sound/feedback/hit.wav", "--frames 10");
	// The restart rebuilds the table, so that record 0 now loads the file just made and could be
	// heard by mistake for the missing sound.
	S_Shutdown();
	Init();
	S_BeginRegistration();
	Command("play sound/missing.wav");
	EXPECT_EQ(s_channels[95].thesfx, nullptr);
	// The upper-case folder still finds record 0, since names match without regard to letter case.
	Command("play SOUND/feedback/hit.wav");
	EXPECT_EQ(s_channels[95].thesfx, &s_knownSfx[0]);
	// One argument too few and one too many: the command takes one or two names.
	for (const char *line : {"music", "music a b c"})
		EXPECT_EQ(Command(line), "Usage: music <musicfile> [loopfile]\n\nPlay a music track.\n") << line;
	EXPECT_EQ(Command("stopMusic"), "");
}

TEST_F(SoundInit, StopAllSoundsClosesTheMusicStream) {
	MakeWav(Game() + "/music/loop.wav", "--frames 1000 --channels 2");
	Init();
	S_BeginRegistration();
	// Counted before the stream is opened, so the equal count at the end shows that closing it
	// gave back all its memory.
	const int blocks = lftest::ZoneBlocks();
	// The stream, its name and s_rawend are set by hand, so the state to be cleared does not
	// depend on starting a track.
	s_backgroundStream = S_CodecOpenStream("music/loop.wav");
	ASSERT_NE(s_backgroundStream, nullptr);
	Y_strncpyz(s_backgroundLoop, "music/loop.wav", sizeof(s_backgroundLoop));
	// Any value but 0 would do; it makes the reset by stopAllSounds visible.
	s_rawend = 123;
	EXPECT_TRUE(Contains(Command("soundInfo"), "Background file: music/loop.wav\n----------------------\n"));
	Command("stopAllSounds");
	EXPECT_EQ(s_backgroundStream, nullptr);
	EXPECT_EQ(s_rawend, 0);
	EXPECT_EQ(lftest::ZoneBlocks(), blocks);
	EXPECT_TRUE(Contains(Command("soundInfo"), "No background file.\n"));
}

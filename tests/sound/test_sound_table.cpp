// The sound table and the sample memory over the fake device: handle 0, the name rules and
// refusals, the retry under "sound/", nearest-frame resampling into chunks, the pool's size
// and its life across restarts, least-recently-used eviction with the test's clock, and the
// listSounds report.
#include <functional>

#include "fake_device.h"
#include "sound_fixture.h"

using sndtest::Contains;
using sndtest::Force;
using sndtest::MakeWav;
using sndtest::Command;

namespace {

class SoundTable : public sndtest::SoundFiles {
protected:
	void SetUp() override {
		SoundFiles::SetUp();
		fakedma::Reset();
	}
	// Starts the sound system on a device of this rate and begins a registration.
	void Start(int speed = 22050, const char *megs = "8") {
		S_Shutdown();
		fakedma::device.speed = speed;
		Force("com_soundMegs", megs);
		S_Init();
		ASSERT_TRUE(s_soundStarted);
		S_BeginRegistration();
	}
	sfxHandle_t Register(const std::string &name, std::string *printed = nullptr) {
		fstest::Capture capture;
		const sfxHandle_t h = S_RegisterSound(name.c_str(), false);
		if (printed)
			*printed = lftest::Plain(capture.text());
		return h;
	}
	// A 16-bit mono sound of exactly this many chunks at the device rate.
	void MakeChunks(const std::string &name, int chunks) {
		MakeWav(Game() + "/" + name, "--tone square --rate " + std::to_string(dma.speed) + " --frames " +
		                                  std::to_string(chunks * SND_CHUNK_SIZE));
	}
	bool Resident(sfxHandle_t h) { return s_knownSfx[h].inMemory && s_knownSfx[h].soundData; }
};

}  // namespace

TEST_F(SoundTable, HandleZeroNamesAndRefusals) {
	MakeWav(Game() + "/sound/feedback/hit.wav", "--frames 100");
	const std::string longest = "sound/" + std::string(53, 'n') + ".wav";  // 63 characters
	ASSERT_EQ(longest.size(), 63u);
	MakeWav(Game() + "/" + longest, "--frames 10");
	MakeWav(Game() + "/" + longest + "x", "--frames 10");
	Start();
	EXPECT_EQ(s_numSfx, 1);
	EXPECT_STREQ(s_knownSfx[0].soundName, "sound/feedback/hit.wav");
	EXPECT_TRUE(Resident(0));

	struct Case {
		std::string name;
		bool handle;  // a handle above 0
		const char *printed;
	} cases[] = {
	    {"sound/feedback/hit.wav", false, ""},
	    {longest, true, ""},
	    {longest + "x", false, "Sound name exceeds MAX_YPATH\n"},
	    {"*falling1.wav", false, "WARNING: Tried to load player sound directly: *falling1.wav\n"},
	    {"", false, "NULL sound\n"},
	    {"sound/missing.wav", false,
	     "WARNING: Couldn't load sound: sound/sound/missing.wav\n"},
	    {"sound/missing.wav", false, "WARNING: Could not find sound/missing.wav - using default.\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string printed;
		const sfxHandle_t h = Register(c.name, &printed);
		EXPECT_EQ(h > 0, c.handle);
		EXPECT_GE(h, 0);
		EXPECT_TRUE(Contains(printed, c.printed)) << printed;
	}
	EXPECT_EQ(S_RegisterSound(nullptr, false), 0);
}

TEST_F(SoundTable, MissingDefaultSoundGivesAllZero) {
	MakeWav(Game() + "/sound/ok.wav", "--frames 10");
	Start();
	EXPECT_TRUE(s_knownSfx[0].defaultSound);
	EXPECT_GT(Register("sound/ok.wav"), 0);
	EXPECT_EQ(Register("sound/gone.wav"), 0);
}

TEST_F(SoundTable, NameHashAndHandleRules) {
	// The bucket is a weighted sum of the name up to its first dot: 'a' x 119, then
	// 'a' x 119 + 'b' x 120, each cut to 7 bits.
	EXPECT_EQ(S_HashSFXName("a"), 97 * 119 % 128);
	EXPECT_EQ(S_HashSFXName("ab"), (97 * 119 + 98 * 120) % 128);
	const char *same[] = {"Sound/Door.wav", "sound/door.WAV", "sound/door.ogg", "sound/door", "sound\\door.wav",
	                      "SOUND\\DOOR.X.Y"};
	for (const char *name : same)
		EXPECT_EQ(S_HashSFXName(name), S_HashSFXName("sound/door.wav")) << name;
	EXPECT_NE(S_HashSFXName("sound/doors.wav"), S_HashSFXName("sound/door.wav"));

	MakeWav(Game() + "/sound/door.wav", "--frames 10");
	Start();
	const sfxHandle_t door = Register("sound/door.wav");
	ASSERT_GT(door, 0);
	EXPECT_EQ(Register("SOUND/Door.WAV"), door);  // letter case does not count
	const int known = s_numSfx;
	// Other extensions and the other separator share the bucket but are records of their own
	// (and load the same file).
	const sfxHandle_t ogg = Register("sound/door.ogg");
	const sfxHandle_t backslash = Register("sound\\door.wav");
	EXPECT_GT(ogg, 0);
	EXPECT_GT(backslash, 0);
	EXPECT_NE(ogg, door);
	EXPECT_NE(backslash, door);
	EXPECT_NE(backslash, ogg);
	EXPECT_EQ(s_numSfx, known + 2);
	EXPECT_EQ(Register("sound/door.ogg"), ogg);
}

TEST_F(SoundTable, RetryUnderTheSoundFolderKeepsTheRegisteredName) {
	MakeWav(Game() + "/sound/misc/x.wav", "--frames 10");
	Start();
	const sfxHandle_t h = Register("misc/x.wav");
	ASSERT_GT(h, 0);
	EXPECT_STREQ(s_knownSfx[h].soundName, "misc/x.wav");
	const int known = s_numSfx;
	EXPECT_EQ(Register("misc/x.wav"), h);
	// A name that loads from nowhere stays one record however often it is asked for.
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(Register("misc/none.wav"), 0);
	EXPECT_EQ(s_numSfx, known + 1);
}

TEST_F(SoundTable, ResamplesTheNearestEarlierFrameIntoChunks) {
	constexpr int n = 1500;
	struct Case {
		const char *options;  // of the ramp: frame i holds i (8 bit: i mod 256), right -i (255 - left)
		int speed, frames;
		std::function<std::vector<int>(int)> frame;  // the values of output frame i
	} cases[] = {
	    {"--channels 1 --bits 16 --rate 22050", 44100, 2 * n, [](int i) { return std::vector<int>{i / 2}; }},
	    {"--channels 1 --bits 16 --rate 22050", 11025, n / 2, [](int i) { return std::vector<int>{2 * i}; }},
	    {"--channels 2 --bits 16 --rate 22050", 44100, 2 * n,
	     [](int i) { return std::vector<int>{i / 2, -(i / 2)}; }},
	    {"--channels 2 --bits 16 --rate 22050", 22050, n, [](int i) { return std::vector<int>{i, -i}; }},
	    {"--channels 1 --bits 8 --rate 22050", 22050, n,
	     [](int i) { return std::vector<int>{(i % 256 - 128) * 256}; }},
	    {"--channels 2 --bits 8 --rate 11025", 22050, 2 * n,
	     [](int i) { return std::vector<int>{(i / 2 % 256 - 128) * 256, (127 - i / 2 % 256) * 256}; }},
	    // 22050 to 48000: a step of 0.459375, 117/256 of a frame per output frame.
	    {"--channels 1 --bits 16 --rate 22050", 48000, (int)(n / 0.459375f),
	     [](int i) { return std::vector<int>{(int)((long long)i * 117 / 256)}; }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.options) + " at " + std::to_string(c.speed));
		MakeWav(Game() + "/sound/ramp.wav", std::string("--tone ramp --frames ") + std::to_string(n) + " " + c.options);
		Start(c.speed);
		const sfxHandle_t h = Register("sound/ramp.wav");
		ASSERT_GT(h, 0);
		const sfx_t *sfx = &s_knownSfx[h];
		const int channels = (int)c.frame(0).size();
		EXPECT_EQ(sfx->soundLength, c.frames);
		EXPECT_EQ(sfx->soundChannels, channels);
		int chunks;
		const std::vector<short> values = sndtest::StoredValues(sfx, &chunks);
		ASSERT_EQ(values.size(), (size_t)c.frames * channels);
		EXPECT_EQ(chunks, (c.frames * channels + SND_CHUNK_SIZE - 1) / SND_CHUNK_SIZE);
		for (const sndChunk_t *k = sfx->soundData; k && k->next; k = k->next)
			EXPECT_EQ(k->size, SND_CHUNK_SIZE);  // only the last chunk is partly filled
		for (int i = 0; i < c.frames; i++) {
			const std::vector<int> want = c.frame(i);
			for (int ch = 0; ch < channels; ch++)
				ASSERT_EQ(values[(size_t)i * channels + ch], want[ch]) << "frame " << i << " channel " << ch;
		}
	}
}

TEST_F(SoundTable, PoolSizeFromTheCvarAndTheRate) {
	struct Case {
		int megs, speed, chunks;
		bool clamped;
	} cases[] = {
	    {8, 22050, 12288, false},
	    {8, 44100, 24576, false},
	    {1, 11025, 768, false},
	    {311, 48000, 1039872, false},  // 2146295808 bytes: just below 2^31
	    {312, 48000, INT32_MAX / SND_CHUNK_BYTES, true},
	    {338, 44100, 1038336, false},
	    {339, 44100, INT32_MAX / SND_CHUNK_BYTES, true},
	    {512, 48000, INT32_MAX / SND_CHUNK_BYTES, true},
	};
	for (const Case &c : cases) {
		bool clamped;
		EXPECT_EQ(SND_PoolChunks(c.megs, c.speed, &clamped), c.chunks) << c.megs << " at " << c.speed;
		EXPECT_EQ(clamped, c.clamped) << c.megs << " at " << c.speed;
	}
}

TEST_F(SoundTable, SampleMemorySurvivesARestartUnlessDedicated) {
	MakeWav(Game() + "/sound/feedback/hit.wav", "--frames 3000");
	Start();
	const byte *pool = SND_PoolBlock();
	ASSERT_NE(pool, nullptr);
	EXPECT_EQ(SND_FreeBytes() + SND_UsedBytes(), 12288 * SND_CHUNK_BYTES);
	EXPECT_EQ(SND_UsedBytes(), 3 * SND_CHUNK_BYTES);

	Start();  // a restart: the table is built again in the same pool
	EXPECT_EQ(SND_PoolBlock(), pool);
	EXPECT_EQ(s_numSfx, 1);
	EXPECT_EQ(SND_UsedBytes(), 3 * SND_CHUNK_BYTES);

	Start(22050, "4");  // another size: another pool
	EXPECT_EQ(SND_FreeBytes() + SND_UsedBytes(), 6144 * SND_CHUNK_BYTES);

	cvar_t *saved = com_dedicated;
	com_dedicated = Cvar_Get("dedicated", "0", 0);
	Force("dedicated", "1");
	S_Shutdown();
	EXPECT_EQ(SND_PoolBlock(), nullptr);
	Force("dedicated", "0");
	com_dedicated = saved;
}

TEST_F(SoundTable, EvictsTheSoundUsedLongestAgo) {
	// 1838 Hz makes the smallest pool: one megabyte gives 128 chunks.
	Start(1838, "1");
	ASSERT_EQ(SND_FreeBytes(), 128 * SND_CHUNK_BYTES);
	for (const char *name : {"a", "b", "c", "d"})
		MakeChunks(std::string("sound/") + name + ".wav", 40);

	sndtest::now = 1000;
	const sfxHandle_t a = Register("sound/a.wav");
	sndtest::now = 1010;
	const sfxHandle_t b = Register("sound/b.wav");
	sndtest::now = 1020;
	const sfxHandle_t c = Register("sound/c.wav");
	ASSERT_TRUE(a > 0 && b > 0 && c > 0);
	EXPECT_EQ(SND_UsedBytes(), 120 * SND_CHUNK_BYTES);

	sndtest::now = 1030;
	const sfxHandle_t d = Register("sound/d.wav");
	ASSERT_GT(d, 0);
	EXPECT_FALSE(Resident(a));
	EXPECT_TRUE(Resident(b) && Resident(c) && Resident(d));

	s_knownSfx[b].lastTimeUsed = 1035;  // b plays again: c is now the oldest
	sndtest::now = 1040;
	EXPECT_EQ(Register("sound/a.wav"), a);
	EXPECT_TRUE(Resident(a) && Resident(b) && Resident(d));
	EXPECT_FALSE(Resident(c));

	const std::string list = Command("listSounds");
	EXPECT_TRUE(Contains(list, " 40960[16bit] : sound/c.wav[paged out]\n")) << list;
	EXPECT_TRUE(Contains(list, " 40960[16bit] : sound/a.wav[resident ]\n")) << list;
	EXPECT_TRUE(Contains(list, "Total resident: " + std::to_string(4 * 40960 + s_knownSfx[0].soundLength) + "\n"))
	    << list;
	EXPECT_TRUE(Contains(list, std::to_string(8 * SND_CHUNK_BYTES) + " bytes free sound buffer memory, " +
	                               std::to_string(120 * SND_CHUNK_BYTES) + " total used\n"))
	    << list;
}

TEST_F(SoundTable, SoundsLoadedThisOrLastMillisecondAreSpared) {
	Start(1838, "1");
	MakeChunks("sound/big1.wav", 100);
	MakeChunks("sound/big2.wav", 100);
	MakeChunks("sound/huge.wav", 200);

	sndtest::now = 2000;
	const sfxHandle_t big1 = Register("sound/big1.wav");
	ASSERT_GT(big1, 0);
	// Nothing else may go: big2 does not fit now, and the failed load gave its chunks back.
	sndtest::now = 2001;
	std::string printed;
	EXPECT_EQ(Register("sound/big2.wav", &printed), 0);
	EXPECT_TRUE(Contains(printed, "sound/big2.wav does not fit into the sound memory")) << printed;
	EXPECT_TRUE(Resident(big1));
	EXPECT_EQ(SND_UsedBytes(), 100 * SND_CHUNK_BYTES);

	// Larger than the whole pool: refused without evicting anything.
	sndtest::now = 3000;
	EXPECT_EQ(Register("sound/huge.wav"), 0);
	EXPECT_TRUE(Resident(big1));

	sndtest::now = 3001;
	const sfxHandle_t big2 = Register("sound/big2.wav");
	EXPECT_GT(big2, 0);
	EXPECT_FALSE(Resident(big1));
	EXPECT_EQ(SND_UsedBytes(), 100 * SND_CHUNK_BYTES);
}

TEST_F(SoundTable, ListOfAnEmptyTable) {
	S_Init();
	const std::string list = Command("listSounds");
	EXPECT_EQ(list, "Total resident: 0\n0 bytes free sound buffer memory, 0 total used\n");
}

TEST_F(SoundTable, RegistrationBeforeTheFirstBeginBuildsTheTable) {
	MakeWav(Game() + "/sound/feedback/hit.wav", "--frames 10");
	MakeWav(Game() + "/sound/early.wav", "--frames 10");
	S_Init();
	EXPECT_EQ(Register("sound/early.wav"), 1);
	EXPECT_STREQ(s_knownSfx[0].soundName, "sound/feedback/hit.wav");
	EXPECT_TRUE(s_soundMuted);  // only the registration's begin unmutes
}

TEST_F(SoundTable, MoreThan4096NamesIsFatal) {
	Start();
	Force("developer", "0");
	const int level = FS_ERROR_LEVEL({
		for (int i = 0; i < MAX_SFX; i++)
			S_RegisterSound(va("sound/n%d.wav", i), false);
	});
	Force("developer", "1");
	EXPECT_EQ(level, 2);
	EXPECT_EQ(fstest::lastFatal, "S_FindName: out of sfx_t");
	EXPECT_EQ(s_numSfx, MAX_SFX);
}

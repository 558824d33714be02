// Channels, looping sounds and spatialisation over the fake device with the test's clock:
// the volumes by distance and side, the free list and the three stealing passes, the
// duplicate rules, loop merging, the doppler factor, and the drop errors and warnings for
// bad entity numbers and handles.
#include <cmath>
#include <filesystem>
#include <functional>

#include "sound_run.h"

using sndtest::Contains;
using sndtest::Force;
using sndtest::MakeWav;

namespace {

// Drives the sound system through its S_ functions and then reads the global tables they fill:
// s_channels and freelist for started sounds, loopSounds and loop_channels for loops. The tests
// are tables of cases: a row sets up state, starts sounds or adds loops, updates the listener
// where volumes matter, and compares the channels. Those globals and the clock sndtest::now
// outlive a row, so rows restart, stop or clear the sounds first, except in the last test, where
// all rows share one state. Handles come from registering after Start, and index s_knownSfx.
class SoundChannels : public sndtest::SoundRun {
protected:
	// n distinct sounds of 1000 frames (copies of one generated file).
	std::vector<sfxHandle_t> Sounds(int n) {
		// Only s0.wav is generated; the loop skips copying it onto itself. copy_file throws when
		// its target exists, so a second call with n above 1 in the same game directory would
		// fail.
		MakeWav(Game() + "/sound/s0.wav", "--frames 1000 --rate 22050");
		std::vector<sfxHandle_t> handles;
		for (int i = 0; i < n; i++) {
			const std::string name = "sound/s" + std::to_string(i) + ".wav";
			if (i)
				std::filesystem::copy_file(Game() + "/sound/s0.wav", Game() + "/" + name);
			handles.push_back(S_RegisterSound(name.c_str(), false));
			// Handle 0 belongs to the fallback sound, so a nonzero handle shows that the file
			// itself was registered.
			EXPECT_NE(handles.back(), 0);
		}
		return handles;
	}
	// Counts started sounds only, since loops live in loop_channels. A channel is in use while its
	// thesfx is set.
	static int Playing() {
		int n = 0;
		for (const sndChannel_t &ch : s_channels)
			n += ch.thesfx != nullptr;
		return n;
	}
};

}  // namespace

TEST_F(SoundChannels, VolumesByDistanceAndSide) {
	const float nan = std::nanf("");
	struct Case {
		const char *what;
		// The distance rows fit a straight line: half volume at 705 and none at 1330 put full
		// volume at 80. So 60 loses nothing, and 100 loses 20 / 1250 = 1.6%: 127 x 0.984 / 2 =
		// 62.48, cut to 62. The last two rows pin silence for a NaN and for a coordinate whose
		// square overflows a float.
		float x, y, z;
		bool follows;  // the sound follows its entity instead of a fixed origin
		bool turned;   // the listener faces +y (its left is -x)
		int channels;
		// Entity 0 is the listener in the S_Respatialize call below, so its row expects 127 on
		// both sides even at 900 units.
		int entnum;
		// A sound straight ahead splits evenly, 127 / 2 cut to 63 a side; one fully to a side
		// gives that side 127 and the other 0. With one device channel there is no split.
		int left, right;
	} const cases[] = {
	    {"at the listener", 0, 0, 0, false, false, 2, 5, 63, 63},
	    {"ahead, inside full volume", 60, 0, 0, false, false, 2, 5, 63, 63},
	    {"ahead at 100", 100, 0, 0, false, false, 2, 5, 62, 62},
	    {"on the left", 0, 40, 0, false, false, 2, 5, 127, 0},
	    {"on the right", 0, -40, 0, false, false, 2, 5, 0, 127},
	    {"left at half volume", 0, 705, 0, false, false, 2, 5, 63, 0},
	    {"at 1330", 1330, 0, 0, false, false, 2, 5, 0, 0},
	    {"far away", 0, 5000, 0, false, false, 2, 5, 0, 0},
	    {"turned listener: +x is right", 40, 0, 0, false, true, 2, 5, 0, 127},
	    {"following its entity", 0, 40, 0, true, false, 2, 7, 127, 0},
	    {"the listener's own sound", 0, 900, 0, false, false, 2, 0, 127, 127},
	    {"mono device, on the left", 0, 40, 0, false, false, 1, 5, 127, 127},
	    {"mono device, at the listener", 0, 0, 0, false, false, 1, 5, 127, 127},
	    {"not a number", nan, 0, 0, false, false, 2, 5, 0, 0},
	    {"beyond any map", 1e30f, 1e30f, 0, false, false, 2, 5, 0, 0},
	};
	MakeWav(Game() + "/sound/tone.wav", "--frames 1000");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// A fresh start for each row changes the device's channel count and empties the channels,
		// so the sound under test lands on channel 95 again.
		Start(c.channels);
		const sfxHandle_t h = S_RegisterSound("sound/tone.wav", false);
		const vec3_t at = {c.x, c.y, c.z};
		if (c.follows) {
			// A null origin makes the sound take its place from the entity, so the position must
			// be set before S_Respatialize computes the volumes.
			S_UpdateEntityPosition(c.entnum, at);
			S_StartSound(nullptr, c.entnum, 0, h);
		} else {
			S_StartSound(at, c.entnum, 0, h);
		}
		const vec3_t origin = {0, 0, 0};
		vec3_t straight[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
		// The rows of the axis are forward, left and up. Forward is +y and left is -x here, which
		// puts a sound at +x on the right.
		vec3_t turned[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
		S_Respatialize(0, origin, c.turned ? turned : straight, 0);
		const sndChannel_t &ch = s_channels[95];
		ASSERT_EQ(ch.thesfx, &s_knownSfx[h]);
		// Distance and side change only leftvol and rightvol; master_vol stays 127 even for a
		// silent row.
		EXPECT_EQ(ch.master_vol, 127);
		EXPECT_EQ(ch.leftvol, c.left);
		EXPECT_EQ(ch.rightvol, c.right);
	}
}

TEST_F(SoundChannels, FreeListAndStealingOrder) {
	Start();
	// Fill order i takes channel 95 - i, 20 ms after the one before (so channel 95 is the
	// oldest); no sound has more than 8 copies on one entity.
	struct Case {
		const char *what;
		// Both get the fill index i. For example, i == 0 ? 7 : 0 puts the oldest sound, on channel
		// 95, on entchannel 7, which the first two passes spare, so the victim becomes the next
		// oldest, channel 94.
		std::function<int(int)> entity, entchannel;
		// With the first three fills on entity 0, channels 95 to 93 are the listener's and another
		// entity's sound takes fill 3, channel 92. In the last two rows everything is on
		// entchannel 7, and the owner of channel 0, the last one filled (i == 95), decides between
		// stealing the oldest and dropping.
		int newEntity;
		int victim;  // the channel the new sound takes; -1: dropped
	} const cases[] = {
	    {"the same entity's oldest", [](int) { return 1; }, [](int) { return 0; }, 1, 95},
	    {"the same entity's oldest not on channel 7", [](int) { return 1; }, [](int i) { return i == 0 ? 7 : 0; }, 1,
	     94},
	    {"another entity's oldest, when the new one has none", [](int i) { return 1 + i % 2; },
	     [](int i) { return i == 0 ? 7 : 0; }, 3, 94},
	    {"the listener takes from other entities", [](int) { return 1; }, [](int) { return 0; }, 0, 95},
	    {"the listener's own channels are spared", [](int i) { return i < 3 ? 0 : 1; }, [](int) { return 0; }, 2, 92},
	    {"all on channel 7, channel 0 the listener's: the oldest of all", [](int i) { return i == 95 ? 0 : 1; },
	     [](int) { return 7; }, 2, 95},
	    {"all on channel 7, channel 0 not the listener's: dropped", [](int) { return 1; }, [](int) { return 7; }, 2,
	     -1},
	};
	// Twelve sounds fill the 96 channels with 8 copies each, below the copy limit. The thirteenth
	// is never part of the fill, so finding it later identifies the stolen channel.
	const std::vector<sfxHandle_t> sounds = Sounds(13);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		S_StopAllSounds();
		Listen();
		for (int i = 0; i < MAX_CHANNELS; i++) {
			sndtest::now += 20;
			S_StartSound(nullptr, c.entity(i), c.entchannel(i), sounds[i % 12]);
			ASSERT_EQ(s_channels[95 - i].thesfx, &s_knownSfx[sounds[i % 12]]) << "fill " << i;
		}
		// With no free channel left, the next start has to steal or be dropped.
		ASSERT_EQ(freelist, nullptr);
		sndtest::now += 20;
		// Captured only after the fill, so the text holds the output of the one start below.
		fstest::Capture capture;
		// The fill uses entchannels 0 and 7 only, so a 3 found on the stolen channel proves that
		// its fields were rewritten.
		S_StartSound(nullptr, c.newEntity, 3, sounds[12]);
		const std::string text = lftest::Plain(capture.text());
		int taken = -1;
		for (int i = 0; i < MAX_CHANNELS; i++)
			if (s_channels[i].thesfx == &s_knownSfx[sounds[12]])
				taken = i;
		EXPECT_EQ(taken, c.victim);
		if (taken >= 0) {
			EXPECT_EQ(s_channels[taken].entnum, c.newEntity);
			EXPECT_EQ(s_channels[taken].entchannel, 3);
			EXPECT_EQ(s_channels[taken].allocTime, sndtest::now);
			EXPECT_EQ(s_channels[taken].startSample, START_AT_NEXT_MIX);
		} else {
			// Compared whole: a drop prints this line and nothing else.
			EXPECT_EQ(text, "dropping sound sound/s12.wav\n");
		}
	}
}

TEST_F(SoundChannels, DuplicatesAndCopies) {
	Start();
	const sfxHandle_t h = Sounds(1)[0];
	// The rows sit on both sides of each limit: 19 and 20 ms between starts, 9 and 10 copies on an
	// ordinary entity, 17 and 18 on the listener.
	struct Case {
		const char *what;
		int entity;
		int starts;
		int apart;  // ms between two starts
		int playing;
	} const cases[] = {
	    {"the same millisecond", 5, 2, 0, 1},
	    {"19 ms apart", 5, 2, 19, 1},
	    {"20 ms apart", 5, 2, 20, 2},
	    {"nine copies on another entity", 5, 9, 20, 9},
	    {"not a tenth", 5, 10, 20, 9},
	    {"seventeen on the listener", 0, 17, 20, 17},
	    {"not an eighteenth", 0, 18, 20, 17},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		S_StopAllSounds();
		Listen();
		for (int i = 0; i < c.starts; i++) {
			sndtest::now += c.apart;
			S_StartSound(nullptr, c.entity, 0, h);
		}
		// The files last about 45 ms (1000 / 22050 s) while 17 starts span 320 ms, yet all 17
		// count: the clock moving on does not free a channel by itself.
		EXPECT_EQ(Playing(), c.playing);
	}
}

TEST_F(SoundChannels, LoopsMergeIntoLoopChannels) {
	Start();
	const std::vector<sfxHandle_t> s = Sounds(2);
	// Beyond the 1330 units at which the volume reaches zero.
	const float far = 1400;
	struct Loop {
		int entity;
		int sound;
		bool real;
		float x;
		bool moving;  // a velocity at the listener's position: doppler at its cap
	};
	// The expected loop channels, in the order they are made; sound is an index into s, not a
	// handle.
	struct Channel {
		int sound, left, right;
		bool doppler;
	};
	// Merged loops add their volumes per side: 63 for a frame's loop and 45 for a real one (90 /
	// 2) give 108. Five times 63 would be 315 and stops at 255. Order matters for doppler: a
	// doppler loop takes in later plain loops of its sound, but a later doppler loop keeps its own
	// channel.
	struct Case {
		const char *what;
		std::vector<Loop> loops;
		std::vector<Channel> channels;
	} const cases[] = {
	    {"one loop at the listener", {{1, 0, false, 0, false}}, {{0, 63, 63, false}}},
	    {"two loops of one sound add up", {{1, 0, false, 0, false}, {2, 0, false, 0, false}}, {{0, 126, 126, false}}},
	    {"five are capped at 255", {{1, 0, false, 0, false}, {2, 0, false, 0, false}, {3, 0, false, 0, false},
	      {4, 0, false, 0, false}, {5, 0, false, 0, false}}, {{0, 255, 255, false}}},
	    {"two sounds stay apart", {{1, 0, false, 0, false}, {2, 1, false, 0, false}},
	     {{0, 63, 63, false}, {1, 63, 63, false}}},
	    {"a real loop plays at 90", {{1, 0, true, 0, false}}, {{0, 45, 45, false}}},
	    {"a real loop merges with a frame's loop", {{1, 0, true, 0, false}, {2, 0, false, 0, false}},
	     {{0, 108, 108, false}}},
	    {"an inaudible loop takes no channel", {{1, 0, false, far, false}}, {}},
	    {"a doppler loop absorbs the loops after it", {{1, 0, false, 0, true}, {2, 0, false, 0, false}},
	     {{0, 126, 126, true}}},
	    {"but is never absorbed", {{1, 0, false, 0, false}, {2, 0, false, 0, true}},
	     {{0, 63, 63, false}, {0, 63, 63, true}}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// The argument true also removes real loops, which would otherwise carry over into the
		// next row.
		S_ClearLoopingSounds(true);
		// The listener must be placed before the loops are added, because adding a loop works out
		// its doppler factor from the listener's position.
		Listen();
		for (const Loop &l : c.loops) {
			const vec3_t origin = {l.x, 0, 0};
			const vec3_t velocity = {l.moving ? 10.0f : 0.0f, 0, 0};
			if (l.real)
				S_AddRealLoopingSound(l.entity, origin, velocity, s[l.sound]);
			else
				S_AddLoopingSound(l.entity, origin, velocity, s[l.sound]);
		}
		// Adding a loop only records it; this second update turns the recorded loops into loop
		// channels with volumes.
		Listen();
		ASSERT_EQ(numLoopChannels, (int)c.channels.size());
		for (size_t i = 0; i < c.channels.size(); i++) {
			SCOPED_TRACE(i);
			const sndChannel_t &ch = loop_channels[i];
			EXPECT_EQ(ch.thesfx, &s_knownSfx[s[c.channels[i].sound]]);
			EXPECT_EQ(ch.leftvol, c.channels[i].left);
			EXPECT_EQ(ch.rightvol, c.channels[i].right);
			EXPECT_EQ(ch.master_vol, 127);
			EXPECT_EQ(ch.doppler, c.channels[i].doppler);
		}
	}

	// Loops that cannot merge fill at most 96 channels.
	S_ClearLoopingSounds(true);
	for (int e = 1; e <= 100; e++) {
		// Any movement away from distance 0 turns the doppler on, so no loop absorbs another and
		// 100 entities ask for 100 channels.
		const vec3_t origin = {0, 0, 0}, velocity = {1, 0, 0};
		S_AddLoopingSound(e, origin, velocity, s[0]);
	}
	Listen();
	EXPECT_EQ(numLoopChannels, MAX_CHANNELS);

	// A frame's loops end with the next clear, real loops when stopped or cleared all.
	S_ClearLoopingSounds(true);
	const vec3_t origin = {0, 0, 0};
	// The zero vector serves as both position and velocity, so these loops have no doppler and can
	// merge.
	S_AddLoopingSound(1, origin, origin, s[0]);
	S_AddRealLoopingSound(2, origin, origin, s[1]);
	S_AddRealLoopingSound(3, origin, origin, s[1]);
	S_ClearLoopingSounds(false);
	Listen();
	// The frame's loop of s[0] is gone, and the two real loops of s[1] share one channel at 45 +
	// 45 = 90.
	ASSERT_EQ(numLoopChannels, 1);
	EXPECT_EQ(loop_channels[0].thesfx, &s_knownSfx[s[1]]);
	EXPECT_EQ(loop_channels[0].leftvol, 90);
	S_StopLoopingSound(2);
	Listen();
	EXPECT_EQ(loop_channels[0].leftvol, 45);
	S_ClearLoopingSounds(true);
	Listen();
	EXPECT_EQ(numLoopChannels, 0);
}

TEST_F(SoundChannels, DopplerFactor) {
	Start();
	const sfxHandle_t h = Sounds(1)[0];
	struct Case {
		const char *what;
		float speed;  // along +x, away from the listener at 0 for a loop at 100
		bool real;
		const char *doppler;
		bool on;
		// The factor fits the squared distance after one second over 100 times the squared
		// distance now: at speed 1000, 1100² / (100 x 100²) = 1.21. Speed 900 gives exactly 1,
		// which leaves the doppler off, and 10000 gives about 102, cut to 50. A 0 here means the
		// scale is not compared.
		float scale;
	} const cases[] = {
	    {"standing", 0, false, "1", false, 1.0f},
	    {"towards the listener", -50, false, "1", false, 0},
	    {"ten times as far in a second", 900, false, "1", false, 0},
	    {"eleven times", 1000, false, "1", true, 1.21f},
	    {"capped at 50", 10000, false, "1", true, 50.0f},
	    {"s_doppler 0", 1000, false, "0", false, 1.0f},
	    {"a real loop", 1000, true, "1", false, 1.0f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Force("s_doppler", c.doppler);
		S_ClearLoopingSounds(true);
		Listen(0, 0, 0, 0);
		const vec3_t origin = {100, 0, 0}, velocity = {c.speed, 0, 0};
		if (c.real)
			S_AddRealLoopingSound(1, origin, velocity, h);
		else
			S_AddLoopingSound(1, origin, velocity, h);
		// loopSounds is indexed by entity number and already holds the factor after the add, so no
		// second listener update is needed.
		EXPECT_EQ(loopSounds[1].doppler, c.on);
		if (c.scale)
			EXPECT_NEAR(loopSounds[1].dopplerScale, c.scale, 1e-4);
	}
}

TEST_F(SoundChannels, BadEntityNumbersAndHandles) {
	MakeWav(Game() + "/sound/feedback/hit.wav", "--frames 10 --data-len 0");  // loads as nothing
	Start();
	// Takes handle 1, so with the fallback at 0 the table ends there and handle 2, used in the
	// last row, is the first one out of range.
	const sfxHandle_t h = Sounds(1)[0];
	const vec3_t origin = {0, 0, 0};
	vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	struct Case {
		const char *what;
		std::function<void()> call;
		// Bad entity numbers and empty loops raise an error that unwinds the call; bad handles
		// only print a warning and the call returns.
		bool drops;
		const char *message;
	} const cases[] = {
	    {"start without origin", [&] { S_StartSound(nullptr, 1024, 0, h); }, true, "S_StartSound: bad entitynum 1024"},
	    {"start, negative", [&] { S_StartSound(nullptr, -1, 0, h); }, true, "S_StartSound: bad entitynum -1"},
	    {"loop", [&] { S_AddLoopingSound(1024, origin, origin, h); }, true, "S_AddLoopingSound: bad entitynum 1024"},
	    {"real loop", [&] { S_AddRealLoopingSound(-3, origin, origin, h); }, true,
	     "S_AddRealLoopingSound: bad entitynum -3"},
	    {"stop loop", [&] { S_StopLoopingSound(4096); }, true, "S_StopLoopingSound: bad entitynum 4096"},
	    {"listener", [&] { S_Respatialize(2000, origin, axis, 0); }, true, "S_Respatialize: bad entitynum 2000"},
	    {"position", [&] { S_UpdateEntityPosition(-1, origin); }, true, "S_UpdateEntityPosition: bad entitynum -1"},
	    {"an empty loop", [&] { S_AddLoopingSound(1, origin, origin, 0); }, true,
	     "sound/feedback/hit.wav has length 0"},
	    {"an empty real loop", [&] { S_AddRealLoopingSound(1, origin, origin, 0); }, true,
	     "sound/feedback/hit.wav has length 0"},
	    {"start with origin, any entity", [&] { S_StartSound(origin, 5000, 0, h); }, false, ""},
	    {"start, bad handle", [&] { S_StartSound(origin, 1, 0, 99); }, false, "S_StartSound: Handle 99 out of range."},
	    {"local, bad handle", [&] { S_StartLocalSound(-1, 0); }, false, "S_StartLocalSound: Handle -1 out of range."},
	    {"loop, bad handle", [&] { S_AddLoopingSound(1, origin, origin, 4096); }, false,
	     "S_AddLoopingSound: Handle 4096 out of range."},
	    {"real loop, bad handle", [&] { S_AddRealLoopingSound(1, origin, origin, 2); }, false,
	     "S_AddRealLoopingSound: Handle 2 out of range."},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		fstest::Capture capture;
		EXPECT_EQ(LF_RAISES_ERROR(c.call()), c.drops);
		EXPECT_TRUE(Contains(lftest::Plain(capture.text()), c.message)) << capture.text();
	}
	// The starts before it raised errors without taking a channel, so this one got the first free
	// channel, 95.
	EXPECT_EQ(s_channels[95].entnum, 5000);  // the start with an origin played
}

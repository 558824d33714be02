/*
 * Runs the sound system on the fake device, one scripted step at a time. SetUp restores defaults,
 * Start opens a device, Sound creates and registers a file, UpdateAt moves position and clock
 * before mixing, and Out reads the result from the ring. Start has to come before the others
 * because they rely on dma.
 */
#include "sound_run.h"

namespace sndtest {

void SoundRun::SetUp() {
	SoundFiles::SetUp();
	fakedma::Reset();
	for (const char *name : {"s_doppler", "s_mixAhead", "s_mixOffset", "s_testSound", "s_debug",
	                         "s_muteWhenUnfocused", "s_muteWhenMinimized"})
		if (Cvar_FindVar(name))
			Cvar_ForceReset(name);
	Force("s_volume", "1");
	com_errorClock = lftest::SteppingErrorClock;  // drop errors back to back are not a flood
	gw_active = true;
	gw_minimized = false;
	s_capture = {};
}

void SoundRun::Start(int channels, int samplebits, int isfloat, int samples, int speed) {
	// SNDDMA_Init returns at once while the device is open, so the old one is shut down before a
	// new description can apply.
	S_Shutdown();
	fakedma::device.channels = channels;
	fakedma::device.samplebits = samplebits;
	fakedma::device.isfloat = isfloat;
	fakedma::device.samples = samples;
	fakedma::device.speed = speed;
	fakedma::readPosition = 0;
	S_Init();
	ASSERT_TRUE(s_soundStarted);
	S_BeginRegistration();
	ASSERT_FALSE(s_soundMuted);
}

sfxHandle_t SoundRun::Sound(const std::string &name, const std::string &options) {
	const std::string rate = options.find("--rate") == std::string::npos ? " --rate " + std::to_string(dma.speed) : "";
	MakeWav(Game() + "/" + name, options + rate);
	return S_RegisterSound(name.c_str(), false);
}

void SoundRun::UpdateAt(int frame, int msec) {
	// The position counts samples, not frames: frame 10000 in stereo is 20000, which wraps to 3616
	// in a ring of 16384.
	fakedma::readPosition = (int)(((int64_t)frame * dma.channels) % dma.samples);
	now += msec;
	S_Update(msec);
}

double SoundRun::Out(int frame, int channel, const byte *ring) const {
	if (!ring)
		ring = dma.buffer;
	const int64_t index = ((int64_t)frame * dma.channels + channel) % dma.samples;
	switch (dma.samplebits) {
	case 8: return ring[index];
	case 16: return ((const short *)ring)[index];
	default: return dma.isfloat ? ((const float *)ring)[index] : ((const int32_t *)ring)[index];
	}
}

void SoundRun::Listen(int entnum, float x, float y, float z) {
	const vec3_t origin = {x, y, z};
	vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	S_UpdateEntityPosition(entnum, origin);
	S_Respatialize(entnum, origin, axis, 0);
}

}  // namespace sndtest

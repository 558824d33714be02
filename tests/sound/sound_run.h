// The sound tests' running sound system: started on the fake device with a registration
// begun, driven by a read position and a clock the test scripts, with a look at what the
// mixer wrote into the ring.
#pragma once

#include "fake_device.h"
#include "sound_fixture.h"

namespace sndtest {

// The sound system started on the fake device (developer messages on, s_volume 1), with a
// registration begun, driven by a read position and a clock the test scripts.
class SoundRun : public SoundFiles {
protected:
	void SetUp() override;
	// Starts (or restarts) the sound system on a device of this description.
	void Start(int channels = 2, int samplebits = 16, int isfloat = 0, int samples = 16384, int speed = 22050);
	// A WAV file written by the generator at the device's rate (unless options name one)
	// and registered; the handle.
	sfxHandle_t Sound(const std::string &name, const std::string &options);
	// The device has read up to frame (the read position wraps with the ring); the clock
	// moves msec on, then one update of msec.
	void UpdateAt(int frame, int msec = 16);
	// The ring's value of a frame's channel as stored: the 16- or 32-bit integer, the
	// unsigned byte, or the float.
	double Out(int frame, int channel, const byte *ring = nullptr) const;
	// The listener: entity 0 at the origin, facing +x with +y on its left.
	void Listen(int entnum = 0, float x = 0, float y = 0, float z = 0);
};

}  // namespace sndtest

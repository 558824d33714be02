// Fuzzes the cinematic player: each input is a video file ("video/fuzz.roq" in the home
// path) opened as a surface video on the client program's engine (the recording
// renderer), run on a clock of its own to its end (at most 600 runs, 34 ms apart), each new frame drawn and uploaded; inputs of odd length run with a renderer
// that claims textures of at most 256, so that frames are resampled to 256 x 256. A clean
// end or a refused file is a result; a crash, an overrun or a hang is a finding. Seeds:
// tools/make_cinematic.py's videos and damaged copies (tools/test.sh).
#include <csetjmp>

#include "client/cl_local.h"
#include "fuzz_support.h"

namespace {

int fuzzNow;
int FuzzClock() {
	return fuzzNow;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	LF_FuzzStartClient("clcin");
	cin_clock = FuzzClock;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 20)
		return 0;
	FS_WriteFile("video/fuzz.roq", data, (int)size);
	glconfig_t *config = const_cast<glconfig_t *>(re.GetConfig());
	config->maxTextureSize = (size & 1) ? 256 : 2048;
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		CIN_CloseAllVideos();
		LF_FuzzSilence();
		return 0;
	}
	const int handle = CIN_PlayCinematic("fuzz.roq", 0, 0, 320, 240, 0);
	for (int i = 0; handle >= 0 && i < 600; i++) {
		fuzzNow += 34;
		if (CIN_RunCinematic(handle) == 2)
			break;
		CIN_DrawCinematic(handle);
		CIN_UploadCinematic(handle);
	}
	CIN_CloseAllVideos();
	com_recoveryPointSet = false;
	return 0;
}

// Fuzzes the building of the render command list: the input is a sequence of calls of the
// 2D and frame exports (colours, pictures with and without the aspect rules, frame begin
// and end with any stereo frame, bloom, video frames, throttling, minimising, the cvars
// those read, bursts that fill the list, map-change restarts) with the input's values,
// NaNs and infinities included, on the null renderer library loaded through GetRefAPI.
// Every list the back end receives must decode as known records ending with CMD_PRESENT
// and CMD_END; a fatal error (a stereo frame the window has not) is a clean end of the
// input. The window slots are fakes: no window, so the null library paints nothing.
#include <csetjmp>

#include "fuzz_ref.h"

namespace {

refimport_t g_ri;
refexport_t *g_re;
NullRef_Record_t g_record;
glconfig_t g_config;
jmp_buf g_inputFrame;

[[noreturn]] void FuzzError(int level, const char *fmt, ...) {
	longjmp(g_inputFrame, 1);
}

using rfuzz::reader_t;

void Registration(void) {
	g_re->BeginRegistration(&g_config);
}

// Restarts the renderer as a map change (code 0) or a video restart (1) does.
void Restart(int code) {
	g_re->Shutdown(code);
	Hunk_Clear();
	Registration();
}

void Start(void) {
	void *handle;
	g_re = rfuzz::LoadNull(32, &g_ri, FuzzError, &g_record, &handle);
	Registration();
}

void SetCvar(const char *name, const char *value) {
	Cvar_Set2(name, value, true);
}

void EndFrame(reader_t *in) {
	const int before = g_record()->frames;
	int fe, be;
	if (in->Byte() & 1)
		g_re->EndFrame(&fe, &be);
	else
		g_re->EndFrame(nullptr, nullptr);
	rfuzz::CheckWhole(g_record(), before);
}

void RunInput(reader_t *in) {
	// Room for the largest frame a request here can ask for (255 x 255, four bytes a pixel
	// and rows padded), as the caller of a video frame must give.
	static byte captureBuffer[(255 * 4 + 4) * 255], encodeBuffer[(255 * 4 + 4) * 255];
	const char *games[] = {"", "tidewave", "surfeitplus", "duskfall"};
	for (int ops = 0; ops < 4096 && in->pos < in->size; ops++) {
		switch (in->Byte() % 13) {
		case 0: {
			float rgba[4];
			for (float &c : rgba)
				c = in->Float();
			g_re->SetColor(rgba);
			break;
		}
		case 1:
			g_re->SetColor(nullptr);
			break;
		case 2:
		case 3: {
			float v[8];
			for (float &f : v)
				f = in->Float();
			const int shader = in->Int();
			if (in->Byte() & 1)
				g_re->DrawStretchPic(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], shader);
			else
				g_re->DrawStretchAspectPic(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], shader, in->Byte() & 1);
			break;
		}
		case 4:
			g_re->BeginFrame((int)(in->Byte() % 6) - 2);
			break;
		case 5:
			EndFrame(in);
			break;
		case 6:
			g_re->FinishBloom();
			break;
		case 7:
			g_re->TakeVideoFrame(in->Byte(), in->Byte(), captureBuffer, encodeBuffer, in->Byte() & 1);
			break;
		case 8:
			g_re->ThrottleBackend();
			break;
		case 9: {
			char value[8];
			Com_sprintf(value, sizeof(value), "%i", in->Byte() % 7);
			const char *names[] = {"r_fastSky", "r_speeds", "r_skipBackEnd", "r_arc_uiMode", "r_arc_crosshairs",
			                       "r_arc_tidewave_menu_fix"};
			const uint8_t which = in->Byte();
			if (which % 7 == 6)
				SetCvar("fs_game", games[in->Byte() % 4]);
			else
				SetCvar(names[which % 7], value);
			break;
		}
		case 10:
			rhost::host.minimized = !rhost::host.minimized;
			break;
		case 11: {
			// Enough records to reach the full end of the list.
			const int count = 1 + in->Int() + 32768;
			const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
			for (int i = 0; i < count; i++)
				g_re->SetColor(grey);
			break;
		}
		case 12:
			Restart(0);
			break;
		}
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		Start();
		ready = true;
	}
	reader_t in = {data, size, 0};
	// The first byte chooses a window with or without stereo.
	const bool stereo = in.Byte() & 1;
	for (const char *name : {"r_fastSky", "r_speeds", "r_skipBackEnd"})
		SetCvar(name, "0");
	SetCvar("r_arc_uiMode", "1");
	rhost::host.minimized = false;
	if (stereo != rfuzz::stereoWindow) {
		rfuzz::stereoWindow = stereo;
		Restart(1);
	}
	com_recoveryPointSet = true;
	if (setjmp(g_inputFrame) == 0)
		RunInput(&in);
	// Whatever happened, the frame ends and the list starts empty for the next input.
	rhost::host.minimized = false;
	if (setjmp(g_inputFrame) == 0) {
		reader_t end = {nullptr, 0, 0};
		EndFrame(&end);
	}
	com_recoveryPointSet = false;
	return 0;
}

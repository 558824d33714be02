// Fuzzes the demo reader: each input is a demo file ("demos/fuzz.dm_71" in the home path),
// played with `demo` to its end as a time demo on the client program's engine (the sample
// client game, the recording renderer, no sockets), for at most 1000 client frames (a demo
// whose next snapshot lies far ahead waits, which is no fault). A clean end or a drop
// error is a result; a crash, an overrun or a hang is a finding.
//
// LF_FUZZ_WRITE_SEEDS=DIR writes a valid demo to DIR/valid and exits: a gamestate naming
// the sample arena with a baseline, then 20 snapshots (the first full, the rest deltas)
// with a moving player and entity and a server command in every fifth; tools/test.sh
// damages copies of it with tools/demo_edit.py.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "client/cl_local.h"
#include "fuzz_support.h"

namespace {

constexpr int kFrames = 1000;

void WriteRecord(FILE *f, int sequence, const msg_t *m) {
	const int head[2] = {LittleLong(sequence), LittleLong(m->cursize)};
	fwrite(head, sizeof(head), 1, f);
	fwrite(m->data, (size_t)m->cursize, 1, f);
}

void WriteSeed(const char *dir) {
	const std::string path = std::string(dir) + "/valid";
	FILE *f = fopen(path.c_str(), "wb");
	if (!f)
		abort();
	static byte data[MAX_MSGLEN];
	msg_t m;
	MSG_Init(&m, data, sizeof(data));
	MSG_Bitstream(&m);
	MSG_WriteLong(&m, 0);
	MSG_WriteByte(&m, svc_gamestate);
	MSG_WriteLong(&m, 0);
	const struct {
		int index;
		const char *text;
	} strings[] = {{CS_SERVERINFO, "\\mapname\\arena\\sv_hostname\\seed"}, {CS_SYSTEMINFO, "\\sv_serverID\\5"}};
	for (const auto &s : strings) {
		MSG_WriteByte(&m, svc_configstring);
		MSG_WriteShort(&m, s.index);
		MSG_WriteBigString(&m, s.text);
	}
	static const entityState_t zero = {};
	entityState_t baseline = {};
	baseline.number = 5;
	baseline.eType = 1;
	MSG_WriteByte(&m, svc_baseline);
	MSG_WriteDeltaEntity(&m, &zero, &baseline, true);
	MSG_WriteByte(&m, svc_EOF);
	MSG_WriteLong(&m, 0);
	MSG_WriteLong(&m, 0);
	MSG_WriteByte(&m, svc_EOF);
	WriteRecord(f, 0, &m);

	playerState_t ps = {}, oldPs = {};
	entityState_t ent = baseline, oldEnt = baseline;
	for (int i = 1; i <= 20; i++) {
		MSG_Init(&m, data, sizeof(data));
		MSG_Bitstream(&m);
		MSG_WriteLong(&m, 0);
		if (i % 5 == 0) {
			MSG_WriteByte(&m, svc_serverCommand);
			MSG_WriteLong(&m, i / 5);
			MSG_WriteString(&m, "print \"seed\"\n");
		}
		ps.commandTime = 1000 + 50 * i;
		ps.origin[0] = 64.0f + 4.0f * (float)i;
		ps.origin[1] = 64;
		ps.viewheight = 26;
		ent.pos.trBase[0] = 100.0f + (float)i;
		MSG_WriteByte(&m, svc_snapshot);
		MSG_WriteLong(&m, ps.commandTime);
		MSG_WriteByte(&m, i == 1 ? 0 : 1);
		MSG_WriteByte(&m, 0);
		MSG_WriteByte(&m, 1);
		MSG_WriteByte(&m, 0xff);
		MSG_WriteDeltaPlayerstate(&m, i == 1 ? nullptr : &oldPs, &ps);
		MSG_WriteDeltaEntity(&m, i == 1 ? &baseline : &oldEnt, &ent, i == 1);
		MSG_WriteBits(&m, ENTITYNUM_NONE, GENTITYNUM_BITS);
		MSG_WriteByte(&m, svc_EOF);
		WriteRecord(f, i, &m);
		oldPs = ps;
		oldEnt = ent;
	}
	const int end[2] = {-1, -1};
	fwrite(end, sizeof(end), 1, f);
	fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	LF_FuzzStartClient("cldemo");
	if (const char *dir = getenv("LF_FUZZ_WRITE_SEEDS")) {
		WriteSeed(dir);
		exit(0);
	}
	Cvar_Set("timeDemo", "1");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 20)
		return 0;
	FS_WriteFile("demos/fuzz.dm_71", data, (int)size);
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;  // a drop error: disconnected already
		Cvar_Set("sv_killServer", "0");
		LF_FuzzSilence();
		return 0;
	}
	Cmd_ExecuteString("demo fuzz.dm_71");
	for (int i = 0; i < kFrames && cls.state != CA_DISCONNECTED; i++) {
		com_frameTime += 16;
		CL_Frame(16, 16);
	}
	if (cls.state != CA_DISCONNECTED)
		CL_Disconnect(false);
	Cvar_Set("sv_killServer", "0");
	com_recoveryPointSet = false;
	return 0;
}

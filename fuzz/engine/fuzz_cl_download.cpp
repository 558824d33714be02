// Fuzzes the client's download-block handler, CL_ParseDownload, on a connected client that
// requested an archive: the engine started for real as the client program (the recording
// renderer, no sockets), the connection set by hand, and the download begun as the
// sequence begins it (names, cvars, the "download" command). The input is a run of
// blocks, each written into a message in the bit mode server messages are read in:
//   2 bytes   the block number;
//   1 byte    flags: bit 0 the 32-bit file size follows (4 bytes), bit 1 the length field
//             is the next 2 bytes instead of the data's own length;
//   2 bytes   the data's length (at most what the input has left), then the data.
// A drop error ends the input (the client disconnects, as in the program); anything else
// (a crash, an overrun, a hang, a file written outside the home path's game folder) is a
// finding. Finished files fail the checksum test (no archive is listed) and are removed.
#include <csetjmp>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "fuzz_support.h"

namespace {

void SetUpDownload(void) {
	if (cls.state != CA_DISCONNECTED)
		CL_Disconnect(false);
	netadr_t server{};
	server.type = NA_IP;
	server.ip[0] = 10;
	server.ip[3] = 3;
	server.port = BigShort(27960);
	clc.serverAddress = server;
	clc.lastPacketTime = cls.realtime;
	cls.state = CA_CONNECTED;
	Netchan_Setup(NS_CLIENT, &clc.netchan, &server, Cvar_VariableIntegerValue("net_yPort"), 0x1234, false);
	// One pair on the list, so that the end of the first file starts a second download.
	Y_strncpyz(clc.downloadList, "@base/fz.pk3@base/fz.pk3@base/fz2.pk3@base/fz2.pk3", sizeof(clc.downloadList));
	Cvar_Set("cl_allowDownload", "3");  // over UDP
	CL_NextDownload();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		LF_FuzzStartClient("cldownload");
		ready = true;
	}
	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		LF_FuzzSilence();
		return 0;
	}
	SetUpDownload();
	size_t at = 0;
	while (at + 5 <= size && cls.state == CA_CONNECTED) {
		static byte buf[MAX_MSGLEN];
		msg_t msg;
		MSG_Init(&msg, buf, sizeof(buf));
		MSG_Bitstream(&msg);
		const int block = data[at] | data[at + 1] << 8;
		const int flags = data[at + 2];
		at += 3;
		MSG_WriteShort(&msg, block);
		if ((flags & 1) && at + 4 <= size) {
			int32_t fileSize;
			memcpy(&fileSize, data + at, 4);
			at += 4;
			MSG_WriteLong(&msg, fileSize);
		}
		int declared = -1;
		if ((flags & 2) && at + 2 <= size) {
			declared = (int16_t)(data[at] | data[at + 1] << 8);
			at += 2;
		}
		if (at + 2 > size)
			break;
		size_t length = (size_t)(data[at] | data[at + 1] << 8);
		at += 2;
		if (length > size - at)
			length = size - at;
		MSG_WriteShort(&msg, declared >= -1 && !(flags & 2) ? (int)length : declared);
		MSG_WriteData(&msg, data + at, (int)length);
		at += length;
		if (msg.overflowed)
			break;
		msg.readcount = 0;
		msg.bit = 0;
		CL_ParseDownload(&msg);
	}
	com_recoveryPointSet = false;
	return 0;
}

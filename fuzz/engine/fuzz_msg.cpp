// Fuzz target: the message readers and the delta readers on arbitrary streams. The first
// bytes choose a sequence of reads, the rest is the message, held in storage of exactly
// its size so that any read beyond it is caught. Drop errors are expected for bad field
// counts; the target predicts each one from a copy of the reader's state and traps when
// the readers drop where they should not (or fail to drop where they must).
//
// More than three errors within 100 ms end the program as fatal, so an input whose
// predicted drop falls less than 110 ms after the previous one skips that read.

#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "network/msg.h"

namespace {

constexpr int kControlBytes = 24;

std::chrono::steady_clock::time_point g_lastDrop;

bool DropWindowOpen() {
	return std::chrono::steady_clock::now() - g_lastDrop > std::chrono::milliseconds(110);
}

// Would MSG_ReadDeltaEntity drop on this stream? Mirrors its field-count check.
bool EntityWouldDrop(msg_t copy) {
	if (MSG_ReadBits(&copy, 1))
		return false;
	if (!MSG_ReadBits(&copy, 1))
		return false;
	const int lc = MSG_ReadBits(&copy, 8);
	return copy.readcount > copy.cursize || lc > MSG_ENTITY_FIELDS;
}

bool PlayerWouldDrop(msg_t copy) {
	const int lc = MSG_ReadBits(&copy, 8);
	return copy.readcount > copy.cursize || lc > MSG_PLAYER_FIELDS;
}

entityState_t g_entityBase, g_entity;
playerState_t g_playerBase, g_player;
usercmd_t g_cmdBase, g_cmd;

// Runs the reads; returns normally, or by the drop error's longjmp into the caller.
void RunReads(msg_t *msg, const byte *control, int controlLen, bool *expectDrop) {
	for (int round = 0; round < 4; round++) {
		for (int i = 0; i < controlLen; i++) {
			const int c = control[i];
			*expectDrop = false;
			switch (c % 14) {
			case 0: {
				// Byte mode takes only whole bytes; bit mode any width, signed or not.
				static const int byteWidths[3] = {8, 16, 32};
				const int w = msg->oob ? byteWidths[(c >> 4) % 3] : 1 + (c >> 3) % 32;
				MSG_ReadBits(msg, (c & 1) && w < 32 ? -w : w);
				break;
			}
			case 1: MSG_ReadByte(msg); break;
			case 2: MSG_ReadShort(msg); break;
			case 3: MSG_ReadLong(msg); break;
			case 4: MSG_ReadFloat(msg); break;
			case 5: MSG_ReadString(msg); break;
			case 6: MSG_ReadBigString(msg); break;
			case 7: MSG_ReadStringLine(msg); break;
			case 8: {
				byte data[64];
				MSG_ReadData(msg, data, c >> 2);
				break;
			}
			case 9: MSG_ReadAngle16(msg); break;
			case 10:
			case 11: {
				if (msg->oob)
					break;  // the delta coders run on bit streams only
				const int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
				*expectDrop = EntityWouldDrop(*msg);
				if (*expectDrop && !DropWindowOpen())
					return;
				MSG_ReadDeltaEntity(msg, c & 16 ? &g_entityBase : nullptr, &g_entity, number);
				if (*expectDrop)
					__builtin_trap();  // should have dropped
				break;
			}
			case 12: {
				if (msg->oob)
					break;
				*expectDrop = PlayerWouldDrop(*msg);
				if (*expectDrop && !DropWindowOpen())
					return;
				MSG_ReadDeltaPlayerstate(msg, c & 16 ? &g_playerBase : nullptr, &g_player);
				if (*expectDrop)
					__builtin_trap();
				break;
			}
			case 13:
				if (msg->oob)
					break;
				MSG_ReadDeltaUsercmdKey(msg, (int)(c * 0x01010101u), &g_cmdBase, &g_cmd);
				break;
			}
		}
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	LF_FuzzEngineInit();
	if (size < 1)
		return 0;
	const int controlLen = size < (size_t)kControlBytes ? (int)size : kControlBytes;
	const int msgLen = (int)size - controlLen;

	g_entityBase.number = 3;
	g_entityBase.pos.trBase[0] = 12.5f;
	g_playerBase.commandTime = 1000;
	g_playerBase.stats[2] = 40;

	for (int mode = 0; mode < 2; mode++) {
		byte *storage = (byte *)malloc(msgLen ? msgLen : 1);
		memcpy(storage, data + controlLen, msgLen);
		msg_t msg;
		if (mode == 0)
			MSG_Init(&msg, storage, msgLen);
		else
			MSG_InitOOB(&msg, storage, msgLen);
		msg.cursize = msgLen;

		static bool expectDrop;  // static: it must survive the longjmp
		expectDrop = false;
		com_recoveryPointSet = true;
		if (setjmp(abortframe)) {
			g_lastDrop = std::chrono::steady_clock::now();
			if (!expectDrop)
				__builtin_trap();  // a drop the field-count rules do not explain
		} else {
			RunReads(&msg, data, controlLen, &expectDrop);
		}
		com_recoveryPointSet = false;
		free(storage);
	}
	return 0;
}

// sv_net_chan.cpp: the server's layer over the sequenced channel: the end opcode, the
// per-client send queue that holds messages back while an earlier one still goes out in
// fragments, and the byte scramble of the legacy protocol 68 in both directions, with the
// client's mirror of it.
//
// The queue is a singly linked list of zone blocks, each cut to its message; it drains one
// message per rate slot between frames (SV_SendQueuedMessages). It is bounded: a client
// that lets it pass SV_MAX_QUEUED_MESSAGES or SV_MAX_QUEUED_BYTES is dropped.
#include <cstddef>
#include <cstring>

#include "core/common.h"
#include "core/memory.h"
#include "server/server.h"

// ---- The legacy scramble ----------------------------------------------------------------------

void SV_Netchan_Scramble(byte *data, int start, int end, int key, const char *text) {
	byte k = (byte)key;
	int index = 0;
	for (int i = start; i < end; i++) {
		if (!text[index])
			index = 0;
		int c = (byte)text[index];
		if (c)
			index++;
		if (c > 127 || c == LEGACY_SCRAMBLE_EXCLUDED)
			c = LEGACY_SCRAMBLE_SUBSTITUTE;
		// Odd positions of the message take the character shifted by one bit.
		k ^= (byte)(c << (i & 1));
		data[i] ^= k;
	}
}

// Reads n longs of the bit stream from the current read position and puts the position
// and mode back as they were.
static void SV_Netchan_PeekLongs(msg_t *msg, int *values, int n) {
	const int readcount = msg->readcount, bit = msg->bit, oob = msg->oob;
	msg->oob = 0;
	for (int i = 0; i < n; i++)
		values[i] = MSG_ReadLong(msg);
	msg->readcount = readcount;
	msg->bit = bit;
	msg->oob = oob;
}

// Server to client: everything after the message's first long (the last client command
// sequence), keyed by the sequence the channel is about to give the message.
static void SV_Netchan_Encode(client_t *client, msg_t *msg, const char *commandText) {
	if (msg->cursize < 4)
		return;
	SV_Netchan_Scramble(msg->data, 4, msg->cursize, client->challenge ^ client->netchan.outgoingSequence,
	                    commandText);
}

// Client to server: everything after the server id, message acknowledge and reliable
// acknowledge longs that follow the channel header. The longs are read as the client wrote
// them, in the bit stream, not as raw bytes: the text must be the server command the
// client acknowledges, the newest it has. Any other slot may already hold a newer command
// the client has not received, and the two ends would then scramble with different texts.
static void SV_Netchan_Decode(client_t *client, msg_t *msg) {
	int longs[3];
	SV_Netchan_PeekLongs(msg, longs, 3);
	const char *text = client->reliableCommands[longs[2] & (MAX_RELIABLE_COMMANDS - 1)];
	SV_Netchan_Scramble(msg->data, msg->readcount + 12, msg->cursize, client->challenge ^ longs[0] ^ longs[1], text);
}

void SV_Netchan_ClientEncode(msg_t *msg, int challenge, const char serverCommands[][MAX_STRING_CHARS]) {
	if (msg->cursize <= 12)
		return;
	const int readcount = msg->readcount, bit = msg->bit, oob = msg->oob;
	msg->readcount = 0;
	msg->bit = 0;
	msg->oob = 0;
	int longs[3];
	SV_Netchan_PeekLongs(msg, longs, 3);
	msg->readcount = readcount;
	msg->bit = bit;
	msg->oob = oob;
	SV_Netchan_Scramble(msg->data, 12, msg->cursize, challenge ^ longs[0] ^ longs[1],
	                    serverCommands[longs[2] & (MAX_RELIABLE_COMMANDS - 1)]);
}

void SV_Netchan_ClientDecode(msg_t *msg, int challenge, int sequence, const char clientCommands[][MAX_STRING_CHARS]) {
	int lastCommand;
	SV_Netchan_PeekLongs(msg, &lastCommand, 1);
	// Before the server has run a command of this connection its text is empty, whatever
	// the ring's slot holds.
	const char *text = lastCommand > 0 ? clientCommands[lastCommand & (MAX_RELIABLE_COMMANDS - 1)] : "";
	SV_Netchan_Scramble(msg->data, msg->readcount + 4, msg->cursize, challenge ^ sequence, text);
}

// ---- Sending ----------------------------------------------------------------------------------------

// The zone bytes of an entry for a message of size bytes.
static int SV_Netchan_EntrySize(int size) {
	return (int)offsetof(queuedMessage_t, data) + size;
}

void SV_Netchan_Transmit(client_t *client, msg_t *msg) {
	MSG_WriteByte(msg, svc_EOF);
	if (!client->netchan.unsentFragments && !client->netchan_start_queue) {
		if (client->legacyProtocol)
			SV_Netchan_Encode(client, msg, client->lastClientCommandString);
		Netchan_Transmit(&client->netchan, msg->cursize, msg->data);
		return;
	}

	Com_DPrintf("#462 SV_Netchan_Transmit: unsent fragments, stacked\n");
	// The same refusal the channel gives a message it cannot carry, before it is copied.
	if (msg->cursize > MAX_MSGLEN)
		Com_Error(ERR_DROP, "SV_Netchan_Transmit: length = %i", msg->cursize);
	const int size = msg->cursize < 0 ? 0 : msg->cursize;
	const int entrySize = SV_Netchan_EntrySize(size);
	if (client->netchan_queue_count >= SV_MAX_QUEUED_MESSAGES ||
	    client->netchan_queue_bytes + entrySize > SV_MAX_QUEUED_BYTES) {
		// The drop frees the queue and only queues reliable commands: nothing here is used
		// after it, and a zombie (already dropped) just loses the message.
		if (client->state != CS_ZOMBIE) {
			Com_Printf("%s: send queue overflow (%i messages, %i bytes)\n", client->name, client->netchan_queue_count,
			           client->netchan_queue_bytes);
			SV_DropClient(client, "Server send queue overflow");
		}
		return;
	}

	queuedMessage_t *entry = (queuedMessage_t *)Z_Malloc(entrySize);
	entry->next = nullptr;
	entry->msg = *msg;
	entry->msg.data = entry->data;
	entry->msg.cursize = size;
	entry->msg.maxsize = size;
	entry->msg.maxbits = size * 8;
	memcpy(entry->data, msg->data, size);
	if (client->legacyProtocol)
		Y_strncpyz(entry->lastClientCommandString, client->lastClientCommandString,
		           sizeof(entry->lastClientCommandString));
	else
		entry->lastClientCommandString[0] = '\0';
	*client->netchan_end_queue = entry;
	client->netchan_end_queue = &entry->next;
	client->netchan_queue_count++;
	client->netchan_queue_bytes += entrySize;
}

int SV_Netchan_TransmitNextFragment(client_t *client) {
	if (client->netchan.unsentFragments) {
		Netchan_TransmitNextFragment(&client->netchan);
		return SV_RateMsec(client);
	}
	queuedMessage_t *entry = client->netchan_start_queue;
	if (!entry)
		return -1;

	Com_DPrintf("#462 Netchan_TransmitNextFragment: popping a queued message for transmit\n");
	if (client->legacyProtocol)
		SV_Netchan_Encode(client, &entry->msg, entry->lastClientCommandString);
	// Unlinked first: the queue is whole again before the channel is called.
	client->netchan_start_queue = entry->next;
	client->netchan_queue_count--;
	client->netchan_queue_bytes -= SV_Netchan_EntrySize(entry->msg.cursize);
	if (client->netchan_start_queue) {
		Com_DPrintf("#462 Netchan_TransmitNextFragment: remaining queued message\n");
	} else {
		Com_DPrintf("#462 Netchan_TransmitNextFragment: emptied queue\n");
		client->netchan_end_queue = &client->netchan_start_queue;
	}
	Netchan_Transmit(&client->netchan, entry->msg.cursize, entry->data);
	Z_Free(entry);
	return SV_RateMsec(client);
}

// ---- Receiving -----------------------------------------------------------------------------------

bool SV_Netchan_Process(client_t *client, msg_t *msg) {
	if (!Netchan_Process(&client->netchan, msg))
		return false;
	if (client->legacyProtocol)
		SV_Netchan_Decode(client, msg);
	return true;
}

void SV_Netchan_FreeQueue(client_t *client) {
	queuedMessage_t *entry = client->netchan_start_queue;
	while (entry) {
		queuedMessage_t *next = entry->next;
		Z_Free(entry);
		entry = next;
	}
	client->netchan_start_queue = nullptr;
	client->netchan_end_queue = &client->netchan_start_queue;
	client->netchan_queue_count = 0;
	client->netchan_queue_bytes = 0;
}

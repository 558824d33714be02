// sv_snapshot.cpp: the shared per-frame entity storage, each client's snapshot (the
// entities it may see) and the snapshot messages, sent as rate and interval allow.
//
// Storage: the first client built in a server frame copies every linked, sendable entity
// state once into a ring of svs.numSnapshotEntities records, and a ring of shared frames
// points into it. A client's snapshot is then a list of pointers into the current shared
// frame, so the per-client cost is one visibility pass and the delta writing; an older
// snapshot serves as a delta base for as long as its shared frame is still stored.
//
// Visibility: an entity is listed when its server flags allow it for this client and it
// lies in an area connected to the viewer's and in a cluster of the viewer's visibility
// row. The "already listed" test is a counter per server entity (sv.snapshotCounter rises
// once per client), so nothing is cleared between clients.
//
// Messages: reliable commands, then the snapshot delta-coded against the frame the client
// acknowledged. Clients that acknowledged the same frame need the same entity deltas, so
// each is coded once per pass and copied as raw bits into the other messages (below).
#include <cstring>

#include "collision/cm_local.h"  // MAX_MAP_AREAS, the loader's limit on areas
#include "core/common.h"
#include "core/memory.h"
#include "platform/sys.h"
#include "server/server.h"

// The map loader refuses more areas than this, so CM_WriteAreaBits never writes more
// than a snapshot's area mask holds.
static_assert((MAX_MAP_AREAS + 7) / 8 <= MAX_MAP_AREA_BYTES, "area mask of a snapshot");

// The end-of-list number of the entity merge: above every real entity number.
constexpr int SNAPSHOT_LIST_END = MAX_GENTITIES + 1;

// The entities one client may see, as indexes into the current shared frame.
struct snapshotEntityNumbers_t {
	int numSnapshotEntities;
	int snapshotEntities[MAX_ENTITIES_IN_SNAPSHOT];
	bool unordered;  // a portal view added entities out of entity order
	const client_t *viewer;
};

static void SV_ClearDeltaCache(void);

// ---- Shared storage ---------------------------------------------------------------------------------

void SV_InitSnapshotStorage(void) {
	// Frame numbers keep counting across maps: every frame of the previous map falls below
	// the last valid frame, so no client can take a delta from records of the old hunk.
	svs.lastValidFrame = svs.snapshotFrame;
	svs.currentSnapshotFrame = svs.snapshotFrame;
	svs.currentStoragePosition = 0;
	svs.freeStorageEntities = svs.numSnapshotEntities;
	svs.currFrame = nullptr;
	SV_ClearDeltaCache();
	for (snapshotFrame_t &f : svs.snapFrames) {
		f.frameNum = -1;
		f.start = 0;
		f.count = 0;
	}
}

void SV_IssueNewSnapshot(void) {
	svs.currFrame = nullptr;
	svs.currentSnapshotFrame = svs.snapshotFrame;
}

// Copies every linked entity that clients may ever see into the next shared frame.
static void SV_BuildCommonSnapshot(void) {
	sharedEntity_t *list[MAX_GENTITIES];
	int count = 0;
	const int numEntities = sv.num_entities < MAX_GENTITIES ? sv.num_entities : MAX_GENTITIES;
	for (int num = 0; num < numEntities; num++) {
		sharedEntity_t *ent = SV_GentityNum(num);
		if (!ent->r.linked)
			continue;
		if (ent->s.number != num) {
			Com_DPrintf("FIXING ENT->S.NUMBER %i => %i\n", ent->s.number, num);
			ent->s.number = num;
		}
		if (ent->r.svFlags & SVF_NOCLIENT)
			continue;
		sv.svEntities[num].snapshotCounter = -1;
		list[count++] = ent;
	}
	sv.snapshotCounter = -1;

	const int total = svs.numSnapshotEntities;
	snapshotFrame_t *tmp = &svs.snapFrames[svs.snapshotFrame % MAX_SNAPSHOT_FRAMES];
	// The slot about to be reused still holds the oldest stored frame: release it.
	if (svs.snapshotFrame - svs.lastValidFrame >= MAX_SNAPSHOT_FRAMES) {
		svs.lastValidFrame = svs.snapshotFrame - (MAX_SNAPSHOT_FRAMES - 1);
		svs.freeStorageEntities += tmp->count;
		tmp->count = 0;
	}
	// Not enough records: release whole frames, oldest first.
	while (svs.freeStorageEntities < count) {
		if (svs.lastValidFrame >= svs.snapshotFrame)
			Com_Error(ERR_DROP, "Not enough snapshot storage: %i < %i", svs.freeStorageEntities, count);
		snapshotFrame_t *old = &svs.snapFrames[svs.lastValidFrame % MAX_SNAPSHOT_FRAMES];
		svs.freeStorageEntities += old->count;
		old->count = 0;
		svs.lastValidFrame++;
	}

	tmp->frameNum = svs.snapshotFrame++;
	tmp->start = svs.currentStoragePosition;
	tmp->count = count;
	svs.currentStoragePosition = (tmp->start + count) % total;
	svs.freeStorageEntities -= count;
	int pos = tmp->start;
	for (int i = 0; i < count; i++) {
		entityState_t *rec = &svs.snapshotEntities[pos];
		*rec = list[i]->s;
		tmp->ents[i] = rec;
		if (++pos == total)
			pos = 0;
	}
	svs.currFrame = tmp;
	SV_ClearDeltaCache();  // the records its keys point at may have been reused
}

// ---- Visibility --------------------------------------------------------------------------------------

static bool SV_ClusterBit(const byte *row, int cluster) {
	return (row[cluster >> 3] & (1 << (cluster & 7))) != 0;
}

// Whether one of the clusters the entity touches is in the viewer's visibility row.
static bool SV_EntityInRow(const svEntity_t *svEnt, const byte *row) {
	if (!svEnt->numClusters)
		return false;
	for (int i = 0; i < svEnt->numClusters; i++)
		if (SV_ClusterBit(row, svEnt->clusternums[i]))
			return true;
	// More clusters than were stored: the leaves between the last stored one and the last
	// one reached.
	if (!svEnt->lastCluster)
		return false;
	for (int c = svEnt->clusternums[svEnt->numClusters - 1]; c <= svEnt->lastCluster; c++)
		if (SV_ClusterBit(row, c))
			return true;
	return false;
}

static void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, clientSnapshot_t *frame,
                                           snapshotEntityNumbers_t *eNums, bool portal) {
	if (sv.state == SS_DEAD || !svs.currFrame)
		return;
	const int leafnum = CM_PointLeafnum(origin);
	const int clientarea = CM_LeafArea(leafnum);
	const int clientcluster = CM_LeafCluster(leafnum);
	// The areas of every view are added to the frame's mask, which the builder cleared.
	int bytes = CM_WriteAreaBits(frame->areabits, clientarea);
	frame->areabytes = bytes < 0 ? 0 : bytes > MAX_MAP_AREA_BYTES ? MAX_MAP_AREA_BYTES : bytes;
	const byte *row = CM_ClusterPVS(clientcluster);
	const int clientNum = frame->ps.clientNum;

	const snapshotFrame_t *shared = svs.currFrame;
	for (int e = 0; e < shared->count; e++) {
		const int num = shared->ents[e]->number;
		const sharedEntity_t *ent = SV_GentityNum(num);
		svEntity_t *svEnt = &sv.svEntities[num];
		const int flags = ent->r.svFlags;

		if (flags & SVF_SINGLECLIENT) {
			if ((flags & SVF_NOTSINGLECLIENT) || ent->r.singleClient != clientNum)
				continue;
		} else if ((flags & SVF_NOTSINGLECLIENT) && ent->r.singleClient == clientNum) {
			continue;
		}
		// The mask has a bit for clients 0-31 only; later clients are outside it.
		if (flags & SVF_CLIENTMASK) {
			if (clientNum < 0 || clientNum >= 32 || !((unsigned)ent->r.singleClient & (1u << clientNum)))
				continue;
		}
		if (svEnt->snapshotCounter == sv.snapshotCounter)
			continue;
		if (flags & SVF_BROADCAST) {
			svEnt->snapshotCounter = sv.snapshotCounter;
			if (eNums->numSnapshotEntities < MAX_ENTITIES_IN_SNAPSHOT)
				eNums->snapshotEntities[eNums->numSnapshotEntities++] = e;
			continue;
		}
		if (!CM_AreasConnected(clientarea, svEnt->areanum) && !CM_AreasConnected(clientarea, svEnt->areanum2))
			continue;
		if (!SV_EntityInRow(svEnt, row))
			continue;

		svEnt->snapshotCounter = sv.snapshotCounter;
		if (eNums->numSnapshotEntities < MAX_ENTITIES_IN_SNAPSHOT)
			eNums->snapshotEntities[eNums->numSnapshotEntities++] = e;

		if ((flags & SVF_PORTAL) && !portal) {
			if (ent->s.generic1) {
				vec3_t dir;
				VectorSubtract(ent->s.origin, origin, dir);
				// Beyond its range a portal is sent but not looked through.
				if (VectorLengthSquared(dir) > (float)ent->s.generic1 * (float)ent->s.generic1)
					continue;
			}
			eNums->unordered = true;
			SV_AddEntitiesVisibleFromPoint(ent->s.origin2, frame, eNums, true);
		}
	}

	const sharedEntity_t *self = eNums->viewer->gentity;
	if (!portal && self && (self->r.svFlags & SVF_SELF_PORTAL2)) {
		SV_AddEntitiesVisibleFromPoint(self->r.unused.origin2, frame, eNums, true);
		eNums->unordered = true;
	}
}

// Portal views append out of order; the lists are short, so an insertion sort.
static void SV_SortEntityNumbers(int *nums, int count) {
	for (int i = 1; i < count; i++) {
		const int v = nums[i];
		int j = i - 1;
		while (j >= 0 && nums[j] > v) {
			nums[j + 1] = nums[j];
			j--;
		}
		nums[j + 1] = v;
	}
	for (int i = 1; i < count; i++)
		if (nums[i - 1] >= nums[i])
			Com_Error(ERR_DROP, "%s: invalid entity number %i", "SV_SortEntityNumbers", nums[i]);
}

void SV_BuildClientSnapshot(client_t *client) {
	clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
	memset(frame->areabits, 0, sizeof(frame->areabits));
	frame->areabytes = 0;
	frame->num_entities = 0;
	frame->frameNum = svs.currentSnapshotFrame;
	if (client->state == CS_ZOMBIE)
		return;

	frame->ps = *SV_GameClientNum((int)(client - svs.clients));
	const int clientNum = frame->ps.clientNum;
	if (clientNum < 0 || clientNum >= MAX_GENTITIES)
		Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
	if (!client->gentity)
		return;

	if (!svs.currFrame)
		SV_BuildCommonSnapshot();
	frame->frameNum = svs.currFrame->frameNum;

	// The client's own entity travels as the player state, never in the list.
	sv.snapshotCounter++;
	sv.svEntities[clientNum].snapshotCounter = sv.snapshotCounter;

	vec3_t org;
	VectorCopy(frame->ps.origin, org);
	org[2] += (float)frame->ps.viewheight;

	static snapshotEntityNumbers_t entityNumbers;  // 1 KB: kept off the stack
	entityNumbers.numSnapshotEntities = 0;
	entityNumbers.unordered = false;
	entityNumbers.viewer = client;
	SV_AddEntitiesVisibleFromPoint(org, frame, &entityNumbers, false);
	if (entityNumbers.unordered && entityNumbers.numSnapshotEntities > 1)
		SV_SortEntityNumbers(entityNumbers.snapshotEntities, entityNumbers.numSnapshotEntities);

	// A set bit now marks an area the client cannot see.
	for (int i = 0; i < MAX_MAP_AREA_BYTES; i++)
		frame->areabits[i] ^= 0xFF;

	frame->num_entities = entityNumbers.numSnapshotEntities;
	for (int i = 0; i < frame->num_entities; i++)
		frame->ents[i] = svs.currFrame->ents[entityNumbers.snapshotEntities[i]];
}

// ---- Entity deltas shared between clients ------------------------------------------------------------
//
// Within one sending pass most clients take their deltas from the same older frame (the one
// they all acknowledged), so the same entity delta would be coded once per client. The
// first client's coded bits are kept, keyed by the two state records and the force flag,
// and copied into the next clients' messages. The records are the shared storage's (or a
// baseline), which nothing changes until the next shared frame is built; the cache is
// emptied then. A copy that would not fit is coded afresh, so a message overflows exactly
// where it would have.

constexpr int DELTA_CACHE_WAYS = 4;             // different bases kept per entity
constexpr int DELTA_CACHE_BYTES = 1024 * 1024;  // coded bits kept per pass

struct deltaCacheEntry_t {
	const entityState_t *from, *to;
	int force;
	int offset;  // byte offset in the storage
	int bits;
};

struct deltaCache_t {
	int used;  // bytes of storage in use
	int ways[MAX_GENTITIES];
	deltaCacheEntry_t entries[MAX_GENTITIES][DELTA_CACHE_WAYS];
	byte storage[DELTA_CACHE_BYTES];
};

static deltaCache_t sv_deltaCache;

static void SV_ClearDeltaCache(void) {
	sv_deltaCache.used = 0;
	memset(sv_deltaCache.ways, 0, sizeof(sv_deltaCache.ways));
}

static void SV_WriteEntityDelta(msg_t *msg, const entityState_t *from, const entityState_t *to, bool force) {
	deltaCache_t *c = &sv_deltaCache;
	const int num = to->number;
	int *ways = &c->ways[num];
	for (int i = 0; i < *ways; i++) {
		const deltaCacheEntry_t *e = &c->entries[num][i];
		if (e->from == from && e->to == to && e->force == (int)force) {
			if (!MSG_WriteBitString(msg, c->storage + e->offset, e->bits))
				MSG_WriteDeltaEntity(msg, from, to, force);
			return;
		}
	}
	const int start = msg->bit;
	MSG_WriteDeltaEntity(msg, from, to, force);
	const int bits = msg->bit - start;
	const int bytes = (bits + 7) / 8;
	if (msg->overflowed || msg->oob || bits <= 0 || *ways == DELTA_CACHE_WAYS || bytes > DELTA_CACHE_BYTES - c->used)
		return;
	deltaCacheEntry_t *e = &c->entries[num][(*ways)++];
	e->from = from;
	e->to = to;
	e->force = force;
	e->offset = c->used;
	e->bits = bits;
	MSG_CopyBits(c->storage + c->used, msg, start, bits);
	c->used += bytes;
}

// ---- The snapshot message -------------------------------------------------------------------------

// Both lists ascend by entity number: a common number is a delta between the two states,
// a number only in the new list starts from the baseline, one only in the old is removed.
static void SV_EmitPacketEntities(const clientSnapshot_t *from, const clientSnapshot_t *to, msg_t *msg) {
	const int fromCount = from ? from->num_entities : 0;
	int newindex = 0, oldindex = 0;
	while (newindex < to->num_entities || oldindex < fromCount) {
		const entityState_t *newent = newindex < to->num_entities ? to->ents[newindex] : nullptr;
		const entityState_t *oldent = oldindex < fromCount ? from->ents[oldindex] : nullptr;
		const int newnum = newent ? newent->number : SNAPSHOT_LIST_END;
		const int oldnum = oldent ? oldent->number : SNAPSHOT_LIST_END;
		if (newnum == oldnum) {
			SV_WriteEntityDelta(msg, oldent, newent, false);
			oldindex++;
			newindex++;
		} else if (newnum < oldnum) {
			SV_WriteEntityDelta(msg, &sv.svEntities[newnum].baseline, newent, true);
			newindex++;
		} else {
			MSG_WriteDeltaEntity(msg, oldent, nullptr, true);
			oldindex++;
		}
	}
}

static void SV_WriteSnapshotToClient(client_t *client, msg_t *msg) {
	const int outgoing = client->netchan.outgoingSequence;
	const clientSnapshot_t *frame = &client->frames[outgoing & PACKET_MASK];
	const clientSnapshot_t *oldframe = nullptr;
	int lastframe = 0;
	if (client->deltaMessage > 0 && client->state == CS_ACTIVE) {
		const int age = outgoing - client->deltaMessage;
		if (age > PACKET_BACKUP - 4) {
			Com_DPrintf("%s: Delta request from out of date packet.\n", client->name);
		} else if (age > 0) {  // an acknowledgement of a message not yet sent gives no base
			const clientSnapshot_t *candidate = &client->frames[client->deltaMessage & PACKET_MASK];
			if (candidate->frameNum < svs.lastValidFrame) {
				Com_DPrintf("%s: Delta request from out of date frame.\n", client->name);
			} else {
				oldframe = candidate;
				lastframe = age;
			}
		}
	}

	MSG_WriteByte(msg, svc_snapshot);
	MSG_WriteLong(msg, sv.time + client->oldServerTime);
	MSG_WriteByte(msg, lastframe);
	int snapFlags = svs.snapFlagServerBit;
	if (client->rateDelayed)
		snapFlags |= 1;
	if (client->state != CS_ACTIVE)
		snapFlags |= 2;
	MSG_WriteByte(msg, snapFlags);
	MSG_WriteByte(msg, frame->areabytes);
	MSG_WriteData(msg, frame->areabits, frame->areabytes);

	if (client->state == CS_ZOMBIE) {
		// An empty player-state delta: no field and no array.
		MSG_WriteByte(msg, 0);
		MSG_WriteBits(msg, 0, 1);
	} else {
		MSG_WriteDeltaPlayerstate(msg, oldframe ? &oldframe->ps : nullptr, &frame->ps);
		SV_EmitPacketEntities(oldframe, frame, msg);
	}
	MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);

	if (client->state != CS_ZOMBIE) {
		int pad = Cvar_VariableIntegerValue("sv_padPackets");
		// Every symbol takes at least two bits: more could never fit, and the message has
		// overflowed long before.
		if (pad > MAX_MSGLEN * 4)
			pad = MAX_MSGLEN * 4;
		for (int i = 0; i < pad; i++)
			MSG_WriteByte(msg, svc_nop);
	}
}

void SV_UpdateServerCommandsToClient(client_t *client, msg_t *msg) {
	// Counted up from the acknowledgement, which the peer chose: one beyond the newest
	// command leaves nothing to send and must not wrap around.
	for (int i = client->reliableAcknowledge; i < client->reliableSequence;) {
		i++;
		MSG_WriteByte(msg, svc_serverCommand);
		MSG_WriteLong(msg, i);
		MSG_WriteString(msg, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
	}
	client->reliableSent = client->reliableSequence;
}

void SV_SendMessageToClient(msg_t *msg, client_t *client) {
	clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
	frame->messageSize = msg->cursize;
	frame->messageAcked = 0;
	frame->messageSent = svs.msgTime;
	SV_Netchan_Transmit(client, msg);
}

static bool SV_IsBot(const client_t *client) {
	return client->remoteAddress.type == NA_BOT || (client->gentity && (client->gentity->r.svFlags & SVF_BOT));
}

void SV_SendClientSnapshot(client_t *client) {
	SV_BuildClientSnapshot(client);
	// Bots read their snapshots through the game module; they have no channel.
	if (SV_IsBot(client))
		return;

	static byte msg_buf[MAX_MSGLEN];  // one message at a time, on the main thread
	msg_t msg;
	// The channel appends the end opcode (a Huffman symbol of at most 15 bits): the snapshot
	// itself may use all but two bytes, so that the end always fits.
	MSG_Init(&msg, msg_buf, sizeof(msg_buf) - 2);
	msg.allowoverflow = 1;
	MSG_WriteLong(&msg, client->lastClientCommand);
	SV_UpdateServerCommandsToClient(client, &msg);
	SV_WriteSnapshotToClient(client, &msg);
	if (msg.overflowed) {
		Com_WDPrintf("Msg overflowed for %s.\n", client->name);
		MSG_Clear(&msg);
	}
	msg.maxsize = (int)sizeof(msg_buf);
	msg.maxbits = msg.maxsize * 8;
	SV_SendMessageToClient(&msg, client);
}

// ---- The sending pass --------------------------------------------------------------------------------

void SV_SendClientMessages(void) {
	if (!svs.clients)
		return;
	svs.msgTime = Sys_Milliseconds();
	const float timeScale = com_timescale ? com_timescale->value : 1.0f;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *c = &svs.clients[i];
		if (c->state == CS_FREE)
			continue;
		if (c->downloadName[0])
			continue;  // the download pass sends to it instead
		if ((float)(svs.time - c->lastSnapshotTime) < (float)c->snapshotMsec * timeScale)
			continue;
		if (!c->netchan.unsentFragments && !c->netchan_start_queue && SV_RateMsec(c) <= 0) {
			SV_SendClientSnapshot(c);
			c->rateDelayed = 0;
			c->lastSnapshotTime = svs.time;
		} else {
			c->rateDelayed = 1;
		}
	}
}

// Snapshots in process, on maps the map writer makes: which entities each client's
// snapshot lists (server flags, clusters, areas behind a door, portals, the 256 limit,
// entities over more clusters than are stored), and the messages themselves, sent over
// the loopback and decoded with the engine's own readers as a client would: the layout,
// full and delta snapshots, removals, the zombie's empty snapshots, the shared storage's
// limits, an oversized snapshot, and the pacing by interval, rate and the channel.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cm_fixture.h"
#include "core/memory.h"
#include "server/server.h"

namespace {

using cmtest::MustLoad;
using cmtest::WriteMap;

// Two rooms, A (x 0..256) and B (x 272..528), behind a door's area portal; clusters 0 and
// 1 see each other. C, far away, is cluster 2 in A's area: connected, but not visible.
const std::string kRooms = std::string(cmtest::kTwoRoomsWalls) + R"(
region 0 0 0 256 256 128 cluster=0 area=0
region 272 0 0 528 256 128 cluster=1 area=1
region 600 0 0 700 100 100 cluster=2 area=0
see 0 1
)";
constexpr float kA[3] = {100, 100, 50}, kB[3] = {400, 100, 50}, kC[3] = {650, 50, 50};

sharedEntity_t g_ents[MAX_GENTITIES];
playerState_t g_ps[MAX_CLIENTS];
client_t g_clients[MAX_CLIENTS];

// One received server message, decoded.
struct Message {
	int sequence = 0;
	std::vector<byte> body;  // the bit-stream part, after the channel header
	int lastClientCommand = 0;
	std::vector<std::pair<int, std::string>> commands;
	bool snapshot = false;
	int serverTime = 0, delta = -1, flags = 0;
	std::vector<byte> areabits;
	playerState_t ps{};
	std::map<int, entityState_t> ents;
	std::vector<int> removed;
	bool ascending = true;  // entity numbers came in ascending order
	int nops = 0;
	bool eof = false;
};

// The client end of the loopback: its channel and the snapshots it decoded by sequence.
struct TestClient {
	netchan_t chan;
	std::map<int, Message> history;

	void Parse(msg_t *m, Message *out) {
		out->lastClientCommand = MSG_ReadLong(m);
		for (;;) {
			const int op = MSG_ReadByte(m);
			if (op == svc_EOF || op < 0) {
				out->eof = op == svc_EOF && m->bit <= m->cursize * 8;  // read, not run past the end
				return;
			}
			if (op == svc_nop) {
				out->nops++;
			} else if (op == svc_serverCommand) {
				const int seq = MSG_ReadLong(m);
				out->commands.emplace_back(seq, MSG_ReadString(m));
			} else if (op == svc_snapshot) {
				ParseSnapshot(m, out);
			} else {
				ADD_FAILURE() << "unexpected opcode " << op;
				return;
			}
		}
	}

	void ParseSnapshot(msg_t *m, Message *out) {
		out->snapshot = true;
		out->serverTime = MSG_ReadLong(m);
		out->delta = MSG_ReadByte(m);
		out->flags = MSG_ReadByte(m);
		const int areabytes = MSG_ReadByte(m);
		out->areabits.resize(areabytes);
		MSG_ReadData(m, out->areabits.data(), areabytes);
		const Message *base = nullptr;
		if (out->delta) {
			auto it = history.find(out->sequence - out->delta);
			if (it == history.end()) {
				ADD_FAILURE() << "delta from a message never received";
				return;
			}
			base = &it->second;
		}
		MSG_ReadDeltaPlayerstate(m, base ? &base->ps : nullptr, &out->ps);
		std::map<int, entityState_t> old;
		if (base)
			old = base->ents;
		int last = -1;
		for (;;) {
			const int num = MSG_ReadBits(m, GENTITYNUM_BITS);
			if (num == ENTITYNUM_NONE || m->readcount > m->cursize)
				break;
			out->ascending &= num > last;
			last = num;
			entityState_t to;
			auto it = old.find(num);
			if (it != old.end()) {
				MSG_ReadDeltaEntity(m, &it->second, &to, num);
				old.erase(it);
			} else {
				MSG_ReadDeltaEntity(m, &sv.svEntities[num].baseline, &to, num);
			}
			if (to.number == ENTITYNUM_NONE)
				out->removed.push_back(num);
			else
				out->ents[num] = to;
		}
		for (const auto &[num, state] : old)  // unchanged: not written at all
			out->ents[num] = state;
	}

	// Takes a packet when it belongs to this client's channel and completes a message.
	bool Offer(msg_t *m, Message *out) {
		if (!Netchan_Process(&chan, m))
			return false;
		*out = Message();
		out->sequence = chan.incomingSequence;
		out->body.assign(m->data + m->readcount, m->data + m->cursize);
		MSG_Bitstream(m);
		Parse(m, out);
		if (out->snapshot)
			history[out->sequence] = *out;
		return true;
	}

	// The next complete message on the loopback, or false when none waits.
	bool Receive(Message *out) {
		static byte buf[MAX_MSGLEN_BUF];
		msg_t m;
		netadr_t from;
		MSG_Init(&m, buf, sizeof(buf));
		while (NET_GetLoopPacket(NS_CLIENT, &from, &m))
			if (Offer(&m, out))
				return true;
		return false;
	}
};

// Several clients on the one loopback: each packet goes to the channel whose challenge it
// carries. Returns each client's last complete message of what was waiting.
std::vector<Message> Deliver(std::vector<TestClient> &clients) {
	static byte buf[MAX_MSGLEN_BUF];
	std::vector<Message> last(clients.size());
	msg_t m;
	netadr_t from;
	MSG_Init(&m, buf, sizeof(buf));
	while (NET_GetLoopPacket(NS_CLIENT, &from, &m))
		for (size_t i = 0; i < clients.size(); i++)
			if (clients[i].Offer(&m, &last[i]))
				break;
	return last;
}

class Snapshots : public testing::Test {
protected:
	TestClient client_;

	void TearDown() override {
		svs.clients = nullptr;
		sv.state = SS_DEAD;
		Cvar_Set("sv_padPackets", "0");
		Cvar_Set("developer", "0");
		Cvar_Set("sv_maxClients", "1");  // what the other server tests of this program expect
	}

	void Server(const std::string &name, const std::string &description, int maxClients) {
		cmtest::Root();
		sv_maxclients = Cvar_Get("sv_maxClients", "1", 0);
		Cvar_Set("sv_maxClients", va("%i", maxClients));
		sv_fps = Cvar_Get("sv_fps", "20", 0);
		Cvar_Get("sv_padPackets", "0", 0);
		// Each map is written once per run (the writer is a separate program).
		static std::map<std::string, std::string> written;
		if (!written.count(name))
			written[name] = WriteMap(name, description);
		MustLoad(written[name]);
		for (int i = 0; i < MAX_CONFIGSTRINGS; i++)
			if (sv.configstrings[i])
				Z_Free(sv.configstrings[i]);
		memset(&sv, 0, sizeof(sv));
		memset(g_ents, 0, sizeof(g_ents));
		memset(g_ps, 0, sizeof(g_ps));
		memset(g_clients, 0, sizeof(g_clients));
		sv.state = SS_GAME;
		sv.time = 5000;
		sv.gentities = g_ents;
		sv.gentitySize = sizeof(sharedEntity_t);
		sv.num_entities = MAX_GENTITIES;
		sv.gameClients = g_ps;
		sv.gameClientSize = sizeof(playerState_t);
		SV_ClearWorld();
		memset(&svs, 0, sizeof(svs));
		svs.initialized = 1;
		svs.time = 100000;
		svs.clients = g_clients;
		svs.numSnapshotEntities = MAX_SNAPSHOT_ENTITIES;
		svs.snapshotEntities =
		    (entityState_t *)Hunk_Alloc((int)sizeof(entityState_t) * MAX_SNAPSHOT_ENTITIES, h_high);
		SV_InitSnapshotStorage();
		Message stale;
		while (client_.Receive(&stale)) {
		}
	}

	sharedEntity_t *Ent(int num, const float *at, int flags = 0, int singleClient = 0) {
		sharedEntity_t *e = &g_ents[num];
		e->s.number = num;
		VectorSet(e->r.mins, -8, -8, -8);
		VectorSet(e->r.maxs, 8, 8, 8);
		VectorCopy(at, e->r.currentOrigin);
		VectorCopy(at, e->s.origin);
		VectorCopy(at, e->s.pos.trBase);
		e->r.svFlags = flags;
		e->r.singleClient = singleClient;
		SV_LinkEntity(e);
		return e;
	}

	// An active client standing at `at`; with loopback its messages reach client_.
	client_t *Client(int slot, const float *at, bool loopback = false) {
		client_t *cl = &svs.clients[slot];
		memset(cl, 0, sizeof(*cl));
		cl->state = CS_ACTIVE;
		Y_strncpyz(cl->name, va("player%i", slot), sizeof(cl->name));
		cl->gentity = Ent(slot, at);
		cl->snapshotMsec = 50;
		cl->lastSnapshotTime = svs.time - 9999;
		cl->deltaMessage = -1;
		cl->netchan_end_queue = &cl->netchan_start_queue;
		playerState_t *ps = &g_ps[slot];
		memset(ps, 0, sizeof(*ps));
		ps->clientNum = slot;
		ps->viewheight = 26;
		ps->commandTime = 4321;
		VectorCopy(at, ps->origin);
		if (loopback) {
			netadr_t adr{};
			adr.type = NA_LOOPBACK;
			cl->remoteAddress = adr;
			Netchan_Setup(NS_SERVER, &cl->netchan, &adr, 0, 0x1234, false);
			Netchan_Setup(NS_CLIENT, &client_.chan, &adr, 0, 0x1234, false);
			client_.history.clear();
		} else {
			cl->remoteAddress.type = NA_BOT;
		}
		return cl;
	}

	// A server frame's snapshot steps.
	// A server frame's snapshot steps.
	void Frame() {
		svs.time += 50;
		sv.time += 50;
		SV_IssueNewSnapshot();
		SV_SendClientMessages();
	}

	// The sending between frames: the rest of a message that went out in fragments.
	static void SendFragments(client_t *cl) {
		while (cl->netchan.unsentFragments)
			SV_Netchan_TransmitNextFragment(cl);
	}

	// The entity numbers in the snapshot the client was last built.
	static std::set<int> Seen(const client_t *cl) {
		const clientSnapshot_t *f = &cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
		std::set<int> nums;
		for (int i = 0; i < f->num_entities; i++)
			nums.insert(f->ents[i]->number);
		return nums;
	}

	// One snapshot for the slots given, as the first clients of a new server frame.
	static void Build(std::initializer_list<int> slots) {
		SV_IssueNewSnapshot();
		for (int s : slots)
			SV_BuildClientSnapshot(&svs.clients[s]);
	}

	Message MustReceive() {
		Message m;
		EXPECT_TRUE(client_.Receive(&m)) << "no message";
		return m;
	}
};

TEST_F(Snapshots, ServerFlagsAreasAndClustersChooseWhoSeesAnEntity) {
	Server("rooms", kRooms, 3);
	const float at1[3] = {40, 200, 30}, at2[3] = {200, 40, 30};
	Client(0, kA);
	Client(1, at1);
	Client(2, at2);
	struct Case {
		int num, flags, singleClient;
		const float *at;
		std::set<int> seenBy;
	} cases[] = {
	    {10, 0, 0, kA, {0, 1, 2}},
	    {11, 0x100, 1, kA, {1}},
	    {12, 0x100 | 0x800, 1, kA, {}},
	    {13, 0x800, 1, kA, {0, 2}},
	    {14, 0x2, 0x5, kA, {0, 2}},  // the client mask: clients 0 and 2
	    {15, 0x1, 0, kA, {}},
	    {16, 0x20, 0, kC, {0, 1, 2}},  // broadcast: whatever the client can see
	    {17, 0, 0, kC, {}},            // an area connected to A, a cluster A does not see
	    {18, 0, 0, kB, {}},            // a cluster A sees, behind the closed door
	    {19, 0x20 | 0x100, 2, kC, {2}},
	};
	for (const Case &c : cases)
		Ent(c.num, c.at, c.flags, c.singleClient);
	Build({0, 1, 2});
	for (int slot = 0; slot < 3; slot++) {
		SCOPED_TRACE(testing::Message() << "client " << slot);
		const std::set<int> seen = Seen(&svs.clients[slot]);
		for (int other = 0; other < 3; other++)
			EXPECT_EQ(seen.count(other), other == slot ? 0u : 1u) << "client entity " << other;
		for (const Case &c : cases)
			EXPECT_EQ(seen.count(c.num), c.seenBy.count(slot)) << "entity " << c.num;
		const clientSnapshot_t &f = svs.clients[slot].frames[0];
		EXPECT_EQ(f.areabytes, 1);
		EXPECT_EQ(f.areabits[0], 0xFE) << "only area 0 is visible (a set bit hides an area)";
		EXPECT_EQ(f.areabits[31], 0xFF);
	}
	// Shared storage holds each state once, clients point into it.
	EXPECT_EQ(svs.currFrame->count, 3 + 9);
	EXPECT_EQ(svs.clients[0].frames[0].frameNum, svs.currFrame->frameNum);

	// The door opens: room B's entity is seen, and area 1 is no longer hidden.
	CM_AdjustAreaPortalState(0, 1, true);
	Build({0});
	EXPECT_EQ(Seen(&svs.clients[0]).count(18), 1u);
	EXPECT_EQ(svs.clients[0].frames[0].areabits[0], 0xFC);
	CM_AdjustAreaPortalState(0, 1, false);
}

TEST_F(Snapshots, TheClientMaskLeavesOutClientsFrom32On) {
	Server("rooms", kRooms, 40);
	Client(3, kA);
	Client(35, kA);
	Ent(100, kA, SVF_CLIENTMASK, -1);  // every bit of the mask
	Ent(101, kA, SVF_CLIENTMASK, 1 << 3);
	bool raised = LF_RAISES_ERROR(Build({3, 35}));
	ASSERT_FALSE(raised) << Cvar_VariableString("com_errorMessage");
	EXPECT_EQ(Seen(&svs.clients[3]), (std::set<int>{35, 100, 101}));
	EXPECT_EQ(Seen(&svs.clients[35]), (std::set<int>{3}));
}

TEST_F(Snapshots, AtMost256EntitiesInEntityOrder) {
	Server("rooms", kRooms, 1);
	Client(0, kA);
	for (int i = 1; i <= 300; i++) {
		const float at[3] = {20.0f + (float)(i % 20) * 10, 20.0f + (float)(i / 20) * 12, 60};
		Ent(i, at);
	}
	Build({0});
	const clientSnapshot_t &f = svs.clients[0].frames[0];
	ASSERT_EQ(f.num_entities, 256);
	for (int i = 0; i < 256; i++)
		EXPECT_EQ(f.ents[i]->number, i + 1);
}

TEST_F(Snapshots, PortalsAreLookedThroughWithinTheirRange) {
	Server("rooms", kRooms, 1);
	client_t *cl = Client(0, kA);
	const float portalAt[3] = {200, 200, 60};
	Ent(21, kC);  // seen only through the portal
	sharedEntity_t *portal = Ent(25, portalAt, SVF_PORTAL);
	VectorCopy(kC, portal->s.origin2);
	Ent(30, kA);
	struct Case {
		int range;
		bool through;
	} cases[] = {{0, true}, {1000, true}, {100, false}};  // the eye is about 142 units away
	for (const Case &c : cases) {
		SCOPED_TRACE(c.range);
		portal->s.generic1 = c.range;
		Build({0});
		EXPECT_EQ(Seen(cl), c.through ? (std::set<int>{21, 25, 30}) : (std::set<int>{25, 30}));
		const clientSnapshot_t &f = cl->frames[0];
		for (int i = 1; i < f.num_entities; i++)
			EXPECT_LT(f.ents[i - 1]->number, f.ents[i]->number) << "sorted after the portal view";
	}

	// A portal into room B, behind the closed door: B's entity is seen through it, and the
	// area mask shows both rooms, the client's own and the one the portal looks into.
	Ent(40, kB);
	VectorCopy(kB, portal->s.origin2);
	portal->s.generic1 = 0;
	Build({0});
	EXPECT_EQ(Seen(cl), (std::set<int>{25, 30, 40}));
	EXPECT_EQ(cl->frames[0].areabits[0], 0xFC) << "areas 0 and 1 visible";
	SV_UnlinkEntity(&g_ents[40]);

	// A client's own view point through its self portal.
	portal->r.svFlags = 0;
	cl->gentity->r.svFlags = SVF_SELF_PORTAL2;
	VectorCopy(kC, cl->gentity->r.unused.origin2);
	Build({0});
	EXPECT_EQ(Seen(cl), (std::set<int>{21, 25, 30}));
}

TEST_F(Snapshots, EntitiesOverMoreClustersThanAreStored) {
	// A row of 20 cells, clusters 19..0 along x, all in one area; viewer cells 20 and 21
	// apart. A box query reaches the cells from high x to low, so the entity's stored
	// clusters run from 0 up, and cluster 18 is one it touches beyond them.
	std::string map = "brush -16 -16 -16 700 300 0\n";
	for (int i = 0; i < 20; i++)
		map += "region " + std::to_string(i * 32) + " 0 0 " + std::to_string(i * 32 + 32) + " 64 64 cluster=" +
		       std::to_string(19 - i) + " area=0\n";
	map += "region 0 100 0 64 164 64 cluster=20 area=0\n";
	map += "region 100 100 0 164 164 64 cluster=21 area=0\n";
	map += "see 20 18\n";
	Server("manycells", map.c_str(), 2);
	const float viewA[3] = {32, 132, 8}, viewB[3] = {132, 132, 8};
	Client(0, viewA);
	Client(1, viewB);
	g_ps[0].viewheight = g_ps[1].viewheight = 0;
	sharedEntity_t *e = &g_ents[50];
	e->s.number = 50;
	VectorSet(e->r.mins, 0, 0, 0);
	VectorSet(e->r.maxs, 632, 40, 40);
	VectorSet(e->r.currentOrigin, 4, 12, 12);
	SV_LinkEntity(e);
	const svEntity_t &se = sv.svEntities[50];
	ASSERT_EQ(se.numClusters, MAX_ENT_CLUSTERS);
	ASSERT_NE(se.lastCluster, 0);
	// Cluster 18 must lie beyond the stored ones for this case to mean anything.
	for (int i = 0; i < se.numClusters; i++)
		ASSERT_NE(se.clusternums[i], 18);
	ASSERT_LE(se.clusternums[se.numClusters - 1], 18);
	ASSERT_GE(se.lastCluster, 18);
	Build({0, 1});
	EXPECT_EQ(Seen(&svs.clients[0]).count(50), 1u) << "one of its overflow clusters is visible";
	EXPECT_EQ(Seen(&svs.clients[1]).count(50), 0u) << "none of its clusters is visible";
}

TEST_F(Snapshots, FullThenDeltaSnapshotsWithRemovalsOverTheLoopback) {
	Server("rooms", kRooms, 1);
	svs.snapFlagServerBit = 4;
	client_t *cl = Client(0, kA, true);
	cl->lastClientCommand = 77;
	Ent(10, kA);
	Ent(11, kA);
	Frame();
	const Message full = MustReceive();
	EXPECT_EQ(full.lastClientCommand, 77);
	EXPECT_TRUE(full.commands.empty());
	ASSERT_TRUE(full.snapshot);
	EXPECT_EQ(full.serverTime, sv.time);
	EXPECT_EQ(full.delta, 0) << "nothing acknowledged: a full snapshot";
	EXPECT_EQ(full.flags, 4);
	EXPECT_EQ(full.areabits, (std::vector<byte>{0xFE}));
	EXPECT_EQ(full.ps.commandTime, 4321);
	EXPECT_EQ(full.ps.clientNum, 0);
	EXPECT_EQ(full.ps.origin[0], kA[0]);
	EXPECT_EQ(full.ps.viewheight, 26);
	ASSERT_EQ(full.ents.size(), 2u);
	EXPECT_EQ(full.ents.at(10).origin[0], kA[0]);
	EXPECT_TRUE(full.ascending);
	EXPECT_EQ(full.nops, 0);
	EXPECT_TRUE(full.eof);
	const clientSnapshot_t &sentFrame = cl->frames[full.sequence & PACKET_MASK];
	EXPECT_GT(sentFrame.messageSize, 0);
	EXPECT_LE(sentFrame.messageSize, (int)full.body.size());
	EXPECT_EQ(sentFrame.messageSent, svs.msgTime);
	EXPECT_EQ(sentFrame.messageAcked, 0);

	// Acknowledged: the next ones are deltas from it, also when later ones are not.
	cl->deltaMessage = full.sequence;
	const float moved[3] = {120, 110, 50};
	VectorCopy(moved, g_ents[10].s.origin);
	SV_UnlinkEntity(&g_ents[11]);
	Ent(12, kA);
	SV_AddServerCommand(cl, "print \"hello\"");
	g_ps[0].commandTime = 5000;
	for (int n = 1; n <= 2; n++) {
		SCOPED_TRACE(n);
		Frame();
		const Message d = MustReceive();
		ASSERT_TRUE(d.snapshot);
		EXPECT_EQ(d.delta, n);
		EXPECT_EQ(d.commands, (std::vector<std::pair<int, std::string>>{{1, "print \"hello\""}}))
		    << "sent until acknowledged";
		EXPECT_EQ(d.ps.commandTime, 5000);
		EXPECT_EQ(d.ps.origin[0], kA[0]);
		EXPECT_EQ(d.removed, std::vector<int>{11});
		ASSERT_EQ(d.ents.size(), 2u);
		EXPECT_EQ(d.ents.at(10).origin[0], moved[0]);
		EXPECT_EQ(d.ents.at(12).origin[0], kA[0]);
	}
	EXPECT_EQ(cl->reliableSent, 1);

	// A delta base too old, or a client not yet in the game: full snapshots again.
	{
		Cvar_Set("developer", "1");
		lftest::PrintCapture capture;
		cl->netchan.outgoingSequence += 40;
		cl->deltaMessage = cl->netchan.outgoingSequence - 29;
		Frame();
		EXPECT_NE(capture.text().find("player0: Delta request from out of date packet."), std::string::npos);
	}
	EXPECT_EQ(MustReceive().delta, 0);
	cl->deltaMessage = cl->netchan.outgoingSequence - 1;
	cl->state = CS_PRIMED;
	Frame();
	const Message primed = MustReceive();
	EXPECT_EQ(primed.delta, 0);
	EXPECT_EQ(primed.flags, 4 | 2);
	EXPECT_EQ(primed.ents.size(), 2u);
}

// The clients share their delta bases (the server codes each entity's delta once and
// copies it) or not (one lags behind): every client decodes every moving entity exactly.
TEST_F(Snapshots, EveryClientDecodesItsDeltasWhenTheyAreShared) {
	Server("rooms", kRooms, 4);
	std::vector<TestClient> clients(4);
	netadr_t adr{};
	adr.type = NA_LOOPBACK;
	for (int i = 0; i < 4; i++) {
		const float at[3] = {40.0f + 40 * (float)i, 60, 30};
		client_t *cl = Client(i, at);
		cl->remoteAddress = adr;
		Netchan_Setup(NS_SERVER, &cl->netchan, &adr, 0, 0x100 + i, false);
		Netchan_Setup(NS_CLIENT, &clients[i].chan, &adr, 0, 0x100 + i, false);
	}
	for (int e = 10; e < 40; e++) {
		const float at[3] = {20.0f + (float)(e % 10) * 20, 120.0f + (float)(e / 10) * 20, 60};
		Ent(e, at);
	}
	for (int frame = 1; frame <= 6; frame++) {
		SCOPED_TRACE(frame);
		for (int e = 10; e < 40; e++) {
			g_ents[e].s.pos.trBase[0] = (float)(frame * 3 + e) + 0.25f;
			g_ents[e].s.pos.trTime = frame * 50;
			g_ents[e].s.frame = frame >= 3 ? e : 0;  // changes once: a lagging base must see it
		}
		if (frame == 4)
			SV_UnlinkEntity(&g_ents[12]);
		Frame();
		const std::vector<Message> got = Deliver(clients);
		for (int i = 0; i < 4; i++) {
			SCOPED_TRACE(i);
			const Message &m = got[i];
			ASSERT_TRUE(m.snapshot);
			EXPECT_EQ(m.delta, frame == 1 ? 0 : i == 3 && frame > 2 ? 2 : 1);
			for (int e = 10; e < 40; e++) {
				if (frame >= 4 && e == 12) {
					EXPECT_EQ(m.ents.count(12), 0u);
					continue;
				}
				ASSERT_EQ(m.ents.count(e), 1u) << e;
				EXPECT_EQ(m.ents.at(e).pos.trBase[0], g_ents[e].s.pos.trBase[0]) << e;
				EXPECT_EQ(m.ents.at(e).frame, g_ents[e].s.frame) << e;
			}
			// Clients 0-2 acknowledge at once; client 3 is a message behind.
			client_t *cl = &svs.clients[i];
			cl->deltaMessage = i == 3 && frame > 1 ? m.sequence - 1 : m.sequence;
		}
	}
}

TEST_F(Snapshots, SharedStorageReleasesOldFramesAndRunsOut) {
	Server("rooms", kRooms, 1);
	client_t *cl = Client(0, kA, true);
	for (int i = 1; i < 100; i++) {
		const float at[3] = {20.0f + (float)(i % 10) * 20, 20.0f + (float)(i / 10) * 20, 60};
		Ent(i, at);
	}
	// 250 records hold two frames of 100 entities: the third releases the first.
	svs.numSnapshotEntities = 250;
	SV_InitSnapshotStorage();
	Frame();
	SendFragments(cl);
	cl->deltaMessage = MustReceive().sequence;
	Frame();
	SendFragments(cl);
	EXPECT_EQ(MustReceive().delta, 1);
	{
		Cvar_Set("developer", "1");
		lftest::PrintCapture capture;
		Frame();
		SendFragments(cl);
		EXPECT_NE(capture.text().find("player0: Delta request from out of date frame."), std::string::npos);
	}
	const Message m = MustReceive();
	EXPECT_EQ(m.delta, 0);
	EXPECT_EQ(m.ents.size(), 99u);

	svs.numSnapshotEntities = 64;
	SV_InitSnapshotStorage();
	EXPECT_EQ(CM_ERROR_OF(Frame()), "Not enough snapshot storage: 64 < 100");
}

TEST_F(Snapshots, AZombieGetsEmptySnapshotsCarryingItsCommands) {
	Server("rooms", kRooms, 1);
	client_t *cl = Client(0, kA, true);
	Ent(10, kA);
	Cvar_Set("sv_padPackets", "3");
	Frame();
	const Message playing = MustReceive();
	EXPECT_EQ(playing.nops, 3);
	EXPECT_EQ(playing.ents.size(), 1u);

	SV_AddServerCommand(cl, "disconnect \"bye\"");
	cl->state = CS_ZOMBIE;
	cl->deltaMessage = playing.sequence;
	for (int n = 0; n < 2; n++) {
		Frame();
		const Message z = MustReceive();
		EXPECT_EQ(z.commands, (std::vector<std::pair<int, std::string>>{{1, "disconnect \"bye\""}}));
		EXPECT_EQ(z.delta, 0);
		EXPECT_EQ(z.flags, 2);
		EXPECT_TRUE(z.areabits.empty());
		EXPECT_TRUE(z.ents.empty());
		EXPECT_EQ(z.nops, 0);
		EXPECT_TRUE(z.eof);
		EXPECT_EQ(z.ps.commandTime, 0) << "an empty player state";
	}
}

TEST_F(Snapshots, AnAcknowledgementBeyondTheNewestCommandSendsNoCommands) {
	Server("rooms", kRooms, 1);
	client_t *cl = Client(0, kA, true);
	SV_AddServerCommand(cl, "print \"x\"");
	cl->reliableAcknowledge = 0x7fffffff;
	Frame();
	const Message m = MustReceive();
	EXPECT_TRUE(m.snapshot);
	EXPECT_TRUE(m.commands.empty());
}

// The largest snapshot that is not refused still leaves room for the end opcode.
TEST_F(Snapshots, TheLargestSnapshotSentStillEndsWithItsOpcode) {
	Server("rooms", kRooms, 1);
	client_t *cl = Client(0, kA, true);
	auto refused = [&](int pad) {
		Cvar_Set("sv_padPackets", va("%i", pad));
		lftest::PrintCapture capture;
		Frame();
		SendFragments(cl);
		Message m;
		while (client_.Receive(&m)) {
		}
		return capture.text().find("Msg overflowed for player0.") != std::string::npos;
	};
	int lo = 0, hi = 30000;  // lo is sent whole, hi is refused
	ASSERT_FALSE(refused(lo));
	ASSERT_TRUE(refused(hi));
	while (hi - lo > 1) {
		const int mid = (lo + hi) / 2;
		(refused(mid) ? hi : lo) = mid;
	}
	// The snapshot's own size moves by a few bits from frame to frame (its server time is
	// Huffman-coded), so try the paddings just below the limit, each a few times.
	for (int pad = lo - 8; pad <= lo + 1; pad++) {
		for (int n = 0; n < 3; n++) {
			Message m;
			Cvar_Set("sv_padPackets", va("%i", pad));
			lftest::PrintCapture capture;
			Frame();
			SendFragments(cl);
			ASSERT_TRUE(client_.Receive(&m));
			if (capture.text().find("Msg overflowed") != std::string::npos)
				continue;
			// Decoded again with nothing but zeros behind the message, so that only what
			// was sent can end it.
			std::vector<byte> padded(m.body);
			padded.resize(m.body.size() + 16, 0);
			msg_t r;
			MSG_Init(&r, padded.data(), (int)padded.size());
			r.cursize = (int)m.body.size();
			MSG_Bitstream(&r);
			Message again;
			client_.Parse(&r, &again);
			EXPECT_TRUE(again.snapshot);
			EXPECT_EQ(again.nops, pad);
			EXPECT_TRUE(again.eof) << "padding " << pad;
		}
	}
	Cvar_Set("sv_padPackets", "0");
}

TEST_F(Snapshots, AnOversizedSnapshotIsReplacedByAnEmptyMessage) {
	Server("rooms", kRooms, 1);
	client_t *cl = Client(0, kA, true);
	Cvar_Set("sv_padPackets", "30000");
	{
		lftest::PrintCapture capture;
		Frame();
		EXPECT_NE(capture.text().find("Msg overflowed for player0."), std::string::npos);
	}
	Message m;
	ASSERT_TRUE(client_.Receive(&m));
	byte body[16];
	ASSERT_LE(m.body.size(), sizeof(body));
	memcpy(body, m.body.data(), m.body.size());
	msg_t r;
	MSG_Init(&r, body, sizeof(body));
	r.cursize = (int)m.body.size();
	EXPECT_EQ(MSG_ReadByte(&r), svc_EOF) << "nothing but the end opcode";
	EXPECT_EQ(cl->state, CS_ACTIVE);
	Cvar_Set("sv_padPackets", "0");
	Frame();
	EXPECT_TRUE(MustReceive().snapshot);
}

TEST_F(Snapshots, IntervalRateAndChannelPaceTheSending) {
	Server("rooms", kRooms, 2);
	client_t *cl = Client(0, kA, true);
	const float botAt[3] = {30, 30, 30};
	client_t *bot = Client(1, botAt);  // built, never sent
	Ent(10, kA);
	Message m;

	cl->snapshotMsec = 100;
	std::vector<bool> sent;
	for (int i = 0; i < 4; i++) {
		Frame();
		sent.push_back(client_.Receive(&m));
	}
	EXPECT_EQ(sent, (std::vector<bool>{true, false, true, false}));
	EXPECT_EQ(bot->frames[0].frameNum, svs.currFrame->frameNum) << "the bot's snapshot is built";
	// The game module reads a bot's snapshot entities by index.
	for (int index = -1; index <= 2; index++) {
		intptr_t args[16] = {209, 1, index};
		EXPECT_EQ(SV_GameSystemCalls(args), index == 0 ? 0 : index == 1 ? 10 : -1) << index;
	}

	// timeScale 0.5 halves the interval.
	com_timescale = Cvar_Get("timeScale", "1", 0);
	Cvar_Set("timeScale", "0.5");
	Frame();
	EXPECT_TRUE(client_.Receive(&m));
	Frame();
	EXPECT_TRUE(client_.Receive(&m));
	Cvar_Set("timeScale", "1");
	cl->snapshotMsec = 50;

	struct Case {
		const char *what;
		void (*hold)(client_t *);
		void (*release)(client_t *);
		bool delayedFlag;  // the hold sets the rate-delayed flag
	} cases[] = {
	    {"rate",
	     [](client_t *c) {
		     c->rate = 1000;
		     c->netchan.lastSentSize = 1000000;
	     },
	     [](client_t *c) { c->rate = 0; }, true},
	    {"unsent fragments", [](client_t *c) { c->netchan.unsentFragments = true; },
	     [](client_t *c) { c->netchan.unsentFragments = false; }, true},
	    {"download", [](client_t *c) { Y_strncpyz(c->downloadName, "maps/x.bsp", sizeof(c->downloadName)); },
	     [](client_t *c) { c->downloadName[0] = '\0'; }, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		c.hold(cl);
		Frame();
		EXPECT_FALSE(client_.Receive(&m));
		EXPECT_EQ(cl->rateDelayed, c.delayedFlag ? 1 : 0);
		c.release(cl);
		Frame();
		ASSERT_TRUE(client_.Receive(&m));
		EXPECT_EQ(m.flags & 1, c.delayedFlag ? 1 : 0) << "the snapshot after a delay says so";
		EXPECT_EQ(cl->rateDelayed, 0);
	}
}

}  // namespace

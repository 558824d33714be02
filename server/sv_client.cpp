// sv_client.cpp: client slots. The connection handshake (the keyed challenge over time
// windows, "connect" with its refusals, slot choice and set-up), the settings a slot
// takes from its userinfo, the gamestate, entering the game and dropping; then what
// arrives from a connected client: the sequenced packet's slot, the client message
// (acknowledgements, reliable client commands, user moves), the built-in client commands
// with their flood limits, the pure check. The bot slots the game module allocates (bots
// never use the network) are in sv_bot.cpp.
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/memory.h"
#include "filesystem/files.h"
#include "network/msg.h"
#include "network/net.h"
#include "platform/sys.h"
#include "server/server.h"
#include "server/sv_country.h"
#include "shared/md5.h"
#include "shared/y_info.h"

// A challenge is valid in the window it was issued in and in the next one: between 10 and
// 20 seconds of server time, long enough for a slow client, short enough that a captured
// challenge soon stops working.
static constexpr int CHALLENGE_WINDOW_MSEC = 10000;
// The highest rate a remote client gets when sv_maxRate leaves it open (the cvar's range).
static constexpr int SV_MAX_REMOTE_RATE = 60000;
// This floor is applied last in SV_UserinfoChanged, so it wins over the cvars: with sv_maxRate 500
// a remote client still gets 1000.
static constexpr int SV_MIN_REMOTE_RATE = 1000;

int (*sv_challengeTime)(void);  // null: svs.time (a test seam)

static int SV_ChallengeTime(void) {
	return sv_challengeTime ? sv_challengeTime() : svs.time;
}

// ---- Challenges -----------------------------------------------------------------------------------

void SV_InitChallenger(void) {
	// Has to run before the first challenge is made, since SV_ChallengeForWindow hashes through
	// the same MD5 module.
	Com_MD5Init();
}

// The low 31 bits are a hash over address and window, the top bit is the window's parity. Window 7
// gives a negative int, window 8 a non-negative one. Nothing is stored per client, because the
// value can be computed again when it comes back.
int SV_ChallengeForWindow(const netadr_t *from, unsigned window) {
	const unsigned hash = Com_MD5Addr(from, window) & 0x7fffffffu;
	return (int)(hash | (window & 1u) << 31);
}

// The window is the time divided by the window length: at 25000 ms it is window 2, which lasts
// until 29999.
int SV_CurrentChallenge(const netadr_t *from) {
	return SV_ChallengeForWindow(from, (unsigned)SV_ChallengeTime() / CHALLENGE_WINDOW_MSEC);
}

// Recomputes the challenge instead of looking it up. At 25000 ms (window 2, parity 0) a challenge
// from 15000 ms carries parity 1, so the window steps back to 1 and the hashes agree. One from
// window 0 also has parity 0, is compared with window 2 and fails.
bool SV_ChallengeValid(const netadr_t *from, int challenge) {
	unsigned window = (unsigned)SV_ChallengeTime() / CHALLENGE_WINDOW_MSEC;
	// The window bit tells which of the two accepted windows the challenge claims.
	if ((window & 1u) != ((unsigned)challenge >> 31))
		window--;
	return SV_ChallengeForWindow(from, window) == challenge;
}

void SV_GetChallenge(const netadr_t *from) {
	// A listen server in single player gives no challenge, so remote clients can't get as far as a
	// connect.
	if (!com_dedicatedProgram &&
	    (sv_gametype->integer == 2 || Cvar_VariableIntegerValue("ui_singlePlayerActive")))
		return;
	if (SVC_RateLimitAddress(from, 10, 1000)) {
		Com_DPrintf("SV_GetChallenge: rate limit from %s exceeded, dropping request\n", NET_AdrToString(from));
		return;
	}
	const int challenge = SV_CurrentChallenge(from);
	// A client that sends a number of its own gets it back together with the protocol version, and
	// can match the reply to its request. atoi reduces the echo to an integer. A request without a
	// number gets the short form.
	if (Cmd_Argc() < 2)
		NET_OutOfBandPrint(NS_SERVER, from, "challengeResponse %i", challenge);
	else
		NET_OutOfBandPrint(NS_SERVER, from, "challengeResponse %i %i %i", challenge, atoi(Cmd_Argv(1)),
		                   PROTOCOL_VERSION);
}

// ---- Connecting -----------------------------------------------------------------------------------

// A refusal whose printed reply shares the server-wide limit: the refusal holds either way,
// only the reply may be left out.
static void SV_RefuseLimited(const netadr_t *from, const char *text) {
	if (SVC_RateLimit(&connectLeakyBucket, 10, 200))
		return;
	NET_OutOfBandPrint(NS_SERVER, from, "%s", text);
}

// Compared in time that does not depend on where the texts differ.
static bool SV_SecretMatches(const char *secret, const char *guess) {
	const size_t secretLength = strlen(secret), guessLength = strlen(guess);
	// An unset password matches nothing, not even an empty guess, so the private slots don't open
	// to everybody.
	if (!secretLength)
		return false;
	// Differences are collected with OR and the loop always runs over the whole guess. For "abc"
	// against "abd" only the last pair differs, 0x63 ^ 0x64 = 7, and diff stays nonzero. Past the
	// end of the secret 0 is used, so no index leaves the string.
	unsigned diff = secretLength != guessLength;
	for (size_t i = 0; i < guessLength; i++)
		diff |= (unsigned char)guess[i] ^ (unsigned char)(i < secretLength ? secret[i] : 0);
	return diff == 0;
}

// Compares addresses without the port, so several clients behind one address add up. A slot counts
// only after its first accepted message: SV_ExecuteClientMessage clears justConnected.
static int SV_CountConnectedFrom(const netadr_t *from) {
	int count = 0;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		const client_t *cl = &svs.clients[i];
		if (cl->remoteAddress.type == NA_BOT || cl->state < CS_CONNECTED || cl->justConnected)
			continue;
		if (NET_CompareBaseAdr(from, &cl->netchan.remoteAddress))
			count++;
	}
	return count;
}

// The slot a connect takes, or null when the connect was refused (the reply is sent here).
static client_t *SV_ChooseSlot(const netadr_t *from, int yport, const char *userinfo) {
	// The first search ignores the slot's state. A free slot that still holds this address is
	// found too, and may be handed out again further down.
	const int count = sv_maxclients->integer;
	client_t *sameAddress = nullptr;
	for (int i = 0; i < count; i++) {
		if (NET_CompareAdr(from, &svs.clients[i].netchan.remoteAddress)) {
			sameAddress = &svs.clients[i];
			break;
		}
	}
	if (sameAddress) {
		// The cvar is in seconds, the clock in milliseconds. The wait is rounded up: limit 3000
		// and since 1500 give (1500 + 999) / 1000 = 2 seconds. A negative difference, from a clock
		// that was set back, doesn't block the connect.
		const int limit = Cvar_VariableIntegerValue("sv_reconnectLimit") * 1000;
		const int since = svs.time - sameAddress->lastConnectTime;
		if (since >= 0 && since < limit) {
			const int seconds = (limit - since + 999) / 1000;
			Com_DPrintf("%s:reconnect rejected : too soon\n", NET_AdrToString(from));
			SV_RefuseLimited(from, va("print\nReconnecting, please wait %i second%s.\n", seconds,
			                          seconds == 1 ? "" : "s"));
			return nullptr;
		}
		for (int i = 0; i < count; i++) {
			client_t *cl = &svs.clients[i];
			if (cl->state == CS_FREE || cl->remoteAddress.type == NA_BOT)
				continue;
			// Address, port and yport all match, so this is the same client connecting again. It
			// keeps its slot even when the server is full or the slot is a private one.
			if (NET_CompareAdr(from, &cl->netchan.remoteAddress) && cl->netchan.yport == yport) {
				Com_Printf("%s:reconnect\n", NET_AdrToString(from));
				// The old connection ends properly before its slot is reused: its send
				// queue, download and the game's record of it go now.
				if (cl->state >= CS_CONNECTED)
					SV_DropClient(cl, nullptr);
				// Also needed for a slot that skipped the drop, since it may still hold a queue or
				// a download.
				SV_FreeClient(cl);
				return cl;
			}
		}
	}

	const char *password = Info_ValueForKey(userinfo, "password");
	// The first sv_privateClients slots are reserved. With 2 reserved, a client without the
	// password is searched a slot from index 2 on, one with it from index 0.
	const int startIndex =
	    SV_SecretMatches(Cvar_VariableString("sv_privatePassword"), password) ? 0
	                                                                          : Cvar_VariableIntegerValue("sv_privateClients");
	if (sameAddress && sameAddress - svs.clients >= startIndex && sameAddress->state == CS_FREE) {
		Com_Printf("%s: reuse slot %i\n", NET_AdrToString(from), (int)(sameAddress - svs.clients));
		return sameAddress;
	}
	client_t *best = nullptr;
	for (int i = startIndex; i < count; i++) {
		client_t *cl = &svs.clients[i];
		if (cl->state != CS_FREE)
			continue;
		// Picks the slot that has been free the longest: of disconnect times 5000 and 3000 the
		// second wins. Recently left slots stay untouched as long as possible. On a tie the lower
		// slot is kept.
		if (!best || cl->lastDisconnectTime - best->lastDisconnectTime < 0)
			best = cl;
	}
	if (best)
		return best;

	// Slots of clients that have just been dropped are not CS_FREE yet, so they still count as
	// taken here.
	if (from->type != NA_LOOPBACK) {
		NET_OutOfBandPrint(NS_SERVER, from, "print\nServer is full.\n");
		Com_DPrintf("Rejected a connection.\n");
		return nullptr;
	}
	// The listen server's own client takes the last slot from a bot, never from a human.
	for (int i = startIndex; i < count; i++)
		if (svs.clients[i].remoteAddress.type != NA_BOT)
			Com_Error(ERR_DROP, "server is full on local connect");
	// The loop above has found only bots. Dropping a bot sets its slot to CS_FREE at once, so it
	// can be returned straight away.
	client_t *last = &svs.clients[count - 1];
	SV_DropClient(last, "only bots on server");
	return last;
}

// Works from cheap checks to lasting changes. Up to SV_ChooseSlot a refusal touches no slot; after
// it the slot is cleared, filled, and offered to the game module. Only when the game agrees does
// the state become CS_CONNECTED, so an earlier return leaves the slot unclaimed.
void SV_DirectConnect(const netadr_t *from) {
	Com_DPrintf("SVC_DirectConnect()\n");
	if (SVC_RateLimitAddress(from, 10, 1000)) {
		Com_DPrintf("SV_DirectConnect: rate limit from %s exceeded, dropping request\n", NET_AdrToString(from));
		return;
	}
	if (SV_CountConnectedFrom(from) >= Cvar_VariableIntegerValue("sv_maxClientsPerIP")) {
		SV_RefuseLimited(from, "print\nToo many connections.\n");
		return;
	}

	// A copy of its own, because keys are removed and added below.
	char userinfo[MAX_INFO_STRING];
	Y_strncpyz(userinfo, Cmd_Argv(1), sizeof(userinfo));

	const char *challengeText = Info_ValueForKey(userinfo, "challenge");
	if (!challengeText[0]) {
		SV_RefuseLimited(from, "print\nMissing challenge in userinfo.\n");
		return;
	}
	const int challenge = atoi(challengeText);
	// The loopback client must send a challenge as well, but its value is not checked, only
	// stored.
	if (from->type != NA_LOOPBACK && !SV_ChallengeValid(from, challenge)) {
		SV_RefuseLimited(from, "print\nIncorrect challenge, please reconnect.\n");
		return;
	}

	const char *protocolText = Info_ValueForKey(userinfo, "protocol");
	if (!protocolText[0]) {
		SV_RefuseLimited(from, "print\nMissing protocol in userinfo.\n");
		return;
	}
	const int protocol = atoi(protocolText);
	bool legacy;
	if (protocol == PROTOCOL_LEGACY_VERSION) {
		legacy = true;
	} else if (protocol == PROTOCOL_VERSION) {
		legacy = false;
	} else {
		SV_RefuseLimited(from, va("print\nServer uses protocol version %i (yours is %i).\n", PROTOCOL_VERSION, protocol));
		Com_DPrintf("    rejected connect from version %i\n", protocol);
		return;
	}

	const char *yportText = Info_ValueForKey(userinfo, "yport");
	if (!yportText[0]) {
		SV_RefuseLimited(from, "print\nMissing yport in userinfo.\n");
		return;
	}
	const int yport = atoi(yportText);
	// Has to be read before the "client" key is removed below. Legacy clients never get long
	// commands, whatever they send.
	const bool longCommands = !legacy && Info_ValueForKey(userinfo, "client")[0];

	// These keys only serve the handshake and should not reach the filters or the game module.
	// Removing them also makes room for the keys the server adds.
	Info_RemoveKey(userinfo, "challenge");
	Info_RemoveKey(userinfo, "yport");
	Info_RemoveKey(userinfo, "protocol");
	Info_RemoveKey(userinfo, "client");
	// The server writes the address itself, so an "ip" sent by the client doesn't survive. A
	// userinfo with no room left for it is refused.
	if (!Info_SetValueForKey_s(userinfo, sizeof(userinfo), "ip",
	                           from->type == NA_LOOPBACK ? "localhost" : NET_AdrToString(from))) {
		SV_RefuseLimited(from, "print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n");
		return;
	}

	const bool countries = Cvar_VariableIntegerValue("sv_clientTLD") != 0;
	// Room for two letters and the terminator. The text stays empty when countries are off, and
	// the slot then stores an empty one.
	char tld[3] = "";
	if (countries) {
		Y_strncpyz(tld, SV_AddressTLD(from), sizeof(tld));
		Info_SetValueForKey_s(userinfo, sizeof(userinfo), "tld", tld);
	}

	// An empty text means no filter objected. The filters run before a slot is chosen, so a
	// rejected client can't push out anyone.
	const char *reason = SV_RunFilters(userinfo, from);
	if (reason[0]) {
		NET_OutOfBandPrint(NS_SERVER, from, "print\n%s\n", reason);
		Com_DPrintf("Engine rejected a connection: %s.\n", reason);
		return;
	}
	// Reached only by a request that passed the checks above; the numbers are the ones it was
	// charged with at the top.
	SVC_RateRestoreBurstAddress(from, 10, 1000);

	client_t *cl = SV_ChooseSlot(from, yport, userinfo);
	if (!cl)
		return;
	const int clientNum = (int)(cl - svs.clients);

	SV_FreeClient(cl);  // nothing a former occupant left may outlive the clearing
	memset(cl, 0, sizeof(*cl));
	// The end pointer refers to the slot's own start pointer, which is how an empty queue looks.
	// It has to be set after the memset and is only valid for this slot's address.
	cl->netchan_end_queue = &cl->netchan_start_queue;
	cl->challenge = challenge;
	cl->legacyProtocol = legacy;
	cl->remoteAddress = *from;
	Netchan_Setup(NS_SERVER, &cl->netchan, from, yport, challenge, legacy);
	Y_strncpyz(cl->userinfo, userinfo, sizeof(cl->userinfo));
	cl->longCommands = longCommands;
	Y_strncpyz(cl->tld, tld, sizeof(cl->tld));
	cl->country = SV_CountryName(tld);

	// Needs the channel, userinfo and tld set above. The filters have already run, hence the
	// false.
	SV_UserinfoChanged(cl, true, false);
	// SV_UserinfoChanged returns nothing, and it can't drop a slot that isn't connected yet. A
	// missing "ip" is the sign that the userinfo overflowed.
	if (!Info_ValueForKey(cl->userinfo, "ip")[0]) {
		SV_RefuseLimited(from, "print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n");
		return;
	}

	static int savedSequences[MAX_CLIENTS];
	// Each client's command sequence is noted before the game call, which may queue commands of
	// its own. SV_AnnounceCountry gets the values from before.
	if (countries)
		for (int i = 0; i < sv_maxclients->integer; i++)
			savedSequences[i] = svs.clients[i].reliableSequence;

	// Asks the game module to admit the client: null means yes, otherwise it is a reference to the
	// refusal text in the module's memory. That text is copied before it is used.
	const char *denied = (const char *)GVM_ArgPtr(VM_Call(gvm, 3, 2, clientNum, 1, 0));
	if (denied) {
		char text[MAX_STRING_CHARS];
		Y_strncpyz(text, denied, sizeof(text));
		NET_OutOfBandPrint(NS_SERVER, from, "print\n%s\n", text);
		Com_DPrintf("Game rejected a connection: %s.\n", text);
		return;
	}
	if (countries)
		SV_AnnounceCountry(cl, savedSequences);

	NET_OutOfBandPrint(NS_SERVER, from, "connectResponse %d", challenge);
	Com_DPrintf("Going from CS_FREE to CS_CONNECTED for %s\n", cl->name);
	cl->state = CS_CONNECTED;
	cl->lastPacketTime = svs.time;
	cl->lastConnectTime = svs.time;
	cl->lastDisconnectTime = svs.time;
	// Makes the first snapshot due at once: the interval set in SV_UserinfoChanged is at most 1000
	// ms, far below 9999.
	cl->lastSnapshotTime = svs.time - 9999;
	SVC_RateRestoreToxicAddress(from, 10, 1000);
	cl->justConnected = 1;
	// With -1, even an acknowledgement of message 0 is higher, so the client's first message makes
	// SV_ExecuteClientMessage send the gamestate.
	cl->gamestateMessageNum = -1;

	int connected = 0;
	for (int i = 0; i < sv_maxclients->integer; i++)
		if (svs.clients[i].state >= CS_CONNECTED)
			connected++;
	// The first player and the last free slot are the changes worth reporting immediately; other
	// joins wait for the regular heartbeat.
	if (connected == sv_maxclients->integer || connected == 1)
		svs.nextHeartbeatTime = svs.time;
}

// ---- Settings from the userinfo ------------------------------------------------------------------------

void SV_UserinfoChanged(client_t *cl, bool updateUserinfo, bool runFilters) {
	// A bot has no connection to limit, so its userinfo is not read for rate or snaps, and it gets
	// a snapshot every server frame: sv_fps 20 gives 50 ms.
	if (cl->remoteAddress.type == NA_BOT) {
		cl->lastSnapshotTime = svs.time - 9999;
		cl->rate = 0;
		cl->snapshotMsec = 1000 / sv_fps->integer;
		return;
	}

	const bool loopback = cl->netchan.remoteAddress.type == NA_LOOPBACK;
	// Unlimited only where the server itself decides the client is local.
	if (loopback || (cl->netchan.isLANAddress && com_dedicated->integer != 2 &&
	                 Cvar_VariableIntegerValue("sv_lanForceRate"))) {
		cl->rate = 0;
	} else {
		const char *rate = Info_ValueForKey(cl->userinfo, "rate");
		// Missing means 10000. The ceiling comes first, then sv_minRate, then the fixed floor, so
		// a later limit wins over an earlier one. A wish of 90000 becomes 60000 with sv_maxRate 0,
		// and 25000 with sv_maxRate 25000.
		int value = rate[0] ? atoi(rate) : 10000;
		const int maxRate = Cvar_VariableIntegerValue("sv_maxRate");
		const int minRate = Cvar_VariableIntegerValue("sv_minRate");
		const int ceiling = maxRate > 0 ? maxRate : SV_MAX_REMOTE_RATE;
		if (value > ceiling)
			value = ceiling;
		if (minRate > 0 && value < minRate)
			value = minRate;
		if (value < SV_MIN_REMOTE_RATE)
			value = SV_MIN_REMOTE_RATE;
		cl->rate = value;
	}

	const char *snaps = Info_ValueForKey(cl->userinfo, "snaps");
	// No client gets more snapshots than the server has frames: snaps 30 at sv_fps 20 becomes 20,
	// an interval of 50 ms. Zero, negative or unreadable values give one snapshot a second and
	// avoid the division by zero.
	int wanted = (loopback || !snaps[0]) ? sv_fps->integer : atoi(snaps);
	if (wanted > sv_fps->integer)
		wanted = sv_fps->integer;
	const int interval = wanted > 0 ? 1000 / wanted : 1000;
	// Only a real change makes a snapshot due at once, so repeated userinfo updates bring no extra
	// ones.
	if (interval != cl->snapshotMsec) {
		cl->snapshotMsec = interval;
		cl->lastSnapshotTime = svs.time - 9999;
	}

	// Without updateUserinfo only rate and snapshot interval are worked out again; name, keys and
	// filters stay as they are.
	if (!updateUserinfo)
		return;

	char name[MAX_INFO_STRING];
	Y_strncpyz(name, Info_ValueForKey(cl->userinfo, "name"), sizeof(name));
	// For such a game module the shortened name is written back to the userinfo as well, so the
	// module reads the same name as the slot holds.
	if (gvm && gvm->forceDataMask && strlen(name) >= sizeof(cl->name)) {
		name[sizeof(cl->name) - 1] = '\0';
		Info_SetValueForKey_s(cl->userinfo, sizeof(cl->userinfo), "name", name);
	}
	Y_strncpyz(cl->name, name, sizeof(cl->name));

	const char *handicap = Info_ValueForKey(cl->userinfo, "handicap");
	if (handicap[0]) {
		const int h = atoi(handicap);
		// Out of range or more than four characters becomes 100: "0", "101" and "00050" all do. A
		// missing key is left missing.
		if (h < 1 || h > 100 || strlen(handicap) > 4)
			Info_SetValueForKey_s(cl->userinfo, sizeof(cl->userinfo), "handicap", "100");
	}

	// A userinfo command replaces the whole string, including keys the server had added, so ip and
	// tld are written again each time.
	const char *ip = loopback ? "localhost" : NET_AdrToString(&cl->netchan.remoteAddress);
	if (!Info_SetValueForKey_s(cl->userinfo, sizeof(cl->userinfo), "ip", ip)) {
		// A slot still being set up by a connect has nothing to drop: the connect refuses.
		if (cl->state >= CS_CONNECTED)
			SV_DropClient(cl, "userinfo string length exceeded");
		return;
	}
	Info_SetValueForKey_s(cl->userinfo, sizeof(cl->userinfo), "tld", cl->tld);

	if (runFilters) {
		// A changed userinfo, such as a new name, can match a filter that the connect passed.
		const char *reason = SV_RunFilters(cl->userinfo, &cl->netchan.remoteAddress);
		if (reason[0])
			SV_DropClient(cl, reason);
	}
}

// ---- The gamestate and entering the game -------------------------------------------------------------

void SV_SendClientGameState(client_t *client) {
	// Static because of its size. It is shared by all calls, so the message must be handed on
	// before the next gamestate is built.
	static byte msgBuffer[MAX_MSGLEN];
	static const entityState_t nullstate = {};
	Com_DPrintf("SV_SendClientGameState() for %s\n", client->name);
	if (client->state != CS_PRIMED)
		Com_DPrintf("Going from CS_CONNECTED to CS_PRIMED for %s\n", client->name);
	const int clientNum = (int)(client - svs.clients);
	client->state = CS_PRIMED;
	// The answer to the pure check belongs to one gamestate; after a new one the client has to
	// send "cp" again.
	client->pureAuthentic = 0;
	client->gotCP = 0;
	client->gentity = SV_GentityNum(clientNum);
	// The number this message will go out with. If the client acknowledges a later message and
	// still isn't active, it missed the gamestate, and SV_ExecuteClientMessage sends it again.
	client->gamestateMessageNum = client->netchan.outgoingSequence;

	msg_t msg;
	MSG_Init(&msg, msgBuffer, sizeof(msgBuffer));
	MSG_WriteLong(&msg, client->lastClientCommand);
	// Pending commands must come before the gamestate: it carries reliableSequence, and the client
	// continues counting from there, so commands left out now would be skipped.
	SV_UpdateServerCommandsToClient(client, &msg);
	MSG_WriteByte(&msg, svc_gamestate);
	MSG_WriteLong(&msg, client->reliableSequence);
	// Empty strings are left out. The index goes with each string, so the client can tell where
	// the gaps are.
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
		if (!sv.configstrings[i] || !sv.configstrings[i][0])
			continue;
		MSG_WriteByte(&msg, svc_configstring);
		MSG_WriteShort(&msg, i);
		MSG_WriteBigString(&msg, sv.configstrings[i]);
	}
	for (int i = 0; i < MAX_GENTITIES; i++) {
		// Baselines are written as a difference from an all-zero entity, which both sides know
		// without having exchanged anything.
		if (!sv.baselineUsed[i])
			continue;
		MSG_WriteByte(&msg, svc_baseline);
		MSG_WriteDeltaEntity(&msg, &nullstate, &sv.svEntities[i].baseline, true);
	}
	MSG_WriteByte(&msg, svc_EOF);
	MSG_WriteLong(&msg, clientNum);
	// The client needs this feed for its pure answer and for the key of its moves in SV_UserMove.
	MSG_WriteLong(&msg, sv.checksumFeed);

	// The channel appends one more byte: a message that leaves no room for it is too big.
	if (msg.overflowed || msg.cursize >= msg.maxsize) {
		if (client->netchan.remoteAddress.type == NA_LOOPBACK)
			Com_Error(ERR_DROP, "gamestate overflow");
		NET_OutOfBandPrint(NS_SERVER, &client->netchan.remoteAddress, "print\n^1SERVER ERROR: gamestate overflow\n");
		SV_DropClient(client, "gamestate overflow");
		return;
	}
	SV_SendMessageToClient(&msg, client);
}

// ---- Dropping -----------------------------------------------------------------------------------------

void SV_FreeClient(client_t *client) {
	// A memset of the slot would lose what these two release, so SV_DirectConnect calls this
	// before clearing. The slot's state is not changed here.
	SV_Netchan_FreeQueue(client);
	SV_CloseDownload(client);
}

void SV_DropClient(client_t *drop, const char *reason) {
	// Dropping twice does nothing, so callers needn't check whether an earlier step has already
	// dropped the client.
	if (drop->state == CS_ZOMBIE)
		return;
	const bool isBot = drop->remoteAddress.type == NA_BOT;
	char name[sizeof(drop->name)];
	Y_strncpyz(name, drop->name, sizeof(name));
	SV_FreeClient(drop);
	const int clientNum = (int)(drop - svs.clients);
	// With a reason all clients are told, the game module is informed, and last the client itself
	// gets its disconnect command. Without one only the game module hears of it, which is how
	// SV_ChooseSlot replaces a connection quietly.
	if (reason) {
		SV_SendServerCommand(nullptr, "print \"%s^7 %s\n\"", name, reason);
		if (gvm)
			VM_Call(gvm, 1, 5, clientNum);
		SV_SendServerCommand(drop, "disconnect \"%s\"", reason);
	} else if (gvm) {
		VM_Call(gvm, 1, 5, clientNum);
	}
	drop->userinfo[0] = '\0';
	drop->justConnected = 0;
	drop->lastDisconnectTime = svs.time;
	// A bot has no remote side, so its slot is free at once. Any other client becomes a zombie
	// first: the slot isn't handed to a newcomer yet, and SV_SequencedPacket still recognises late
	// packets and ignores them.
	if (isBot) {
		SV_BotFreeClient(clientNum);
		drop->state = CS_FREE;
	} else {
		Com_DPrintf("Going to CS_ZOMBIE for %s\n", name);
		drop->state = CS_ZOMBIE;
	}
	if (reason) {
		bool any = false;
		for (int i = 0; i < sv_maxclients->integer; i++)
			if (svs.clients[i].state >= CS_CONNECTED)
				any = true;
		// The server has just become empty, so the next heartbeat is due now.
		if (!any)
			svs.nextHeartbeatTime = svs.time;
	}
}

// Reached from SV_UserMove with the first move after a gamestate, and from map_restart with the
// last move or null. The slot is fully set up before the final call lets the game module spawn the
// player.
void SV_ClientEnterWorld(client_t *client, const usercmd_t *cmd) {
	Com_DPrintf("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
	client->state = CS_ACTIVE;
	SV_UpdateConfigstrings(client);
	const int clientNum = (int)(client - svs.clients);
	sharedEntity_t *ent = SV_GentityNum(clientNum);
	ent->s.number = clientNum;
	client->gentity = ent;
	// No earlier snapshot can serve as a base here, so the next one is sent complete.
	client->deltaMessage = -1;
	client->lastSnapshotTime = svs.time - 9999;
	if (cmd)
		client->lastUsercmd = *cmd;
	else
		memset(&client->lastUsercmd, 0, sizeof(client->lastUsercmd));
	VM_Call(gvm, 1, 3, clientNum);
}

void SV_ClientThink(client_t *cl, const usercmd_t *cmd) {
	// The move is stored even when the client isn't active; only the game call depends on the
	// state.
	cl->lastUsercmd = *cmd;
	if (cl->state != CS_ACTIVE)
		return;
	VM_Call(gvm, 1, 7, (int)(cl - svs.clients));
}

// ---- Built-in client commands ----------------------------------------------------------------------

static void SV_UpdateUserinfo_f(client_t *cl) {
	const char *info = Cmd_Argv(1);
	if (Cmd_Argc() != 2 || !info[0])
		return;
	Y_strncpyz(cl->userinfo, info, sizeof(cl->userinfo));
	SV_UserinfoChanged(cl, true, true);
	// SV_UserinfoChanged may have dropped the client through a filter or an overflow; then the
	// game module must not be told of new settings.
	if (cl->state >= CS_CONNECTED)
		VM_Call(gvm, 1, 4, (int)(cl - svs.clients));
}

static void SV_Disconnect_f(client_t *cl) {
	SV_DropClient(cl, "disconnected");
}

static void SV_ResetPureClient_f(client_t *cl) {
	// Withdraws the earlier pure answer. On a pure server a new "cp" has to arrive before the next
	// move, since SV_UserMove drops an active client without a valid one.
	cl->pureAuthentic = 0;
	cl->gotCP = 0;
}

// The checks of a "cp" answer; -1 when it is outdated and changes nothing.
static int SV_PureAnswerValid(void) {
	int cgameSum, uiSum;
	// Yields the checksums of the paks in which the server finds the two modules; the client has
	// to name the same ones.
	if (!FS_FileIsInPAK("vm/cgame.yvm", &cgameSum, nullptr) || !FS_FileIsInPAK("vm/ui.yvm", &uiSum, nullptr))
		return 0;
	if (Cmd_Argc() < 2)
		return 0;
	// The answer belongs to an older server id and says nothing about the current paks, so it is
	// neither accepted nor punished.
	if (atoi(Cmd_Argv(1)) < sv.checksumFeedServerId)
		return -1;
	int argc = Cmd_Argc();
	// The order is cp, server id, cgame sum, ui sum, "@", the pak sums, total. Six words are the
	// minimum, with no pak sums at all. In "cp 5 11 22 @ 33 44 T" argc is 8, count is 2 and T is
	// word 7.
	if (argc < 6)
		return 0;
	// Keeps count within the sums array.
	if (argc > 512)
		argc = 512;
	const char *cgame = Cmd_Argv(2), *ui = Cmd_Argv(3);
	if (!cgame[0] || cgame[0] == '@' || atoi(cgame) != cgameSum)
		return 0;
	if (!ui[0] || ui[0] == '@' || atoi(ui) != uiSum)
		return 0;
	if (Cmd_Argv(4)[0] != '@')
		return 0;
	static int sums[512];
	const int count = argc - 6;  // the values after "@" without the total
	for (int i = 0; i < count; i++)
		sums[i] = atoi(Cmd_Argv(5 + i));
	const int total = atoi(Cmd_Argv(argc - 1));
	int check = sv.checksumFeed;
	for (int i = 0; i < count; i++) {
		// The same sum twice would cancel out in the XOR below, so a repeated one is refused
		// outright.
		for (int j = 0; j < i; j++)
			if (sums[j] == sums[i])
				return 0;
		if (!FS_IsPureChecksum(sums[i]))
			return 0;
		check ^= sums[i];
	}
	// The client must have built the total the same way: for sums 33 and 44 it is feed ^ 33 ^ 44 ^
	// 2. The feed ties the answer to this server's current value.
	check ^= count;
	return check == total ? 1 : 0;
}

static void SV_VerifyPaks_f(client_t *cl) {
	if (!sv_pure->integer)
		return;
	const int valid = SV_PureAnswerValid();
	if (valid < 0) {
		Com_DPrintf("ignoring outdated cp command from client %s\n", cl->name);
		return;
	}
	// Set for a wrong answer too: it records that one arrived, while pureAuthentic records whether
	// it was right. SV_UserMove resends the gamestate only when none has come.
	cl->gotCP = 1;
	if (valid) {
		cl->pureAuthentic = 1;
		return;
	}
	cl->pureAuthentic = 0;
	// The client hears why before it goes: one empty snapshot carries its pending commands.
	cl->lastSnapshotTime = svs.time - 9999;
	cl->state = CS_ZOMBIE;
	SV_SendClientSnapshot(cl);
	// The state must leave CS_ZOMBIE again, as SV_DropClient returns at once for a zombie and the
	// client would never be dropped properly.
	cl->state = CS_ACTIVE;
	SV_DropClient(cl, "Unpure client detected. Invalid .PK3 files referenced!");
}

// A handler gets only the slot; it reads its arguments from the tokenized command through
// Cmd_Argv.
struct ucmd_t {
	const char *name;
	void (*func)(client_t *cl);
};

static const ucmd_t ucmds[] = {
    {"userinfo", SV_UpdateUserinfo_f},    {"disconnect", SV_Disconnect_f},   {"cp", SV_VerifyPaks_f},
    {"vdr", SV_ResetPureClient_f},        {"download", SV_BeginDownload_f},  {"nextdl", SV_NextDownload_f},
    {"stopdl", SV_StopDownload_f},        {"donedl", SV_DoneDownload_f},   {"locations", SV_PrintLocations_f},
};

// The result decides about the acknowledgement: false makes the caller stop, so the client sends
// the command again; true settles it, even if it was discarded. Names outside the table go to the
// game module.
bool SV_ExecuteClientCommand(client_t *cl, const char *s) {
	Cmd_TokenizeString(s);
	const bool floodEligible = cl->remoteAddress.type != NA_BOT && cl->state == CS_ACTIVE;
	const char *cmd = Cmd_Argv(0);
	for (const ucmd_t &u : ucmds) {
		if (strcmp(cmd, u.name))
			continue;
		if (u.func == SV_PrintLocations_f && !Cvar_VariableIntegerValue("sv_clientTLD"))
			break;  // without countries the game module answers it
		// Too many userinfo changes are postponed, not lost: with false the client repeats the
		// command, and its latest settings still arrive.
		if (u.func == SV_UpdateUserinfo_f && floodEligible && SVC_RateLimit(&cl->info_rate, 5, 1000))
			return false;
		u.func(cl);
		return true;
	}

	// Describes the server, not this client: on a listen server with a running local client the
	// flood limit applies to nobody.
	const bool localClient = !com_dedicatedProgram && com_cl_running && com_cl_running->integer;
	if (floodEligible && Cvar_VariableIntegerValue("sv_floodProtect") && !localClient &&
	    SVC_RateLimit(&cl->cmd_rate, 8, 500)) {
		// Unlike a userinfo, this text is thrown away for good: true acknowledges it and no resend
		// follows.
		Com_DPrintf("client text ignored for %s: %s\n", cl->name, cmd);
		return true;
	}
	if (sv.state == SS_GAME && (cl->state == CS_PRIMED || cl->state == CS_ACTIVE)) {
		// Line breaks could split one argument into several commands inside the game module. For
		// modules with forceDataMask the semicolon is replaced as well.
		Cmd_Args_Sanitize(gvm && gvm->forceDataMask ? "\n\r;" : "\n\r");
		VM_Call(gvm, 1, 6, (int)(cl - svs.clients));
	}
	return true;
}

// ---- User moves ------------------------------------------------------------------------------------

static void SV_UserMove(client_t *cl, msg_t *msg, bool delta) {
	// The acknowledged message becomes the base of the next snapshot; a move without delta asks
	// for a complete one.
	cl->deltaMessage = delta ? cl->messageAcknowledge : -1;
	const int cmdCount = MSG_ReadByte(msg);
	if (cmdCount < 1) {
		Com_Printf("cmdCount < 1\n");
		return;
	}
	// The count comes from the packet and fills an array of this fixed size, so it is checked
	// before the first read.
	if (cmdCount > MAX_PACKET_USERCMDS) {
		Com_Printf("cmdCount > MAX_PACKET_USERCMDS\n");
		return;
	}
	// Only a client that saw the checksum feed and the acknowledged command can decode
	// and encode these.
	const int key = sv.checksumFeed ^ cl->messageAcknowledge ^
	                MSG_HashKey(cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)], 32);
	usercmd_t cmds[MAX_PACKET_USERCMDS];
	const usercmd_t nullcmd = {};
	// Each move is coded as a difference from the one before, the first from an all-zero move, so
	// they must be read in order.
	const usercmd_t *oldcmd = &nullcmd;
	for (int i = 0; i < cmdCount; i++) {
		MSG_ReadDeltaUsercmdKey(msg, key, oldcmd, &cmds[i]);
		oldcmd = &cmds[i];
	}
	// Commands read past the end of the packet are whatever the buffer held before.
	if (msg->readcount > msg->cursize) {
		Com_DPrintf("%s: user moves past the end of the message ignored\n", cl->name);
		return;
	}

	clientSnapshot_t *frame = &cl->frames[cl->messageAcknowledge & PACKET_MASK];
	// Only the first acknowledgement of a snapshot is timed; later packets repeating it would make
	// the round trip look longer.
	if (frame->messageAcked == 0)
		frame->messageAcked = Sys_Milliseconds();

	if (cl->state == CS_PRIMED) {
		// Moves came without any "cp" since the gamestate, so the gamestate or the answer may have
		// been lost. It is sent again, within the limit, and the moves are ignored.
		if (sv_pure->integer && !cl->gotCP) {
			if (!SVC_RateLimit(&cl->gamestate_rate, 4, 1000)) {
				Com_DPrintf("%s: didn't get cp command, resending gamestate\n", cl->name);
				SV_SendClientGameState(cl);
			}
			return;
		}
		SV_ClientEnterWorld(cl, &cmds[0]);
	}
	// An answer that was wrong or has been withdrawn ends here; without sv_pure the check doesn't
	// apply.
	if (sv_pure->integer && !cl->pureAuthentic) {
		SV_DropClient(cl, "Cannot validate pure client!");
		return;
	}
	if (cl->state != CS_ACTIVE) {
		cl->deltaMessage = -1;
		return;
	}
	// Packets repeat earlier moves in case some were lost, so only moves newer than the last one
	// run. After entering the world with times 100, 150 and 200, the first is already lastUsercmd
	// and only 150 and 200 run. A move dated after the packet's final one is skipped too.
	for (int i = 0; i < cmdCount; i++) {
		if (cmds[i].serverTime > cmds[cmdCount - 1].serverTime)
			continue;
		if (cmds[i].serverTime <= cl->lastUsercmd.serverTime)
			continue;
		SV_ClientThink(cl, &cmds[i]);
	}
}

// ---- Client messages ---------------------------------------------------------------------------------

void SV_ExecuteClientMessage(client_t *cl, msg_t *msg) {
	MSG_Bitstream(msg);
	const int serverId = MSG_ReadLong(msg);
	cl->messageAcknowledge = MSG_ReadLong(msg);
	if (cl->messageAcknowledge < 0)
		return;
	cl->reliableAcknowledge = MSG_ReadLong(msg);
	// The client is further behind than the ring of stored commands reaches, so the ones it needs
	// are overwritten. With a ring of 64 and sequence 200, an acknowledgement of 135 is too old
	// and 136 is the oldest accepted.
	if (cl->reliableAcknowledge < cl->reliableSequence - MAX_RELIABLE_COMMANDS) {
		cl->reliableAcknowledge = cl->reliableSequence;
		return;
	}
	// The client has now answered over its channel, so from here on it counts toward
	// sv_maxClientsPerIP.
	cl->justConnected = 0;

	if (serverId == sv.serverId) {
		if (cl->oldServerTime) {
			Com_DPrintf("%s acknowledged gamestate\n", cl->name);
			cl->oldServerTime = 0;
		}
	} else if (!cl->downloadName[0] && !strstr(cl->lastClientCommandString, "nextdl")) {
		// Ids in this range come from before a map_restart of the same map. The client will read
		// the map_restart command soon, so no new gamestate is needed.
		if (serverId >= sv.restartedServerId && serverId < sv.serverId) {
			Com_DPrintf("%s : ignoring pre map_restart / outdated client message\n", cl->name);
			return;
		}
		// The client has acknowledged a message after the gamestate but still uses another id, so
		// the gamestate was lost. The rate limit keeps a stream of such messages from causing a
		// stream of large replies.
		if (cl->state != CS_ACTIVE && cl->gamestateMessageNum < cl->messageAcknowledge &&
		    !SVC_RateLimit(&cl->gamestate_rate, 4, 1000)) {
			Com_DPrintf("%s : dropped gamestate, resending\n", cl->name);
			SV_SendClientGameState(cl);
		}
		return;
	}

	// Any number of reliable commands may come first; a move or the end marker finishes the
	// message.
	for (;;) {
		const int c = MSG_ReadByte(msg);
		if (c == clc_move) {
			SV_UserMove(cl, msg, true);
			return;
		}
		if (c == clc_moveNoDelta) {
			SV_UserMove(cl, msg, false);
			return;
		}
		if (c == clc_EOF)
			return;
		if (c != clc_clientCommand) {
			Com_WPrintf("Bad command byte %i for client %i.\n", c, (int)(cl - svs.clients));
			return;
		}
		const int seq = MSG_ReadLong(msg);
		char text[MAX_STRING_CHARS];
		Y_strncpyz(text, MSG_ReadString(msg), sizeof(text));
		if (seq <= cl->lastClientCommand)
			continue;  // a resend of a command already run
		Com_DPrintf("clientCommand: %s : %i : %s\n", cl->name, seq, text);
		// Commands must run without gaps. With 7 as the last one, 8 is next; a 9 means one was
		// lost that can't be recovered here, so the client is dropped.
		if (seq > cl->lastClientCommand + 1) {
			Com_Printf("Client %s lost %i clientCommands\n", cl->name, seq - cl->lastClientCommand - 1);
			SV_DropClient(cl, "Lost reliable commands");
			return;
		}
		if (!SV_ExecuteClientCommand(cl, text))
			return;  // not acknowledged: the client sends it again
		// Moved forward only after the command has run; this number is what the client gets back
		// as acknowledgement.
		cl->lastClientCommand = seq;
		Y_strncpyz(cl->lastClientCommandString, text, sizeof(cl->lastClientCommandString));
		// The command may have dropped the client, as "disconnect" does; the rest of the message
		// must not run for it.
		if (cl->state == CS_ZOMBIE)
			return;
	}
}

// A sequenced packet: the slot is the one whose address (without the port) and yport
// match and whose channel accepts the packet.
void SV_SequencedPacket(const netadr_t *from, msg_t *msg) {
	MSG_BeginReadingOOB(msg);
	MSG_ReadLong(msg);  // the sequence; the channel reads it again
	// The mask undoes sign extension: a yport of 65535 is read as -1 and becomes 65535 again.
	const int yport = MSG_ReadShort(msg) & 0xffff;
	if (msg->readcount > msg->cursize)
		return;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		if (cl->state == CS_FREE || cl->remoteAddress.type == NA_BOT)
			continue;
		// The port is left out because an address translator may change it in mid-game; the yport
		// tells apart clients that share an address.
		if (!NET_CompareBaseAdr(from, &cl->netchan.remoteAddress) || (cl->netchan.yport & 0xffff) != yport)
			continue;
		if (!SV_Netchan_Process(cl, msg))
			continue;
		// The channel accepted the packet, so the new port is the client's. Both stored addresses
		// are updated, or replies would go to the old port.
		if (cl->netchan.remoteAddress.port != from->port) {
			Com_Printf("SV_PacketEvent: fixing up a translated port\n");
			cl->netchan.remoteAddress.port = from->port;
			cl->remoteAddress.port = from->port;
		}
		// Late packets of a dropped client end here, without refreshing lastPacketTime, so they
		// don't keep the slot looking alive.
		if (cl->state == CS_ZOMBIE)
			return;
		cl->lastPacketTime = svs.time;
		SV_ExecuteClientMessage(cl, msg);
		return;
	}
}

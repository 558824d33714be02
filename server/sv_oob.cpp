// sv_oob.cpp: connectionless packets: the dispatch of every datagram that reaches the
// server, the status and info replies, the remote console with its captured output, and
// the leaky-bucket limits that keep a sender (or many) from making the server talk a lot.
#include <climits>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "network/huffman.h"
#include "network/msg.h"
#include "network/net.h"
#include "platform/sys.h"
#include "server/server.h"
#include "shared/y_info.h"
#include "shared/y_shared.h"

// Sorts incoming datagrams by their first four bytes: packets starting with four 0xff bytes are
// tokenized and dispatched by their first word, the others go to the sequenced channel. The
// handlers take their arguments from the tokenizer's shared state rather than from parameters, so
// they depend on the tokenizing done just before dispatch. Queries and remote commands first pass
// leaky buckets, kept per address in a hashed pool and also shared across senders, all timed
// through this replaceable clock. Remote command output is captured in one static buffer and sent
// to one static address, so a single redirect can be active at a time.
int (*svc_clock)(void) = Sys_Milliseconds;

static constexpr int MAX_BUCKETS = 16384;
static constexpr int MAX_HASHES = 1024;

static leakyBucket_t buckets[MAX_BUCKETS];
// Heads of doubly linked chains that run through the entries of the pool above; the links are
// plain pointers, so pool and heads have to be cleared together.
static leakyBucket_t *bucketHashes[MAX_HASHES];
// Handed out when a chain walk meets a bucket that is neither IPv4 nor IPv6, so such senders are
// counted together.
static leakyBucket_t spareBucket;
static int bucketStart;

leakyBucket_t outboundLeakyBucket;
leakyBucket_t badRconLeakyBucket;
leakyBucket_t connectLeakyBucket;

static netadr_t redirectAddress;
static char redirectBuffer[1008];

// ---- Leaky buckets ----------------------------------------------------------------------------------

// Lets the time since the last request drain the count; a clock that went back starts over.
static void SVC_Leak(leakyBucket_t *bucket, int period, int now) {
	const int interval = now - bucket->lastTime;
	// More periods have passed than there are units to drain, or time ran backwards: start empty,
	// so the count cannot go negative.
	if (interval < 0 || bucket->burst < interval / period) {
		bucket->burst = 0;
		bucket->lastTime = now;
	} else {
		bucket->burst -= interval / period;
		// The unfinished part of a period is carried over. With period 1000, burst 5 and 2300 ms
		// elapsed, the count drops to 3 and lastTime is set 300 ms back, so frequent calls lose no
		// drain time.
		bucket->lastTime = now - interval % period;
	}
}

// Returns true when the request must be refused. With burst 10 and period 1000, ten requests pass
// at once and the next waits until a second has drained one unit. A refused request adds nothing,
// so retrying does not prolong the wait.
bool SVC_RateLimit(leakyBucket_t *bucket, int burst, int period) {
	if (period < 1)
		period = 1;
	SVC_Leak(bucket, period, svc_clock());
	if (bucket->burst >= burst)
		return true;
	bucket->burst++;
	return false;
}

// True while the limiter would refuse; takes no unit.
static bool SVC_RateLimitFull(leakyBucket_t *bucket, int burst, int period) {
	SVC_Leak(bucket, period < 1 ? 1 : period, svc_clock());
	return bucket->burst >= burst;
}

// Weighs each byte by its position and folds the higher bits down. IPv4 is read through ip6 too,
// which relies on both fields starting at the same storage. Bytes 1, 2, 3 and 4 sum to 119 + 240 +
// 363 + 488 = 1210; 1210 ^ 1 is 1211, masked to slot 187. Other address types share slot 0.
static int SVC_HashForAddress(const netadr_t *address) {
	int size;
	if (address->type == NA_IP)
		size = 4;
	else if (address->type == NA_IP6)
		size = 16;
	else
		return 0;
	unsigned s = 0;
	for (int i = 0; i < size; i++)
		s += (119u + i) * address->ip6[i];
	return (int)((s ^ (s >> 10) ^ (s >> 20)) & (MAX_HASHES - 1));
}

// Uses the bucket's stored hash to find the chain head, so it must run before that hash is
// overwritten.
static void SVC_Unlink(leakyBucket_t *b) {
	if (b->prev)
		b->prev->next = b->next;
	else if (bucketHashes[b->hash] == b)
		bucketHashes[b->hash] = b->next;
	if (b->next)
		b->next->prev = b->prev;
	b->prev = b->next = nullptr;
}

static void SVC_LinkAtHead(leakyBucket_t *b) {
	b->prev = nullptr;
	b->next = bucketHashes[b->hash];
	if (b->next)
		b->next->prev = b;
	bucketHashes[b->hash] = b;
}

// Finds the sender's bucket or claims one from the pool. The result is null when a full turn of
// the pool finds nothing free or idle.
static leakyBucket_t *SVC_BucketForAddress(const netadr_t *address, int burst, int period) {
	const int now = svc_clock();
	const int hash = SVC_HashForAddress(address);
	int depth = 0;
	for (leakyBucket_t *b = bucketHashes[hash]; b; b = b->next, depth++) {
		bool match;
		if (b->type == NA_IP)
			match = address->type == NA_IP && memcmp(b->ipv, address->ip, 4) == 0;
		else if (b->type == NA_IP6)
			match = address->type == NA_IP6 && memcmp(b->ipv, address->ip6, 16) == 0;
		else
			return &spareBucket;
		if (match) {
			// A match at the tenth place or deeper moves to the front, which shortens the next
			// search for a busy sender. Relinking is harmless to the walk because the function
			// returns right after.
			if (depth >= 9) {
				SVC_Unlink(b);
				SVC_LinkAtHead(b);
			}
			return b;
		}
	}
	(void)burst;
	// The search resumes where the last claim stopped and goes round at most once, so reuse is
	// spread over the whole pool.
	for (int tries = 0; tries < MAX_BUCKETS; tries++) {
		leakyBucket_t *b = &buckets[bucketStart];
		bucketStart = (bucketStart + 1) % MAX_BUCKETS;
		// Idle means that the whole count would have drained by now: with period 1000 and burst 3,
		// after more than 3000 ms. A lastTime ahead of the clock becomes a huge unsigned value and
		// counts as idle too.
		const bool idle = (unsigned)period * (unsigned)b->burst < (unsigned)(now - b->lastTime);
		if (b->type != NA_BAD && !idle)
			continue;
		if (b->type != NA_BAD)
			SVC_Unlink(b);
		b->type = address->type;
		memset(b->ipv, 0, sizeof(b->ipv));
		memcpy(b->ipv, address->ip6, address->type == NA_IP6 ? 16 : 4);
		b->lastTime = now;
		b->burst = 0;
		b->hash = hash;
		b->toxic = 0;
		SVC_LinkAtHead(b);
		return b;
	}
	return nullptr;
}

bool SVC_RateLimitAddress(const netadr_t *from, int burst, int period) {
	leakyBucket_t *b = SVC_BucketForAddress(from, burst, period);
	// With no bucket to be had the request is refused, so a full pool does not lift the limit.
	return !b || SVC_RateLimit(b, burst, period);
}

// Gives back one unit taken earlier. The lookup may claim a fresh bucket, whose zero count is left
// alone.
void SVC_RateRestoreBurstAddress(const netadr_t *from, int burst, int period) {
	leakyBucket_t *b = SVC_BucketForAddress(from, burst, period);
	if (b && b->burst > 0)
		b->burst--;
}

void SVC_RateRestoreToxicAddress(const netadr_t *from, int burst, int period) {
	leakyBucket_t *b = SVC_BucketForAddress(from, burst, period);
	if (b && b->toxic > 0)
		b->toxic--;
}

// Penalizes a sender by filling its bucket beyond the limit, more with each call. With burst 10
// and a third drop the count becomes 30, so at period 1000 it takes 21 seconds to fall below 10
// again. The cap on toxic bounds the product.
void SVC_RateDropAddress(const netadr_t *from, int burst, int period) {
	leakyBucket_t *b = SVC_BucketForAddress(from, burst, period);
	if (!b)
		return;
	if (b->toxic < 10000)
		b->toxic++;
	b->burst = burst * b->toxic;
	b->lastTime = svc_clock();
}

void SVC_ResetRateLimits(void) {
	memset(buckets, 0, sizeof(buckets));
	memset(bucketHashes, 0, sizeof(bucketHashes));
	memset(&spareBucket, 0, sizeof(spareBucket));
	memset(&outboundLeakyBucket, 0, sizeof(outboundLeakyBucket));
	memset(&badRconLeakyBucket, 0, sizeof(badRconLeakyBucket));
	memset(&connectLeakyBucket, 0, sizeof(connectLeakyBucket));
	bucketStart = 0;
}

// ---- Status and info ----------------------------------------------------------------------------------

// The same silence, limits and argument check for both queries: true when they may answer.
static bool SVC_QueryAllowed(const netadr_t *from, const char *who) {
	if (!com_dedicatedProgram &&
	    (sv_gametype->integer == 2 || Cvar_VariableIntegerValue("ui_singlePlayerActive")))
		return false;
	// The sender's own limit comes first, so one noisy address is stopped before it uses up units
	// of the shared outbound bucket.
	if (SVC_RateLimitAddress(from, 10, 1000)) {
		Com_DPrintf("%s: rate limit from %s exceeded, dropping request\n", who, NET_AdrToString(from));
		return false;
	}
	// Shared by all senders and both queries: ten replies at once, then one per 100 ms.
	if (SVC_RateLimit(&outboundLeakyBucket, 10, 100)) {
		Com_DPrintf("%s: rate limit exceeded, dropping request\n", who);
		return false;
	}
	// The challenge is echoed in the reply, so an overlong one gets no answer; its units are
	// already spent by now.
	return strlen(Cmd_Argv(1)) <= 128;
}

static void SVC_Status(const netadr_t *from) {
	if (!SVC_QueryAllowed(from, "SVC_Status"))
		return;
	char infostring[MAX_INFO_STRING + 160];
	Y_strncpyz(infostring, Cvar_InfoString(CVAR_SERVERINFO, nullptr), sizeof(infostring));
	Info_SetValueForKey_s(infostring, MAX_INFO_STRING, "challenge", Cmd_Argv(1));

	char status[MAX_PACKETLEN];
	int statusLength = 0;
	// The 16 covers "statusResponse", its newline and the newline after the info string. A
	// 400-character info string gives 416, leaving 979 characters for player lines under the 1395
	// limit.
	int total = (int)strlen(infostring) + 16;
	status[0] = '\0';
	for (int i = 0; i < sv_maxclients->integer && svs.clients; i++) {
		const client_t *cl = &svs.clients[i];
		if (cl->state < CS_CONNECTED)
			continue;
		char player[MAX_STRING_CHARS];
		const playerState_t *ps = SV_GameClientNum(i);
		const int len = Com_sprintf(player, sizeof(player), "%i %i \"%s\"\n", ps->persistant[0], cl->ping, cl->name);
		// Only whole lines are sent: the list ends at the first player that does not fit.
		if (total + len > 1395 || statusLength + len >= (int)sizeof(status))
			break;
		// The terminator is copied as well and overwritten by the next line, so status is a valid
		// string after each step.
		memcpy(status + statusLength, player, len + 1);
		statusLength += len;
		total += len;
	}
	NET_OutOfBandPrint(NS_SERVER, from, "statusResponse\n%s\n%s", infostring, status);
}

static void SVC_Info(const netadr_t *from) {
	if (!SVC_QueryAllowed(from, "SVC_Info"))
		return;
	int privateClients = Cvar_VariableIntegerValue("sv_privateClients");
	if (privateClients < 0)
		privateClients = 0;
	int count = 0, humans = 0;
	// Private slots are the lowest ones and stay out of both the counts and the advertised
	// maximum: with 16 slots and 2 private, slots 2 to 15 are counted and 14 is reported.
	for (int i = privateClients; i < sv_maxclients->integer && svs.clients; i++) {
		if (svs.clients[i].state >= CS_CONNECTED) {
			count++;
			if (svs.clients[i].remoteAddress.type != NA_BOT)
				humans++;
		}
	}
	char info[MAX_INFO_STRING];
	info[0] = '\0';
	Info_SetValueForKey_s(info, sizeof(info), "challenge", Cmd_Argv(1));
	Info_SetValueForKey_s(info, sizeof(info), "protocol", "68");
	Info_SetValueForKey_s(info, sizeof(info), "hostname", sv_hostname->string);
	Info_SetValueForKey_s(info, sizeof(info), "mapname", sv_mapname->string);
	Info_SetValueForKey_s(info, sizeof(info), "clients", va("%i", count));
	Info_SetValueForKey_s(info, sizeof(info), "g_humanplayers", va("%i", humans));
	Info_SetValueForKey_s(info, sizeof(info), "sv_maxClients", va("%i", sv_maxclients->integer - privateClients));
	Info_SetValueForKey_s(info, sizeof(info), "gametype", va("%i", sv_gametype->integer));
	Info_SetValueForKey_s(info, sizeof(info), "pure", va("%i", sv_pure->integer));
	Info_SetValueForKey_s(info, sizeof(info), "g_needpass", va("%d", Cvar_VariableIntegerValue("g_needpass")));
	const char *game = Cvar_VariableString("fs_game");
	if (game[0])
		Info_SetValueForKey_s(info, sizeof(info), "game", game);
	NET_OutOfBandPrint(NS_SERVER, from, "infoResponse\n%s", info);
}

// ---- Remote console ----------------------------------------------------------------------------------

void SV_FlushRedirect(const char *outputbuf) {
	// Called back with the text alone, hence the static address. Empty output sends no packet.
	if (outputbuf[0])
		NET_OutOfBandPrint(NS_SERVER, &redirectAddress, "print\n%s", outputbuf);
}

// Compares in time that depends only on the length of the guess, never on how much of it
// matches the secret.
static bool SVC_PasswordMatches(const char *secret, const char *guess) {
	const size_t secretLength = strlen(secret);
	const size_t guessLength = strlen(guess);
	// An unset password matches nothing, not even an empty guess.
	if (!secretLength)
		return false;
	// Seeding with the length test is what rejects a guess that is a mere prefix of the secret,
	// since the loop would find no differing byte.
	unsigned diff = secretLength != guessLength;
	for (size_t i = 0; i < guessLength; i++)
		diff |= (unsigned char)guess[i] ^ (unsigned char)(i < secretLength ? secret[i] : 0);
	return diff == 0;
}

static void SVC_RemoteCommand(const netadr_t *from) {
	if (SVC_RateLimitAddress(from, 10, 1000)) {
		Com_DPrintf("SVC_RemoteCommand: rate limit from %s exceeded, dropping request\n", NET_AdrToString(from));
		return;
	}
	// A lock-out after too many wrong passwords refuses every attempt, before any comparison.
	if (SVC_RateLimitFull(&badRconLeakyBucket, 10, 1000)) {
		Com_DPrintf("SVC_RemoteCommand: rate limit exceeded, dropping request\n");
		return;
	}
	const char *guess = Cmd_Argv(1);
	const char *password = Cvar_VariableString("rconPassword");
	// Both compared every time, so the timing does not say which one is set.
	const bool first = SVC_PasswordMatches(password, guess);
	const bool second = SVC_PasswordMatches(rconPassword2, guess);
	if (!first && !second) {
		const bool none = !password[0] && !rconPassword2[0];
		// Only failures take a unit here; the earlier check takes none, so correct passwords do
		// not bring the lock-out closer.
		SVC_RateLimit(&badRconLeakyBucket, 10, 1000);
		// Logged before the redirect begins, so the line stays out of the sender's reply.
		// Arguments start at 2 to keep the guess out of the log.
		Com_Printf("Bad rcon from %s: %s\n", NET_AdrToString(from), Cmd_ArgsFrom(2));
		redirectAddress = *from;
		Com_BeginRedirect(redirectBuffer, sizeof(redirectBuffer), SV_FlushRedirect);
		Com_Printf(none ? "No rconpassword set on the server.\n" : "Bad rconpassword.\n");
		Com_EndRedirect();
		return;
	}

	Com_Printf("Rcon from %s: %s\n", NET_AdrToString(from), Cmd_ArgsFrom(2));
	redirectAddress = *from;
	Com_BeginRedirect(redirectBuffer, sizeof(redirectBuffer), SV_FlushRedirect);
	// The command is the raw line after the password, so that its own quoting survives.
	const char *cmd = Cmd_Cmd();
	while (*cmd && (unsigned char)*cmd <= ' ')
		cmd++;
	// Steps over the four letters of the command word without passing the end of a shorter string.
	// From rcon "my pass" say "hi there", the steps below leave say "hi there".
	cmd += strnlen(cmd, 4);
	while (*cmd == ' ')
		cmd++;
	if (*cmd == '"') {
		cmd++;
		while (*cmd && *cmd != '"')
			cmd++;
		if (*cmd == '"')
			cmd++;
	} else {
		while (*cmd && *cmd != ' ')
			cmd++;
	}
	while (*cmd == ' ')
		cmd++;
	char line[MAX_STRING_CHARS];
	Y_strncpyz(line, cmd, sizeof(line));
	Cmd_ExecuteString(line);
	// Closes the capture, so that later console output is no longer collected for this sender.
	Com_EndRedirect();
}

// ---- Dispatch ----------------------------------------------------------------------------------------

static void SV_ConnectionlessPacket(const netadr_t *from, msg_t *msg) {
	MSG_BeginReadingOOB(msg);
	MSG_ReadLong(msg);  // the four marker bytes
	// Tested on the raw bytes because the rest of a connect packet is compressed from offset 12,
	// after 4 marker bytes and the 8 of "connect ". It must be unpacked before the line is read
	// and tokenized.
	if (msg->cursize >= 12 && !Y_strncmp("connect ", (const char *)msg->data + 4, 8)) {
		if (msg->cursize > 2048) {
			Com_DPrintf("%s : connect packet is too long - %i\n", NET_AdrToString(from), msg->cursize);
			return;
		}
		Huff_Decompress(msg, 12);
	}
	const char *s = MSG_ReadStringLine(msg);
	Cmd_TokenizeString(s);
	const char *c = Cmd_Argv(0);
	Com_DPrintf("SV packet %s : %s\n", NET_AdrToString(from), c);

	// Handled ahead of the running check, so the remote console also answers while no server is
	// running.
	if (!Y_stricmp(c, "rcon")) {
		SVC_RemoteCommand(from);
		return;
	}
	if (!com_sv_running || !com_sv_running->integer)
		return;
	if (!Y_stricmp(c, "getstatus"))
		SVC_Status(from);
	else if (!Y_stricmp(c, "getinfo"))
		SVC_Info(from);
	else if (!Y_stricmp(c, "getchallenge"))
		SV_GetChallenge(from);
	else if (!Y_stricmp(c, "connect"))
		SV_DirectConnect(from);
	else if (!Y_stricmp(c, "disconnect"))
		;  // a client's last word before it goes: nothing to answer
	else
		Com_DPrintf("bad connectionless packet from %s:\n%s\n", NET_AdrToString(from), s);
}

void SV_PacketEvent(const netadr_t *from, msg_t *msg) {
	// Also guarantees that the four bytes compared next exist.
	if (msg->cursize <= 5)
		return;
	if (memcmp(msg->data, "\xff\xff\xff\xff", 4) == 0) {
		SV_ConnectionlessPacket(from, msg);
		return;
	}
	// Sequenced packets belong to connected clients, so they are dropped while there is no live
	// game or client array.
	if (sv.state != SS_DEAD && svs.clients)
		SV_SequencedPacket(from, msg);
}

// cl_browser.cpp: the server browser. Three lists live in cls (local, global, favourites;
// the user interface reads them through cl_ui.cpp): the local scan fills the first from
// broadcast and multicast info answers, master replies fill the second (a 1024-bucket hash
// drops repeated addresses, addresses past its 4096 entries wait in a second array), and
// 32 ping slots measure the entries the user can see. Sixteen status slots hold the last
// "statusResponse" of the servers asked. The global and favourite lists are kept across
// runs in servercache.dat in the home path's game folder.
//
// Master replies are taken only from the masters the open query asked: any other host
// could otherwise fill the global list, and with it the client's ping traffic.

#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "filesystem/files.h"
#include "platform/sys.h"
#include "shared/y_info.h"

// Turns commands and packets into entries of cls. A getinfo answer is matched by
// CL_ServerInfoPacket to a waiting ping slot first, and only then taken as a find of the local
// scan. A master query sets the global count to -1, and the first accepted reply empties list and
// filter together. CL_UpdateVisiblePings_f has to be called repeatedly: each call fills free ping
// slots and collects finished ones through CL_GetPing, which writes the result to every list
// holding the address. Times are differences of this one clock, so it must not be swapped while
// requests are open.
int (*cl_browserClock)(void) = Sys_Milliseconds;

// A slot is in use while adr.port is not 0. Within a used slot, time 0 means that no answer has
// come yet.
ping_t cl_pinglist[MAX_PINGREQUESTS];
serverStatus_t cl_serverStatusList[MAX_SERVERSTATUSREQUESTS];

// ---- The duplicate filter of the global list -------------------------------------------------------

struct hashNode_t {
	netadr_t adr;
	hashNode_t *next;
};
static hashNode_t *hash_table[1024];
// Nodes are handed out in order and never freed singly. There are as many as the global list has
// entries, and both are emptied together, so each listed server finds a node.
static hashNode_t hash_list[MAX_GLOBAL_SERVERS];
static int hash_count;

// The port is left out, so servers on one host share a bucket and the address comparison tells
// them apart. Bytes 1, 2, 3, 4 give h = 1051010; folding in the upper half (16) and masking gives
// bucket 402. Other address types share bucket 0.
int CL_HashAddress(const netadr_t *adr) {
	int len;
	if (adr->type == NA_IP || adr->type == NA_BROADCAST)
		len = 4;
	else if (adr->type == NA_IP6 || adr->type == NA_MULTICAST6)
		len = 16;
	else
		return 0;
	uint32_t h = 0;
	for (int i = 0; i < len; i++)
		h = h * 101 + adr->ip6[i];
	return (int)((h ^ (h >> 16)) & 1023);
}

static void CL_HashClear(void) {
	// Clearing the heads is enough: old nodes can no longer be reached and are overwritten as the
	// count grows again.
	memset(hash_table, 0, sizeof(hash_table));
	hash_count = 0;
}

// True when the address was already there; else it is added while nodes remain.
static bool CL_HashHasOrAdd(const netadr_t *adr) {
	const int bucket = CL_HashAddress(adr);
	for (const hashNode_t *node = hash_table[bucket]; node; node = node->next)
		if (NET_CompareAdr(&node->adr, adr))
			return true;
	if (hash_count < MAX_GLOBAL_SERVERS) {
		hashNode_t *node = &hash_list[hash_count++];
		node->adr = *adr;
		node->next = hash_table[bucket];
		hash_table[bucket] = node;
	}
	return false;
}

// ---- Entries -------------------------------------------------------------------------------------------

// An address just learnt: nothing known yet; the user interface's visible flag stays.
static void CL_InitServerInfo(serverInfo_t *server, const netadr_t *adr) {
	const int visible = server->visible;
	memset(server, 0, sizeof(*server));
	server->adr = *adr;
	// -1 marks an entry as not pinged yet, which is what CL_UpdateVisiblePings_f looks for before
	// it sends a request.
	server->ping = -1;
	server->visible = visible;
}

static void CL_SetServerInfo(serverInfo_t *server, const char *info, int ping) {
	// A null info changes the ping alone and keeps the names and counts known so far. An empty
	// string is different: its missing keys set the fields to 0 or to empty text.
	if (info) {
		server->clients = atoi(Info_ValueForKey(info, "clients"));
		Y_strncpyz(server->hostName, Info_ValueForKey(info, "hostname"), sizeof(server->hostName));
		Y_strncpyz(server->mapName, Info_ValueForKey(info, "mapname"), sizeof(server->mapName));
		server->maxClients = atoi(Info_ValueForKey(info, "sv_maxClients"));
		Y_strncpyz(server->game, Info_ValueForKey(info, "game"), sizeof(server->game));
		server->gameType = atoi(Info_ValueForKey(info, "gametype"));
		server->netType = atoi(Info_ValueForKey(info, "nettype"));
		server->minPing = atoi(Info_ValueForKey(info, "minping"));
		server->maxPing = atoi(Info_ValueForKey(info, "maxping"));
		server->anticheat = atoi(Info_ValueForKey(info, "anticheat"));
		server->humans = atoi(Info_ValueForKey(info, "g_humanplayers"));
		server->needPassword = atoi(Info_ValueForKey(info, "g_needpass"));
	}
	server->ping = ping;
}

void CL_SetServerInfoByAddress(const netadr_t *from, const char *info, int ping) {
	// The same server may stand in several lists, so the search does not stop at a match. It
	// covers the whole arrays rather than the counts, as the global count can be -1 during a
	// query.
	serverInfo_t *const lists[3] = {cls.localServers, cls.globalServers, cls.favoriteServers};
	const int sizes[3] = {MAX_OTHER_SERVERS, MAX_GLOBAL_SERVERS, MAX_OTHER_SERVERS};
	for (int l = 0; l < 3; l++)
		for (int i = 0; i < sizes[l]; i++)
			if (NET_CompareAdr(from, &lists[l][i].adr))
				CL_SetServerInfo(&lists[l][i], info, ping);
}

// ---- The local scan and the master query -----------------------------------------------------------

void CL_LocalServers_f(void) {
	Com_Printf("Scanning for servers on the local network...\n");
	cls.numlocalservers = 0;
	// This is what lets CL_ServerInfoPacket add servers that no ping slot is waiting for; under
	// another source such answers are dropped.
	cls.pingUpdateSource = AS_LOCAL;
	cls.numQueriedMasters = 0;  // the master query, if one was open, is over
	for (int i = 0; i < MAX_OTHER_SERVERS; i++) {
		const int visible = cls.localServers[i].visible;
		// Zeroing the port also marks the entry as free, and CL_ServerInfoPacket takes the first
		// entry without a port for a new server.
		memset(&cls.localServers[i], 0, sizeof(cls.localServers[i]));
		cls.localServers[i].visible = visible;
	}
	static const char message[] = "\xff\xff\xff\xffgetinfo xxx";
	// Datagrams can be lost, so each request goes out twice. A server that answers both is still
	// listed once, because CL_ServerInfoPacket skips addresses it already has. Four ports and two
	// address types make 16 packets in all.
	for (int pass = 0; pass < 2; pass++) {
		for (int port = 27960; port <= 27963; port++) {
			netadr_t to;
			memset(&to, 0, sizeof(to));
			to.port = (uint16_t)BigShort((short)port);
			to.type = NA_BROADCAST;
			NET_SendPacket(NS_CLIENT, (int)strlen(message), message, &to);
			to.type = NA_MULTICAST6;
			NET_SendPacket(NS_CLIENT, (int)strlen(message), message, &to);
		}
	}
}

void CL_GlobalServers_f(void) {
	const int count = Cmd_Argc();
	const int masterNum = atoi(Cmd_Argv(1));
	if (count < 3 || masterNum < 0 || masterNum > MAX_MASTER_SERVERS) {
		Com_Printf("^YUsage: ^B%s ^7%s\n", "globalServers",
		           va("globalServers <master# 0-%d> <protocol> [keywords]", MAX_MASTER_SERVERS));
		return;
	}

	if (masterNum == 0) {
		// Every configured master, each a query of its own; together they make one list.
		cls.numQueriedMasters = 0;
		int asked = 0;
		for (int n = 1; n <= MAX_MASTER_SERVERS; n++) {
			if (!Cvar_VariableString(va("sv_master%d", n))[0])
				continue;
			asked++;
			// The queries are queued as commands, not run here, because each needs its own master
			// number as argument 1. The protocol and keywords are passed on unchanged.
			Cbuf_AddText(va("globalServers %d %s %s\n", n, Cmd_Argv(2), Cmd_ArgsFrom(3)));
		}
		if (!asked)
			Com_Printf("CL_GlobalServers_f: Error: No master server addresses.\n");
		return;
	}

	const char *masteraddress = Cvar_VariableString(va("sv_master%d", masterNum));
	if (!masteraddress[0]) {
		Com_Printf("CL_GlobalServers_f: Error: No master server address given.\n");
		return;
	}
	netadr_t to;
	const int result = NET_StringToAdr(masteraddress, &to, NA_UNSPEC);
	if (!result) {
		Com_Printf("CL_GlobalServers_f: Error: could not resolve address of master %s\n", masteraddress);
		return;
	}
	// A result of 2 means the address came without a port, so the default master port is filled
	// in, in network byte order.
	if (result == 2)
		to.port = (uint16_t)BigShort(PORT_MASTER);
	Com_Printf("Requesting servers from %s (%s)...\n", masteraddress, NET_AdrToStringwPort(&to));

	// -1 means that no reply has come yet. Loops up to the count then see an empty list, and
	// CL_ServersResponsePacket clears the old results only when the first reply arrives.
	cls.numglobalservers = -1;
	cls.pingUpdateSource = AS_GLOBAL;
	// The master is one of the open query's until a new scan or query replaces the set.
	int slot = 0;
	// A master asked again keeps its slot, so repeated queries do not use up the set.
	while (slot < cls.numQueriedMasters && !NET_CompareAdr(&cls.queriedMasters[slot], &to))
		slot++;
	if (slot == cls.numQueriedMasters) {
		if (cls.numQueriedMasters == MAX_MASTER_SERVERS) {
			// Only a command typed by hand gets here: it starts a set of its own.
			cls.numQueriedMasters = 0;
			slot = 0;
		}
		cls.queriedMasters[slot] = to;
		cls.numQueriedMasters = slot + 1;
	}

	char command[1024];
	if (to.type == NA_IP6 || to.type == NA_MULTICAST6) {
		const bool v4 = (Cvar_VariableIntegerValue("net_enabled") & NET_ENABLEV4) != 0;
		// An IPv6 master gets the extended request. The ipv6 keyword is added when IPv4 is
		// disabled, so that the master need not list servers this client cannot reach.
		Com_sprintf(command, sizeof(command), v4 ? "getserversExt %s %s" : "getserversExt %s %s ipv6",
		            GAMENAME_FOR_MASTER, Cmd_Argv(2));
	} else {
		Com_sprintf(command, sizeof(command), "getservers %s", Cmd_Argv(2));
	}
	for (int i = 3; i < count; i++) {
		Y_strcat(command, sizeof(command), " ");
		Y_strcat(command, sizeof(command), Cmd_Argv(i));
	}
	NET_OutOfBandPrint(NS_SERVER, &to, "%s", command);
}

static bool CL_FromQueriedMaster(const netadr_t *from) {
	for (int i = 0; i < cls.numQueriedMasters; i++)
		if (NET_CompareAdr(from, &cls.queriedMasters[i]))
			return true;
	return false;
}

void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, bool extended) {
	if (!CL_FromQueriedMaster(from)) {
		Com_DPrintf("Server list from %s, which was not asked. Ignored.\n", NET_AdrToStringwPort(from));
		return;
	}
	if (cls.numglobalservers == -1) {
		// The first reply of a new query.
		cls.numglobalservers = 0;
		// The overflow array and the filter must be reset along with the list. An address left in
		// the filter would be taken for a repeat and be missing from the new list.
		cls.numGlobalServerAddresses = 0;
		CL_HashClear();
	}

	netadr_t addresses[MAX_SERVERSPERPACKET];
	int numservers = 0;
	const byte *p = msg->data + 4;  // past the four 0xFF bytes
	const byte *const end = msg->data + msg->cursize;
	// Skips the command word up to the first separator. A slash counts only in the extended form.
	// A message shorter than four bytes starts with p past end, and neither loop runs.
	while (p < end && *p != '\\' && !(extended && *p == '/'))
		p++;
	while (end - p >= 2 && numservers < MAX_SERVERSPERPACKET) {
		netadr_t *adr = &addresses[numservers];
		memset(adr, 0, sizeof(*adr));
		if (*p == '\\') {
			// Seven bytes are needed after the backslash: four of address, two of port and the
			// next entry's separator, which is read below once p has moved on. The IPv6 case needs
			// 16 + 2 + 1 = 19 in the same way.
			if (end - (p + 1) < 7)
				break;
			adr->type = NA_IP;
			memcpy(adr->ip, p + 1, 4);
			memcpy(&adr->port, p + 5, 2);  // network order already
			p += 7;
		} else if (extended && *p == '/') {
			if (end - (p + 1) < 19)
				break;
			adr->type = NA_IP6;
			memcpy(adr->ip6, p + 1, 16);
			memcpy(&adr->port, p + 17, 2);
			// The packet carries no scope, and a link-local IPv6 address means nothing without
			// one, so the scope through which the master was reached is used.
			adr->scope_id = from->scope_id;
			p += 19;
		} else {
			break;
		}
		// Only an entry followed by another separator is whole (the list ends with a
		// trailer that is not).
		if (*p != '\\' && !(extended && *p == '/'))
			break;
		// Counting comes last, so an entry that failed a check above stays outside numservers and
		// is not looked at again.
		numservers++;
	}

	int i = 0;
	// The index i carries over to the next loop: once the list is full, the rest of this packet
	// goes into the overflow array, from which CL_UpdateVisiblePings_f later refills entries.
	for (; i < numservers && cls.numglobalservers < MAX_GLOBAL_SERVERS; i++) {
		if (CL_HashHasOrAdd(&addresses[i]))
			continue;
		CL_InitServerInfo(&cls.globalServers[cls.numglobalservers++], &addresses[i]);
	}
	for (; i < numservers && cls.numGlobalServerAddresses < MAX_GLOBAL_SERVERS; i++)
		if (!CL_HashHasOrAdd(&addresses[i]))  // the filter is full by now: a look-up only
			cls.globalServerAddresses[cls.numGlobalServerAddresses++] = addresses[i];

	Com_Printf("getserversResponse:%3d servers parsed (total %d)\n", numservers,
	           cls.numglobalservers + cls.numGlobalServerAddresses);
}

// ---- Info answers and pings --------------------------------------------------------------------------

void CL_ServerInfoPacket(const netadr_t *from, msg_t *msg) {
	char info[MAX_INFO_STRING];
	Y_strncpyz(info, MSG_ReadString(msg), sizeof(info));
	const int protocol = atoi(Info_ValueForKey(info, "protocol"));
	if (protocol != PROTOCOL_VERSION && protocol != PROTOCOL_LEGACY_VERSION) {
		Com_DPrintf("Different protocol info packet: %s\n", info);
		return;
	}

	for (int i = 0; i < MAX_PINGREQUESTS; i++) {
		ping_t *ping = &cl_pinglist[i];
		// Slots that already have a time are passed over, so a second answer to the same ping
		// cannot change the measurement.
		if (!ping->adr.port || ping->time || !NET_CompareAdr(from, &ping->adr))
			continue;
		ping->time = cl_browserClock() - ping->start;
		// An answer within the same millisecond would give 0, which means "still waiting" in a
		// slot, so it is raised to 1.
		if (ping->time < 1)
			ping->time = 1;
		if (com_developer->integer)
			Com_Printf("ping time %dms from %s\n", ping->time, NET_AdrToString(from));
		Y_strncpyz(ping->info, info, sizeof(ping->info));
		// The network type comes from the address the packet arrived from: 1 for IPv4, 2 for IPv6,
		// else 0. It is set in the slot's copy only and reaches the lists when CL_GetPing passes
		// that copy on.
		const int type = from->type == NA_BROADCAST || from->type == NA_IP ? 1 : from->type == NA_IP6 ? 2 : 0;
		Info_SetValueForKey_s(ping->info, sizeof(ping->info), "nettype", va("%d", type));
		CL_SetServerInfoByAddress(from, info, ping->time);
		return;
	}

	if (cls.pingUpdateSource != AS_LOCAL)
		return;
	int i = 0;
	// Entries fill from the front after a scan has cleared them, so the first one without a port
	// ends the search and its index is also the number of servers found.
	for (; i < MAX_OTHER_SERVERS; i++) {
		if (!cls.localServers[i].adr.port)
			break;
		if (NET_CompareAdr(from, &cls.localServers[i].adr))
			return;  // listed already
	}
	if (i == MAX_OTHER_SERVERS) {
		Com_DPrintf("MAX_OTHER_SERVERS hit, dropping infoResponse\n");
		return;
	}
	CL_InitServerInfo(&cls.localServers[i], from);
	cls.numlocalservers = i + 1;

	char text[MAX_INFO_STRING];
	Y_strncpyz(text, MSG_ReadString(msg), sizeof(text));
	if (text[0]) {
		const size_t len = strlen(text);
		if (text[len - 1] == '\n')
			text[len - 1] = '\0';
		Com_Printf("%s: %s\n", NET_AdrToStringwPort(from), text);
	}
}

// Parses the family switch and server of ping and serverStatus (argument 1 or 2).
static bool CL_ResolveArgument(netadr_t *to) {
	netadrtype_t family = NA_UNSPEC;
	const char *server = Cmd_Argv(1);
	if (Cmd_Argc() == 3) {
		// An unknown switch is only reported: the family stays open and the second argument is
		// still resolved.
		if (!strcmp(Cmd_Argv(1), "-4"))
			family = NA_IP;
		else if (!strcmp(Cmd_Argv(1), "-6"))
			family = NA_IP6;
		else
			Com_WDPrintf("Only -4 or -6 as address type understood.\n");
		server = Cmd_Argv(2);
	}
	memset(to, 0, sizeof(*to));
	return NET_StringToAdr(server, to, family) != 0;
}

void CL_Ping_f(void) {
	const int argc = Cmd_Argc();
	if (argc != 2 && argc != 3) {
		Cmd_PrintUsage("ping", "[-4|-6] <server>", "Check ping time to the specified server address.");
		return;
	}
	netadr_t to;
	if (!CL_ResolveArgument(&to))
		return;

	const int now = cl_browserClock();
	ping_t *slot = nullptr;
	for (int i = 0; i < MAX_PINGREQUESTS && !slot; i++) {
		ping_t *p = &cl_pinglist[i];
		// A slot can be taken when it is free, when its answer took 500 ms or more, or when it has
		// waited that long. A ping sent at 1000 without an answer gives up its slot from 1500 on.
		// If none qualifies, the one started earliest is replaced.
		if (!p->adr.port || (p->time && p->time >= 500) || (!p->time && now - p->start >= 500))
			slot = p;
	}
	if (!slot) {
		slot = &cl_pinglist[0];
		for (int i = 1; i < MAX_PINGREQUESTS; i++)
			if (cl_pinglist[i].start < slot->start)
				slot = &cl_pinglist[i];
	}
	memset(slot, 0, sizeof(*slot));
	slot->adr = to;
	slot->start = now;
	slot->time = 0;
	// Sets the ping of matching entries to 0 and keeps their other data. As it is no longer -1,
	// CL_UpdateVisiblePings_f does not send a second request for them.
	CL_SetServerInfoByAddress(&slot->adr, nullptr, 0);
	NET_OutOfBandPrint(NS_CLIENT, &to, "getinfo xxx");
}

// Answered slots count as well, until CL_ClearPing releases them.
int CL_GetPingQueueCount(void) {
	int count = 0;
	for (int i = 0; i < MAX_PINGREQUESTS; i++)
		if (cl_pinglist[i].adr.port)
			count++;
	return count;
}

void CL_ClearPing(int n) {
	if (n >= 0 && n < MAX_PINGREQUESTS)
		cl_pinglist[n].adr.port = 0;
}

// Reports 0 for an empty slot and for one still waiting. The wait limit is cl_maxPing but at least
// 100: with a setting of 50, a ping without an answer reports 0 after 99 ms and 100 after 100 ms.
void CL_GetPing(int n, char *buf, int buflen, int *pingtime) {
	if (n < 0 || n >= MAX_PINGREQUESTS || !cl_pinglist[n].adr.port) {
		if (buflen > 0)
			buf[0] = '\0';
		*pingtime = 0;
		return;
	}
	const ping_t *p = &cl_pinglist[n];
	Y_strncpyz(buf, NET_AdrToStringwPort(&p->adr), buflen);
	int time = p->time;
	if (!time) {
		// No answer yet: past the longest ping worth waiting for, it timed out.
		int maxPing = Cvar_VariableIntegerValue("cl_maxPing");
		if (maxPing < 100)
			maxPing = 100;
		const int elapsed = cl_browserClock() - p->start;
		if (elapsed >= maxPing)
			time = elapsed;
	}
	// The slot's own time is passed, not the timeout worked out above, so a ping without an answer
	// puts 0 in the lists even when the caller is told the elapsed time.
	CL_SetServerInfoByAddress(&p->adr, p->info, p->time);
	*pingtime = time;
}

void CL_GetPingInfo(int n, char *buf, int buflen) {
	if (n < 0 || n >= MAX_PINGREQUESTS || !cl_pinglist[n].adr.port) {
		if (buflen > 0)
			buf[0] = '\0';
		return;
	}
	Y_strncpyz(buf, cl_pinglist[n].info, buflen);
}

// Sends one "getinfo xxx" from a free slot.
static void CL_StartPing(ping_t *slot, const netadr_t *adr) {
	memset(slot, 0, sizeof(*slot));
	slot->adr = *adr;
	slot->start = cl_browserClock();
	slot->time = 0;
	NET_OutOfBandPrint(NS_CLIENT, adr, "getinfo xxx");
}

// Returns true while there is reason to call again: a request was sent, a slot was busy or a
// result was collected.
bool CL_UpdateVisiblePings_f(int source) {
	if (source < 0 || source > AS_FAVORITES)
		return false;
	cls.pingUpdateSource = source;

	int slots = CL_GetPingQueueCount();
	bool status = false;
	if (slots < MAX_PINGREQUESTS) {
		serverInfo_t *server;
		int max;
		switch (source) {
		case AS_LOCAL:
			server = cls.localServers;
			max = cls.numlocalservers;
			break;
		case AS_GLOBAL:
			server = cls.globalServers;
			max = cls.numglobalservers;
			break;
		case AS_FAVORITES:
			server = cls.favoriteServers;
			max = cls.numfavoriteservers;
			break;
		default:
			return false;
		}
		for (int i = 0; i < max; i++) {
			if (!server[i].visible)
				continue;
			if (server[i].ping == -1) {
				if (slots >= MAX_PINGREQUESTS)
					break;
				// Looks for the address among the running pings first, as two slots for one server
				// would measure it twice and hold back another entry.
				int j = 0;
				for (; j < MAX_PINGREQUESTS; j++)
					if (cl_pinglist[j].adr.port && NET_CompareAdr(&cl_pinglist[j].adr, &server[i].adr))
						break;
				if (j < MAX_PINGREQUESTS)
					continue;  // being pinged
				for (j = 0; j < MAX_PINGREQUESTS && cl_pinglist[j].adr.port; j++) {
				}
				if (j == MAX_PINGREQUESTS) {
					status = true;  // work remains for the next update
					continue;
				}
				CL_StartPing(&cl_pinglist[j], &server[i].adr);
				slots++;
				status = true;
			} else if (server[i].ping == 0 && source == AS_GLOBAL && cls.numGlobalServerAddresses > 0) {
				// A server that never answered makes room for one the list could not hold.
				cls.numGlobalServerAddresses--;
				// The replacement comes from the end of the overflow array. It starts at ping -1
				// and keeps the visible flag, so a later call pings it in the same place.
				CL_InitServerInfo(&server[i], &cls.globalServerAddresses[cls.numGlobalServerAddresses]);
			}
		}
	} else {
		status = true;
	}

	if (slots)
		status = true;
	for (int i = 0; i < MAX_PINGREQUESTS; i++) {
		if (!cl_pinglist[i].adr.port)
			continue;
		char buff[MAX_STRING_CHARS];
		int pingTime;
		// The result must be fetched before the slot is cleared: without its port, CL_GetPing
		// would report an empty slot and write nothing to the lists.
		CL_GetPing(i, buff, sizeof(buff), &pingTime);
		if (pingTime) {
			CL_ClearPing(i);
			status = true;
		}
	}
	return status;
}

// ---- Server status ---------------------------------------------------------------------------------

static serverStatus_t *CL_GetServerStatus(const netadr_t *from) {
	for (int i = 0; i < MAX_SERVERSTATUSREQUESTS; i++)
		if (NET_CompareAdr(from, &cl_serverStatusList[i].address))
			return &cl_serverStatusList[i];
	for (int i = 0; i < MAX_SERVERSTATUSREQUESTS; i++)
		if (cl_serverStatusList[i].retrieved)
			return &cl_serverStatusList[i];
	serverStatus_t *oldest = &cl_serverStatusList[0];
	for (int i = 1; i < MAX_SERVERSTATUSREQUESTS; i++)
		if (cl_serverStatusList[i].startTime < oldest->startTime)
			oldest = &cl_serverStatusList[i];
	return oldest;
}

static void CL_RequestStatus(serverStatus_t *status, const netadr_t *to, bool print) {
	status->address = *to;
	status->print = print;
	status->pending = true;
	status->retrieved = false;
	status->time = 0;
	status->startTime = cl_browserClock();
	NET_OutOfBandPrint(NS_CLIENT, to, "getstatus");
}

// Meant to be polled: it returns false while the answer is on its way and true once the text has
// been copied. A null address resets the slots, and a null string marks the chosen slot as
// collected so that it can be reused.
bool CL_ServerStatus(const char *serverAddress, char *serverStatusString, int maxLen) {
	if (!serverAddress) {
		for (int i = 0; i < MAX_SERVERSTATUSREQUESTS; i++) {
			cl_serverStatusList[i].address.port = 0;
			cl_serverStatusList[i].retrieved = true;
		}
		return false;
	}
	netadr_t to;
	memset(&to, 0, sizeof(to));
	if (!NET_StringToAdr(serverAddress, &to, NA_UNSPEC))
		return false;
	serverStatus_t *status = CL_GetServerStatus(&to);
	if (!serverStatusString) {
		status->retrieved = true;
		return false;
	}
	if (NET_CompareAdr(&to, &status->address)) {
		if (!status->pending) {
			Y_strncpyz(serverStatusString, status->string, maxLen);
			status->retrieved = true;
			// A start time of 0 also makes this the oldest slot, the first to go when a new server
			// needs one.
			status->startTime = 0;
			return true;
		}
		// Repeats the request when the answer is overdue. With a resend time of 750, a request
		// made at 1000 goes out again once the clock passes 1750.
		if (status->startTime < cl_browserClock() - Cvar_VariableIntegerValue("cl_serverStatusResendTime"))
			CL_RequestStatus(status, &to, false);
		return false;
	}
	// A slot of another server is taken over only after its result was collected; otherwise
	// nothing is sent and the caller has to try again later.
	if (status->retrieved)
		CL_RequestStatus(status, &to, false);
	return false;
}

void CL_ServerStatus_f(void) {
	const int argc = Cmd_Argc();
	netadr_t to;
	if (argc == 2 || argc == 3) {
		if (!CL_ResolveArgument(&to))
			return;
	} else {
		if (cls.state != CA_ACTIVE || clc.demoplaying) {
			Com_Printf("^YNot connected to a server.\n");
			Com_Printf("^YUsage: ^B%s ^7%s\n", "serverStatus", "[-4|-6] <server>");
			return;
		}
		to = clc.serverAddress;
	}
	CL_RequestStatus(CL_GetServerStatus(&to), &to, true);
}

void CL_ServerStatusResponse(const netadr_t *from, msg_t *msg) {
	serverStatus_t *status = nullptr;
	for (int i = 0; i < MAX_SERVERSTATUSREQUESTS; i++)
		if (NET_CompareAdr(from, &cl_serverStatusList[i].address))
			status = &cl_serverStatusList[i];
	if (!status)
		return;

	const char *line = MSG_ReadStringLine(msg);
	int len = 0;
	Com_sprintf(status->string, sizeof(status->string), "%s", line);
	// The length is measured on the stored text, since the line may have been cut to fit, and the
	// appends below continue from there.
	len = (int)strlen(status->string);
	if (status->print) {
		Com_Printf("Server settings:\n");
		// Key and value tokens in turn, split at the backslashes.
		const char *s = line;
		char token[MAX_STRING_CHARS];
		while (*s) {
			// One round prints a key and its value: \mapname\abc gives mapname padded to 24
			// columns, then abc. Characters beyond the token buffer are skipped but still
			// consumed, so the next token starts at its backslash.
			for (int i = 0; i < 2 && *s; i++) {
				if (*s == '\\')
					s++;
				int l = 0;
				while (*s && *s != '\\') {
					if (l < (int)sizeof(token) - 1)
						token[l++] = *s;
					s++;
				}
				token[l] = '\0';
				Com_Printf(i == 0 ? "%-24s" : "%s\n", token);
			}
		}
	}
	// Together with the backslash in front of each player line, this one makes a double backslash
	// where the settings end and the players begin. Another single one closes the text.
	len += Com_sprintf(status->string + len, (int)sizeof(status->string) - len, "\\");
	if (status->print) {
		Com_Printf("\nPlayers:\n");
		Com_Printf("num: score: ping: name:\n");
	}
	for (int i = 0;; i++) {
		line = MSG_ReadStringLine(msg);
		if (!line[0])
			break;
		// Once the text is full, further players are left out of it, but the loop goes on so that
		// they are still printed.
		if (len < (int)sizeof(status->string) - 1)
			len += Com_sprintf(status->string + len, (int)sizeof(status->string) - len, "\\%s", line);
		if (status->print) {
			char copy[64];
			Y_strncpyz(copy, line, sizeof(copy));
			const char *s = copy;
			// A player line is score, ping and name, split at the first two blanks. With 12 48
			// "abc" the score is 12, the ping is 48 and the rest is the name; a line without a
			// second blank prints unknown.
			const int score = atoi(s);
			s = strchr(s, ' ');
			const int ping = s ? atoi(++s) : 0;
			s = s ? strchr(s, ' ') : nullptr;
			Com_Printf("%-2d   %-3d    %-3d   %s\n", i, score, ping, s ? s + 1 : "unknown");
		}
	}
	if (len < (int)sizeof(status->string) - 1)
		Com_sprintf(status->string + len, (int)sizeof(status->string) - len, "\\");

	status->time = cl_browserClock();
	status->address = *from;
	// From here on CL_ServerStatus hands out the text. A request made for the console has been
	// printed already, so its slot is released at once.
	status->pending = false;
	if (status->print)
		status->retrieved = true;
}

// ---- The server cache ------------------------------------------------------------------------------

constexpr int SERVERCACHE_ARRAYS = (MAX_GLOBAL_SERVERS + MAX_OTHER_SERVERS) * (int)sizeof(serverInfo_t);
// The cache holds the arrays as raw memory, so a change to serverInfo_t or to a list size changes
// the file format. The build stops here when that total changes.
static_assert(SERVERCACHE_ARRAYS == 709632, "servercache.dat layout");

void LAN_SaveServersToCache(void) {
	const fileHandle_t f = FS_FOpenFileWrite(SERVERCACHE_FILE);
	if (!f)
		return;
	// Three ints come before the arrays: both counts and the array size, which
	// LAN_LoadCachedServers compares before it reads on. The arrays are written whole, whatever
	// the counts.
	const int header[3] = {cls.numglobalservers, cls.numfavoriteservers, SERVERCACHE_ARRAYS};
	FS_Write(header, sizeof(header), f);
	FS_Write(cls.globalServers, sizeof(cls.globalServers), f);
	FS_Write(cls.favoriteServers, sizeof(cls.favoriteServers), f);
	FS_FCloseFile(f);
}

void LAN_LoadCachedServers(void) {
	// The counts start at 0 and are set only after both arrays were read in full, so a missing,
	// short or foreign file leaves empty lists.
	cls.numglobalservers = cls.numfavoriteservers = cls.numGlobalServerAddresses = 0;
	fileHandle_t f;
	const int length = FS_Home_FOpenFileRead(SERVERCACHE_FILE, &f);
	if (!f)
		return;
	// More than 11 bytes means that the header of three 4-byte ints is complete.
	if (length > 11) {
		int header[3];
		FS_Read(header, sizeof(header), f);
		// The counts index the arrays: a file whose counts do not fit is foreign.
		if (header[2] == SERVERCACHE_ARRAYS && header[0] >= 0 && header[0] <= MAX_GLOBAL_SERVERS &&
		    header[1] >= 0 && header[1] <= MAX_OTHER_SERVERS &&
		    FS_Read(cls.globalServers, sizeof(cls.globalServers), f) == (int)sizeof(cls.globalServers) &&
		    FS_Read(cls.favoriteServers, sizeof(cls.favoriteServers), f) == (int)sizeof(cls.favoriteServers)) {
			cls.numglobalservers = header[0];
			cls.numfavoriteservers = header[1];
		}
	}
	FS_FCloseFile(f);
	// The entries are read whole wherever the counts point: a foreign file must leave no
	// name without its end and no address the sockets cannot take.
	serverInfo_t *const lists[2] = {cls.globalServers, cls.favoriteServers};
	const int sizes[2] = {MAX_GLOBAL_SERVERS, MAX_OTHER_SERVERS};
	// Runs even when the file was refused, because a read that stopped halfway has already
	// overwritten entries, and CL_SetServerInfoByAddress looks at whole arrays without regard to
	// the counts.
	for (int l = 0; l < 2; l++) {
		for (int i = 0; i < sizes[l]; i++) {
			serverInfo_t *server = &lists[l][i];
			server->hostName[sizeof(server->hostName) - 1] = '\0';
			server->mapName[sizeof(server->mapName) - 1] = '\0';
			server->game[sizeof(server->game) - 1] = '\0';
			if (server->adr.type < NA_BAD || server->adr.type > NA_MULTICAST6)
				memset(&server->adr, 0, sizeof(server->adr));
		}
	}
}

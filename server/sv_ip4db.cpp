// sv_ip4db.cpp: the clients' countries: the IPv4 table "ip4db.dat" (ascending address
// ranges with a two-letter code each, loaded whole on the first look-up that needs it),
// the code of an address (LAN addresses are "**"), the country in the game module's
// announcement of a new client, and the players' location table that the "locations"
// commands print.
//
// File layout, N entries, exactly 10 * N bytes: N ranges of two big-endian addresses
// (first, last), then N codes of two upper-case letters. A table that breaks the order or
// holds a bad code is refused whole.
#include <cstring>

#include "core/common.h"
#include "core/memory.h"
#include "filesystem/files.h"
#include "network/net.h"
#include "server/server.h"
#include "server/sv_country.h"

namespace {

// A table larger than this (6.7 million ranges, far more than the address space has
// countries for) is refused rather than read whole into the zone.
constexpr int IP4DB_MAX_SIZE = 64 * 1024 * 1024;

struct ip4db_t {
	bool loaded;          // tried and done: a table, or a refused file
	int count;            // entries
	uint32_t *ranges;     // 2 * count, host order
	const char *codes;    // 2 * count letters
	void *block;          // the one zone block holding both
} ip4db;

uint32_t SV_BigLong(const byte *p) {
	return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

}  // namespace

void SV_FreeIP4DB(void) {
	if (ip4db.block)
		Z_Free(ip4db.block);
	memset(&ip4db, 0, sizeof(ip4db));
}

bool SV_InstallIP4DB(void *block, int size) {
	SV_FreeIP4DB();
	ip4db.loaded = true;
	const int count = size / 10;
	byte *bytes = (byte *)block;
	uint32_t *ranges = (uint32_t *)block;  // the zone aligns blocks to 8 bytes
	const char *codes = (const char *)bytes + 8 * count;
	uint32_t previousLast = 0;
	for (int i = 0; i < count; i++) {
		const uint32_t first = SV_BigLong(bytes + 8 * i), last = SV_BigLong(bytes + 8 * i + 4);
		ranges[2 * i] = first;
		ranges[2 * i + 1] = last;
		const char a = codes[2 * i], b = codes[2 * i + 1];
		if ((previousLast && first <= previousLast) || last < first || a < 'A' || a > 'Z' || b < 'A' || b > 'Z') {
			Com_WDPrintf("Invalid ip4db entry #%i: range=[%08x..%08x], tld=%c%c\n", i, first, last, a, b);
			Z_Free(block);
			return false;
		}
		previousLast = last;
	}
	Com_Printf("ip4db: %i entries loaded\n", count);
	ip4db.count = count;
	ip4db.ranges = ranges;
	ip4db.codes = codes;
	ip4db.block = block;
	return true;
}

// The first look-up that needs the table reads it; a missing file or a bad size is tried
// again at the next connect, a refused table only after SV_FreeIP4DB.
static void SV_LoadIP4DB(void) {
	static const char name[] = "ip4db.dat";
	fileHandle_t f;
	const int size = FS_SV_FOpenFileRead(name, &f);
	if (!f)
		return;
	if (size <= 0) {
		FS_FCloseFile(f);
		return;
	}
	if (size % 10) {
		Com_DPrintf("%s(%s): invalid file size %i\n", "SV_LoadIP4DB", name, size);
		FS_FCloseFile(f);
		return;
	}
	if (size > IP4DB_MAX_SIZE) {
		Com_WDPrintf("%s(%s): file of %i bytes too large\n", "SV_LoadIP4DB", name, size);
		FS_FCloseFile(f);
		ip4db.loaded = true;
		return;
	}
	void *block = Z_Malloc(size);
	const int got = FS_Read(block, size, f);
	FS_FCloseFile(f);
	if (got != size) {
		Com_WDPrintf("%s(%s): read %i of %i bytes\n", "SV_LoadIP4DB", name, got, size);
		Z_Free(block);
		return;
	}
	SV_InstallIP4DB(block, size);
}

const char *SV_LookupIP4DB(uint32_t address) {
	static char code[3];
	code[0] = '\0';
	int lo = 0, hi = ip4db.count - 1;
	while (lo <= hi) {
		const int mid = lo + (hi - lo) / 2;
		if (address < ip4db.ranges[2 * mid])
			hi = mid - 1;
		else if (address > ip4db.ranges[2 * mid + 1])
			lo = mid + 1;
		else {
			code[0] = ip4db.codes[2 * mid];
			code[1] = ip4db.codes[2 * mid + 1];
			code[2] = '\0';
			break;
		}
	}
	return code;
}

const char *SV_AddressTLD(const netadr_t *from) {
	if (Sys_IsLANAddress(from))
		return "**";
	if (from->type != NA_IP)
		return "";
	if (!ip4db.loaded)
		SV_LoadIP4DB();
	return SV_LookupIP4DB(SV_BigLong(from->ip));
}

// ---- Announcements and the players' locations ------------------------------------------------------------------------

// The game module's announcement of a new client, queued for every client, gets the
// client's country: the first command since the saved sequence that ends in the word
// "connected", a line end and a quote has that tail rewritten in place.
void SV_AnnounceCountry(const client_t *newcomer, const int *savedSequences) {
	static const char tail[] = "connected\n\"";
	const int tailLength = (int)sizeof(tail) - 1;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		for (int seq = savedSequences[i] + 1; seq - cl->reliableSequence <= 0; seq++) {
			char *cmd = cl->reliableCommands[seq & (MAX_RELIABLE_COMMANDS - 1)];
			const int len = (int)strlen(cmd);
			const int at = len - tailLength;
			if (at < 0 || at >= 512 || strcmp(cmd + at, tail))
				continue;
			if (newcomer->tld[0])
				Com_sprintf(cmd + at, MAX_STRING_CHARS - at, "^7connected (^1%s^7, %s)\n\"", newcomer->tld,
				            newcomer->country);
			else
				Com_sprintf(cmd + at, MAX_STRING_CHARS - at, "^7connected (%s)\n\"", newcomer->country);
			break;
		}
	}
}

static void SV_LocationsFlush(client_t *asking, const char *text) {
	if (asking)
		NET_OutOfBandPrint(NS_SERVER, &asking->netchan.remoteAddress, "print\n%s", text);
	else
		Com_Printf("%s", text);
}

static const char *SV_ClientCountry(const client_t *cl) {
	return cl->country ? cl->country : "";
}

void SV_PrintLocations_f(client_t *asking) {
	if (!svs.clients)
		return;
	int nameWidth = 4, countryWidth = 7;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		const client_t *cl = &svs.clients[i];
		if (cl->state == CS_FREE)
			continue;
		const int n = SV_Strlen(cl->name);
		if (n > nameWidth)
			nameWidth = n;
		const int c = (int)strlen(SV_ClientCountry(cl));
		if (c > countryWidth)
			countryWidth = c;
	}
	// The names are 31 characters at most, the country names well under 64.
	char nameDashes[64], countryDashes[64];
	nameWidth = nameWidth < 63 ? nameWidth : 63;
	countryWidth = countryWidth < 63 ? countryWidth : 63;
	memset(nameDashes, '-', nameWidth);
	nameDashes[nameWidth] = '\0';
	memset(countryDashes, '-', countryWidth);
	countryDashes[countryWidth] = '\0';

	constexpr int MAX_TEXT = 1386;
	char text[MAX_TEXT + 256];
	Com_sprintf(text, sizeof(text), "\nID %-*s CC Country\n-- %s -- %s\n", nameWidth, "Name", nameDashes,
	            countryDashes);
	for (int i = 0; i < sv_maxclients->integer; i++) {
		const client_t *cl = &svs.clients[i];
		if (cl->state == CS_FREE)
			continue;
		char row[256];
		Com_sprintf(row, sizeof(row), "%2i %s%-*s^7 %2s %s\n", i, cl->name, nameWidth - SV_Strlen(cl->name), "",
		            cl->tld, SV_ClientCountry(cl));
		if (strlen(text) + strlen(row) > MAX_TEXT) {
			SV_LocationsFlush(asking, text);
			text[0] = '\0';
		}
		Y_strcat(text, sizeof(text), row);
	}
	SV_LocationsFlush(asking, text);
}

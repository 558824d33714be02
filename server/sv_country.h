// sv_country.h: clients' countries: the IPv4 country table (sv_ip4db.cpp) and the country
// names (sv_country.cpp).
#pragma once

#include <cstdint>

#include "shared/y_netadr.h"

struct client_t;

// The code of an address: "**" for a LAN address, the table's two letters for an IPv4
// address inside one of its ranges, else "" (a static buffer for the table's codes).
const char *SV_AddressTLD(const netadr_t *from);
// The table's code for a host-order IPv4 address, "" when no range holds it.
const char *SV_LookupIP4DB(uint32_t address);
// Takes a zone block of size bytes (a non-zero multiple of 10) in the file's layout and
// makes it the table; a bad entry refuses it whole (the block is freed, the table stays
// empty until SV_FreeIP4DB). False when refused.
bool SV_InstallIP4DB(void *block, int size);
void SV_FreeIP4DB(void);

// The name of a code ("LAN" for "**"), "Unknown Location" for one not in the table.
const char *SV_CountryName(const char *code);
constexpr int SV_COUNTRY_NAMES = 253;
const char *SV_CountryCodeAt(int index);  // the codes in table order, for tests

// Rewrites the game module's announcement of newcomer queued since savedSequences (one
// reliable sequence per slot, taken before the module saw the connect) with its country.
void SV_AnnounceCountry(const client_t *newcomer, const int *savedSequences);

// The players' table of codes and countries, to the asking client or (null) the console.
void SV_PrintLocations_f(client_t *asking);

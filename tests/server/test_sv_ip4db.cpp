// The IPv4 country table from real files written by tools/make_ip4db.py: the look-up by
// bisection, LAN addresses, the refusals of bad tables (size, order, codes) with the
// server going on without countries, and the country names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "test_adr.h"
#include "server/server.h"
#include "server/sv_country.h"
#include "server_home.h"

using lftest::Ip4;

namespace {

std::string TablePath() {
	return svtest::HomePath() + "/ip4db.dat";
}

// The script gets the table's path first and then one argument per entry. The command goes through
// the shell unquoted, so paths and entries must hold no blanks or shell characters. A failed
// ASSERT here ends only this helper; the calling test goes on.
void MakeTable(const std::vector<std::string> &entries) {
	std::string cmd = std::string(LF_PYTHON) + " " + LF_SOURCE_DIR "/tools/make_ip4db.py " + TablePath();
	for (const std::string &e : entries)
		cmd += " " + e;
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

// Bytes of the file, changed in place at an offset.
void Damage(size_t offset, const std::string &bytes) {
	// Opening for both reading and writing keeps the existing bytes; opening for output alone
	// would empty the file first.
	std::fstream f(TablePath(), std::ios::in | std::ios::out | std::ios::binary);
	f.seekp((std::streamoff)offset);
	f.write(bytes.data(), (std::streamsize)bytes.size());
}

// The code of an address with the table read afresh, and what the reading printed.
std::string Lookup(const netadr_t &adr, std::string *printed = nullptr) {
	// Dropping the table makes the next look-up read the file again. The capture starts before
	// that look-up because the loader's messages come out during it.
	SV_FreeIP4DB();
	lftest::PrintCapture capture;
	const std::string code = SV_AddressTLD(&adr);
	if (printed)
		*printed = lftest::Plain(capture.text());
	return code;
}

const std::vector<std::string> kTable = {"1.0.0.0-1.0.0.255=AU", "1.0.1.0/24=CN", "5.0.0.0/8=DE",
                                         "80.0.0.0-80.0.0.9=FR", "200.1.2.3-200.1.2.3=BR"};

}  // namespace

TEST(Countries, LookupByBisection) {
	svtest::HomePath();
	Cvar_Get("developer", "0", 0);
	Cvar_Set("developer", "1");
	MakeTable(kTable);
	struct Row {
		netadr_t adr;
		const char *code;
	};
	const std::vector<Row> rows = {
	    {Ip4(1, 0, 0, 0), "AU"},     {Ip4(1, 0, 0, 255), "AU"},   {Ip4(1, 0, 1, 7), "CN"},
	    {Ip4(1, 0, 2, 0), ""},       {Ip4(5, 128, 0, 1), "DE"},   {Ip4(80, 0, 0, 9), "FR"},
	    {Ip4(80, 0, 0, 10), ""},     {Ip4(200, 1, 2, 3), "BR"},   {Ip4(200, 1, 2, 4), ""},  // above the last range
	    {Ip4(0, 255, 255, 255), ""}, {Ip4(10, 1, 2, 3), "**"},    {Ip4(192, 168, 0, 1), "**"},
	    {Ip4(127, 0, 0, 1), "**"},
	};
	std::string printed;
	// This look-up loads the table; the loop below then calls SV_AddressTLD directly and works on
	// the loaded copy.
	EXPECT_EQ(Lookup(rows[0].adr, &printed), "AU");
	EXPECT_NE(printed.find("ip4db: 5 entries loaded"), std::string::npos) << printed;
	for (const Row &row : rows) {
		SCOPED_TRACE(row.code);
		EXPECT_EQ(std::string(SV_AddressTLD(&row.adr)), row.code);
	}
	netadr_t v6 = {};
	// The table holds IPv4 ranges only, so an IPv6 address gets an empty code.
	v6.type = NA_IP6;
	v6.ip6[0] = 0x20;
	EXPECT_EQ(std::string(SV_AddressTLD(&v6)), "");
	SV_FreeIP4DB();
}

TEST(Countries, BadTablesAreRefusedWhole) {
	svtest::HomePath();
	Cvar_Get("developer", "0", 0);
	Cvar_Set("developer", "1");
	// Empty bytes mean that the file stays as the script wrote it; otherwise they overwrite it at
	// offset.
	struct Row {
		const char *what;
		std::vector<std::string> entries;
		size_t offset;
		std::string bytes;
		const char *message;
	};
	const std::vector<Row> rows = {
	    {"overlap", {"1.0.0.0-1.0.0.255=AU", "1.0.0.200-1.0.1.0=CN"}, 0, "", "Invalid ip4db entry #1: range=[010000c8..01000100], tld=CN"},
	    {"descending", {"5.0.0.0/8=DE", "1.0.0.0/8=AU"}, 0, "", "Invalid ip4db entry #1: range=[01000000..01ffffff], tld=AU"},
	    {"reversed range", {"1.0.0.0/8=AU", "9.0.0.0-8.0.0.0=DE"}, 0, "", "Invalid ip4db entry #1"},
	    {"lower case", {"1.0.0.0/8=AU", "5.0.0.0/8=DE"}, 18, "de", "Invalid ip4db entry #1: range=[05000000..05ffffff], tld=de"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		MakeTable(row.entries);
		if (!row.bytes.empty())
			Damage(row.offset, row.bytes);
		std::string printed;
		EXPECT_EQ(Lookup(Ip4(1, 0, 0, 1), &printed), "");
		EXPECT_NE(printed.find(row.message), std::string::npos) << printed;
		// Refused for good: the next look-up does not read the file again, even a good one.
		MakeTable(kTable);
		const netadr_t au = Ip4(1, 0, 0, 1);
		lftest::PrintCapture capture;
		EXPECT_EQ(std::string(SV_AddressTLD(&au)), "");
		// No output means that no load was attempted. The refusal lasts until SV_FreeIP4DB, which
		// Lookup calls at the start of the next row.
		EXPECT_EQ(capture.text(), "");
	}

	// A size that is not a multiple of 10, and a missing file, are tried again next time.
	MakeTable(kTable);
	std::string text(25, 'A');
	// The unnamed stream is closed at the end of the statement, so all 25 bytes are on disk before
	// the look-up.
	std::ofstream(TablePath(), std::ios::binary | std::ios::trunc) << text;
	std::string printed;
	const netadr_t au = Ip4(1, 0, 0, 1);
	EXPECT_EQ(Lookup(au, &printed), "");
	EXPECT_NE(printed.find("SV_LoadIP4DB(ip4db.dat): invalid file size 25"), std::string::npos) << printed;
	MakeTable(kTable);
	// Called without freeing first: the failed load must have left the loader ready to try again
	// by itself.
	EXPECT_EQ(std::string(SV_AddressTLD(&au)), "AU");
	remove(TablePath().c_str());
	EXPECT_EQ(Lookup(au), "");
	MakeTable(kTable);
	EXPECT_EQ(std::string(SV_AddressTLD(&au)), "AU");
	SV_FreeIP4DB();
	remove(TablePath().c_str());
}

TEST(Countries, TheNameTable) {
	EXPECT_EQ(std::string(SV_CountryName("**")), "LAN");
	EXPECT_EQ(std::string(SV_CountryName("DE")), "Germany");
	EXPECT_EQ(std::string(SV_CountryName("AP")), "Non-spec Asia Pas Location");
	EXPECT_EQ(std::string(SV_CountryName("EU")), "Europe");
	EXPECT_EQ(std::string(SV_CountryName("XK")), "Kosovo");
	EXPECT_EQ(std::string(SV_CountryName("ZW")), "Zimbabwe");
	EXPECT_EQ(std::string(SV_CountryName("AD")), "Andorra");
	// Codes match only in full and in upper case: "D" is too short, "DEU" too long, and "de"
	// differs from "DE" in case alone.
	for (const char *unknown : {"", "QQ", "de", "D", "DEU"})
		EXPECT_EQ(std::string(SV_CountryName(unknown)), "Unknown Location") << unknown;
	// Every code of the table is found under its own name.
	std::set<std::string> codes;
	for (int i = 0; i < SV_COUNTRY_NAMES; i++) {
		const std::string code = SV_CountryCodeAt(i);
		// insert reports false for a code already in the set, so a duplicate in the table fails
		// here by name.
		EXPECT_TRUE(codes.insert(code).second) << code;
		EXPECT_NE(std::string(SV_CountryName(code.c_str())), "Unknown Location") << code;
	}
	EXPECT_EQ(codes.size(), 253u);
}

TEST(Countries, AnnouncementAndLocationsOfClients) {
	svtest::HomePath();
	sv_maxclients = Cvar_Get("sv_maxClients", "3", 0);
	Cvar_Set("sv_maxClients", "3");
	client_t *saved = svs.clients;
	// Replaces the server's client array for this test. The old pointer is kept and put back at
	// the end, after the test's own array is freed.
	svs.clients = (client_t *)calloc(3, sizeof(client_t));
	client_t &old = svs.clients[0], &newcomer = svs.clients[1];
	old.state = CS_ACTIVE;
	Y_strncpyz(old.name, "Old^2Timer", sizeof(old.name));
	Y_strncpyz(old.tld, "**", sizeof(old.tld));
	old.country = SV_CountryName("**");
	newcomer.state = CS_CONNECTED;
	Y_strncpyz(newcomer.name, "New", sizeof(newcomer.name));
	Y_strncpyz(newcomer.tld, "DE", sizeof(newcomer.tld));
	newcomer.country = SV_CountryName("DE");

	// What the module queued before and after the saved sequences.
	old.reliableSequence = 5;
	Y_strncpyz(old.reliableCommands[5], "print \"A^7 connected\n\"", MAX_STRING_CHARS);
	// One sequence per client slot, taken before the newcomer connected. For the first client only
	// commands 6 to 8 are newer, so the search must skip 5 and the unrelated 6, and change 7.
	const int savedSequences[3] = {5, 0, 0};
	Y_strncpyz(old.reliableCommands[6], "cs 5 x", MAX_STRING_CHARS);
	Y_strncpyz(old.reliableCommands[7], "print \"New^7 connected\n\"", MAX_STRING_CHARS);
	Y_strncpyz(old.reliableCommands[8], "print \"Other^7 connected\n\"", MAX_STRING_CHARS);
	old.reliableSequence = 8;
	SV_AnnounceCountry(&newcomer, savedSequences);
	EXPECT_STREQ(old.reliableCommands[5], "print \"A^7 connected\n\"");  // before the connect
	EXPECT_STREQ(old.reliableCommands[7], "print \"New^7 ^7connected (^1DE^7, Germany)\n\"");
	EXPECT_STREQ(old.reliableCommands[8], "print \"Other^7 connected\n\"");  // only the first
	newcomer.tld[0] = '\0';
	newcomer.country = SV_CountryName("");
	Y_strncpyz(old.reliableCommands[8], "print \"New^7 connected\n\"", MAX_STRING_CHARS);
	// Moves the starting point to 7, so the line already rewritten there is left out and the fresh
	// one in 8 is found. With no country code, only the name of the location appears in the
	// brackets.
	const int later[3] = {7, 0, 0};
	SV_AnnounceCountry(&newcomer, later);
	EXPECT_STREQ(old.reliableCommands[8], "print \"New^7 ^7connected (Unknown Location)\n\"");

	// The table on the console, the columns counted without colour codes.
	Y_strncpyz(newcomer.tld, "DE", sizeof(newcomer.tld));
	newcomer.country = SV_CountryName("DE");
	{
		lftest::PrintCapture capture;
		SV_PrintLocations_f(nullptr);
		// "Old^2Timer" is 10 characters long but shows as 8, which sets the width of the name
		// column. "New" is filled up with five blanks to match, and the ^7 after each name stops
		// its colour from running into the next column.
		EXPECT_EQ(capture.text(), "\nID Name     CC Country\n-- -------- -- -------\n"
		                          " 0 Old^2Timer^7 ** LAN\n 1 New     ^7 DE Germany\n");
	}
	// A table longer than one piece of text (1386 characters) arrives whole.
	free(svs.clients);
	sv_maxclients = Cvar_Get("sv_maxClients", "3", 0);
	Cvar_Set("sv_maxClients", "64");
	svs.clients = (client_t *)calloc(64, sizeof(client_t));
	for (int i = 0; i < 64; i++) {
		svs.clients[i].state = CS_ACTIVE;
		Y_strncpyz(svs.clients[i].name, "PlayerWithALongName", sizeof(svs.clients[i].name));
		Y_strncpyz(svs.clients[i].tld, "GS", sizeof(svs.clients[i].tld));
		svs.clients[i].country = SV_CountryName("GS");
	}
	std::string all;
	{
		lftest::PrintCapture capture;
		SV_PrintLocations_f(nullptr);
		all = capture.text();
	}
	size_t rows = 0;
	// Each row has its code between blanks, and the player name contains no such text, so the
	// number of matches is the number of rows that arrived. A lost piece would lower the count.
	for (size_t at = all.find(" GS "); at != std::string::npos; at = all.find(" GS ", at + 1))
		rows++;
	EXPECT_EQ(rows, 64u);
	free(svs.clients);
	svs.clients = saved;
	Cvar_Set("sv_maxClients", "3");
}

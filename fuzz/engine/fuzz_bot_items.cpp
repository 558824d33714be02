// Fuzzes the bot library's item configuration and level items: each input is an item
// configuration, a zero byte, and an entity text (then, after another zero, a few entity
// updates), loaded on the sample arena's navigation file: the library is set up (which
// reads the configuration), the map loaded (which builds the level items, map locations
// and camp spots from the entity text), item entities sent and the goal calls asked of
// every name and number. Property: a result or a clean refusal, never a crash, an overrun
// or a hang; every zone block comes back at the shutdown.
#include <cstdio>
#include <cstring>
#include <string>

#include "botlib/be_aas.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_file.h"
#include "botlib/l_libvar.h"
#include "fuzz_aas_import.h"
#include "fuzz_support.h"

namespace {

using namespace fuzzaas;

std::string g_root;
std::string g_checksum;
botlib_export_t *g_be;

void StartWorld() {
	g_root = LF_FuzzStartFileSystem("botitems");
	Sys_Mkdir((g_root + "/base/maps").c_str());
	WriteItemConfig(g_root);  // and the weapon configuration; each input writes its own items
	const std::string aas = ReadWholeFile(LF_RUNTIME_DIR "/base/maps/arena.aas");
	if (aas.size() < sizeof(aas_header_t))
		abort();
	WriteWholeFile(g_root + "/base/maps/arena.aas", aas.data(), aas.size());
	aas_header_t header;
	memcpy(&header, aas.data(), sizeof(header));
	if (header.version == AASVERSION)
		AAS_DData((unsigned char *)&header + 8, sizeof(header) - 8);
	g_checksum = std::to_string(header.bspchecksum);
	g_be = Bind();
	if (!g_be)
		abort();
}

// A piece of the input up to the next zero byte (or its end); p moves past the zero.
std::string Piece(const uint8_t **p, const uint8_t *end) {
	const uint8_t *zero = (const uint8_t *)memchr(*p, 0, (size_t)(end - *p));
	const uint8_t *stop = zero ? zero : end;
	std::string piece((const char *)*p, (size_t)(stop - *p));
	*p = zero ? zero + 1 : end;
	return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (!g_be)
		StartWorld();
	const uint8_t *p = data, *end = data + size;
	const std::string config = Piece(&p, end);
	g_entities = Piece(&p, end);
	WriteWholeFile(g_root + "/base/botfiles/items.c", config.data(), config.size());
	const int blocks = g_zoneBlocks;
	const int setup = g_be->Export_BotLibSetup();
	if (setup != BLERR_NOERROR && setup != BLERR_CANNOTLOADITEMCONFIG)
		abort();
	if (setup == BLERR_NOERROR) {
		g_be->Export_BotLibVarSet("sv_mapChecksum", g_checksum.c_str());
		if (g_be->Export_BotLibLoadMap("arena") != BLERR_NOERROR)
			abort();
		g_be->Export_BotLibStartFrame(1);
		// Item entities from the rest: number, model index and origin, sent twice so that
		// they rest.
		for (int frame = 0; frame < 2; frame++) {
			g_be->Export_BotLibStartFrame(2 + (float)frame);
			for (const uint8_t *e = p; e + 5 <= end; e += 5) {
				bot_entitystate_t state{};
				state.type = 2;
				state.modelindex = e[1];
				VectorSet(state.origin, (float)(int8_t)e[2] * 4, (float)(int8_t)e[3] * 4, (float)(int8_t)e[4]);
				VectorSet(state.mins, -8, -8, -8);
				VectorSet(state.maxs, 8, 8, 8);
				state.solid = 2;
				g_be->Export_BotLibUpdateEntity(e[0] % 200, &state);
			}
			g_be->BotUpdateEntityItems();
		}
		g_be->Export_BotLibStartFrame(40);
		g_be->BotUpdateEntityItems();
		// Every number and every name the configuration's text holds between quotes.
		bot_goal_t goal;
		char name[64];
		for (int n = -2; n < 300; n++)
			g_be->BotGoalName(n, name, (n & 7) + 1);
		for (size_t q = config.find('"'); q != std::string::npos; q = config.find('"', q + 1)) {
			const size_t close = config.find('"', q + 1);
			if (close == std::string::npos)
				break;
			const std::string word = config.substr(q + 1, close - q - 1);
			int count = 0;
			for (int n = g_be->BotGetLevelItemGoal(-1, word.c_str(), &goal); n >= 0 && count < 300;
			     n = g_be->BotGetLevelItemGoal(n, word.c_str(), &goal))
				count++;
			g_be->BotGetMapLocationGoal(word.c_str(), &goal);
			q = close;
		}
		for (int n = -3; n < 8; n++)
			g_be->BotGetNextCampSpotGoal(n, &goal);
	}
	if (setup == BLERR_NOERROR)
		g_be->Export_BotLibShutdown();
	else
		LibVarDeAllocAll();  // a failed set-up keeps the library's variables for the next try
	if (g_zoneBlocks != blocks)
		abort();
	for (void *block : g_hunk)
		free(block);
	g_hunk.clear();
	return 0;
}

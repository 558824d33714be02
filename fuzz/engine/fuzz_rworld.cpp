// Fuzzes the world loader as the client reaches it: the null renderer library loaded
// through GetRefAPI over the engine's own file system and hunk, with the map written into
// the game folder. The first byte picks whether the collision model loads the same bytes
// first (bit 0: only maps it accepted reach the renderer, as in a real map change) and
// merged lightmaps (bit 1); the rest is the map file. The property: a loaded world or a
// clean drop error from either loader, never a crash, an overrun or a hang; every
// registration ends with a shutdown and a hunk clear, as a map change does.
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "collision/cm_public.h"
#include "fuzz_ref.h"

namespace {

refimport_t g_ri;
refexport_t *g_re;
NullRef_Record_t g_record;
glconfig_t g_config;
std::string g_map;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (!g_re) {
		void *handle;
		g_re = rfuzz::LoadNull(64, &g_ri, rfuzz::InputError, &g_record, &handle);
		const std::string root = Cvar_VariableString("fs_homePath");
		Sys_Mkdir((root + "/base/maps").c_str());
		g_map = root + "/base/maps/fuzz.bsp";
	}
	if (size < 1)
		return 0;
	const uint8_t flags = data[0];
	FILE *f = fopen(g_map.c_str(), "wb");
	fwrite(data + 1, 1, size - 1, f);
	fclose(f);

	LF_FuzzSilence();
	Hunk_Clear();
	CM_ClearMap();
	if (flags & 1) {
		com_recoveryPointSet = true;
		if (setjmp(abortframe)) {
			com_recoveryPointSet = false;
			return 0;
		}
		int checksum;
		CM_LoadMap("maps/fuzz.bsp", false, &checksum, nullptr);
		com_recoveryPointSet = false;
	}
	Cvar_Set2("r_mergeLightmaps", flags & 2 ? "1" : "0", true);
	g_re->BeginRegistration(&g_config);
	if (!setjmp(rfuzz::inputFrame)) {
		const int buffers = g_record()->worldBuffers;
		g_re->LoadWorld("maps/fuzz.bsp");
		// A load that returned handed its surfaces to the static world buffer.
		if (g_record()->worldBuffers != buffers + 1)
			abort();
		if (getenv("LF_FUZZ_VERBOSE"))
			fprintf(stderr, "world loaded: %i surfaces\n", g_record()->worldSurfaces);
		char token[64];
		for (int i = 0; i < 4096 && g_re->GetEntityToken(token, sizeof(token)); i++) {
		}
	}
	g_re->Shutdown(0);
	Hunk_Clear();
	CM_ClearMap();
	return 0;
}

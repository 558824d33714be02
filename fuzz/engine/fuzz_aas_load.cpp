// Fuzzes the bot library's map loading: the input is a map's entity text, a zero byte, and a
// navigation file. The set-up library loads them through the file system as the map "fuzz"
// (the entity text parsed with the lexer, the navigation file read and checked; the
// library variable sv_mapChecksum is given the file's own checksum so that the lumps are
// reached), then reads every entity's keys back. A file that loads is written back as
// version 5 and loaded again: it must load, with every lump unchanged. On a file that loads
// the navigation queries run at positions taken from the input (its raw bytes as floats,
// NaN and infinities among them, and points near the file's own areas): point location,
// presence types, box traces, line area lists, box links, entity updates with a frame
// between them, the best area of an item and the area geometry, then short movement
// predictions with input velocities, commands, frame times and stop events (visualised
// into a small debug table), jump run-ups and the debug drawing of areas, faces and
// reachabilities; each must answer or refuse cleanly. A small file is then completed over
// a bounded number of frames (reachabilities, clusters, optimisation), asked for routes
// between areas the input names, written and loaded again. The
// library is shut down after each input and all its memory must have been returned. The
// seeds (tools/test.sh) are the box-world tool's worlds and damaged copies behind a small
// text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/be_aas_bspy3.h"
#include "botlib/be_aas_debug.h"
#include "botlib/be_aas_file.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "fuzz_aas_import.h"
#include "fuzz_support.h"

namespace {

using namespace fuzzaas;

// The checksum the file claims, as sv_mapChecksum would carry it.
std::string ClaimedChecksum(const uint8_t *data, size_t size) {
	if (size < sizeof(aas_header_t))
		return "0";
	aas_header_t header;
	memcpy(&header, data, sizeof(header));
	if (header.version == AASVERSION)
		AAS_DData((unsigned char *)&header + 8, sizeof(header) - 8);
	return std::to_string(header.bspchecksum);
}

std::vector<std::string> Lumps() {
	std::vector<std::string> lumps;
	for (int lump = 0; lump < AAS_LUMPS; lump++) {
		int count;
		const char *data = (const char *)AAS_LumpData(lump, &count);
		lumps.emplace_back(data, (size_t)count * AAS_LumpRecordSize(lump));
	}
	return lumps;
}

void ReadEntities() {
	char value[64];
	vec3_t v;
	float f;
	int i;
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		AAS_ValueForBSPEpairKey(ent, "classname", value, sizeof(value));
		AAS_VectorForBSPEpairKey(ent, "origin", v);
		AAS_FloatForBSPEpairKey(ent, "angle", &f);
		AAS_IntForBSPEpairKey(ent, "spawnflags", &i);
	}
	AAS_ValueForBSPEpairKey(AAS_NextBSPEntity(0) + 4000, "x", value, sizeof(value));
}

// Probe points: the input's bytes read as floats, and points near the file's areas.
void Probe(const uint8_t *data, size_t size, int i, vec3_t p) {
	if (i & 1 && aasworld.numareas > 1) {
		const aas_area_t &area = aasworld.areas[1 + (i / 2) % (aasworld.numareas - 1)];
		const uint8_t b = size ? data[(size_t)i * 7 % size] : 0;
		for (int k = 0; k < 3; k++)
			p[k] = area.mins[k] + (area.maxs[k] - area.mins[k]) * (float)((b >> (2 * k)) & 3) / 3.0f;
		return;
	}
	memset(p, 0, sizeof(vec3_t));
	if (size >= sizeof(vec3_t))
		memcpy(p, data + (size_t)i * 13 % (size - sizeof(vec3_t) + 1), sizeof(vec3_t));
}

void Query(botlib_export_t *be, const uint8_t *data, size_t size) {
	int areas[32];
	vec3_t points[32];
	for (int i = 0; i < 12; i++) {
		vec3_t a, b, mins, maxs;
		Probe(data, size, i, a);
		Probe(data, size, i + 5, b);
		for (int k = 0; k < 3; k++) {
			mins[k] = a[k] < b[k] ? a[k] : b[k];
			maxs[k] = a[k] < b[k] ? b[k] : a[k];
		}
		be->AAS_PointAreaNum(a);
		AAS_PointPresenceType(b);
		aas_trace_t trace = AAS_TraceClientBBox(a, b, (i & 1) ? PRESENCE_NORMAL : PRESENCE_CROUCH, i % 3 - 1);
		AAS_TraceEndFace(&trace);
		be->AAS_TraceAreas(a, b, areas, (i & 2) ? points : nullptr, 1 + i * 3);
		const int n = be->AAS_BBoxAreas(mins, maxs, areas, 32);
		for (int j = 0; j < n; j++) {
			AAS_AreaVolume(areas[j]);
			AAS_AreaGroundFaceArea(areas[j]);
			AAS_AreaGroundFace(areas[j], a);
		}
		aas_areainfo_t info;
		be->AAS_AreaInfo(be->AAS_PointAreaNum(b), &info);
		vec3_t goal;
		vec3_t box[2] = {{-8, -8, -8}, {8, 8, 8}};
		AAS_BestReachableArea(a, box[0], box[1], goal);
		bot_entitystate_t state;
		memset(&state, 0, sizeof(state));
		state.solid = (i & 1) ? 2 : 3;
		state.modelindex = i;
		VectorCopy(a, state.origin);
		VectorSubtract(mins, a, state.mins);
		VectorSubtract(maxs, a, state.maxs);
		be->Export_BotLibUpdateEntity(i * 97 % 1100, &state);
		if (i == 6)
			be->Export_BotLibStartFrame(0.2f);
	}
	for (int f = 1; f < aasworld.numfaces && f < 64; f++) {
		vec3_t centre;
		AAS_FaceCenter(f, centre);
		AAS_FaceArea(&aasworld.faces[f]);
	}
}

// Short movement predictions from the probe points with velocities, commands, frame times
// and stop events from the input, visualised every other time; the run-up of a jump between
// two of them; the physics tests there; and the drawing of areas, faces and reachabilities.
void Predict(botlib_export_t *be, const uint8_t *data, size_t size) {
	for (int i = 0; i < 6; i++) {
		vec3_t origin, velocity, cmd, mins, maxs;
		Probe(data, size, 2 * i + 1, origin);
		Probe(data, size, 2 * i, velocity);
		Probe(data, size, i + 3, cmd);
		Probe(data, size, i + 7, mins);
		for (int k = 0; k < 3; k++)
			maxs[k] = mins[k] + 64;
		const uint8_t b = size ? data[(size_t)i * 11 % size] : 0;
		g_contents = b;
		const float frametime = (b & 3) == 3 ? velocity[1] : 0.05f * (float)(b & 3);
		const int events = (int)b * 0x21 & 0x1fff;
		aas_clientmove_t move;
		AAS_ClientMovementPrediction(&move, b & 1 ? -1 : 1, origin, (b & 4) ? PRESENCE_CROUCH : PRESENCE_NORMAL, b & 8,
		                             velocity, cmd, b & 3, 1 + (b >> 5), frametime, events,
		                             be->AAS_PointAreaNum(cmd), mins, maxs, i & 1);
		be->AAS_PredictClientMovement(&move, -1, origin, PRESENCE_NORMAL, 1, velocity, cmd, 2, 3, frametime,
		                              0x1fff, 0, 0);
		aas_reachability_t reach;
		memset(&reach, 0, sizeof(reach));
		VectorCopy(origin, reach.start);
		VectorCopy(cmd, reach.end);
		reach.areanum = be->AAS_PointAreaNum(cmd);
		static const int types[] = {TRAVEL_WALK, TRAVEL_JUMP, TRAVEL_WALKOFFLEDGE, TRAVEL_ROCKETJUMP, TRAVEL_JUMPPAD};
		reach.traveltype = types[b % 5];
		reach.facenum = (int)b * 3;
		reach.edgenum = (int)b * 5;
		vec3_t runstart;
		AAS_JumpReachRunStart(&reach, runstart);
		AAS_ShowReachability(&reach);
		AAS_OnGround(origin, PRESENCE_NORMAL, -1);
		AAS_AgainstLadder(origin);
		AAS_DrawPlaneCross(origin, velocity, cmd[0], (int)b - 128, 1);
		const int area = be->AAS_PointAreaNum(origin);
		AAS_ShowArea(area, b & 1);
		AAS_ShowAreaPolygons(area, 2, b & 2);
		AAS_ShowFace((int)b * 7 % (aasworld.numfaces + 2) - 1);
		AAS_ShowReachableAreas(area);
		AAS_FloodAreas(origin);
	}
	AAS_ClearShownDebugLines();
	AAS_ClearShownPolygons();
}

// Routes between areas the input names, under flags it gives: travel times, predictions with
// its stop events, areas disabled and enabled on the way, alternative goals and hide areas.
void Route(botlib_export_t *be, const uint8_t *data, size_t size) {
	const int n = aasworld.numareas > 0 ? aasworld.numareas : 1;
	for (size_t i = 0; i + 8 <= size && i < 8 * 16; i += 8) {
		const int a = data[i] % n, g = data[i + 1] % n;
		int flags;
		memcpy(&flags, data + i + 2, 4);
		if (!(data[i + 6] & 1))
			flags = TFL_DEFAULT;
		vec3_t origin;
		VectorCopy(aasworld.areas[a].center, origin);
		origin[data[i + 7] % 3] += (float)(int8_t)data[i + 6];
		be->AAS_AreaTravelTimeToGoalArea(a, (data[i + 7] & 4) ? origin : nullptr, g, flags);
		aas_predictroute_t route;
		be->AAS_PredictRoute(&route, a, origin, g, flags, data[i + 7] & 7, data[i + 6], data[i + 7] & 0xe,
		                     data[i + 2], flags, data[i + 3] % n);
		if (data[i + 7] & 0x10)
			be->AAS_EnableRoutingArea(data[i + 4] % n, (data[i + 7] >> 5) & 1);
		if (data[i + 7] & 0x40) {
			aas_altroutegoal_t goals[8];
			be->AAS_AlternativeRouteGoals(origin, a, origin, g, flags, goals, 8, data[i + 5] & 7);
			AAS_NearestHideArea(0, origin, a, 1, aasworld.areas[g].center, g, flags);
			int goal;
			vec3_t at;
			AAS_RandomGoalArea(a, flags, &goal, at);
		}
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static std::string root;
	static botlib_export_t *be;
	if (root.empty()) {
		root = LF_FuzzStartFileSystem("aas");
		Sys_Mkdir((root + "/base/maps").c_str());
		WriteItemConfig(root);
		be = Bind();
		if (!be)
			abort();
	}
	const uint8_t *zero = (const uint8_t *)memchr(data, 0, size);
	const size_t textLength = zero ? (size_t)(zero - data) : size;
	g_entities.assign((const char *)data, textLength);
	const uint8_t *file = zero ? zero + 1 : data + size;
	const size_t fileSize = (size_t)(data + size - file);
	FILE *f = fopen((root + "/base/maps/fuzz.aas").c_str(), "wb");
	fwrite(file, 1, fileSize, f);
	fclose(f);
	remove((root + "/base/maps/fuzz2.aas").c_str());

	if (be->Export_BotLibSetup() != BLERR_NOERROR)
		abort();
	be->Export_BotLibVarSet("sv_mapChecksum", ClaimedChecksum(file, fileSize).c_str());
	const int code = be->Export_BotLibLoadMap("fuzz");
	ReadEntities();
	if (code == BLERR_NOERROR) {
		if (!aasworld.loaded)
			abort();
		const std::vector<std::string> before = Lumps();
		if (!AAS_WriteAASFile("maps/fuzz2.aas"))
			abort();
		if (be->Export_BotLibLoadMap("fuzz2") != BLERR_NOERROR || Lumps() != before)
			abort();
		be->Export_BotLibStartFrame(0.1f);
		Query(be, data, size);
		Predict(be, data, size);
		// A small file is completed (its reachabilities computed, optimised when the input's
		// last byte is odd) within a bounded number of frames and written; the written file
		// loads again or is refused cleanly.
		if (aasworld.numareas <= 64) {
			be->Export_BotLibVarSet("aasoptimize", data[size - 1] & 1 ? "1" : "0");
			be->Export_BotLibVarSet("forcewrite", "1");
			be->Export_BotLibVarSet("forceclustering", data[size - 1] & 2 ? "1" : "0");
			for (int f = 0; f < aasworld.numareas + 4 && !be->AAS_Initialized(); f++)
				be->Export_BotLibStartFrame(0.2f + 0.001f * (float)f);
			if (!be->AAS_Initialized())
				abort();
			Route(be, data, size);
			be->Export_BotLibVarSet("forcewrite", "0");
			be->Export_BotLibLoadMap("fuzz2");
		}
		be->Export_BotLibStartFrame(0.3f);
		be->Export_BotLibStartFrame(0.4f);
		if (aasworld.numaaslinks != aasworld.linkheapsize)
			abort();  // every entity dropped out of its areas: every link is back
	} else if (aasworld.loaded || aasworld.numareas || aasworld.numnodes) {
		abort();  // a refused file leaves nothing behind
	}
	be->Export_BotLibShutdown();
	if (g_zoneBlocks != 0)
		abort();
	for (void *p : g_hunk)
		free(p);
	g_hunk.clear();
	return 0;
}

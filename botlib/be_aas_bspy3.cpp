// be_aas_bspy3.cpp: the bot library's view of the game world through the import table, and
// the map's entity text parsed with the library's lexer into entities of key/value pairs.
// The text comes from a downloaded map: any fault in it leaves no entities at all, and at
// most 2047 entities are kept. Pairs and strings live in per-map memory; a lookup walks
// one entity's pairs, so it costs the number of keys of that entity.
#include "botlib/be_aas_bspy3.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_memory.h"
#include "botlib/l_script.h"

bsp_world_t bspworld;

// ---- World services ---------------------------------------------------------------------------------

bsp_trace_t AAS_Trace(vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent, int contentmask) {
	bsp_trace_t bsptrace;
	memset(&bsptrace, 0, sizeof(bsptrace));
	botimport.Trace(&bsptrace, start, mins, maxs, end, passent, contentmask);
	return bsptrace;
}

int AAS_EntityCollision(int entnum, vec3_t start, vec3_t boxmins, vec3_t boxmaxs, vec3_t end, int contentmask,
                        bsp_trace_t *trace) {
	bsp_trace_t enttrace;
	memset(&enttrace, 0, sizeof(enttrace));
	botimport.EntityTrace(&enttrace, start, boxmins, boxmaxs, end, entnum, contentmask);
	if (enttrace.fraction < trace->fraction) {
		*trace = enttrace;
		return 1;
	}
	return 0;
}

int AAS_PointContents(vec3_t point) {
	return botimport.PointContents(point);
}

int AAS_inPVS(vec3_t p1, vec3_t p2) {
	return botimport.inPVS(p1, p2);
}

void AAS_BSPModelMinsMaxsOrigin(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin) {
	botimport.BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
}

int AAS_inPHS(vec3_t p1, vec3_t p2) {
	return 1;
}

void AAS_UnlinkFromBSPLeaves(bsp_link_t *leaves) {}

bsp_link_t *AAS_BSPLinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum, int modelnum) {
	return nullptr;
}

int AAS_BoxEntities(vec3_t absmins, vec3_t absmaxs, int *list, int maxcount) {
	return 0;
}

int AAS_BSPTraceLight(vec3_t start, vec3_t end) {
	return 0;
}

// ---- The entity text --------------------------------------------------------------------------------

namespace {

char *AAS_CopyToHunk(const char *text) {
	const size_t len = strlen(text);
	char *copy = (char *)GetHunkMemory((unsigned int)len + 1);
	if (copy)
		memcpy(copy, text, len + 1);
	return copy;
}

// One key or value: the token with its double quotes stripped, copied. False when memory
// runs out (reported once here).
bool AAS_TakeString(token_t *token, char **out) {
	StripDoubleQuotes(token->text);
	*out = AAS_CopyToHunk(token->text);
	if (!*out)
		botimport.Print(PRT_ERROR, "AAS_ParseBSPEntities: no memory for the map's entities\n");
	return *out != nullptr;
}

// Parses the text copy into entities; a fault releases every entity read so far.
void AAS_ParseBSPEntities(void) {
	script_t *script = LoadScriptMemory(bspworld.dentdata, bspworld.entdatasize - 1, "entdata");
	if (!script)
		return;
	SetScriptFlags(script, SCRIPT_NOSTRINGJOIN | SCRIPT_NOESCAPES);
	bspworld.numentities = 1;
	token_t token;
	bool good = true;
	while (good && PS_ReadToken(script, &token)) {
		if (strcmp(token.text, "{")) {
			ScriptError(script, "invalid %s", token.text);
			good = false;
			break;
		}
		if (bspworld.numentities >= MAX_BSPENTITIES) {
			botimport.Print(PRT_MESSAGE, "too many entities in BSP file\n");
			break;
		}
		bsp_entity_t *ent = &bspworld.entities[bspworld.numentities++];
		ent->epairs = nullptr;
		while (good) {
			if (!PS_ReadToken(script, &token)) {
				ScriptError(script, "missing }");
				good = false;
				break;
			}
			if (!strcmp(token.text, "}"))
				break;
			bsp_epair_t *epair = (bsp_epair_t *)GetClearedHunkMemory(sizeof(bsp_epair_t));
			if (!epair) {
				botimport.Print(PRT_ERROR, "AAS_ParseBSPEntities: no memory for the map's entities\n");
				good = false;
				break;
			}
			epair->next = ent->epairs;
			ent->epairs = epair;
			if (token.type != TOKEN_STRING) {
				ScriptError(script, "invalid %s", token.text);
				good = false;
				break;
			}
			good = AAS_TakeString(&token, &epair->key) && PS_ExpectTokenType(script, TOKEN_STRING, 0, &token) &&
			       AAS_TakeString(&token, &epair->value);
		}
	}
	if (!good)
		AAS_FreeBSPEntities();
	FreeScript(script);
}

const bsp_epair_t *AAS_FindEpair(int ent, const char *key) {
	for (const bsp_epair_t *epair = bspworld.entities[ent].epairs; epair; epair = epair->next)
		if (epair->key && !strcmp(epair->key, key))
			return epair;
	return nullptr;
}

}  // namespace

void AAS_FreeBSPEntities(void) {
	for (int i = 1; i < bspworld.numentities; i++) {
		bsp_epair_t *next;
		for (bsp_epair_t *epair = bspworld.entities[i].epairs; epair; epair = next) {
			next = epair->next;
			FreeMemory(epair->key);
			FreeMemory(epair->value);
			FreeMemory(epair);
		}
		bspworld.entities[i].epairs = nullptr;
	}
	bspworld.numentities = 0;
}

void AAS_DumpBSPData(void) {
	AAS_FreeBSPEntities();
	FreeMemory(bspworld.dentdata);
	memset(&bspworld, 0, sizeof(bspworld));
}

int AAS_LoadBSPFile(void) {
	AAS_DumpBSPData();
	const char *text = botimport.BSPEntityData();
	if (!text)
		text = "";
	const size_t size = strlen(text) + 1;
	if (size > 0x7fffffffu) {
		botimport.Print(PRT_ERROR, "AAS_LoadBSPFile: the entity text is too large\n");
		return BLERR_NOERROR;
	}
	bspworld.dentdata = (char *)GetClearedHunkMemory((unsigned int)size);
	if (!bspworld.dentdata) {
		botimport.Print(PRT_ERROR, "AAS_LoadBSPFile: no memory for the map's entity text\n");
		return BLERR_NOERROR;
	}
	bspworld.entdatasize = (int)size;
	memcpy(bspworld.dentdata, text, size);
	AAS_ParseBSPEntities();
	bspworld.loaded = 1;
	return BLERR_NOERROR;
}

int AAS_NextBSPEntity(int ent) {
	const long long next = (long long)ent + 1;
	return next >= 1 && next < bspworld.numentities ? (int)next : 0;
}

int AAS_BSPEntityInRange(int ent) {
	if (ent <= 0 || ent >= bspworld.numentities) {
		botimport.Print(PRT_MESSAGE, "bsp entity out of range\n");
		return 0;
	}
	return 1;
}

int AAS_ValueForBSPEpairKey(int ent, const char *key, char *value, int size) {
	// A buffer without room for the terminator cannot even be emptied: nothing to answer.
	if (!value || size < 1)
		return 0;
	value[0] = '\0';
	if (!AAS_BSPEntityInRange(ent))
		return 0;
	const bsp_epair_t *epair = key ? AAS_FindEpair(ent, key) : nullptr;
	if (!epair)
		return 0;
	Y_strncpyz(value, epair->value, size);
	return 1;
}

int AAS_VectorForBSPEpairKey(int ent, const char *key, vec3_t v) {
	if (!v)
		return 0;
	VectorClear(v);
	char buf[128];
	if (!AAS_ValueForBSPEpairKey(ent, key, buf, sizeof(buf)))
		return 0;
	char *fields[3];
	Com_Split(buf, fields, 3, ' ');
	for (int i = 0; i < 3; i++)
		v[i] = Y_atof(fields[i]);
	return 1;
}

int AAS_FloatForBSPEpairKey(int ent, const char *key, float *value) {
	if (!value)
		return 0;
	*value = 0;
	char buf[128];
	if (!AAS_ValueForBSPEpairKey(ent, key, buf, sizeof(buf)))
		return 0;
	*value = strtof(buf, nullptr);
	return 1;
}

int AAS_IntForBSPEpairKey(int ent, const char *key, int *value) {
	if (!value)
		return 0;
	*value = 0;
	char buf[128];
	if (!AAS_ValueForBSPEpairKey(ent, key, buf, sizeof(buf)))
		return 0;
	// As the runtime's conversion, but a number beyond the int range saturates rather than
	// being undefined.
	const long long v = strtoll(buf, nullptr, 10);
	*value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
	return 1;
}

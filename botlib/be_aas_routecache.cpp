// be_aas_routecache.cpp: the route cache file "maps/<map>.rcd", so that a server need not
// rebuild the routing caches of a map it has routed before. A 32-byte header proves the
// file belongs to the loaded navigation data (area and cluster counts and CRC-16 checksums
// of their records), then come the portal caches and the area caches, each the image of
// one cache: a fixed part of 80 bytes, the travel times, 8 zero bytes and the reachability
// indexes. Everything is written field by field, little-endian, and every write is checked.
// Reading takes the file's records in one read and checks every record against the loaded
// map (its kind, cluster, goal area, size and reachability indexes) in a first pass before
// any cache is made, so a damaged file is ignored whole and routing builds its caches as usual.
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_aas_cluster.h"
#include "botlib/be_aas_def.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_route_def.h"
#include "botlib/be_interface.h"
#include "botlib/l_crc.h"
#include "botlib/l_memory.h"

namespace {

constexpr int RCID = ('C' << 24) + ('R' << 16) + ('E' << 8) + 'M';  // "MERC"
constexpr int RCVERSION = 2;
constexpr int HEADER_SIZE = 32;
constexpr int RECORD_FIXED = 80;  // the record's bytes before its travel times
constexpr int CACHE_FIXED_SIZE = 88;

void PutInt(unsigned char *p, int v) {
	const unsigned u = (unsigned)v;
	p[0] = (unsigned char)u;
	p[1] = (unsigned char)(u >> 8);
	p[2] = (unsigned char)(u >> 16);
	p[3] = (unsigned char)(u >> 24);
}

void PutFloat(unsigned char *p, float f) {
	int v;
	memcpy(&v, &f, 4);
	PutInt(p, v);
}

int GetInt(const unsigned char *p) {
	return (int)((unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24);
}

float GetFloat(const unsigned char *p) {
	const int v = GetInt(p);
	float f;
	memcpy(&f, &v, 4);
	return f;
}

int Entries(const aas_routingcache_t *cache) {
	return (cache->size - CACHE_FIXED_SIZE) / 3;
}

void RouteCacheName(char *name, int size) {
	Com_sprintf(name, size, "maps/%s.rcd", aasworld.mapname);
}

int AreaChecksum(void) {
	return CRC_ProcessString((const unsigned char *)aasworld.areas, aasworld.numareas * (int)sizeof(aas_area_t));
}

int ClusterChecksum(void) {
	return CRC_ProcessString((const unsigned char *)aasworld.clusters,
	                         aasworld.numclusters * (int)sizeof(aas_cluster_t));
}

// Every cache in file order: portal caches area by area, then area caches cluster by
// cluster and cluster area by cluster area, each list from its head.
template <typename F>
void ForEachCache(F f) {
	if (aasrouting.portalcache)
		for (int i = 0; i < aasworld.numareas; i++)
			for (aas_routingcache_t *c = aasrouting.portalcache[i]; c; c = c->next)
				f(c);
	if (aasrouting.clusterareacache)
		for (int i = 0; i < aasworld.numclusters; i++)
			for (int j = 0; j < aasworld.clusters[i].numareas; j++)
				for (aas_routingcache_t *c = aasrouting.clusterareacache[i][j]; c; c = c->next)
					f(c);
}

// The record image of a cache into buf (cache->size bytes).
void EncodeCache(const aas_routingcache_t *cache, unsigned char *buf) {
	const int n = Entries(cache);
	memset(buf, 0, (size_t)cache->size);
	buf[0] = cache->type;
	PutFloat(buf + 4, cache->time);
	PutInt(buf + 8, cache->size);
	PutInt(buf + 12, cache->cluster);
	PutInt(buf + 16, cache->areanum);
	for (int i = 0; i < 3; i++)
		PutFloat(buf + 20 + 4 * i, cache->origin[i]);
	PutFloat(buf + 32, cache->starttraveltime);
	PutInt(buf + 36, cache->travelflags);
	// Bytes 40 to 79 held the list links in memory: zero in the file.
	for (int i = 0; i < n; i++) {
		buf[RECORD_FIXED + 2 * i] = (unsigned char)cache->traveltimes[i];
		buf[RECORD_FIXED + 2 * i + 1] = (unsigned char)(cache->traveltimes[i] >> 8);
	}
	memcpy(buf + CACHE_FIXED_SIZE + 2 * n, cache->reachabilities, (size_t)n);
}

// Whether area belongs to cluster (as a cluster area or a portal bordering it).
bool AreaInCluster(int areanum, int cluster) {
	const int c = aasworld.areasettings[areanum].cluster;
	if (c > 0)
		return c == cluster;
	if (c < 0 && -c < aasworld.numportals)
		return aasworld.portals[-c].frontcluster == cluster || aasworld.portals[-c].backcluster == cluster;
	return false;
}

// The map's tables a record is checked against: for every cluster, the area of each of its
// cluster area numbers.
struct routecache_check_t {
	int *clusterareas;  // per cluster, from clusterfirst[cluster]
	int *clusterfirst;
	unsigned char *scratch;  // one record of the largest legal size
};

bool InitCheck(routecache_check_t *check) {
	memset(check, 0, sizeof(*check));
	int total = 0, largest = aasworld.numportals;
	for (int i = 0; i < aasworld.numclusters; i++) {
		total += aasworld.clusters[i].numareas;
		if (aasworld.clusters[i].numreachabilityareas > largest)
			largest = aasworld.clusters[i].numreachabilityareas;
	}
	check->clusterfirst = (int *)GetClearedMemory((unsigned)(aasworld.numclusters + 1) * sizeof(int));
	check->clusterareas = (int *)GetClearedMemory((unsigned)(total + 1) * sizeof(int));
	check->scratch = (unsigned char *)GetMemory((unsigned)(CACHE_FIXED_SIZE + 3 * largest));
	if (!check->clusterfirst || !check->clusterareas || !check->scratch)
		return false;
	for (int i = 0, at = 0; i < aasworld.numclusters; i++) {
		check->clusterfirst[i] = at;
		at += aasworld.clusters[i].numareas;
	}
	for (int a = 1; a < aasworld.numareas; a++) {
		// A cluster area belongs to its cluster, a portal area to the two it joins.
		int clusters[2] = {aasworld.areasettings[a].cluster, 0};
		if (clusters[0] < 0) {
			if (-clusters[0] >= aasworld.numportals)
				continue;
			const aas_portal_t &portal = aasworld.portals[-clusters[0]];
			clusters[0] = portal.frontcluster;
			clusters[1] = portal.backcluster;
		}
		for (const int c : clusters) {
			if (c <= 0 || c >= aasworld.numclusters)
				continue;
			const int s = AAS_ClusterAreaNum(c, a);
			if (s >= 0 && s < aasworld.clusters[c].numareas)
				check->clusterareas[check->clusterfirst[c] + s] = a;
		}
	}
	return true;
}

void FreeCheck(routecache_check_t *check) {
	FreeMemory(check->clusterfirst);
	FreeMemory(check->clusterareas);
	FreeMemory(check->scratch);
}

// The file's bytes behind the header, read in one call: both passes over the records read
// them from memory.
struct routecache_body_t {
	const unsigned char *data;
	int size, pos;
};

// The next length bytes into out; false (taking nothing) when fewer are left.
bool Take(routecache_body_t *body, unsigned char *out, int length) {
	if (length > body->size - body->pos)
		return false;
	memcpy(out, body->data + body->pos, (size_t)length);
	body->pos += length;
	return true;
}

// Reads and checks one record of the kind (0 portal, 1 area) into the scratch: its entry
// count, or -1 when it does not fit the loaded map or the file ends inside it.
int ReadCheckedRecord(const routecache_check_t *check, routecache_body_t *body, int kind) {
	unsigned char *buf = check->scratch;
	if (!Take(body, buf, RECORD_FIXED))
		return -1;
	const int size = GetInt(buf + 8), cluster = GetInt(buf + 12), areanum = GetInt(buf + 16);
	if (buf[0] != kind || cluster <= 0 || cluster >= aasworld.numclusters || areanum <= 0 ||
	    areanum >= aasworld.numareas)
		return -1;
	int n;
	if (kind == 1) {
		if (!AreaInCluster(areanum, cluster))
			return -1;
		const int s = AAS_ClusterAreaNum(cluster, areanum);
		if (s < 0 || s >= aasworld.clusters[cluster].numareas)
			return -1;
		n = aasworld.clusters[cluster].numreachabilityareas;
	} else {
		n = aasworld.numportals;
	}
	if (size != CACHE_FIXED_SIZE + 3 * n)
		return -1;
	if (!Take(body, buf + RECORD_FIXED, size - RECORD_FIXED))
		return -1;
	// A reachable entry names one of the first reachabilities its area leaves by.
	for (int i = 0; i < n; i++) {
		if (!(buf[RECORD_FIXED + 2 * i] | buf[RECORD_FIXED + 2 * i + 1]))
			continue;
		const int area = kind == 1 ? check->clusterareas[check->clusterfirst[cluster] + i] : aasworld.portals[i].areanum;
		if (area <= 0 || area >= aasworld.numareas ||
		    buf[CACHE_FIXED_SIZE + 2 * n + i] >= aasworld.areasettings[area].numreachableareas)
			return -1;
	}
	return n;
}

// Makes the cache of a checked record in the scratch and puts it on its lists.
bool PlaceCache(const unsigned char *buf, int n) {
	aas_routingcache_t *cache = AAS_ReadCache(buf, n);
	if (!cache)
		return false;
	aas_routingcache_t **head;
	if (cache->type == 1) {
		head = &aasrouting.clusterareacache[cache->cluster][AAS_ClusterAreaNum(cache->cluster, cache->areanum)];
		aasrouting.numareacaches++;
	} else {
		head = &aasrouting.portalcache[cache->areanum];
		aasrouting.numportalcaches++;
	}
	cache->prev = nullptr;
	cache->next = *head;
	if (*head)
		(*head)->prev = cache;
	*head = cache;
	AAS_LinkCache(cache);
	return true;
}

}  // namespace

aas_routingcache_t *AAS_ReadCache(const unsigned char *record, int n) {
	aas_routingcache_t *cache = AAS_AllocRoutingCache(n);
	if (!cache)
		return nullptr;
	cache->type = record[0];
	cache->time = GetFloat(record + 4);
	cache->cluster = GetInt(record + 12);
	cache->areanum = GetInt(record + 16);
	for (int i = 0; i < 3; i++)
		cache->origin[i] = GetFloat(record + 20 + 4 * i);
	cache->starttraveltime = GetFloat(record + 32);
	cache->travelflags = GetInt(record + 36);
	for (int i = 0; i < n; i++)
		cache->traveltimes[i] = (unsigned short)(record[RECORD_FIXED + 2 * i] | record[RECORD_FIXED + 2 * i + 1] << 8);
	memcpy(cache->reachabilities, record + CACHE_FIXED_SIZE + 2 * n, (size_t)n);
	return cache;
}

void AAS_WriteRouteCache(void) {
	int numportalcaches = 0, numareacaches = 0, largest = 0;
	ForEachCache([&](const aas_routingcache_t *c) {
		(c->type == 1 ? numareacaches : numportalcaches)++;
		if (c->size > largest)
			largest = c->size;
	});
	char filename[96];
	RouteCacheName(filename, sizeof(filename));
	fileHandle_t fp = 0;
	botimport.FS_FOpenFile(filename, &fp, FS_WRITE);
	if (!fp) {
		AAS_Error("Unable to open file: %s\n", filename);
		return;
	}
	unsigned char header[HEADER_SIZE];
	PutInt(header, RCID);
	PutInt(header + 4, RCVERSION);
	PutInt(header + 8, aasworld.numareas);
	PutInt(header + 12, aasworld.numclusters);
	PutInt(header + 16, AreaChecksum());
	PutInt(header + 20, ClusterChecksum());
	PutInt(header + 24, numportalcaches);
	PutInt(header + 28, numareacaches);
	bool complete = botimport.FS_Write(header, HEADER_SIZE, fp) == HEADER_SIZE;
	unsigned char *buf = largest ? (unsigned char *)GetMemory((unsigned)largest) : nullptr;
	if (largest && !buf)
		complete = false;
	int totalsize = 0;
	ForEachCache([&](const aas_routingcache_t *c) {
		if (!complete)
			return;
		EncodeCache(c, buf);
		complete = botimport.FS_Write(buf, c->size, fp) == c->size;
		totalsize += c->size;
	});
	FreeMemory(buf);
	botimport.FS_FCloseFile(fp);
	if (!complete) {
		// A short file fails its next read and is ignored.
		AAS_Error("Unable to write file: %s\n", filename);
		return;
	}
	botimport.Print(PRT_MESSAGE, "\nroute cache written to %s\n", filename);
	botimport.Print(PRT_MESSAGE, "written %d bytes of routing cache\n", totalsize);
}

int AAS_ReadRouteCache(void) {
	char filename[96];
	RouteCacheName(filename, sizeof(filename));
	fileHandle_t fp = 0;
	const int length = botimport.FS_FOpenFile(filename, &fp, FS_READ);
	if (!fp)
		return 0;
	unsigned char header[HEADER_SIZE];
	const bool whole = botimport.FS_Read(header, HEADER_SIZE, fp) == HEADER_SIZE;
	if (!whole || GetInt(header) != RCID) {
		AAS_Error("%s is not a route cache dump\n", filename);
		botimport.FS_FCloseFile(fp);
		return 0;
	}
	const int version = GetInt(header + 4);
	if (version != RCVERSION) {
		AAS_Error("route cache dump has wrong version %d, should be %d\n", version, RCVERSION);
		botimport.FS_FCloseFile(fp);
		return 0;
	}
	// A file made for other navigation data is ignored silently.
	if (GetInt(header + 8) != aasworld.numareas || GetInt(header + 12) != aasworld.numclusters ||
	    GetInt(header + 16) != AreaChecksum() || GetInt(header + 20) != ClusterChecksum()) {
		botimport.FS_FCloseFile(fp);
		return 0;
	}
	const int counts[2] = {GetInt(header + 24), GetInt(header + 28)};
	routecache_check_t check;
	memset(&check, 0, sizeof(check));
	routecache_body_t body = {nullptr, length > HEADER_SIZE ? length - HEADER_SIZE : 0, 0};
	unsigned char *data = (unsigned char *)GetMemory((unsigned)body.size + 1);
	if (data) {
		const int got = botimport.FS_Read(data, body.size, fp);
		body.size = got > 0 ? got : 0;
		body.data = data;
	}
	// First every record is checked; nothing is made from a file with a bad one.
	int bad = counts[0] < 0 || counts[1] < 0 ? 1 : -1;
	bool good = bad < 0 && data && InitCheck(&check);
	for (int kind = 0; kind < 2 && good; kind++)
		for (int i = 0; i < counts[kind] && good; i++)
			if (ReadCheckedRecord(&check, &body, kind) < 0) {
				good = false;
				bad = (kind ? counts[0] : 0) + i + 1;
			}
	body.pos = 0;
	for (int kind = 0; kind < 2 && good; kind++)
		for (int i = 0; i < counts[kind] && good; i++) {
			const int n = ReadCheckedRecord(&check, &body, kind);
			good = n >= 0 && PlaceCache(check.scratch, n);
		}
	FreeCheck(&check);
	FreeMemory(data);
	botimport.FS_FCloseFile(fp);
	if (bad > 0) {
		botimport.Print(PRT_ERROR, "%s: route cache record %d is damaged, the file is ignored\n", filename, bad);
		return 0;
	}
	if (!good) {
		// Out of memory or a read failing the second time: the caches made so far stay.
		botimport.Print(PRT_ERROR, "%s could not be read whole\n", filename);
		return 0;
	}
	return 1;
}

// be_aas_def.h: the navigation world, the bot library's single record of the current map's
// navigation data: the life-cycle flags, the navigation file's 14 lumps with their record
// layouts (the same in memory as in the file), the entity table and the entities' links
// into areas. The routing tables join it with the navigation code that builds them.
#pragma once

#include "botlib/botlib.h"

// ---- The navigation file's records (little-endian, the machine's order) ----

struct aas_bbox_t {  // read, kept and written; nothing uses it
	int presencetype;
	int flags;
	vec3_t mins, maxs;
};
typedef vec3_t aas_vertex_t;
struct aas_plane_t {  // 2k + 1 is 2k facing the other way
	vec3_t normal;
	float dist;
	int type;
};
struct aas_edge_t {
	int v[2];  // vertex numbers
};
typedef int aas_edgeindex_t;  // a signed edge number: negative walks it from v[1] to v[0]
struct aas_face_t {
	int planenum;  // its normal points into the front area
	int faceflags;
	int numedges;
	int firstedge;  // into the edge index
	int frontarea;  // 0: solid
	int backarea;   // 0: solid
};
typedef int aas_faceindex_t;  // a signed face number: positive for the face's front area
struct aas_area_t {
	int areanum;
	int numfaces;
	int firstface;  // into the face index
	vec3_t mins, maxs;
	vec3_t center;
};
struct aas_areasettings_t {
	int contents;
	int areaflags;
	int presencetype;
	int cluster;         // > 0 the cluster, < 0 minus the portal the area forms, 0 none yet
	int clusterareanum;  // the area's index inside its cluster
	int numreachableareas;
	int firstreachablearea;  // into the reachabilities
};
struct aas_reachability_t {
	int areanum;  // destination
	int facenum;  // elevators, jump pads and bobbing platforms keep other values here
	int edgenum;
	vec3_t start, end;
	int traveltype;  // bits 0-23 the type, 24 and 25 not for team 1 and 2
	unsigned short traveltime;
	unsigned short unused;  // carried unchanged from the file
};
struct aas_node_t {
	int planenum;
	int children[2];  // front, back: > 0 a node, < 0 minus an area, 0 solid
};
struct aas_portal_t {
	int areanum;
	int frontcluster;
	int backcluster;
	int clusterareanum[2];  // the portal area's index in the front and the back cluster
};
typedef int aas_portalindex_t;
struct aas_cluster_t {
	int numareas;  // portal areas included
	int numreachabilityareas;
	int numportals;
	int firstportal;  // into the portal index
};
static_assert(sizeof(aas_bbox_t) == 32 && sizeof(aas_vertex_t) == 12 && sizeof(aas_plane_t) == 20);
static_assert(sizeof(aas_edge_t) == 8 && sizeof(aas_face_t) == 24 && sizeof(aas_area_t) == 48);
static_assert(sizeof(aas_areasettings_t) == 28 && sizeof(aas_reachability_t) == 44);
static_assert(sizeof(aas_node_t) == 12 && sizeof(aas_portal_t) == 20 && sizeof(aas_cluster_t) == 16);

// One entity's link into one area, on two lists at once: the area's list of entities and
// the entity's list of areas. Free links are chained through the area-list fields.
struct aas_link_t {
	int entnum;  // -1 for a temporary box
	int areanum;
	aas_link_t *next_ent, *prev_ent;    // the area's list of entities
	aas_link_t *next_area, *prev_area;  // the entity's list of areas
};
struct bsp_link_t;  // an entity's link into map leaves (never made)

// The library's copy of one game entity.
struct aas_entity_t {
	aas_entityinfo_t i;
	aas_link_t *areas;   // the areas the entity's box touches, none when unlinked
	bsp_link_t *leaves;  // always none
};

struct aasworld_t {
	int loaded;       // a navigation file is loaded
	int initialized;  // reachabilities, clusters and routing are complete
	int savefile;     // data were computed after loading: write the file back
	int bspchecksum;
	float time;     // seconds, as passed to the last start of frame
	int numframes;  // start-of-frame calls since set-up
	char filename[64];
	char mapname[64];
	// The lumps in file order; record 0 of the areas, settings, reachabilities, portals
	// and clusters is a placeholder. A loaded file has been checked: every number in them
	// indexes its lump, node 1 is the root whenever there are areas, and the tree from it
	// reaches no node twice.
	int numbboxes;
	aas_bbox_t *bboxes;
	int numvertexes;
	aas_vertex_t *vertexes;
	int numplanes;
	aas_plane_t *planes;
	int numedges;
	aas_edge_t *edges;
	int edgeindexsize;
	aas_edgeindex_t *edgeindex;
	int numfaces;
	aas_face_t *faces;
	int faceindexsize;
	aas_faceindex_t *faceindex;
	int numareas;
	aas_area_t *areas;
	int numareasettings;
	aas_areasettings_t *areasettings;
	int reachabilitysize;
	aas_reachability_t *reachability;
	int numnodes;
	aas_node_t *nodes;
	int numportals;
	aas_portal_t *portals;
	int portalindexsize;
	aas_portalindex_t *portalindex;
	int numclusters;
	aas_cluster_t *clusters;
	int reachabilityareas;  // the next area of the reachability computation
	// The link heap: a fixed array sized once (max_aaslinks), its free chain and free count.
	aas_link_t *linkheap;
	int linkheapsize;
	aas_link_t *freelinks;
	int numaaslinks;
	aas_link_t **arealinkedentities;  // per area: the head of its list of entities
	int maxentities;
	aas_entity_t *entities;
	int travelflagfortype[32];  // filled at routing set-up
};

extern aasworld_t aasworld;

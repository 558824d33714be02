// server.h: the dedicated server's records and interfaces: the per-run record svs, the
// per-map record sv, the client slots, the world sectors and the game module host. The
// engine core reaches the server only through the first block of functions.
#pragma once

#include <cstdint>

#include "collision/cm_public.h"
#include "core/cvar.h"
#include "shared/y_netadr.h"
#include "shared/y_netstates.h"
#include "network/net.h"
#include "vm/vm.h"

struct msg_t;

// ---- What the engine core calls ----------------------------------------------------------------
void SV_Init(void);
void SV_Shutdown(const char *finalmsg);
void SV_Frame(int msec);
int SV_FrameMsec(void);          // ms until the next server frame is due
int SV_SendQueuedPackets(void);  // sends what is due; ms until the next queued packet
bool SV_GameCommand(void);
void SV_ShutdownGameProgs(void);
void SV_AddDedicatedCommands(void);
void SV_RemoveDedicatedCommands(void);
void SV_PacketEvent(const netadr_t *from, msg_t *msg);  // one packet addressed to the server

// ---- Limits ----------------------------------------------------------------------------------------
constexpr int MAX_QPATH = 64;  // a game path, the map name included
constexpr int MAX_CLIENTS = 64;
constexpr int MAX_CONFIGSTRINGS = 1024;
constexpr int MAX_RELIABLE_COMMANDS = 64;
constexpr int MAX_SNAPSHOT_ENTITIES = 32768;
constexpr int ENTITYNUM_WORLD = MAX_GENTITIES - 2;
constexpr int MAX_ENT_CLUSTERS = 16;
constexpr int AREA_DEPTH = 4;
constexpr int AREA_NODES = 64;
constexpr int PACKET_BACKUP = 32;  // a client's ring of sent snapshots, by channel sequence
constexpr int PACKET_MASK = PACKET_BACKUP - 1;
constexpr int MAX_SNAPSHOT_FRAMES = 128;     // the shared ring of per-frame entity lists
constexpr int MAX_ENTITIES_IN_SNAPSHOT = 256;
constexpr int MAX_PACKET_USERCMDS = 32;
constexpr int MAX_DOWNLOAD_WINDOW = 48;
constexpr int MAX_DOWNLOAD_BLKSIZE = 1024;
constexpr int MAX_MASTER_SERVERS = 5;
constexpr int PROTOCOL_VERSION = 71;
constexpr int PROTOCOL_LEGACY_VERSION = 68;
// The legacy protocol's scramble replaces characters above 127 and this one by the
// substitute; both ends must use the same two values.
constexpr int LEGACY_SCRAMBLE_EXCLUDED = '%';
constexpr int LEGACY_SCRAMBLE_SUBSTITUTE = '.';

// Server-to-client opcodes.
enum svc_ops_e : int {
	svc_bad = 0, svc_nop, svc_gamestate, svc_configstring, svc_baseline, svc_serverCommand,
	svc_download, svc_snapshot, svc_EOF, svc_voipSpeex, svc_voipOpus
};
// Client-to-server opcodes.
enum clc_ops_e : int { clc_bad = 0, clc_nop, clc_move, clc_moveNoDelta, clc_clientCommand, clc_EOF };

constexpr int CS_SERVERINFO = 0;
constexpr int CS_SYSTEMINFO = 1;
constexpr int CS_WARMUP = 5;

// Server flags of an entity that the server reads.
constexpr int SVF_NOCLIENT = 0x1;         // never sent to clients
constexpr int SVF_CLIENTMASK = 0x2;
constexpr int SVF_BOT = 0x8;
constexpr int SVF_BROADCAST = 0x20;       // sent to every client whatever it can see
constexpr int SVF_PORTAL = 0x40;          // its origin2 is a second view point
constexpr int SVF_SINGLECLIENT = 0x100;   // only to the client in singleClient
constexpr int SVF_NOTSINGLECLIENT = 0x800;  // to everybody but the client in singleClient
constexpr int SVF_NOSERVERINFO = 0x200;
constexpr int SVF_CAPSULE = 0x400;
constexpr int SVF_SELF_PORTAL2 = 0x20000;

// ---- Shared entity record (the leading part of every module entity) ----------------------------------
struct entityShared_t {
	entityState_t unused;  // a spare copy of the state layout; only its origin2 is read
	int linked;
	int linkcount;
	int svFlags;
	int singleClient;
	int bmodel;
	vec3_t mins, maxs;
	int contents;
	vec3_t absmin, absmax;
	vec3_t currentOrigin;
	vec3_t currentAngles;
	int ownerNum;
};

struct sharedEntity_t {
	entityState_t s;
	entityShared_t r;
};
static_assert(sizeof(entityState_t) == 208, "entityState_t layout");
static_assert(sizeof(sharedEntity_t) == 208 + 208 + 4 * 25, "sharedEntity_t layout");
static_assert(offsetof(sharedEntity_t, r) + offsetof(entityShared_t, ownerNum) == 512, "ownerNum offset");

// ---- World sectors ------------------------------------------------------------------------------------
struct svEntity_t;
struct worldSector_t {
	int axis;  // -1 leaf
	float dist;
	worldSector_t *children[2];
	svEntity_t *entities;
};

struct svEntity_t {
	worldSector_t *worldSector;
	svEntity_t *nextEntityInWorldSector;
	entityState_t baseline;
	int numClusters;
	int clusternums[MAX_ENT_CLUSTERS];
	int lastCluster;
	int areanum;
	int areanum2;
	int snapshotCounter;
};

// ---- Per-map and per-run records -----------------------------------------------------------------------
enum serverState_t : int { SS_DEAD = 0, SS_LOADING = 1, SS_GAME = 2 };

struct server_t {
	serverState_t state;
	int restarting;
	int serverId;
	int restartedServerId;
	int checksumFeed;
	int checksumFeedServerId;
	int snapshotCounter;
	int timeResidual;
	char *configstrings[MAX_CONFIGSTRINGS];
	svEntity_t svEntities[MAX_GENTITIES];
	const char *entityParsePoint;
	sharedEntity_t *gentities;
	int gentitySize;
	int num_entities;
	playerState_t *gameClients;
	int gameClientSize;
	int restartTime;
	int time;
	byte baselineUsed[MAX_GENTITIES];
	// The entity text copy taken at the module's start: kept here and freed with the map,
	// so that no start or restart leaves one behind.
	char *entityText;
};

// A limiter: a fixed one uses only the last time and the count; an address record is also
// chained in its hash chain.
struct leakyBucket_t {
	netadrtype_t type;  // NA_BAD marks a free record
	uint8_t ipv[16];    // IPv4 uses the first 4
	int lastTime;
	int burst;          // the count of requests not yet drained
	int hash;
	int toxic;          // the penalty count
	leakyBucket_t *prev, *next;
};

// One sent snapshot of a client, by channel sequence & PACKET_MASK.
struct clientSnapshot_t {
	int areabytes;
	byte areabits[MAX_MAP_AREA_BYTES];
	playerState_t ps;
	int num_entities;
	int messageSent;   // ms, Sys_Milliseconds
	int messageAcked;  // ms, 0 until acknowledged
	int messageSize;
	int frameNum;      // the shared frame it points into
	entityState_t *ents[MAX_ENTITIES_IN_SNAPSHOT];
};

// The entity states of one server frame, stored once for every client.
struct snapshotFrame_t {
	entityState_t *ents[MAX_GENTITIES];
	int frameNum;
	int start;
	int count;
};

enum clientState_t : int { CS_FREE = 0, CS_ZOMBIE, CS_CONNECTED, CS_PRIMED, CS_ACTIVE };

struct client_t {
	clientState_t state;
	char userinfo[MAX_INFO_STRING];
	char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
	int reliableSequence;
	int reliableAcknowledge;
	int reliableSent;
	int messageAcknowledge;
	int gamestateMessageNum;
	int challenge;
	usercmd_t lastUsercmd;
	int lastClientCommand;
	char lastClientCommandString[MAX_STRING_CHARS];
	sharedEntity_t *gentity;
	char name[32];
	char downloadName[MAX_QPATH];  // non-empty while a download is requested or running
	int download;                  // the open file handle, 0 when none
	int downloadSize;
	int downloadCount;
	int downloadClientBlock;
	int downloadCurrentBlock;
	int downloadXmitBlock;
	byte *downloadBlocks[MAX_DOWNLOAD_WINDOW];
	int downloadBlockSize[MAX_DOWNLOAD_WINDOW];
	int downloadEOF;
	int downloadSendTime;
	int deltaMessage;
	int lastPacketTime;
	int lastConnectTime;
	int lastDisconnectTime;
	int lastSnapshotTime;
	int rateDelayed;
	int timeoutCount;
	clientSnapshot_t frames[PACKET_BACKUP];
	int ping;
	int rate;
	int snapshotMsec;
	int pureAuthentic;
	int gotCP;
	netchan_t netchan;
	netadr_t remoteAddress;  // the channel's peer; NA_BOT for a bot
	// The send queue: messages waiting behind unsent fragments. The tail points at the
	// head field or at the last queued message's next field, inside this slot.
	struct queuedMessage_t *netchan_start_queue;
	struct queuedMessage_t **netchan_end_queue;
	int netchan_queue_count;  // entries in the send queue
	int netchan_queue_bytes;  // their zone bytes
	int oldServerTime;
	int csUpdated[MAX_CONFIGSTRINGS];
	int legacyProtocol;  // the client speaks protocol 68
	leakyBucket_t cmd_rate, info_rate, gamestate_rate;
	int longCommands;
	int justConnected;
	char tld[3];
	const char *country;
	int downloadDone;  // a download has just finished: one "donedl" may ask for the gamestate
};

// One message waiting in a client's send queue. Entries are zone blocks cut to the
// message: only the first msg.cursize bytes of data are allocated.
struct queuedMessage_t {
	queuedMessage_t *next;
	char lastClientCommandString[MAX_STRING_CHARS];  // the text the legacy scramble uses
	msg_t msg;                                       // its data points at data below
	byte data[MAX_MSGLEN];
};
// A client whose queue would pass either bound is dropped: a peer that cannot keep up
// (or will not) must not grow the server's memory. The bounds leave room for a gamestate
// and a whole download window behind a message in fragments.
constexpr int SV_MAX_QUEUED_MESSAGES = 64;
constexpr int SV_MAX_QUEUED_BYTES = 128 * 1024;

struct serverStatic_t {
	int initialized;
	int time;
	int msgTime;
	int snapFlagServerBit;
	client_t *clients;
	int numSnapshotEntities;
	entityState_t *snapshotEntities;
	int nextHeartbeatTime;
	int masterResolveTime[MAX_MASTER_SERVERS];
	// Shared snapshot storage.
	int freeStorageEntities;
	int currentStoragePosition;
	int snapshotFrame;         // next frame number to fill
	int currentSnapshotFrame;  // the frame number at the start of this server frame
	int lastValidFrame;        // oldest frame whose entities are still stored
	snapshotFrame_t snapFrames[MAX_SNAPSHOT_FRAMES];
	snapshotFrame_t *currFrame;  // the frame of this server frame, none until a client asks
};

extern server_t sv;
extern serverStatic_t svs;
extern vm_t *gvm;
extern int gvm_bot_enable;

extern cvar_t *sv_fps, *sv_timeout, *sv_zombieTime, *sv_maxclients, *sv_killserver, *sv_mapname,
    *sv_levelTimeReset, *sv_pure, *sv_gametype, *sv_ent_load, *sv_ent_load_path, *sv_ent_dump,
    *sv_ent_dump_path, *sv_hostname, *sv_dlRate;

// ---- State, spawn and shutdown (sv_init.cpp) --------------------------------------------------------
void SV_SpawnServer(const char *mapname, bool killBots);
void SV_ClearServer(void);
void SV_BoundMaxClients(int minimum);
void SV_ChangeMaxClients(void);
void SV_FinalMessage(const char *message);
void SV_SetConfigstring(int index, const char *val);
void SV_GetConfigstring(int index, char *buffer, int bufferSize);
void SV_SendConfigstring(client_t *client, int index);
void SV_UpdateConfigstrings(client_t *client);
void SV_SetUserinfo(int index, const char *val);
void SV_GetUserinfo(int index, char *buffer, int bufferSize);

// ---- Frame and reliable commands (sv_main.cpp) -------------------------------------------------------
void SV_AddServerCommand(client_t *client, const char *cmd);
void SV_SendServerCommand(client_t *cl, const char *fmt, ...) LF_PRINTF(2, 3);
void SV_Restart(const char *reason);
void SV_TrackCvarChanges(void);
void SV_MasterHeartbeat(void);
void SV_MasterShutdown(void);
// Each client's ping from its acknowledged snapshots, also written into its player state.
void SV_CalcPings(void);
// Frees zombies, drops silent clients and penalises the addresses of connects that never spoke.
void SV_CheckTimeouts(void);

// ---- Challenges, connection and client slots (sv_client.cpp) --------------------------------------
void SV_GetChallenge(const netadr_t *from);
void SV_DirectConnect(const netadr_t *from);
void SV_InitChallenger(void);  // a new key: earlier challenges stop working
// The challenge of an address for a window counter, for the current window, and whether a
// challenge is one of the current or the previous window.
int SV_ChallengeForWindow(const netadr_t *from, unsigned window);
int SV_CurrentChallenge(const netadr_t *from);
bool SV_ChallengeValid(const netadr_t *from, int challenge);
extern int (*sv_challengeTime)(void);  // the challenge windows' clock; null: svs.time (a test seam)
void SV_UserinfoChanged(client_t *cl, bool updateUserinfo, bool runFilters);
void SV_SendClientGameState(client_t *client);
void SV_DropClient(client_t *drop, const char *reason);
void SV_ClientEnterWorld(client_t *client, const usercmd_t *cmd);
void SV_ClientThink(client_t *cl, const usercmd_t *cmd);
void SV_FreeClient(client_t *client);
int SV_BotAllocateClient(void);
void SV_BotFreeClient(int clientNum);
int SV_BotGetConsoleMessage(int client, char *buf, int size);
void SV_BotFrame(int time);

// ---- Bot library host (sv_bot.cpp, sv_bot_calls.cpp) ---------------------------------------------
extern struct botlib_export_t *botlib_export;  // null when the library refused the binding
void SV_BotInitCvars(void);
void SV_BotInitBotLib(void);
int SV_BotLibSetup(void);     // game call 200
int SV_BotLibShutdown(void);  // game call 201
int SV_BotGetSnapshotEntity(int client, int sequence);  // the caller checks the client
int BotImport_DebugPolygonCreate(int color, int numPoints, vec3_t *points);  // 0 when refused
void BotImport_DebugPolygonDelete(int id);  // numbers outside the table are ignored
void BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points));
intptr_t SV_BotSystemCall(intptr_t *args);  // game calls 200 to 211 and 300 to 581

// ---- Client messages, commands and user moves (sv_client.cpp) ------------------------------------
void SV_ExecuteClientMessage(client_t *cl, msg_t *msg);
bool SV_ExecuteClientCommand(client_t *cl, const char *s);
void SV_SequencedPacket(const netadr_t *from, msg_t *msg);  // a packet that is not connectionless

// ---- Downloads to clients (sv_download.cpp) -------------------------------------------------------
void SV_CloseDownload(client_t *cl);
int SV_SendDownloadMessages(void);  // the count of download messages sent
void SV_BeginDownload_f(client_t *cl);
void SV_NextDownload_f(client_t *cl);
void SV_StopDownload_f(client_t *cl);
void SV_DoneDownload_f(client_t *cl);

// ---- Client filters (sv_filter.cpp) -------------------------------------------------------------
// The reason a userinfo is refused, or an empty string; the loopback and bots always pass.
const char *SV_RunFilters(const char *userinfo, const netadr_t *from);
struct filterNode_t;
// Loads the rules of the named file in the home path's game folder (again when it changed
// on disk), first rewriting it without expired rules; with a rule, adds it at the head and
// saves. An empty name unloads every rule.
void SV_LoadFilters(const char *name);
void SV_ReloadFilters(const char *name, filterNode_t *rule);
void SV_AddFilter_f(void);
void SV_AddFilterCmd_f(void);

// ---- Snapshots (sv_snapshot.cpp) ------------------------------------------------------------------
void SV_InitSnapshotStorage(void);
void SV_IssueNewSnapshot(void);
void SV_BuildClientSnapshot(client_t *client);
void SV_SendClientSnapshot(client_t *client);
void SV_SendClientMessages(void);
void SV_UpdateServerCommandsToClient(client_t *client, msg_t *msg);
void SV_SendMessageToClient(msg_t *msg, client_t *client);

// ---- Server channel and the legacy scramble (sv_net_chan.cpp) ------------------------------------
void SV_Netchan_Transmit(client_t *client, msg_t *msg);
int SV_Netchan_TransmitNextFragment(client_t *client);  // rate wait in ms, -1 when nothing was pending
bool SV_Netchan_Process(client_t *client, msg_t *msg);
void SV_Netchan_FreeQueue(client_t *client);
// The legacy protocol's scramble, one loop for both directions and both ends: XORs the
// bytes data[start, end) with a running key that starts at the low byte of key and takes
// in one character of text per byte (text restarts at its end; an empty text adds
// nothing). Applying it twice with the same arguments gives the bytes back.
void SV_Netchan_Scramble(byte *data, int start, int end, int key, const char *text);
// The client's end of the scramble, for a test client and the client program. Encode: msg
// is the message the client is about to hand to its channel (server id, message
// acknowledge and reliable acknowledge longs first, in bit mode); serverCommands is its
// ring of received server commands. Decode: msg as the client's channel accepted it (read
// position after the header), sequence that channel's incoming sequence, clientCommands
// the client's ring of sent commands. Both leave the read position and mode alone.
void SV_Netchan_ClientEncode(msg_t *msg, int challenge, const char serverCommands[][MAX_STRING_CHARS]);
void SV_Netchan_ClientDecode(msg_t *msg, int challenge, int sequence,
                             const char clientCommands[][MAX_STRING_CHARS]);

// ---- Sending between frames (sv_main.cpp) ------------------------------------------------------
int SV_SendQueuedMessages(void);  // smallest wait over the clients, -1 when none is pending
int SV_RateMsec(const client_t *client);
// The download pass that SV_SendQueuedPackets paces (SV_SendDownloadMessages; a test seam).
extern int (*sv_sendDownloads)(void);

// ---- Game module host (sv_game.cpp) -----------------------------------------------------------------
void SV_InitGameProgs(void);
void SV_RestartGameProgs(void);
intptr_t SV_GameSystemCalls(intptr_t *args);
intptr_t SV_DllSyscall(intptr_t arg, ...);  // the native module's way in
int SV_NumForGentity(const sharedEntity_t *ent);
sharedEntity_t *SV_GentityNum(int num);
playerState_t *SV_GameClientNum(int num);
svEntity_t *SV_SvEntityForGentity(const sharedEntity_t *gEnt);
sharedEntity_t *SV_GEntityForSvEntity(const svEntity_t *svEnt);
bool SV_inPVS(const vec3_t p1, const vec3_t p2);
const char *SV_EntityFile_Path(const char *folder, const char *mapname);
void *GVM_ArgPtr(intptr_t intValue);

// ---- World (sv_world.cpp) ----------------------------------------------------------------------------
void SV_ClearWorld(void);
void SV_UnlinkEntity(sharedEntity_t *ent);
void SV_LinkEntity(sharedEntity_t *ent);
int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *entityList, int maxcount);
clipHandle_t SV_ClipHandleForEntity(const sharedEntity_t *ent);
void SV_ClipToEntity(trace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                     int entityNum, int contentmask, int capsule);
void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              int passEntityNum, int contentmask, int capsule);
int SV_PointContents(const vec3_t p, int passEntityNum);
void SV_SectorList_f(void);
extern worldSector_t sv_worldSectors[AREA_NODES];
extern int sv_numworldSectors;
int SV_SolidSize(const sharedEntity_t *ent);  // the packed size code a link writes

// ---- Operator commands (sv_ccmds.cpp) ---------------------------------------------------------------
void SV_AddOperatorCommands(void);
void SV_RemoveOperatorCommands(void);
bool SV_ServerIsRunning(void);
int SV_Strlen(const char *str);
client_t *SV_GetPlayerByHandle(void);  // the client named by argument 1, or null (told)

// ---- Connectionless packets and rate limits (sv_oob.cpp) --------------------------------------------
extern leakyBucket_t outboundLeakyBucket;  // status and info replies
extern leakyBucket_t badRconLeakyBucket;   // wrong remote-console passwords
extern leakyBucket_t connectLeakyBucket;   // printed refusals of connects
extern int (*svc_clock)(void);             // the limiters' clock (a test seam)
// True when the request must be refused: burst requests pass at once, then one per period.
bool SVC_RateLimit(leakyBucket_t *bucket, int burst, int period);
bool SVC_RateLimitAddress(const netadr_t *from, int burst, int period);  // also when no record is free
void SVC_RateRestoreBurstAddress(const netadr_t *from, int burst, int period);
void SVC_RateRestoreToxicAddress(const netadr_t *from, int burst, int period);
void SVC_RateDropAddress(const netadr_t *from, int burst, int period);
void SVC_ResetRateLimits(void);  // every record free (tests)
void SV_FlushRedirect(const char *outputbuf);
// A password check whose time depends only on the guess's length; an empty secret matches nothing.
bool SVC_PasswordMatches(const char *secret, const char *guess);

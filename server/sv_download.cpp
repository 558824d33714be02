// sv_download.cpp: archives sent to clients over the game connection. A client asks with
// "download", acknowledges each block with "nextdl", aborts with "stopdl" and reports the
// end with "donedl". The file goes out in 1024-byte blocks through a sliding window of 48
// blocks read ahead into zone buffers; a zero-length block marks its end. Each download
// pass (between server frames, paced server-wide by sv_dlRate in sv_main.cpp) sends at most
// one block per client, and only when the client's channel has no fragments left to send,
// so a download never fills the send queue behind a gamestate in fragments. The client's
// own rate does not hold blocks back: sv_dlRate is the downloads' pace. A client that stops
// acknowledging gets its window again from its oldest unacknowledged block once a second.
//
// Only archives on the server's referenced list may be fetched. The file opened is always
// the referenced archive's own name under the home or base path, never the client's text:
// names with "..", a root, a drive colon or a backslash are refused before the list is
// consulted, so no request reaches a file outside the game folders.
//
// "donedl" asks for a fresh gamestate after a finished download, so it is honoured only then
// (the finishing download sets downloadDone) and within the client's gamestate limit:
// without that, any client could make the server send it gamestates as fast as it asks.
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/memory.h"
#include "filesystem/files.h"
#include "server/server.h"

static int SV_ClientNum(const client_t *cl) {
	return (int)(cl - svs.clients);
}

void SV_CloseDownload(client_t *cl) {
	if (cl->download)
		FS_FCloseFile(cl->download);
	cl->download = 0;
	cl->downloadName[0] = '\0';
	for (int i = 0; i < MAX_DOWNLOAD_WINDOW; i++) {
		if (cl->downloadBlocks[i]) {
			Z_Free(cl->downloadBlocks[i]);
			cl->downloadBlocks[i] = nullptr;
		}
	}
}

// ---- Client commands ------------------------------------------------------------------------------

void SV_BeginDownload_f(client_t *cl) {
	SV_CloseDownload(cl);
	Y_strncpyz(cl->downloadName, Cmd_Argv(1), sizeof(cl->downloadName));
}

void SV_NextDownload_f(client_t *cl) {
	const int block = atoi(Cmd_Argv(1));
	// Without an open file there is nothing to acknowledge; a stray "nextdl" must not pass
	// for the end of a download (and so earn a gamestate through "donedl").
	if (!cl->download) {
		Com_DPrintf("clientDownload: %d : nextdl without a download ignored\n", SV_ClientNum(cl));
		return;
	}
	// The block must be the next one the client owes, and one that was read (so sent): an
	// acknowledgement of a block never sent would move the window past the file.
	if (block != cl->downloadClientBlock || block >= cl->downloadCurrentBlock) {
		SV_DropClient(cl, "broken download");
		return;
	}
	Com_DPrintf("clientDownload: %d : client acknowledge of block %d\n", SV_ClientNum(cl), block);
	if (cl->downloadEOF && block == cl->downloadCurrentBlock - 1) {
		Com_Printf("clientDownload: %d : file \"%s\" completed\n", SV_ClientNum(cl), cl->downloadName);
		SV_CloseDownload(cl);
		cl->downloadDone = 1;
		return;
	}
	cl->downloadClientBlock++;
	// After a resend started over, a late acknowledgement may pass the transmit block: what
	// the client has is not sent again.
	if (cl->downloadXmitBlock < cl->downloadClientBlock)
		cl->downloadXmitBlock = cl->downloadClientBlock;
	cl->downloadSendTime = svs.time;
}

void SV_StopDownload_f(client_t *cl) {
	if (cl->downloadName[0])
		Com_DPrintf("clientDownload: %d : file \"%s\" aborted\n", SV_ClientNum(cl), cl->downloadName);
	SV_CloseDownload(cl);
}

void SV_DoneDownload_f(client_t *cl) {
	if (cl->state == CS_ACTIVE)
		return;
	if (!cl->downloadDone) {
		Com_DPrintf("clientDownload: %s : donedl without a finished download ignored\n", cl->name);
		return;
	}
	if (SVC_RateLimit(&cl->gamestate_rate, 4, 1000)) {
		Com_DPrintf("clientDownload: %s : donedl over the gamestate limit ignored\n", cl->name);
		return;
	}
	cl->downloadDone = 0;
	Com_DPrintf("clientDownload: %s Done\n", cl->name);
	SV_SendClientGameState(cl);
}

// ---- Which files may go ---------------------------------------------------------------------------

// The path to open for a requested name: the referenced archive's own "folder/base.pk3",
// or false when the name is not a referenced .pk3 archive. Names that could mean another
// place than they say (a climb, a root, a drive colon, a backslash) are never referenced,
// whatever the file system's name comparison would make of them.
static bool SV_ReferencedArchive(const char *name, char *path, int pathSize) {
	const size_t len = strlen(name);
	if (len <= 4 || Y_stricmp(name + len - 4, ".pk3"))
		return false;
	if (name[0] == '/' || FS_CheckDirTraversal(name) || strchr(name, '\\') || strchr(name, ':'))
		return false;
	char base[MAX_QPATH];
	Y_strncpyz(base, name, sizeof(base));
	FS_StripExt(base, ".pk3");

	// The list is space-separated "folder/base" names; quotes group nothing in it.
	const char *s = Cvar_VariableString("sv_referencedPakNames");
	char token[MAX_OSPATH];
	for (;;) {
		while (*s && (unsigned char)*s <= ' ')
			s++;
		if (!*s)
			return false;
		int n = 0;
		while (*s && (unsigned char)*s > ' ') {
			if (n < (int)sizeof(token) - 1)
				token[n++] = *s;
			s++;
		}
		token[n] = '\0';
		if (!FS_FilenameCompare(token, base)) {
			Com_sprintf(path, pathSize, "%s.pk3", token);
			return true;
		}
	}
}

// Downloads are off unless the value has its 1 bit and lacks its 4 bit.
static bool SV_DownloadsDisabled(void) {
	const int allow = Cvar_VariableIntegerValue("sv_allowDownload");
	return !(allow & 1) || (allow & 4);
}

// ---- The download pass ------------------------------------------------------------------------------

static void SV_SendDownloadMessage(client_t *cl, msg_t *msg) {
	MSG_WriteByte(msg, svc_EOF);
	SV_Netchan_Transmit(cl, msg);
}

// The refusal: block 0 with size -1 and the reason; nothing more is sent for the name.
static void SV_RefuseDownload(client_t *cl, msg_t *msg, const char *reason) {
	MSG_WriteByte(msg, svc_download);
	MSG_WriteShort(msg, 0);
	MSG_WriteLong(msg, -1);
	MSG_WriteString(msg, reason);
	SV_CloseDownload(cl);
	SV_SendDownloadMessage(cl, msg);
}

// Decides whether the requested file may go and opens it; false when a refusal was sent.
static bool SV_OpenDownload(client_t *cl, msg_t *msg) {
	const int num = SV_ClientNum(cl);
	const char *name = cl->downloadName;
	char reason[MAX_STRING_CHARS];
	char path[MAX_OSPATH];
	char base[MAX_QPATH];
	Y_strncpyz(base, name, sizeof(base));
	FS_StripExt(base, ".pk3");

	if (!SV_ReferencedArchive(name, path, sizeof(path))) {
		Com_Printf("clientDownload: %d : \"%s\" is not referenced and cannot be downloaded.\n", num, name);
		Com_sprintf(reason, sizeof(reason), "File \"%s\" is not referenced and cannot be downloaded.", name);
	} else if (FS_TaviPak(base, "missionpack", 4)) {
		Com_Printf("clientDownload: %d : \"%s\" cannot download Tavi pk3 files\n", num, name);
		Com_sprintf(reason, sizeof(reason),
		            "Cannot autodownload Team Tarsa file \"%s\"\n"
		            "The Team Tarsa mission pack can be found in your local game store.",
		            name);
	} else if (FS_TaviPak(base, "basey3", 9)) {
		Com_Printf("clientDownload: %d : \"%s\" cannot download Tavi pk3 files\n", num, name);
		Com_sprintf(reason, sizeof(reason), "Cannot autodownload Tavi pk3 file \"%s\"", name);
	} else if (SV_DownloadsDisabled()) {
		Com_Printf("clientDownload: %d : \"%s\" download disabled\n", num, name);
		if (sv_pure->integer)
			Com_sprintf(reason, sizeof(reason),
			            "Could not download \"%s\" because autodownloading is disabled on the server.\n\n"
			            "You will need to get this file elsewhere before you can connect to this pure server.\n",
			            name);
		else
			Com_sprintf(reason, sizeof(reason),
			            "Could not download \"%s\" because autodownloading is disabled on the server.\n\n"
			            "The server you are connecting to is not a pure server, set autodownload to No in your "
			            "settings and you might be able to join the game anyway.\n",
			            name);
	} else {
		const int size = FS_SV_FOpenFileRead(path, &cl->download);
		if (size >= 0 && cl->download) {
			Com_Printf("clientDownload: %d : beginning \"%s\"\n", num, name);
			cl->downloadSize = size;
			cl->downloadCount = 0;
			cl->downloadCurrentBlock = cl->downloadClientBlock = cl->downloadXmitBlock = 0;
			cl->downloadEOF = 0;
			return true;
		}
		if (cl->download)
			FS_FCloseFile(cl->download);
		cl->download = 0;
		Com_Printf("clientDownload: %d : \"%s\" file not found on server\n", num, name);
		Com_sprintf(reason, sizeof(reason), "File \"%s\" not found on server for autodownloading.\n", name);
	}
	SV_RefuseDownload(cl, msg, reason);
	return false;
}

// Reads ahead into the window and queues the end block once the file is read.
static void SV_FillDownloadWindow(client_t *cl) {
	while (cl->downloadCurrentBlock - cl->downloadClientBlock < MAX_DOWNLOAD_WINDOW &&
	       cl->downloadCount < cl->downloadSize) {
		const int index = cl->downloadCurrentBlock % MAX_DOWNLOAD_WINDOW;
		if (!cl->downloadBlocks[index])
			cl->downloadBlocks[index] = (byte *)Z_Malloc(MAX_DOWNLOAD_BLKSIZE);
		const int left = cl->downloadSize - cl->downloadCount;
		const int n = FS_Read(cl->downloadBlocks[index], left < MAX_DOWNLOAD_BLKSIZE ? left : MAX_DOWNLOAD_BLKSIZE,
		                      cl->download);
		// An error, or a file that shrank since it was opened: what was read is all there is.
		if (n <= 0) {
			cl->downloadCount = cl->downloadSize;
			break;
		}
		cl->downloadBlockSize[index] = n;
		cl->downloadCount += n;
		cl->downloadCurrentBlock++;
	}
	if (cl->downloadCount >= cl->downloadSize && !cl->downloadEOF &&
	    cl->downloadCurrentBlock - cl->downloadClientBlock < MAX_DOWNLOAD_WINDOW) {
		cl->downloadBlockSize[cl->downloadCurrentBlock % MAX_DOWNLOAD_WINDOW] = 0;
		cl->downloadCurrentBlock++;
		cl->downloadEOF = 1;
	}
}

// One message for the client, or none: 1 when a message was sent.
static int SV_WriteDownloadToClient(client_t *cl) {
	static byte buf[MAX_MSGLEN];  // one message at a time, on the main thread
	msg_t msg;
	MSG_Init(&msg, buf, sizeof(buf));
	MSG_WriteLong(&msg, cl->lastClientCommand);

	if (!cl->download && !SV_OpenDownload(cl, &msg))
		return 1;

	SV_FillDownloadWindow(cl);
	if (cl->downloadClientBlock == cl->downloadCurrentBlock)
		return 0;  // everything read has been acknowledged
	if (cl->downloadXmitBlock >= cl->downloadCurrentBlock) {
		// The whole window is out: start over from the oldest unacknowledged block once the
		// client has been silent for a second.
		if (svs.time - cl->downloadSendTime <= 1000)
			return 0;
		cl->downloadXmitBlock = cl->downloadClientBlock;
	}

	const int block = cl->downloadXmitBlock;
	const int index = block % MAX_DOWNLOAD_WINDOW;
	const int length = cl->downloadBlockSize[index];
	MSG_WriteByte(&msg, svc_download);
	MSG_WriteShort(&msg, block);
	if (block == 0)
		MSG_WriteLong(&msg, cl->downloadSize);
	MSG_WriteShort(&msg, length);
	if (length > 0)
		MSG_WriteData(&msg, cl->downloadBlocks[index], length);
	Com_DPrintf("clientDownload: %d : writing block %d\n", SV_ClientNum(cl), block);
	cl->downloadXmitBlock++;
	cl->downloadSendTime = svs.time;
	SV_SendDownloadMessage(cl, &msg);
	return 1;
}

int SV_SendDownloadMessages(void) {
	if (!svs.clients || !sv_maxclients)
		return 0;
	int sent = 0;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		client_t *cl = &svs.clients[i];
		if (cl->state < CS_CONNECTED || !cl->downloadName[0])
			continue;
		// Bots have no channel to send on.
		if (cl->remoteAddress.type == NA_BOT) {
			SV_CloseDownload(cl);
			continue;
		}
		// A block waits rather than queue behind fragments still going out.
		if (cl->netchan.unsentFragments || cl->netchan_start_queue)
			continue;
		sent += SV_WriteDownloadToClient(cl);
	}
	return sent;
}

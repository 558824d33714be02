// cl_download.cpp: what follows a gamestate before the game starts. Only the path with
// nothing to download is built: the server's referenced archives are compared with the
// client's, a missing one is reported, and the client game starts. Fetching archives is
// not built yet: a client that misses some is told, and starts without them. A download
// block a server sends anyway is read whole, so that the rest of its message parses, and
// dropped.

#include "client/cl_local.h"

constexpr int DLF_ENABLE = 1;  // cl_allowDownload: downloads wanted

constexpr int MAX_DOWNLOAD_CHUNK = 16384;

void CL_InitDownloads(void) {
	static char missing[BIG_INFO_STRING];
	const bool wanted = (cl_allowDownload->integer & DLF_ENABLE) != 0;
	if (wanted && FS_ComparePaks(clc.downloadList, sizeof(clc.downloadList), true)) {
		Com_Printf("Need paks: %s\n", clc.downloadList);
		CL_NotBuilt("Downloading");
		clc.downloadList[0] = '\0';
	}
	if (FS_ComparePaks(missing, sizeof(missing), false))
		Com_WDPrintf("You are missing some files referenced by the server:\n %sYou might not be able to join the "
		             "game.\nGo to the setting menu to turn on autodownload, or get the file elsewhere.\n\n",
		             missing);
	CL_DownloadsComplete();
}

void CL_DownloadsComplete(void) {
	// An archive came in: the file system takes it in first, and the server answers the
	// "donedl" with a new gamestate.
	if (clc.downloadRestart) {
		clc.downloadRestart = 0;
		FS_Restart(clc.checksumFeed);
		CL_AddReliableCommand("donedl", false);
		return;
	}

	cls.state = CA_LOADING;
	// Whatever is queued runs first; it may have moved the connection on (a new gamestate).
	Com_EventLoop();
	if (cls.state != CA_LOADING)
		return;

	CL_FlushMemory();
	cls.cgameStarted = 1;
	CL_InitCGame();

	if (!clc.demofile) {
		Cmd_AddCommand("callVote", nullptr);
		Cmd_SetCommandCompletionFunc("callVote", CL_CompleteRcon);
	}
	if (cl_connectedToPureServer && !clc.demoplaying)
		CL_SendPureChecksums();

	// The server learns at once that the client is ready.
	CL_WritePacket();
	CL_WritePacket();
	CL_WritePacket();
}

void CL_ParseDownload(msg_t *msg) {
	// A block of a requested download ends a demo recording: the demo could not replay it.
	if (clc.downloadTempName[0] && clc.demorecording)
		CL_StopRecord_f();
	const int block = MSG_ReadShort(msg);
	if (block == 0 && clc.downloadBlock == 0) {
		const int size = MSG_ReadLong(msg);
		if (size < 0) {
			MSG_ReadString(msg);  // the server's reason for refusing
			return;
		}
	}
	const int size = MSG_ReadShort(msg);
	if (size < 0 || size > MAX_DOWNLOAD_CHUNK)
		Com_Error(ERR_DROP, "CL_ParseDownload: Invalid size %d for download chunk", size);
	static byte data[MAX_DOWNLOAD_CHUNK];
	MSG_ReadData(msg, data, size);
}

void CL_Download_f(void) {
	CL_NotBuilt("Downloading");
}

void CL_DownloadMap_f(void) {
	CL_NotBuilt("Downloading maps");
}

void CL_CloseDownload(void) {
	if (clc.download)
		FS_FCloseFile(clc.download);
	clc.download = 0;
	clc.downloadTempName[0] = '\0';
	clc.downloadName[0] = '\0';
}

// cl_download.cpp: what follows a gamestate before the game starts. The server's referenced
// archives are compared with the client's; each missing one ("@remote@local" pairs from
// the file system) is fetched in turn, from the server's download address over HTTP/FTP
// (cl_curl.cpp) or from the server itself in numbered blocks over the game connection,
// each block acknowledged with "nextdl". A finished archive must carry a checksum the
// server listed; then the file system restarts, the server hears "donedl" and answers with
// a fresh gamestate, which finds nothing missing and starts the client game. A missing map
// can also come from the download-site template (cl_dlURL), by command or automatically.
//
// Names written here come from the file system's own list (checked against traversal when
// it was made) or, for the template, from cl_curl.cpp's file-name rule; every file is
// written under the home path.

#include "client/cl_local.h"

constexpr int DLF_ENABLE = 1;   // cl_allowDownload: downloads wanted
constexpr int DLF_NO_REDIRECT = 2;  // cl_allowDownload: no HTTP/FTP; the server's: no redirection
constexpr int DLF_NO_UDP = 4;   // cl_allowDownload: no block downloads

constexpr int MAX_DOWNLOAD_CHUNK = 16384;

void CL_RemoveHomeFile(const char *name) {
	const char *path = FS_BuildWholeOSPath(FS_GetHomePath(), name, nullptr);
	if (path)
		FS_Remove(path);
}

void CL_InitDownloads(void) {
	if (cl_allowDownload->integer & DLF_ENABLE) {
		if (FS_ComparePaks(clc.downloadList, sizeof(clc.downloadList), true)) {
			Com_Printf("Need paks: %s\n", clc.downloadList);
			if (clc.downloadList[0]) {
				cls.state = CA_CONNECTED;
				clc.downloadTempName[0] = '\0';
				clc.downloadName[0] = '\0';
				Cvar_Set("cl_downloadName", "");
				CL_NextDownload();
				return;
			}
		}
	} else {
		static char missing[BIG_INFO_STRING];
		if (FS_ComparePaks(missing, sizeof(missing), false))
			Com_WDPrintf("You are missing some files referenced by the server:\n %sYou might not be able to join "
			             "the game.\nGo to the setting menu to turn on autodownload, or get the file elsewhere.\n\n",
			             missing);
	}

	// The map itself from the download site, where the server will not send it.
	if (Cvar_VariableIntegerValue("cl_mapAutoDownload") &&
	    (!(clc.sv_allowDownload & DLF_ENABLE) || clc.demoplaying)) {
		const char *mapname = Info_ValueForKey(CL_ConfigString(CS_SERVERINFO), "mapname");
		if (FS_FOpenFileRead(va("maps/%s.bsp", mapname), nullptr, false) == -1 &&
		    CL_Download("dlMap", mapname, true)) {
			cls.state = CA_CONNECTED;
			return;
		}
	}
	CL_DownloadsComplete();
}

void CL_StartDownloadCvars(const char *name) {
	Cvar_Set("cl_downloadName", name);
	Cvar_Set("cl_downloadSize", "0");
	Cvar_Set("cl_downloadCount", "0");
	Cvar_SetIntegerValue("cl_downloadTime", cls.realtime);
}

// Starts a block download of the list's head: the server is asked for remote, the file
// goes to local.
static void CL_BeginDownload(const char *localName, const char *remoteName) {
	Com_DPrintf("***** CL_BeginDownload *****\nLocalname: %s\nRemotename: %s\n****************************\n",
	            localName, remoteName);
	Y_strncpyz(clc.downloadName, localName, sizeof(clc.downloadName));
	Com_sprintf(clc.downloadTempName, sizeof(clc.downloadTempName), "%s.tmp", localName);
	CL_StartDownloadCvars(remoteName);
	clc.downloadBlock = 0;
	clc.downloadCount = 0;
	CL_AddReliableCommand(va("download %s", remoteName), false);
}

// The text from begin up to end into a name buffer of CL_MAX_PATH, cut to fit.
static void CL_CopyPart(char *out, const char *begin, const char *end) {
	size_t len = (size_t)(end - begin);
	if (len > CL_MAX_PATH - 1)
		len = CL_MAX_PATH - 1;
	memcpy(out, begin, len);
	out[len] = '\0';
}

void CL_NextDownload(void) {
	// The archive that just came in must be one the server listed. A damaged one goes at
	// once: left in the game folder it would load at the next start.
	if (clc.downloadName[0]) {
		const char *path = FS_BuildWholeOSPath(FS_GetHomePath(), clc.downloadName, nullptr);
		if (!path || !FS_CompareZipChecksum(path)) {
			char name[CL_MAX_PATH];
			Y_strncpyz(name, clc.downloadName, sizeof(name));
			CL_RemoveHomeFile(name);
			clc.downloadName[0] = '\0';
			Com_Error(ERR_DROP, "Incorrect checksum for file: %s", name);
		}
	}
	clc.downloadTempName[0] = '\0';
	clc.downloadName[0] = '\0';
	Cvar_Set("cl_downloadName", "");

	// The head of the list: "@remote@local", then the rest. The file system's list keeps
	// each name within CL_MAX_PATH.
	char *s = clc.downloadList;
	if (*s == '@')
		s++;
	char *localName = strchr(s, '@');
	if (!*s || !localName) {
		clc.downloadList[0] = '\0';
		CL_DownloadsComplete();
		return;
	}
	char remoteName[CL_MAX_PATH], local[CL_MAX_PATH];
	CL_CopyPart(remoteName, s, localName);
	localName++;
	char *rest = strchr(localName, '@');
	CL_CopyPart(local, localName, rest ? rest : localName + strlen(localName));
	// What is left of the list moves to its front.
	if (rest)
		memmove(clc.downloadList, rest, strlen(rest) + 1);
	else
		clc.downloadList[0] = '\0';

	bool useCURL = false;
	if (cl_allowDownload->integer & DLF_NO_REDIRECT) {
		if (!(clc.sv_allowDownload & DLF_NO_REDIRECT))
			Com_WDPrintf("Server allows download redirection, but it disabled by client configuration "
			             "(cl_allowDownload is %d)\n",
			             cl_allowDownload->integer);
	} else if (clc.sv_allowDownload & DLF_NO_REDIRECT) {
		Com_WDPrintf("Server does not allow download redirection (sv_allowDownload is %d)\n",
		             clc.sv_allowDownload);
	} else if (!clc.sv_dlURL[0]) {
		Com_WDPrintf("Server allows download redirection, but does not have sv_dlURL set.\n");
	} else if (!CL_cURL_Init()) {
		Com_WDPrintf("Could not load cURL library.\n");
	} else {
		useCURL = true;
	}
	if (useCURL) {
		CL_cURL_BeginDownload(local, va("%s/%s", clc.sv_dlURL, remoteName));
		clc.downloadRestart = 1;
		return;
	}
	if (cl_allowDownload->integer & DLF_NO_UDP)
		Com_Error(ERR_DROP, "UDP Downloads are disabled on your client (cl_allowDownload is %d)",
		          cl_allowDownload->integer);
	CL_BeginDownload(local, remoteName);
	clc.downloadRestart = 1;
}

void CL_DownloadsComplete(void) {
	// The archives came by HTTP/FTP: a client that left the server for them comes back.
	if (clc.cURLUsed) {
		clc.cURLUsed = 0;
		CL_cURL_Shutdown();
		if (clc.cURLDisconnected) {
			if (clc.downloadRestart) {
				FS_Restart(clc.checksumFeed);
				clc.downloadRestart = 0;
			}
			clc.cURLDisconnected = 0;
			CL_Reconnect_f();
			return;
		}
	}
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

bool CL_ValidPakSignature(const byte *data, int len) {
	// A local file header, or the end record of an empty archive, and room for either.
	return len >= 22 && data[0] == 'P' && data[1] == 'K' &&
	       ((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6));
}

void CL_ParseDownload(msg_t *msg) {
	// The block is read whole before anything is decided, so that the rest of the message
	// still parses when the block is dropped.
	const bool requested = clc.downloadTempName[0] != '\0';
	// Block 0 always carries the file's size, also when it comes again after the client
	// took it (the server resends a window whose acknowledgement is late): reading the size
	// only for the expected block 0 would take the resent copy's size for its length.
	const int block = MSG_ReadShort(msg);
	if (block == 0 && clc.downloadBlock < 0x10000) {
		const int fileSize = MSG_ReadLong(msg);
		if (fileSize < 0) {
			// A refusal: its reason, and no data.
			const char *reason = MSG_ReadString(msg);
			if (requested)
				Com_Error(ERR_DROP, "%s", reason);
			Com_Printf("Server sending download, but no download was requested\n");
			CL_AddReliableCommand("stopdl", false);
			return;
		}
		if (requested && clc.downloadBlock == 0) {
			clc.downloadSize = fileSize;
			Cvar_SetIntegerValue("cl_downloadSize", fileSize);
		}
	}
	const int size = MSG_ReadShort(msg);
	if (size < 0 || size > MAX_DOWNLOAD_CHUNK)
		Com_Error(ERR_DROP, "CL_ParseDownload: Invalid size %d for download chunk", size);
	static byte data[MAX_DOWNLOAD_CHUNK];
	MSG_ReadData(msg, data, size);
	if (msg->readcount > msg->cursize)
		Com_Error(ERR_DROP, "CL_ParseDownload: block %d is shorter than its size %d", block, size);

	if (!requested) {
		Com_Printf("Server sending download, but no download was requested\n");
		CL_AddReliableCommand("stopdl", false);
		return;
	}
	// A block of a requested download ends a demo recording: the demo could not replay it.
	if (clc.demorecording)
		CL_StopRecord_f();

	// Block numbers are 16 bits on the wire.
	if ((block & 0xffff) != (clc.downloadBlock & 0xffff)) {
		Com_DPrintf("CL_ParseDownload: Expected block %d, got %d\n", clc.downloadBlock, block);
		return;
	}

	if (!clc.download) {
		if (!CL_ValidPakSignature(data, size)) {
			Com_WDPrintf("Invalid pak signature for %s\n", clc.downloadName);
			CL_AddReliableCommand("stopdl", false);
			clc.downloadName[0] = '\0';  // nothing was written: nothing to test
			CL_NextDownload();
			return;
		}
		clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
		if (!clc.download) {
			Com_Printf("Could not create %s\n", clc.downloadTempName);
			CL_AddReliableCommand("stopdl", false);
			clc.downloadName[0] = '\0';
			CL_NextDownload();
			return;
		}
	}

	if (size == 0) {
		// The end of the file: acknowledged too, then the archive takes its name.
		CL_AddReliableCommand(va("nextdl %d", clc.downloadBlock), false);
		clc.downloadBlock++;
		Cvar_SetIntegerValue("cl_downloadCount", clc.downloadCount);
		FS_FCloseFile(clc.download);
		clc.download = 0;
		FS_SV_Rename(clc.downloadTempName, clc.downloadName);
		CL_WritePacket();
		CL_WritePacket();
		CL_NextDownload();
		return;
	}
	if (FS_Write(data, size, clc.download) != size) {
		char name[sizeof(clc.downloadTempName)];
		Y_strncpyz(name, clc.downloadTempName, sizeof(name));
		CL_CloseDownload();
		CL_RemoveHomeFile(name);
		Com_Error(ERR_DROP, "CL_ParseDownload: could not write %s", name);
	}
	CL_AddReliableCommand(va("nextdl %d", clc.downloadBlock), false);
	clc.downloadBlock++;
	clc.downloadCount += size;
	Cvar_SetIntegerValue("cl_downloadCount", clc.downloadCount);
}

// ---- Maps from the download site ---------------------------------------------------------------------

bool CL_Download(const char *cmd, const char *pakname, bool autoDownload) {
	const char *dlURL = Cvar_VariableString("cl_dlURL");
	if (!dlURL[0]) {
		Com_WDPrintf("cl_dlURL cvar is not set.\n");
		return false;
	}
	// A leading separator run goes; the file name is what follows the last '/'.
	if (*pakname == '/' || *pakname == '\\')
		while (*pakname == '/' || *pakname == '\\')
			pakname++;
	const char *slash = strrchr(pakname, '/');
	const char *name = slash ? slash + 1 : pakname;
	if (!Com_DL_ValidFileName(name)) {
		Com_WDPrintf("Invalid file name: '%s'.\n", name);
		return false;
	}

	char mapName[MAX_OSPATH] = "";
	if (!Y_stricmp(cmd, "dlMap")) {
		Y_strncpyz(mapName, name, sizeof(mapName));
		FS_StripExt(mapName, ".pk3");
		if (!mapName[0])
			return false;
		char pakName[CL_MAX_PATH];  // "folder/base name"
		if (FS_FileIsInPAK(va("maps/%s.bsp", mapName), nullptr, pakName)) {
			Com_WDPrintf("Map %s already exists in %s.pk3\n", mapName, pakName);
			return false;
		}
	}

	char url[MAX_OSPATH];
	Y_strncpyz(url, dlURL, sizeof(url));
	if (strstr(url, "%1")) {
		Y_replace("%1", name, url, sizeof(url));
		return Com_DL_Begin(&download, name, url, true, autoDownload, mapName);
	}
	if (url[strlen(url) - 1] != '/')
		Y_strcat(url, sizeof(url), "/");
	Y_strcat(url, sizeof(url), name);
	return Com_DL_Begin(&download, name, url, false, autoDownload, mapName);
}

// download and dlMap (the same command): a file or a map from the download site; "-" cancels.
void CL_Download_f(void) {
	const char *arg = Cmd_Argv(1);
	if (Cmd_Argc() < 2 || !arg[0]) {
		Com_Printf("usage: %s <mapname>\nDownload a map file.\n", Cmd_Argv(0));
		return;
	}
	if (!strcmp(arg, "-")) {
		Com_DL_Cleanup(&download);
		return;
	}
	char name[MAX_OSPATH];
	Y_strncpyz(name, arg, sizeof(name));
	CL_Download(Cmd_Argv(0), name, false);
}

void CL_CloseDownload(void) {
	if (clc.download)
		FS_FCloseFile(clc.download);
	clc.download = 0;
	clc.downloadTempName[0] = '\0';
	clc.downloadName[0] = '\0';
}

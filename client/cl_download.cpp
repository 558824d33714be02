// cl_download.cpp: downloads of missing archives, not built yet. After a gamestate the
// client stays connected (nothing is compared, fetched or started); a download block a
// server sends anyway is read whole, so that the rest of its message parses, and dropped.

#include "client/cl_local.h"

constexpr int MAX_DOWNLOAD_CHUNK = 16384;

void CL_InitDownloads(void) {
}

void CL_ParseDownload(msg_t *msg) {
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

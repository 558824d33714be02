// cl_curl.cpp: HTTP, HTTPS, FTP and FTPS downloads over libcurl's multi interface, advanced
// once per client frame without blocking (libcurl resolves names on threads of its own;
// every callback runs on the main thread inside the perform calls). Two transfers exist
// side by side:
// - the server-directed one: an archive of the server's list from its download address,
//   written to "<local name>.tmp" in the home path and renamed into place, after which the
//   download sequence (cl_download.cpp) goes on;
// - the map download (the record `download`): a file from the cl_dlURL template, whose
//   reply may name the file (Content-Disposition), written to a temporary name in a game
//   folder of the home path and kept only when it is an archive, holding the map that was
//   asked for when a map was; the file system then reloads.
//
// A callback never raises an error itself: an error would unwind through libcurl's own
// frames. It records what went wrong and makes libcurl abort; the perform step reports it.
// The first bytes of a body are gathered until the archive signature can be tested, so
// the test does not depend on how the body was cut into pieces.

#include <curl/curl.h>
#include <stdarg.h>
#include <unistd.h>

#include "client/cl_local.h"
#include "core/keys.h"

download_t download;

// The server-directed transfer: one per connection (clc holds its flags).
struct curlDownload_t {
	char URL[MAX_STRING_CHARS];  // the server's address (255) and a list name
	char localName[CL_MAX_PATH];
	char tempName[CL_MAX_PATH + 4];
	dlFile_t file;
	int size, count;
	CURL *easy;
	CURLM *multi;
};
static curlDownload_t cl_curl;

bool CL_cURL_Init(void) {
	static bool done;
	if (!done) {
		curl_global_init(CURL_GLOBAL_DEFAULT);
		done = true;
	}
	return true;
}

// ---- What both transfers share -----------------------------------------------------------------------

bool Com_DL_ValidFileName(const char *name) {
	for (const char *s = name; *s; s++)
		if (*s < ' ' || *s > '~' || *s == '/' || *s == '\\' || *s == ':')
			return false;
	return true;
}

// Sizes for the progress text: "512B", "12KB", "3.4MB".
static void DL_SizeText(char *out, int size, int64_t bytes) {
	if (bytes < 1024)
		Com_sprintf(out, size, "%iB", (int)bytes);
	else if (bytes < 1048576)
		Com_sprintf(out, size, "%iKB", (int)(bytes / 1024));
	else
		Com_sprintf(out, size, "%i.%iMB", (int)(bytes / 1048576), (int)((bytes / 104857) % 10));
}

// Com_sprintf that refuses to cut: false when the text would not fit (a name from outside
// must never become another, shorter name).
static bool DL_Format(char *out, int size, const char *fmt, ...) LF_PRINTF(3, 4);
static bool DL_Format(char *out, int size, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	const int n = vsnprintf(out, (size_t)size, fmt, ap);
	va_end(ap);
	if (n >= 0 && n < size)
		return true;
	out[0] = '\0';
	return false;
}

static int DL_ClampCount(curl_off_t n) {
	return n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : (int)n;
}

// Takes the bytes of one write call. Until the signature is known they gather in the
// record's head; then the file is opened and everything is written. False (with the
// reason in error) aborts the transfer.
static bool DL_Take(dlFile_t *f, const char *data, size_t len, const char *tempName, const char *who,
                    const char *name) {
	if (!f->handle) {
		const size_t room = sizeof(f->head) - (size_t)f->headLen;
		const size_t take = len < room ? len : room;
		memcpy(f->head + f->headLen, data, take);
		f->headLen += (int)take;
		data += take;
		len -= take;
		if (f->headLen < (int)sizeof(f->head))
			return true;  // more is needed to judge
		if (!CL_ValidPakSignature(f->head, f->headLen)) {
			Com_sprintf(f->error, sizeof(f->error), "%s: invalid pak signature for %s", who, name);
			return false;
		}
		f->handle = FS_SV_FOpenFileWrite(tempName);
		if (!f->handle) {
			Com_sprintf(f->error, sizeof(f->error), "%s: failed to open %s for writing", who, tempName);
			return false;
		}
		if (FS_Write(f->head, f->headLen, f->handle) != f->headLen) {
			Com_sprintf(f->error, sizeof(f->error), "%s: failed to write %s", who, tempName);
			return false;
		}
	}
	if (len && FS_Write(data, (int)len, f->handle) != (int)len) {
		Com_sprintf(f->error, sizeof(f->error), "%s: failed to write %s", who, tempName);
		return false;
	}
	return true;
}

// The end of a body: a short one (under the signature's size) is judged now. True when a
// file holds the whole body.
static bool DL_Finish(dlFile_t *f, const char *who, const char *name) {
	if (!f->handle && !f->error[0])
		Com_sprintf(f->error, sizeof(f->error), "%s: invalid pak signature for %s", who, name);
	if (f->handle) {
		FS_FCloseFile(f->handle);
		f->handle = 0;
	}
	return !f->error[0];
}

static void DL_Close(dlFile_t *f) {
	if (f->handle)
		FS_FCloseFile(f->handle);
	memset(f, 0, sizeof(*f));
}

static void DL_SetOptions(CURL *easy, const char *url, const char *referer) {
	curl_easy_setopt(easy, CURLOPT_VERBOSE, Cvar_VariableIntegerValue("developer") ? 1L : 0L);
	curl_easy_setopt(easy, CURLOPT_URL, url);
	curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
	curl_easy_setopt(easy, CURLOPT_REFERER, referer);
	curl_easy_setopt(easy, CURLOPT_USERAGENT, CL_CLIENT_NAME);
	curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
	curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
	curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
	curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
	curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp,ftps");
	// Certificates are always checked; cl_dlCAFile names the authorities to trust in place
	// of the system's.
	const char *caFile = Cvar_VariableString("cl_dlCAFile");
	if (caFile[0])
		curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
}

// ---- The server-directed transfer ----------------------------------------------------------------------

static size_t CL_cURL_CallbackWrite(char *data, size_t size, size_t nmemb, void *) {
	const size_t len = size * nmemb;
	return DL_Take(&cl_curl.file, data, len, cl_curl.tempName, "CL_cURL_CallbackWrite", cl_curl.localName) ? len : 0;
}

static int CL_cURL_CallbackProgress(void *, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
	cl_curl.size = DL_ClampCount(dltotal);
	cl_curl.count = DL_ClampCount(dlnow);
	Cvar_SetIntegerValue("cl_downloadSize", cl_curl.size);
	Cvar_SetIntegerValue("cl_downloadCount", cl_curl.count);
	return 0;
}

static void CL_cURL_Cleanup(void) {
	if (cl_curl.multi) {
		if (cl_curl.easy) {
			const CURLMcode r = curl_multi_remove_handle(cl_curl.multi, cl_curl.easy);
			if (r != CURLM_OK)
				Com_DPrintf("ycurl_multi_remove_handle failed: %s\n", curl_multi_strerror(r));
			curl_easy_cleanup(cl_curl.easy);
		}
		const CURLMcode r = curl_multi_cleanup(cl_curl.multi);
		if (r != CURLM_OK)
			Com_DPrintf("CL_cURL_Cleanup: ycurl_multi_cleanup failed: %s\n", curl_multi_strerror(r));
	} else if (cl_curl.easy) {
		curl_easy_cleanup(cl_curl.easy);
	}
	cl_curl.easy = nullptr;
	cl_curl.multi = nullptr;
}

void CL_cURL_BeginDownload(const char *localName, const char *remoteURL) {
	clc.cURLUsed = 1;
	Com_Printf("URL: %s\n", remoteURL);
	Com_DPrintf("***** CL_cURL_BeginDownload *****\nLocalname: %s\nRemoteURL: %s\n****************************\n",
	            localName, remoteURL);
	CL_cURL_Cleanup();
	Y_strncpyz(cl_curl.URL, remoteURL, sizeof(cl_curl.URL));
	Y_strncpyz(cl_curl.localName, localName, sizeof(cl_curl.localName));
	Com_sprintf(cl_curl.tempName, sizeof(cl_curl.tempName), "%s.tmp", localName);
	CL_StartDownloadCvars(localName);
	DL_Close(&cl_curl.file);
	cl_curl.size = cl_curl.count = 0;

	CL_cURL_Init();
	cl_curl.easy = curl_easy_init();
	if (!cl_curl.easy)
		Com_Error(ERR_DROP, "CL_cURL_BeginDownload: ycurl_easy_init() failed");
	DL_SetOptions(cl_curl.easy, cl_curl.URL, va("lfY3://%s", NET_AdrToString(&clc.serverAddress)));
	curl_easy_setopt(cl_curl.easy, CURLOPT_WRITEFUNCTION, CL_cURL_CallbackWrite);
	curl_easy_setopt(cl_curl.easy, CURLOPT_WRITEDATA, &cl_curl.file);
	curl_easy_setopt(cl_curl.easy, CURLOPT_XFERINFOFUNCTION, CL_cURL_CallbackProgress);
	curl_easy_setopt(cl_curl.easy, CURLOPT_XFERINFODATA, nullptr);
	cl_curl.multi = curl_multi_init();
	if (!cl_curl.multi) {
		CL_cURL_Cleanup();
		Com_Error(ERR_DROP, "CL_cURL_BeginDownload: ycurl_multi_init() failed");
	}
	const CURLMcode r = curl_multi_add_handle(cl_curl.multi, cl_curl.easy);
	if (r != CURLM_OK) {
		CL_cURL_Cleanup();
		Com_Error(ERR_DROP, "CL_cURL_BeginDownload: ycurl_multi_add_handle() failed: %s", curl_multi_strerror(r));
	}

	// The client leaves the server for the transfer unless the server lets it stay.
	if (!(clc.sv_allowDownload & 8) && !clc.cURLDisconnected) {
		CL_AddReliableCommand("disconnect", true);
		CL_WritePacket();
		CL_WritePacket();
		CL_WritePacket();
		clc.cURLDisconnected = 1;
	}
}

void CL_cURL_PerformDownload(void) {
	if (!cl_curl.multi)
		return;
	int running = 0;
	CURLMcode r = curl_multi_perform(cl_curl.multi, &running);
	for (int i = 0; r == CURLM_CALL_MULTI_PERFORM && i < 100; i++)
		r = curl_multi_perform(cl_curl.multi, &running);
	if (r == CURLM_CALL_MULTI_PERFORM)
		return;  // the next frame goes on
	int left = 0;
	const CURLMsg *msg = curl_multi_info_read(cl_curl.multi, &left);
	if (!msg || msg->msg != CURLMSG_DONE)
		return;
	const CURLcode result = msg->data.result;
	long code = 0;
	curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
	const bool whole = DL_Finish(&cl_curl.file, "CL_cURL_CallbackWrite", cl_curl.localName);
	// A write that the callback refused says why; any other failure is libcurl's.
	if (result == CURLE_WRITE_ERROR && cl_curl.file.error[0])
		Com_Error(ERR_DROP, "%s", cl_curl.file.error);
	if (result != CURLE_OK)
		Com_Error(ERR_DROP, "Download Error: %s Code: %ld URL: %s", curl_easy_strerror(result), code, cl_curl.URL);
	if (!whole)
		Com_Error(ERR_DROP, "%s", cl_curl.file.error);

	FS_SV_Rename(cl_curl.tempName, cl_curl.localName);
	clc.downloadRestart = 1;
	// The archive is tested against the server's list as a block download's is.
	Y_strncpyz(clc.downloadName, cl_curl.localName, sizeof(clc.downloadName));
	CL_NextDownload();
}

void CL_cURL_Shutdown(void) {
	CL_cURL_Cleanup();
	DL_Close(&cl_curl.file);
}

// ---- The map download ----------------------------------------------------------------------------------

size_t Com_DL_HeaderCallback(char *data, size_t size, size_t nmemb, void *userdata) {
	download_t *dl = (download_t *)userdata;
	const size_t len = size * nmemb;
	if (len > 1023) {
		Com_Printf("^1Com_DL_HeaderCallback: header is too large.\n");
		return 0;
	}
	char header[1024];
	memcpy(header, data, len);
	header[len] = '\0';
	const char *s = Y_stristr(header, "content-disposition:");
	if (s)
		s = Y_stristr(s, "filename=");
	if (!s)
		return len;
	s += 9;
	char name[CL_MAX_PATH];
	size_t n = 0;
	while (s[n] && s[n] != '\r' && s[n] != '\n' && n < sizeof(name) - 1) {
		name[n] = s[n];
		n++;
	}
	name[n] = '\0';
	char *value = name;
	if (name[0] == '\'' || name[0] == '"') {
		char *end = strchr(name + 1, name[0]);
		if (end)
			*end = '\0';
		value = name + 1;
	}
	const size_t valueLen = strlen(value);
	if (valueLen > 4 && !Y_stricmp(value + valueLen - 4, ".pk3") && Com_DL_ValidFileName(value)) {
		value[valueLen - 4] = '\0';
		Y_strncpyz(dl->Name, value, sizeof(dl->Name));
		return len;
	}
	Com_Printf("^1Com_DL_HeaderCallback: bad file name '%s'\n", value);
	return 0;
}

size_t Com_DL_CallbackWrite(char *data, size_t size, size_t nmemb, void *userdata) {
	download_t *dl = (download_t *)userdata;
	const size_t len = size * nmemb;
	if (DL_Take(&dl->file, data, len, dl->TempName, "Com_DL_CallbackWrite", dl->Name))
		return len;
	return 0;
}

static int Com_DL_CallbackProgress(void *userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
	download_t *dl = (download_t *)userdata;
	dl->Size = DL_ClampCount(dltotal);
	dl->Count = DL_ClampCount(dlnow);
	if (dl->mapAutoDownload && cls.state == CA_CONNECTED) {
		if (Key_IsDown(K_ESCAPE)) {
			Com_Printf("%s: aborted\n", dl->Name);
			return 1;
		}
		Cvar_SetIntegerValue("cl_downloadSize", dl->Size);
		Cvar_SetIntegerValue("cl_downloadCount", dl->Count);
	}
	char received[32];
	DL_SizeText(received, sizeof(received), dl->Count);
	if (dl->Size)
		Com_sprintf(dl->progress, sizeof(dl->progress), " downloading %s: %s (%i%%)", dl->Name, received,
		            (int)((int64_t)dl->Count * 100 / dl->Size));
	else
		Com_sprintf(dl->progress, sizeof(dl->progress), " downloading %s: %s", dl->Name, received);
	curl_off_t speed = 0;
	if (dl->cURL && curl_easy_getinfo(dl->cURL, CURLINFO_SPEED_DOWNLOAD_T, &speed) == CURLE_OK && speed > 0) {
		char rate[32];
		DL_SizeText(rate, sizeof(rate), speed);
		Y_strcat(dl->progress, sizeof(dl->progress), va(" %s/s", rate));
	}
	return 0;
}

bool Com_DL_InProgress(const download_t *dl) {
	return dl->cURL && dl->URL[0];
}

void Com_DL_Cleanup(download_t *dl) {
	if (dl->cURLM) {
		if (dl->cURL) {
			curl_multi_remove_handle(dl->cURLM, dl->cURL);
			curl_easy_cleanup(dl->cURL);
		}
		curl_multi_cleanup(dl->cURLM);
	} else if (dl->cURL) {
		curl_easy_cleanup(dl->cURL);
	}
	dl->cURL = nullptr;
	dl->cURLM = nullptr;
	DL_Close(&dl->file);
	if (dl->mapAutoDownload) {
		Cvar_Set("cl_downloadName", "");
		Cvar_Set("cl_downloadSize", "0");
		Cvar_Set("cl_downloadCount", "0");
		Cvar_Set("cl_downloadTime", "0");
	}
	dl->URL[0] = '\0';
	dl->Size = dl->Count = 0;
	dl->Name[0] = '\0';
	dl->mapName[0] = '\0';
	dl->progress[0] = '\0';
	if (dl->TempName[0])
		CL_RemoveHomeFile(dl->TempName);
	dl->TempName[0] = '\0';
	dl->headerCheck = false;
	dl->mapAutoDownload = false;
}

bool Com_DL_Begin(download_t *dl, const char *localName, const char *remoteURL, bool headerCheck,
                  bool autoDownload, const char *mapName) {
	if (Com_DL_InProgress(dl)) {
		Com_DPrintf("Already downloading %s\n", dl->Name);
		return false;
	}
	Com_Printf("URL: %s\n", remoteURL);
	Com_DL_Cleanup(dl);
	CL_cURL_Init();
	dl->cURL = curl_easy_init();
	if (!dl->cURL) {
		Com_Printf("^1Com_DL_Begin: easy_init() failed\n");
		Com_DL_Cleanup(dl);
		return false;
	}
	Y_strncpyz(dl->URL, remoteURL, sizeof(dl->URL));
	Y_strncpyz(dl->gameDir, Cvar_VariableIntegerValue("cl_dlDirectory") ? FS_GetBaseGameDir() : FS_GetCurrentGameDir(),
	           sizeof(dl->gameDir));
	const char *slash = strrchr(localName, '/');
	if (!DL_Format(dl->Name, sizeof(dl->Name), "%s", slash ? slash + 1 : localName)) {
		Com_Printf("^1Com_DL_Begin: the name is too long\n");
		Com_DL_Cleanup(dl);
		return false;
	}
	FS_StripExt(dl->Name, ".pk3");
	if (!dl->Name[0]) {
		Com_DPrintf("Empty filename after extension strip.\n");
		Com_DL_Cleanup(dl);
		return false;
	}
	Y_strncpyz(dl->mapName, mapName ? mapName : "", sizeof(dl->mapName));
	unsigned random;
	Com_RandomBytes((byte *)&random, sizeof(random));
	if (!DL_Format(dl->TempName, sizeof(dl->TempName), "%s/%s.%08x.tmp", dl->gameDir, dl->Name, random)) {
		Com_Printf("^1Com_DL_Begin: the name is too long\n");
		Com_DL_Cleanup(dl);
		return false;
	}

	DL_SetOptions(dl->cURL, dl->URL, dl->URL);
	curl_easy_setopt(dl->cURL, CURLOPT_WRITEFUNCTION, Com_DL_CallbackWrite);
	curl_easy_setopt(dl->cURL, CURLOPT_WRITEDATA, dl);
	if (headerCheck) {
		curl_easy_setopt(dl->cURL, CURLOPT_HEADERFUNCTION, Com_DL_HeaderCallback);
		curl_easy_setopt(dl->cURL, CURLOPT_HEADERDATA, dl);
	}
	curl_easy_setopt(dl->cURL, CURLOPT_XFERINFOFUNCTION, Com_DL_CallbackProgress);
	curl_easy_setopt(dl->cURL, CURLOPT_XFERINFODATA, dl);
	dl->cURLM = curl_multi_init();
	if (!dl->cURLM) {
		Com_Printf("^1Com_DL_Begin: multi_init() failed\n");
		Com_DL_Cleanup(dl);
		return false;
	}
	if (curl_multi_add_handle(dl->cURLM, dl->cURL) != CURLM_OK) {
		Com_Printf("^1Com_DL_Begin: multi_add_handle() failed\n");
		Com_DL_Cleanup(dl);
		return false;
	}
	dl->headerCheck = headerCheck;
	dl->mapAutoDownload = autoDownload;
	if (autoDownload) {
		CL_StartDownloadCvars(dl->Name);
	}
	return true;
}

// What came in must be an archive, holding the map when a map was asked for: the reply's
// header chose its name and nothing else vouches for its content.
static bool Com_DL_Acceptable(const download_t *dl) {
	const char *path = FS_BuildWholeOSPath(FS_GetHomePath(), dl->TempName, nullptr);
	if (!path)
		return false;
	if (dl->mapName[0] ? FS_ZipHoldsFile(path, va("maps/%s.bsp", dl->mapName)) : FS_GetZipChecksum(path) != -1)
		return true;
	if (dl->mapName[0])
		Com_Printf("^1%s is not an archive holding maps/%s.bsp: deleted\n", dl->Name, dl->mapName);
	else
		Com_Printf("^1%s is not an archive: deleted\n", dl->Name);
	return false;
}

int Com_DL_Perform(download_t *dl) {
	if (!dl->cURLM)
		return 1;
	int running = 0;
	CURLMcode r = curl_multi_perform(dl->cURLM, &running);
	for (int i = 0; r == CURLM_CALL_MULTI_PERFORM && i < 128; i++)
		r = curl_multi_perform(dl->cURLM, &running);
	if (r == CURLM_CALL_MULTI_PERFORM)
		return 1;
	int left = 0;
	const CURLMsg *msg = curl_multi_info_read(dl->cURLM, &left);
	if (!msg || msg->msg != CURLMSG_DONE)
		return 1;
	const CURLcode result = msg->data.result;
	long code = 0;
	curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
	return Com_DL_Finish(dl, result == CURLE_OK, curl_easy_strerror(result), code);
}

int Com_DL_Finish(download_t *dl, bool transferred, const char *error, long code) {
	const bool whole = DL_Finish(&dl->file, "Com_DL_CallbackWrite()", dl->Name);
	if (!transferred || !whole || !Com_DL_Acceptable(dl)) {
		if (dl->file.error[0])
			Com_DPrintf("%s.\n", dl->file.error);
		Com_Printf("^1Download Error: %s Code: %ld\n", error, code);
		const bool automatic = dl->mapAutoDownload;
		Com_DL_Cleanup(dl);
		if (automatic && cls.state == CA_CONNECTED)
			Com_Error(ERR_DROP, "%s\n", "download error");
		return 1;
	}

	// Beside an archive of the same name, under the name with that archive's checksum. The
	// reply's header may have made the name longer than the temporary one.
	char finalName[sizeof(dl->TempName)];
	bool fits = DL_Format(finalName, sizeof(finalName), "%s/%s.pk3", dl->gameDir, dl->Name);
	const char *existing = fits ? FS_BuildWholeOSPath(FS_GetHomePath(), finalName, nullptr) : nullptr;
	if (existing && access(existing, F_OK) == 0) {
		const int checksum = FS_GetZipChecksum(existing);
		fits = DL_Format(finalName, sizeof(finalName), "%s/%s.%08x.pk3", dl->gameDir, dl->Name, (unsigned)checksum);
		if (fits)
			CL_RemoveHomeFile(finalName);
	}
	if (!fits) {
		Com_Printf("^1%s: the name is too long\n", dl->Name);
		return Com_DL_Finish(dl, false, "name too long", code);
	}
	FS_SV_Rename(dl->TempName, finalName);
	dl->TempName[0] = '\0';  // renamed: the cleanup must not remove it
	const bool automatic = dl->mapAutoDownload;
	Com_DL_Cleanup(dl);
	FS_Reload();
	Com_Printf("^2%s downloaded\n", finalName);
	if (automatic) {
		if (cls.state == CA_CONNECTED && !clc.demoplaying) {
			CL_AddReliableCommand("donedl", false);
		} else if (clc.demoplaying) {
			cls.startCgame = 1;
			Cbuf_AddText("vid_restart\n");
		}
	}
	return 0;
}

const char *Com_DL_Progress(const download_t *dl) {
	return dl->progress;
}

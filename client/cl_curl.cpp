// cl_curl.cpp: HTTP and FTP downloads, not built yet: no transfer ever runs.

#include "client/cl_local.h"

bool Com_DL_InProgress(void) {
	return false;
}

void Com_DL_Perform(void) {
}

void Com_DL_Cleanup(void) {
}

void CL_cURL_PerformDownload(void) {
}

void CL_cURL_Shutdown(void) {
}

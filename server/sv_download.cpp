// sv_download.cpp: archives sent to clients over the game connection. Downloads are not
// offered yet: a request is answered with nothing and nothing is ever sent.
#include "core/common.h"
#include "server/server.h"

void SV_CloseDownload(client_t *cl) {
	cl->downloadName[0] = '\0';
}

int SV_SendDownloadMessages(void) {
	return 0;
}

void SV_BeginDownload_f(client_t *) {}
void SV_NextDownload_f(client_t *) {}
void SV_StopDownload_f(client_t *cl) {
	SV_CloseDownload(cl);
}
void SV_DoneDownload_f(client_t *) {}

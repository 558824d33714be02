// sv_download.cpp: archives sent to clients over the game connection. Downloads are not
// offered yet: a request is answered with nothing and nothing is ever sent. "donedl" asks
// for a fresh gamestate after a finished download, so it is honoured only then (the
// finishing download sets downloadDone) and within the client's gamestate limit: without
// that, any client could make the server send it gamestates as fast as it asks.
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

// cl_ui.cpp: the user-interface module's host. The module (slot 2, "ui") is started with
// the client's hunk users and stays loaded across connections; the client calls its
// numbered entries (menus, the connection screen, console commands) and it calls back
// through cl_ui_syscalls.cpp. Also here: the record of the connection the module reads,
// and the server lists as its calls 65 to 85 see them (entries by source and index, each
// index tested against the list's capacity, not its count).

#include <cstring>

#include "client/cl_local.h"
#include "shared/y_info.h"

vm_t *uivm;

static bool ui_shuttingDown;  // the module's own shutdown entry runs

// ---- Start and stop ---------------------------------------------------------------------------------

// A load that fails while an error is being handled (the error's restart of the hunk
// users) cannot raise another: that would end the program. The client then goes on
// without a menu until the next restart.
static void CL_UILoadFailed(const char *message) {
	if (com_errorEntered) {
		Com_Printf(S_COLOR_RED "%s\n", message);
		return;
	}
	Com_Error(ERR_DROP, "%s", message);
}

void CL_InitUI(void) {
	re.VertexLighting(false);

	// A pure server never runs a native user interface.
	int interpret = Cvar_VariableIntegerValue("vm_ui");
	if (cl_connectedToPureServer && interpret != 1 && interpret != 2)
		interpret = 2;
	uivm = VM_Create(VM_UI, CL_UISystemCalls, UI_DllSyscall, interpret);
	if (!uivm && cl_connectedToPureServer && CL_GameSwitch()) {
		// The game folder is changing under a pure server: try once more on plain paths.
		fs_reordered = false;
		FS_PureServerSetLoadedPaks("", "");
		uivm = VM_Create(VM_UI, CL_UISystemCalls, UI_DllSyscall, interpret);
	}
	if (!uivm) {
		CL_UILoadFailed("VM_Create on UI failed");
		return;
	}

	const int version = (int)VM_Call(uivm, 0, UI_GETAPIVERSION);
	if (version != 4 && version != UI_API_VERSION) {
		VM_Free(uivm);
		uivm = nullptr;
		CL_UILoadFailed(va("User Interface is version %d, expected %d", version, UI_API_VERSION));
		return;
	}
	VM_Call(uivm, 1, UI_INIT, cls.state >= CA_AUTHORIZING && cls.state <= CA_PRIMED);
}

void CL_ShutdownUI(void) {
	Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_UI);
	cls.uiStarted = 0;
	if (!uivm)
		return;
	// An error raised by the module's own shutdown entry comes back here through the
	// error's restart: the module is then unloaded without being called again.
	if (!ui_shuttingDown) {
		ui_shuttingDown = true;
		VM_Call(uivm, 0, UI_SHUTDOWN);
	}
	ui_shuttingDown = false;
	VM_Free(uivm);
	uivm = nullptr;
	FS_VM_CloseFiles(UI_FILE_OWNER);
}

bool CL_UIRunning(void) {
	return uivm != nullptr;
}

bool CL_UIInCall(void) {
	return uivm && uivm->callLevel;
}

// ---- Entries ----------------------------------------------------------------------------------------

bool UI_GameCommand(void) {
	if (!uivm)
		return false;
	return VM_Call(uivm, 1, UI_CONSOLE_COMMAND, cls.realtime) != 0;
}

void CL_UISetActiveMenu(int menu) {
	if (uivm)
		VM_Call(uivm, 1, UI_SET_ACTIVE_MENU, menu);
}

void UI_MouseEvent(int dx, int dy) {
	if (uivm)
		VM_Call(uivm, 2, UI_MOUSE_EVENT, dx, dy);
}

void UI_KeyEvent(int key, bool down) {
	if (uivm)
		VM_Call(uivm, 2, UI_KEY_EVENT, key, down);
}

bool UI_IsFullscreen(void) {
	return uivm && VM_Call(uivm, 0, UI_IS_FULLSCREEN) != 0;
}

void UI_Refresh(int realtime) {
	if (uivm)
		VM_Call(uivm, 1, UI_REFRESH, realtime);
}

void UI_DrawConnectScreen(bool overlay) {
	if (uivm)
		VM_Call(uivm, 1, UI_DRAW_CONNECT_SCREEN, overlay ? 1 : 0);
}

void CL_GetUIClientState(uiClientState_t *state) {
	state->connState = cls.state;
	state->connectPacketCount = clc.connectPacketCount;
	state->clientNum = cl.snap.ps.clientNum;
	Y_strncpyz(state->servername, cls.servername, sizeof(state->servername));
	Y_strncpyz(state->updateInfoString, cls.updateInfoString, sizeof(state->updateInfoString));
	Y_strncpyz(state->messageString, clc.serverMessage, sizeof(state->messageString));
}

// ---- The server lists ------------------------------------------------------------------------------

// The list of a source and its capacity; null for a source that names none.
static serverInfo_t *LAN_List(int source, int *capacity, int **count) {
	switch (source) {
	case 0:
		*capacity = MAX_OTHER_SERVERS;
		*count = &cls.numlocalservers;
		return cls.localServers;
	case 1:
	case 2:
		*capacity = MAX_GLOBAL_SERVERS;
		*count = &cls.numglobalservers;
		return cls.globalServers;
	case 3:
		*capacity = MAX_OTHER_SERVERS;
		*count = &cls.numfavoriteservers;
		return cls.favoriteServers;
	default:
		*capacity = 0;
		*count = nullptr;
		return nullptr;
	}
}

// Entry n of a source's list, or null when the index lies outside the list's capacity.
static serverInfo_t *LAN_Entry(int source, int n) {
	int capacity, *count;
	serverInfo_t *list = LAN_List(source, &capacity, &count);
	if (!list || n < 0 || n >= capacity)
		return nullptr;
	return &list[n];
}

int LAN_GetServerCount(int source) {
	int capacity, *count;
	return LAN_List(source, &capacity, &count) ? *count : 0;
}

void LAN_GetServerAddressString(int source, int n, char *buf, int buflen) {
	const serverInfo_t *server = LAN_Entry(source, n);
	Y_strncpyz(buf, server ? NET_AdrToStringwPort(&server->adr) : "", buflen);
}

void LAN_ServerInfoString(int source, int n, char *buf, int buflen) {
	const serverInfo_t *server = LAN_Entry(source, n);
	if (!server) {
		buf[0] = '\0';
		return;
	}
	char info[MAX_STRING_CHARS];
	info[0] = '\0';
	Info_SetValueForKey_s(info, sizeof(info), "hostname", server->hostName);
	Info_SetValueForKey_s(info, sizeof(info), "mapname", server->mapName);
	Info_SetValueForKey_s(info, sizeof(info), "clients", va("%i", server->clients));
	Info_SetValueForKey_s(info, sizeof(info), "sv_maxClients", va("%i", server->maxClients));
	Info_SetValueForKey_s(info, sizeof(info), "ping", va("%i", server->ping));
	Info_SetValueForKey_s(info, sizeof(info), "minping", va("%i", server->minPing));
	Info_SetValueForKey_s(info, sizeof(info), "maxping", va("%i", server->maxPing));
	Info_SetValueForKey_s(info, sizeof(info), "game", server->game);
	Info_SetValueForKey_s(info, sizeof(info), "gametype", va("%i", server->gameType));
	Info_SetValueForKey_s(info, sizeof(info), "nettype", va("%i", server->netType));
	Info_SetValueForKey_s(info, sizeof(info), "addr", NET_AdrToStringwPort(&server->adr));
	Info_SetValueForKey_s(info, sizeof(info), "anticheat", va("%i", server->anticheat));
	Info_SetValueForKey_s(info, sizeof(info), "g_needpass", va("%i", server->needPassword));
	Info_SetValueForKey_s(info, sizeof(info), "g_humanplayers", va("%i", server->humans));
	Y_strncpyz(buf, info, buflen);
}

void LAN_MarkServerVisible(int source, int n, bool visible) {
	int capacity, *count;
	serverInfo_t *list = LAN_List(source, &capacity, &count);
	if (!list)
		return;
	if (n == -1) {
		for (int i = 0; i < capacity; i++)
			list[i].visible = visible;
	} else if (n >= 0 && n < capacity) {
		list[n].visible = visible;
	}
}

void LAN_ResetPings(int source) {
	int capacity, *count;
	serverInfo_t *list = LAN_List(source, &capacity, &count);
	for (int i = 0; list && i < capacity; i++)
		list[i].ping = -1;
}

int LAN_AddServer(int source, const char *name, const char *address) {
	int capacity, *count;
	serverInfo_t *list = LAN_List(source, &capacity, &count);
	if (!list || *count < 0 || *count >= capacity)
		return -1;
	netadr_t adr;
	if (!NET_StringToAdr(address, &adr, NA_UNSPEC))
		memset(&adr, 0, sizeof(adr));
	for (int i = 0; i < *count; i++)
		if (NET_CompareAdr(&list[i].adr, &adr))
			return 0;
	serverInfo_t *server = &list[*count];
	server->adr = adr;
	Y_strncpyz(server->hostName, name, sizeof(server->hostName));
	server->visible = 1;
	(*count)++;
	return 1;
}

void LAN_RemoveServer(int source, const char *address) {
	int capacity, *count;
	serverInfo_t *list = LAN_List(source, &capacity, &count);
	if (!list || *count <= 0)
		return;
	netadr_t adr;
	if (!NET_StringToAdr(address, &adr, NA_UNSPEC))
		memset(&adr, 0, sizeof(adr));
	const int n = *count < capacity ? *count : capacity;
	for (int i = 0; i < n; i++) {
		if (!NET_CompareAdr(&list[i].adr, &adr))
			continue;
		memmove(&list[i], &list[i + 1], (size_t)(n - i - 1) * sizeof(serverInfo_t));
		(*count)--;
		return;
	}
}

int LAN_GetServerPing(int source, int n) {
	const serverInfo_t *server = LAN_Entry(source, n);
	return server ? server->ping : -1;
}

bool LAN_ServerIsVisible(int source, int n) {
	const serverInfo_t *server = LAN_Entry(source, n);
	return server && server->visible;
}

int LAN_CompareServers(int source, int sortKey, int sortDir, int s1, int s2) {
	const serverInfo_t *a = LAN_Entry(source, s1), *b = LAN_Entry(source, s2);
	if (!a || !b)
		return 0;
	int order = 0;
	switch (sortKey) {
	case 0:
		order = Y_stricmp(a->hostName, b->hostName);
		break;
	case 1:
		order = Y_stricmp(a->mapName, b->mapName);
		break;
	case 2:
		order = (a->clients > b->clients) - (a->clients < b->clients);
		break;
	case 3:
		order = (a->gameType > b->gameType) - (a->gameType < b->gameType);
		break;
	case 4:
		order = (a->ping > b->ping) - (a->ping < b->ping);
		break;
	default:
		return 0;
	}
	const int result = order < 0 ? -1 : order > 0 ? 1 : 0;
	return sortDir ? -result : result;
}

// cl_connect.cpp: the client's side of the connection: connect and reconnect, the
// handshake (getchallenge, then connect, each resent every 3 s until the server answers),
// the dispatch of every datagram that reaches the client, the ring of reliable client
// commands, the forwarding of console commands to the server, the pure-archive checksums,
// the remote console and cl_guid.
//
// Connectionless packets are four 0xFF bytes and a text line. Every check a handshake
// packet fails leaves the state alone and says why; texts that come from a packet are
// always printed through "%s", never used as a format.

#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "core/completion.h"
#include "shared/md5.h"
#include "shared/y_hash.h"
#include "shared/y_info.h"

char cl_reconnectArgs[CL_MAX_PATH];
static netadr_t rcon_address;

void CL_InitConnect(void) {
	memset(&rcon_address, 0, sizeof(rcon_address));
}

// ---- cl_guid ----------------------------------------------------------------------------------------------

// The installation's identity: random bytes kept in the home path, made at the first start.
constexpr int GUID_KEY_SIZE = 64;
constexpr const char *GUID_KEY_FILE = "guid.key";

static const byte *CL_GuidKey(void) {
	static byte key[GUID_KEY_SIZE];
	static bool loaded;
	if (loaded)
		return key;
	fileHandle_t f;
	if (FS_SV_FOpenFileRead(GUID_KEY_FILE, &f) >= GUID_KEY_SIZE && FS_Read(key, GUID_KEY_SIZE, f) == GUID_KEY_SIZE) {
		FS_FCloseFile(f);
		loaded = true;
		return key;
	}
	if (f)
		FS_FCloseFile(f);
	Com_RandomBytes(key, GUID_KEY_SIZE);
	f = FS_SV_FOpenFileWrite(GUID_KEY_FILE);
	if (f) {
		FS_Write(key, GUID_KEY_SIZE, f);
		FS_FCloseFile(f);
	}
	loaded = true;
	return key;
}

void CL_UpdateGUID(const char *prefix, int prefix_len) {
	Cvar_Set("cl_guid", Com_MD5Buf(CL_GuidKey(), GUID_KEY_SIZE, prefix, prefix && prefix_len > 0 ? prefix_len : 0));
}

// ---- connect and reconnect ----------------------------------------------------------------------------------

void CL_Connect_f(void) {
	const int argc = Cmd_Argc();
	if (argc != 2 && argc != 3) {
		Cmd_PrintUsage("connect", "[-4|-6] <address>", "Connect to the specified server address.");
		return;
	}
	netadrtype_t family = NA_UNSPEC;
	if (argc == 3) {
		if (!strcmp(Cmd_Argv(1), "-4"))
			family = NA_IP;
		else if (!strcmp(Cmd_Argv(1), "-6"))
			family = NA_IP6;
		else
			Com_WDPrintf("Only -4 or -6 as address type understood.\n");
	}

	char text[CL_MAX_PATH];
	Y_strncpyz(text, Cmd_Argv(argc - 1), sizeof(text));
	char *server = text;
	// Links of the form y3t://host:port/ name a server.
	if (!Y_stricmpn(server, "y3t:/", 5))
		server += 5;
	while (*server == '/')
		server++;
	if (!*server)
		return;
	const size_t len = strlen(server);
	if (server[len - 1] == '/')
		server[len - 1] = '\0';
	if (!*server)
		return;

	netadr_t addr;
	if (!NET_StringToAdr(server, &addr, family)) {
		Com_WDPrintf("Bad server address - %s\n", server);
		return;
	}
	char args[CL_MAX_PATH];
	if (argc == 2)
		Com_sprintf(args, sizeof(args), "\"%s\"", server);
	else
		Com_sprintf(args, sizeof(args), "%s \"%s\"", Cmd_Argv(1), server);

	Cvar_Set("ui_singlePlayerActive", "0");
	clc.serverMessage[0] = '\0';

	if (com_sv_running->integer && !strcmp(server, "localhost"))
		SV_Shutdown("Server quit");
	// Whatever runs locally goes: a server frame with the kill flag shuts it down.
	Cvar_Set("sv_killServer", "1");
	SV_Frame(0);

	noGameRestart = true;
	CL_Disconnect(true);
	Con_Close();

	Y_strncpyz(cls.servername, server, sizeof(cls.servername));
	Y_strncpyz(cl_reconnectArgs, args, sizeof(cl_reconnectArgs));
	clc.serverAddress = addr;  // NET_StringToAdr put 27960 where the text had no port

	const char *withPort = NET_AdrToStringwPort(&clc.serverAddress);
	Com_Printf("%s resolved to %s\n", cls.servername, withPort);
	if (cl_guidServerUniq->integer)
		CL_UpdateGUID(withPort, (int)strlen(withPort));
	else
		CL_UpdateGUID(nullptr, 0);

	if (NET_IsLocalAddress(&clc.serverAddress)) {
		cls.state = CA_CHALLENGING;  // the local server needs no challenge
	} else {
		cls.state = CA_CONNECTING;
		Com_RandomBytes((byte *)&clc.challenge, sizeof(clc.challenge));
	}
	Key_SetCatcher(0);
	clc.connectTime = -99999;  // the first request goes out in the next frame
	clc.connectPacketCount = 0;
	Cvar_Set("cl_currentServerAddress", server);
}

void CL_Reconnect_f(void) {
	if (!cl_reconnectArgs[0])
		return;
	Cvar_Set("ui_singlePlayerActive", "0");
	Cbuf_AddText(va("connect %s\n", cl_reconnectArgs));
}

// ---- The handshake ------------------------------------------------------------------------------------------

// The connect request's user info: the keys the server needs added within the 1011
// characters a server reads. True when it came out cut or oversized.
static bool CL_BuildConnectInfo(char *info, int size) {
	bool truncated = false;
	Y_strncpyz(info, Cvar_InfoString(CVAR_USERINFO, &truncated), size);
	constexpr int limit = MAX_INFO_STRING - 12;  // 1011 characters and the terminator
	if ((int)strlen(info) > MAX_INFO_STRING - 77) {
		if (Info_RemoveKey(info, "xp_name"))
			truncated = true;
		if (Info_RemoveKey(info, "xp_country"))
			truncated = true;
	}
	bool oversize = (int)strlen(info) > limit - 1;
	const int yport = Cvar_VariableIntegerValue("net_yPort") & 0xffff;
	oversize |= !Info_SetValueForKey_s(info, limit, "protocol",
	                                   va("%i", clc.compat ? PROTOCOL_LEGACY_VERSION : PROTOCOL_VERSION));
	oversize |= !Info_SetValueForKey_s(info, limit, "yport", va("%i", yport));
	oversize |= !Info_SetValueForKey_s(info, limit, "challenge", va("%i", clc.challenge));
	Info_SetValueForKey_s(info, limit, "client", CL_CLIENT_NAME);
	if (oversize)
		Com_WDPrintf("Oversized userinfo, you might not be able to join remote server!\n");
	return truncated || oversize;
}

void CL_CheckForResend(void) {
	if (clc.demoplaying)
		return;
	if (cls.state != CA_CONNECTING && cls.state != CA_CHALLENGING)
		return;
	if (cls.realtime - clc.connectTime < RESEND_MSEC)
		return;
	clc.connectTime = cls.realtime;
	clc.connectPacketCount++;

	if (cls.state == CA_CONNECTING) {
		NET_OutOfBandPrint(NS_CLIENT, &clc.serverAddress, "getchallenge %d", clc.challenge);
		return;
	}

	char info[MAX_INFO_STRING * 2];
	const bool again = CL_BuildConnectInfo(info, sizeof(info));
	char data[MAX_STRING_CHARS];
	Com_sprintf(data, sizeof(data), "connect \"%s\"", info);
	NET_OutOfBandCompress(NS_CLIENT, &clc.serverAddress, (const byte *)data, (int)strlen(data) + 1);
	// What did not fit goes again as a userinfo command once connected.
	cvar_modifiedFlags &= ~CVAR_USERINFO;
	if (again)
		cvar_modifiedFlags |= CVAR_USERINFO;
}

static void CL_ChallengeResponse(const netadr_t *from) {
	if (cls.state != CA_CONNECTING) {
		Com_DPrintf("Unwanted challenge response received. Ignored.\n");
		return;
	}
	const bool echoed = Cmd_Argc() > 2;
	const int ours = echoed ? atoi(Cmd_Argv(2)) : 0;
	bool legacy = true;
	if (Cmd_Argc() > 3) {
		const int version = atoi(Cmd_Argv(3));
		if (version == PROTOCOL_VERSION)
			legacy = false;
		else if (version != PROTOCOL_LEGACY_VERSION)
			Com_WDPrintf("Server reports protocol version %d, we have %d. Trying legacy protocol %d.\n", version,
			             PROTOCOL_VERSION, PROTOCOL_LEGACY_VERSION);
	}
	if (legacy) {
		// An old server does not echo our challenge: it must answer from where we asked.
		if (!NET_CompareAdr(from, &clc.serverAddress) && (!echoed || ours != clc.challenge)) {
			Com_DPrintf("Challenge response received from unexpected source. Ignored.\n");
			return;
		}
	} else if (!echoed || ours != clc.challenge) {
		Com_Printf("Bad challenge for challengeResponse. Ignored.\n");
		return;
	}
	clc.compat = legacy;
	clc.connectTime = -99999;
	clc.connectPacketCount = 0;
	clc.challenge = atoi(Cmd_Argv(1));
	cls.state = CA_CHALLENGING;
	clc.serverAddress = *from;  // a server may answer from another address than the one asked
	Com_DPrintf("challengeResponse: %d\n", clc.challenge);
	clc.lastPacketTime = cls.realtime;
}

static void CL_ConnectResponse(const netadr_t *from) {
	if (cls.state >= CA_CONNECTED) {
		Com_Printf("Dup connect received. Ignored.\n");
		return;
	}
	if (cls.state != CA_CHALLENGING) {
		Com_Printf("connectResponse packet while not connecting. Ignored.\n");
		return;
	}
	if (!NET_CompareAdr(from, &clc.serverAddress)) {
		Com_Printf("connectResponse from wrong address. Ignored.\n");
		return;
	}
	if (!clc.compat) {
		if (Cmd_Argc() < 2) {
			Com_Printf("Bad connectResponse received. Ignored.\n");
			return;
		}
		if (atoi(Cmd_Argv(1)) != clc.challenge) {
			Com_Printf("ConnectResponse with bad challenge received. Ignored.\n");
			return;
		}
	}
	Netchan_Setup(NS_CLIENT, &clc.netchan, from, Cvar_VariableIntegerValue("net_yPort") & 0xffff, clc.challenge,
	              clc.compat != 0);
	cls.state = CA_CONNECTED;
	clc.lastPacketSentTime = -9999;  // the first packet goes out at once
	clc.lastPacketTime = cls.realtime;
}

// ---- Datagrams ---------------------------------------------------------------------------------------------

static bool CL_FromServerOrRcon(const netadr_t *from) {
	return NET_CompareAdr(from, &clc.serverAddress) || NET_CompareAdr(from, &rcon_address);
}

static void CL_ConnectionlessPacket(const netadr_t *from, msg_t *msg) {
	MSG_BeginReadingOOB(msg);
	MSG_ReadLong(msg);  // the four 0xFF bytes
	const char *line = MSG_ReadStringLine(msg);
	Cmd_TokenizeString(line);
	if (com_developer->integer)
		Com_Printf("CL packet %s: %s\n", NET_AdrToStringwPort(from), line);
	const char *c = Cmd_Argv(0);

	if (!Y_stricmp(c, "challengeResponse")) {
		CL_ChallengeResponse(from);
	} else if (!Y_stricmp(c, "connectResponse")) {
		CL_ConnectResponse(from);
	} else if (!Y_stricmp(c, "infoResponse")) {
		CL_ServerInfoPacket(from, msg);
	} else if (!Y_stricmp(c, "statusResponse")) {
		CL_ServerStatusResponse(from, msg);
	} else if (!Y_stricmp(c, "echo")) {
		if (CL_FromServerOrRcon(from)) {
			NET_OutOfBandPrint(NS_CLIENT, from, "%s", Cmd_Argv(1));
			if (NET_CompareAdr(from, &clc.serverAddress))
				clc.lastPacketTime = cls.realtime;
		}
	} else if (!Y_stricmp(c, "motd")) {
		// Nothing sets the update server or its challenge: such a packet is never taken.
		if (cls.updateServer.type != NA_BAD && cls.updateChallenge[0] && NET_CompareAdr(from, &cls.updateServer) &&
		    !strcmp(Info_ValueForKey(Cmd_Argv(1), "challenge"), cls.updateChallenge)) {
			Y_strncpyz(cls.updateInfoString, Cmd_Argv(1), sizeof(cls.updateInfoString));
			Cvar_Set("cl_motdString", Info_ValueForKey(cls.updateInfoString, "motd"));
		}
	} else if (!Y_stricmp(c, "print")) {
		if (CL_FromServerOrRcon(from)) {
			const char *text = MSG_ReadString(msg);
			Y_strncpyz(clc.serverMessage, text, sizeof(clc.serverMessage));
			Com_Printf("%s", text);
			if (NET_CompareAdr(from, &clc.serverAddress))
				clc.lastPacketTime = cls.realtime;
		}
	} else if (!strncmp(c, "getserversResponse", 18)) {
		CL_ServersResponsePacket(from, msg, false);
	} else if (!strncmp(c, "getserversExtResponse", 21)) {
		CL_ServersResponsePacket(from, msg, true);
	} else {
		Com_DPrintf("Unknown connectionless packet command.\n");
	}
}

void CL_PacketEvent(const netadr_t *from, msg_t *msg) {
	if (msg->cursize < 5) {
		Com_DPrintf("%s: Runt packet\n", NET_AdrToStringwPort(from));
		return;
	}
	int marker;
	memcpy(&marker, msg->data, 4);
	if (marker == -1) {
		CL_ConnectionlessPacket(from, msg);
		return;
	}
	if (cls.state < CA_CONNECTED)
		return;
	if (!NET_CompareAdr(from, &clc.netchan.remoteAddress)) {
		if (com_developer->integer)
			Com_Printf("%s:sequenced packet without connection\n", NET_AdrToStringwPort(from));
		return;
	}
	if (!CL_Netchan_Process(&clc.netchan, msg))
		return;
	const int headerBytes = msg->readcount;
	int sequence;
	memcpy(&sequence, msg->data, 4);
	clc.serverMessageSequence = LittleLong(sequence);
	clc.lastPacketTime = cls.realtime;
	CL_ParseServerMessage(msg);
	if (clc.demorecording && !clc.demoplaying && !clc.demowaiting)
		CL_WriteDemoMessage(msg, headerBytes);
}

// ---- Reliable commands -----------------------------------------------------------------------------------

void CL_AddReliableCommand(const char *cmd, bool isDisconnectCmd) {
	if (clc.serverAddress.type == NA_BAD)
		return;
	const int unacknowledged = clc.reliableSequence - clc.reliableAcknowledge;
	// A disconnect takes one slot more: it must get out even when the ring is full.
	if (unacknowledged > MAX_RELIABLE_COMMANDS || (unacknowledged >= MAX_RELIABLE_COMMANDS && !isDisconnectCmd)) {
		if (com_errorEntered)
			return;
		Com_Error(ERR_DROP, "Client command overflow");
	}
	clc.reliableSequence++;
	Y_strncpyz(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd, MAX_STRING_CHARS);
}

void CL_ForwardCommandToServer(const char *string) {
	const char *cmd = Cmd_Argv(0);
	if (cmd[0] == '-' || !Y_stricmp(cmd, "userinfo"))
		return;
	if (clc.demoplaying || cls.state < CA_CONNECTED || cmd[0] == '+') {
		Com_Printf("Unknown command \"%s" S_COLOR_WHITE "\"\n", cmd);
		return;
	}
	CL_AddReliableCommand(Cmd_Argc() > 1 ? string : cmd, false);
}

void CL_ForwardToServer_f(void) {
	if (cls.state != CA_ACTIVE || clc.demoplaying) {
		Com_Printf("Not connected to a server.\n");
		return;
	}
	if (Cmd_Argc() <= 1 || !strcmp(Cmd_Argv(1), "userinfo"))
		return;
	CL_AddReliableCommand(Cmd_ArgsFrom(1), false);
}

void CL_SendPureChecksums(void) {
	char cMsg[MAX_STRING_CHARS];
	Com_sprintf(cMsg, sizeof(cMsg), "cp %d ", cl.serverId);
	const int len = (int)strlen(cMsg);
	Y_strcat(cMsg, sizeof(cMsg), FS_ReferencedPakPureChecksums(MAX_STRING_CHARS - 2 - len));
	CL_AddReliableCommand(cMsg, false);
}

// ---- The remote console -------------------------------------------------------------------------------------

void CL_Rcon_f(void) {
	const char *password = rcon_client_password->string;
	if (!password[0]) {
		Com_Printf("You must set 'rconpassword' before\nissuing an rcon command.\n");
		return;
	}
	if (cls.state >= CA_CONNECTED) {
		rcon_address = clc.netchan.remoteAddress;
	} else {
		if (!rconAddress->string[0]) {
			Com_Printf("You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n");
			return;
		}
		if (!NET_StringToAdr(rconAddress->string, &rcon_address, NA_UNSPEC))
			return;
	}
	// The command is the arguments after "rcon" as the tokenizer read them: the raw line
	// may be shorter than the word it is supposed to start behind.
	char message[MAX_STRING_CHARS];
	message[0] = message[1] = message[2] = message[3] = (char)0xff;
	Com_sprintf(message + 4, (int)sizeof(message) - 4, strchr(password, ' ') ? "rcon \"%s\" %s" : "rcon %s %s",
	            password, Cmd_ArgsFrom(1));
	NET_SendPacket(NS_CLIENT, (int)strlen(message + 4) + 5, message, &rcon_address);
}

void CL_CompleteRcon(const char *args, int argNum) {
	if (argNum >= 2) {
		const char *p = Com_SkipTokens(args, 1, " ");
		if (p > args)
			Field_CompleteCommand(p, true, true);
	}
}

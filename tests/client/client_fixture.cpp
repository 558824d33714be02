/*
 * Runs the client inside the test process and plays its server over the loopback queues.
 * StartClientEngine makes a temporary home folder that the path and log helpers build on, so they
 * name nothing useful before it has run. Connect starts the engine if needed, gives the scripted
 * server PumpClient as its callback and checks that the gamestate arrived. Deliver then sends a
 * message and pumps one frame, with Entity and WriteFullSnapshot as sources of content.
 */
#include "client_fixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "client_engine.h"
#include "program_runner.h"
#include "server/server.h"

namespace cltest {

namespace {

std::string g_home;

}  // namespace

void StartClientEngine() {
	static bool started;
	if (started)
		return;
	started = true;
	g_home = lftest::MakeTempDir("clhome");
	// The environment is set before the engine starts, so that the start already sees it.
	setenv("XDG_DATA_HOME", g_home.c_str(), 1);
	// The sound system runs too, on SDL's disk driver.
	setenv("SDL_AUDIODRIVER", "disk", 1);
	setenv("SDL_DISKAUDIOFILE", (g_home + "/audio.raw").c_str(), 1);
	setenv("SDL_DISKAUDIODELAY", "1", 1);
	lftest::StartClientProgramEngine(g_home, "+set record_file " + g_home + "/record.log +set developer 0");
	com_errorClock = lftest::SteppingErrorClock;
	// The command line's remaining lines (none here) would run in the first frame.
	Cbuf_Execute();
}

std::string HomePath() {
	return g_home;
}

std::string RendererLogPath() {
	return g_home + "/record.log";
}

std::string RendererLog() {
	std::ifstream f(RendererLogPath());
	std::stringstream ss;
	// A log that is missing, as after ClearRendererLog, reads as an empty string.
	ss << f.rdbuf();
	return ss.str();
}

void ClearRendererLog() {
	std::remove(RendererLogPath().c_str());
}

std::string Glyph(float x, float y, float w, float h, unsigned char c) {
	// The sheet is 16 x 16 cells: the low four bits pick the column, the high four the row. 'A'
	// (0x41) gives s = 0.0625 and t = 0.25.
	const float s = (float)(c & 15) * 0.0625f, t = (float)(c >> 4) * 0.0625f;
	char line[128];
	snprintf(line, sizeof(line), "DrawStretchPic %g %g %g %g %g %g %g %g 1\n", x, y, w, h, s, t, s + 0.0625f,
	         t + 0.0625f);
	return line;
}

void PumpClient(int msec) {
	static byte data[MAX_MSGLEN_BUF];
	msg_t msg;
	netadr_t from;
	MSG_Init(&msg, data, sizeof(data));
	while (NET_GetLoopPacket(NS_CLIENT, &from, &msg)) {
		CL_PacketEvent(&from, &msg);
		// The message is reset for each packet, since the last one left its size and read position
		// in it.
		MSG_Init(&msg, data, sizeof(data));
	}
	com_frameTime += msec;
	CL_Frame(msec, msec);
}

void Exec(const std::string &command) {
	Cmd_ExecuteString(command.c_str());
}

std::unique_ptr<lftest::ScriptedServer> Connect(int checksumFeed, int clientNum) {
	StartClientEngine();
	// Whatever an earlier connection left in the loopback queues goes.
	{
		static byte data[MAX_MSGLEN_BUF];
		msg_t msg;
		netadr_t from;
		MSG_Init(&msg, data, sizeof(data));
		// The server's queue is read only once the client's is empty, so the loop ends when both
		// are.
		while (NET_GetLoopPacket(NS_CLIENT, &from, &msg) || NET_GetLoopPacket(NS_SERVER, &from, &msg))
			MSG_Init(&msg, data, sizeof(data));
	}
	auto server = std::make_unique<lftest::ScriptedServer>(lftest::ScriptedServer::Loopback{}, [] { PumpClient(); });
	Exec("connect localhost");
	if (!server->AnswerConnect(0, PROTOCOL_VERSION, 5000))
		return nullptr;
	server->checksumFeed = checksumFeed;
	server->SendMessage([&](msg_t *m) {
		lftest::ScriptedServer::WriteGamestate(m, 0,
		                                       {{CS_SERVERINFO, "\\mapname\\arena\\sv_hostname\\scripted"},
		                                        {CS_SYSTEMINFO, "\\sv_serverID\\77\\sv_pure\\0\\sv_cheats\\1"}},
		                                       {}, clientNum, checksumFeed);
	});
	PumpClient();
	// 77 is the sv_serverID sent above, which shows that this very gamestate was parsed.
	if (cls.state != CA_PRIMED || cl.serverId != 77)
		return nullptr;
	return server;
}

std::string ErrorMessage() {
	return Cvar_VariableString("com_errorMessage");
}

bool Deliver(lftest::ScriptedServer &server, const std::function<void(msg_t *)> &body, bool eof) {
	server.SendMessage(body, eof);
	return LF_RAISES_ERROR(PumpClient());
}

entityState_t Entity(int number, float x) {
	entityState_t es = {};
	es.number = number;
	es.eType = 1;
	es.pos.trBase[0] = x;
	return es;
}

void WriteFullSnapshot(msg_t *m, int serverTime, int count, int first) {
	// Static because the list holds pointers into it, and sized before the loop so that no address
	// moves. With first 10 and count 3 the entities are 10, 11 and 12 at x 0, 1 and 2.
	static std::vector<entityState_t> states;
	static const playerState_t noPlayer = {};
	states.resize((size_t)count);
	std::vector<lftest::ScriptedServer::SnapshotEntity> list;
	for (int i = 0; i < count; i++) {
		states[(size_t)i] = Entity(first + i, (float)i);
		list.push_back({first + i, nullptr, &states[(size_t)i]});
	}
	lftest::ScriptedServer::WriteSnapshot(m, serverTime, 0, 0, {}, nullptr, noPlayer, list);
}

}  // namespace cltest

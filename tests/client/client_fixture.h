// The client in the test's own process: the engine started as the client program starts
// it (the sample game folder of the runnable tree, a fresh home path, no sockets), with the
// recording renderer and SDL's disk audio driver, once per test program. A loopback scripted server plays the server:
// the client connects to "localhost" and every packet travels through the engine's
// loopback queues, so a test sees each packet the client writes and decides each one it
// reads. Frames are run by hand (PumpClient), on a clock the test moves.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/cl_local.h"
#include "engine_fixture.h"
#include "scripted_server.h"

namespace cltest {

// Starts the engine the first time; later calls do nothing.
void StartClientEngine();
// The engine's home path (its game folder: HomePath() + "/base").
std::string HomePath();
// The recording renderer's log (the file it appends to).
std::string RendererLogPath();
std::string RendererLog();
void ClearRendererLog();

// The recording renderer's line for glyph c of the character sheet (handle 1), drawn at
// x, y in a cell of w x h pixels.
std::string Glyph(float x, float y, float w, float h, unsigned char c);

// One client frame of msec: the packets waiting for the client first (as the event loop
// hands them over), then CL_Frame. com_frameTime moves on by msec too.
void PumpClient(int msec = 16);

// Runs a console command now, as typed.
void Exec(const std::string &command);

// A fresh connection to a loopback scripted server: the client disconnected, connected
// again to "localhost" through the real handshake, the gamestate sent and parsed and the
// sample client game started; the connection then stands primed (7), waiting for its
// first snapshot. Each test makes its own.
std::unique_ptr<lftest::ScriptedServer> Connect(int checksumFeed = 0x5eed, int clientNum = 3);

// The text of the last drop error (LF_RAISES_ERROR catches the unwind itself).
std::string ErrorMessage();

// Sends one message and runs a client frame; true when the frame ended in a drop error.
bool Deliver(lftest::ScriptedServer &server, const std::function<void(msg_t *)> &body, bool eof = true);
// An entity of the given number, at x on the first axis.
entityState_t Entity(int number, float x);
// A full snapshot of count entities, numbers from first, each at x = its index.
void WriteFullSnapshot(msg_t *m, int serverTime, int count, int first = 0);

}  // namespace cltest

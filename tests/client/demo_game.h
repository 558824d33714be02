// A game for demos in the test's own process: the loopback scripted server's snapshots of a
// walking player and two entities (client_fixture.h), and a recording of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_fixture.h"

namespace cltest {

using lftest::ScriptedServer;

// A game on the scripted server: an active connection whose snapshots come every 50 ms of
// server time, each a delta from the one before, the player walking along x and entity 5
// following it, entity 7 there in every other snapshot; a server command in every fourth.
struct Game {
	std::unique_ptr<ScriptedServer> server;
	int time = 1000;
	int commands = 0;
	playerState_t ps{};
	std::vector<entityState_t> ents;
	bool any = false;

	bool Start() {
		server = Connect();
		if (!server)
			return false;
		Snap(true);
		PumpClient();
		return cls.state == CA_ACTIVE;
	}
	// One snapshot message (full when asked or when none was sent).
	void Snap(bool full = false, bool voice = false) {
		const playerState_t before = ps;
		const std::vector<entityState_t> old = ents;
		time += 50;
		ps.commandTime = time;
		ps.origin[0] = 64.0f + (float)(time - 1000) / 10.0f;
		ps.origin[1] = 64;
		ps.origin[2] = 32;
		ents.clear();
		entityState_t e = Entity(5, ps.origin[0] + 8);
		ents.push_back(e);
		if ((time / 50) % 2)
			ents.push_back(Entity(7, 3));
		full = full || !any;
		any = true;
		server->SendMessage([&](msg_t *m) {
			if (time % 200 == 0) {
				commands++;
				server->WriteServerCommand(m, commands, "print \"tick " + std::to_string(commands) + "\"\n");
			}
			std::vector<ScriptedServer::SnapshotEntity> list;
			// The entity list as a delta: numbers rise; a removal for one gone.
			size_t i = 0, j = 0;
			while (i < ents.size() || (!full && j < old.size())) {
				const int n = i < ents.size() ? ents[i].number : 9999;
				const int o = !full && j < old.size() ? old[j].number : 9999;
				if (n == o) {
					list.push_back({n, &old[j], &ents[i]});
					i++, j++;
				} else if (n < o) {
					list.push_back({n, nullptr, &ents[i]});
					i++;
				} else {
					list.push_back({o, &old[j], nullptr});
					j++;
				}
			}
			ScriptedServer::WriteSnapshot(m, time, full ? 0 : 1, 0, {0xff}, full ? nullptr : &before, ps, list);
			if (voice)
				MSG_WriteByte(m, svc_voipOpus);
		}, !voice);
	}
	void Play(int snapshots) {
		for (int i = 0; i < snapshots; i++) {
			Snap();
			PumpClient(50);
		}
	}
};

// Records "demos/NAME.dm_68": a full snapshot, then count deltas; disconnected after.
inline void RecordDemo(const std::string &name, int count) {
	Game game;
	ASSERT_TRUE(game.Start());
	Exec("record " + name);
	game.Snap(true);
	PumpClient(50);
	game.Play(count);
	Exec("stopRecord");
	CL_Disconnect(false);
}

}  // namespace cltest

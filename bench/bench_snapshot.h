// The snapshot the message benchmarks code and parse: a player state and 256 entities
// that move a little each frame (origins and trajectories change, the rest mostly stays,
// as in a running game), each with its state of the frame before.
#pragma once

#include <random>

#include "shared/y_netstates.h"

constexpr int kEntities = 256;

struct Snapshot {
	playerState_t psBase, ps;
	entityState_t base[kEntities], now[kEntities];
	int bytes;  // the coded message's size
};

inline const Snapshot &TheSnapshot() {
	static Snapshot s;
	static bool made;
	if (made)
		return s;
	made = true;
	std::mt19937 rng(2024);
	auto coord = [&] { return (float)((int)(rng() % 8000) - 4000) + (float)(rng() % 8) * 0.125f; };
	for (int i = 0; i < kEntities; i++) {
		entityState_t &b = s.base[i];
		b = {};
		b.number = i * 3;
		b.eType = (int)(rng() % 12);
		b.modelindex = (int)(rng() % 200);
		b.pos.trType = (int)(rng() % 5);
		b.pos.trTime = (int)(rng() % 100000);
		for (int k = 0; k < 3; k++) {
			b.pos.trBase[k] = coord();
			b.origin[k] = b.pos.trBase[k];
			b.apos.trBase[k] = (float)(rng() % 360);
		}
		entityState_t &n = s.now[i];
		n = b;
		for (int k = 0; k < 3; k++) {
			n.pos.trBase[k] += (float)((int)(rng() % 64) - 32) * 0.25f;
			n.pos.trDelta[k] = (float)((int)(rng() % 640) - 320);
		}
		n.pos.trTime += 50;
		if (rng() % 4 == 0)
			n.frame = (int)(rng() % 60);
		if (rng() % 8 == 0)
			n.event = (int)(rng() % 100);
	}
	s.psBase = {};
	s.psBase.commandTime = 100000;
	s.ps = s.psBase;
	s.ps.commandTime += 50;
	s.ps.origin[0] = 100.5f;
	s.ps.velocity[1] = 320.0f;
	s.ps.viewangles[1] = 87.3f;
	s.ps.stats[0] = 100;
	s.ps.ammo[2] = 50;
	return s;
}

// Snapshots from the dedicated server on the sample game, decoded by the test client
// (tests/support): the sample game's marker moves in step with the snapshots' server time,
// deltas follow the client's acknowledgements, and a client that stops acknowledging gets
// ever older delta bases until the server falls back to a full snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_process.h"
#include "test_client.h"

namespace {

using lftest::ServerProcess;
using lftest::TestClient;

constexpr int kMarker = 64;  // the sample game's moving entity

struct Server {
	int port = lftest::FreeUdpPort();
	ServerProcess process{{"+set", "net_enabled", "1", "+set", "net_port", std::to_string(port), "+set", "developer",
	                       "1", "+set", "sv_pure", "0", "+map", "arena"}};
	bool ready = false;
	Server() {
		process.Send("echo sv-ready\n");
		ready = process.WaitFor("sv-ready\n", 60000);
	}
};

// The marker's x at a map time, as the sample game places it.
float MarkerX(int time) {
	return (float)(32 + (time / 50) % 64 * 2);
}

TEST(SnapshotE2E, DeltaSnapshotsFollowTheGameAndTheAcknowledgements) {
	Server server;
	ASSERT_TRUE(server.ready) << server.process.Output();
	TestClient client;
	ASSERT_TRUE(client.ok());
	client.userinfo["name"] = "Bob";
	ASSERT_TRUE(client.Handshake(server.port)) << server.process.Output();

	// Playing: snapshots arrive as deltas against what the client acknowledged.
	std::vector<float> markerXs;
	ASSERT_TRUE(client.RunUntil([&] {
		const lftest::ClientSnapshot &s = client.lastSnapshot;
		if (s.valid && s.deltaNum && !(s.snapFlags & 2) && s.entities.count(kMarker)) {
			EXPECT_EQ(s.entities.at(kMarker).pos.trBase[0], MarkerX(s.serverTime)) << s.serverTime;
			if (markerXs.empty() || markerXs.back() != s.entities.at(kMarker).pos.trBase[0])
				markerXs.push_back(s.entities.at(kMarker).pos.trBase[0]);
		}
		return markerXs.size() >= 4;
	})) << server.process.Output();
	const lftest::ClientSnapshot &s = client.lastSnapshot;
	EXPECT_EQ(s.ps.clientNum, 0);
	EXPECT_EQ(s.entities.count(0), 0u) << "the client's own entity travels as its player state";
	EXPECT_EQ(client.badSnapshots, 0);
	EXPECT_GT(client.lastDeltaNum, 0);

	// No acknowledgements any more: the delta base ages until it is out of date.
	client.withholdAcks = true;
	ASSERT_TRUE(client.RunUntil([&] { return server.process.Count("Bob: Delta request from out of date packet.") > 0; }))
	    << server.process.Output();
	ASSERT_TRUE(client.RunUntil([&] { return client.lastSnapshot.valid && client.lastSnapshot.deltaNum == 0; }));
	EXPECT_EQ(client.badSnapshots, 0);
	client.withholdAcks = false;
	ASSERT_TRUE(client.RunUntil([&] { return client.lastSnapshot.deltaNum > 0; }));
	EXPECT_EQ(client.badSnapshots, 0);
}

}  // namespace

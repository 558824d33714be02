// The connection challenge: keyed by the address and port, valid in the window it was
// issued in and the next, refused from two windows back and after the key changes.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "server/server.h"

namespace {

int g_now;
int TestClock() {
	return g_now;
}

netadr_t Address(int last, int port) {
	netadr_t a{};
	a.type = NA_IP;
	a.ip[0] = 192;
	a.ip[1] = 0;
	a.ip[2] = 2;
	a.ip[3] = (uint8_t)last;
	a.port = (uint16_t)port;
	return a;
}

}  // namespace

TEST(Challenge, WindowsAddressesAndTheKey) {
	lftest::InitCore();
	sv_challengeTime = TestClock;
	const netadr_t a = Address(7, 1000), otherPort = Address(7, 1001), otherHost = Address(8, 1000);

	// Find the start of a window: the challenge changes there.
	g_now = 50000;
	const int at = SV_CurrentChallenge(&a);
	int boundary = g_now;
	while (SV_CurrentChallenge(&a) == at)
		g_now = ++boundary;
	g_now = boundary - 1;  // the last moment of a window
	const int late = SV_CurrentChallenge(&a);
	EXPECT_TRUE(SV_ChallengeValid(&a, late));
	EXPECT_FALSE(SV_ChallengeValid(&otherPort, late));
	EXPECT_FALSE(SV_ChallengeValid(&otherHost, late));
	EXPECT_NE(SV_CurrentChallenge(&otherPort), late);

	g_now = boundary;  // the next window: still accepted
	EXPECT_TRUE(SV_ChallengeValid(&a, late));
	const int next = SV_CurrentChallenge(&a);
	EXPECT_NE(next, late);
	EXPECT_NE((unsigned)next >> 31, (unsigned)late >> 31);  // the window bit differs

	// Two windows on: refused, while the newer one still passes.
	int later = boundary;
	while (SV_CurrentChallenge(&a) == next)
		g_now = ++later;
	EXPECT_FALSE(SV_ChallengeValid(&a, late));
	EXPECT_TRUE(SV_ChallengeValid(&a, next));

	// A new key (every shutdown) invalidates what was issued.
	const int current = SV_CurrentChallenge(&a);
	SV_InitChallenger();
	EXPECT_FALSE(SV_ChallengeValid(&a, current));
	sv_challengeTime = nullptr;
}

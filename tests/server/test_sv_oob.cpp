// The leaky-bucket limiters with an injected clock: the fixed limiter's arithmetic as a
// table, and the address records (separate per address, shared by one address's requests,
// penalties and give-backs).
#include <gtest/gtest.h>

#include <cstring>

#include "test_adr.h"
#include "server/server.h"

using lftest::Ip4;

namespace {

int fakeNow;
int FakeClock(void) {
	return fakeNow;
}

struct ClockGuard {
	int (*saved)(void) = svc_clock;
	ClockGuard() {
		svc_clock = FakeClock;
		SVC_ResetRateLimits();
	}
	~ClockGuard() {
		svc_clock = saved;
		SVC_ResetRateLimits();
	}
};

TEST(RateLimit, FixedLimiterTable) {
	ClockGuard guard;
	struct Step {
		int now;
		bool refused;
		int count, lastTime;  // the limiter after the step
	};
	// Burst 3, period 100, starting at time 1000 from a fresh record (last time 0).
	const Step steps[] = {
	    {1000, false, 1, 1000},  // a long gap empties the count
	    {1000, false, 2, 1000}, {1000, false, 3, 1000},
	    {1050, true, 3, 1000},   // less than a period: nothing drained, refused without counting
	    {1130, false, 3, 1100},  // one period drained; the part period stays in the last time
	    {1130, true, 3, 1100},
	    {1330, false, 2, 1300},  // two more periods drained
	    {1700, false, 1, 1700},  // more periods than units: a fresh start
	    {900, false, 1, 900},    // the clock went back: a fresh start
	    {1050, false, 1, 1000},  // one period drains the one unit exactly
	};
	leakyBucket_t bucket;
	memset(&bucket, 0, sizeof(bucket));
	for (const Step &s : steps) {
		fakeNow = s.now;
		EXPECT_EQ(SVC_RateLimit(&bucket, 3, 100), s.refused) << "at " << s.now;
		EXPECT_EQ(bucket.burst, s.count) << "at " << s.now;
		EXPECT_EQ(bucket.lastTime, s.lastTime) << "at " << s.now;
	}
}

TEST(RateLimit, ElevenRequestsFromOneAddressInASecond) {
	ClockGuard guard;
	const netadr_t a = Ip4(10, 0, 0, 1);
	const netadr_t b = Ip4(10, 0, 0, 2);
	fakeNow = 5000;
	for (int i = 0; i < 10; i++)
		EXPECT_FALSE(SVC_RateLimitAddress(&a, 10, 1000)) << i;
	fakeNow = 5999;
	EXPECT_TRUE(SVC_RateLimitAddress(&a, 10, 1000));
	EXPECT_FALSE(SVC_RateLimitAddress(&b, 10, 1000));  // another address has its own record
	fakeNow = 6000;
	EXPECT_FALSE(SVC_RateLimitAddress(&a, 10, 1000));  // one more after a full second
	EXPECT_TRUE(SVC_RateLimitAddress(&a, 10, 1000));
	// A give-back lets one more through at once.
	SVC_RateRestoreBurstAddress(&a, 10, 1000);
	EXPECT_FALSE(SVC_RateLimitAddress(&a, 10, 1000));
	EXPECT_TRUE(SVC_RateLimitAddress(&a, 10, 1000));
}

TEST(RateLimit, PenaltiesGrowAndShrink) {
	ClockGuard guard;
	const netadr_t a = Ip4(192, 168, 1, 7);
	fakeNow = 1000;
	SVC_RateDropAddress(&a, 10, 1000);  // penalty 1: a full burst used
	EXPECT_TRUE(SVC_RateLimitAddress(&a, 10, 1000));
	SVC_RateDropAddress(&a, 10, 1000);  // penalty 2: twenty units to drain
	fakeNow = 1000 + 10 * 1000;
	EXPECT_TRUE(SVC_RateLimitAddress(&a, 10, 1000));  // ten drained, ten left
	fakeNow = 1000 + 11 * 1000;
	EXPECT_FALSE(SVC_RateLimitAddress(&a, 10, 1000));
	SVC_RateRestoreToxicAddress(&a, 10, 1000);
	SVC_RateRestoreToxicAddress(&a, 10, 1000);
	SVC_RateRestoreToxicAddress(&a, 10, 1000);  // never below 0
	SVC_RateDropAddress(&a, 10, 1000);          // so back to penalty 1
	EXPECT_TRUE(SVC_RateLimitAddress(&a, 10, 1000));
	fakeNow += 1000;
	EXPECT_FALSE(SVC_RateLimitAddress(&a, 10, 1000));
}

TEST(RateLimit, ManyAddressesShareChainsAndReuseIdleRecords) {
	ClockGuard guard;
	fakeNow = 100;
	// Far more addresses than chains: each keeps its own count.
	for (int i = 0; i < 4000; i++) {
		const netadr_t a = Ip4(10, 1, i >> 8, i & 255);
		for (int k = 0; k < 10; k++)
			ASSERT_FALSE(SVC_RateLimitAddress(&a, 10, 1000)) << i;
		ASSERT_TRUE(SVC_RateLimitAddress(&a, 10, 1000)) << i;
	}
	// An IPv6 address whose first four bytes equal an IPv4 one is a different sender.
	netadr_t six;
	memset(&six, 0, sizeof(six));
	six.type = NA_IP6;
	six.ip6[0] = 10;
	six.ip6[1] = 1;
	EXPECT_FALSE(SVC_RateLimitAddress(&six, 10, 1000));
	// Every record busy and none idle: a new address is refused until one expires.
	for (int i = 4000; i < 16383; i++) {
		const netadr_t a = Ip4(10, 2, i >> 8, i & 255);
		ASSERT_FALSE(SVC_RateLimitAddress(&a, 10, 1000)) << i;
	}
	const netadr_t late = Ip4(10, 3, 0, 1);
	EXPECT_TRUE(SVC_RateLimitAddress(&late, 10, 1000));
	fakeNow = 100 + 10 * 1000 + 1;  // the first addresses' ten units have drained
	EXPECT_FALSE(SVC_RateLimitAddress(&late, 10, 1000));
}

}  // namespace

// Addresses: parsing every text form, printing, comparison with and without ports and
// masks, the local-network test and the error names.
#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <string>

#include "net_testutil.h"

namespace {

// The port is given in host order and stored in network order. The braces zero every other member.
netadr_t Ip4(int a, int b, int c, int d, int port = 0) {
	netadr_t n{};
	n.type = NA_IP;
	n.ip[0] = (byte)a;
	n.ip[1] = (byte)b;
	n.ip[2] = (byte)c;
	n.ip[3] = (byte)d;
	n.port = htons((uint16_t)port);
	return n;
}

netadr_t Ip6(const char *text, int port = 0) {
	netadr_t n{};
	n.type = NA_IP6;
	// A non-fatal check, because gtest's ASSERT macros need a function returning void. The text is
	// added to the message to show which literal was bad.
	EXPECT_EQ(inet_pton(AF_INET6, text, n.ip6), 1) << text;
	n.port = htons((uint16_t)port);
	return n;
}

class AddressTest : public ::testing::Test {
protected:
	// Resolving honours net_enabled's families without opening any socket.
	void SetUp() override {
		lfnet::InitNet();
		// The parsing table expects both IPv4 and IPv6 results, so this setting has to leave both
		// families usable.
		Cvar_Set("net_enabled", "3");
	}
};

TEST_F(AddressTest, StringToAdrParsesEveryForm) {
	struct Case {
		const char *text;
		netadrtype_t family;
		// 0 means refused, 1 that the text carried a port (or was exactly "localhost"), 2 that it
		// had none and 27960 was filled in.
		int result;
		netadrtype_t type;
		const char *printed;  // NET_AdrToStringwPort of the result
	};
	// Ports keep only their low 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. The `family`
	// column limits the lookup, so an address of the other family is refused rather than
	// converted.
	const Case cases[] = {
	    {"localhost", NA_UNSPEC, 1, NA_LOOPBACK, "loopback"},
	    {"127.0.0.1", NA_UNSPEC, 2, NA_IP, "127.0.0.1:27960"},
	    {"10.1.2.3:27961", NA_UNSPEC, 1, NA_IP, "10.1.2.3:27961"},
	    {"[::1]:27962", NA_UNSPEC, 1, NA_IP6, "[::1]:27962"},
	    {"::1", NA_UNSPEC, 2, NA_IP6, "[::1]:27960"},
	    {"[::1]", NA_UNSPEC, 2, NA_IP6, "[::1]:27960"},
	    {"[::1", NA_UNSPEC, 2, NA_IP6, "[::1]:27960"},        // no closing bracket
	    {"fe80::1:2]:5", NA_UNSPEC, 1, NA_IP6, "[fe80::1:2]:5"},  // bare, cut at the bracket
	    {"[2001:db8::7]:x", NA_UNSPEC, 1, NA_IP6, "[2001:db8::7]:0"},
	    {"127.0.0.1:abc", NA_UNSPEC, 1, NA_IP, "127.0.0.1:0"},    // letters read as port 0
	    {"127.0.0.1: +12x", NA_UNSPEC, 1, NA_IP, "127.0.0.1:12"}, // space and sign, then digits
	    {"127.0.0.1:-1", NA_UNSPEC, 1, NA_IP, "127.0.0.1:65535"}, // cut to 16 bits
	    {"127.0.0.1:70000", NA_UNSPEC, 1, NA_IP, "127.0.0.1:4464"},
	    {"127.0.0.1", NA_IP, 2, NA_IP, "127.0.0.1:27960"},
	    {"::1", NA_IP6, 2, NA_IP6, "[::1]:27960"},
	    {"::1", NA_IP, 0, NA_BAD, nullptr},   // no IPv4 form
	    {"127.0.0.1", NA_IP6, 0, NA_BAD, nullptr},
	    {"no-such-host.invalid", NA_UNSPEC, 0, NA_BAD, nullptr},
	    {"", NA_UNSPEC, 0, NA_BAD, nullptr},
	};
	// Opened before the loop because the checks at the end look for messages printed while the
	// table was being worked through.
	lftest::PrintCapture cap;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		netadr_t a;
		// Filled with junk so that a refused text must set the type to NA_BAD itself rather than
		// pass on a leftover value.
		memset(&a, 0x77, sizeof(a));
		EXPECT_EQ(NET_StringToAdr(c.text, &a, c.family), c.result);
		EXPECT_EQ(a.type, c.type);
		if (c.printed)
			EXPECT_STREQ(NET_AdrToStringwPort(&a), c.printed);
	}
	// "localhost" is the loopback only as exactly that text; with a port it is a host name.
	// A bare root may have no hosts file, where the name does not resolve at all: then the
	// resolver's refusal shows that it was looked up as a name all the same.
	addrinfo *found = nullptr;
	// The host is asked directly so the expectation below fits the machine. `found` stays null on
	// failure, hence the guard on freeing it.
	const bool resolves = getaddrinfo("localhost", nullptr, nullptr, &found) == 0;
	if (found)
		freeaddrinfo(found);
	netadr_t a;
	EXPECT_EQ(NET_StringToAdr("localhost:abc", &a, NA_UNSPEC), resolves ? 1 : 0);
	if (resolves) {
		EXPECT_TRUE(a.type == NA_IP || a.type == NA_IP6);
		EXPECT_EQ(a.port, 0);
	} else {
		EXPECT_NE(cap.text().find("Error resolving localhost"), std::string::npos) << cap.text();
	}
	// The ".invalid" domain is reserved and should never resolve, so this refusal does not depend
	// on the network.
	EXPECT_NE(cap.text().find("Sys_StringToSockaddr: Error resolving no-such-host.invalid: "), std::string::npos)
	    << cap.text();
}

TEST_F(AddressTest, PrintedFormsParseBackToTheSameAddress) {
	// Each sample has a nonzero port, so the text always names it and parsing must return 1, not
	// 2.
	const netadr_t samples[] = {Ip4(192, 168, 7, 9, 27960), Ip4(255, 255, 255, 254, 1), Ip6("2001:db8::1", 65535),
	                            Ip6("::1", 27962)};
	for (const netadr_t &s : samples) {
		const std::string text = NET_AdrToStringwPort(&s);
		netadr_t back;
		// Fatal, because `back` is not initialised and comparing it makes sense only after a
		// successful parse.
		ASSERT_EQ(NET_StringToAdr(text.c_str(), &back, NA_UNSPEC), 1) << text;
		EXPECT_TRUE(NET_CompareAdr(&s, &back)) << text;
	}
	// Bots and loopbacks print as a bare word, for bots even in the form with a port.
	netadr_t bot{};
	bot.type = NA_BOT;
	EXPECT_STREQ(NET_AdrToString(&bot), "bot");
	EXPECT_STREQ(NET_AdrToStringwPort(&bot), "bot");
	netadr_t lb{};
	lb.type = NA_LOOPBACK;
	EXPECT_STREQ(NET_AdrToString(&lb), "loopback");
	netadr_t bc{};
	bc.type = NA_BROADCAST;
	bc.port = htons(27960);
	EXPECT_STREQ(NET_AdrToStringwPort(&bc), "255.255.255.255:27960");
	const netadr_t v6 = Ip6("2001:db8::5", 7);
	EXPECT_STREQ(NET_AdrToString(&v6), "2001:db8::5");
	// The longest IPv6 text with its port still fits the 48-byte buffer.
	const netadr_t longest = Ip6("1111:2222:3333:4444:5555:6666:7777:8888", 65535);
	// Eight groups of 4 digits and 7 colons make 39 characters; two brackets, a colon and 5 port
	// digits bring it to 47, and the terminator to 48.
	EXPECT_STREQ(NET_AdrToStringwPort(&longest), "[1111:2222:3333:4444:5555:6666:7777:8888]:65535");
}

TEST_F(AddressTest, ComparisonWithMasksAndPorts) {
	struct Case {
		netadr_t a, b;
		unsigned bits;
		bool match;
	};
	netadr_t lb1{}, lb2{};
	lb1.type = lb2.type = NA_LOOPBACK;
	// The ports differ on purpose, to show that loopbacks match regardless.
	lb2.port = 5;
	// Pairs sit on either side of the first differing bit. 10 is 00001010 and 11 is 00001011, so 7
	// bits match and 8 do not; the last bytes 5 and 200 differ in their top bit, so 24 bits match
	// and 25 do not. A count beyond the address length compares all of it, and 0 bits match any
	// address of the same type.
	const Case cases[] = {
	    {Ip4(192, 168, 1, 5), Ip4(192, 168, 1, 200), 24, true},
	    {Ip4(192, 168, 1, 5), Ip4(192, 168, 1, 200), 25, false},
	    {Ip4(192, 168, 1, 5), Ip4(192, 168, 1, 5), ~0u, true},     // -1: the whole address
	    {Ip4(192, 168, 1, 5), Ip4(192, 168, 1, 4), ~0u, false},
	    {Ip4(10, 0, 0, 1), Ip4(11, 0, 0, 1), 7, true},
	    {Ip4(10, 0, 0, 1), Ip4(11, 0, 0, 1), 8, false},
	    {Ip4(1, 2, 3, 4), Ip4(5, 6, 7, 8), 0, true},
	    {Ip6("2001:db8:1::1"), Ip6("2001:db8:1::2"), 64, true},
	    {Ip6("2001:db8:1::2"), Ip6("2001:db8:1::3"), 127, true},
	    {Ip6("2001:db8:1::1"), Ip6("2001:db8:1::2"), 127, false},
	    {Ip6("2001:db8:1::1"), Ip6("2001:db8:1::2"), 200, false},
	    {Ip4(127, 0, 0, 1), Ip6("::1"), 0, false},                 // types differ
	    {lb1, lb2, ~0u, true},
	};
	for (const Case &c : cases)
		EXPECT_EQ(NET_CompareBaseAdrMask(&c.a, &c.b, c.bits), c.match)
		    << NET_AdrToString(&c.a) << " / " << c.bits;

	const netadr_t p1 = Ip4(10, 0, 0, 1, 27960), p2 = Ip4(10, 0, 0, 1, 27961);
	EXPECT_TRUE(NET_CompareBaseAdr(&p1, &p2));
	EXPECT_FALSE(NET_CompareAdr(&p1, &p2));
	const netadr_t q1 = Ip6("::1", 1), q2 = Ip6("::1", 2);
	EXPECT_FALSE(NET_CompareAdr(&q1, &q2));
	EXPECT_TRUE(NET_CompareAdr(&lb1, &lb2)) << "loopbacks have no port to differ in";

	netadr_t bot1{}, bot2{};
	bot1.type = bot2.type = NA_BOT;
	lftest::PrintCapture cap;
	// The two are identical, yet a bot has no address to compare, so the answer is false with a
	// printed complaint.
	EXPECT_FALSE(NET_CompareBaseAdr(&bot1, &bot2));
	EXPECT_NE(cap.text().find("NET_CompareBaseAdrMask: bad address type\n"), std::string::npos);
	EXPECT_TRUE(NET_IsLocalAddress(&lb1));
	EXPECT_FALSE(NET_IsLocalAddress(&p1));
}

TEST_F(AddressTest, LanAddresses) {
	struct Case {
		netadr_t a;
		bool lan;
	};
	netadr_t lb{};
	lb.type = NA_LOOPBACK;
	// The rows probe the edges of the private ranges: 172.16 to 172.31 is in, 172.15 and 172.32
	// are out. For IPv6, fe80::/10 ends at febf, so fec0 is out, and fc00::/7 runs through fdff.
	const Case cases[] = {
	    {lb, true},
	    {Ip4(10, 200, 3, 4), true},
	    {Ip4(172, 16, 0, 1), true},
	    {Ip4(172, 31, 0, 1), true},
	    {Ip4(172, 32, 0, 1), false},
	    {Ip4(172, 15, 255, 255), false},
	    {Ip4(192, 168, 44, 1), true},
	    {Ip4(192, 169, 0, 1), false},
	    {Ip4(127, 3, 2, 1), true},
	    {Ip4(8, 8, 8, 8), false},
	    {Ip6("fe80::1"), true},
	    {Ip6("febf::1"), true},
	    {Ip6("fec0::1"), false},
	    {Ip6("fc00::1"), true},
	    {Ip6("fdff::1"), true},
	    {Ip6("2001:db8::1"), false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Sys_IsLANAddress(&c.a), c.lan) << NET_AdrToString(&c.a);
}

TEST_F(AddressTest, ErrorNamesComeFromTheHost) {
	// errno is set right before each call, since any library call in between could overwrite it.
	errno = EADDRINUSE;
	EXPECT_STREQ(NET_ErrorString(), "EADDRINUSE");
	errno = ECONNREFUSED;
	EXPECT_STREQ(NET_ErrorString(), "ECONNREFUSED");
	errno = 0;
	EXPECT_STREQ(NET_ErrorString(), "NO ERROR");
}

}  // namespace

// The server browser of the client program over real UDP on 127.0.0.1: two dedicated
// servers answer `ping` and `serverStatus`; a socket of the test plays a master that answers
// `globalServers 1 71` with 300 entries, repeats and an IPv6 end section; and the local scan
// either reaches a dedicated server on a scan port by broadcast (where the host delivers
// broadcasts to itself) or gets the same answers sent straight to the client's port. The
// test prints which way the scan ran.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "client_program.h"

namespace {

using lftest::ClientProgram;

// A UDP socket of the test on 127.0.0.1 (port chosen by the system unless given).
class Udp {
public:
	explicit Udp(int port = 0, bool broadcast = false) {
		fd_ = socket(AF_INET, SOCK_DGRAM, 0);
		const int on = 1;
		if (broadcast)
			setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(broadcast ? INADDR_ANY : INADDR_LOOPBACK);
		a.sin_port = htons((uint16_t)port);
		socklen_t len = sizeof(a);
		ok_ = fd_ >= 0 && bind(fd_, (sockaddr *)&a, sizeof(a)) == 0 && getsockname(fd_, (sockaddr *)&a, &len) == 0;
		port_ = ntohs(a.sin_port);
	}
	~Udp() {
		if (fd_ >= 0)
			close(fd_);
	}
	Udp(const Udp &) = delete;
	Udp &operator=(const Udp &) = delete;
	bool ok() const { return ok_; }
	int port() const { return port_; }
	// The next datagram and its sender's port; "" when none comes in time.
	std::string Receive(int waitMs = 30000, int *fromPort = nullptr) const {
		pollfd p{fd_, POLLIN, 0};
		if (poll(&p, 1, waitMs) <= 0)
			return "";
		char buf[4096];
		sockaddr_in from{};
		socklen_t len = sizeof(from);
		const ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, (sockaddr *)&from, &len);
		if (fromPort)
			*fromPort = ntohs(from.sin_port);
		return n < 0 ? "" : std::string(buf, n);
	}
	bool SendTo(uint32_t host, int port, const std::string &data) const {
		sockaddr_in to{};
		to.sin_family = AF_INET;
		to.sin_addr.s_addr = htonl(host);
		to.sin_port = htons((uint16_t)port);
		return sendto(fd_, data.data(), data.size(), 0, (sockaddr *)&to, sizeof(to)) == (ssize_t)data.size();
	}

private:
	int fd_ = -1;
	bool ok_ = false;
	int port_ = 0;
};

std::string Entry4(uint32_t host, int port) {
	std::string e = "\\";
	for (int shift = 24; shift >= 0; shift -= 8)
		e += (char)(host >> shift);
	e += (char)(port >> 8), e += (char)port;
	return e;
}
std::string Entry6(int n, int port) {
	std::string e = "/";
	e += (char)0x20, e += (char)0x01, e += (char)0x0d, e += (char)0xb8, e += std::string(11, '\0');
	e += (char)n;
	e += (char)(port >> 8), e += (char)port;
	return e;
}
const std::string kTrailer("\\EOT\0\0\0", 7);

lftest::ServerProcess StartServer(int port, const std::string &name) {
	return lftest::ServerProcess({"+set", "net_port", std::to_string(port), "+set", "net_port6",
	                              std::to_string(port), "+set", "sv_hostname", name, "+map", "arena"});
}
void WaitReady(lftest::ServerProcess &server) {
	server.Send("echo sv-ready\n");
	ASSERT_TRUE(server.WaitFor("sv-ready\n", 60000)) << server.Output();
}

TEST(BrowserE2E, TwoServersAnswerPingAndStatusAndAMasterFillsTheGlobalList) {
	const int port1 = lftest::FreeUdpPort(), port2 = lftest::FreeUdpPort();
	lftest::ServerProcess one = StartServer(port1, "Arena One");
	lftest::ServerProcess two = StartServer(port2, "Arena Two");
	WaitReady(one);
	WaitReady(two);
	Udp master;
	ASSERT_TRUE(master.ok());

	ClientProgram client({"+set", "developer", "1", "+set", "sv_master1",
	                      "127.0.0.1:" + std::to_string(master.port())});
	lftest::ServerProcess &p = client.process;
	const std::string a1 = "127.0.0.1:" + std::to_string(port1), a2 = "127.0.0.1:" + std::to_string(port2);

	// Pings: each server's info answer is timed.
	client.Ask("ping " + a1 + "\nping -4 " + a2);
	ASSERT_TRUE(p.WaitFor("CL packet " + a1 + ": infoResponse\n")) << p.Output();
	ASSERT_TRUE(p.WaitFor("CL packet " + a2 + ": infoResponse\n")) << p.Output();
	// The ping line follows each answer's packet line.
	ASSERT_TRUE(p.WaitFor("ms from 127.0.0.1\n")) << p.Output();
	EXPECT_TRUE(p.WaitFor("ms from 127.0.0.1\n", 30000, p.Output().find("ms from 127.0.0.1\n") + 1)) << p.Output();

	// Status by hand: the settings and the (empty) player table.
	const size_t from = p.OutputSize();
	client.Ask("serverStatus " + a2);
	ASSERT_TRUE(p.WaitFor("num: score: ping: name:\n", 30000, from)) << p.Output();
	const std::string status = p.Output().substr(from);
	EXPECT_NE(status.find("Server settings:\n"), std::string::npos) << status;
	EXPECT_NE(status.find("sv_hostname             Arena Two\n"), std::string::npos) << status;
	EXPECT_NE(status.find("mapname                 arena\n"), std::string::npos) << status;

	// The master: the query, then two replies. The first lists 300 (the two servers, each
	// again, then others); the second repeats some and ends with IPv6 entries.
	client.Ask("globalServers 1 71 full");
	int clientPort = 0;
	EXPECT_EQ(master.Receive(30000, &clientPort), "\xff\xff\xff\xffgetservers 71 full");
	ASSERT_NE(clientPort, 0);
	std::string first = "\xff\xff\xff\xffgetserversResponse" + Entry4(0x7f000001, port1) + Entry4(0x7f000001, port2) +
	                    Entry4(0x7f000001, port1) + Entry4(0x7f000001, port2);
	for (int i = 0; i < 296; i++)
		first += Entry4(0x0a000000 + i, 27960);
	first += kTrailer;
	std::string second = "\xff\xff\xff\xffgetserversExtResponse" + Entry4(0x0a000000, 27960) +
	                     Entry4(0x7f000001, port1) + Entry6(1, 27960) + Entry6(2, 27961) + kTrailer;
	// A stranger's list, sent first, is not taken.
	Udp stranger;
	ASSERT_TRUE(stranger.SendTo(0x7f000001, clientPort, first));
	ASSERT_TRUE(master.SendTo(0x7f000001, clientPort, first));
	ASSERT_TRUE(p.WaitFor("getserversResponse:256 servers parsed (total 254)\n")) << p.Output();
	ASSERT_TRUE(master.SendTo(0x7f000001, clientPort, second));
	ASSERT_TRUE(p.WaitFor("getserversResponse:  4 servers parsed (total 256)\n")) << p.Output();
	EXPECT_EQ(p.Count("servers parsed"), 2u) << p.Output();
}

// Whether a broadcast from this host comes back to it.
bool BroadcastReachesThisHost() {
	Udp probe(0, true);
	if (!probe.ok())
		return false;
	if (!probe.SendTo(INADDR_BROADCAST, probe.port(), "probe"))
		return false;
	return probe.Receive(2000) == "probe";
}

TEST(BrowserE2E, TheLocalScanListsEachServerOnce) {
	const int clientPort = lftest::FreeUdpPort();
	ClientProgram client({"+set", "developer", "1", "+set", "net_port", std::to_string(clientPort)});
	lftest::ServerProcess &p = client.process;
	int scanPort = 0;
	if (BroadcastReachesThisHost()) {
		for (int port = 27963; port >= 27960 && !scanPort; port--)
			if (Udp(port, true).ok())
				scanPort = port;
	}
	if (scanPort) {
		printf("local scan: live broadcast to a server on port %d\n", scanPort);
		lftest::ServerProcess server = StartServer(scanPort, "Lan Arena");
		WaitReady(server);
		client.Ask("localServers");
		ASSERT_TRUE(p.WaitFor(": infoResponse\n")) << p.Output();
		return;
	}
	printf("local scan: this host does not deliver broadcasts to itself; answers sent to the client\n");
	client.Ask("localServers");
	// Two scan answers from one server (the scan asks twice) and one from another; each
	// carries the server's message, printed when the server is listed.
	Udp lan1, lan2;
	const std::string answer = std::string("\xff\xff\xff\xffinfoResponse\n\\protocol\\71\\hostname\\Lan") + '\0';
	ASSERT_TRUE(lan1.SendTo(0x7f000001, clientPort, answer + "first server\n"));
	ASSERT_TRUE(lan1.SendTo(0x7f000001, clientPort, answer + "first server\n"));
	ASSERT_TRUE(lan2.SendTo(0x7f000001, clientPort, answer + "second server\n"));
	ASSERT_TRUE(p.WaitFor(":" + std::to_string(lan2.port()) + ": second server\n")) << p.Output();
	ASSERT_TRUE(p.WaitFor("CL packet 127.0.0.1:" + std::to_string(lan1.port()) + ": infoResponse\n", 30000)) << p.Output();
	client.Ask("echo flush");
	EXPECT_EQ(p.Count(": first server\n"), 1u) << p.Output();
}

}  // namespace

// Master-server heartbeats of the dedicated server with `dedicated 2`, over real UDP on
// 127.0.0.1: a socket of the test plays the master. The first frame of a map sends the
// heartbeat, quitting sends the shutdown's two; a name that does not resolve is printed
// and gets nothing; a name without a port takes the master port; each name is looked up
// once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program_runner.h"
#include "server_process.h"

namespace {

// A UDP socket on 127.0.0.1, port chosen by the system.
class Master {
public:
	Master() {
		fd_ = socket(AF_INET, SOCK_DGRAM, 0);
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t len = sizeof(a);
		ok_ = fd_ >= 0 && bind(fd_, (sockaddr *)&a, sizeof(a)) == 0 && getsockname(fd_, (sockaddr *)&a, &len) == 0;
		port_ = ntohs(a.sin_port);
	}
	~Master() {
		if (fd_ >= 0)
			close(fd_);
	}
	Master(const Master &) = delete;
	Master &operator=(const Master &) = delete;
	bool ok() const { return ok_; }
	int port() const { return port_; }
	// The next datagram, whole; "" when none comes in time.
	std::string Receive(int waitMs = 20000) const {
		pollfd p{fd_, POLLIN, 0};
		if (poll(&p, 1, waitMs) <= 0)
			return "";
		char buf[2048];
		const ssize_t n = recv(fd_, buf, sizeof(buf), 0);
		return n < 0 ? "" : std::string(buf, n);
	}

private:
	int fd_ = -1;
	bool ok_ = false;
	int port_ = 0;
};

size_t Count(const std::string &s, const std::string &what) {
	size_t n = 0;
	for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
		n++;
	return n;
}

}  // namespace

TEST(HeartbeatE2E, MastersGetHeartbeatsAtTheFirstFrameAndTwoAtShutdown) {
	Master master;
	ASSERT_TRUE(master.ok());
	const std::string name = "127.0.0.1:" + std::to_string(master.port());
	const std::string heartbeat = "\xff\xff\xff\xffheartbeat YalvoTarsa-1\n";
	std::string first;
	const lftest::ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64",
	    {"+set", "dedicated", "2", "+set", "net_enabled", "1", "+set", "net_port", std::to_string(lftest::FreeUdpPort()), "+set",
	     "sv_master1", name, "+set", "sv_master2", "nonexistent.invalid", "+set", "sv_master3", "127.0.0.1", "+map",
	     "arena"},
	    {"XDG_DATA_HOME=" + lftest::MakeTempDir("heartbeat-e2e")}, "", 90,
	    {{"Sending heartbeat to " + name + "\n", "quit\n", [&] { first = master.Receive(); }}});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(r.exitCode, 0) << r.output;
	EXPECT_EQ(first, heartbeat) << r.output;
	EXPECT_EQ(master.Receive(), heartbeat) << r.output;
	EXPECT_EQ(master.Receive(), heartbeat) << r.output;
	EXPECT_EQ(master.Receive(0), "") << r.output;

	EXPECT_EQ(Count(r.output, "Resolving " + name + " (IPv4)\n"), 1u) << r.output;
	EXPECT_NE(r.output.find(name + " resolved to " + name + "\n"), std::string::npos) << r.output;
	EXPECT_EQ(Count(r.output, "Sending heartbeat to " + name + "\n"), 3u) << r.output;
	// No port in the name: the master port.
	EXPECT_NE(r.output.find("127.0.0.1 resolved to 127.0.0.1:27950\n"), std::string::npos) << r.output;
	// IPv4 only: nothing is resolved as IPv6.
	EXPECT_EQ(r.output.find("(IPv6)"), std::string::npos) << r.output;
	// A name that does not resolve: its prints, once, and no heartbeat.
	EXPECT_EQ(Count(r.output, "Resolving nonexistent.invalid (IPv4)\n"), 1u) << r.output;
	EXPECT_NE(r.output.find("nonexistent.invalid has no IPv4 address.\n"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("Sending heartbeat to nonexistent.invalid"), std::string::npos) << r.output;
}

TEST(HeartbeatE2E, OnlyADedicatedTwoServerTellsTheMasters) {
	Master master;
	ASSERT_TRUE(master.ok());
	const std::string name = "127.0.0.1:" + std::to_string(master.port());
	const lftest::ProgramResult r = lftest::RunProgram(
	    "Lumenforge.server.x64",
	    {"+set", "dedicated", "1", "+set", "net_enabled", "1", "+set", "net_port", std::to_string(lftest::FreeUdpPort()), "+set",
	     "sv_master1", name, "+set", "sv_master2", "", "+set", "sv_master3", "", "+map", "arena"},
	    {"XDG_DATA_HOME=" + lftest::MakeTempDir("heartbeat-e2e")}, "", 90,
	    {{"Game: door open, areas connected 1\n", "heartbeat\nquit\n"}});
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(master.Receive(0), "") << r.output;
	EXPECT_EQ(r.output.find("Resolving"), std::string::npos) << r.output;
}

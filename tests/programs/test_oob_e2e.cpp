// The dedicated server's connectionless side over real UDP on 127.0.0.1: info and status
// replies (public slots, player lines, the cut to one packet), unknown words, the
// per-address limit, and the remote console (its password never in the output, its
// command's output sent back, the lock-out after wrong passwords). Silence is shown by a
// later request from another address whose reply comes back: the server reads its socket
// in order, so the earlier request was handled by then.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "program_runner.h"
#include "server_process.h"

namespace {

// A UDP socket bound to a loopback address of its own (127.0.0.x, port chosen by the system).
class Udp {
public:
	explicit Udp(int lastByte) {
		fd_ = socket(AF_INET, SOCK_DGRAM, 0);
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(0x7f000000u | (unsigned)lastByte);
		ok_ = fd_ >= 0 && bind(fd_, (sockaddr *)&a, sizeof(a)) == 0;
	}
	~Udp() {
		if (fd_ >= 0)
			close(fd_);
	}
	Udp(const Udp &) = delete;
	Udp &operator=(const Udp &) = delete;
	bool ok() const { return ok_; }

	void Send(int port, const std::string &text) const {
		const std::string packet = "\xff\xff\xff\xff" + text;
		sockaddr_in to{};
		to.sin_family = AF_INET;
		to.sin_port = htons((uint16_t)port);
		to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		EXPECT_EQ(sendto(fd_, packet.data(), packet.size(), 0, (sockaddr *)&to, sizeof(to)), (ssize_t)packet.size());
	}
	// The next datagram's text after its four marker bytes; "" when none comes in time.
	// waitMs 0 reads only what has already arrived.
	std::string Receive(int waitMs = 20000) const {
		pollfd p{fd_, POLLIN, 0};
		if (poll(&p, 1, waitMs) <= 0)
			return "";
		char buf[2048];
		const ssize_t n = recv(fd_, buf, sizeof(buf), 0);
		if (n < 4 || std::string(buf, 4) != "\xff\xff\xff\xff")
			return "<bad datagram>";
		return std::string(buf + 4, n - 4);
	}

private:
	int fd_ = -1;
	bool ok_ = false;
};

using lftest::FreeUdpPort;

bool StartsWith(const std::string &s, const std::string &head) {
	return s.rfind(head, 0) == 0;
}

lftest::ProgramResult RunServer(int port, std::vector<std::string> extra, std::vector<lftest::Response> steps,
                                const std::string &stdinText = "") {
	std::vector<std::string> args = {"+set", "net_enabled", "1", "+set", "net_port", std::to_string(port),
	                                 "+set", "developer", "1"};
	args.insert(args.end(), extra.begin(), extra.end());
	return lftest::RunProgram("Lumenforge.server.x64", args, {"XDG_DATA_HOME=" + lftest::MakeTempDir("oob-e2e")},
	                          stdinText, 90, steps);
}

lftest::ProgramResult RunServer(int port, std::vector<std::string> extra, const std::string &trigger,
                                const std::function<void()> &action, const std::string &stdinText = "") {
	return RunServer(port, extra, {{trigger, "quit\n", action}}, stdinText);
}

const char kPassword[] = "open sesame 42";

}  // namespace

TEST(ConnectionlessE2E, RemoteConsoleWithoutAMap) {
	const int port = FreeUdpPort();
	std::string echoed, silentSentinel, wrong;
	const lftest::ProgramResult r = RunServer(
	    port, {"+set", "rconPassword", kPassword}, "oob-ready\n",
	    [&] {
		    Udp a(1);
		    ASSERT_TRUE(a.ok());
		    // The password in quotes with spaces; the command keeps its own quoting.
		    a.Send(port, std::string("rcon \"") + kPassword + "\" echo \"two  spaces\" after");
		    echoed = a.Receive();
		    // No map: a status request is ignored, the next rcon still answered.
		    a.Send(port, "getstatus x");
		    a.Send(port, "rcon wrong status");
		    wrong = a.Receive();
	    },
	    "echo oob-ready\n");
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(echoed, "print\ntwo  spaces after\n") << r.output;
	EXPECT_EQ(wrong, "print\nBad rconpassword.\n") << r.output;
	EXPECT_NE(r.output.find("Rcon from 127.0.0.1: echo two  spaces after\n"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Bad rcon from 127.0.0.1: status\n"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("open sesame"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("wrong"), std::string::npos) << r.output;
}

TEST(ConnectionlessE2E, InfoStatusUnknownWordsAndTheRconLockOut) {
	const int port = FreeUdpPort();
	std::string info, status, afterUnknown, locked;
	std::vector<std::string> bad;
	const lftest::ProgramResult r = RunServer(
	    port, {"+set", "rconPassword", kPassword, "+set", "sv_hostname", "oob test", "+map", "arena"},
	    "Game: door open, areas connected 1\n", [&] {
		    Udp a(1), b(2), c(3);
		    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
		    a.Send(port, "getinfo abc");
		    info = a.Receive();
		    a.Send(port, "GETSTATUS xyz");
		    status = a.Receive();
		    a.Send(port, "hello there");
		    a.Send(port, "disconnect");
		    a.Send(port, "connect " + std::string(2049 - 12, 'x'));  // too long to be read
		    a.Send(port, "g");                                         // too short to be read
		    b.Send(port, "rcon \"\" echo one");
		    afterUnknown = b.Receive();
		    // Nine more wrong passwords from one address, then the right one from another:
		    // refused by the lock-out, shown by c's status reply coming alone.
		    for (int i = 0; i < 9; i++)
			    b.Send(port, "rcon nope echo x");
		    for (int i = 0; i < 9; i++)
			    bad.push_back(b.Receive());
		    a.Send(port, std::string("rcon \"") + kPassword + "\" echo let me in");
		    c.Send(port, "getstatus");
		    locked = c.Receive();
		    locked += "|" + a.Receive(0);
	    });
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(info,
	          "infoResponse\n\\challenge\\abc\\protocol\\68\\hostname\\oob test\\mapname\\arena\\clients\\0"
	          "\\g_humanplayers\\0\\sv_maxClients\\16\\gametype\\0\\pure\\1\\g_needpass\\0")
	    << r.output;
	EXPECT_TRUE(StartsWith(status, "statusResponse\n\\")) << status;
	EXPECT_NE(status.find("\\mapname\\arena"), std::string::npos) << status;
	EXPECT_EQ(status.substr(status.size() - 15), "\\challenge\\xyz\n") << status;  // no players
	EXPECT_EQ(afterUnknown, "print\nBad rconpassword.\n") << r.output;
	EXPECT_NE(r.output.find("bad connectionless packet from 127.0.0.1:\nhello there\n"), std::string::npos)
	    << r.output;
	EXPECT_NE(r.output.find("127.0.0.1 : connect packet is too long - 2049\n"), std::string::npos) << r.output;
	for (const std::string &reply : bad)
		EXPECT_EQ(reply, "print\nBad rconpassword.\n");
	EXPECT_TRUE(StartsWith(locked, "statusResponse\n")) << locked;
	EXPECT_EQ(locked.substr(locked.size() - 1), "|") << locked;  // nothing came back for a
	EXPECT_NE(r.output.find("SVC_RemoteCommand: rate limit exceeded, dropping request\n"), std::string::npos)
	    << r.output;
	EXPECT_EQ(r.output.find("open sesame"), std::string::npos) << r.output;
}

TEST(ConnectionlessE2E, EleventhStatusFromOneAddressIsNotAnswered) {
	const int port = FreeUdpPort();
	std::vector<std::string> replies;
	std::string sentinel;
	const lftest::ProgramResult r =
	    RunServer(port, {"+map", "arena"}, "Game: door open, areas connected 1\n", [&] {
		    Udp a(1), b(2);
		    ASSERT_TRUE(a.ok() && b.ok());
		    for (int i = 0; i < 11; i++)
			    a.Send(port, "getstatus " + std::to_string(i));
		    b.Send(port, "rcon any echo");
		    sentinel = b.Receive();
		    // Loopback delivers at once: every reply to a is waiting by now.
		    for (std::string s = a.Receive(0); !s.empty(); s = a.Receive(0))
			    replies.push_back(s);
	    });
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(sentinel, "print\nNo rconpassword set on the server.\n") << r.output;
	ASSERT_EQ(replies.size(), 10u) << r.output;
	for (int i = 0; i < 10; i++)
		EXPECT_NE(replies[i].find("\\challenge\\" + std::to_string(i) + "\n"), std::string::npos) << replies[i];
	EXPECT_NE(r.output.find("SVC_Status: rate limit from 127.0.0.1 exceeded, dropping request\n"), std::string::npos)
	    << r.output;
}

TEST(ConnectionlessE2E, InfoCountsPublicSlotsAndStatusListsPlayers) {
	const int port = FreeUdpPort();
	std::string info, status;
	const lftest::ProgramResult r = RunServer(
	    port, {"+set", "sv_maxClients", "8", "+set", "sv_privateClients", "2", "+map", "arena"},
	    {{"Game: door open, areas connected 1\n", "addbot Ann\naddbot Bob\naddbot Cid\necho bots-in\n"},
	     {"bots-in\n", "quit\n", [&] {
		      Udp a(1);
		      ASSERT_TRUE(a.ok());
		      a.Send(port, "getinfo");
		      info = a.Receive();
		      a.Send(port, "getstatus");
		      status = a.Receive();
	      }}});
	ASSERT_FALSE(r.timedOut) << r.output;
	// The bots hold slots 0 to 2: only the third is a public slot.
	EXPECT_NE(info.find("\\clients\\1\\g_humanplayers\\0\\sv_maxClients\\6\\"), std::string::npos) << info;
	EXPECT_EQ(status.substr(status.find("\n", 15)), "\n0 0 \"Ann\"\n0 0 \"Bob\"\n0 0 \"Cid\"\n") << status;
}

TEST(ConnectionlessE2E, StatusOfAFullServerStaysWithinOnePacket) {
	const int port = FreeUdpPort();
	std::string addBots;
	for (int i = 0; i < 64; i++)
		addBots += "addbot Player_with_a_long_name_" + std::to_string(10 + i) + "\n";
	std::string status;
	const lftest::ProgramResult r = RunServer(
	    port, {"+set", "sv_maxClients", "64", "+map", "arena"},
	    {{"Game: door open, areas connected 1\n", addBots + "echo bots-in\n"},
	     {"bots-in\n", "quit\n", [&] {
		      Udp a(1);
		      ASSERT_TRUE(a.ok());
		      a.Send(port, "getstatus");
		      status = a.Receive();
	      }}});
	ASSERT_FALSE(r.timedOut) << r.output;
	const size_t infoEnd = status.find("\n", 15);
	ASSERT_NE(infoEnd, std::string::npos) << status;
	const size_t infoLength = infoEnd - 15;
	const std::string players = status.substr(infoEnd + 1);
	const std::string line = "0 0 \"Player_with_a_long_name_10\"\n";
	ASSERT_EQ(players.substr(0, line.size()), line) << status;
	// Every line has the same length; the list stops at the first that would pass 1395.
	const size_t count = players.size() / line.size();
	EXPECT_EQ(players.size(), count * line.size()) << status;
	EXPECT_LT(count, 64u) << status;
	EXPECT_LE(infoLength + 16 + count * line.size(), 1395u) << status;
	EXPECT_GT(infoLength + 16 + (count + 1) * line.size(), 1395u) << status;
}

TEST(ConnectionlessE2E, ManyAddressesShareTheOutboundLimit) {
	const int port = FreeUdpPort();
	int answered = 0;
	std::string sentinel;
	const lftest::ProgramResult r =
	    RunServer(port, {"+map", "arena"}, "Game: door open, areas connected 1\n", [&] {
		    std::vector<std::unique_ptr<Udp>> senders;
		    for (int i = 0; i < 20; i++) {
			    senders.push_back(std::make_unique<Udp>(11 + i));
			    ASSERT_TRUE(senders.back()->ok());
		    }
		    for (const auto &s : senders)
			    s->Send(port, "getstatus");
		    Udp b(2);
		    ASSERT_TRUE(b.ok());
		    b.Send(port, "rcon any echo");
		    sentinel = b.Receive();
		    for (const auto &s : senders)
			    answered += StartsWith(s->Receive(0), "statusResponse\n");
	    });
	ASSERT_FALSE(r.timedOut) << r.output;
	EXPECT_EQ(sentinel, "print\nNo rconpassword set on the server.\n") << r.output;
	// Twenty requests from twenty addresses: a burst of ten replies, and one more for each
	// 100 ms the sending took (a loaded machine may stall the sender or the server a while).
	EXPECT_GE(answered, 10) << r.output;
	EXPECT_LE(answered, 12) << r.output;
	EXPECT_NE(r.output.find("SVC_Status: rate limit exceeded, dropping request\n"), std::string::npos) << r.output;
}

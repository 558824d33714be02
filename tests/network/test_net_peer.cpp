// Two processes on 127.0.0.1 and on ::1: the net_peer program (the engine's network code
// in a process of its own) sends a connectionless text, a compressed connect request and
// sequenced messages of 1299, 1300, 2601 and 16000 bytes to this process's sockets, which
// must receive all of it whole and answer over the same channel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "net_testutil.h"
#include "network/huffman.h"

extern char **environ;

namespace {

using lfnet::Collector;

// Byte i is (i * 13 + size) mod 256, so the content depends on the length as well as the position:
// 1299 bytes start with 19, 1300 bytes with 20. A lost, swapped or mixed-up piece therefore shows
// in the comparison.
std::vector<byte> Pattern(int size) {
	std::vector<byte> v(size);
	for (int i = 0; i < size; i++)
		v[i] = (byte)(i * 13 + size);
	return v;
}

// Pairs are appended until the text, opening quote included, has at least 900 characters, so the
// last pair may overrun that. It starts connect "\k0\v0\k1\v1\k2\v4 and the closing quote comes
// last.
std::string ExpectedConnect() {
	std::string connect = "connect \"";
	for (int i = 0; connect.size() < 900; i++)
		connect += "\\k" + std::to_string(i) + "\\v" + std::to_string(i * i);
	return connect + "\"";
}

// A child process with its standard output on a pipe; killed if still running at the end.
class Child {
public:
	// args[0] must be the program's path, as posix_spawn does not search PATH. If the pipe or the
	// spawn fails, pid_ stays or becomes -1 and started() returns false.
	explicit Child(const std::vector<std::string> &args) {
		int fds[2];
		if (pipe(fds) != 0)
			return;
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
		posix_spawn_file_actions_addclose(&actions, fds[0]);
		posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
		std::vector<char *> argv;
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
			pid_ = -1;
		posix_spawn_file_actions_destroy(&actions);
		// The parent's copy of the write end has to go: while it is open, read never returns 0 and
		// Wait could end only by its time limit.
		close(fds[1]);
		out_ = fds[0];
		// After an interrupted poll the read is tried anyway; non-blocking, it gives EAGAIN
		// instead of hanging past the deadline.
		fcntl(out_, F_SETFL, O_NONBLOCK);
	}
	~Child() {
		// A child already reaped by Wait must not be signalled, since the system may have given
		// its pid to another process.
		if (pid_ > 0 && !exited_) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
		}
		if (out_ >= 0)
			close(out_);
	}
	bool started() const { return pid_ > 0; }
	// Reads what the child prints until its output ends with it; true once it has exited
	// (status in *status), false when the time ran out first.
	bool Wait(int *status, std::chrono::milliseconds bound) {
		const auto end = std::chrono::steady_clock::now() + bound;
		for (;;) {
			// Each pass polls only for what remains, so a child that keeps printing cannot stretch
			// the limit.
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
			if (left.count() <= 0)
				return false;
			pollfd p{out_, POLLIN, 0};
			if (poll(&p, 1, (int)left.count()) < 0 && errno != EINTR)
				return false;
			char buf[4096];
			const ssize_t n = read(out_, buf, sizeof(buf));
			if (n == 0)
				break;
			if (n > 0)
				output.append(buf, n);
			else if (errno != EAGAIN && errno != EINTR)
				return false;
		}
		// The limit covers the reading only; once the output has ended, this waits until the child
		// exits.
		exited_ = waitpid(pid_, &status_, 0) == pid_;
		*status = status_;
		return exited_;
	}
	std::string output;

private:
	pid_t pid_ = -1;
	int out_ = -1;
	bool exited_ = false;
	int status_ = 0;
};

struct Family {
	bool v6;
	const char *host;
};

class PeerTest : public ::testing::TestWithParam<Family> {
protected:
	void SetUp() override { lfnet::InitNet(); }
	void TearDown() override { lfnet::CloseSockets(); }
};

TEST_P(PeerTest, MessagesArriveWholeFromAnotherProcess) {
	const Family f = GetParam();
	if (f.v6) {
		lfnet::HostUdp probe(true);
		if (!probe.ok())
			GTEST_SKIP() << "the host has no IPv6 loopback";
	}
	lfnet::OpenLoopbackSockets(f.v6 ? NET_ENABLEV6 : NET_ENABLEV4);
	const int port = f.v6 ? lfnet::EnginePort6() : lfnet::EnginePort();
	ASSERT_GT(port, 0);

	constexpr int kChallenge = 0x5eed1234;
	Collector collector;
	const std::string target = f.v6 ? "[" + std::string(f.host) + "]:" + std::to_string(port)
	                                : std::string(f.host) + ":" + std::to_string(port);
	Child peer({LF_NET_PEER, f.v6 ? "6" : "4", target, std::to_string(kChallenge)});
	ASSERT_TRUE(peer.started());

	static netchan_t chan;
	bool haveChannel = false;
	std::string text, connect;
	std::vector<std::vector<byte>> messages;
	// Index of the first packet not yet looked at; the collector keeps the earlier ones, so each
	// is handled once.
	size_t handled = 0;
	// The peer's start may take seconds: its local-address look-up can go to DNS.
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * lfnet::kWaitMs);
	while ((text.empty() || connect.empty() || messages.size() < 4) && std::chrono::steady_clock::now() < end) {
		NET_Sleep(20000);
		for (; handled < Collector::packets().size(); handled++) {
			const lfnet::Received r = Collector::packets()[handled];
			EXPECT_EQ(r.from.type, f.v6 ? NA_IP6 : NA_IP);
			// Sized for a whole message, not a datagram, because Netchan_Process rebuilds
			// fragmented messages in it.
			static byte buf[MAX_MSGLEN];
			ASSERT_LE(r.data.size(), sizeof(buf));
			memcpy(buf, r.data.data(), r.data.size());
			msg_t msg;
			MSG_Init(&msg, buf, sizeof(buf));
			msg.cursize = (int)r.data.size();

			// This test precedes the general one, as both kinds begin with four 0xff bytes. The
			// literal is split because c is a hex digit and would be read as part of the last
			// escape. The 12 bytes of marker and "connect " are not compressed.
			if (r.data.size() >= 12 && !memcmp(buf, "\xff\xff\xff\xff" "connect ", 12)) {
				Huff_Decompress(&msg, 12);
				connect.assign((const char *)buf + 4, msg.cursize - 4);
			} else if (r.data.size() >= 4 && !memcmp(buf, "\xff\xff\xff\xff", 4)) {
				text.assign((const char *)buf + 4, msg.cursize - 4);
			} else {
				if (!haveChannel) {
					// The peer's port is not known beforehand, so the channel takes its address
					// from the first sequenced packet; the answers below go there too.
					Netchan_Setup(NS_SERVER, &chan, &r.from, 0x7777, kChallenge, false);
					haveChannel = true;
				}
				// False for a fragment that does not complete its message. On success, readcount
				// stands behind the header, so only the body is kept.
				if (Netchan_Process(&chan, &msg))
					messages.emplace_back(msg.data + msg.readcount, msg.data + msg.cursize);
			}
		}
	}

	EXPECT_EQ(text, "print\nhello from the peer");
	EXPECT_EQ(connect, ExpectedConnect());
	ASSERT_EQ(messages.size(), 4u);
	const int sizes[] = {1299, 1300, 2601, 16000};
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(messages[i] == Pattern(sizes[i])) << "message of " << sizes[i] << " bytes damaged";
	// Fragments carry the sequence number of their message, so the count follows messages, not
	// datagrams.
	EXPECT_EQ(chan.incomingSequence, 4);

	// The answer goes back over the same channel.
	NET_OutOfBandPrint(NS_SERVER, &chan.remoteAddress, "ack");
	const std::vector<byte> reply = Pattern(2601);
	Netchan_Transmit(&chan, (int)reply.size(), reply.data());
	while (chan.unsentFragments)
		Netchan_TransmitNextFragment(&chan);

	int status = 0;
	const bool exited = peer.Wait(&status, std::chrono::milliseconds(2 * lfnet::kWaitMs));
	ASSERT_TRUE(exited) << "the peer did not finish:\n" << peer.output;
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << peer.output;
	EXPECT_NE(peer.output.find("PEER message 2601 bytes whole\n"), std::string::npos) << peer.output;
	EXPECT_NE(peer.output.find("PEER ack yes\n"), std::string::npos) << peer.output;
}

INSTANTIATE_TEST_SUITE_P(Loopback, PeerTest, ::testing::Values(Family{false, "127.0.0.1"}, Family{true, "::1"}),
                         [](const ::testing::TestParamInfo<Family> &i) { return i.param.v6 ? "IPv6" : "IPv4"; });

}  // namespace

// The client program run beside a test: the recording renderer writing its log into the
// program's own home path, ports of its own, the player named "Tester"; console lines go
// in and their output comes back, each wait bounded and woken by the output itself.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "program_runner.h"
#include "server_process.h"

namespace lftest {

// Runs console lines in a program and waits until they ran (an echo of a mark behind
// them comes back); the output they printed.
inline std::string AskProgram(ServerProcess &process, const std::string &lines) {
	static int n;
	const std::string mark = "e2e-mark-" + std::to_string(++n);
	const size_t from = process.OutputSize();
	process.Send(lines + "\necho " + mark + "\n");
	EXPECT_TRUE(process.WaitFor(mark + "\n", 30000, from)) << process.Output();
	return process.Output().substr(from);
}

// The recording renderer's lines for text drawn as the sample user interface does: 16 x 16
// glyphs of the character sheet (handle 1), spaces left out, at a 640x480 display.
inline std::string Glyphs(int x, int y, const std::string &text) {
	std::string out;
	char line[128];
	for (const unsigned char c : text) {
		if (c != ' ') {
			const float s = (float)(c & 15) * 0.0625f, t = (float)(c >> 4) * 0.0625f;
			snprintf(line, sizeof(line), "DrawStretchAspectPic %d %d 16 16 %g %g %g %g 1 0\n", x, y, s, t, s + 0.0625f,
			         t + 0.0625f);
			out += line;
		}
		x += 16;
	}
	return out;
}

// The client program with the recording renderer and ports of its own.
struct ClientProgram {
	std::string home = MakeTempDir("cl-e2e");
	ServerProcess process;
	explicit ClientProgram(const std::vector<std::string> &extra, const std::vector<std::string> &env = {})
	    : process(Args(extra, home), Env(env, home), "Lumenforge.client.x64") {}
	// On the home path of an earlier run (its files kept).
	ClientProgram(const std::string &earlierHome, const std::vector<std::string> &extra)
	    : home(earlierHome), process(Args(extra, home), Env({}, home), "Lumenforge.client.x64") {}
	static std::vector<std::string> Env(std::vector<std::string> env, const std::string &home) {
		env.push_back("XDG_DATA_HOME=" + home);
		return env;
	}
	static std::vector<std::string> Args(const std::vector<std::string> &extra, const std::string &home) {
		const std::string port = std::to_string(FreeUdpPort());
		std::vector<std::string> args = {"+set", "cl_renderer", "record", "+set", "record_file", home + "/record.log",
		                                 "+set", "net_port", port, "+set", "net_port6", port, "+set",
		                                 "com_skipTaviLogo", "1", "+set", "name", "Tester",
		                                 // a game of the player alone, without the bots of the sample's settings
		                                 "+set", "sample_bots", "0"};
		args.insert(args.end(), extra.begin(), extra.end());
		return args;
	}
	// Runs console lines and waits until they ran; the output they printed.
	std::string Ask(const std::string &lines) { return AskProgram(process, lines); }
	// Asks until the answer holds text (the client's state has no print of its own to
	// wait for); the last answer.
	std::string AskUntil(const std::string &lines, const std::string &text, int timeoutMs = 30000) {
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		std::string out;
		do
			out = Ask(lines);
		while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < end);
		return out;
	}
	std::string RendererLog() { return ReadFile(home + "/record.log"); }
	// Waits until the renderer's log holds part at least count times.
	bool WaitForLog(const std::string &part, size_t count = 1, int timeoutMs = 30000) {
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		while (Count(RendererLog(), part) < count) {
			if (std::chrono::steady_clock::now() > end)
				return false;
			Ask("");  // one round through the client's frames before looking again
		}
		return true;
	}
	static size_t Count(const std::string &text, const std::string &part) {
		size_t n = 0;
		for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
			n++;
		return n;
	}
};

}  // namespace lftest

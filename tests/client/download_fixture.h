// What the download tests share: archives made with the project's archive tool, the
// HTTP(S) handler (tests/client/http_handler.py) run beside a test, a certificate of its
// own for HTTPS, and the sample connection screen's text as the recording renderer logs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client_program.h"
#include "program_runner.h"
#include "server_process.h"

namespace dltest {

inline std::string Quote(const std::string &s) {
	return "'" + s + "'";
}

// An archive of the entries (make_pk3.py's forms: NAME=TEXT, NAME@PATH, NAME#SIZE).
inline void MakePk3(const std::string &out, const std::vector<std::string> &entries) {
	std::filesystem::create_directories(std::filesystem::path(out).parent_path());
	std::string cmd = "python3 " + Quote(std::string(LF_SOURCE_DIR) + "/tools/make_pk3.py") + " " + Quote(out);
	for (const std::string &e : entries)
		cmd += " " + Quote(e);
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

inline std::string ReadBytes(const std::string &path) {
	std::ifstream f(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(f), {});
}

inline bool Exists(const std::string &path) {
	return std::filesystem::exists(path);
}

using lftest::Glyphs;

// The handler serving root (HTTPS with the certificate and key when given).
struct HttpHandler {
	std::unique_ptr<lftest::ServerProcess> process;
	int port = 0;
	explicit HttpHandler(const std::string &root, const std::string &cert = "", const std::string &key = "") {
		std::vector<std::string> args = {"python3", std::string(LF_SOURCE_DIR) + "/tests/client/http_handler.py",
		                                 "--root", root};
		if (!cert.empty()) {
			args.insert(args.end(), {"--tls", cert, key});
		}
		process = std::make_unique<lftest::ServerProcess>(args, std::vector<std::string>{}, "/usr/bin/env");
		if (process->WaitFor("\n", 30000)) {
			const std::string out = process->Output();
			const size_t at = out.find("port ");
			if (at != std::string::npos)
				port = atoi(out.c_str() + at + 5);
		}
	}
	std::string Url(const std::string &scheme = "http") const {
		return scheme + "://127.0.0.1:" + std::to_string(port);
	}
	// Waits for a request of the path (its line "request PATH ua=... referer=...").
	bool WaitForRequest(const std::string &path, int timeoutMs = 30000) {
		return process->WaitFor("request " + path + " ", timeoutMs);
	}
};

// A self-signed certificate for 127.0.0.1 made with openssl; false when openssl is missing.
inline bool MakeCertificate(const std::string &dir, std::string *cert, std::string *key) {
	if (system("command -v openssl >/dev/null 2>&1") != 0)
		return false;
	*cert = dir + "/cert.pem";
	*key = dir + "/key.pem";
	const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
	                        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
	                        Quote(*key) + " -out " + Quote(*cert) + " >/dev/null 2>&1";
	return system(cmd.c_str()) == 0;
}

}  // namespace dltest

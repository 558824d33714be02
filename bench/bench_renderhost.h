// bench_renderhost.h: what the renderer libraries' benchmarks share: renderhost run as a
// program with a script on its standard input, each output line handed over as it comes
// with the time it came (so that the time between two answers is the time of the commands
// between them), and the camera path they measure: the sample arena from the spawn point
// at 1280 x 720, turning full circle in 300 frames.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchhost {

constexpr int kFrames = 300;

// "frames" over the path: COUNT frames from the spawn point, STEP degrees a frame (the
// measured turn is kFrames at 1.2, a full circle); SYNC waits for the device after each.
inline std::string Turn(int count, const char *step, bool sync = false) {
	return "frames " + std::to_string(count) + " 64 64 32 0 " + step + (sync ? " 1\n" : "\n");
}
inline std::string MeasuredTurn(bool sync = false) {
	return Turn(kFrames, "1.2", sync);
}

inline double NowMs() {
	return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs renderhost with the library, 1280 x 720 in a window, a home path of its own and
// the extra "+set" pairs and environment entries; true when it ended with status 0.
inline bool Run(const char *renderer, const std::vector<std::string> &sets, const std::vector<std::string> &env,
                const std::string &script, const std::function<void(const char *line, double ms)> &onLine,
                std::string *output) {
	int in[2], out[2];
	if (pipe(in) || pipe(out))
		return false;
	char dir[] = "/tmp/lf-bench-renderer.XXXXXX";
	if (!mkdtemp(dir))
		return false;
	std::vector<std::string> args = {std::string(LF_RUNTIME_DIR) + "/renderhost", "--renderer", renderer, "+set",
	                                 "r_mode", "-1", "+set", "r_customWidth", "1280", "+set", "r_customHeight",
	                                 "720", "+set", "fs_homePath", dir};
	args.insert(args.end(), sets.begin(), sets.end());
	const pid_t pid = fork();
	if (pid == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		dup2(out[1], 2);
		close(in[1]);
		close(out[0]);
		setenv("XDG_RUNTIME_DIR", dir, 1);
		setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
		for (const std::string &e : env)
			putenv(strdup(e.c_str()));
		std::vector<char *> argv;
		for (std::string &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	const bool written = write(in[1], script.data(), script.size()) == (ssize_t)script.size();
	close(in[1]);
	FILE *f = fdopen(out[0], "r");
	char line[4096];
	while (f && fgets(line, sizeof(line), f)) {
		const double t = NowMs();
		if (output)
			*output += line;
		onLine(line, t);
	}
	if (f)
		fclose(f);
	int status = 0;
	waitpid(pid, &status, 0);
	std::string rm = std::string("rm -rf '") + dir + "'";
	if (std::system(rm.c_str())) {
	}
	return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace benchhost

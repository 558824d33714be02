// Fresh temporary folders for the tests: made under TMPDIR (or /tmp) and removed with all
// they hold when the test program ends, whether its tests passed or failed. A child
// process (a death test's fork) removes only the folders it made itself.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace lftest {

namespace tempdir_detail {

struct Entry {
	std::string path;
	pid_t owner;
};

// Never destroyed, so the exit handler may run after the static destructors.
inline std::vector<Entry> &Registry() {
	static std::vector<Entry> *entries = new std::vector<Entry>;
	return *entries;
}

inline void RemoveAll() {
	for (const Entry &e : Registry()) {
		if (e.owner != getpid())
			continue;
		std::error_code ec;
		std::filesystem::remove_all(e.path, ec);
	}
}

}  // namespace tempdir_detail

// Removes path (a folder or a file) when this process ends.
inline void RemoveAtExit(const std::string &path) {
	static const bool registered = atexit(tempdir_detail::RemoveAll) == 0;
	(void)registered;
	tempdir_detail::Registry().push_back({path, getpid()});
}

// A fresh folder named prefix followed by six random characters; empty when none could be made.
inline std::string MakeTempFolder(const std::string &prefix) {
	std::error_code ec;
	std::filesystem::path root = std::filesystem::temp_directory_path(ec);
	if (ec)
		root = "/tmp";
	std::string templ = (root / (prefix + "XXXXXX")).string();
	if (!mkdtemp(templ.data()))
		return "";
	RemoveAtExit(templ);
	return templ;
}

}  // namespace lftest

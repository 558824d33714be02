// Fuzzes the reader of the archive directory cache file. An input whose first byte is even
// is the file after its header, as it stands; an odd one becomes the counts and the body
// of a record whose path and time stamps match a real file, so that the record is built
// (names area, entry records, CRC words, extra bytes) rather than skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filesystem/fs_local.h"
#include "fuzz_support.h"


static std::string g_cache, g_target;

static void Put32(std::string &s, uint32_t v) {
	for (int i = 0; i < 4; i++)
		s += (char)(v >> (8 * i));
}

static void Put64(std::string &s, int64_t v) {
	Put32(s, (uint32_t)(uint64_t)v);
	Put32(s, (uint32_t)((uint64_t)v >> 32));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		LF_FuzzEngineInit();
		const std::string dir = lftest::MakeTempFolder("lf_fuzz_cache_");
		if (dir.empty())
			abort();
		g_cache = dir + "/pk3cache.dat";
		g_target = dir + "/target.pk3";
		FILE *t = fopen(g_target.c_str(), "wb");
		fputs("any file: only its size and times are compared", t);
		fclose(t);
		ready = true;
	}
	if (!size)
		return 0;
	std::string file;
	Put32(file, FS_CACHE_HEADER);
	if (data[0] & 1) {
		struct stat st;
		stat(g_target.c_str(), &st);
		const uint32_t nameLen = (uint32_t)((g_target.size() + 4) & ~(size_t)3);
		Put32(file, nameLen);
		std::string counts((const char *)data + 1, size - 1 < 16 ? size - 1 : 16);
		counts.resize(16, '\0');
		file += counts;  // contentLen, numFiles, numHeaderLongs, extra
		Put64(file, (int64_t)st.st_ctime);
		Put64(file, (int64_t)st.st_mtime);
		Put32(file, (uint32_t)st.st_size);
		std::string path = g_target;
		path.resize(nameLen, '\0');
		file += path;
		if (size > 17)
			file.append((const char *)data + 17, size - 17);
	} else {
		file.append((const char *)data + 1, size - 1);
	}
	FILE *f = fopen(g_cache.c_str(), "wb");
	fwrite(file.data(), 1, file.size(), f);
	fclose(f);

	f = fopen(g_cache.c_str(), "rb");
	uint32_t header;
	if (fread(&header, 4, 1, f) == 1)
		while (FS_LoadPakFromFile(f)) {
		}
	fclose(f);
	FS_FreeAllPaks();
	return 0;
}

// The query hosts' shared parts: see query_host.h.
#include "query_host.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/common.h"
#include "core/cvar.h"
#include "engine_fixture.h"
#include "filesystem/files.h"
#include "temp_dir.h"

namespace lftest {

char queryReason[256];

std::string MakeQueryGameFolder(const char *prefix) {
	const std::string root = MakeTempFolder(prefix);
	if (root.empty()) {
		fprintf(stderr, "%s: cannot make a temporary folder: %s\n", prefix, strerror(errno));
		exit(1);
	}
	std::filesystem::create_directories(root + "/base/maps");
	FILE *cfg = fopen((root + "/base/default.cfg").c_str(), "wb");
	if (cfg) {
		fputs("// defaults\n", cfg);
		fclose(cfg);
	}
	WriteItemConfig(root + "/base");
	return root;
}

void WriteItemConfig(const std::string &gameFolder) {
	std::filesystem::create_directories(gameFolder + "/botfiles");
	FILE *f = fopen((gameFolder + "/botfiles/items.c").c_str(), "wb");
	if (f) {
		fputs("iteminfo \"item_fixture\" { name \"fixture\" modelindex 1 mins {-8, -8, -8} maxs {8, 8, 8} }\n", f);
		fclose(f);
	}
}

void StartQueryEngine(const std::string &root, const std::string &home) {
	com_dedicatedProgram = true;
	InitCore();
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	// CVAR_INIT cvars refuse an ordinary set, hence the forced one. Both paths must stand before
	// FS_Restart, which builds the search paths from them.
	Cvar_Set2("fs_basePath", root.c_str(), true);
	Cvar_Set2("fs_homePath", home.empty() ? root.c_str() : home.c_str(), true);
	FS_Restart(0);
}

void SplitQuery(char *line, query_t *q) {
	q->count = 0;
	// strtok puts terminators into the line and the words point into it, so they last only until
	// the line is read over. Words past MAX_QUERY_FIELDS are dropped.
	for (char *tok = strtok(line, " \t\r\n"); tok && q->count < MAX_QUERY_FIELDS; tok = strtok(nullptr, " \t\r\n"))
		q->words[q->count++] = tok;
}

bool ExpectFields(const query_t *q, int fields) {
	// The query's name is words[0] and no field: "name 1 2" has a count of 3 and two fields.
	if (q->count - 1 != fields) {
		snprintf(queryReason, sizeof(queryReason), "%s takes %i fields, got %i", q->words[0], fields, q->count - 1);
		return false;
	}
	return true;
}

bool ParseFloat(const char *s, float *out) {
	char *end;
	errno = 0;
	const float v = strtof(s, &end);
	// Refuses an empty word, trailing characters ("1.5x") and a value out of float's range. errno
	// is cleared first because strtof sets it only on failure.
	if (end == s || *end || errno == ERANGE) {
		snprintf(queryReason, sizeof(queryReason), "bad number '%s'", s);
		return false;
	}
	*out = v;
	return true;
}

bool ParseInt(const char *s, int *out) {
	char *end;
	errno = 0;
	const long long v = strtoll(s, &end, 0);
	// The upper bound is that of an unsigned 32-bit value, so 0xFFFFFFFF passes and becomes -1.
	// Base 0 also takes a leading 0 as octal: "010" is 8.
	if (end == s || *end || errno == ERANGE || v < -2147483648LL || v > 4294967295LL) {
		snprintf(queryReason, sizeof(queryReason), "bad integer '%s'", s);
		return false;
	}
	*out = (int)(unsigned)(long long)v;
	return true;
}

// Does not look at q->count, so the caller checks the number of fields first. first indexes words,
// where 0 is the query's name. After a failure the floats before the bad one are already written.
bool ParseFloats(const query_t *q, int first, int count, float *out) {
	for (int i = 0; i < count; i++)
		if (!ParseFloat(q->words[first + i], &out[i]))
			return false;
	return true;
}

void RunQueries(bool (*answer)(query_t *q), void (*beforeOutput)(void)) {
	static char line[4096];
	static query_t q;
	while (fgets(line, sizeof(line), stdin)) {
		// Set anew for each line, so that a drop error in any query comes back here and the loop
		// goes on. line and q are static, so the jump cannot leave them indeterminate as it could
		// changed locals.
		if (setjmp(abortframe)) {
			beforeOutput();
			printf("error %s\n", Cvar_VariableString("com_errorMessage"));
			fflush(stdout);
			continue;
		}
		SplitQuery(line, &q);
		if (!q.count)
			continue;
		if (!answer(&q)) {
			beforeOutput();
			printf("error %s\n", queryReason);
		}
		fflush(stdout);
	}
}

}  // namespace lftest

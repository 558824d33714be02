// What the query hosts (cmquery, navquery) share: a temporary game folder, the engine core
// and file system started on it, and the parsing of one query line into words with the
// reason of the first thing that does not parse. The hosts keep to plain arrays on their
// query paths (drop errors unwind through them).
#pragma once

#include <string>

namespace lftest {

// A fresh folder (removed at exit) with base/default.cfg and base/maps/; exits with status 1
// when it cannot be made.
std::string MakeQueryGameFolder(const char *prefix);
// Writes GAMEFOLDER/botfiles/items.c: one item kind, so that the bot library's set-up, which
// needs an item configuration, succeeds in a test's own game folder.
void WriteItemConfig(const std::string &gameFolder);
// The core, and the file system with root as its base path and as its home path unless
// home names another (quietly, when the caller has redirected printing).
void StartQueryEngine(const std::string &root, const std::string &home = "");

constexpr int MAX_QUERY_FIELDS = 32;

struct query_t {
	int count;
	char *words[MAX_QUERY_FIELDS];
};

// Splits the line in place at blanks.
void SplitQuery(char *line, query_t *q);
// Each false answer leaves its reason in queryReason.
extern char queryReason[256];
bool ExpectFields(const query_t *q, int fields);
bool ParseFloat(const char *s, float *out);
bool ParseInt(const char *s, int *out);  // decimal or 0x hex; up to 32 bits, wrapping to signed
bool ParseFloats(const query_t *q, int first, int count, float *out);

// Answers the lines of standard input to its end, one line of output each: through answer
// (false prints "error <reason>"), or "error <message>" when a query raises a drop error
// (the host goes on). beforeOutput runs before each line the loop prints, and after a drop
// error (which ends the printing redirect). Needs the caller's recovery point set.
void RunQueries(bool (*answer)(query_t *q), void (*beforeOutput)(void));

}  // namespace lftest

// sv_filter.cpp: client filters: rules over a connecting client's userinfo that refuse it
// (bans by address, country, name pattern or any key, optionally until a date), read from
// a text file in the home path's game folder, evaluated at every connect and userinfo
// change, rewritten when rules expire or the operator adds one ("filter", "filterCmd").
//
// The rules form a tree of zone blocks: a node is a condition (key, operator, value) whose
// children run when it holds, or a drop with its reason. The parser is a recursive
// descent over the typed tokenizer; nesting is bounded so that no text can exhaust the
// stack of the parser, the evaluator or the writer.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include "core/cmd.h"
#include "core/common.h"
#include "core/common_misc.h"
#include "core/memory.h"
#include "filesystem/files.h"
#include "platform/sys.h"
#include "server/server.h"
#include "server/sv_filter.h"

time_t (*sv_filterClock)(void);  // null: time() (a test seam)

namespace {

// A larger file is refused rather than read whole into the zone.
constexpr long FILTER_MAX_FILE = 1024 * 1024;
constexpr int FILTER_REASON_SIZE = 1000;
constexpr int FILTER_NAME_SIZE = 256;

filterNode_t *sv_filters;
int sv_filterNodes;     // loaded nodes
int sv_filterExpiring;  // date nodes with the less operator
char sv_filterDate[32];
unsigned sv_filterRun;      // the current evaluation
unsigned sv_filterDateRun;  // the evaluation the date text was made for
bool sv_filterNameBuilt;
char sv_filterName[FILTER_NAME_SIZE];
char sv_filterReason[FILTER_REASON_SIZE];
// The loaded file: its OS path (empty when none) and its stats at the load.
// Size and change times to the nanosecond: a file rewritten within the second it was
// loaded in still counts as changed.
struct fileStats_t {
	int64_t size, mtimeSec, mtimeNsec, ctimeSec, ctimeNsec;
};
char sv_filterPath[1024];
fileStats_t sv_filterStats;

const char *const filterOpText[8] = {"", "* ", "== ", "!= ", "< ", "<= ", "> ", ">= "};

// ---- Dates -----------------------------------------------------------------------------------------

bool Y_LeapYear(int year) {
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int Y_MonthDays(int year, int month) {
	static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return month == 2 && Y_LeapYear(year) ? 29 : days[month - 1];
}

filterTime_t SV_FilterNow(void) {
	const time_t now = sv_filterClock ? sv_filterClock() : time(nullptr);
	struct tm tm;
	memset(&tm, 0, sizeof(tm));
	localtime_r(&now, &tm);
	return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

void SV_FormatDate(char *out, int size, const filterTime_t &t) {
	Com_sprintf(out, size, "%04i-%02i-%02i %02i:%02i", t.year, t.month, t.day, t.hour, t.minute);
}

}  // namespace

// Minutes carry into hours, hours into days, days into months by their lengths and months
// into years. A day loop over the months: the durations the command accepts are bounded.
void Y_AddTime(filterTime_t *out, int64_t minutes) {
	filterTime_t t = *out;
	int64_t total = t.minute + minutes;
	t.minute = (int)(total % 60);
	int64_t hours = t.hour + total / 60;
	t.hour = (int)(hours % 24);
	int64_t days = t.day + hours / 24;
	while (days > Y_MonthDays(t.year, t.month)) {
		days -= Y_MonthDays(t.year, t.month);
		if (++t.month > 12) {
			t.month = 1;
			t.year++;
		}
	}
	t.day = (int)days;
	*out = t;
}

// Calendar months: the day stays, but the last day of a month stays the last day, and a
// day past the new month's end becomes its last.
void Y_AddMonths(filterTime_t *t, int months) {
	const bool lastDay = t->day == Y_MonthDays(t->year, t->month);
	const int index = (t->month - 1) + months;
	t->year += index / 12;
	t->month = index % 12 + 1;
	const int length = Y_MonthDays(t->year, t->month);
	if (lastDay || t->day > length)
		t->day = length;
}

namespace {

// ---- Nodes ---------------------------------------------------------------------------------------------

void SV_FreeNodes(filterNode_t *node) {  // recursion bounded by the depth limit
	while (node) {
		filterNode_t *next = node->next;
		SV_FreeNodes(node->child);
		Z_Free(node);
		node = next;
	}
}

// The integer of a text as the comparisons read it: leading blanks, a sign and digits, the
// rest ignored; values beyond the int range saturate instead of overflowing.
int SV_FilterAtoi(const char *s) {
	while (*s == ' ' || *s == '\t')
		s++;
	bool negative = false;
	if (*s == '-' || *s == '+')
		negative = *s++ == '-';
	int64_t v = 0;
	for (; *s >= '0' && *s <= '9'; s++) {
		v = v * 10 + (*s - '0');
		if (v > (int64_t)INT_MAX + 1)
			v = (int64_t)INT_MAX + 1;
	}
	if (negative)
		return (int)(-v < INT_MIN ? INT_MIN : -v);
	return (int)(v > INT_MAX ? INT_MAX : v);
}

// An optional '-' and 1 to 24 digits.
bool SV_IsIntegerText(const char *s) {
	if (*s == '-')
		s++;
	const size_t n = strlen(s);
	if (n < 1 || n > 24)
		return false;
	for (; *s; s++)
		if (*s < '0' || *s > '9')
			return false;
	return true;
}

struct filterParse_t {
	const char *p;
	int nodes;
	int expiring;
};

filterNode_t *SV_NewNode(filterParse_t *ps, const char *key, const char *text, uint8_t flags) {
	const size_t keyLen = strlen(key) + 1;
	const size_t textLen = text ? strlen(text) + 1 : 0;
	filterNode_t *node = (filterNode_t *)Z_Malloc((int)(sizeof(filterNode_t) + keyLen + textLen));
	memset(node, 0, sizeof(*node));
	char *k = (char *)(node + 1);
	memcpy(k, key, keyLen);
	node->key = k;
	node->flags = flags;
	if ((flags & FF_OPMASK) != FOP_DROP) {
		for (char *c = k; *c; c++)
			if (*c >= 'A' && *c <= 'Z')
				*c = (char)(*c - 'A' + 'a');
		if (text && !(flags & FF_QUOTED) && SV_IsIntegerText(text)) {
			node->value = SV_FilterAtoi(text);
		} else if (text) {
			char *t = k + keyLen;
			memcpy(t, text, textLen);
			node->text = t;
			node->flags |= FF_TEXT;
			if (t[0] == '$' && t[1] && t[1] != '$')
				node->more |= FM_CVAR;
		}
		if ((flags & FF_DATE) && (flags & FF_OPMASK) == FOP_LT)
			ps->expiring++;
	}
	ps->nodes++;
	return node;
}

// ---- Parsing ------------------------------------------------------------------------------------------

enum sectionKind_t { SECTION_TOP, SECTION_BRACE, SECTION_LINE };

struct parseMark_t {
	const char *p;
	int lines;
};
parseMark_t SV_Mark(const filterParse_t *ps) {
	return {ps->p, com_lines};
}
void SV_Rewind(filterParse_t *ps, const parseMark_t &m) {
	ps->p = m.p;
	com_lines = m.lines;
}

bool SV_IsSingle(const char *token, char c) {
	return com_tokentype == TOKEN_SINGLE && token[0] == c && !token[1];
}

filterNode_t *SV_ParseSection(filterParse_t *ps, sectionKind_t kind, int depth, bool *failed);

uint8_t SV_OperatorOf(int type) {
	switch (type) {
	case TOKEN_STAR: return FOP_WILDCARD;
	case TOKEN_EQUAL: return FOP_EQ;
	case TOKEN_NOT_EQUAL: return FOP_NE;
	case TOKEN_LESS: return FOP_LT;
	case TOKEN_LESS_EQUAL: return FOP_LE;
	case TOKEN_GREATER: return FOP_GT;
	case TOKEN_GREATER_EQUAL: return FOP_GE;
	default: return FOP_DROP;
	}
}

// One node whose first word has been read; null with *failed on an error (already shown).
filterNode_t *SV_ParseNode(filterParse_t *ps, const char *word, int depth, bool *failed) {
	if (!Y_stricmp(word, "drop")) {
		const parseMark_t m = SV_Mark(ps);
		const char *tok = COM_ParseComplex(&ps->p, false);
		if (com_tokentype == TOKEN_QUOTED)
			return SV_NewNode(ps, tok, nullptr, FOP_DROP);
		SV_Rewind(ps, m);
		return SV_NewNode(ps, "", nullptr, FOP_DROP);
	}
	char key[MAX_TOKEN_CHARS];
	Y_strncpyz(key, word, sizeof(key));
	const bool isDate = !Y_stricmp(key, "date"), isName = !Y_stricmp(key, "fname");
	uint8_t op = isDate ? FOP_LT : FOP_EQ;
	const char *tok = COM_ParseComplex(&ps->p, false);
	const uint8_t given = SV_OperatorOf(com_tokentype);
	if (given != FOP_DROP) {
		op = given;
		tok = COM_ParseComplex(&ps->p, false);
	}
	if (com_tokentype == TOKEN_NEWLINE) {
		COM_ParseError("unexpected newline");
		*failed = true;
		return nullptr;
	}
	const bool quoted = com_tokentype == TOKEN_QUOTED;
	if ((com_tokentype != TOKEN_WORD && !quoted) || (op == FOP_WILDCARD && !quoted)) {
		COM_ParseError("expecting value for key '%s' instead of '%s'", key, tok);
		*failed = true;
		return nullptr;
	}
	if ((isDate || isName) && !quoted) {
		COM_ParseError("expecting quoted string with '%s' key", isDate ? "date" : "fname");
		*failed = true;
		return nullptr;
	}
	uint8_t flags = op;
	if (quoted)
		flags |= FF_QUOTED;
	if (isDate)
		flags |= FF_DATE;
	if (isName)
		flags |= FF_FNAME;
	filterNode_t *node = SV_NewNode(ps, key, tok, flags);

	// Children: a braced section (its brace on this line or the next) or the rest of the line.
	const parseMark_t m = SV_Mark(ps);
	tok = COM_ParseComplex(&ps->p, false);
	const bool lineEnded = com_tokentype == TOKEN_NEWLINE;
	if (lineEnded)
		tok = COM_ParseComplex(&ps->p, true);
	if (SV_IsSingle(tok, '{')) {
		node->child = SV_ParseSection(ps, SECTION_BRACE, depth + 1, failed);
	} else if (lineEnded || com_tokentype == TOKEN_END) {
		COM_ParseError("expecting new section/action node");  // a condition needs children
		*failed = true;
	} else {
		SV_Rewind(ps, m);
		node->child = SV_ParseSection(ps, SECTION_LINE, depth + 1, failed);
	}
	if (*failed) {
		SV_FreeNodes(node);
		return nullptr;
	}
	return node;
}

// A list of nodes: the whole text (line ends are blanks), a braced section (up to its
// closing brace) or the rest of a line.
filterNode_t *SV_ParseSection(filterParse_t *ps, sectionKind_t kind, int depth, bool *failed) {
	if (depth > FILTER_MAX_DEPTH) {
		COM_ParseError("rules nested deeper than %i levels", FILTER_MAX_DEPTH);
		*failed = true;
		return nullptr;
	}
	filterNode_t *head = nullptr, **tail = &head;
	for (;;) {
		const parseMark_t m = SV_Mark(ps);
		const char *tok = COM_ParseComplex(&ps->p, kind != SECTION_LINE);
		if (com_tokentype == TOKEN_END) {
			if (kind == SECTION_BRACE) {
				COM_ParseError("expecting new section/action node");
				*failed = true;
			}
			break;
		}
		if (com_tokentype == TOKEN_NEWLINE) {
			SV_Rewind(ps, m);  // the enclosing sections end with this line too
			break;
		}
		if (kind == SECTION_BRACE && SV_IsSingle(tok, '}'))
			break;
		if (com_tokentype != TOKEN_WORD) {
			if (kind == SECTION_LINE)
				COM_ParseError("unexpected key/action '%s'", tok);
			else
				COM_ParseError("unexpected '%s'", tok);
			*failed = true;
			break;
		}
		filterNode_t *node = SV_ParseNode(ps, tok, depth, failed);
		if (!node)
			break;
		*tail = node;
		tail = &node->next;
	}
	if (!*failed && !head && kind != SECTION_TOP) {
		COM_ParseError("expecting new section/action node");
		*failed = true;
	}
	if (*failed) {
		SV_FreeNodes(head);
		return nullptr;
	}
	return head;
}

// ---- Evaluation -------------------------------------------------------------------------------------------

enum evalResult_t { EVAL_FALSE, EVAL_TRUE, EVAL_DROP };

const char *SV_FilterDate(void) {
	if (sv_filterDateRun != sv_filterRun || !sv_filterDate[0]) {
		SV_FormatDate(sv_filterDate, sizeof(sv_filterDate), SV_FilterNow());
		sv_filterDateRun = sv_filterRun;
	}
	return sv_filterDate;
}

const char *SV_FilterCleanName(void) {
	if (!sv_filterNameBuilt) {
		Y_strncpyz(sv_filterName, Info_ValueForKeyToken("name"), sizeof(sv_filterName));
		Y_CleanStr(sv_filterName);
		sv_filterNameBuilt = true;
	}
	return sv_filterName;
}

bool SV_Compare(int cmp, uint8_t op) {
	switch (op) {
	case FOP_EQ: return cmp == 0;
	case FOP_NE: return cmp != 0;
	case FOP_LT: return cmp < 0;
	case FOP_LE: return cmp <= 0;
	case FOP_GT: return cmp > 0;
	case FOP_GE: return cmp >= 0;
	default: return false;
	}
}

evalResult_t SV_EvalNode(const filterNode_t *node) {
	const uint8_t op = node->flags & FF_OPMASK;
	if (op == FOP_DROP) {
		Y_strncpyz(sv_filterReason, node->key, sizeof(sv_filterReason));
		return EVAL_DROP;
	}
	const char *subject = (node->flags & FF_DATE)    ? SV_FilterDate()
	                      : (node->flags & FF_FNAME) ? SV_FilterCleanName()
	                                                 : Info_ValueForKeyToken(node->key);
	bool result;
	if (node->flags & FF_TEXT) {
		const char *value = (node->more & FM_CVAR) ? Cvar_VariableString(node->text + 1) : node->text;
		if (op == FOP_WILDCARD)
			result = Com_FilterExt(value, subject);
		else if (node->flags & FF_QUOTED)
			result = SV_Compare(Y_stricmp(subject, value), op);
		else {
			const int a = SV_FilterAtoi(subject), b = SV_FilterAtoi(value);
			result = SV_Compare(a < b ? -1 : a > b ? 1 : 0, op);
		}
	} else {
		const int a = SV_FilterAtoi(subject), b = node->value;
		result = SV_Compare(a < b ? -1 : a > b ? 1 : 0, op);
	}
	return result ? EVAL_TRUE : EVAL_FALSE;
}

evalResult_t SV_WalkNodes(const filterNode_t *node) {
	for (; node; node = node->next) {
		const evalResult_t r = SV_EvalNode(node);
		if (r == EVAL_DROP)
			return EVAL_DROP;
		if (r == EVAL_TRUE && SV_WalkNodes(node->child) == EVAL_DROP)
			return EVAL_DROP;
	}
	return EVAL_FALSE;
}

// ---- Expiry ---------------------------------------------------------------------------------------------

void SV_TagFrom(filterNode_t *node) {
	for (; node; node = node->next) {
		node->more |= FM_REMOVE;
		SV_TagFrom(node->child);
	}
}

bool SV_TagExpired(filterNode_t *node) {
	bool any = false;
	for (; node; node = node->next) {
		if ((node->flags & FF_DATE) && (node->flags & FF_OPMASK) == FOP_LT && SV_EvalNode(node) == EVAL_FALSE) {
			node->more |= FM_REMOVE;
			SV_TagFrom(node->child);
			any = true;
		} else if (SV_TagExpired(node->child)) {
			any = true;
		}
	}
	return any;
}

// A condition whose children are all marked goes with them; true when every node of the
// list is marked.
bool SV_TagParents(filterNode_t *node) {
	bool all = true;
	for (; node; node = node->next) {
		if (node->child && SV_TagParents(node->child))
			node->more |= FM_REMOVE;
		if (!(node->more & FM_REMOVE))
			all = false;
	}
	return all;
}

void SV_ClearTags(filterNode_t *node) {
	for (; node; node = node->next) {
		node->more &= (uint8_t)~FM_REMOVE;
		SV_ClearTags(node->child);
	}
}

// ---- Writing ----------------------------------------------------------------------------------------------

void SV_DumpNodes(FILE *f, const filterNode_t *node, int depth) {
	for (; node; node = node->next) {
		if (node->more & FM_REMOVE)
			continue;
		const filterNode_t *sibling = node->next;
		while (sibling && (sibling->more & FM_REMOVE))
			sibling = sibling->next;
		for (int i = 0; i < depth; i++)
			fputc('\t', f);
		const uint8_t op = node->flags & FF_OPMASK;
		if (op == FOP_DROP) {
			if (node->key[0])
				fprintf(f, "drop \"%s\"", node->key);
			else
				fputs("drop", f);
			// At the top level no tab follows: a line end keeps the next word apart.
			if (sibling && depth == 0)
				fputc('\n', f);
			continue;
		}
		const bool isDate = (node->flags & FF_DATE) != 0;
		const char *opText = (isDate ? op == FOP_LT : op == FOP_EQ) ? "" : filterOpText[op];
		if (isDate)
			fprintf(f, "date %s\"%s\"", opText, node->text);
		else if (!(node->flags & FF_TEXT))
			fprintf(f, "%s %s%i", node->key, opText, node->value);
		else if (node->flags & FF_QUOTED)
			fprintf(f, "%s %s\"%s\"", node->key, opText, node->text);
		else
			fprintf(f, "%s %s%s", node->key, opText, node->text);
		fputs(" {\n", f);
		SV_DumpNodes(f, node->child, depth + 1);
		fputc('\n', f);
		for (int i = 0; i < depth; i++)
			fputc('\t', f);
		fputc('}', f);
		if (sibling)
			fputc('\n', f);
	}
}

// Writes the tree to a temporary file beside the target and renames it over the target,
// so that the name holds the old rules or the new ones whatever happens meanwhile.
bool SV_WriteFilters(const char *ospath) {
	char tmp[sizeof(sv_filterPath) + 8];
	Com_sprintf(tmp, sizeof(tmp), "%s.tmp", ospath);
	FILE *f = Sys_FOpen(tmp, "wb");
	if (!f) {
		Com_WDPrintf("Could not write filter file '%s'\n", tmp);
		return false;
	}
	SV_DumpNodes(f, sv_filters, 0);
	bool ok = fflush(f) == 0 && !ferror(f) && fsync(fileno(f)) == 0;
	ok = fclose(f) == 0 && ok;
	if (ok)
		ok = rename(tmp, ospath) == 0;
	if (!ok) {
		Com_WDPrintf("Could not write filter file '%s': %s\n", ospath, strerror(errno));
		remove(tmp);
	}
	return ok;
}

// ---- Loading ----------------------------------------------------------------------------------------------

enum loadResult_t { LOAD_OK, LOAD_MISSING, LOAD_BAD };

void SV_ClearFilters(void) {
	SV_FreeNodes(sv_filters);
	sv_filters = nullptr;
	sv_filterNodes = 0;
	sv_filterExpiring = 0;
}

loadResult_t SV_ParseFile(const char *ospath, const char *name) {
	SV_ClearFilters();
	FILE *f = Sys_FOpen(ospath, "rb");
	if (!f)
		return LOAD_MISSING;
	long size = -1;
	if (fseek(f, 0, SEEK_END) == 0)
		size = ftell(f);
	if (size < 0 || size > FILTER_MAX_FILE) {
		fclose(f);
		Com_WDPrintf("Filter file '%s' is larger than %i bytes: ignored\n", name, (int)FILTER_MAX_FILE);
		return LOAD_BAD;
	}
	rewind(f);
	char *text = (char *)Z_Malloc((int)size + 1);
	const size_t got = fread(text, 1, (size_t)size, f);
	fclose(f);
	text[got] = '\0';
	filterParse_t ps = {text, 0, 0};
	COM_BeginParseSession(name);
	bool failed = false;
	filterNode_t *tree = SV_ParseSection(&ps, SECTION_TOP, 0, &failed);
	Z_Free(text);
	if (failed)
		return LOAD_BAD;
	sv_filters = tree;
	sv_filterNodes = ps.nodes;
	sv_filterExpiring = ps.expiring;
	sv_filterRun++;
	sv_filterDate[0] = '\0';
	SV_FilterDate();
	return LOAD_OK;
}

// A plain file name in the game folder: no separators, no "..", no ':', not absolute, and
// an extension the file system lets the engine write.
bool SV_FilterNameAllowed(const char *name) {
	const char *ext = "";
	return !FS_InvalidGameDir(name) && !FS_CheckDirTraversal(name) && !strstr(name, "..") && !strchr(name, ':') &&
	       FS_AllowedExtension(name, false, &ext);
}

bool SV_FileStats(const char *ospath, fileStats_t *st) {
	struct stat s;
	memset(st, 0, sizeof(*st));
	if (stat(ospath, &s) != 0)
		return false;
	*st = {(int64_t)s.st_size, (int64_t)s.st_mtim.tv_sec, (int64_t)s.st_mtim.tv_nsec, (int64_t)s.st_ctim.tv_sec,
	       (int64_t)s.st_ctim.tv_nsec};
	return true;
}

bool SV_StatsUnchanged(const char *ospath) {
	fileStats_t now;
	if (!sv_filterPath[0] || strcmp(ospath, sv_filterPath) || !SV_FileStats(ospath, &now))
		return false;
	return !memcmp(&now, &sv_filterStats, sizeof(now));
}

void SV_RememberFile(const char *ospath) {
	Y_strncpyz(sv_filterPath, ospath, sizeof(sv_filterPath));
	SV_FileStats(ospath, &sv_filterStats);
}

}  // namespace

void SV_ReloadFilters(const char *name, filterNode_t *rule) {
	if (!name)
		name = "";
	const char *ospath = "";
	if (name[0]) {
		const char *whole = nullptr;
		if (SV_FilterNameAllowed(name))
			whole = FS_BuildWholeOSPath(FS_GetHomePath(), FS_GetCurrentGameDir(), name);
		if (!whole || strlen(whole) >= sizeof(sv_filterPath)) {
			Com_WDPrintf("Refusing filter file name '%s': it must be a plain file name in the game folder\n", name);
			SV_FreeNodes(rule);
			SV_ClearFilters();
			sv_filterPath[0] = '\0';
			return;
		}
		ospath = whole;
	}
	char path[sizeof(sv_filterPath)];
	Y_strncpyz(path, ospath, sizeof(path));

	if (path[0] && (sv_filterExpiring || rule)) {
		bool rewrite = true;
		if (!SV_StatsUnchanged(path)) {
			sv_filterPath[0] = '\0';
			const loadResult_t r = SV_ParseFile(path, name);
			if (r == LOAD_BAD) {
				// The file holds rules this server cannot read: it is never overwritten.
				Com_WDPrintf("Filter file '%s' has errors: it is left as it is\n", name);
				SV_FreeNodes(rule);
				return;
			}
			if (r == LOAD_OK)
				SV_RememberFile(path);
		}
		sv_filterRun++;
		if (rule) {
			SV_ClearTags(sv_filters);
			filterNode_t *last = rule;
			while (last->next)
				last = last->next;
			last->next = sv_filters;
			sv_filters = rule;
			if (sv_filterExpiring && SV_TagExpired(sv_filters))
				SV_TagParents(sv_filters);
		} else if (!sv_filterExpiring || !SV_TagExpired(sv_filters)) {
			rewrite = false;
		} else {
			SV_TagParents(sv_filters);
		}
		// The file changes now: it is read back below whatever its stats say.
		if (rewrite && SV_WriteFilters(path))
			sv_filterPath[0] = '\0';
	}

	if (path[0] && SV_StatsUnchanged(path))
		return;
	sv_filterPath[0] = '\0';
	if (!path[0]) {
		SV_ClearFilters();
		return;
	}
	if (SV_ParseFile(path, name) == LOAD_OK) {
		Com_Printf("...%i filter nodes loaded from '%s'\n", sv_filterNodes, name);
		SV_RememberFile(path);
	}
}

void SV_LoadFilters(const char *name) {
	SV_ReloadFilters(name, nullptr);
}

const char *SV_RunFilters(const char *userinfo, const netadr_t *from) {
	if (!from || from->type == NA_BAD || from->type == NA_BOT || from->type == NA_LOOPBACK)
		return "";
	if (!sv_filters)
		return "";
	Info_Tokenize(userinfo);
	sv_filterNameBuilt = false;
	sv_filterReason[0] = '\0';
	sv_filterRun++;
	if (SV_WalkNodes(sv_filters) != EVAL_DROP)
		return "";
	return sv_filterReason[0] ? sv_filterReason : "Banned.";
}

// ---- Rules as text, for the commands and the fuzz target -----------------------------------------------

filterNode_t *SV_ParseFilterText(const char *text, const char *source, bool *failed) {
	filterParse_t ps = {text, 0, 0};
	COM_BeginParseSession(source);
	*failed = false;
	return SV_ParseSection(&ps, SECTION_TOP, 0, failed);
}

void SV_FreeFilterNodes(filterNode_t *tree) {
	SV_FreeNodes(tree);
}

void SV_DumpFilterNodes(FILE *f, const filterNode_t *tree) {
	SV_DumpNodes(f, tree, 0);
}

// ---- Operator commands ----------------------------------------------------------------------------------

// The rule text parsed for a command; null when it failed or is refused (both told).
static filterNode_t *SV_ParseCommandRule(const char *text) {
	bool failed;
	filterNode_t *rule = SV_ParseFilterText(text, "command", &failed);
	if (failed || !rule)
		return nullptr;
	for (const filterNode_t *n = rule; n; n = n->next) {
		if ((n->flags & FF_OPMASK) == FOP_DROP) {
			Com_WPrintf("Standalone \"drop\" nodes is not allowed!\n");
			SV_FreeNodes(rule);
			return nullptr;
		}
	}
	return rule;
}

static bool SV_FilterEnabled(void) {
	if (Cvar_VariableString("sv_filter")[0])
		return true;
	Com_Printf("Filter system is not enabled.\n");
	SV_ReloadFilters("", nullptr);
	return false;
}

// "+<n>[h|d|w|m]" from now into out ("date \"...\""); false after a warning.
static bool SV_DurationDate(const char *arg, char *out, int outSize) {
	const char *s = arg + 1;
	if (*s < '1' || *s > '9') {
		Com_WPrintf("expecting integer value for duration\n");
		return false;
	}
	int64_t n = 0;
	int digits = 0;
	// Digits past the seventh are only counted: the value would overflow long before the
	// check below refuses it.
	for (; *s >= '0' && *s <= '9'; s++, digits++)
		if (digits < 7)
			n = n * 10 + (*s - '0');
	// Beyond a million units the date leaves any calendar a ban could mean.
	if (digits > 6) {
		Com_WPrintf("expecting integer value for duration\n");
		return false;
	}
	filterTime_t t = SV_FilterNow();
	switch (*s) {
	case '\0': Y_AddTime(&t, n); break;
	case 'h': Y_AddTime(&t, n * 60); break;
	case 'd': Y_AddTime(&t, n * 60 * 24); break;
	case 'w': Y_AddTime(&t, n * 60 * 24 * 7); break;
	case 'm': Y_AddMonths(&t, (int)n); break;
	default: Com_WPrintf("Unsupported date suffix '%c'\n", *s); return false;
	}
	char date[32];
	SV_FormatDate(date, sizeof(date), t);
	Com_sprintf(out, outSize, "date \"%s\"", date);
	return true;
}

void SV_AddFilter_f(void) {
	if (!SV_FilterEnabled())
		return;
	if (Cmd_Argc() < 2) {
		Cmd_PrintUsage(Cmd_Argv(0), "<id> [key1] [key2] ... [keyN] [date +<duration[h|d|w|m]>|<date> ] [reason <text>]",
		               "Adds raw filter command string.");
		Com_Printf("^YDefault key is \"ip\"\nDefault duration unit is minutes, h(ours), d(ays), w(eeks), m(onths) "
		           "suffixes can also be specified.\n");
		return;
	}
	client_t *cl = SV_GetPlayerByHandle();
	if (!cl) {
		Com_Printf("Unknown client '%s'\n", Cmd_Argv(1));
		return;
	}
	Info_Tokenize(cl->userinfo);
	char keys[MAX_STRING_CHARS] = "";
	char datePart[MAX_STRING_CHARS] = "";  // a given date is taken whole, however long
	char reason[MAX_STRING_CHARS] = "";
	for (int i = 2; i < Cmd_Argc(); i++) {
		const char *arg = Cmd_Argv(i);
		if (!Y_stricmp(arg, "reason")) {
			if (++i >= Cmd_Argc()) {
				Com_WPrintf("Missing reason value\n");
				return;
			}
			Y_strncpyz(reason, Cmd_Argv(i), sizeof(reason));
		} else if (!Y_stricmp(arg, "date")) {
			if (++i >= Cmd_Argc()) {
				Com_WPrintf("Missing date value\n");
				return;
			}
			const char *value = Cmd_Argv(i);
			char part[MAX_STRING_CHARS];
			if (value[0] == '+') {
				if (!SV_DurationDate(value, part, sizeof(part)))
					return;
			} else {
				Com_sprintf(part, sizeof(part), "date \"%s\"", value);
			}
			Y_strncpyz(datePart, part, sizeof(datePart));
		} else {
			const char *v = Info_ValueForKeyToken(arg);
			if (v[0])
				Y_strcat(keys, sizeof(keys), va(" %s \"%s\"", arg, v));
		}
	}
	if (!keys[0])
		Com_sprintf(keys, sizeof(keys), " ip \"%s\"", Info_ValueForKeyToken("ip"));
	char rule[MAX_STRING_CHARS * 2];
	Com_sprintf(rule, sizeof(rule), "%s%s%s drop%s%s%s", keys, datePart[0] ? " " : "", datePart,
	            reason[0] ? " \"" : "", reason, reason[0] ? "\"" : "");
	Com_DPrintf("bancmd: `%s`\n", rule);
	filterNode_t *node = SV_ParseCommandRule(rule);
	if (!node)
		return;
	SV_ReloadFilters(Cvar_VariableString("sv_filter"), node);
	SV_DropClient(cl, reason[0] ? reason : "Banned.");
}

void SV_AddFilterCmd_f(void) {
	if (!SV_FilterEnabled())
		return;
	if (Cmd_Argc() < 2) {
		Cmd_PrintUsage(Cmd_Argv(0), "<filter format string>", "Parses raw filter command string.");
		return;
	}
	// The raw text after the command's name: quotes matter to the rule language.
	const char *s = Cmd_Cmd();
	while (*s == ' ' || *s == '\t')
		s++;
	while (*s && *s != ' ' && *s != '\t')
		s++;
	filterNode_t *node = SV_ParseCommandRule(s);
	if (!node)
		return;
	SV_ReloadFilters(Cvar_VariableString("sv_filter"), node);
}

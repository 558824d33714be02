// Fuzzes the client filters' rule parser and the IPv4 country table's checks. The first
// byte picks the reader. Rules: the text is parsed from a heap block of exactly its bytes
// and the terminator, so that any read past it is an AddressSanitizer report; a text that
// parses is written in the file's format, and that must parse again to the same tree and
// be written the same way. Country table: the bytes (cut to whole entries) are checked and
// installed as the server would, then looked up.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "fuzz_support.h"
#include "server/server.h"
#include "server/sv_country.h"
#include "server/sv_filter.h"

namespace {

void Setup() {
	LF_FuzzEngineInit();
	static char sink[65536];
	Com_BeginRedirect(sink, sizeof(sink), [](const char *) {});
}

// Every field of every node, for comparing trees.
void Describe(const filterNode_t *n, std::string &out) {
	for (; n; n = n->next) {
		out += '[';
		out += n->key;
		out += '|';
		out += n->text ? n->text : "#" + std::to_string(n->value);
		out += '|' + std::to_string(n->flags) + '|' + std::to_string(n->more) + '{';
		Describe(n->child, out);
		out += "}]";
	}
}

std::string Dump(const filterNode_t *tree) {
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	if (!f)
		abort();
	SV_DumpFilterNodes(f, tree);
	fclose(f);
	std::string s(buf, len);
	free(buf);
	return s;
}

void FuzzRules(const uint8_t *data, size_t size) {
	char *text = (char *)malloc(size + 1);
	memcpy(text, data, size);
	text[size] = '\0';
	bool failed = false;
	filterNode_t *first = SV_ParseFilterText(text, "fuzz", &failed);
	free(text);
	if (failed)
		return;
	const std::string written = Dump(first);
	filterNode_t *second = SV_ParseFilterText(written.c_str(), "fuzz", &failed);
	if (failed) {
		fprintf(stderr, "the written rules do not parse:\n%s\n", written.c_str());
		abort();
	}
	std::string a, b;
	Describe(first, a);
	Describe(second, b);
	if (a != b || Dump(second) != written) {
		fprintf(stderr, "the written rules read back differently:\n%s\n%s\n%s\n", written.c_str(), a.c_str(),
		        b.c_str());
		abort();
	}
	SV_FreeFilterNodes(first);
	SV_FreeFilterNodes(second);
}

void FuzzTable(const uint8_t *data, size_t size) {
	const int entries = (int)(size / 10);
	if (!entries)
		return;
	void *block = Z_Malloc(entries * 10);
	memcpy(block, data, (size_t)entries * 10);
	if (SV_InstallIP4DB(block, entries * 10)) {
		// Addresses at the entries' edges and between them.
		for (int i = 0; i < entries && i < 64; i++) {
			uint32_t first;
			memcpy(&first, data + 8 * i, 4);
			first = __builtin_bswap32(first);
			SV_LookupIP4DB(first);
			SV_LookupIP4DB(first - 1);
			SV_LookupIP4DB(first + 1);
		}
	}
	SV_FreeIP4DB();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready = false;
	if (!ready) {
		Setup();
		ready = true;
	}
	if (size < 1)
		return 0;
	com_recoveryPointSet = true;
	if (setjmp(abortframe))
		return 0;  // a drop error unwound here
	if (data[0] & 1)
		FuzzTable(data + 1, size - 1);
	else
		FuzzRules(data + 1, size - 1);
	com_recoveryPointSet = false;
	return 0;
}

// Fuzz target for the text tokenizers: runs COM_ParseExt (with and without line breaks),
// COM_ParseComplex and COM_Compress over arbitrary bytes, then the brace skipper and the
// matrix reader, whose drop errors unwind to a local recovery point as in the engine.
// Checks that tokens stay within their 1023 characters, that pointers never move past
// the terminator and that compression never grows the text.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared/y_shared.h"
#include "shared_stubs.h"

namespace {

void Check(bool ok) {
	if (!ok)
		abort();
}

void RunParseExt(const char *text, const char *end, bool allowLineBreaks) {
	const char *p = text;
	// Each call consumes at least one byte or ends, so the length bounds the calls.
	for (size_t i = 0; p && i <= static_cast<size_t>(end - text) + 1; i++) {
		const char *t = COM_ParseExt(&p, allowLineBreaks);
		Check(strlen(t) < MAX_TOKEN_CHARS);
		Check(!p || (p >= text && p <= end));
	}
	Check(p == nullptr);
}

void RunParseComplex(const char *text, const char *end, bool allowLineBreaks) {
	const char *p = text;
	for (size_t i = 0; i <= static_cast<size_t>(end - text) + 1; i++) {
		const char *t = COM_ParseComplex(&p, allowLineBreaks);
		Check(strlen(t) < MAX_TOKEN_CHARS);
		Check(p >= text && p <= end);
		if (com_tokentype == TOKEN_END)
			return;
	}
	abort();  // the end was never reached
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::vector<char> text(data, data + size);
	text.push_back('\0');
	const char *begin = text.data();
	const char *end = begin + strlen(begin);

	COM_BeginParseSession("fuzz");
	RunParseExt(begin, end, true);
	RunParseExt(begin, end, false);
	RunParseComplex(begin, end, true);
	RunParseComplex(begin, end, false);

	// Drop errors unwind here; only trivially destructible state lives between the
	// setjmp and the calls.
	jmp_buf jb;
	lftest::errorJump = &jb;
	if (setjmp(jb) == 0) {
		const char *p = begin;
		(void)SkipBracedSection(&p, 0);
		p = begin;
		float m[8];
		Parse2DMatrix(&p, 2, 4, m);
	}
	lftest::errorJump = nullptr;

	std::vector<char> copy(text);
	size_t before = strlen(copy.data());
	int after = COM_Compress(copy.data());
	Check(after >= 0 && static_cast<size_t>(after) <= before);
	Check(strlen(copy.data()) == static_cast<size_t>(after));
	return 0;
}

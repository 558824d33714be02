/*
 * Backs the lexer and precompiler tests with an import table that works in memory, and turns token
 * streams into text that can be compared. A test calls Install first and fills fx.files
 * afterwards, since Install empties fx. File requests then run through Open, Read and Close on the
 * handle slots, while prints, requested names and the block count gather in fx for the test to
 * check.
 */
#include "script_fixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "botlib/be_interface.h"

namespace sctest {

Files fx;

namespace {

struct OpenFile {
	std::string text;
	size_t pos = 0;
	bool used = false;
};
// Slot 0 is never handed out because Open reports handle 0 on failure, so 15 files can be open at
// once.
std::vector<OpenFile> handles(16);

void Print(int type, const char *fmt, ...) {
	char text[2048];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	fx.printed += type == PRT_ERROR ? "E:" : type == PRT_WARNING ? "W:" : "M:";
	fx.printed += text;
}

void *GetMem(int size) {
	fx.liveBlocks++;
	return malloc(size);
}

void FreeMem(void *p) {
	fx.liveBlocks--;
	free(p);
}

int Open(const char *name, fileHandle_t *f, fsMode_t mode) {
	*f = 0;
	// Recorded before the lookup, so misses and requests in other modes are listed too.
	fx.opened.push_back(name);
	auto it = fx.files.find(name);
	if (mode != FS_READ || it == fx.files.end())
		return -1;
	for (size_t i = 1; i < handles.size(); i++) {
		if (!handles[i].used) {
			handles[i] = OpenFile{it->second, 0, true};
			*f = (fileHandle_t)i;
			return (int)it->second.size();
		}
	}
	return -1;
}

int Read(void *buffer, int len, fileHandle_t f) {
	OpenFile &h = handles.at(f);
	// Clamped to what is left: a 10-byte text read 8 bytes at a time gives 8, then 2, then 0.
	const size_t n = std::min((size_t)len, h.text.size() - h.pos);
	memcpy(buffer, h.text.data() + h.pos, n);
	h.pos += n;
	return (int)n;
}

void Close(fileHandle_t f) {
	handles.at(f).used = false;
}

std::string Bits(int subtype) {
	std::string s;
	const struct {
		int bit;
		const char *name;
	} names[] = {{NUMBER_DECIMAL, "dec"}, {NUMBER_HEX, "hex"},     {NUMBER_OCTAL, "oct"},
	             {NUMBER_BINARY, "bin"},  {NUMBER_FLOAT, "float"}, {NUMBER_INTEGER, "int"},
	             {NUMBER_LONG, "long"},   {NUMBER_UNSIGNED, "u"}};
	// Names come out in table order, so the expected strings in tests must use that order.
	for (const auto &n : names) {
		if (subtype & n.bit) {
			if (!s.empty())
				s += ",";
			s += n.name;
		}
	}
	return s;
}

}  // namespace

botlib_import_t Import() {
	botlib_import_t imp{};
	imp.Print = Print;
	imp.GetMemory = GetMem;
	imp.FreeMemory = FreeMem;
	imp.FS_FOpenFile = Open;
	imp.FS_Read = Read;
	imp.FS_FCloseFile = Close;
	return imp;
}

void Install() {
	botimport = Import();
	fx = Files{};
	// Resetting fx does not touch the handle slots, so those an earlier test left open are
	// released here.
	for (auto &h : handles)
		h.used = false;
	PS_SetBaseFolder("");
}

std::string Describe(const token_t &t) {
	char buf[2 * MAX_TOKEN + 64];
	switch (t.type) {
	case TOKEN_STRING:
	case TOKEN_LITERAL:
		return t.text;
	case TOKEN_NAME:
		return std::string("W:") + t.text;
	case TOKEN_PUNCTUATION:
		snprintf(buf, sizeof(buf), "P%d:%s", t.subtype, t.text);
		return buf;
	case TOKEN_NUMBER:
		// The float flag alone picks the value printed, whatever base bits are set beside it.
		if (t.subtype & NUMBER_FLOAT)
			snprintf(buf, sizeof(buf), "N:%s/%s=%g", t.text, Bits(t.subtype).c_str(), t.floatValue);
		else
			snprintf(buf, sizeof(buf), "N:%s/%s=%u", t.text, Bits(t.subtype).c_str(), t.intValue);
		return buf;
	default:
		return std::string("R:") + t.text;
	}
}

std::string LexAll(script_t *script) {
	std::string out;
	token_t token;
	// Bounded so that a lexer that stops moving fails the test instead of hanging it.
	for (int i = 0; i < 100000 && PS_ReadToken(script, &token); i++) {
		if (!out.empty())
			out += " ";
		out += Describe(token);
	}
	return out;
}

std::string ReadAll(source_t *source) {
	std::string out;
	token_t token;
	for (int i = 0; i < 100000 && PC_ReadToken(source, &token); i++) {
		if (!out.empty())
			out += " ";
		out += token.text;
	}
	return out;
}

}  // namespace sctest

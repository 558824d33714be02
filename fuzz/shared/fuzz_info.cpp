// Fuzz target of the Info string helpers, which read strings from packets: the input is
// split into an info string, a key and a value; every reader runs over the string, a set
// and a removal run on it in an ordinary and a big buffer, and the result must stay
// terminated and inside its buffer, with a successful set readable back.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/y_shared.h"
#include "shared_stubs.h"

static void Check(bool ok) {
	if (!ok)
		abort();
}

static void RunOn(const std::string &info, const std::string &key, const std::string &value, int size) {
	std::vector<char> buf(size);
	size_t n = info.size() < (size_t)size - 1 ? info.size() : (size_t)size - 1;
	memcpy(buf.data(), info.data(), n);
	buf[n] = '\0';

	static char k[BIG_INFO_STRING], v[BIG_INFO_STRING];
	const char *s = buf.data();
	int pairs = 0;
	while (pairs++ <= size) {  // each step moves on, so this ends long before
		const char *next = Info_NextPair(s, k, v);
		Check(strlen(k) < sizeof(k) && strlen(v) < sizeof(v));
		if (!k[0])
			break;
		Check(next > s);
		s = next;
	}

	Info_ValueForKey(buf.data(), key.c_str());
	Info_Tokenize(buf.data());
	Info_ValueForKeyToken(key.c_str());
	Info_Validate(buf.data());

	bool ok = Info_SetValueForKey_s(buf.data(), size, key.c_str(), value.c_str());
	Check(strnlen(buf.data(), size) < (size_t)size);
	if (ok && !value.empty())
		Check(value == Info_ValueForKey(buf.data(), key.c_str()));
	if (ok)
		Check(Info_ValidateKeyValue(key.c_str()) && Info_ValidateKeyValue(value.c_str()));

	int before = (int)strlen(buf.data());
	int removed = Info_RemoveKey(buf.data(), key.c_str());
	Check(removed >= 0 && removed <= before && (int)strlen(buf.data()) == before - removed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	// Fields separated by NUL bytes: info, key, value.
	std::string fields[3];
	int f = 0;
	for (size_t i = 0; i < size && f < 3; i++) {
		if (data[i] == 0)
			f++;
		else
			fields[f] += (char)data[i];
	}
	jmp_buf jb;
	lftest::errorJump = &jb;
	if (setjmp(jb) == 0) {
		RunOn(fields[0], fields[1], fields[2], MAX_INFO_STRING);
		RunOn(fields[0], fields[1], fields[2], BIG_INFO_STRING);
	} else {
		// The only error these helpers raise is the drop for an oversize value, which a
		// string inside these buffers cannot hold.
		abort();
	}
	lftest::errorJump = nullptr;
	lftest::printed.clear();
	return 0;
}

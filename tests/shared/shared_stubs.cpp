// The printing and error entry points for tests of the shared helpers alone.
#include "shared_stubs.h"

#include <sys/random.h>

#include <cstdio>
#include <cstdlib>

#include "shared/y_shared.h"

namespace lftest {
std::string printed;
int errorLevel = -1;
std::string errorText;
jmp_buf *errorJump = nullptr;

static bool SystemRandomBytes(unsigned char *out, int len) {
	return getrandom(out, (size_t)len, 0) == (ssize_t)len;
}
bool (*randomBytes)(unsigned char *out, int len) = SystemRandomBytes;
}  // namespace lftest

// The platform's random source, as the programs link it.
bool Sys_RandomBytes(byte *string, int len) {
	return lftest::randomBytes(string, len);
}

void Com_Printf(const char *fmt, ...) {
	char buf[8192];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	lftest::printed += buf;
}

void Com_Error(int level, const char *fmt, ...) {
	char buf[8192];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	lftest::errorLevel = level;
	lftest::errorText = buf;
	if (lftest::errorJump)
		longjmp(*lftest::errorJump, 1);
	fprintf(stderr, "unexpected Com_Error(%d): %s\n", level, buf);
	abort();
}

// The journal replay's reader over arbitrary bytes: records are read one after another as
// a replay would, every event's data is checked, handed to the event loop's consumers'
// expectations (a console text must be a terminated string) and released.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/events.h"
#include "fuzz_support.h"

namespace {

struct Source {
	const uint8_t *data;
	size_t size;
	size_t pos;
};

int ReadSource(void *context, void *buffer, int len) {
	Source *src = (Source *)context;
	size_t n = src->size - src->pos;
	if ((size_t)len < n)
		n = (size_t)len;
	memcpy(buffer, src->data + src->pos, n);
	src->pos += n;
	return (int)n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	LF_FuzzEngineInit();
	Source src = {data, size, 0};
	for (;;) {
		sysEvent_t ev;
		if (Com_JournalReadEvent(ReadSource, &src, &ev))
			break;
		if (ev.evType == SE_CONSOLE && strlen((const char *)ev.evPtr) >= (size_t)ev.evPtrLength)
			__builtin_trap();
		if (ev.evPtr)
			Z_Free(ev.evPtr);
	}
	return 0;
}

// tr_public.h: the two function tables between the client and a renderer library, handed
// over by the library's only entry GetRefAPI. Until the renderer is built, only the slots
// the library's own printing and errors use carry their types; the others keep their
// places in the tables so that the order and the counts already hold.
#pragma once

#include "shared/y_shared.h"

constexpr int REF_API_VERSION = 8;
constexpr int REF_IMPORT_SLOTS = 56;
constexpr int REF_EXPORT_SLOTS = 39;

typedef void (*refSlot_t)(void);

struct refimport_t {
	void (*Printf)(int printLevel, const char *fmt, ...) LF_PRINTF(2, 3);  // slot 0
	void (*Error)(int errorLevel, const char *fmt, ...) LF_PRINTF(2, 3);  // slot 1: never returns
	refSlot_t slots[REF_IMPORT_SLOTS - 2];
};
static_assert(sizeof(refimport_t) == REF_IMPORT_SLOTS * sizeof(void *));

struct refexport_t {
	void (*Shutdown)(int code);  // slot 0: 0 map change, 1 video restart, 2 quit
	refSlot_t slots[REF_EXPORT_SLOTS - 1];
};
static_assert(sizeof(refexport_t) == REF_EXPORT_SLOTS * sizeof(void *));

typedef refexport_t *(*GetRefAPI_t)(int apiVersion, refimport_t *rimp);

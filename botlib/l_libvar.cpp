// l_libvar.cpp: library variables as a singly linked list of zone blocks (record, name and
// string are three blocks). The list is short (a few dozen settings), so a linear search is
// all it needs.
#include "botlib/l_libvar.h"

#include <cstring>

#include "botlib/l_memory.h"
#include "shared/y_shared.h"

libvar_t *libvarlist = nullptr;

namespace {

char *LibVarCopyString(const char *text) {
	const size_t len = strlen(text);
	char *copy = (char *)GetMemory((unsigned int)len + 1);
	if (copy)
		memcpy(copy, text, len + 1);
	return copy;
}

libvar_t *LibVarAlloc(const char *var_name) {
	libvar_t *v = (libvar_t *)GetClearedMemory(sizeof(libvar_t));
	if (!v)
		return nullptr;
	v->name = LibVarCopyString(var_name);
	if (!v->name) {
		FreeMemory(v);
		return nullptr;
	}
	v->next = libvarlist;
	libvarlist = v;
	return v;
}

void LibVarDeAlloc(libvar_t *v) {
	if (v->string)
		FreeMemory(v->string);
	FreeMemory(v->name);
	FreeMemory(v);
}

// Stores a copy of value as the variable's string; on a failed copy the variable keeps
// the empty text rather than a dangling or missing string.
void LibVarStore(libvar_t *v, const char *value) {
	if (v->string)
		FreeMemory(v->string);
	v->string = LibVarCopyString(value ? value : "");
	v->value = v->string ? LibVarStringValue(v->string) : 0;
	v->modified = 1;
}

const char *LibVarText(const libvar_t *v) {
	return v && v->string ? v->string : "";
}

}  // namespace

float LibVarStringValue(const char *string) {
	float value = 0;
	bool dotfound = false;
	float divisor = 10;
	for (; *string; string++) {
		const char c = *string;
		if (c >= '0' && c <= '9') {
			if (!dotfound) {
				value = (float)((double)value * 10.0 + (double)(c - '0'));
			} else {
				value += (float)(c - '0') / divisor;
				divisor *= 10;
			}
		} else if (c == '.' && !dotfound) {
			dotfound = true;
		} else {
			return 0;
		}
	}
	return value;
}

libvar_t *LibVarGet(const char *var_name) {
	if (!var_name)
		return nullptr;
	for (libvar_t *v = libvarlist; v; v = v->next)
		if (!Y_stricmp(v->name, var_name))
			return v;
	return nullptr;
}

const char *LibVarGetString(const char *var_name) {
	return LibVarText(LibVarGet(var_name));
}

float LibVarGetValue(const char *var_name) {
	const libvar_t *v = LibVarGet(var_name);
	return v ? v->value : 0;
}

libvar_t *LibVar(const char *var_name, const char *value) {
	if (!var_name)
		return nullptr;
	libvar_t *v = LibVarGet(var_name);
	if (v)
		return v;
	v = LibVarAlloc(var_name);
	if (v)
		LibVarStore(v, value);
	return v;
}

const char *LibVarString(const char *var_name, const char *value) {
	return LibVarText(LibVar(var_name, value));
}

float LibVarValue(const char *var_name, const char *value) {
	const libvar_t *v = LibVar(var_name, value);
	return v ? v->value : 0;
}

void LibVarSet(const char *var_name, const char *value) {
	if (!var_name)
		return;
	libvar_t *v = LibVarGet(var_name);
	if (!v)
		v = LibVarAlloc(var_name);
	if (v)
		LibVarStore(v, value);
}

int LibVarChanged(const char *var_name) {
	const libvar_t *v = LibVarGet(var_name);
	return v ? v->modified : 0;
}

void LibVarSetNotModified(const char *var_name) {
	libvar_t *v = LibVarGet(var_name);
	if (v)
		v->modified = 0;
}

void LibVarDeAllocAll(void) {
	while (libvarlist) {
		libvar_t *v = libvarlist;
		libvarlist = v->next;
		LibVarDeAlloc(v);
	}
}

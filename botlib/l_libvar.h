// l_libvar.h: the bot library's own store of named settings (library variables), set by the
// server through the export table and read by the navigation and AI code. Names compare
// without regard to case; values are plain unsigned decimal numbers (anything else is 0).
#pragma once

struct libvar_t {
	char *name;
	char *string;
	int modified;  // 1 after creation and every set; cleared only by LibVarSetNotModified
	float value;
	libvar_t *next;
};

extern libvar_t *libvarlist;  // most recently created first

// The variable, or null; first match in list order.
libvar_t *LibVarGet(const char *var_name);
// The existing variable unchanged, or a new one with the default; null only when memory
// runs out.
libvar_t *LibVar(const char *var_name, const char *value);
// String and value of the variable LibVar gives ("" and 0 when memory runs out).
const char *LibVarString(const char *var_name, const char *value);
float LibVarValue(const char *var_name, const char *value);
// String ("") and value (0) without creating anything.
const char *LibVarGetString(const char *var_name);
float LibVarGetValue(const char *var_name);
// Creates when missing, stores a copy of the value, sets modified.
void LibVarSet(const char *var_name, const char *value);
int LibVarChanged(const char *var_name);
void LibVarSetNotModified(const char *var_name);
// Frees every variable and empties the list.
void LibVarDeAllocAll(void);
// The numeric value of a text: digits, at most one dot; anything else gives 0.
float LibVarStringValue(const char *string);

// y_info.h: Info strings, "\key\value" pairs in ordinary and big buffers (y_info.cpp).
//
// Keys compare without regard to the case of A to Z; keys and values set through
// Info_SetValueForKey_s never hold '\', '"' or ';'. Readers accept a missing leading
// backslash. The callers pass the buffer size: MAX_INFO_STRING for ordinary strings,
// BIG_INFO_STRING for the system info.
#pragma once

// The value of the first pair whose key matches, or "". The result lives in one of two
// static buffers used in turn: it stays valid until the second call after this one.
// A value longer than BIG_INFO_STRING - 1 characters is a drop error.
const char *Info_ValueForKey(const char *s, const char *key);

// Removes the first pair whose key matches, with its leading backslash; returns the
// number of characters removed (0 when the key is not there).
int Info_RemoveKey(char *s, const char *key);

// Reads the pair at the cursor into key and value and returns the cursor after it (at the
// backslash before the next pair, or at the end); an empty key means the end. Each output
// must hold the longest key or value of the string, or BIG_INFO_STRING bytes: longer
// elements are cut to BIG_INFO_STRING - 1 characters.
const char *Info_NextPair(const char *s, char *key, char *value);

bool Info_Validate(const char *s);          // no '"' and no ';'
bool Info_ValidateKeyValue(const char *s);  // no '"', no ';' and no '\'

// Sets key to value in the string s held in a buffer of slength bytes; a NULL or empty
// value removes the key (every pair of it, should the string hold it twice). A changed
// key moves to the end. False, with a printed warning,
// when the string is already oversize, the key or value is invalid, or the new pair does
// not fit (the old pair is then already gone).
bool Info_SetValueForKey_s(char *s, int slength, const char *key, const char *value);

// Splits s once into static key and value tables, for many lookups of one string (at
// most MAX_INFO_STRING - 1 characters are looked at); Info_ValueForKeyToken then finds
// the value of the first matching key (as Y_stricmp compares), or "".
void Info_Tokenize(const char *s);
const char *Info_ValueForKeyToken(const char *key);

// l_struct.h: the structure reader and writer. A field table describes a plain record
// (name, offset, type with flags, array size, bounds, sub-structure); ReadStructure fills
// the record from a braced list of named fields read through a precompiler source, checking
// every value against its field, and WriteStructure writes a record back in the same form.
#pragma once

#include <cstdio>

#include "botlib/l_precomp.h"

constexpr int MAX_STRINGFIELD = 80;  // a string field's bytes with the terminator

// Field types (low 8 bits) and flags.
enum : int {
	FIELD_CHAR = 1,
	FIELD_INT = 2,
	FIELD_FLOAT = 3,
	FIELD_STRING = 4,
	FIELD_STRUCT = 6,
	FIELD_ARRAY = 0x100,
	FIELD_BOUNDED = 0x200,
	FIELD_UNSIGNED = 0x400,
	FIELD_TYPE = 0xFF,
};

struct structdef_t;

struct fielddef_t {
	const char *name;  // null ends a table; compared exactly
	int offset;
	int type;
	int maxArray;
	float floatMin, floatMax;
	structdef_t *subStruct;
};

struct structdef_t {
	int size;
	fielddef_t *fields;
};

// 1 when the whole braced list was read; 0 after an error (fields read before stay set).
int ReadStructure(source_t *source, structdef_t *def, char *structure);
// 1 when everything was written; 0 when a write to the file failed.
int WriteStructure(FILE *fp, structdef_t *def, char *structure);
int WriteStructWithIndent(FILE *fp, structdef_t *def, char *structure, int indent);
int WriteIndent(FILE *fp, int indent);
int WriteFloat(FILE *fp, float value);
fielddef_t *FindField(fielddef_t *defs, const char *name);
int ReadNumber(source_t *source, fielddef_t *fd, void *p);
int ReadChar(source_t *source, fielddef_t *fd, void *p);
int ReadString(source_t *source, fielddef_t *fd, void *p);

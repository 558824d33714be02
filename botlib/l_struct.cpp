// l_struct.cpp: reading a record from a braced list of named fields, and writing it back.
// Values are stored with memcpy, so a field table may place its fields at any offset.
#include "botlib/l_struct.h"

#include <algorithm>

// Moves plain records between text and memory by walking a field table that ends at a null name.
// Reading goes from ReadStructure through FindField to ReadChar, ReadNumber or ReadString, which
// take tokens from the shared source and store at the address they are given. Writing walks the
// same table in table order, while reading accepts the fields in whatever order the text has them.
// Sub-structures recurse in both directions. Each function returns 0 on failure, and callers pass
// that straight up, so the first error ends the whole operation.
fielddef_t *FindField(fielddef_t *defs, const char *name) {
	for (int i = 0; defs[i].name; i++)
		if (!strcmp(defs[i].name, name))
			return &defs[i];
	return nullptr;
}

// Takes an optional minus sign and one number token. The value is checked before the memcpy, so a
// rejected value leaves the field as it was.
int ReadNumber(source_t *source, fielddef_t *fd, void *p) {
	token_t token;
	if (!PC_ExpectAnyToken(source, &token))
		return 0;
	bool negative = false;
	if (token.type == TOKEN_PUNCTUATION) {
		if (fd->type & FIELD_UNSIGNED) {
			SourceError(source, "expected unsigned value, found %s", token.text);
			return 0;
		}
		if (strcmp(token.text, "-")) {
			SourceError(source, "unexpected punctuation %s", token.text);
			return 0;
		}
		negative = true;
		if (!PC_ExpectAnyToken(source, &token))
			return 0;
	}
	if (token.type != TOKEN_NUMBER) {
		SourceError(source, "expected number, found %s", token.text);
		return 0;
	}
	const int type = fd->type & FIELD_TYPE;
	// A number with a fraction is accepted for float fields only. The reverse is allowed: a whole
	// number such as 5 reaches the FIELD_FLOAT branch further down and is stored as 5.0f.
	if (token.subtype & NUMBER_FLOAT) {
		if (type != FIELD_FLOAT) {
			SourceError(source, "unexpected float");
			return 0;
		}
		float value = negative ? -token.floatValue : token.floatValue;
		if (fd->type & FIELD_BOUNDED) {
			if ((double)value < (double)fd->floatMin || (double)value > (double)fd->floatMax) {
				SourceError(source, "float out of range [%f, %f]", fd->floatMin, fd->floatMax);
				return 0;
			}
		}
		memcpy(p, &value, sizeof(value));
		return 1;
	}
	long intval = (int)token.intValue;
	if (negative)
		intval = -intval;
	// FIELD_INT fills a whole int in the record but takes only 16-bit values: -32768 to 32767, or
	// 0 to 65535 with FIELD_UNSIGNED.
	if (type == FIELD_CHAR || type == FIELD_INT) {
		long intmin, intmax;
		if (type == FIELD_CHAR) {
			intmin = fd->type & FIELD_UNSIGNED ? 0 : -128;
			intmax = fd->type & FIELD_UNSIGNED ? 255 : 127;
		} else {
			intmin = fd->type & FIELD_UNSIGNED ? 0 : -32768;
			intmax = fd->type & FIELD_UNSIGNED ? 65535 : 32767;
		}
		// The table's bounds can narrow the type's range but not widen it. A signed char field
		// bounded to [-1000, 100] gets intmin = max(-128, -1000) = -128 and intmax = min(127, 100)
		// = 100.
		if (fd->type & FIELD_BOUNDED) {
			// Within the type's range first, so that the truncation cannot overflow.
			intmin = (long)std::max((float)intmin, std::min(fd->floatMin, (float)intmax));
			intmax = (long)std::min((float)intmax, std::max(fd->floatMax, (float)intmin));
		}
		if (intval < intmin || intval > intmax) {
			SourceError(source, "value %ld out of range [%ld, %ld]", intval, intmin, intmax);
			return 0;
		}
		if (type == FIELD_CHAR) {
			const char c = (char)intval;
			memcpy(p, &c, 1);
		} else {
			const int v = (int)intval;
			memcpy(p, &v, sizeof(v));
		}
		return 1;
	}
	if (type == FIELD_FLOAT) {
		if (fd->type & FIELD_BOUNDED) {
			if ((float)intval < fd->floatMin || (float)intval > fd->floatMax) {
				SourceError(source, "value %ld out of range [%f, %f]", intval, fd->floatMin, fd->floatMax);
				return 0;
			}
		}
		const float v = (float)intval;
		memcpy(p, &v, sizeof(v));
	}
	return 1;
}

int ReadChar(source_t *source, fielddef_t *fd, void *p) {
	token_t token;
	if (!PC_ExpectAnyToken(source, &token))
		return 0;
	// A quoted character is stored as its byte without a look at the field's bounds. Other tokens
	// go back to the source, so that ReadNumber sees the number from its first token, a minus sign
	// included.
	if (token.type == TOKEN_LITERAL) {
		StripSingleQuotes(token.text);
		memcpy(p, token.text, 1);
		return 1;
	}
	PC_UnreadLastToken(source);
	return ReadNumber(source, fd, p);
}

int ReadString(source_t *source, fielddef_t *fd, void *p) {
	token_t token;
	if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token))
		return 0;
	StripDoubleQuotes(token.text);
	char *out = (char *)p;
	// The field must have room for MAX_STRINGFIELD bytes, as strncpy fills the rest of a short
	// string with zeros. It adds no terminator when the text is too long, so the last byte is set
	// by hand; text beyond 79 characters is cut without an error.
	strncpy(out, token.text, MAX_STRINGFIELD - 1);
	out[MAX_STRINGFIELD - 1] = 0;
	return 1;
}

// The record is not cleared first: a field the text does not name keeps its old value, and one
// named twice ends up with the later value.
int ReadStructure(source_t *source, structdef_t *def, char *structure) {
	token_t token;
	if (!PC_ExpectTokenString(source, "{"))
		return 0;
	for (;;) {
		if (!PC_ExpectAnyToken(source, &token))
			return 0;
		if (!strcmp(token.text, "}"))
			return 1;
		fielddef_t *fd = FindField(def->fields, token.text);
		if (!fd) {
			SourceError(source, "unknown structure field %s", token.text);
			return 0;
		}
		const bool array = (fd->type & FIELD_ARRAY) != 0;
		int num = 1;
		if (array) {
			if (!PC_ExpectTokenString(source, "{"))
				return 0;
			num = fd->maxArray;
		}
		char *p = structure + fd->offset;
		while (num-- > 0) {
			// Looking for the closing brace before an element lets an array be empty. An array may
			// also stop short of maxArray; the elements not given are left untouched.
			if (array && PC_CheckTokenString(source, "}"))
				break;
			switch (fd->type & FIELD_TYPE) {
			// Each case moves p by the size of the element just stored, so array elements must lie
			// in the record without gaps. WriteStructWithIndent takes the same steps and must be
			// changed along with these.
			case FIELD_CHAR:
				if (!ReadChar(source, fd, p))
					return 0;
				p += 1;
				break;
			case FIELD_INT:
				if (!ReadNumber(source, fd, p))
					return 0;
				p += sizeof(int);
				break;
			case FIELD_FLOAT:
				if (!ReadNumber(source, fd, p))
					return 0;
				p += sizeof(float);
				break;
			case FIELD_STRING:
				if (!ReadString(source, fd, p))
					return 0;
				p += MAX_STRINGFIELD;
				break;
			case FIELD_STRUCT:
				if (!fd->subStruct) {
					SourceError(source, "BUG: no sub structure defined");
					return 0;
				}
				if (!ReadStructure(source, fd->subStruct, p))
					return 0;
				p += fd->subStruct->size;
				break;
			}
			if (array) {
				if (!PC_ExpectAnyToken(source, &token))
					return 0;
				if (!strcmp(token.text, "}"))
					break;
				if (strcmp(token.text, ",")) {
					SourceError(source, "expected a comma, found %s", token.text);
					return 0;
				}
			}
		}
	}
}

int WriteIndent(FILE *fp, int indent) {
	while (indent-- > 0)
		if (fprintf(fp, "\t") < 0)
			return 0;
	return 1;
}

// Prints six decimals and trims from the end: 1.500000 becomes 1.5. The trimming stops at the dot,
// so 100.000000 becomes 100 and keeps the zeros of its whole part. The first character is never
// removed, and 0.000000 is written as 0.
int WriteFloat(FILE *fp, float value) {
	char buf[128];
	snprintf(buf, sizeof(buf), "%f", value);
	// Trailing zeros go, and the dot with them when nothing is left behind it.
	for (int l = (int)strlen(buf); l-- > 1;) {
		if (buf[l] != '0' && buf[l] != '.')
			break;
		if (buf[l] == '.') {
			buf[l] = 0;
			break;
		}
		buf[l] = 0;
	}
	return fprintf(fp, "%s", buf) >= 0;
}

int WriteStructWithIndent(FILE *fp, structdef_t *def, char *structure, int indent) {
	if (!WriteIndent(fp, indent) || fprintf(fp, "{\r\n") < 0)
		return 0;
	for (int i = 0; def->fields[i].name; i++) {
		fielddef_t *fd = &def->fields[i];
		if (!WriteIndent(fp, indent + 1) || fprintf(fp, "%s\t", fd->name) < 0)
			return 0;
		const bool array = (fd->type & FIELD_ARRAY) != 0;
		int num = 1;
		if (array) {
			if (fprintf(fp, "{") < 0)
				return 0;
			num = fd->maxArray;
		}
		char *p = structure + fd->offset;
		// An array is written with its full maxArray elements, since the record holds no count of
		// those in use. Three elements come out as {1,2,3}, the closing brace taking the place of
		// the last comma.
		for (int j = 0; j < num; j++) {
			int ok = 1;
			switch (fd->type & FIELD_TYPE) {
			case FIELD_CHAR: {
				// Characters are written as numbers, which ReadChar accepts by way of ReadNumber.
				// The signedness has to follow the flag: the byte 0xFF is written as 255 for an
				// unsigned field and as -1 otherwise, and the wrong one would fail the range check
				// when read back.
				const int v = fd->type & FIELD_UNSIGNED ? (int)*(unsigned char *)p : (int)*(signed char *)p;
				ok = fprintf(fp, "%d", v) >= 0;
				p += 1;
				break;
			}
			case FIELD_INT: {
				int v;
				memcpy(&v, p, sizeof(v));
				ok = fprintf(fp, "%d", v) >= 0;
				p += sizeof(int);
				break;
			}
			case FIELD_FLOAT: {
				float v;
				memcpy(&v, p, sizeof(v));
				ok = WriteFloat(fp, v);
				p += sizeof(float);
				break;
			}
			case FIELD_STRING: {
				// Printing from a copy with a forced terminator keeps fprintf within the field
				// even when the record's string fills all its bytes.
				char text[MAX_STRINGFIELD];
				memcpy(text, p, sizeof(text));
				text[MAX_STRINGFIELD - 1] = 0;
				ok = fprintf(fp, "\"%s\"", text) >= 0;
				p += MAX_STRINGFIELD;
				break;
			}
			case FIELD_STRUCT:
				if (fd->subStruct) {
					ok = WriteStructWithIndent(fp, fd->subStruct, p, indent + 1);
					p += fd->subStruct->size;
				}
				break;
			}
			if (!ok)
				return 0;
			if (array && fprintf(fp, j < num - 1 ? "," : "}") < 0)
				return 0;
		}
		if (fprintf(fp, "\r\n") < 0)
			return 0;
	}
	return WriteIndent(fp, indent) && fprintf(fp, "}\r\n") >= 0;
}

int WriteStructure(FILE *fp, structdef_t *def, char *structure) {
	return WriteStructWithIndent(fp, def, structure, 0);
}

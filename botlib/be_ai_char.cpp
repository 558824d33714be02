// be_ai_char.cpp: bot characters. A character file holds one block per skill level; a load
// reads the block of the asked skill through the precompiler, falls back on other blocks and
// on the default character file, fills what is unset from the default character, and blends
// the float characteristics of the neighbouring levels for a skill between them. Loaded
// characters stay in the handle table with a reference count and are shared by later loads
// of the same file and skill; a full table gives up the character released longest ago.
#include "botlib/be_ai_char.h"

#include <cmath>
#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"

namespace {

// Slot 0 is never filled, so a handle of 0 can mean "no character" throughout; valid handles run
// from 1 to MAX_CHARACTERS.
bot_character_t *botcharacters[MAX_CHARACTERS + 1];

// The caller owns the copy; null when the allocation fails, so callers test it before marking a
// characteristic as a string.
char *CopyString(const char *s) {
	const size_t n = strlen(s) + 1;
	char *out = (char *)GetMemory((unsigned int)n);
	if (out)
		memcpy(out, s, n);
	return out;
}

// Relies on CT_STRING being set only once the character owns a copied string; values of other
// types share the same storage and must not be freed.
void FreeCharacterStrings(bot_character_t *ch) {
	for (int i = 0; i < MAX_CHARACTERISTICS; i++)
		if (ch->c[i].type == CT_STRING)
			FreeMemory(ch->c[i].value.string);
}

void FreeCharacter(bot_character_t *ch) {
	FreeCharacterStrings(ch);
	FreeMemory(ch);
}

// A failed read: the partial character with its strings goes, and so does the source.
bot_character_t *Fail(source_t *source, bot_character_t *ch) {
	FreeSource(source);
	FreeCharacter(ch);
	return nullptr;
}

// The first empty slot, otherwise one taken from an unreferenced character. 0 when every slot is
// occupied and referenced. The slot is not reserved: it stays empty until Store fills it.
int FreeHandle(void) {
	for (int h = 1; h <= MAX_CHARACTERS; h++)
		if (!botcharacters[h])
			return h;
	return BotReleaseUnreferencedHandle();
}

// Handle 0 and empty slots are ignored, so callers may pass on the result of a failed load
// unchecked. Reaching zero frees nothing here; it only stamps the time that eviction compares.
void Reference(int handle, int change) {
	if (handle < 1 || handle > MAX_CHARACTERS || !botcharacters[handle])
		return;
	bot_character_t *ch = botcharacters[handle];
	ch->refcount += change;
	if (!ch->refcount)
		ch->releasetime = botimport.MilliSeconds();
}

// The characteristic behind an accessor, or null after its message.
bot_characteristic_t *Characteristic(int character, int index) {
	bot_character_t *ch = BotCharacterFromHandle(character);
	if (!ch)
		return nullptr;
	if (index < 0 || index >= MAX_CHARACTERISTICS) {
		botimport.Print(PRT_ERROR, "characteristic %d does not exist\n", index);
		return nullptr;
	}
	// Characters are allocated cleared, so type 0 marks a characteristic that neither the file nor
	// the default character has set.
	if (!ch->c[index].type) {
		botimport.Print(PRT_ERROR, "characteristic %d is not initialized\n", index);
		return nullptr;
	}
	return &ch->c[index];
}

// The character enters the table with the zero count of its cleared memory. The caller must add a
// reference before anything else asks for a slot, or the new character could be evicted.
int Store(bot_character_t *ch, int handle) {
	botcharacters[handle] = ch;
	// Unshared characters are freed with their last reference in BotFreeCharacter; shared ones
	// stay for later loads.
	ch->shared = !BotLibInt(LibVarGetValue("bot_reloadCharacters"));
	return handle;
}

// A hit can turn an unshared character into a shared one when reloading is off, but never the
// reverse.
int CacheHit(int handle) {
	if (!BotLibInt(LibVarGetValue("bot_reloadCharacters")))
		botcharacters[handle]->shared = 1;
	return handle;
}

}  // namespace

bot_character_t *BotCharacterFromHandle(int handle) {
	if (handle < 1 || handle > MAX_CHARACTERS) {
		botimport.Print(PRT_FATAL, "character handle %d out of range\n", handle);
		return nullptr;
	}
	if (!botcharacters[handle]) {
		botimport.Print(PRT_FATAL, "invalid character %d\n", handle);
		return nullptr;
	}
	return botcharacters[handle];
}

void BotDumpCharacter(bot_character_t *ch) {
	Log_Write("%s\n", ch->filename);
	Log_Write("skill %.1f\n", ch->skill);
	Log_Write("{\n");
	for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
		switch (ch->c[i].type) {
		case CT_INTEGER: Log_Write(" %4d %d\n", i, ch->c[i].value.integer); break;
		case CT_FLOAT: Log_Write(" %4d %f\n", i, ch->c[i].value._float); break;
		case CT_STRING: Log_Write(" %4d %s\n", i, ch->c[i].value.string); break;
		default: break;
		}
	}
	Log_Write("}\n");
}

// Frees whatever the reference count is, so callers check the count where it matters. Clearing the
// slot makes the handle available again.
void BotFreeCharacter2(int handle) {
	if (!BotCharacterFromHandle(handle))
		return;
	FreeCharacter(botcharacters[handle]);
	botcharacters[handle] = nullptr;
}

// Takes referenced characters too, so handles still held elsewhere are invalid afterwards. Empty
// slots are skipped because looking them up would print a fatal message.
void BotShutdownCharacters(void) {
	for (int h = 1; h <= MAX_CHARACTERS; h++)
		if (botcharacters[h])
			BotFreeCharacter2(h);
}

// Reads the first block whose number equals skill, or the first block of all when skill is
// negative. The caller owns the result, which is not yet in the table; null when the file, the
// block or its syntax fails.
bot_character_t *BotLoadCharacterFromFile(const char *charfile, int skill) {
	PC_SetBaseFolder("botfiles");
	source_t *source = LoadSourceFile(charfile);
	if (!source) {
		botimport.Print(PRT_ERROR, "counldn't load %s\n", charfile);
		return nullptr;
	}
	bot_character_t *ch = (bot_character_t *)GetClearedMemory(sizeof(bot_character_t));
	if (!ch) {
		FreeSource(source);
		return nullptr;
	}
	Y_strncpyz(ch->filename, charfile, sizeof(ch->filename));
	token_t token;
	while (PC_ReadToken(source, &token)) {
		if (strcmp(token.text, "skill")) {
			SourceError(source, "unknown definition %s", token.text);
			return Fail(source, ch);
		}
		if (!PC_ExpectTokenType(source, TOKEN_NUMBER, 0, &token) || !PC_ExpectTokenString(source, "{"))
			return Fail(source, ch);
		if (skill >= 0 && (int)token.intValue != skill) {
			// The opening brace is already consumed, so the depth starts at 1. Nested braces are
			// counted: reading "{ } }" moves it 1, 2, 1, 0 and ends just behind the skipped block.
			for (int indent = 1; indent > 0;) {
				if (!PC_ExpectAnyToken(source, &token))
					return Fail(source, ch);
				if (!strcmp(token.text, "{"))
					indent++;
				else if (!strcmp(token.text, "}"))
					indent--;
			}
			continue;
		}
		// Records the block's own number, not the requested one, since a negative request accepts
		// any block and the cache later compares this value.
		ch->skill = (float)(int)token.intValue;
		// The block's closing brace, or the end of the tokens inside it, ends the load.
		while (PC_ReadToken(source, &token) && strcmp(token.text, "}")) {
			if (token.type != TOKEN_NUMBER || !(token.subtype & NUMBER_INTEGER)) {
				SourceError(source, "expected integer index, found %s", token.text);
				return Fail(source, ch);
			}
			// Being unsigned, the index needs only the one upper comparison.
			const unsigned int index = token.intValue;
			if (index >= (unsigned int)MAX_CHARACTERISTICS) {
				SourceError(source, "characteristic index out of range [0, %d]", MAX_CHARACTERISTICS - 1);
				return Fail(source, ch);
			}
			bot_characteristic_t *c = &ch->c[index];
			// A second value for an index fails the whole load; overwriting it would also lose the
			// pointer to an earlier string.
			if (c->type) {
				SourceError(source, "characteristic %d already initialized", (int)index);
				return Fail(source, ch);
			}
			if (!PC_ExpectAnyToken(source, &token))
				return Fail(source, ch);
			// Floats are tested first because the next branch takes every remaining number as an
			// integer.
			if (token.type == TOKEN_NUMBER && (token.subtype & NUMBER_FLOAT)) {
				c->type = CT_FLOAT;
				c->value._float = token.floatValue;
			} else if (token.type == TOKEN_NUMBER) {
				c->type = CT_INTEGER;
				c->value.integer = (int)token.intValue;
			} else if (token.type == TOKEN_STRING) {
				StripDoubleQuotes(token.text);
				// The token is overwritten by the next read, so the text needs its own copy. The
				// type is set only after the copy succeeds, so that Fail never frees a null or
				// foreign pointer.
				c->value.string = CopyString(token.text);
				if (!c->value.string)
					return Fail(source, ch);
				c->type = CT_STRING;
			} else {
				SourceError(source, "expected integer, float or string, found %s", token.text);
				return Fail(source, ch);
			}
		}
		// One block is enough: later blocks are not read, even if they carry the same number.
		FreeSource(source);
		return ch;
	}
	// The tokens ran out without a matching block.
	return Fail(source, ch);
}

// A negative skill accepts any cached level of the file, blended ones included. Otherwise the
// skills may differ by less than 0.01, so 2.505 finds 2.5 but 2.52 does not. 0 when nothing
// matches.
int BotFindCachedCharacter(const char *charfile, float skill) {
	for (int h = 1; h <= MAX_CHARACTERS; h++) {
		const bot_character_t *ch = botcharacters[h];
		if (!ch || strcmp(ch->filename, charfile))
			continue;
		if (skill < 0 || fabsf(ch->skill - skill) < 0.01f)
			return h;
	}
	return 0;
}

// Frees the unreferenced character with the greatest time since its stamp and returns its now
// empty slot, or 0 when all are referenced. At time 5000, stamps 1000 and 4000 give ages 4000 and
// 1000, so the first goes.
int BotReleaseUnreferencedHandle(void) {
	long long oldest = 0;
	int best = 0;
	const long long now = botimport.MilliSeconds();
	for (int h = 1; h <= MAX_CHARACTERS; h++) {
		const bot_character_t *ch = botcharacters[h];
		if (!ch || ch->refcount)
			continue;
		const long long since = now - ch->releasetime;
		// Testing best accepts the first candidate even at age 0; the strict comparison leaves
		// ties to the lowest handle.
		if (!best || since > oldest) {
			best = h;
			oldest = since;
		}
	}
	if (best)
		BotFreeCharacter2(best);
	return best;
}

// Falls back in a fixed order: the file at the asked skill, the default file at that skill, any
// level of the file, any level of the default file. Each step tries the cache before the disk
// unless reload is set. The returned handle carries no new reference.
int BotLoadCachedCharacter(const char *charfile, float skill, int reload) {
	// Eviction happens before the cache searches, so a handle found below cannot be the one just
	// given up.
	const int handle = FreeHandle();
	if (!handle)
		return 0;
	// Blocks are numbered with integers, so the file is asked for the nearest level, while the
	// cache is searched with the exact skill.
	const int intskill = (int)(skill + 0.5f);
	int cached;
	bot_character_t *ch;
	if (!reload && (cached = BotFindCachedCharacter(charfile, skill))) {
		botimport.Print(PRT_MESSAGE, "loaded cached skill %f from %s\n", skill, charfile);
		return CacheHit(cached);
	}
	if ((ch = BotLoadCharacterFromFile(charfile, intskill))) {
		botimport.Print(PRT_MESSAGE, "loaded skill %d from %s\n", intskill, charfile);
		return Store(ch, handle);
	}
	botimport.Print(PRT_WARNING, "couldn't find skill %d in %s\n", intskill, charfile);
	// The default character is cached under its own file name, so a fallback is never mistaken for
	// the requested file later.
	if (!reload && (cached = BotFindCachedCharacter(DEFAULT_CHARACTER, skill))) {
		botimport.Print(PRT_MESSAGE, "loaded cached default skill %d from %s\n", intskill, charfile);
		return CacheHit(cached);
	}
	if ((ch = BotLoadCharacterFromFile(DEFAULT_CHARACTER, intskill))) {
		botimport.Print(PRT_MESSAGE, "loaded default skill %d from %s\n", intskill, charfile);
		return Store(ch, handle);
	}
	if (!reload && (cached = BotFindCachedCharacter(charfile, -1))) {
		botimport.Print(PRT_MESSAGE, "loaded cached skill %f from %s\n", botcharacters[cached]->skill, charfile);
		return CacheHit(cached);
	}
	if ((ch = BotLoadCharacterFromFile(charfile, -1))) {
		botimport.Print(PRT_MESSAGE, "loaded skill %f from %s\n", ch->skill, charfile);
		return Store(ch, handle);
	}
	if (!reload && (cached = BotFindCachedCharacter(DEFAULT_CHARACTER, -1))) {
		botimport.Print(PRT_MESSAGE, "loaded cached default skill %f from %s\n", botcharacters[cached]->skill,
		                charfile);
		return CacheHit(cached);
	}
	if ((ch = BotLoadCharacterFromFile(DEFAULT_CHARACTER, -1))) {
		botimport.Print(PRT_MESSAGE, "loaded default skill %f from %s\n", ch->skill, charfile);
		return Store(ch, handle);
	}
	botimport.Print(PRT_WARNING, "couldn't load any skill from %s\n", charfile);
	return 0;
}

namespace {

// Fills what the character leaves unset from the default character.
void BotDefaultCharacteristics(bot_character_t *ch, const bot_character_t *defaultch) {
	for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
		if (ch->c[i].type || !defaultch->c[i].type)
			continue;
		if (defaultch->c[i].type == CT_STRING) {
			// Strings are duplicated because each character frees its own; sharing the pointer
			// would free it twice. If the copy fails, the characteristic stays unset.
			ch->c[i].value.string = CopyString(defaultch->c[i].value.string);
			if (!ch->c[i].value.string)
				continue;
		} else {
			ch->c[i].value = defaultch->c[i].value;
		}
		ch->c[i].type = defaultch->c[i].type;
	}
}

}  // namespace

// Returns a handle holding one reference for the caller, or 0.
int BotLoadCharacterSkill(const char *charfile, float skill) {
	const int defaulthandle = BotLoadCachedCharacter(DEFAULT_CHARACTER, skill, 0);
	// Holds the default character in place: the next load may evict an unreferenced one to get a
	// slot.
	Reference(defaulthandle, 1);
	const int handle =
	    BotLoadCachedCharacter(charfile, skill, BotLibInt(LibVarGetValue("bot_reloadCharacters")));
	Reference(handle, 1);
	// The handles are equal when the load itself fell back on the default character, which leaves
	// nothing to fill.
	if (defaulthandle && handle && defaulthandle != handle)
		BotDefaultCharacteristics(botcharacters[handle], botcharacters[defaulthandle]);
	Reference(defaulthandle, -1);
	return handle;
}

// Both sources should be referenced by the caller, since getting a slot may evict unreferenced
// characters while ch1 and ch2 are still in use. The result is stored without a reference.
int BotInterpolateCharacters(int handle1, int handle2, float desiredskill) {
	bot_character_t *ch1 = BotCharacterFromHandle(handle1);
	bot_character_t *ch2 = BotCharacterFromHandle(handle2);
	if (!ch1 || !ch2)
		return 0;
	const int handle = FreeHandle();
	if (!handle)
		return 0;
	bot_character_t *out = (bot_character_t *)GetClearedMemory(sizeof(bot_character_t));
	if (!out)
		return 0;
	out->skill = desiredskill;
	// File name and desired skill together let BotFindCachedCharacter find this blend again.
	Y_strncpyz(out->filename, ch1->filename, sizeof(out->filename));
	// Two levels with one skill (both fell back on one block) blend to the first.
	const float range = ch2->skill - ch1->skill;
	// Skill 2.5 between levels 1 and 4 gives 1.5 / 3 = 0.5, so values 0.2 and 0.8 blend to 0.5.
	const float scale = range != 0 ? (desiredskill - ch1->skill) / range : 0;
	for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
		const bot_characteristic_t &a = ch1->c[i];
		const bot_characteristic_t &b = ch2->c[i];
		bot_characteristic_t &c = out->c[i];
		// Only a float in the first character is blended, against a float or integer in the
		// second. Integers and strings come from the first character unchanged.
		if (a.type == CT_FLOAT && (b.type == CT_FLOAT || b.type == CT_INTEGER)) {
			const float second = b.type == CT_INTEGER ? (float)b.value.integer : b.value._float;
			c.type = CT_FLOAT;
			c.value._float = a.value._float + scale * (second - a.value._float);
		} else if (a.type == CT_INTEGER) {
			c = a;
		} else if (a.type == CT_STRING) {
			c.value.string = CopyString(a.value.string);
			if (c.value.string)
				c.type = CT_STRING;
		}
	}
	return Store(out, handle);
}

// Each successful call gives the caller one reference, to be returned through BotFreeCharacter; 0
// means failure. Skill is clamped to 1 to 5.
int BotLoadCharacter(const char *charfile, float skill) {
	if (!charfile || !charfile[0]) {
		botimport.Print(PRT_ERROR, "BotLoadCharacter: no character file\n");
		return 0;
	}
	// A longer name would be cut in the character and then never match its own cache entry.
	if (strlen(charfile) >= (size_t)MAX_CHARACTER_FILENAME) {
		botimport.Print(PRT_ERROR, "character file name %s longer than %d characters\n", charfile,
		                MAX_CHARACTER_FILENAME - 1);
		return 0;
	}
	if (skill < 1)
		skill = 1;
	else if (skill > 5)
		skill = 5;
	// These three levels are loaded directly; any other skill is blended from the two of them
	// around it.
	if (skill == 1 || skill == 4 || skill == 5)
		return BotLoadCharacterSkill(charfile, skill);
	// Looks for an earlier blend first, which spares loading both neighbours.
	int handle = BotFindCachedCharacter(charfile, skill);
	if (handle) {
		botimport.Print(PRT_MESSAGE, "loaded cached skill %f from %s\n", skill, charfile);
		Reference(CacheHit(handle), 1);
		return handle;
	}
	// Skill 2.5 uses levels 1 and 4; skill 4.5 uses 4 and 5.
	const int lower = BotLoadCharacterSkill(charfile, skill < 4 ? 1 : 4);
	if (!lower)
		return 0;
	const int upper = BotLoadCharacterSkill(charfile, skill < 4 ? 4 : 5);
	// The lower level stands in for the blend, and its reference passes to the caller.
	if (!upper)
		return lower;
	handle = BotInterpolateCharacters(lower, upper, skill);
	// The blend owns copies of its strings, so the sources can be released. This comes before the
	// failure test so that neither reference is left behind.
	Reference(lower, -1);
	Reference(upper, -1);
	if (!handle)
		return 0;
	Reference(handle, 1);
	BotDumpCharacter(botcharacters[handle]);
	return handle;
}

void BotFreeCharacter(int character) {
	bot_character_t *ch = BotCharacterFromHandle(character);
	if (!ch)
		return;
	if (ch->refcount > 0)
		ch->refcount--;
	// A shared character stays in the table at count 0, ready for a cache hit, until its slot is
	// needed or the library shuts down.
	if (!ch->refcount && !ch->shared)
		BotFreeCharacter2(character);
}

float Characteristic_Float(int character, int index) {
	const bot_characteristic_t *c = Characteristic(character, index);
	if (!c)
		return 0;
	if (c->type == CT_INTEGER)
		return (float)c->value.integer;
	if (c->type == CT_FLOAT)
		return c->value._float;
	botimport.Print(PRT_ERROR, "characteristic %d is not a float\n", index);
	return 0;
}

// An unset characteristic or reversed bounds give 0 without clamping, so the result can lie
// outside the range.
float Characteristic_BFloat(int character, int index, float min, float max) {
	if (!Characteristic(character, index))
		return 0;
	if (min > max) {
		botimport.Print(PRT_ERROR, "cannot bound characteristic %d between %f and %f\n", index, min, max);
		return 0;
	}
	// A string characteristic reads as 0 after its message and is then clamped: bounds 1 and 5
	// give 1.
	const float value = Characteristic_Float(character, index);
	return value < min ? min : value > max ? max : value;
}

int Characteristic_Integer(int character, int index) {
	const bot_characteristic_t *c = Characteristic(character, index);
	if (!c)
		return 0;
	if (c->type == CT_INTEGER)
		return c->value.integer;
	if (c->type == CT_FLOAT)
		return BotLibInt(c->value._float);  // toward zero, saturating
	botimport.Print(PRT_ERROR, "characteristic %d is not an integer\n", index);
	return 0;
}

// Follows the same rules as Characteristic_BFloat; a float is cut to an integer before clamping,
// so 2.9 with bounds 0 and 5 gives 2.
int Characteristic_BInteger(int character, int index, int min, int max) {
	if (!Characteristic(character, index))
		return 0;
	if (min > max) {
		botimport.Print(PRT_ERROR, "cannot bound characteristic %d between %d and %d\n", index, min, max);
		return 0;
	}
	const int value = Characteristic_Integer(character, index);
	return value < min ? min : value > max ? max : value;
}

// The buffer is left untouched when the characteristic is missing or not a string, so callers
// should preset it.
void Characteristic_String(int character, int index, char *buf, int size) {
	const bot_characteristic_t *c = Characteristic(character, index);
	if (!c)
		return;
	if (c->type != CT_STRING) {
		botimport.Print(PRT_ERROR, "characteristic %d is not a string\n", index);
		return;
	}
	if (buf && size > 0)
		Y_strncpyz(buf, c->value.string, size);
}

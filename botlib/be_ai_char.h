// be_ai_char.h: bot characters: numbered, typed characteristics read from character files
// by skill level, blended between skills, and cached under handles 1 to 128 shared by every
// bot that asks for the same file and skill (be_ai_char.cpp).
#pragma once

#include "botlib/botlib.h"

constexpr int MAX_CHARACTERISTICS = 80;
constexpr int MAX_CHARACTERS = 128;  // handles 1 to 128; 0 means failure
constexpr int MAX_CHARACTER_FILENAME = 64;  // the name a character keeps, with the terminator
constexpr const char *DEFAULT_CHARACTER = "bots/default_c.c";

// Characteristic kinds.
enum : int { CT_NONE = 0, CT_INTEGER = 1, CT_FLOAT = 2, CT_STRING = 3 };

struct bot_characteristic_t {
	int type;
	union {
		int integer;
		float _float;
		char *string;  // owned by the character
	} value;
};

struct bot_character_t {
	char filename[MAX_CHARACTER_FILENAME];
	float skill;
	int refcount;
	int releasetime;  // the import's milliseconds when the count last fell to 0
	// Whether the character was loaded for sharing (the library variable
	// bot_reloadCharacters 0 then); only an unshared one is freed when its last user frees it.
	int shared;
	bot_characteristic_t c[MAX_CHARACTERISTICS];
};

// Export slots 46 to 52.
int BotLoadCharacter(const char *charfile, float skill);
void BotFreeCharacter(int character);
float Characteristic_Float(int character, int index);
float Characteristic_BFloat(int character, int index, float min, float max);
int Characteristic_Integer(int character, int index);
int Characteristic_BInteger(int character, int index, int min, int max);
void Characteristic_String(int character, int index, char *buf, int size);

// Library shutdown: frees every character.
void BotShutdownCharacters(void);

// The steps behind the loads, for the tests.
bot_character_t *BotCharacterFromHandle(int handle);
bot_character_t *BotLoadCharacterFromFile(const char *charfile, int skill);
int BotFindCachedCharacter(const char *charfile, float skill);
int BotLoadCachedCharacter(const char *charfile, float skill, int reload);
int BotLoadCharacterSkill(const char *charfile, float skill);
int BotInterpolateCharacters(int handle1, int handle2, float desiredskill);
int BotReleaseUnreferencedHandle(void);
void BotFreeCharacter2(int handle);
void BotDumpCharacter(bot_character_t *ch);

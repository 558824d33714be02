// be_ai_chat.h: bot chat: the chat states with their console-message queues, the chat
// tables read from the chat files, text matching and synonyms, and the building and
// sending of initial chats and replies (be_ai_chat.cpp, be_ai_chat_load.cpp,
// be_ai_chat_match.cpp). Every chat string is a 256-byte buffer: 255 characters at most.
#pragma once

#include "botlib/botlib.h"
#include "botlib/l_random.h"

constexpr int MAX_MESSAGE_SIZE = 256;
constexpr int MAX_CHATTYPE_NAME = 32;
constexpr int MAX_MATCHVARIABLES = 8;
constexpr int MAX_CLIENTNAME = 32;
constexpr int MAX_CHATSTATES = 64;
constexpr int MAX_ICHATDATA = 64;
constexpr int MAX_CONSOLEHANDLE = 8192;

// The escape byte of chat messages: ESCAPE_CHAR 'v' digit ESCAPE_CHAR is a match
// variable, ESCAPE_CHAR 'r' name ESCAPE_CHAR a random string of that list.
constexpr char ESCAPE_CHAR = 0x01;

// Reply-chat key flags.
enum : int {
	RCKEY_AND = 0x1,
	RCKEY_NOT = 0x2,
	RCKEY_NAME = 0x4,
	RCKEY_STRING = 0x8,
	RCKEY_VARIABLES = 0x10,
	RCKEY_BOTNAMES = 0x20,
	RCKEY_GENDERFEMALE = 0x40,
	RCKEY_GENDERMALE = 0x80,
	RCKEY_GENDERLESS = 0x100,
};

enum : int { MT_VARIABLE = 1, MT_STRING = 2 };
enum : int { GENDER_NONE = 0, GENDER_FEMALE = 1, GENDER_MALE = 2 };

// One console line. The game module's record has the same first four fields; only those
// are ever written into it (the links differ in width between module forms).
struct bot_consolemessage_t {
	int handle;
	float time;
	int type;
	char message[MAX_MESSAGE_SIZE];
	bot_consolemessage_t *prev, *next;
};

struct bot_matchvariable_t {
	signed char offset;  // negative: unset
	int length;
};

// A match result, shared with the game module's memory: fixed layout.
struct bot_match_t {
	char string[MAX_MESSAGE_SIZE];
	int type;
	int subtype;
	bot_matchvariable_t variables[MAX_MATCHVARIABLES];
};
static_assert(sizeof(bot_match_t) == 256 + 8 + 8 * 8);

// ---- The loaded tables ----
struct bot_synonym_t {
	char *string;
	float weight;
	bot_synonym_t *next;
};
struct bot_synonymlist_t {
	unsigned int context;
	float totalweight;
	bot_synonym_t *firstsynonym;
	bot_synonymlist_t *next;
};
struct bot_randomstring_t {
	char *string;
	bot_randomstring_t *next;
};
struct bot_randomlist_t {
	char *string;
	int numstrings;
	bot_randomstring_t *firstrandomstring;
	bot_randomlist_t *next;
};
struct bot_matchstring_t {
	char *string;
	bot_matchstring_t *next;
};
struct bot_matchpiece_t {
	int type;
	bot_matchstring_t *firststring;
	int variable;
	bot_matchpiece_t *next;
};
struct bot_matchtemplate_t {
	unsigned int context;
	int type;
	int subtype;
	bot_matchpiece_t *first;
	bot_matchtemplate_t *next;
};
struct bot_chatmessage_t {
	char *chatmessage;
	float time;  // reuse time: may be chosen again from then on
	bot_chatmessage_t *next;
};
struct bot_chattype_t {
	char name[MAX_CHATTYPE_NAME];
	int numchatmessages;
	bot_chatmessage_t *firstchatmessage;
	bot_chattype_t *next;
};
struct bot_chat_t {
	bot_chattype_t *types;
};
struct bot_replychatkey_t {
	int flags;
	char *string;
	bot_matchpiece_t *match;
	bot_replychatkey_t *next;
};
struct bot_replychat_t {
	bot_replychatkey_t *keys;
	float priority;
	int numchatmessages;
	bot_chatmessage_t *firstchatmessage;
	bot_replychat_t *next;
};
struct bot_ichatdata_t {
	bot_chat_t *chat;
	char filename[64];
	char chatname[64];
};

struct bot_chatstate_t {
	int gender;
	int client;
	char name[MAX_CLIENTNAME];
	char chatmessage[MAX_MESSAGE_SIZE];
	int handle;  // the last console-message handle given out
	bot_consolemessage_t *firstmessage, *lastmessage;
	int numconsolemessages;
	bot_chat_t *chat;
};

// The global tables (be_ai_chat_load.cpp).
extern bot_synonymlist_t *synonyms;
extern bot_randomlist_t *randomstrings;
extern bot_matchtemplate_t *matchtemplates;
extern bot_replychat_t *replychats;
extern bot_ichatdata_t *ichatdata[MAX_ICHATDATA];

// ---- Chat states and the console-message pool (be_ai_chat.cpp) ----
bot_chatstate_t *BotChatStateFromHandle(int handle);
int BotAllocChatState(void);
void BotFreeChatState(int handle);
void BotQueueConsoleMessage(int chatstate, int type, const char *message);
void BotRemoveConsoleMessage(int chatstate, int handle);
int BotNextConsoleMessage(int chatstate, bot_consolemessage_t *cm);
int BotNumConsoleMessages(int chatstate);
void BotSetChatGender(int chatstate, int gender);
void BotSetChatName(int chatstate, const char *name, int client);
int BotSetupChatAI(void);
void BotShutdownChatAI(void);

// ---- Construction, initial chats and replies (be_ai_chat.cpp) ----
int BotExpandChatMessage(char *outmessage, const char *message, unsigned int mcontext, bot_match_t *match, unsigned int vcontext, int reply);
void BotConstructChatMessage(bot_chatstate_t *chatstate, const char *message, unsigned int mcontext, bot_match_t *match, unsigned int vcontext, int reply);
void BotInitialChat(int chatstate, const char *type, int mcontext, const char *var0, const char *var1, const char *var2, const char *var3, const char *var4, const char *var5, const char *var6, const char *var7);
int BotNumInitialChats(int chatstate, const char *type);
int BotReplyChat(int chatstate, const char *message, int mcontext, int vcontext, const char *var0, const char *var1, const char *var2, const char *var3, const char *var4, const char *var5, const char *var6, const char *var7);
int BotChatLength(int chatstate);
void BotEnterChat(int chatstate, int clientto, int sendto);
void BotGetChatMessage(int chatstate, char *buf, int size);

// ---- Chat files (be_ai_chat_load.cpp) ----
bot_synonymlist_t *BotLoadSynonyms(const char *filename);
bot_randomlist_t *BotLoadRandomStrings(const char *filename);
bot_matchtemplate_t *BotLoadMatchTemplates(const char *matchfile);
bot_replychat_t *BotLoadReplyChat(const char *filename);
bot_chat_t *BotLoadInitialChat(const char *chatfile, const char *chatname);
void BotFreeMatchPieces(bot_matchpiece_t *matchpieces);
void BotFreeMatchTemplates(bot_matchtemplate_t *mt);
void BotFreeReplyChat(bot_replychat_t *replychat);
void BotFreeChatFile(int chatstate);
int BotLoadChatFile(int chatstate, const char *chatfile, const char *chatname);
void BotFreeInitialChatCache(void);

// ---- Text operations and matching (be_ai_chat_match.cpp) ----
void UnifyWhiteSpaces(char *string);
void BotRemoveTildes(char *message);
int StringContains(const char *str1, const char *str2, int casesensitive);
const char *StringContainsWord(const char *str1, const char *str2, int casesensitive);
void StringReplaceWords(char *string, const char *synonym, const char *replacement);
void BotReplaceSynonyms(char *string, int context);
void BotReplaceWeightedSynonyms(char *string, unsigned int context);
void BotReplaceReplySynonyms(char *string, unsigned int context);
const char *RandomString(const char *name);
int BotFindMatch(const char *str, bot_match_t *match, int context);
int StringsMatch(bot_matchpiece_t *pieces, bot_match_t *match);
void BotMatchVariable(bot_match_t *match, int variable, char *buf, int size);
// The variable's text (clamped to the match text, cut to size - 1); 0 and an empty buffer
// when it is unset.
int BotMatchVariableText(const bot_match_t *match, int variable, char *buf, int size);
// Whether the state's initial chat belongs to the state (freed with it) or to the cache.
void BotSetChatOwned(int chatstate, bool own);

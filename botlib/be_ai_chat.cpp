// be_ai_chat.cpp: bot chat states and the shared console-message pool, chat set-up and
// shutdown, and the building of chat lines: message expansion (variables, random strings,
// synonyms), initial chats by type, replies chosen by keys and priority, and sending
// through the bot's client commands. The tables come from be_ai_chat_load.cpp, the text
// operations from be_ai_chat_match.cpp.
#include "botlib/be_ai_chat.h"

#include <cstddef>
#include <cstring>

#include "botlib/be_aas_main.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

namespace {

// Hands out chat states under handles from 1 and turns chosen chat lines into the text a bot says.
// Console lines take records from one shared pool, wait in a state's queue in arrival order and
// return to the pool when removed or when the state is freed. Choosing an initial chat or a reply
// fills the state's chatmessage; BotEnterChat or BotGetChatMessage then takes that text and clears
// it, so a new choice made before that overwrites the old one. BotSetupChatAI has to run before
// messages can be queued, and BotShutdownChatAI undoes it.
bot_chatstate_t *botchatstates[MAX_CHATSTATES + 1];
bool ownchat[MAX_CHATSTATES + 1];  // the state's initial chat is its own, not the cache's
bot_consolemessage_t *consolemessageheap;
// Head of the linked list of unused records; null when all are in use or the pool is not set up.
bot_consolemessage_t *freeconsolemessages;

// Drops an earlier pool first, so it must run while no state has messages queued from it.
void InitConsoleMessageHeap(void) {
	if (consolemessageheap)
		FreeMemory(consolemessageheap);
	consolemessageheap = nullptr;
	freeconsolemessages = nullptr;
	int n = BotLibInt(LibVarValue("max_messages", "1024"));
	if (n < 2)
		n = 2;  // fewer records could not be linked into a list
	consolemessageheap = (bot_consolemessage_t *)GetClearedHunkMemory((unsigned int)n * sizeof(bot_consolemessage_t));
	if (!consolemessageheap)
		return;
	for (int i = 0; i < n; i++) {
		consolemessageheap[i].prev = i > 0 ? &consolemessageheap[i - 1] : nullptr;
		consolemessageheap[i].next = i < n - 1 ? &consolemessageheap[i + 1] : nullptr;
	}
	freeconsolemessages = consolemessageheap;
}

// Takes the head of the free list, or returns null when it is empty. The record keeps its old
// contents and links, so the caller has to set each field, as BotQueueConsoleMessage does.
bot_consolemessage_t *AllocConsoleMessage(void) {
	bot_consolemessage_t *message = freeconsolemessages;
	if (message) {
		freeconsolemessages = message->next;
		if (freeconsolemessages)
			freeconsolemessages->prev = nullptr;
	}
	return message;
}

// Puts the record at the head, so the last one freed is the next one given out. It must already be
// unlinked from its queue, because both links are overwritten here.
void FreeConsoleMessage(bot_consolemessage_t *message) {
	if (freeconsolemessages)
		freeconsolemessages->prev = message;
	message->prev = nullptr;
	message->next = freeconsolemessages;
	freeconsolemessages = message;
}

// The range is tested before the table is read. Slot 0 exists but is no valid handle, since 0
// stands for failure.
bool ValidHandle(int handle) {
	if (handle <= 0 || handle > MAX_CHATSTATES) {
		botimport.Print(PRT_FATAL, "chat state handle %d out of range\n", handle);
		return false;
	}
	if (!botchatstates[handle]) {
		botimport.Print(PRT_FATAL, "invalid chat state %d\n", handle);
		return false;
	}
	return true;
}

// Appends the caller's variables to the match text, each cut so that the text stays within
// 255 characters.
void AddVariables(bot_match_t *match, const char *const vars[MAX_MATCHVARIABLES]) {
	for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
		if (!vars[i])
			continue;
		// Measured anew for each variable, because the one before has lengthened the text. With an
		// empty text and the variables "red" and "blue", the first gets offset 0 and length 3, the
		// second offset 3 and length 4, and the text becomes "redblue".
		const int len = (int)strlen(match->string);
		Y_strncpyz(match->string + len, vars[i], MAX_MESSAGE_SIZE - len);
		match->variables[i].offset = (signed char)len;
		match->variables[i].length = (int)strlen(match->string + len);
	}
}

}  // namespace

bot_chatstate_t *BotChatStateFromHandle(int handle) {
	return ValidHandle(handle) ? botchatstates[handle] : nullptr;
}

// Gives the lowest free handle; 0 means that the table is full or memory ran out.
int BotAllocChatState(void) {
	for (int i = 1; i <= MAX_CHATSTATES; i++) {
		if (!botchatstates[i]) {
			botchatstates[i] = (bot_chatstate_t *)GetClearedMemory(sizeof(bot_chatstate_t));
			ownchat[i] = false;
			return botchatstates[i] ? i : 0;
		}
	}
	return 0;
}

void BotFreeChatState(int handle) {
	if (!ValidHandle(handle))
		return;
	bot_chatstate_t *cs = botchatstates[handle];
	// This call and the removals below look the state up by its handle, so the slot has to stay
	// filled until they are done.
	BotFreeChatFile(handle);
	while (cs->firstmessage)
		BotRemoveConsoleMessage(handle, cs->firstmessage->handle);
	FreeMemory(cs);
	botchatstates[handle] = nullptr;
}

// Appends at the tail. With the pool exhausted the new message is dropped and the older ones stay
// queued.
void BotQueueConsoleMessage(int chatstate, int type, const char *message) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	bot_consolemessage_t *m = AllocConsoleMessage();
	if (!m) {
		botimport.Print(PRT_ERROR, "empty console message heap\n");
		return;
	}
	// Handles run from 1 to 8192 and then start at 1 again. 0 is left out because
	// BotNextConsoleMessage returns it for an empty queue.
	cs->handle = cs->handle >= MAX_CONSOLEHANDLE ? 1 : cs->handle + 1;
	m->handle = cs->handle;
	m->time = AAS_Time();
	m->type = type;
	Y_strncpyz(m->message, message ? message : "", MAX_MESSAGE_SIZE);
	m->next = nullptr;
	m->prev = cs->lastmessage;
	if (cs->lastmessage)
		cs->lastmessage->next = m;
	else
		cs->firstmessage = m;
	cs->lastmessage = m;
	cs->numconsolemessages++;
}

void BotRemoveConsoleMessage(int chatstate, int handle) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	for (bot_consolemessage_t *m = cs->firstmessage; m; m = m->next) {
		if (m->handle != handle)
			continue;
		// A missing neighbour means that the message stands at that end of the queue, so the
		// state's own pointer moves instead.
		if (m->next)
			m->next->prev = m->prev;
		else
			cs->lastmessage = m->prev;
		if (m->prev)
			m->prev->next = m->next;
		else
			cs->firstmessage = m->next;
		FreeConsoleMessage(m);
		cs->numconsolemessages--;
		// The record is now on the free list, so its next link no longer leads through this queue
		// and the walk must stop.
		return;
	}
}

// Copies the oldest message without removing it. The caller passes the returned handle to
// BotRemoveConsoleMessage, or it gets the same message again next time.
int BotNextConsoleMessage(int chatstate, bot_consolemessage_t *cm) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (!cs || !cs->firstmessage || !cm)
		return 0;
	// Only the fields the module's record shares with this one: its links are its own. A
	// bytecode module's record lies on a word boundary only, short of this record's
	// pointer alignment, so it is written as bytes.
	const bot_consolemessage_t *first = cs->firstmessage;
	bot_consolemessage_t out;
	out.handle = first->handle;
	out.time = first->time;
	out.type = first->type;
	Y_strncpyz(out.message, first->message, MAX_MESSAGE_SIZE);
	memcpy((void *)cm, &out, offsetof(bot_consolemessage_t, prev));
	return first->handle;
}

int BotNumConsoleMessages(int chatstate) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	return cs ? cs->numconsolemessages : 0;
}

// Other values become GENDER_NONE, so exactly one of the three gender keys of the reply chats
// holds for a state.
void BotSetChatGender(int chatstate, int gender) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (cs)
		cs->gender = gender == GENDER_FEMALE || gender == GENDER_MALE ? gender : GENDER_NONE;
}

// The client is the one BotEnterChat issues commands for; the name, cut to 31 characters, is what
// the name keys of reply chats look for.
void BotSetChatName(int chatstate, const char *name, int client) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	cs->client = client;
	Y_strncpyz(cs->name, name ? name : "", sizeof(cs->name));
}

// The state's initial chat is released when it is its own; a cached one stays in the cache.
void BotFreeChatFile(int chatstate) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	if (cs->chat && ownchat[chatstate])
		FreeMemory(cs->chat);
	cs->chat = nullptr;
	ownchat[chatstate] = false;
}

// The handle is not checked here; BotLoadChatFile calls this only after it has found the state.
void BotSetChatOwned(int chatstate, bool own) {
	ownchat[chatstate] = own;
}

// Returns no error even when a file fails to load; that table is then null.
int BotSetupChatAI(void) {
	synonyms = BotLoadSynonyms(LibVarString("synfile", "syn.c"));
	// Random strings have to be in place before the reply chats, because the developer check made
	// while loading those looks up the names they use.
	randomstrings = BotLoadRandomStrings(LibVarString("rndfile", "rnd.c"));
	matchtemplates = BotLoadMatchTemplates(LibVarString("matchfile", "match.c"));
	if (!BotLibInt(LibVarValue("nochat", "0")))
		replychats = BotLoadReplyChat(LibVarString("rchatfile", "rchat.c"));
	InitConsoleMessageHeap();
	return BLERR_NOERROR;
}

void BotShutdownChatAI(void) {
	// States go first, since freeing one links its queued messages back into the pool, which must
	// still exist.
	for (int i = 1; i <= MAX_CHATSTATES; i++)
		if (botchatstates[i])
			BotFreeChatState(i);
	BotFreeInitialChatCache();
	if (consolemessageheap)
		FreeMemory(consolemessageheap);
	consolemessageheap = nullptr;
	freeconsolemessages = nullptr;
	BotFreeMatchTemplates(matchtemplates);
	matchtemplates = nullptr;
	// The random strings, like the synonyms, sit in one block that begins with the first list, so
	// a single call frees the whole table.
	if (randomstrings)
		FreeMemory(randomstrings);
	randomstrings = nullptr;
	if (synonyms)
		FreeMemory(synonyms);
	synonyms = nullptr;
	BotFreeReplyChat(replychats);
	replychats = nullptr;
}

// ---- Construction ----

int BotExpandChatMessage(char *outmessage, const char *message, unsigned int mcontext, bot_match_t *match,
                         unsigned int vcontext, int reply) {
	// Makes one pass over the message; a true result means that a random string was inserted and
	// another pass is needed. A bad variable or an unknown random string gives 0 as well, leaving
	// the text built so far and skipping the weighted synonyms.
	int len = 0;
	bool expansion = false;
	const char *msgptr = message;
	outmessage[0] = '\0';
	while (*msgptr) {
		if (*msgptr != ESCAPE_CHAR) {
			if (len + 1 >= MAX_MESSAGE_SIZE) {
				botimport.Print(PRT_ERROR, "BotConstructChat: message \"%s\" too long\n", message);
				break;  // ends as at the end of the message
			}
			outmessage[len++] = *msgptr++;
			outmessage[len] = '\0';
			continue;
		}
		msgptr++;
		if (*msgptr == 'v') {
			msgptr++;
			// Exactly one digit 0 to 7: a longer run is out of range, not a big index.
			int num = 0, digits = 0;
			bool valid = true;
			// The closing escape (1) and the terminator (0) are the two byte values below 2, so
			// either one ends the number.
			for (; (byte)*msgptr >= 2; msgptr++, digits++) {
				if (*msgptr < '0' || *msgptr > '9')
					valid = false;
				else if (num < 100000000)
					num = num * 10 + (*msgptr - '0');
			}
			if (*msgptr)
				msgptr++;
			// "3" passes, "12" fails for its two digits and "8" for being above 7.
			if (!valid || digits != 1 || num > 7) {
				botimport.Print(PRT_ERROR, "BotConstructChat: message %s variable %d out of range\n", message, num);
				return 0;
			}
			char temp[MAX_MESSAGE_SIZE];
			// An unset variable inserts nothing, and the rest of the message is still built.
			if (!match || !BotMatchVariableText(match, num, temp, sizeof(temp)))
				continue;
			if (reply)
				BotReplaceReplySynonyms(temp, vcontext);
			else
				BotReplaceSynonyms(temp, (int)vcontext);
			if (len + (int)strlen(temp) > MAX_MESSAGE_SIZE - 1) {
				botimport.Print(PRT_ERROR, "BotConstructChat: message %s too long\n", message);
				return 0;
			}
			strcpy(outmessage + len, temp);
			len += (int)strlen(temp);
		} else if (*msgptr == 'r') {
			msgptr++;
			char name[MAX_MESSAGE_SIZE];
			int n = 0;
			while ((byte)*msgptr >= 2 && n < MAX_MESSAGE_SIZE - 1)
				name[n++] = *msgptr++;
			name[n] = '\0';
			// Stepped over only when it is there, so an unterminated name cannot carry the reading
			// past the end of the message.
			if (*msgptr == ESCAPE_CHAR)
				msgptr++;
			const char *str = RandomString(name);
			if (!str) {
				botimport.Print(PRT_ERROR, "BotConstructChat: unknown random string %s\n", name);
				return 0;
			}
			if (len + (int)strlen(str) > MAX_MESSAGE_SIZE - 1) {
				botimport.Print(PRT_ERROR, "BotConstructChat: message \"%s\" too long\n", message);
				return 0;
			}
			strcpy(outmessage + len, str);
			len += (int)strlen(str);
			// The inserted text can hold escapes of its own, which only a further pass resolves.
			expansion = true;
		} else {
			// The escape is already behind msgptr, so the character after it is copied as ordinary
			// text on the next turn.
			botimport.Print(PRT_FATAL, "BotConstructChat: message \"%s\" invalid escape char\n", message);
		}
	}
	BotReplaceWeightedSynonyms(outmessage, mcontext);
	return expansion;
}

void BotConstructChatMessage(bot_chatstate_t *cs, const char *message, unsigned int mcontext, bot_match_t *match,
                             unsigned int vcontext, int reply) {
	char srcmessage[MAX_MESSAGE_SIZE];
	Y_strncpyz(srcmessage, message, sizeof(srcmessage));
	int i;
	// A message without random strings takes one pass. One with them takes at least two, since a
	// pass that inserts something is followed by another. The limit of ten ends lists that name
	// each other in a circle.
	for (i = 0; i < 10; i++) {
		if (!BotExpandChatMessage(cs->chatmessage, srcmessage, mcontext, match, vcontext, reply))
			break;
		Y_strncpyz(srcmessage, cs->chatmessage, sizeof(srcmessage));
	}
	if (i >= 10) {
		botimport.Print(PRT_WARNING, "too many expansions in chat message\n");
		botimport.Print(PRT_WARNING, "%s\n", cs->chatmessage);
	}
}

// ---- Initial chats ----

static bot_chatmessage_t *BotChooseInitialChatMessage(bot_chatstate_t *cs, const char *type) {
	if (!cs->chat || !type)
		return nullptr;
	const float now = AAS_Time();
	for (bot_chattype_t *t = cs->chat->types; t; t = t->next) {
		if (Y_stricmp(t->name, type))
			continue;
		if (!t->numchatmessages)
			return nullptr;
		// Counts the lines whose reuse time has come, then walks to a random one of them. With
		// three usable lines and k = 1, the first lowers k to 0 and the second is returned.
		int n = 0;
		for (bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next)
			if (m->time <= now)
				n++;
		if (n) {
			int k = BotRandomInt(n);
			for (bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next) {
				if (m->time > now)
					continue;
				if (k-- == 0) {
					// Holds the line back until AAS_Time has advanced by 20. In a cached chat this
					// applies to all the states that share it.
					m->time = now + 20;
					return m;
				}
			}
		}
		// With every line on hold the one due soonest is used, so a type that has lines still
		// yields one. Its reuse time is left as it was.
		bot_chatmessage_t *best = nullptr;
		for (bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next)
			if (!best || m->time < best->time)
				best = m;
		return best;
	}
	return nullptr;
}

static void CollectVars(const char *vars[MAX_MATCHVARIABLES], const char *v0, const char *v1, const char *v2,
                        const char *v3, const char *v4, const char *v5, const char *v6, const char *v7) {
	vars[0] = v0, vars[1] = v1, vars[2] = v2, vars[3] = v3;
	vars[4] = v4, vars[5] = v5, vars[6] = v6, vars[7] = v7;
}

void BotInitialChat(int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
                    const char *var2, const char *var3, const char *var4, const char *var5, const char *var6,
                    const char *var7) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	bot_chatmessage_t *m = BotChooseInitialChatMessage(cs, type);
	if (!m)
		return;
	bot_match_t match;
	memset(&match, 0, sizeof(match));
	const char *vars[MAX_MATCHVARIABLES];
	CollectVars(vars, var0, var1, var2, var3, var4, var5, var6, var7);
	AddVariables(&match, vars);
	BotConstructChatMessage(cs, m->chatmessage, (unsigned int)mcontext, &match, 0, false);
}

int BotNumInitialChats(int chatstate, const char *type) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (!cs || !cs->chat || !type)
		return 0;
	for (bot_chattype_t *t = cs->chat->types; t; t = t->next) {
		if (Y_stricmp(t->name, type))
			continue;
		if (BotLibInt(LibVarGetValue("bot_testIChat"))) {
			botimport.Print(PRT_MESSAGE, "%s has %d chat lines\n", type, t->numchatmessages);
			botimport.Print(PRT_MESSAGE, "-------------------\n");
		}
		return t->numchatmessages;
	}
	return 0;
}

// ---- Replies ----

static bool KeyHolds(const bot_chatstate_t *cs, const bot_replychatkey_t *key, bot_match_t *match) {
	// The first kind of flag found decides the result; the & and ! prefixes are left to
	// BotReplyChat.
	if (key->flags & RCKEY_NAME)
		return StringContains(match->string, cs->name, false) != -1;
	// Here the bot's name is looked for in the key's joined list of names, not in the heard
	// message.
	if (key->flags & RCKEY_BOTNAMES)
		return StringContains(key->string, cs->name, false) != -1;
	if (key->flags & RCKEY_GENDERFEMALE)
		return cs->gender == GENDER_FEMALE;
	if (key->flags & RCKEY_GENDERMALE)
		return cs->gender == GENDER_MALE;
	if (key->flags & RCKEY_GENDERLESS)
		return cs->gender == GENDER_NONE;
	if (key->flags & RCKEY_VARIABLES)
		return StringsMatch(key->match, match) != 0;
	if (key->flags & RCKEY_STRING)
		return StringContainsWord(match->string, key->string, false) != nullptr;
	return false;
}

int BotReplyChat(int chatstate, const char *message, int mcontext, int vcontext, const char *var0, const char *var1,
                 const char *var2, const char *var3, const char *var4, const char *var5, const char *var6,
                 const char *var7) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return 0;
	bot_match_t match, bestmatch;
	memset(&match, 0, sizeof(match));
	memset(&bestmatch, 0, sizeof(bestmatch));
	Y_strncpyz(match.string, message ? message : "", MAX_MESSAGE_SIZE);
	const float now = AAS_Time();
	// Starts below 0 so that a reply chat of priority 0 can win.
	int bestpriority = -1;
	bot_replychat_t *bestchat = nullptr;
	bot_chatmessage_t *bestmessage = nullptr;
	// The loader puts later entries at the front and the priority test below is strict, so of two
	// entries with the same whole-number priority the one later in the file wins.
	for (bot_replychat_t *rchat = replychats; rchat; rchat = rchat->next) {
		bool found = false;
		bool rejected = false;
		for (bot_replychatkey_t *key = rchat->keys; key; key = key->next) {
			const bool res = KeyHolds(cs, key, &match);
			// A failing & key or a holding ! key rejects the entry at once. Neither can select it:
			// for that, at least one key without a prefix has to hold.
			if (key->flags & RCKEY_AND) {
				if (!res)
					rejected = true;
			} else if (key->flags & RCKEY_NOT) {
				if (res)
					rejected = true;
			} else if (res) {
				found = true;
			}
			if (rejected)
				break;
		}
		if (rejected || !found || !(rchat->priority > (float)bestpriority))
			continue;
		int n = 0;
		for (bot_chatmessage_t *m = rchat->firstchatmessage; m; m = m->next)
			if (m->time <= now)
				n++;
		// Unlike an initial chat, a reply chat with all its lines on hold is passed over, which
		// leaves the place to one of lower priority.
		if (!n)
			continue;
		int k = BotRandomInt(n);
		for (bot_chatmessage_t *m = rchat->firstchatmessage; m; m = m->next) {
			if (m->time <= now && k-- == 0) {
				bestmessage = m;
				break;
			}
		}
		bestchat = rchat;
		// Copied, because the template keys of entries still to be tested work on the same match
		// record.
		bestmatch = match;
		bestpriority = (int)rchat->priority;
	}
	if (!bestchat)
		return 0;
	const char *vars[MAX_MATCHVARIABLES];
	CollectVars(vars, var0, var1, var2, var3, var4, var5, var6, var7);
	// Added only after the choice, so the caller's variables take no part in the key tests. One
	// that is not null replaces the template's variable of the same number.
	AddVariables(&bestmatch, vars);
	// Test mode builds and prints each line of the winner, sets no reuse time and leaves the last
	// line in the state.
	if (BotLibInt(LibVarGetValue("bot_testRChat"))) {
		for (bot_chatmessage_t *m = bestchat->firstchatmessage; m; m = m->next) {
			BotConstructChatMessage(cs, m->chatmessage, (unsigned int)mcontext, &bestmatch, (unsigned int)vcontext, true);
			BotRemoveTildes(cs->chatmessage);
			botimport.Print(PRT_MESSAGE, "%s\n", cs->chatmessage);
		}
	} else {
		bestmessage->time = now + 20;
		BotConstructChatMessage(cs, bestmessage->chatmessage, (unsigned int)mcontext, &bestmatch, (unsigned int)vcontext,
		                        true);
	}
	return 1;
}

int BotChatLength(int chatstate) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	return cs ? (int)strlen(cs->chatmessage) : 0;
}

// A sendto of 1 speaks to the team, 2 to clientto alone and other values to everyone. Test mode
// prints the text instead; either way it is cleared afterwards, so it goes out once.
void BotEnterChat(int chatstate, int clientto, int sendto) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (!cs || !cs->chatmessage[0])
		return;
	BotRemoveTildes(cs->chatmessage);
	if (BotLibInt(LibVarGetValue("bot_testIChat")))
		botimport.Print(PRT_MESSAGE, "%s\n", cs->chatmessage);
	else if (sendto == 1)
		EA_Command(cs->client, va("say_team %s", cs->chatmessage));
	else if (sendto == 2)
		EA_Command(cs->client, va("tell %d %s", clientto, cs->chatmessage));
	else
		EA_Command(cs->client, va("say %s", cs->chatmessage));
	cs->chatmessage[0] = '\0';
}

// Hands the text to the caller instead of sending it, and clears it even when buf cannot take it.
void BotGetChatMessage(int chatstate, char *buf, int size) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	BotRemoveTildes(cs->chatmessage);
	if (buf && size > 0)
		Y_strncpyz(buf, cs->chatmessage, size);
	cs->chatmessage[0] = '\0';
}

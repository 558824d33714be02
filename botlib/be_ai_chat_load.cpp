// be_ai_chat_load.cpp: the chat files, read through the precompiler under "botfiles":
// synonyms, random strings, match templates, reply chats and the per-character initial
// chats, with the initial-chat cache and the integrity checks of the developer mode. The
// synonym, random-string and initial-chat loaders read their file twice: the first pass
// sizes one block, the second fills it. Any error ends the load with nothing kept.
#include <cstring>

#include "botlib/be_ai_chat.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"

// Turns the chat files into the linked tables from which chat lines are chosen and built, keeping
// references to variables and random strings as escape sequences inside the messages. Match
// templates and reply chats consist of separate allocations, each linked in as soon as it is made,
// so a failed load can free what it has. The other tables go through LoadTwoPass, whose readers
// take their first record from the start of the block, so freeing the table's head frees it all.
// BotLoadChatFile either shares a cached chat between states or gives a state its own.
bot_synonymlist_t *synonyms;
bot_randomlist_t *randomstrings;
bot_matchtemplate_t *matchtemplates;
bot_replychat_t *replychats;
// Filled slots own both the entry and the chat it points to; null slots are free.
bot_ichatdata_t *ichatdata[MAX_ICHATDATA];

namespace {

// The two-pass block: the first pass only counts, the second hands out pieces of the block
// and refuses to go past it (the file could differ between the passes).
struct Block {
	// Null during the counting pass. Readers test it to tell a piece that was merely counted from
	// one that did not fit.
	char *base = nullptr;
	size_t size = 0, used = 0;
	void *Take(size_t n) {
		// Rounds up to a multiple of 8, so that the next piece stays aligned for pointers: 13
		// becomes 16, and 16 stays 16.
		n = (n + 7) & ~(size_t)7;
		if (!base) {
			size += n;
			return nullptr;
		}
		if (used + n > size)
			return nullptr;
		void *p = base + used;
		used += n;
		return p;
	}
	// Copies the text with its terminator. While counting it returns null, which is no failure
	// then.
	char *String(const char *s) {
		char *p = (char *)Take(strlen(s) + 1);
		if (p)
			strcpy(p, s);
		return p;
	}
};

source_t *OpenChatFile(const char *filename) {
	PC_SetBaseFolder("botfiles");
	source_t *source = LoadSourceFile(filename);
	if (!source)
		botimport.Print(PRT_ERROR, "counldn't load %s\n", filename);
	return source;
}

// One chat message: components separated by "," and ended by ";". The escapes count
// towards the 255 characters.
bool BotLoadChatMessage(source_t *source, char *out) {
	// The caller's buffer must hold MAX_MESSAGE_SIZE characters. The components "hi " and 0 give
	// three characters of text followed by escape, v, 0 and escape, 7 in all.
	out[0] = '\0';
	for (;;) {
		token_t token;
		if (!PC_ExpectAnyToken(source, &token))
			return false;
		char piece[MAX_TOKEN + 8];
		if (token.type == TOKEN_STRING) {
			StripDoubleQuotes(token.text);
			Y_strncpyz(piece, token.text, sizeof(piece));
		} else if (token.type == TOKEN_NUMBER && (token.subtype & NUMBER_INTEGER)) {
			// The range 0 to 7 is enforced later, when BotExpandChatMessage builds the line.
			Com_sprintf(piece, sizeof(piece), "%cv%u%c", ESCAPE_CHAR, token.intValue, ESCAPE_CHAR);
		} else if (token.type == TOKEN_NAME) {
			// A bare word names a random-string list. It is looked up only when the line is built,
			// so a list may name another that comes later in the file.
			Com_sprintf(piece, sizeof(piece), "%cr%s%c", ESCAPE_CHAR, token.text, ESCAPE_CHAR);
		} else {
			SourceError(source, "unknown message component %s", token.text);
			return false;
		}
		if (strlen(out) + strlen(piece) > MAX_MESSAGE_SIZE - 1) {
			SourceError(source, "chat message too long");
			return false;
		}
		strcat(out, piece);
		if (PC_CheckTokenString(source, ";"))
			return true;
		if (!PC_ExpectTokenString(source, ","))
			return false;
	}
}

// ---- Synonyms ----

bool ReadSynonyms(source_t *source, Block &block, bot_synonymlist_t **first) {
	// Holds the number of each open context; a synonym list gets all of them combined by OR.
	unsigned int contextstack[32];
	int contextlevel = 0;
	unsigned int context = 0;
	bot_synonymlist_t *last = nullptr;
	token_t token;
	while (PC_ReadToken(source, &token)) {
		if (token.type == TOKEN_NUMBER) {
			if (contextlevel >= 31) {
				SourceError(source, "more than 32 context levels");
				return false;
			}
			contextstack[contextlevel++] = token.intValue;
			// Inside 1 { 2 { the context is 3.
			context |= token.intValue;
			if (!PC_ExpectTokenString(source, "{"))
				return false;
			continue;
		}
		if (!strcmp(token.text, "}")) {
			if (contextlevel <= 0) {
				SourceError(source, "too many }");
				return false;
			}
			contextlevel--;
			context = 0;
			// Rebuilt from the levels still open, because an inner number can repeat a bit of an
			// outer one: after 3 { 1 { } the context has to be 3 again, while clearing bit 1 would
			// leave 2.
			for (int i = 0; i < contextlevel; i++)
				context |= contextstack[i];
			continue;
		}
		// A synonym list is accepted only inside a context.
		if (contextlevel == 0 || strcmp(token.text, "[")) {
			SourceError(source, "unexpected %s", token.text);
			return false;
		}
		bot_synonymlist_t *list = (bot_synonymlist_t *)block.Take(sizeof(bot_synonymlist_t));
		// A null list is normal while counting and means a full block while filling.
		if (block.base && !list)
			return false;
		if (list) {
			list->context = context;
			if (last)
				last->next = list;
			else
				*first = list;
			last = list;
		}
		bot_synonym_t *lastsyn = nullptr;
		int count = 0;
		// Reads pairs such as ("hi", 1), ("hello", 0.5) up to the closing bracket; for these two
		// totalweight ends at 1.5.
		for (;;) {
			if (!PC_ExpectTokenString(source, "(") || !PC_ExpectTokenType(source, TOKEN_STRING, 0, &token))
				return false;
			StripDoubleQuotes(token.text);
			if (!token.text[0]) {
				SourceError(source, "empty string");
				return false;
			}
			// Record and text are taken in the same order in both passes, so an unchanged file
			// uses exactly the size that was counted.
			bot_synonym_t *syn = (bot_synonym_t *)block.Take(sizeof(bot_synonym_t));
			char *text = block.String(token.text);
			if (block.base && (!syn || !text))
				return false;
			token_t weight;
			if (!PC_ExpectTokenString(source, ",") || !PC_ExpectTokenType(source, TOKEN_NUMBER, 0, &weight) ||
			    !PC_ExpectTokenString(source, ")"))
				return false;
			if (syn) {
				syn->string = text;
				syn->weight = weight.floatValue;
				list->totalweight += weight.floatValue;
				if (lastsyn)
					lastsyn->next = syn;
				else
					list->firstsynonym = syn;
				lastsyn = syn;
			}
			count++;
			if (PC_CheckTokenString(source, "]"))
				break;
			if (!PC_ExpectTokenString(source, ","))
				return false;
		}
		// A single entry would have nothing to be exchanged with.
		if (count < 2) {
			SourceError(source, "synonym must have at least two entries");
			return false;
		}
	}
	if (contextlevel > 0) {
		SourceError(source, "missing }");
		return false;
	}
	return true;
}

// ---- Random strings ----

bool ReadRandomStrings(source_t *source, Block &block, bot_randomlist_t **first) {
	bot_randomlist_t *last = nullptr;
	token_t token;
	char message[MAX_MESSAGE_SIZE];
	while (PC_ReadToken(source, &token)) {
		if (token.type != TOKEN_NAME) {
			SourceError(source, "unknown random %s", token.text);
			return false;
		}
		bot_randomlist_t *list = (bot_randomlist_t *)block.Take(sizeof(bot_randomlist_t));
		char *name = block.String(token.text);
		if (block.base && (!list || !name))
			return false;
		if (list) {
			list->string = name;
			if (last)
				last->next = list;
			else
				*first = list;
			last = list;
		}
		if (!PC_ExpectTokenString(source, "=") || !PC_ExpectTokenString(source, "{"))
			return false;
		// Empty braces are accepted and leave a list with numstrings 0.
		while (!PC_CheckTokenString(source, "}")) {
			if (!BotLoadChatMessage(source, message))
				return false;
			// The message is stored with its escapes, so one random string can name another;
			// BotConstructChatMessage resolves those in its later passes.
			bot_randomstring_t *rs = (bot_randomstring_t *)block.Take(sizeof(bot_randomstring_t));
			char *text = block.String(message);
			if (block.base && (!rs || !text))
				return false;
			if (rs) {
				rs->string = text;
				// Strings are linked at the front and end up in reverse file order, while the
				// lists themselves keep theirs.
				rs->next = list->firstrandomstring;
				list->firstrandomstring = rs;
				list->numstrings++;
			}
		}
	}
	return true;
}

// Runs a two-pass reader; the block comes from the hunk or the zone. False when the file
// could not be opened or read; an empty file loads as no records.
template <typename T, typename Reader>
bool LoadTwoPass(const char *filename, bool hunk, Reader read, T **out) {
	Block block;
	*out = nullptr;
	// The file is opened and parsed anew in each pass. The first stores nothing and only makes
	// block.size grow, so a syntax error shows up before memory is taken.
	for (int pass = 0; pass < 2; pass++) {
		if (pass) {
			if (!block.size)
				return true;  // nothing to hold
			// The memory has to be cleared: the readers count and add up from 0 and rely on null
			// for links they do not set.
			block.base = (char *)(hunk ? GetClearedHunkMemory((unsigned int)block.size)
			                           : GetClearedMemory((unsigned int)block.size));
			if (!block.base)
				return false;
		}
		source_t *source = OpenChatFile(filename);
		T *first = nullptr;
		const bool ok = source && read(source, block, &first);
		if (source)
			FreeSource(source);
		if (!ok) {
			if (block.base)
				FreeMemory(block.base);
			return false;
		}
		*out = first;
	}
	return true;
}

// ---- Match pieces ----

bot_matchpiece_t *LoadMatchPieces(source_t *source, const char *endtoken, bool *ok) {
	// The pieces read so far are returned even on failure, with ok false. The caller keeps them in
	// its own record and frees them with it.
	bot_matchpiece_t *first = nullptr, *last = nullptr;
	bool lastwasvariable = false;
	token_t token;
	*ok = false;
	while (PC_ReadToken(source, &token)) {
		bot_matchpiece_t *piece = (bot_matchpiece_t *)GetClearedMemory(sizeof(bot_matchpiece_t));
		if (!piece)
			return first;
		// Linked before it is filled in, so that an early return does not lose it.
		if (last)
			last->next = piece;
		else
			first = piece;
		last = piece;
		if (token.type == TOKEN_NUMBER && (token.subtype & NUMBER_INTEGER)) {
			// The value is unsigned, so this one test limits it to 0 to 7.
			if (token.intValue >= (unsigned int)MAX_MATCHVARIABLES) {
				SourceError(source, "can't have more than %d match variables", MAX_MATCHVARIABLES);
				return first;
			}
			// Two variables need text between them, or nothing would show where the first one
			// ends.
			if (lastwasvariable) {
				SourceError(source, "not allowed to have adjacent variables");
				return first;
			}
			lastwasvariable = true;
			piece->type = MT_VARIABLE;
			piece->variable = (int)token.intValue;
		} else if (token.type == TOKEN_STRING) {
			piece->type = MT_STRING;
			bool emptystring = false;
			bot_matchstring_t *lastms = nullptr;
			for (;;) {
				StripDoubleQuotes(token.text);
				// The text lies right behind its record in the same allocation, so freeing the
				// record frees both.
				bot_matchstring_t *ms =
				    (bot_matchstring_t *)GetClearedMemory((unsigned int)(sizeof(bot_matchstring_t) + strlen(token.text) + 1));
				if (!ms)
					return first;
				ms->string = (char *)(ms + 1);
				strcpy(ms->string, token.text);
				if (lastms)
					lastms->next = ms;
				else
					piece->firststring = ms;
				lastms = ms;
				if (!token.text[0])
					emptystring = true;
				if (!PC_CheckTokenString(source, "|"))
					break;
				if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token))
					return first;
			}
			// An empty alternative can match without any text, so it does not separate variables:
			// 0, "is"|"", 1 is refused, while 0, "is"|"was", 1 is accepted.
			if (!emptystring)
				lastwasvariable = false;
		} else {
			SourceError(source, "invalid token %s", token.text);
			return first;
		}
		// The end token is consumed here, and at least one piece must have come before it.
		if (PC_CheckTokenString(source, endtoken)) {
			*ok = true;
			return first;
		}
		if (!PC_ExpectTokenString(source, ","))
			return first;
	}
	SourceError(source, "expected %s", endtoken);
	return first;
}

// ---- Integrity checks (developer mode) ----

void CheckChatMessageIntegrity(const char *message) {
	// Walks the escapes much as BotExpandChatMessage does, but only reports and leaves the message
	// alone.
	for (const char *p = message; *p; p++) {
		if (*p != ESCAPE_CHAR)
			continue;
		p++;
		if (*p == 'v') {
			// Looking one character ahead leaves p on the closing escape, which the loop's own
			// step then passes.
			while ((byte)p[1] >= 2)
				p++;
			if (p[1])
				p++;
		} else if (*p == 'r') {
			char name[MAX_MESSAGE_SIZE];
			int n = 0;
			p++;
			while ((byte)*p >= 2 && n < MAX_MESSAGE_SIZE - 1)
				name[n++] = *p++;
			name[n] = '\0';
			if (!RandomString(name)) {
				// Once per name: a line that can be pasted into the random-string file.
				static char reported[64][MAX_MESSAGE_SIZE];
				// The table and its count last across calls, so a name is remembered from one file
				// to the next. Once 64 names are held, a further missing name is logged each time
				// it turns up.
				static int numreported;
				bool seen = false;
				for (int i = 0; i < numreported; i++)
					seen = seen || !strcmp(reported[i], name);
				if (!seen) {
					if (numreported < 64)
						Y_strncpyz(reported[numreported++], name, MAX_MESSAGE_SIZE);
					Log_Write("%s = {\"%s\"} //MISSING RANDOM\r\n", name, name);
				}
			}
			// An unterminated name leaves p on the terminator, and the loop's own step would carry
			// it past the end.
			if (!*p)
				return;
		} else {
			botimport.Print(PRT_FATAL, "BotCheckChatMessageIntegrety: message \"%s\" invalid escape char\n", message);
			if (!*p)
				return;
		}
	}
}

bool PiecesHoldVariable(const bot_matchpiece_t *m) {
	for (; m; m = m->next)
		if (m->type == MT_VARIABLE)
			return true;
	return false;
}

// Returns the first alternative that contains str, so that a warning can quote it, or null when
// none does.
const char *PieceStringContaining(const bot_matchpiece_t *m, const char *str) {
	for (; m; m = m->next)
		if (m->type == MT_STRING)
			for (const bot_matchstring_t *ms = m->firststring; ms; ms = ms->next)
				if (StringContains(ms->string, str, false) != -1)
					return ms->string;
	return nullptr;
}

// Looks for keys that work against each other, going by the rules of BotReplyChat: & keys must
// hold, ! keys must not, and one unprefixed key must. It only warns; the reply chat is kept either
// way.
void CheckReplyChatKeySet(source_t *source, const bot_replychatkey_t *keys) {
	bool unprefixed = false, unprefixedvariables = false, unprefixedstring = false;
	for (const bot_replychatkey_t *k = keys; k; k = k->next) {
		if (!(k->flags & (RCKEY_AND | RCKEY_NOT))) {
			unprefixed = true;
			if ((k->flags & RCKEY_VARIABLES) && PiecesHoldVariable(k->match))
				unprefixedvariables = true;
			if (k->flags & RCKEY_STRING)
				unprefixedstring = true;
		}
		if ((k->flags & RCKEY_AND) && (k->flags & RCKEY_STRING)) {
			// A template without variables has no room for words other than its own, so a required
			// word has to occur in one of its strings. &"gun" beside the template ("hello") gets
			// the warning.
			for (const bot_replychatkey_t *o = keys; o; o = o->next) {
				if (o == k || !(o->flags & RCKEY_VARIABLES) || (o->flags & RCKEY_NOT))
					continue;
				if (!PiecesHoldVariable(o->match) && !PieceStringContaining(o->match, k->string)) {
					SourceWarning(source, "one of the match templates does not leave space for the key %s with the & prefix",
					              k->string);
					break;
				}
			}
		}
		if ((k->flags & RCKEY_NOT) && (k->flags & RCKEY_STRING)) {
			// A forbidden text that lies inside the text of another key tends to reject the reply
			// just when that key holds, as with !"rocket" beside "rocket launcher".
			for (const bot_replychatkey_t *o = keys; o; o = o->next) {
				if (o == k || (o->flags & RCKEY_NOT))
					continue;
				if ((o->flags & RCKEY_STRING) && StringContains(o->string, k->string, false) != -1) {
					SourceWarning(source, "the key %s with prefix ! is inside the key %s", k->string, o->string);
				} else if (o->flags & RCKEY_VARIABLES) {
					if (const char *s = PieceStringContaining(o->match, k->string))
						SourceWarning(source, "the key %s with prefix ! is inside the match template string %s", k->string, s);
				}
			}
		}
	}
	// BotReplyChat selects an entry only through an unprefixed key, so this one could not be
	// chosen.
	if (!unprefixed)
		SourceWarning(source, "all keys have a & or ! prefix");
	// The string key can select the reply by itself, and then no template has to have set the
	// variables that its lines insert.
	if (unprefixedvariables && unprefixedstring)
		SourceWarning(source, "variables from the match template(s) could be invalid when outputting one of the chat messages");
}

}  // namespace

// An empty file is reported as loaded but gives null, just as a failed load does.
bot_synonymlist_t *BotLoadSynonyms(const char *filename) {
	bot_synonymlist_t *list;
	if (!LoadTwoPass(filename, true, ReadSynonyms, &list))
		return nullptr;
	botimport.Print(PRT_MESSAGE, "loaded %s\n", filename);
	return list;
}

bot_randomlist_t *BotLoadRandomStrings(const char *filename) {
	bot_randomlist_t *list;
	if (!LoadTwoPass(filename, true, ReadRandomStrings, &list))
		return nullptr;
	botimport.Print(PRT_MESSAGE, "loaded %s\n", filename);
	return list;
}

// Each next pointer is read before its record is freed. A null list is accepted, so callers can
// pass on pieces that were never read.
void BotFreeMatchPieces(bot_matchpiece_t *matchpieces) {
	while (matchpieces) {
		bot_matchpiece_t *next = matchpieces->next;
		for (bot_matchstring_t *ms = matchpieces->firststring; ms;) {
			bot_matchstring_t *n = ms->next;
			FreeMemory(ms);
			ms = n;
		}
		FreeMemory(matchpieces);
		matchpieces = next;
	}
}

void BotFreeMatchTemplates(bot_matchtemplate_t *mt) {
	while (mt) {
		bot_matchtemplate_t *next = mt->next;
		BotFreeMatchPieces(mt->first);
		FreeMemory(mt);
		mt = next;
	}
}

// Also takes entries whose reading broke off, because fields not yet filled are null from the
// cleared memory. A key's string is an allocation of its own, while a message's text goes with its
// record.
void BotFreeReplyChat(bot_replychat_t *replychat) {
	while (replychat) {
		bot_replychat_t *next = replychat->next;
		for (bot_replychatkey_t *key = replychat->keys; key;) {
			bot_replychatkey_t *n = key->next;
			BotFreeMatchPieces(key->match);
			if (key->string)
				FreeMemory(key->string);
			FreeMemory(key);
			key = n;
		}
		for (bot_chatmessage_t *m = replychat->firstchatmessage; m;) {
			bot_chatmessage_t *n = m->next;
			FreeMemory(m);
			m = n;
		}
		FreeMemory(replychat);
		replychat = next;
	}
}

bot_matchtemplate_t *BotLoadMatchTemplates(const char *matchfile) {
	source_t *source = OpenChatFile(matchfile);
	if (!source)
		return nullptr;
	bot_matchtemplate_t *first = nullptr, *last = nullptr;
	token_t token;
	bool ok = true;
	// Reads blocks such as 2 { "hello ", 0 = (5, 1); }, which gives one template with context 2,
	// two pieces, type 5 and subtype 1.
	while (ok && PC_ReadToken(source, &token)) {
		if (token.type != TOKEN_NUMBER || !(token.subtype & NUMBER_INTEGER)) {
			SourceError(source, "expected integer, found %s", token.text);
			ok = false;
			break;
		}
		const unsigned int context = token.intValue;
		if (!PC_ExpectTokenString(source, "{")) {
			ok = false;
			break;
		}
		while (PC_ReadToken(source, &token)) {
			if (!strcmp(token.text, "}"))
				break;
			// The token read to test for the closing brace is the template's first piece, so it is
			// put back for LoadMatchPieces.
			PC_UnreadLastToken(source);
			bot_matchtemplate_t *mt = (bot_matchtemplate_t *)GetClearedMemory(sizeof(bot_matchtemplate_t));
			if (!mt) {
				ok = false;
				break;
			}
			mt->context = context;
			// Appending keeps the templates in file order, and doing it before the parsing lets
			// the failure path free this one too.
			if (last)
				last->next = mt;
			else
				first = mt;
			last = mt;
			bool piecesok;
			mt->first = LoadMatchPieces(source, "=", &piecesok);
			token_t type, subtype;
			if (!piecesok || !PC_ExpectTokenString(source, "(") ||
			    !PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &type) || !PC_ExpectTokenString(source, ",") ||
			    !PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &subtype) ||
			    !PC_ExpectTokenString(source, ")") || !PC_ExpectTokenString(source, ";")) {
				ok = false;
				break;
			}
			mt->type = (int)type.intValue;
			mt->subtype = (int)subtype.intValue;
		}
	}
	FreeSource(source);
	// A single error drops the templates read before it as well.
	if (!ok) {
		BotFreeMatchTemplates(first);
		return nullptr;
	}
	botimport.Print(PRT_MESSAGE, "loaded %s\n", matchfile);
	return first;
}

// One reply-chat key after its optional prefix; false on a syntax error.
static bool ReadReplyChatKey(source_t *source, bot_replychatkey_t *key) {
	token_t token;
	// The fixed words and brackets are tried first; a key that is none of them must be a quoted
	// string.
	if (PC_CheckTokenString(source, "name")) {
		key->flags |= RCKEY_NAME;
	} else if (PC_CheckTokenString(source, "female")) {
		key->flags |= RCKEY_GENDERFEMALE;
	} else if (PC_CheckTokenString(source, "male")) {
		key->flags |= RCKEY_GENDERMALE;
	} else if (PC_CheckTokenString(source, "it")) {
		key->flags |= RCKEY_GENDERLESS;
	} else if (PC_CheckTokenString(source, "(")) {
		key->flags |= RCKEY_VARIABLES;
		bool ok;
		// The pieces are stored in the key even when ok is false, so BotFreeReplyChat reaches
		// them.
		key->match = LoadMatchPieces(source, ")", &ok);
		return ok;
	} else if (PC_CheckTokenString(source, "<")) {
		key->flags |= RCKEY_BOTNAMES;
		char names[MAX_MESSAGE_SIZE] = "";
		do {
			if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token))
				return false;
			StripDoubleQuotes(token.text);
			// Counts the backslash placed between names: "Red" and "Blue" need 3 + 1 + 4 = 8
			// characters and are kept as Red\Blue.
			const size_t need = strlen(names) + (names[0] ? 1 : 0) + strlen(token.text);
			if (need > MAX_MESSAGE_SIZE - 1) {
				SourceError(source, "bot names longer than %d characters", MAX_MESSAGE_SIZE - 1);
				return false;
			}
			if (names[0])
				strcat(names, "\\");
			strcat(names, token.text);
		} while (PC_CheckTokenString(source, ","));
		if (!PC_ExpectTokenString(source, ">"))
			return false;
		key->string = (char *)GetClearedMemory((unsigned int)strlen(names) + 1);
		if (!key->string)
			return false;
		strcpy(key->string, names);
	} else {
		key->flags |= RCKEY_STRING;
		if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token))
			return false;
		StripDoubleQuotes(token.text);
		key->string = (char *)GetClearedMemory((unsigned int)strlen(token.text) + 1);
		if (!key->string)
			return false;
		strcpy(key->string, token.text);
	}
	return true;
}

// One reply chat after its "[": keys, priority and messages.
static bool ReadReplyChat(source_t *source, bot_replychat_t *rchat) {
	for (;;) {
		bot_replychatkey_t *key = (bot_replychatkey_t *)GetClearedMemory(sizeof(bot_replychatkey_t));
		if (!key)
			return false;
		// The key is linked before it is parsed, so a half-read one is freed with its reply chat.
		// Linking at the front means that keys are later tested in reverse file order.
		key->next = rchat->keys;
		rchat->keys = key;
		// At most one prefix is read, so a key never carries both & and !.
		if (PC_CheckTokenString(source, "&"))
			key->flags |= RCKEY_AND;
		else if (PC_CheckTokenString(source, "!"))
			key->flags |= RCKEY_NOT;
		if (!ReadReplyChatKey(source, key))
			return false;
		// The result is ignored on purpose of the grammar: the comma between keys may be left out.
		PC_CheckTokenString(source, ",");
		if (PC_CheckTokenString(source, "]"))
			break;
	}
	if (botDeveloper)
		CheckReplyChatKeySet(source, rchat->keys);
	token_t token;
	if (!PC_ExpectTokenString(source, "=") || !PC_ExpectTokenType(source, TOKEN_NUMBER, 0, &token) ||
	    !PC_ExpectTokenString(source, "{"))
		return false;
	rchat->priority = token.floatValue;
	char message[MAX_MESSAGE_SIZE];
	while (!PC_CheckTokenString(source, "}")) {
		if (!BotLoadChatMessage(source, message))
			return false;
		bot_chatmessage_t *m = (bot_chatmessage_t *)GetClearedMemory((unsigned int)(sizeof(bot_chatmessage_t) + strlen(message) + 1));
		if (!m)
			return false;
		m->chatmessage = (char *)(m + 1);
		strcpy(m->chatmessage, message);
		// Lies before any time from 0 on, so the line can be chosen at once.
		m->time = -40;
		m->next = rchat->firstchatmessage;
		rchat->firstchatmessage = m;
		rchat->numchatmessages++;
	}
	return true;
}

bot_replychat_t *BotLoadReplyChat(const char *filename) {
	source_t *source = OpenChatFile(filename);
	if (!source)
		return nullptr;
	bot_replychat_t *list = nullptr;
	token_t token;
	bool ok = true;
	while (PC_ReadToken(source, &token)) {
		if (strcmp(token.text, "[")) {
			SourceError(source, "expected [, found %s", token.text);
			ok = false;
			break;
		}
		bot_replychat_t *rchat = (bot_replychat_t *)GetClearedMemory(sizeof(bot_replychat_t));
		if (!rchat) {
			ok = false;
			break;
		}
		// Put in the list before it is read, so that a failure frees it along with the rest.
		rchat->next = list;
		list = rchat;
		if (!ReadReplyChat(source, rchat)) {
			ok = false;
			break;
		}
	}
	FreeSource(source);
	if (!ok) {
		BotFreeReplyChat(list);
		return nullptr;
	}
	botimport.Print(PRT_MESSAGE, "loaded %s\n", filename);
	// A file without entries is no error, although the caller gets null as it does after a
	// failure.
	if (!list)
		botimport.Print(PRT_MESSAGE, "no rchats\n");
	if (botDeveloper)
		for (bot_replychat_t *r = list; r; r = r->next)
			for (bot_chatmessage_t *m = r->firstchatmessage; m; m = m->next)
				CheckChatMessageIntegrity(m->chatmessage);
	return list;
}

// The chat types of one section; skips the others by counting braces.
static bool ReadInitialChat(source_t *source, Block &block, const char *chatname, bot_chat_t **out, bool *found) {
	// Taken before anything else, so the chat lies at the start of the block and freeing it
	// releases its types and messages too. It also keeps the counted size above zero when the
	// section is absent.
	bot_chat_t *chat = (bot_chat_t *)block.Take(sizeof(bot_chat_t));
	if (block.base && !chat)
		return false;
	*out = chat;
	token_t token;
	char message[MAX_MESSAGE_SIZE];
	while (PC_ReadToken(source, &token)) {
		if (strcmp(token.text, "chat")) {
			SourceError(source, "unknown definition %s", token.text);
			return false;
		}
		if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token) || !PC_ExpectTokenString(source, "{"))
			return false;
		StripDoubleQuotes(token.text);
		// Section names compare without regard to case. Nothing is taken from the block for a
		// section that is skipped.
		if (Y_stricmp(token.text, chatname)) {
			// Starts at 1 for the brace already read; a section that holds one type goes through 2
			// and 1 to 0.
			for (int indent = 1; indent > 0;) {
				if (!PC_ExpectAnyToken(source, &token))
					return false;
				if (!strcmp(token.text, "{"))
					indent++;
				else if (!strcmp(token.text, "}"))
					indent--;
			}
			continue;
		}
		*found = true;
		// A second section of the same name adds its types to the same chat.
		for (;;) {
			if (!PC_ExpectAnyToken(source, &token))
				return false;
			if (!strcmp(token.text, "}"))
				break;
			if (strcmp(token.text, "type")) {
				SourceError(source, "expected type found %s", token.text);
				return false;
			}
			if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token) || !PC_ExpectTokenString(source, "{"))
				return false;
			StripDoubleQuotes(token.text);
			bot_chattype_t *type = (bot_chattype_t *)block.Take(sizeof(bot_chattype_t));
			if (block.base && !type)
				return false;
			// Types are linked at the front, so of two with the same name the one later in the
			// file is found first.
			if (type) {
				Y_strncpyz(type->name, token.text, sizeof(type->name));
				type->next = chat->types;
				chat->types = type;
			}
			while (!PC_CheckTokenString(source, "}")) {
				if (!BotLoadChatMessage(source, message))
					return false;
				bot_chatmessage_t *m = (bot_chatmessage_t *)block.Take(sizeof(bot_chatmessage_t));
				char *text = block.String(message);
				if (block.base && (!m || !text))
					return false;
				if (m) {
					m->chatmessage = text;
					m->time = -40;
					m->next = type->firstchatmessage;
					type->firstchatmessage = m;
					type->numchatmessages++;
				}
			}
		}
	}
	return true;
}

bot_chat_t *BotLoadInitialChat(const char *chatfile, const char *chatname) {
	bool found = false;
	bot_chat_t *chat;
	const bool ok = LoadTwoPass(chatfile, false,
	                            [&](source_t *s, Block &b, bot_chat_t **out) {
		                            // Reset for each pass, so that the answer comes from the pass
		                            // that filled the block.
		                            found = false;
		                            return ReadInitialChat(s, b, chatname, out, &found);
	                            },
	                            &chat);
	if (!ok)
		return nullptr;
	// A file that lacks the section still loads as an empty chat, so found decides, and the empty
	// chat is freed.
	if (!found || !chat) {
		botimport.Print(PRT_ERROR, "couldn't find chat %s in %s\n", chatname, chatfile);
		if (chat)
			FreeMemory(chat);
		return nullptr;
	}
	botimport.Print(PRT_MESSAGE, "loaded %s from %s\n", chatname, chatfile);
	if (botDeveloper)
		for (bot_chattype_t *t = chat->types; t; t = t->next)
			for (bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next)
				CheckChatMessageIntegrity(m->chatmessage);
	return chat;
}

int BotLoadChatFile(int chatstate, const char *chatfile, const char *chatname) {
	bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return BLERR_CANNOTLOADICHAT;
	// The old chat is let go before the new one is looked for, so after a failure the state has
	// none.
	BotFreeChatFile(chatstate);
	// A nonzero bot_reloadCharacters bypasses the cache for both lookup and storage, and the state
	// gets its own copy read afresh.
	const bool cache = !BotLibInt(LibVarGetValue("bot_reloadCharacters"));
	int avail = -1;
	if (cache) {
		for (int n = 0; n < MAX_ICHATDATA; n++) {
			if (!ichatdata[n]) {
				if (avail == -1)
					avail = n;
				continue;
			}
			if (!strcmp(chatfile, ichatdata[n]->filename) && !strcmp(chatname, ichatdata[n]->chatname)) {
				// The chat is shared, reuse times included. BotFreeChatFile has just marked the
				// state as not owning its chat, which is right for this case.
				cs->chat = ichatdata[n]->chat;
				return BLERR_NOERROR;
			}
		}
		// Refused before the file is read, since there would be no slot to hold the chat.
		if (avail == -1) {
			botimport.Print(PRT_FATAL, "ichatdata table full; couldn't load chat %s from %s\n", chatname, chatfile);
			return BLERR_CANNOTLOADICHAT;
		}
	}
	cs->chat = BotLoadInitialChat(chatfile, chatname);
	if (!cs->chat) {
		botimport.Print(PRT_FATAL, "couldn't load chat %s from %s\n", chatname, chatfile);
		return BLERR_CANNOTLOADICHAT;
	}
	if (cache) {
		bot_ichatdata_t *entry = (bot_ichatdata_t *)GetClearedMemory(sizeof(bot_ichatdata_t));
		// With an entry the cache becomes the owner, and freeing the state leaves the chat for the
		// next one that asks.
		if (entry) {
			entry->chat = cs->chat;
			Y_strncpyz(entry->filename, chatfile, sizeof(entry->filename));
			Y_strncpyz(entry->chatname, chatname, sizeof(entry->chatname));
			ichatdata[avail] = entry;
		} else {
			BotSetChatOwned(chatstate, true);  // no cache entry: the state holds it
		}
	} else {
		BotSetChatOwned(chatstate, true);
	}
	return BLERR_NOERROR;
}

// Frees chats that states may still point to, so the states have to be released first, as
// BotShutdownChatAI does.
void BotFreeInitialChatCache(void) {
	for (int n = 0; n < MAX_ICHATDATA; n++) {
		if (!ichatdata[n])
			continue;
		FreeMemory(ichatdata[n]->chat);
		FreeMemory(ichatdata[n]);
		ichatdata[n] = nullptr;
	}
}

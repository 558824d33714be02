// chat_fixture.cpp: see chat_fixture.h.
#include "chat_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "botlib/be_aas_def.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"

namespace chattest {

std::vector<std::string> commands;
int hunkBlocks;

namespace {

std::vector<void *> hunks;

void *Hunk(int size) {
	void *p = calloc(1, (size_t)size);
	hunks.push_back(p);
	// Counts blocks taken since SetUp and is not lowered when TearDown frees them.
	hunkBlocks++;
	return p;
}

void ClientCommand(int client, const char *command) {
	commands.push_back(std::to_string(client) + ": " + command);
}

// Writes a match template's pieces in order, separated by commas: a variable as its number, a text
// piece as its quoted alternatives. Variable 0, then "is" or "was", then variable 1 reads
// 0,'is'|'was',1.
std::string Pieces(const bot_matchpiece_t *m) {
	std::string out;
	for (; m; m = m->next) {
		if (!out.empty())
			out += ",";
		if (m->type == MT_VARIABLE) {
			out += std::to_string(m->variable);
			continue;
		}
		std::string alts;
		for (const bot_matchstring_t *s = m->firststring; s; s = s->next)
			alts += (alts.empty() ? "'" : "|'") + std::string(s->string) + "'";
		out += alts;
	}
	return out;
}

std::string Messages(const bot_chatmessage_t *m) {
	std::string out;
	for (; m; m = m->next)
		out += (out.empty() ? "" : ";") + Visible(m->chatmessage);
	return out;
}

}  // namespace

void Chat::SetUp() {
	sctest::Install();
	botimport.HunkAlloc = Hunk;
	botimport.BotClientCommand = ClientCommand;
	commands.clear();
	hunkBlocks = 0;
	botDeveloper = 0;
	aasworld.time = 0;
	BotSeedRandom(1);
	// The input records the chat's sending goes through.
	botlibglobals.maxclients = 64;
	EA_Setup();
}

void Chat::TearDown() {
	BotShutdownChatAI();
	EA_Shutdown();
	LibVarDeAllocAll();
	botDeveloper = 0;
	// Checked after the chat, the actions and the library variables are shut down, so a block
	// still counted here is one that none of them gave back.
	EXPECT_EQ(sctest::fx.liveBlocks, 0) << "zone blocks left";
	for (void *p : hunks)
		free(p);
	hunks.clear();
}

// Files and variables must be in place before BotSetupChatAI runs, as the set-up is what reads
// them. Files from an earlier call stay unless their name is given again.
void Chat::Setup(const std::map<std::string, std::string> &files, const std::map<std::string, std::string> &vars) {
	for (const auto &f : files)
		sctest::fx.files["botfiles/" + f.first] = f.second;
	for (const auto &v : vars)
		LibVarSet(v.first.c_str(), v.second.c_str());
	EXPECT_EQ(BotSetupChatAI(), 0);
}

void Chat::SetTime(float t) {
	aasworld.time = t;
}

std::string Visible(const std::string &s) {
	std::string out = s;
	for (char &c : out)
		if (c == ESCAPE_CHAR)
			c = '^';
	return out;
}

std::string Describe(const bot_synonymlist_t *list) {
	std::ostringstream out;
	for (; list; list = list->next) {
		// The write position is 0 while nothing has been written, so the separating space comes
		// only before the second and later lists.
		out << (out.tellp() ? " " : "") << list->context << ":[";
		for (const bot_synonym_t *s = list->firstsynonym; s; s = s->next)
			out << s->string << "/" << s->weight << (s->next ? "," : "");
		out << "]";
	}
	return out.str();
}

// Gives each list as its name, its stored count and its strings, such as name=2{a;b}. The count is
// the library's own field, so a test can see it disagree with the strings listed.
std::string Describe(const bot_randomlist_t *list) {
	std::string out;
	for (; list; list = list->next) {
		out += (out.empty() ? "" : " ") + std::string(list->string) + "=" + std::to_string(list->numstrings) + "{";
		for (const bot_randomstring_t *s = list->firstrandomstring; s; s = s->next)
			out += Visible(s->string) + (s->next ? ";" : "");
		out += "}";
	}
	return out;
}

std::string Describe(const bot_matchtemplate_t *list) {
	std::string out;
	// A template of context 1 with the pieces above, type 3 and subtype 4 reads
	// 1:0,'is'|'was',1=3,4.
	for (; list; list = list->next)
		out += (out.empty() ? "" : " ") + std::to_string(list->context) + ":" + Pieces(list->first) + "=" +
		       std::to_string(list->type) + "," + std::to_string(list->subtype);
	return out;
}

std::string Describe(const bot_replychat_t *list) {
	std::ostringstream out;
	for (; list; list = list->next) {
		out << (out.tellp() ? " " : "") << "[";
		for (const bot_replychatkey_t *k = list->keys; k; k = k->next) {
			// The stream goes back to decimal at once, or the priority further down would print in
			// hexadecimal.
			out << std::hex << "0x" << k->flags << std::dec;
			if (k->string)
				out << "'" << k->string << "'";
			if (k->match)
				out << "(" << Pieces(k->match) << ")";
			out << (k->next ? " " : "");
		}
		out << "]=" << list->priority << "{" << Messages(list->firstchatmessage) << "}";
	}
	return out.str();
}

std::string Describe(const bot_chat_t *chat) {
	std::string out;
	// A null chat gives an empty string, the same as a chat without types.
	for (const bot_chattype_t *t = chat ? chat->types : nullptr; t; t = t->next)
		out += (out.empty() ? "" : " ") + std::string(t->name) + "{" + Messages(t->firstchatmessage) + "}";
	return out;
}

std::string SampleFile(const std::string &name) {
	// A file that cannot be opened gives an empty string and no error, so the caller has to check
	// for it.
	std::ifstream in(std::string(LF_SOURCE_DIR) + "/botfiles/" + name, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

}  // namespace chattest

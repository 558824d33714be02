// The script tests' fixture: an import table whose files come from an in-memory set, whose
// prints are kept with their types and whose zone blocks are counted, and helpers that
// read every token of a script or a source into one line of text.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "botlib/botlib.h"
#include "botlib/l_precomp.h"

namespace sctest {

struct Files {
	std::map<std::string, std::string> files;  // name as the library asks for it -> text
	std::vector<std::string> opened;           // every name asked for, found or not
	std::string printed;                       // "E:" / "W:" / "M:" + text of every print
	int liveBlocks = 0;                        // zone blocks not freed yet
};

extern Files fx;

// The in-memory import table; Install makes it the library's and starts from no files,
// prints or blocks.
botlib_import_t Import();
void Install();

// One token as the tests write it: S"ab" string, L'a' literal, W:name, P<n>:text
// punctuation, R:text primitive, and numbers as N:text with their bits and values
// (N:0x1F/hex,int=31 ; N:0.5/oct,float=0.5).
std::string Describe(const token_t &token);
// Every token of a script, described and joined by blanks.
std::string LexAll(script_t *script);
// Every finished token of a source (texts only), joined by blanks.
std::string ReadAll(source_t *source);

}  // namespace sctest

// rchat.c: the sample bots' replies. A reply chat lists its keys, a priority and the
// replies to choose from; a number in a reply is the speaker (variable 0, given by the
// game) or a part of the line a template key captured, a name is a random string.
// Keys: a string is a word of the line, name the bot's own name in it, < > a list of bot
// names, ( ) a template, female, male and it the bot's gender; & must hold, ! must not.

// Somebody greets the bots.
[ "hello", "hi", "hey", !"bye" ] = 90
{
	greeting, ", ", 0, "!";
	greeting, " ", 0, ", ", feeling, ".";
}

// Somebody greets this bot by name: the template keeps what followed "hello ".
[ name, & ("hello " | "hi ", 1) ] = 95
{
	"Yes, ", 0, ", I am ", 1, ".";
}

// Questions for the sample bots only (a key without a prefix is enough for a chat to fit,
// so the conditions carry a &).
[ & < "Bot1", "Bot2", "Bot3" > "who" ] = 80
{
	"I am one of the sample bots, ", 0, ".";
}

[ &female, "gender" ] = 70 { "A female bot, ", 0, "."; }
[ &male, "gender" ] = 70 { "A male bot, ", 0, "."; }
[ &it, "gender" ] = 70 { "Neither, ", 0, ": a machine."; }

// Farewells, with the tilde the sending removes.
[ "bye", "goodbye" ] = 60
{
	"Farewell, ", 0, "~";
}

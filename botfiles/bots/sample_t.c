// sample_t.c: the sample bots' initial chats: per chat section, the lines of each chat
// type that a bot says on its own. Variable 0 is the bot's own name.
chat "sample"
{
	type "enter_game"
	{
		arrival, ". ", feeling, ".";
		"Good day, I am ", 0, " and ", feeling, ".";
	}
	type "game_exit"
	{
		"Time for me to go.";
	}
}

// Another character's section: skipped when "sample" is asked for.
chat "other"
{
	type "enter_game" { "This line belongs to another character."; }
}

// match.c: how the sample bots read the lines they hear. A context number holds templates;
// each template is a list of pieces (strings, with alternatives after "|", and variables
// 0 to 7) and the type and subtype it reports.
#define MTCONTEXT_CHAT 1
#define MSG_CHAT 1
#define MSG_ENTERED 2

MTCONTEXT_CHAT
{
	// "Bot1 entered the game"
	0, " entered the game" | " joined the game" = (MSG_ENTERED, 0);
	// "name: text", what the game's say sends
	0, ": ", 1 = (MSG_CHAT, 0);
}

// rnd.c: the sample bots' random strings: each name holds the alternatives one is chosen
// from. A name inside a message stands for one of that list's strings.
greeting = {
	"Greetings";
	"Well met";
	"Good to see you";
}

mood = {
	"glad";
	"in fine form";
}

// A random string may use others: the chat system expands it again.
feeling = {
	"I am ", mood, " to be here";
	"it is a fine day to be ", mood;
}

arrival = {
	"Good day, everyone";
	"Here I am";
}

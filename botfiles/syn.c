// syn.c: the sample bots' synonyms. A number opens a context block; each list names its
// words with weights, the first word being the one the others stand for.
#define CONTEXT_NORMAL 1
#define CONTEXT_NAMES 2

CONTEXT_NORMAL
{
	// Said lines pick one of these words by weight.
	[("glad", 3), ("happy", 1), ("pleased", 1)]
	[("everyone", 2), ("all of you", 1)]
	CONTEXT_NAMES
	{
		// Inside both blocks: the context is 3.
		[("you", 1), ("u", 0), ("ya", 0)]
	}
}

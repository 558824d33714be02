// l_random.cpp: the bot library's random generator, a 32-bit linear congruential sequence
// whose high bits give the 15-bit draws.
#include "botlib/l_random.h"

namespace {
unsigned int randomState = 1;
}  // namespace

void BotSeedRandom(unsigned int seed) {
	randomState = seed;
}

float BotRandom(void) {
	randomState = randomState * 1103515245u + 12345u;
	return (float)((randomState >> 16) & 0x7fff) / 32767.0f;
}

int BotRandomInt(int n) {
	if (n <= 1)
		return 0;
	int k = (int)(BotRandom() * (float)n);
	return k >= n ? n - 1 : k;
}

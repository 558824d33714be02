// l_random.h: the bot library's random numbers. One generator of the library's own (not the
// C runtime's, which the engine and modules also draw from), so that a test or a tool can
// seed it and replay the same choices; every draw is 15 random bits scaled to 0..1.
#pragma once

// k / 32767 with k a fresh 15-bit number: 0 to 1, both included.
float BotRandom(void);
// One of 0 .. n - 1 from one draw (0 without a draw when n is 1 or less).
int BotRandomInt(int n);
// Restarts the sequence; the library starts as if seeded with 1.
void BotSeedRandom(unsigned int seed);

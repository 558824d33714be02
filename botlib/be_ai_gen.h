// be_ai_gen.h: genetic selection among ranked bots: two parents drawn by their rankings and
// a child drawn by the inverted rankings (be_ai_gen.cpp).
#pragma once

constexpr int MAX_GENETIC_RANKS = 256;

// One index among count rankings; negative rankings are excluded.
int GeneticSelection(int numranks, const float *rankings);
// Export slot 120: 1 with the three indexes, or 0 with all three 0.
int GeneticParentsAndChildSelection(int numranks, float *ranks, int *parent1, int *parent2, int *child);

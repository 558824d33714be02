// be_ai_gen.cpp: genetic selection. A selection walks the rankings subtracting each from
// their sum and takes the index where the remainder reaches 0; without a positive sum it
// takes the first usable index from a random start. Parents are selected on the rankings as
// given, the child on rankings turned over so that the worst bot ranks highest.
#include "botlib/be_ai_gen.h"

#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_random.h"

int GeneticSelection(int numranks, const float *rankings) {
	float sum = 0;
	for (int i = 0; i < numranks; i++)
		if (rankings[i] >= 0)
			sum += rankings[i];
	if (sum > 0) {
		for (int i = 0; i < numranks; i++) {
			if (rankings[i] < 0)
				continue;
			sum -= rankings[i];
			if (sum <= 0)
				return i;
		}
	}
	const float r = BotRandom();
	if (numranks <= 0)
		return 0;
	int start = (int)(r * (float)numranks);
	if (start >= numranks)
		start = numranks - 1;
	for (int i = 0; i < numranks; i++) {
		const int index = (start + i) % numranks;
		if (rankings[index] >= 0)
			return index;
	}
	return 0;
}

int GeneticParentsAndChildSelection(int numranks, float *ranks, int *parent1, int *parent2, int *child) {
	// A module may pass no record (the host hands a null address on as null): no selection.
	if (!parent1 || !parent2 || !child || (numranks > 0 && !ranks)) {
		int *outputs[] = {parent1, parent2, child};
		for (int *out : outputs)
			if (out)
				*out = 0;
		botimport.Print(PRT_ERROR, "GeneticParentsAndChildSelection: no rankings or results\n");
		return 0;
	}
	*parent1 = *parent2 = *child = 0;
	if (numranks > MAX_GENETIC_RANKS) {
		botimport.Print(PRT_WARNING, "GeneticParentsAndChildSelection: too many bots\n");
		return 0;
	}
	int valid = 0;
	for (int i = 0; i < numranks; i++)
		if (ranks[i] >= 0)
			valid++;
	if (valid < 3) {
		botimport.Print(PRT_WARNING, "GeneticParentsAndChildSelection: too few valid bots\n");
		return 0;
	}
	float rankings[MAX_GENETIC_RANKS];
	memcpy(rankings, ranks, sizeof(float) * (size_t)numranks);
	*parent1 = GeneticSelection(numranks, rankings);
	rankings[*parent1] = -1;
	*parent2 = GeneticSelection(numranks, rankings);
	rankings[*parent2] = -1;
	float max = 0;
	for (int i = 0; i < numranks; i++)
		if (rankings[i] >= 0 && rankings[i] > max)
			max = rankings[i];
	for (int i = 0; i < numranks; i++)
		if (rankings[i] >= 0)
			rankings[i] = max - rankings[i];
	*child = GeneticSelection(numranks, rankings);
	return 1;
}

// sample_c.c: the sample bots' character. Only what sets them apart is here; the rest,
// and the whole of skill 4, comes from the default character.
#include "chars.h"

#define SAMPLE_NAME "Sample"

skill 1
{
	CHARACTERISTIC_NAME SAMPLE_NAME
	CHARACTERISTIC_ATTACK_SKILL 0.1
	CHARACTERISTIC_AIM_ACCURACY 0.25
}

skill 5
{
	CHARACTERISTIC_NAME SAMPLE_NAME
	CHARACTERISTIC_ATTACK_SKILL 1.0
	CHARACTERISTIC_AIM_ACCURACY 0.9
	CHARACTERISTIC_CHAT_CPM 500
}

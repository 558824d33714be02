// A character, a fuzzy weight file and a weapon configuration from outside through the bot
// library's precompiler, then used: the input is the character file, the weight file, the
// weapon configuration and two headers they may include ("chars.h", "inv.h"), separated by
// zero bytes, and the rest an inventory (one byte per entry). The character is loaded at a
// skill from the inventory's first byte (twice, cached or reloaded by the second byte's low
// bit) and every characteristic read; every weight is
// evaluated plainly and undecided, mutated, interbred and scaled; the weapon state takes the
// weights and chooses a weapon. The property: a result or a clean refusal, every zone block
// freed at shutdown, never a crash, an overrun or a hang.
#include <cstdint>

#include "botlib/be_ai_char.h"
#include "botlib/be_ai_weap.h"
#include "botlib/be_ai_weight.h"
#include "chat_host.h"

namespace {

int Clock(void) {
	return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	chathost::Install();
	botimport.MilliSeconds = Clock;
	chathost::files.clear();
	static const char *const names[] = {"c.c", "w.c", "weapons.c", "chars.h", "inv.h"};
	size_t start = 0;
	int part = 0;
	for (; part < 5 && start <= size; part++) {
		size_t end = start;
		while (end < size && data[end])
			end++;
		chathost::AddFile(names[part], (const char *)data + start, end - start);
		start = end + 1;
	}
	int inventory[MAX_INVENTORY] = {};
	for (size_t i = 0; start + i < size && i < MAX_INVENTORY; i++)
		inventory[i] = data[start + i];
	// The character stands in for the default character too.
	for (const chathost::File &f : std::vector<chathost::File>(chathost::files))
		if (f.name == "botfiles/c.c")
			chathost::AddFile("bots/default_c.c", f.text.data(), f.text.size());

	// The inventory's second byte turns reloading on: nothing cached, every load its user's.
	if (inventory[1] & 1)
		LibVarSet("bot_reloadCharacters", "1");
	const int ch = BotLoadCharacter("c.c", 1 + (float)(inventory[0] % 50) / 10);
	BotLoadCharacter("c.c", 1 + (float)(inventory[0] % 50) / 10);  // a second bot: shared or its own
	if (ch) {
		char text[32];
		for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
			Characteristic_BFloat(ch, i, 0, 1);
			Characteristic_BInteger(ch, i, 0, 10);
			Characteristic_String(ch, i, text, sizeof(text));
		}
	}
	BotFreeCharacter(ch);

	weightconfig_t *wc = ReadWeightConfig("w.c");
	if (wc) {
		for (int i = 0; i < wc->numweights; i++) {
			FuzzyWeight(inventory, wc, i);
			FuzzyWeightUndecided(inventory, wc, i);
		}
		EvolveWeightConfig(wc);
		InterbreedWeightConfigs(wc, wc, wc);
		ScaleWeight(wc, wc->numweights ? wc->weights[0].name : "", 0.5f);
		ScaleFuzzyBalanceRange(wc, 2);
	}
	FreeWeightConfig(wc);  // the reader's own while reloading; the cache's otherwise
	if (BotSetupWeaponAI() == BLERR_NOERROR) {
		const int ws = BotAllocWeaponState();
		if (BotLoadWeaponWeights(ws, "w.c") == BLERR_NOERROR) {
			const int best = BotChooseBestFightWeapon(ws, inventory);
			weaponinfo_t info;
			BotGetWeaponInfo(ws, best ? best : 1, &info);
		}
	}
	BotShutdownWeaponAI();
	BotShutdownWeights();
	BotShutdownCharacters();
	LibVarDeAllocAll();
	chathost::FreeHunks();
	if (chathost::liveBlocks != 0)
		abort();  // a block the loaders or shutdown lost
	return 0;
}

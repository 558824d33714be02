// chars.h: the sample game's characteristic numbers (the game module reads them by number).
#define CHARACTERISTIC_NAME 0           // string: the bot's name
#define CHARACTERISTIC_GENDER 1         // integer: 0 none, 1 female, 2 male
#define CHARACTERISTIC_ATTACK_SKILL 2   // float 0..1
#define CHARACTERISTIC_AIM_ACCURACY 3   // float 0..1
#define CHARACTERISTIC_REACTIONTIME 4   // float, seconds
#define CHARACTERISTIC_WEAPONWEIGHTS 5  // string: the weapon weight file
#define CHARACTERISTIC_ITEMWEIGHTS 6    // string: the item weight file
#define CHARACTERISTIC_CHAT_FILE 7      // string: the initial chat file
#define CHARACTERISTIC_CHAT_NAME 8      // string: the section of the chat file
#define CHARACTERISTIC_CHAT_CPM 9       // integer: characters per minute when typing

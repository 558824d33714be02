// Delta compression of user commands, entity states and player states: long random
// chains read back exactly, the wire layout of fixed cases, and the drop errors of bad
// counts and numbers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "network/msg.h"
#include "engine_fixture.h"

namespace {

// Round trips per record type (about a second in all, even under the sanitizers).
int RoundTrips() {
	// The count is of single deltas, not messages: each test packs many deltas into a 16384-byte
	// message and fills further messages until this total is reached.
	return 100000;
}

// A value every coding of the field carries exactly: unsigned widths come back unsigned,
// signed ones sign-extended; floats avoid NaN (sent as 0 by entities) and -0.0 (sent as 0).
uint32_t RandomFieldValue(std::mt19937 &rng, int bits) {
	// A width of 0 marks a float field. The four cases reach the short 13-bit form, the full
	// 32-bit form, and bit patterns of every magnitude, infinities included.
	if (bits == 0) {
		float f;
		switch (rng() % 4) {
		case 0: f = (float)((int)(rng() % 8192) - 4096); break;           // short form
		case 1: f = (float)((int)(rng() % 200000) - 100000); break;       // whole, often long
		// Multiples of 1/64 in this range are exact in a float, so the division adds no rounding.
		case 2: f = (float)(rng() % 100000) / 64.0f - 700.0f; break;      // fractions
		default: {
			uint32_t p;
			do {
				p = (uint32_t)rng();
			} while (std::isnan(std::bit_cast<float>(p)));
			f = std::bit_cast<float>(p);
		}
		}
		// Compared as a bit pattern because -0.0f == 0.0f is true, so a plain float comparison
		// would also match ordinary zero.
		if (std::bit_cast<uint32_t>(f) == 0x80000000u)
			f = 0.0f;
		return std::bit_cast<uint32_t>(f);
	}
	const int width = bits < 0 ? -bits : bits;
	// About a third of the values are forced to 0, so that the separate coding of zero is
	// exercised often.
	uint32_t v = rng() % 3 == 0 ? 0u : (uint32_t)rng();
	// Width 32 must skip this step: shifting a 32-bit value by 32 is undefined, and all its bits
	// are kept anyway.
	if (width < 32) {
		v &= (1u << width) - 1;
		// The top bit of a signed field is its sign. With bits = -8 and v = 0x9C, bit 7 is set and
		// v becomes 0xFFFFFF9C, which is -100 as an int.
		if (bits < 0 && (v & (1u << (width - 1))))
			v |= ~((1u << width) - 1);
	}
	return v;
}

// Overwrites zero to five randomly drawn fields through the byte offsets of the table. A field may
// be drawn twice or receive the value it already had, so the result can equal the input and give
// an empty delta. Each row is taken as one 4-byte member, float or integer alike.
template <typename T>
void Mutate(std::mt19937 &rng, T *state, const netField_t *fields, int count) {
	const int changes = (int)(rng() % 6);
	for (int i = 0; i < changes; i++) {
		const netField_t &f = fields[rng() % count];
		const uint32_t v = RandomFieldValue(rng, f.bits);
		memcpy((byte *)state + f.offset, &v, 4);
	}
}

TEST(DeltaEntity, RandomChainsReadBackExactly) {
	std::mt19937 rng(42);
	// These two states live outside the message loop, so the first delta of a new message is based
	// on the last state of the previous one. They must start out identical, since each side only
	// ever applies changes.
	entityState_t sent = {}, received = {};
	sent.number = received.number = 17;
	int done = 0, removals = 0;
	while (done < RoundTrips()) {
		std::vector<byte> storage(16384);
		msg_t msg;
		MSG_Init(&msg, storage.data(), 16384);
		std::vector<entityState_t> expected;
		// Fill one message with a chain of deltas, each against the one before.
		while (msg.cursize < 16384 - 300 && done + (int)expected.size() < RoundTrips()) {
			entityState_t next = sent;
			Mutate(rng, &next, entityStateFields, MSG_ENTITY_FIELDS);
			if (rng() % 200 == 0) {
				// A null target writes a removal; the mutated state is dropped. The reader is then
				// expected to hold zeros with the number ENTITYNUM_NONE.
				MSG_WriteDeltaEntity(&msg, &sent, nullptr, false);
				entityState_t gone = {};
				gone.number = ENTITYNUM_NONE;
				expected.push_back(gone);
				// After a removal the writer goes on from a zeroed state that keeps its number.
				// The read loop below resets its own state in the same way; if only one side did
				// so, the next delta would have different bases.
				next = {};
				next.number = sent.number;
				sent = next;
				continue;
			}
			// Forced, so that even an unchanged state puts a delta in the message. Otherwise an
			// entry of expected would have nothing to read.
			MSG_WriteDeltaEntity(&msg, &sent, &next, true);
			expected.push_back(next);
			sent = next;
		}
		// The fill loop stops 300 bytes before the end so that the last delta still fits. An
		// overflowed message would make the comparisons below meaningless.
		ASSERT_FALSE(msg.overflowed);
		MSG_BeginReading(&msg);
		for (const entityState_t &want : expected) {
			// The entity number comes first and is read by the caller; MSG_ReadDeltaEntity
			// receives it as an argument.
			const int number = MSG_ReadBits(&msg, GENTITYNUM_BITS);
			ASSERT_EQ(number, 17);
			// Base and destination are the same object, so decoding in place is tested too.
			MSG_ReadDeltaEntity(&msg, &received, &received, number);
			ASSERT_EQ(memcmp(&received, &want, sizeof(want)), 0) << "delta " << done;
			if (received.number == ENTITYNUM_NONE) {
				removals++;
				received = {};
				received.number = 17;
			}
			done++;
		}
		ASSERT_LE(msg.readcount, msg.cursize);
	}
	// Guards the test itself: the one-in-200 removal branch must really have been taken.
	EXPECT_GT(removals, 0);
}

// Works like the entity chain, but without numbers or removals. Instead, about one delta in fifty
// is written against a null base, and the reader must pass null at the same place in the chain.
TEST(DeltaPlayer, RandomChainsReadBackExactly) {
	std::mt19937 rng(7);
	playerState_t sent = {}, received = {};
	int done = 0;
	while (done < RoundTrips()) {
		std::vector<byte> storage(16384);
		msg_t msg;
		MSG_Init(&msg, storage.data(), 16384);
		std::vector<playerState_t> expected;
		// Remembers which deltas had a null base, so that the read loop can repeat the choice made
		// when writing.
		std::vector<bool> againstZeros;
		while (msg.cursize < 16384 - 600 && done + (int)expected.size() < RoundTrips()) {
			playerState_t next = sent;
			Mutate(rng, &next, playerStateFields, MSG_PLAYER_FIELDS);
			// Changes up to three array elements, which the field table does not cover. Values
			// outside powerups are cut to short because those elements must survive a signed
			// 16-bit coding.
			for (int n = rng() % 4; n > 0; n--) {
				const int i = (int)(rng() % 16);
				switch (rng() % 4) {
				case 0: next.stats[i] = (short)rng(); break;
				case 1: next.persistant[i] = (short)rng(); break;
				case 2: next.ammo[i] = (short)rng(); break;
				default: next.powerups[i] = (int)rng(); break;
				}
			}
			const bool fromZeros = rng() % 50 == 0;
			MSG_WriteDeltaPlayerstate(&msg, fromZeros ? nullptr : &sent, &next);
			expected.push_back(next);
			againstZeros.push_back(fromZeros);
			sent = next;
		}
		ASSERT_FALSE(msg.overflowed);
		MSG_BeginReading(&msg);
		for (size_t i = 0; i < expected.size(); i++) {
			const playerState_t &want = expected[i];
			// With a null base, received still holds the previous state, so the reader has to
			// overwrite every member, including those that are zero.
			MSG_ReadDeltaPlayerstate(&msg, againstZeros[i] ? nullptr : &received, &received);
			ASSERT_EQ(memcmp(&received, &want, sizeof(want)), 0) << "delta " << done;
			done++;
		}
	}
}

TEST(DeltaUsercmd, RandomChainsReadBackExactly) {
	std::mt19937 rng(3);
	usercmd_t sent = {}, received = {};
	int done = 0;
	while (done < RoundTrips()) {
		std::vector<byte> storage(16384);
		msg_t msg;
		MSG_Init(&msg, storage.data(), 16384);
		const int key = (int)rng();
		std::vector<usercmd_t> expected;
		while (msg.cursize < 16384 - 40 && done + (int)expected.size() < RoundTrips()) {
			usercmd_t next = sent;
			// Usually a step from -20 to 279, which straddles both ends of the 0 to 255 range that
			// fits the short time coding. One in ten is an arbitrary 32-bit jump.
			const int step = rng() % 10 == 0 ? (int)rng() : (int)(rng() % 300) - 20;
			// Added as unsigned because the time may wrap around, and signed overflow is
			// undefined.
			next.serverTime = (int)((uint32_t)sent.serverTime + (uint32_t)step);
			// One command in three changes nothing but its time, which has a coding of its own.
			if (rng() % 3) {
				next.angles[rng() % 3] = (int)(rng() & 0xFFFF);
				next.buttons = rng() % 2 ? (int)(rng() & 0xFFFF) : next.buttons;
				next.weapon = rng() % 4 ? next.weapon : (byte)rng();
				// Gives -127 to 127. The value -128 is left out because it arrives as -127 and
				// would break the exact comparison.
				next.forwardmove = (signed char)((int)(rng() % 255) - 127);
				next.rightmove = rng() % 2 ? next.rightmove : (signed char)((int)(rng() % 255) - 127);
				next.upmove = rng() % 2 ? next.upmove : (signed char)((int)(rng() % 255) - 127);
			}
			MSG_WriteDeltaUsercmdKey(&msg, key, &sent, &next);
			expected.push_back(next);
			sent = next;
		}
		ASSERT_FALSE(msg.overflowed);
		MSG_BeginReading(&msg);
		for (const usercmd_t &want : expected) {
			MSG_ReadDeltaUsercmdKey(&msg, key, &received, &received);
			ASSERT_EQ(memcmp(&received, &want, sizeof(want)), 0) << "command " << done;
			done++;
		}
	}
}

// ---- Wire layout ---------------------------------------------------------------------------------

// The bits a delta must produce, as (value, width) pairs passed to MSG_WriteBits; the
// written message must equal the message these pairs make, bit for bit.
using Bits = std::vector<std::pair<int, int>>;

// Both messages go through MSG_WriteBits, so this fixes the order, widths and values of the fields
// but not the code of each byte; the raw bytes checked in EntityLayouts do that for one case.
void ExpectWire(const std::function<void(msg_t *)> &write, const Bits &bits, const char *what) {
	byte a[4096] = {}, b[4096] = {};
	msg_t got, want;
	MSG_Init(&got, a, sizeof(a));
	MSG_Init(&want, b, sizeof(b));
	write(&got);
	for (const auto &[value, width] : bits)
		MSG_WriteBits(&want, value, width);
	// The buffers start zeroed, so a missing or extra 0 bit at the end would leave the bytes
	// equal. Only the bit position shows it.
	EXPECT_EQ(got.bit, want.bit) << what;
	EXPECT_EQ(memcmp(a, b, sizeof(a)), 0) << what;
}

// Finds the row of a field by name, so that a test can pin the row numbers its expected bits
// depend on. An unknown name ends the program instead of returning an index that could be misused.
int FieldIndex(const netField_t *fields, int count, const char *name) {
	for (int i = 0; i < count; i++) {
		if (!strcmp(fields[i].name, name))
			return i;
	}
	abort();
}

TEST(DeltaWire, EntityLayouts) {
	entityState_t base = {};
	base.number = 5;

	// Absolute bytes of the smallest case: 5 in 10 bits is the raw bits 1, 0 and the
	// symbol of byte 1 (11011), then the two 0 bits of "not removed, no delta".
	byte raw[8] = {};
	msg_t msg;
	MSG_Init(&msg, raw, sizeof(raw));
	MSG_WriteDeltaEntity(&msg, &base, &base, true);
	// Lowest bit first, the nine bits are 1 0 1 1 0 1 1 0 0. The first eight make 0x6D and the
	// ninth is the low bit of raw[1].
	EXPECT_EQ(raw[0], 0x6D);
	EXPECT_EQ(raw[1], 0x00);
	EXPECT_EQ(msg.bit, 9);

	MSG_Init(&msg, raw, sizeof(raw));
	MSG_WriteDeltaEntity(&msg, &base, &base, false);
	EXPECT_EQ(msg.bit, 0) << "an unchanged entity is not written unless forced";

	ExpectWire([&](msg_t *m) { MSG_WriteDeltaEntity(m, &base, nullptr, false); }, {{5, 10}, {1, 1}}, "removal");

	entityState_t frame = base;
	frame.frame = 77;
	ASSERT_EQ(FieldIndex(entityStateFields, MSG_ENTITY_FIELDS, "frame"), 50);
	// After the number come "not removed", "has a delta" and the count of rows up to the last
	// changed one: row 50 gives 51. Each of the fifty rows before it then costs one 0 bit.
	Bits frameBits = {{5, 10}, {0, 1}, {1, 1}, {51, 8}};
	for (int i = 0; i < 50; i++)
		frameBits.push_back({0, 1});
	frameBits.insert(frameBits.end(), {{1, 1}, {1, 1}, {77, 16}});
	ExpectWire([&](msg_t *m) { MSG_WriteDeltaEntity(m, &base, &frame, false); }, frameBits, "only frame changed");

	// Row 1 is pos.trBase[0], a float.
	ASSERT_EQ(FieldIndex(entityStateFields, MSG_ENTITY_FIELDS, "pos.trBase[0]"), 1);
	// The tail is the coding of row 1: changed, not zero, then a form bit. Form 0 holds value +
	// 4096 in 13 bits, so 3.0 is 4099 and -4096.0 is 0. Form 1 holds the 32-bit pattern; 4096.0
	// needs it because 8192 is one more than 13 bits can hold.
	struct FloatCase {
		float value;
		Bits tail;
	} floats[] = {
	    {3.0f, {{1, 1}, {1, 1}, {0, 1}, {4099, 13}}},
	    {-4096.0f, {{1, 1}, {1, 1}, {0, 1}, {0, 13}}},
	    {3.5f, {{1, 1}, {1, 1}, {1, 1}, {std::bit_cast<int>(3.5f), 32}}},
	    {5000.0f, {{1, 1}, {1, 1}, {1, 1}, {std::bit_cast<int>(5000.0f), 32}}},
	    {4096.0f, {{1, 1}, {1, 1}, {1, 1}, {std::bit_cast<int>(4096.0f), 32}}},
	    {-0.0f, {{1, 1}, {0, 1}}},  // differs as a pattern, sent as zero
	};
	for (const FloatCase &c : floats) {
		entityState_t to = base;
		to.pos.trBase[0] = c.value;
		// Two rows are covered, and the final 0 bit says that row 0 is unchanged.
		Bits bits = {{5, 10}, {0, 1}, {1, 1}, {2, 8}, {0, 1}};
		bits.insert(bits.end(), c.tail.begin(), c.tail.end());
		ExpectWire([&](msg_t *m) { MSG_WriteDeltaEntity(m, &base, &to, false); }, bits, "entity float");
	}

	// An integer that changes to 0: changed, then zero. Row 0 is pos.trTime.
	entityState_t from = base;
	from.pos.trTime = 1000;
	ExpectWire([&](msg_t *m) { MSG_WriteDeltaEntity(m, &from, &base, false); },
	           {{5, 10}, {0, 1}, {1, 1}, {1, 8}, {1, 1}, {0, 1}}, "integer to zero");
}

TEST(DeltaWire, PlayerLayouts) {
	playerState_t base = {};
	// An unchanged player state is still written: a row count of 0, then one 0 bit for all the
	// arrays together.
	ExpectWire([&](msg_t *m) { MSG_WriteDeltaPlayerstate(m, &base, &base); }, {{0, 8}, {0, 1}}, "no change");

	// Row 1 is origin[0]: the float codings without the entity's not-zero bit.
	ASSERT_EQ(FieldIndex(playerStateFields, MSG_PLAYER_FIELDS, "origin[0]"), 1);
	struct FloatCase {
		float value;
		Bits tail;
	} floats[] = {
	    {3.0f, {{1, 1}, {0, 1}, {4099, 13}}},
	    {3.5f, {{1, 1}, {1, 1}, {std::bit_cast<int>(3.5f), 32}}},
	};
	for (const FloatCase &c : floats) {
		playerState_t to = base;
		to.origin[0] = c.value;
		Bits bits = {{2, 8}, {0, 1}};
		bits.insert(bits.end(), c.tail.begin(), c.tail.end());
		// Closes the record: no array changed.
		bits.push_back({0, 1});
		ExpectWire([&](msg_t *m) { MSG_WriteDeltaPlayerstate(m, nullptr, &to); }, bits, "player float");
	}

	// Arrays: stats[3] and powerups[0] changed; persistant and ammo not.
	playerState_t to = base;
	// The row count stays 0 because arrays are not rows. One bit says that some array changed;
	// then each array has its own bit, and a changed one adds a 16-bit mask and the marked
	// elements. Index 3 gives the mask 8. Elements of stats take 16 bits, those of powerups 32.
	to.stats[3] = -5;
	to.powerups[0] = 0x12345678;
	ExpectWire([&](msg_t *m) { MSG_WriteDeltaPlayerstate(m, &base, &to); },
	           {{0, 8}, {1, 1}, {1, 1}, {1 << 3, 16}, {-5, 16}, {0, 1}, {0, 1}, {1, 1}, {1, 16}, {0x12345678, 32}},
	           "arrays");
}

TEST(DeltaWire, UsercmdLayouts) {
	usercmd_t from = {};
	from.serverTime = 1000;
	from.angles[1] = 500;
	const int key = 0x5A5A1234;
	// A forward step that fits 8 bits is sent as a 1 and the step. Anything else is a 0 and the
	// whole time: 1000 + 300 is sent as 1300, and a step of -10 as 990.
	struct Case {
		int timeStep;
		Bits timeBits;
	} cases[] = {
	    {10, {{1, 1}, {10, 8}}},
	    {255, {{1, 1}, {255, 8}}},
	    {300, {{0, 1}, {1300, 32}}},
	    {-10, {{0, 1}, {990, 32}}},
	};
	for (const Case &c : cases) {
		usercmd_t to = from;
		to.serverTime = from.serverTime + c.timeStep;
		Bits bits = c.timeBits;
		// A single 0 bit stands for all other fields being unchanged.
		bits.push_back({0, 1});
		ExpectWire([&](msg_t *m) { MSG_WriteDeltaUsercmdKey(m, key, &from, &to); }, bits, "time only");
	}

	usercmd_t to = from;
	to.serverTime = 1010;
	to.angles[1] = 700;
	to.forwardmove = -100;
	to.weapon = 3;
	// Changed values are XORed with the key mixed with the new server time, and their low 16 or 8
	// bits are sent. The time itself is not keyed and comes first, since the reader needs it to
	// form the same k.
	const int k = key ^ 1010;
	ExpectWire([&](msg_t *m) { MSG_WriteDeltaUsercmdKey(m, key, &from, &to); },
	           {{1, 1}, {10, 8}, {1, 1}, {0, 1}, {1, 1}, {700 ^ k, 16}, {0, 1}, {1, 1}, {-100 ^ k, 8}, {0, 1}, {0, 1},
	            {0, 1}, {1, 1}, {3 ^ k, 8}},
	           "keyed fields");

	// A move of -128 arrives as -127; a wrong key garbles the command.
	to.forwardmove = -128;
	byte raw[64];
	msg_t msg;
	MSG_Init(&msg, raw, sizeof(raw));
	MSG_WriteDeltaUsercmdKey(&msg, key, &from, &to);
	MSG_BeginReading(&msg);
	usercmd_t got;
	MSG_ReadDeltaUsercmdKey(&msg, key, &from, &got);
	EXPECT_EQ(got.forwardmove, -127);
	EXPECT_EQ(got.angles[1], 700);
	MSG_BeginReading(&msg);
	// The key ends in a 0 bit, so key + 1 flips only that bit and the angle decodes as 701.
	MSG_ReadDeltaUsercmdKey(&msg, key + 1, &from, &got);
	EXPECT_NE(got.angles[1], 700);
}

// For "ab" the sum is 97 * 119 + 98 * 120 = 23303. Shifted right by 10 it is 22, by 20 it is 0,
// and 23303 ^ 22 = 23313.
TEST(DeltaKeys, HashKey) {
	EXPECT_EQ(MSG_HashKey("", 100), 0);
	EXPECT_EQ(MSG_HashKey("anything", 0), 0);
	EXPECT_EQ(MSG_HashKey("anything", -3), 0);
	// Sum of character * (index + 119), then XORed with itself shifted right by 10 and 20.
	EXPECT_EQ(MSG_HashKey("ab", 100), 23313);
	EXPECT_EQ(MSG_HashKey("connect-key", 100), 138957);
	// The second argument limits how many characters are hashed, so the c is ignored.
	EXPECT_EQ(MSG_HashKey("abc", 2), MSG_HashKey("ab", 100));
	// '%' and bytes above 127 hash as '.', the same replacement the string writers make, so a
	// string gives the same hash before and after it is sent.
	EXPECT_EQ(MSG_HashKey("a%b\xC8", 100), MSG_HashKey("a.b.", 100));
}

// ---- Tables and errors ---------------------------------------------------------------------------

// Each table names every sent member once: a doubled or missing row loses a field silently.
TEST(DeltaTables, EveryMemberOnce) {
	std::set<int> entity;
	for (const netField_t &f : entityStateFields) {
		EXPECT_TRUE(entity.insert(f.offset).second) << f.name;
		// With offsets on 4-byte boundaries, distinct offsets are distinct words, so the size
		// check below proves that no word is missing.
		EXPECT_EQ(f.offset % 4, 0);
	}
	EXPECT_EQ(entity.size(), sizeof(entityState_t) / 4 - 1);  // all but number
	EXPECT_EQ(entity.count(offsetof(entityState_t, number)), 0u);

	std::set<int> player;
	for (const netField_t &f : playerStateFields)
		EXPECT_TRUE(player.insert(f.offset).second) << f.name;
	// Not sent by rows: the four arrays (64 ints), externalEventTime and the last four.
	EXPECT_EQ(player.size(), sizeof(playerState_t) / 4 - 64 - 5);
	// The size alone would also accept a table that sends one of the excluded members in place of
	// a needed one.
	EXPECT_EQ(player.count(offsetof(playerState_t, externalEventTime)), 0u);
	EXPECT_EQ(player.count(offsetof(playerState_t, ping)), 0u);
}

TEST(DeltaErrors, BadNumbersAndCountsDrop) {
	byte raw[64] = {};
	msg_t msg;
	entityState_t state = {}, out;
	playerState_t ps, pout;

	MSG_Init(&msg, raw, sizeof(raw));
	// Entity numbers take 10 bits, so 1024 is the first value out of range.
	EXPECT_TRUE(LF_RAISES_ERROR(MSG_ReadDeltaEntity(&msg, &state, &out, 1024)));
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "Bad delta entity number: 1024");

	state.number = -1;
	EXPECT_TRUE(LF_RAISES_ERROR(MSG_WriteDeltaEntity(&msg, nullptr, &state, true)));
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "MSG_WriteDeltaEntity: Bad entity number: -1");

	// The counts 52 and 49 are one too many. 51 and 48 are acceptable in themselves, so in the
	// truncated cases it is the failed read that has to raise the error.
	struct Case {
		bool player;
		int count;
		bool truncate;
	} cases[] = {{false, 52, false}, {false, 51, true}, {true, 49, false}, {true, 48, true}};
	for (const Case &c : cases) {
		MSG_Init(&msg, raw, sizeof(raw));
		// An entity delta has the "not removed" and "has a delta" bits before its count; a player
		// state starts with the count.
		if (!c.player) {
			MSG_WriteBits(&msg, 0, 1);
			MSG_WriteBits(&msg, 1, 1);
		}
		MSG_WriteBits(&msg, c.count, 8);
		for (int i = 0; i < 8; i++)
			MSG_WriteByte(&msg, 0);
		MSG_BeginReading(&msg);
		if (c.truncate)
			msg.cursize = 0;  // the count itself lies past the end
		if (c.player) {
			EXPECT_TRUE(LF_RAISES_ERROR(MSG_ReadDeltaPlayerstate(&msg, nullptr, &pout)));
			EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "invalid playerState field count");
		} else {
			EXPECT_TRUE(LF_RAISES_ERROR(MSG_ReadDeltaEntity(&msg, nullptr, &out, 3)));
			EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "invalid entityState field count");
		}
	}

	// The largest valid counts are accepted.
	MSG_Init(&msg, raw, sizeof(raw));
	MSG_WriteBits(&msg, 48, 8);
	for (int i = 0; i < 12; i++)
		MSG_WriteByte(&msg, 0);
	MSG_BeginReading(&msg);
	EXPECT_FALSE(LF_RAISES_ERROR(MSG_ReadDeltaPlayerstate(&msg, nullptr, &ps)));
}

TEST(DeltaErrors, ArrayElementsPastTheEndAreMinusOne) {
	playerState_t to = {};
	to.stats[0] = 5;
	to.stats[1] = 6;
	to.powerups[2] = 7;
	byte raw[256];
	msg_t msg;
	MSG_Init(&msg, raw, sizeof(raw));
	MSG_WriteDeltaPlayerstate(&msg, nullptr, &to);
	const int full = msg.cursize;
	// Cut the message just after the stats mask: every element then reads past the end.
	byte probe[256];
	msg_t m2;
	MSG_Init(&m2, probe, sizeof(probe));
	// Rebuilds the start of the message to find where the mask ends: no rows, some array changed,
	// stats changed, and mask 3 for elements 0 and 1.
	MSG_WriteBits(&m2, 0, 8);
	MSG_WriteBits(&m2, 1, 1);
	MSG_WriteBits(&m2, 1, 1);
	MSG_WriteBits(&m2, 3, 16);
	ASSERT_LT(m2.cursize, full);
	MSG_BeginReading(&msg);
	msg.cursize = m2.bit / 8;
	playerState_t got;
	MSG_ReadDeltaPlayerstate(&msg, nullptr, &got);
	// The bits of 5 and 6 are still in raw, so -1 shows that the reader stops at cursize and not
	// at the end of the storage.
	EXPECT_EQ(got.stats[0], -1);
	EXPECT_EQ(got.stats[1], -1);
}

TEST(DeltaTrace, ShowNetPrintsWhatIsDecoded) {
	entityState_t base = {}, to = {};
	base.number = to.number = 12;
	to.eType = 3;
	to.pos.trBase[0] = 2.0f;
	to.pos.trBase[1] = 0.5f;
	playerState_t ps = {};
	ps.commandTime = 9;
	ps.stats[0] = 1;
	byte raw[512];
	msg_t msg;
	MSG_Init(&msg, raw, sizeof(raw));
	MSG_WriteDeltaEntity(&msg, &base, &to, false);
	MSG_WriteDeltaEntity(&msg, &base, nullptr, false);
	MSG_WriteDeltaPlayerstate(&msg, nullptr, &ps);

	// Level 2 is expected to print the changed rows of entities and player states, and level 4 the
	// array names as well. Each text is checked for absence at the levels that must not print it.
	struct Case {
		const char *level;
		bool entity, arrays;
	} cases[] = {{"0", false, false}, {"2", true, false}, {"4", true, true}};
	for (const Case &c : cases) {
		Cvar_Get("cl_showNet", "0", CVAR_TEMP);
		Cvar_Set("cl_showNet", c.level);
		lftest::PrintCapture capture;
		// The same three records are decoded again at each level, with a fresh capture each time.
		MSG_BeginReading(&msg);
		entityState_t out;
		MSG_ReadDeltaEntity(&msg, &base, &out, MSG_ReadBits(&msg, GENTITYNUM_BITS));
		MSG_ReadDeltaEntity(&msg, &base, &out, MSG_ReadBits(&msg, GENTITYNUM_BITS));
		playerState_t pout;
		MSG_ReadDeltaPlayerstate(&msg, nullptr, &pout);
		const std::string text = capture.text();
		// Names appear in table order, not in the order they were set. A float sent in the short
		// form prints as a whole number, 2, and one sent in full prints with decimals, 0.500000.
		EXPECT_EQ(text.find("#12  pos.trBase[0]:2 pos.trBase[1]:0.500000 eType:3  (") != std::string::npos, c.entity)
		    << text;
		EXPECT_EQ(text.find("#12  remove\n") != std::string::npos, c.entity) << text;
		EXPECT_EQ(text.find(": playerstate commandTime:9 ") != std::string::npos, c.entity) << text;
		EXPECT_EQ(text.find("PS_STATS ") != std::string::npos, c.arrays) << text;
	}
	// The variable outlives this test, so it is reset to keep later tests from printing.
	Cvar_Set("cl_showNet", "0");
}

TEST(DeltaTrace, ChangeVectorsPrintsNothing) {
	lftest::PrintCapture capture;
	MSG_ReportChangeVectors_f();
	EXPECT_EQ(capture.text(), "");
}

}  // namespace

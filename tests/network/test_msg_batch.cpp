// The batched writers (entity and player-state deltas, data and strings) against plain
// writers made of one MSG_WriteBits call per value, as the wire format describes them:
// on random states, random starting positions and storage of every size, including the
// sizes where the message overflows part-way, both must leave the same bytes in the
// whole storage and the same position, size and overflow flag.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "network/msg.h"

namespace {

// Reads the field as raw bits, so comparisons are on patterns, not values: 0.0f and -0.0f count as
// different, while two NaNs with the same pattern count as equal. memcpy keeps this free of
// aliasing trouble.
uint32_t Field(const void *base, int offset) {
	uint32_t v;
	memcpy(&v, (const byte *)base + offset, 4);
	return v;
}

void PlainFloat(msg_t *msg, uint32_t v) {
	const float f = std::bit_cast<float>(v);
	// The range is tested before the cast because converting an out-of-range float to int is
	// undefined. NaN fails the comparisons and is sent raw; -0.0f passes as 0 and loses its sign.
	if (f >= -4096.0f && f < 4096.0f && (float)(int)f == f) {
		MSG_WriteBits(msg, 0, 1);
		MSG_WriteBits(msg, (int)f + 4096, 13);
	} else {
		MSG_WriteBits(msg, 1, 1);
		MSG_WriteBits(msg, (int)v, 32);
	}
}

// Scans from the end and returns an index plus one, so 0 means no difference. With changes at
// indices 2 and 5 the result is 6, and nothing after index 5 is written.
int LastChanged(const netField_t *fields, int count, const void *a, const void *b) {
	for (int i = count - 1; i >= 0; i--)
		if (Field(a, fields[i].offset) != Field(b, fields[i].offset))
			return i + 1;
	return 0;
}

// A null `to` means the entity is gone: its number and a 1 bit. If `from` is null as well, no bits
// are written.
void PlainEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, bool force) {
	static const entityState_t zero = {};
	if (!to) {
		if (from) {
			MSG_WriteBits(msg, from->number, GENTITYNUM_BITS);
			MSG_WriteBits(msg, 1, 1);
		}
		return;
	}
	// This must come after the removal branch, where a null `from` means there is nothing to
	// remove. From here on it means a delta against the all-zero state.
	if (!from)
		from = &zero;
	const int lc = LastChanged(entityStateFields, MSG_ENTITY_FIELDS, from, to);
	if (!lc) {
		// An unchanged entity normally leaves no trace in the message. With `force` it still gets
		// its number, a 0 for "not removed" and a 0 for "no fields follow".
		if (force) {
			MSG_WriteBits(msg, to->number, GENTITYNUM_BITS);
			MSG_WriteBits(msg, 0, 1);
			MSG_WriteBits(msg, 0, 1);
		}
		return;
	}
	MSG_WriteBits(msg, to->number, GENTITYNUM_BITS);
	MSG_WriteBits(msg, 0, 1);
	MSG_WriteBits(msg, 1, 1);
	MSG_WriteBits(msg, lc, 8);
	for (int i = 0; i < lc; i++) {
		const netField_t &f = entityStateFields[i];
		const uint32_t v = Field(to, f.offset);
		if (Field(from, f.offset) == v) {
			MSG_WriteBits(msg, 0, 1);
			continue;
		}
		MSG_WriteBits(msg, 1, 1);
		const float fv = std::bit_cast<float>(v);
		// A changed field that is now zero gets a short form of one more 0 bit. Float fields are
		// tested by value, so -0.0f takes it too, and so does NaN through `fv != fv`; integer
		// fields are tested on the raw word.
		if (f.bits == 0 ? (fv == 0.0f || fv != fv) : v == 0) {
			MSG_WriteBits(msg, 0, 1);
			continue;
		}
		MSG_WriteBits(msg, 1, 1);
		if (f.bits == 0)
			PlainFloat(msg, v);
		else
			MSG_WriteBits(msg, (int)v, f.bits);
	}
}

// Changed elements are named by a mask of `count` bits, then sent in ascending index order. With
// changes at 1 and 4 the mask is 2 + 16 = 18 and two values follow. An array without changes costs
// a single 0 bit.
void PlainArray(msg_t *msg, const int *from, const int *to, int count, int bits) {
	int mask = 0;
	for (int i = 0; i < count; i++)
		if (from[i] != to[i])
			mask |= 1 << i;
	if (!mask) {
		MSG_WriteBits(msg, 0, 1);
		return;
	}
	MSG_WriteBits(msg, 1, 1);
	MSG_WriteBits(msg, mask, count);
	for (int i = 0; i < count; i++)
		if (mask & (1 << i))
			MSG_WriteBits(msg, to[i], bits);
}

bool ArraysDiffer(const playerState_t *a, const playerState_t *b) {
	return memcmp(a->stats, b->stats, sizeof(a->stats)) || memcmp(a->persistant, b->persistant, sizeof(a->persistant)) ||
	       memcmp(a->ammo, b->ammo, sizeof(a->ammo)) || memcmp(a->powerups, b->powerups, sizeof(a->powerups));
}

// Unlike the entity form there is no number, no removal bit and no short form for zero. The field
// count is written even when it is 0, since the array section still follows.
void PlainPlayer(msg_t *msg, const playerState_t *from, const playerState_t *to) {
	static const playerState_t zero = {};
	if (!from)
		from = &zero;
	const int lc = LastChanged(playerStateFields, MSG_PLAYER_FIELDS, from, to);
	MSG_WriteBits(msg, lc, 8);
	for (int i = 0; i < lc; i++) {
		const netField_t &f = playerStateFields[i];
		const uint32_t v = Field(to, f.offset);
		if (Field(from, f.offset) == v) {
			MSG_WriteBits(msg, 0, 1);
			continue;
		}
		MSG_WriteBits(msg, 1, 1);
		if (f.bits == 0)
			PlainFloat(msg, v);
		else
			MSG_WriteBits(msg, (int)v, f.bits);
	}
	// One 0 bit stands for all four arrays when none differs. Otherwise each array also carries
	// its own changed bit, in this fixed order.
	if (!ArraysDiffer(from, to)) {
		MSG_WriteBits(msg, 0, 1);
		return;
	}
	MSG_WriteBits(msg, 1, 1);
	PlainArray(msg, from->stats, to->stats, MAX_STATS, 16);
	PlainArray(msg, from->persistant, to->persistant, MAX_PERSISTANT, 16);
	PlainArray(msg, from->ammo, to->ammo, MAX_WEAPONS, 16);
	PlainArray(msg, from->powerups, to->powerups, MAX_POWERUPS, 32);
}

// A word that is often unchanged, sometimes zero, a whole or a fractional float, or any
// pattern at all (NaN and -0.0 included).
uint32_t RandomWord(std::mt19937 &rng, uint32_t old) {
	switch (rng() % 6) {
	case 0: case 1: return old;
	case 2: return 0;
	// Whole values from -5000 to 4999 fall on both sides of the 13-bit window, so both float
	// codings are reached.
	case 3: return std::bit_cast<uint32_t>((float)((int)(rng() % 10000) - 5000));
	case 4: return std::bit_cast<uint32_t>((float)(rng() % 100000) * 0.37f - 9000.0f);
	default: return (uint32_t)rng();
	}
}

template <typename T>
void Randomise(std::mt19937 &rng, const T &from, T *to) {
	// The size of T must be a multiple of 4: the division rounds down, and the copy below would
	// otherwise run past `words`.
	uint32_t words[sizeof(T) / 4];
	memcpy(words, &from, sizeof(T));
	for (uint32_t &w : words)
		w = RandomWord(rng, w);
	memcpy(to, words, sizeof(T));
}

struct Out {
	std::vector<byte> storage;
	int cursize, bit, overflowed;
};

// Runs `write` on a message over `size` bytes of the given garbage, starting at `startBit`
// (with one byte written first so the start may fall inside a byte).
template <typename Write>
Out Written(const std::vector<byte> &garbage, int size, int startBits, bool oob, Write write) {
	Out out;
	// Each run gets its own copy of the same garbage, so bytes that neither writer should touch
	// compare equal and a stray write shows up as a difference.
	out.storage.assign(garbage.begin(), garbage.begin() + size);
	msg_t msg;
	MSG_Init(&msg, out.storage.data(), size);
	if (startBits)
		MSG_WriteBits(&msg, 0x5A5A, startBits);
	// Set only after the starting bits, so the prefix is written before the requested mode takes
	// effect.
	msg.oob = oob;
	write(&msg);
	out.cursize = msg.cursize;
	out.bit = msg.bit;
	out.overflowed = msg.overflowed;
	return out;
}

void ExpectSame(const Out &fast, const Out &plain) {
	EXPECT_EQ(fast.storage, plain.storage);
	EXPECT_EQ(fast.cursize, plain.cursize);
	EXPECT_EQ(fast.bit, plain.bit);
	EXPECT_EQ(fast.overflowed, plain.overflowed);
}

TEST(MessageBatchWriters, DeltasMatchOneWriteAtATime) {
	lftest::InitCore();
	// The fixed seed makes a failing round repeatable by its number. Adding or removing an rng()
	// call changes all the data drawn after it.
	std::mt19937 rng(20240611);
	std::vector<byte> garbage(4096);
	for (byte &b : garbage)
		b = (byte)rng();
	for (int round = 0; round < 3000; round++) {
		SCOPED_TRACE(round);
		entityState_t a, b;
		Randomise(rng, entityState_t{}, &a);
		Randomise(rng, a, &b);
		// Randomise may leave any pattern in the number, so it is replaced by one in range. Both
		// states share it because the delta names the entity only once.
		a.number = b.number = (int)(rng() % MAX_GENTITIES);
		const bool force = rng() & 1;
		const int start = (int)(rng() % 12);
		// Sizes from a few bytes (overflow early) to plenty.
		const int size = 1 + (int)(rng() % (round % 3 ? 40 : 600));
		// A null `from` comes up about once in 5 rounds and a null `to` once in 7, so the case
		// where both are null is met too.
		const entityState_t *from = rng() % 5 ? &a : nullptr;
		const entityState_t *to = rng() % 7 ? &b : nullptr;
		ExpectSame(Written(garbage, size, start, false, [&](msg_t *m) { MSG_WriteDeltaEntity(m, from, to, force); }),
		           Written(garbage, size, start, false, [&](msg_t *m) { PlainEntity(m, from, to, force); }));

		playerState_t p, q;
		Randomise(rng, playerState_t{}, &p);
		Randomise(rng, p, &q);
		// Arrays with realistic 16-bit values too, so both their codings are covered.
		for (int i = 0; i < MAX_STATS; i++)
			if (rng() % 3 == 0)
				q.stats[i] = (int)(rng() % 200);
		const playerState_t *pf = rng() % 5 ? &p : nullptr;
		ExpectSame(Written(garbage, size, start, false, [&](msg_t *m) { MSG_WriteDeltaPlayerstate(m, pf, &q); }),
		           Written(garbage, size, start, false, [&](msg_t *m) { PlainPlayer(m, pf, &q); }));

		byte data[64];
		for (byte &d : data)
			d = (byte)(rng() % 3 ? rng() % 16 : rng());
		// The length runs from 0 to 63, so empty data and an empty string are covered.
		const int len = (int)(rng() % sizeof(data));
		// `start & ~7` is 0 or 8 here (11 becomes 8), so the prefix is either absent or a full
		// 8-bit write.
		for (bool oob : {false, true}) {
			ExpectSame(Written(garbage, size, start & ~7, oob, [&](msg_t *m) { MSG_WriteData(m, data, len); }),
			           Written(garbage, size, start & ~7, oob, [&](msg_t *m) {
				           for (int i = 0; i < len; i++)
					           MSG_WriteBits(m, data[i], 8);
			           }));
		}
		// Characters run from 1 to 255; a zero would end c_str() early while the plain loop went
		// on through the whole text.
		std::string text;
		for (int i = 0; i < len; i++)
			text += (char)(1 + rng() % 255);
		ExpectSame(Written(garbage, size, start, false, [&](msg_t *m) { MSG_WriteString(m, text.c_str()); }),
		           Written(garbage, size, start, false, [&](msg_t *m) {
			           // Bytes above 127 and '%' are sent as '.', and a zero byte closes the
			           // string: "a%" goes out as 'a', '.', 0.
			           for (char c : text)
				           MSG_WriteBits(m, ((byte)c > 127 || c == '%') ? '.' : (byte)c, 8);
			           MSG_WriteBits(m, 0, 8);
		           }));
		if (HasFailure())
			return;
	}
}

TEST(MessageBatchWriters, CopiedBitStringsEqualTheWritesThatMadeThem) {
	lftest::InitCore();
	std::mt19937 rng(77);
	std::vector<byte> garbage(4096);
	for (byte &b : garbage)
		b = (byte)rng();
	for (int round = 0; round < 2000; round++) {
		SCOPED_TRACE(round);
		entityState_t a, b;
		Randomise(rng, entityState_t{}, &a);
		Randomise(rng, a, &b);
		a.number = b.number = (int)(rng() % MAX_GENTITIES);
		// The delta coded once somewhere, its bits taken out...
		byte scratch[1024];
		msg_t src;
		MSG_Init(&src, scratch, sizeof(scratch));
		const int srcStart = (int)(rng() % 40);
		// A nonzero draw writes 1 to 32 bits (39 gives 8), so the delta can begin at varied bit
		// offsets. `begin` is then read from the message rather than worked out.
		if (srcStart)
			MSG_WriteBits(&src, (int)rng(), srcStart % 32 + 1);
		const int begin = src.bit;
		// Forcing ensures that there is always something to copy, even if the two states were
		// equal.
		MSG_WriteDeltaEntity(&src, &a, &b, true);
		ASSERT_FALSE(src.overflowed);
		const int count = src.bit - begin;
		// Rounded up to whole bytes: 13 bits need (13 + 7) / 8 = 2.
		std::vector<byte> bits((count + 7) / 8);
		MSG_CopyBits(bits.data(), &src, begin, count);
		// ... and appended elsewhere: the same as coding it there, or refused whole.
		const int size = 1 + (int)(rng() % 300);
		const int start = (int)(rng() % 12);
		bool appended = false;
		const Out copied = Written(garbage, size, start, false,
		                           [&](msg_t *m) { appended = MSG_WriteBitString(m, bits.data(), count); });
		const Out coded = Written(garbage, size, start, false, [&](msg_t *m) { MSG_WriteDeltaEntity(m, &a, &b, true); });
		// Appending is all or nothing, while coding in place may stop part-way. The two results
		// are therefore comparable only when the append was accepted.
		if (appended) {
			ExpectSame(copied, coded);
		} else {
			EXPECT_TRUE(coded.overflowed) << "refused although it fits";
			// This baseline holds the same starting bits and nothing more, so a refusal must leave
			// the storage, the position and the overflow flag as they were before the append.
			const Out untouched = Written(garbage, size, start, false, [](msg_t *) {});
			ExpectSame(copied, untouched);
		}
		if (HasFailure())
			return;
	}
}

}  // namespace

// msg_delta.cpp: delta compression of the three records sent every frame. A user command
// is sent against the previous one with every field masked by a key that both sides
// derive from their shared state; entity and player states are sent against a base that
// both sides hold, walking a field table whose order (not the memory order) is the wire
// order, and stopping after the last row that changed.
//
// Members are compared as raw 32-bit patterns (so -0.0 differs from 0.0) and read through
// memcpy at the table's offsets. Floats travel as a 13-bit whole number when they are one
// in -4096..4095, else as their 32-bit pattern; entity states add a "not zero" bit first.
//
// The client program prints what the readers decode when cl_showNet asks for it; the
// level is read once per record, never per field, and the dedicated server has no trace.

#include <bit>

#include <emmintrin.h>

#include "core/common.h"
#include "network/msg.h"
#include "network/msg_bits.h"

// ---- Field tables -------------------------------------------------------------------------------

#define NETF(x) #x, (int)offsetof(entityState_t, x)

const netField_t entityStateFields[MSG_ENTITY_FIELDS] = {
	{NETF(pos.trTime), 32},
	{NETF(pos.trBase[0]), 0},
	{NETF(pos.trBase[1]), 0},
	{NETF(pos.trDelta[0]), 0},
	{NETF(pos.trDelta[1]), 0},
	{NETF(pos.trBase[2]), 0},
	{NETF(apos.trBase[1]), 0},
	{NETF(pos.trDelta[2]), 0},
	{NETF(apos.trBase[0]), 0},
	{NETF(event), 10},
	{NETF(angles2[1]), 0},
	{NETF(eType), 8},
	{NETF(torsoAnim), 8},
	{NETF(eventParm), 8},
	{NETF(legsAnim), 8},
	{NETF(groundEntityNum), 10},
	{NETF(pos.trType), 8},
	{NETF(eFlags), 19},
	{NETF(otherEntityNum), 10},
	{NETF(weapon), 8},
	{NETF(clientNum), 8},
	{NETF(angles[1]), 0},
	{NETF(pos.trDuration), 32},
	{NETF(apos.trType), 8},
	{NETF(origin[0]), 0},
	{NETF(origin[1]), 0},
	{NETF(origin[2]), 0},
	{NETF(solid), 24},
	{NETF(powerups), 16},
	{NETF(modelindex), 8},
	{NETF(otherEntityNum2), 10},
	{NETF(loopSound), 8},
	{NETF(generic1), 8},
	{NETF(origin2[2]), 0},
	{NETF(origin2[0]), 0},
	{NETF(origin2[1]), 0},
	{NETF(modelindex2), 8},
	{NETF(angles[0]), 0},
	{NETF(time), 32},
	{NETF(apos.trTime), 32},
	{NETF(apos.trDuration), 32},
	{NETF(apos.trBase[2]), 0},
	{NETF(apos.trDelta[0]), 0},
	{NETF(apos.trDelta[1]), 0},
	{NETF(apos.trDelta[2]), 0},
	{NETF(time2), 32},
	{NETF(angles[2]), 0},
	{NETF(angles2[0]), 0},
	{NETF(angles2[2]), 0},
	{NETF(constantLight), 32},
	{NETF(frame), 16},
};

#undef NETF
#define NETF(x) #x, (int)offsetof(playerState_t, x)

const netField_t playerStateFields[MSG_PLAYER_FIELDS] = {
	{NETF(commandTime), 32},
	{NETF(origin[0]), 0},
	{NETF(origin[1]), 0},
	{NETF(bobCycle), 8},
	{NETF(velocity[0]), 0},
	{NETF(velocity[1]), 0},
	{NETF(viewangles[1]), 0},
	{NETF(viewangles[0]), 0},
	{NETF(weaponTime), -16},
	{NETF(origin[2]), 0},
	{NETF(velocity[2]), 0},
	{NETF(legsTimer), 8},
	{NETF(pm_time), -16},
	{NETF(eventSequence), 16},
	{NETF(torsoAnim), 8},
	{NETF(movementDir), 4},
	{NETF(events[0]), 8},
	{NETF(legsAnim), 8},
	{NETF(events[1]), 8},
	{NETF(pm_flags), 16},
	{NETF(groundEntityNum), 10},
	{NETF(weaponstate), 4},
	{NETF(eFlags), 16},
	{NETF(externalEvent), 10},
	{NETF(gravity), 16},
	{NETF(speed), 16},
	{NETF(delta_angles[1]), 16},
	{NETF(externalEventParm), 8},
	{NETF(viewheight), -8},
	{NETF(damageEvent), 8},
	{NETF(damageYaw), 8},
	{NETF(damagePitch), 8},
	{NETF(damageCount), 8},
	{NETF(generic1), 8},
	{NETF(pm_type), 8},
	{NETF(delta_angles[0]), 16},
	{NETF(delta_angles[2]), 16},
	{NETF(torsoTimer), 12},
	{NETF(eventParms[0]), 8},
	{NETF(eventParms[1]), 8},
	{NETF(clientNum), 8},
	{NETF(weapon), 5},
	{NETF(viewangles[2]), 0},
	{NETF(grapplePoint[0]), 0},
	{NETF(grapplePoint[1]), 0},
	{NETF(grapplePoint[2]), 0},
	{NETF(jumppad_ent), 10},
	{NETF(loopSound), 16},
};

#undef NETF

// Counters of the changeVectors report. Nothing counts into them: the command exists for
// the console's sake and prints nothing.
static int msg_changeVectors[256];

void MSG_ReportChangeVectors_f(void) {
	for (int i = 0; i < 256; i++) {
		if (msg_changeVectors[i])
			Com_Printf("%d used %d\n", i, msg_changeVectors[i]);
	}
}

// ---- Helpers ---------------------------------------------------------------------------------------

static inline uint32_t MSG_GetField(const void *base, int offset) {
	uint32_t v;
	memcpy(&v, (const byte *)base + offset, 4);
	return v;
}

static inline void MSG_SetField(void *base, int offset, uint32_t v) {
	memcpy((byte *)base + offset, &v, 4);
}

// One bit of the bit stream, as MSG_ReadBits(msg, 1) reads it, without the call: the
// delta readers read one such bit per field of the table, which is most of their work.
static inline int MSG_ReadBit(msg_t *msg) {
	if (msg->oob || msg->bit < 0 || msg->bit >= msg->maxbits)
		return MSG_ReadBits(msg, 1);
	const int v = (msg->data[msg->bit >> 3] >> (msg->bit & 7)) & 1;
	msg->bit++;
	msg->readcount = (msg->bit >> 3) + 1;
	return v;
}

// The trace level of the client's cvar cl_showNet, looked up once and kept.
static cvar_t *msg_showNet;

static int MSG_ShowNetLevel(void) {
	if (com_dedicatedProgram)
		return 0;
	if (!msg_showNet)
		msg_showNet = Cvar_Get("cl_showNet", "0", CVAR_TEMP, "0", "4", CV_INTEGER);
	return msg_showNet->integer;
}

constexpr int FLOAT_INT_BITS = 13;
constexpr int FLOAT_INT_BIAS = 1 << (FLOAT_INT_BITS - 1);

// A float value: the bit 0 and value + 4096 in 13 bits for a whole number in -4096..4095,
// else the bit 1 and the 32-bit pattern.
[[gnu::always_inline]] static inline void MSG_WriteFloatValue(msgBitWriter_t *w, uint32_t pattern) {
	const float f = std::bit_cast<float>(pattern);
	if (f >= -(float)FLOAT_INT_BIAS && f < (float)FLOAT_INT_BIAS) {
		const int whole = (int)f;
		if ((float)whole == f) {
			MSG_BitWriterBits(w, 0, 1);
			MSG_BitWriterBits(w, whole + FLOAT_INT_BIAS, FLOAT_INT_BITS);
			return;
		}
	}
	MSG_BitWriterBits(w, 1, 1);
	MSG_BitWriterBits(w, (int)pattern, 32);
}

static uint32_t MSG_ReadFloatValue(msg_t *msg, const netField_t *field, int showNet) {
	if (MSG_ReadBit(msg) == 0) {
		const int whole = MSG_ReadBits(msg, FLOAT_INT_BITS) - FLOAT_INT_BIAS;
		if (showNet >= 2)
			Com_Printf("%s:%i ", field->name, whole);
		return std::bit_cast<uint32_t>((float)whole);
	}
	const uint32_t pattern = (uint32_t)MSG_ReadBits(msg, 32);
	if (showNet >= 2)
		Com_Printf("%s:%f ", field->name, (double)std::bit_cast<float>(pattern));
	return pattern;
}

// 1 + the highest table row whose member differs, 0 when none does.
static int MSG_LastChangedField(const netField_t *fields, int count, const void *from, const void *to) {
	for (int i = count - 1; i >= 0; i--) {
		if (MSG_GetField(from, fields[i].offset) != MSG_GetField(to, fields[i].offset))
			return i + 1;
	}
	return 0;
}

// ---- Keys and user commands ------------------------------------------------------------------

// The offset and shifts are fixed for every peer: changing them breaks every client.
constexpr int HASHKEY_OFFSET = 119;
constexpr int HASHKEY_SHIFT1 = 10;
constexpr int HASHKEY_SHIFT2 = 20;

int MSG_HashKey(const char *string, int maxlen) {
	if (!string)
		return 0;
	uint32_t sum = 0;  // wraps like the signed 32-bit sum it stands for
	for (int i = 0; i < maxlen && string[i] != '\0'; i++) {
		unsigned c = (byte)string[i];
		if (c > 127 || c == '%')
			c = '.';
		sum += c * (uint32_t)(i + HASHKEY_OFFSET);
	}
	const int32_t hash = (int32_t)sum;
	return hash ^ (hash >> HASHKEY_SHIFT1) ^ (hash >> HASHKEY_SHIFT2);
}

void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits) {
	if (oldV == newV) {
		MSG_WriteBits(msg, 0, 1);
		return;
	}
	MSG_WriteBits(msg, 1, 1);
	MSG_WriteBits(msg, newV ^ key, bits);
}

int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits) {
	if (MSG_ReadBit(msg)) {
		const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
		return (int)(((uint32_t)MSG_ReadBits(msg, bits) ^ (uint32_t)key) & mask);
	}
	return oldV;
}

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to) {
	const uint32_t delta = (uint32_t)to->serverTime - (uint32_t)from->serverTime;
	if (delta < 256) {
		MSG_WriteBits(msg, 1, 1);
		MSG_WriteBits(msg, (int)delta, 8);
	} else {
		MSG_WriteBits(msg, 0, 1);
		MSG_WriteBits(msg, to->serverTime, 32);
	}
	if (from->angles[0] == to->angles[0] && from->angles[1] == to->angles[1] && from->angles[2] == to->angles[2] &&
	    from->forwardmove == to->forwardmove && from->rightmove == to->rightmove && from->upmove == to->upmove &&
	    from->buttons == to->buttons && from->weapon == to->weapon) {
		MSG_WriteBits(msg, 0, 1);
		return;
	}
	key ^= to->serverTime;
	MSG_WriteBits(msg, 1, 1);
	MSG_WriteDeltaKey(msg, key, from->angles[0], to->angles[0], 16);
	MSG_WriteDeltaKey(msg, key, from->angles[1], to->angles[1], 16);
	MSG_WriteDeltaKey(msg, key, from->angles[2], to->angles[2], 16);
	MSG_WriteDeltaKey(msg, key, from->forwardmove, to->forwardmove, 8);
	MSG_WriteDeltaKey(msg, key, from->rightmove, to->rightmove, 8);
	MSG_WriteDeltaKey(msg, key, from->upmove, to->upmove, 8);
	MSG_WriteDeltaKey(msg, key, from->buttons, to->buttons, 16);
	MSG_WriteDeltaKey(msg, key, from->weapon, to->weapon, 8);
}

// A move is a signed byte; -128 is folded to -127 so that moves stay symmetric.
static signed char MSG_ReadDeltaMove(msg_t *msg, int key, int oldV) {
	const signed char v = (signed char)MSG_ReadDeltaKey(msg, key, oldV, 8);
	return v == -128 ? (signed char)-127 : v;
}

void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to) {
	if (MSG_ReadBit(msg))
		to->serverTime = (int)((uint32_t)from->serverTime + (uint32_t)MSG_ReadBits(msg, 8));
	else
		to->serverTime = MSG_ReadBits(msg, 32);
	if (MSG_ReadBit(msg)) {
		key ^= to->serverTime;
		to->angles[0] = MSG_ReadDeltaKey(msg, key, from->angles[0], 16);
		to->angles[1] = MSG_ReadDeltaKey(msg, key, from->angles[1], 16);
		to->angles[2] = MSG_ReadDeltaKey(msg, key, from->angles[2], 16);
		to->forwardmove = MSG_ReadDeltaMove(msg, key, from->forwardmove);
		to->rightmove = MSG_ReadDeltaMove(msg, key, from->rightmove);
		to->upmove = MSG_ReadDeltaMove(msg, key, from->upmove);
		to->buttons = MSG_ReadDeltaKey(msg, key, from->buttons, 16);
		to->weapon = (byte)MSG_ReadDeltaKey(msg, key, from->weapon, 8);
	} else {
		to->angles[0] = from->angles[0];
		to->angles[1] = from->angles[1];
		to->angles[2] = from->angles[2];
		to->forwardmove = from->forwardmove;
		to->rightmove = from->rightmove;
		to->upmove = from->upmove;
		to->buttons = from->buttons;
		to->weapon = from->weapon;
	}
}

// ---- Entity states -------------------------------------------------------------------------------

static const entityState_t msg_nullEntity = {};

// The entity state as 52 words: which table row each word is (-1 for the number, which
// is sent on its own), so that the changed rows come from one pass over the words.
constexpr int ENTITY_WORDS = (int)(sizeof(entityState_t) / 4);
static_assert(ENTITY_WORDS <= 64, "one 64-bit mask of changed words");

struct entityWordRows_t {
	int8_t row[ENTITY_WORDS];
};

static const entityWordRows_t &MSG_EntityWordRows(void) {
	static const entityWordRows_t rows = [] {
		entityWordRows_t r;
		for (int w = 0; w < ENTITY_WORDS; w++)
			r.row[w] = -1;
		for (int i = 0; i < MSG_ENTITY_FIELDS; i++)
			r.row[entityStateFields[i].offset / 4] = (int8_t)i;
		return r;
	}();
	return rows;
}

// Bit w set where word w differs (raw 32-bit patterns): four words per compare.
static inline uint64_t MSG_ChangedWords(const entityState_t *from, const entityState_t *to) {
	static_assert(ENTITY_WORDS % 4 == 0, "whole groups of four words");
	const byte *a = (const byte *)from, *b = (const byte *)to;
	uint64_t mask = 0;
	for (int w = 0; w < ENTITY_WORDS; w += 4) {
		const __m128i x = _mm_loadu_si128((const __m128i *)(a + 4 * w));
		const __m128i y = _mm_loadu_si128((const __m128i *)(b + 4 * w));
		const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y)));
		mask |= (uint64_t)(~same & 15) << w;
	}
	return mask;
}

void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, bool force) {
	msgBitWriter_t w;
	if (!to) {
		if (from) {
			MSG_BitWriterBegin(&w, msg);
			MSG_BitWriterBits(&w, from->number, GENTITYNUM_BITS);
			MSG_BitWriterBits(&w, 1, 1);
			MSG_BitWriterEnd(&w);
		}
		return;
	}
	if ((unsigned)to->number >= MAX_GENTITIES)
		Com_Error(ERR_DROP, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);
	if (!from)
		from = &msg_nullEntity;

	// lc: 1 + the highest row among the changed words.
	const entityWordRows_t &rows = MSG_EntityWordRows();
	uint64_t changed = MSG_ChangedWords(from, to);
	int lc = 0;
	for (uint64_t m = changed; m; m &= m - 1) {
		const int row = rows.row[std::countr_zero(m)];
		if (row + 1 > lc)
			lc = row + 1;
	}

	MSG_BitWriterBegin(&w, msg);
	if (lc == 0) {
		if (force) {
			MSG_BitWriterBits(&w, to->number, GENTITYNUM_BITS);
			MSG_BitWriterBits(&w, 0, 1);  // not removed
			MSG_BitWriterBits(&w, 0, 1);  // no delta
		}
		MSG_BitWriterEnd(&w);
		return;
	}

	if (w.oob) {
		// Byte mode takes no 10-bit value: the plain write raises its error (or, on an
		// overflowed message, ignores this and everything after it).
		MSG_WriteBits(msg, to->number, GENTITYNUM_BITS);
		return;
	}
	// The number, "not removed", "a delta follows" and lc; each field's flag bits and value
	// go out as one append (MSG_BitWriterFlagsThen keeps the separate writes' overflow).
	int numberLength, lcLength;
	const uint64_t numberCode = MSG_BitCode((uint32_t)to->number, GENTITYNUM_BITS, &numberLength);
	const uint64_t lcCode = MSG_BitCode((uint32_t)lc, 8, &lcLength);
	MSG_BitWriterPut(&w, numberCode, numberLength);
	MSG_BitWriterFlagsThen(&w, 0x2, 2, lcCode, lcLength);

	for (int i = 0; i < lc && !w.stopped; i++) {
		const netField_t *field = &entityStateFields[i];
		if (!((changed >> (field->offset / 4)) & 1)) {
			MSG_BitWriterPut(&w, 0, 1);  // unchanged
			continue;
		}
		const uint32_t v = MSG_GetField(to, field->offset);
		int length;
		if (field->bits == 0) {
			const float f = std::bit_cast<float>(v);
			// A value that is not a number compares as zero here and is sent as zero.
			if (f == 0.0f || f != f) {
				MSG_BitWriterFlagsThen(&w, 0x1, 2, 0, 0);  // changed, zero
				continue;
			}
			// changed, not zero, then the float's own form bit and value.
			if (f >= -(float)FLOAT_INT_BIAS && f < (float)FLOAT_INT_BIAS && (float)(int)f == f) {
				const uint64_t code = MSG_BitCode((uint32_t)((int)f + FLOAT_INT_BIAS), FLOAT_INT_BITS, &length);
				MSG_BitWriterFlagsThen(&w, 0x3, 3, code, length);
			} else {
				const uint64_t code = MSG_BitCode(v, 32, &length);
				MSG_BitWriterFlagsThen(&w, 0x7, 3, code, length);
			}
		} else if (v == 0) {
			MSG_BitWriterFlagsThen(&w, 0x1, 2, 0, 0);  // changed, zero
		} else {
			const uint64_t code = MSG_BitCode(v, field->bits, &length);
			MSG_BitWriterFlagsThen(&w, 0x3, 2, code, length);  // changed, not zero, value
		}
	}
	MSG_BitWriterEnd(&w);
}

void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number) {
	if ((unsigned)number >= MAX_GENTITIES)
		Com_Error(ERR_DROP, "Bad delta entity number: %i", number);
	if (!from)
		from = &msg_nullEntity;
	const int startBit = msg->bit;
	const int showNet = MSG_ShowNetLevel();

	if (MSG_ReadBit(msg) == 1) {
		memset(to, 0, sizeof(*to));
		to->number = ENTITYNUM_NONE;
		if (showNet >= 2)
			Com_Printf("%3i: #%-3i remove\n", msg->readcount, number);
		return;
	}
	if (to != from)
		*to = *from;
	to->number = number;
	if (MSG_ReadBit(msg) == 0)
		return;

	const int lc = MSG_ReadBits(msg, 8);
	if (msg->readcount > msg->cursize || lc > MSG_ENTITY_FIELDS)
		Com_Error(ERR_DROP, "invalid entityState field count");

	if (showNet >= 2)
		Com_Printf("%3i: #%-3i ", msg->readcount, number);

	for (int i = 0; i < lc; i++) {
		const netField_t *field = &entityStateFields[i];
		if (!MSG_ReadBit(msg))
			continue;  // unchanged: already copied from the base
		uint32_t v = 0;
		if (field->bits == 0) {
			if (MSG_ReadBit(msg))
				v = MSG_ReadFloatValue(msg, field, showNet);
		} else if (MSG_ReadBit(msg)) {
			v = (uint32_t)MSG_ReadBits(msg, field->bits);
			if (showNet >= 2)
				Com_Printf("%s:%i ", field->name, (int)v);
		}
		MSG_SetField(to, field->offset, v);
	}

	if (showNet >= 2)
		Com_Printf(" (%i bits)\n", msg->bit - startBit);
}

// ---- Player states -------------------------------------------------------------------------------

static const playerState_t msg_nullPlayer = {};

static int MSG_ArrayMask(const int *from, const int *to, int count) {
	int mask = 0;
	for (int i = 0; i < count; i++) {
		if (from[i] != to[i])
			mask |= 1 << i;
	}
	return mask;
}

static void MSG_WriteArray(msgBitWriter_t *w, int mask, const int *values, int count, int bits) {
	if (!mask) {
		MSG_BitWriterBits(w, 0, 1);
		return;
	}
	MSG_BitWriterBits(w, 1, 1);
	MSG_BitWriterBits(w, mask, count);
	for (int i = 0; i < count; i++) {
		if (mask & (1 << i))
			MSG_BitWriterBits(w, values[i], bits);
	}
}

void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState_t *from, const playerState_t *to) {
	if (!from)
		from = &msg_nullPlayer;

	msgBitWriter_t w;
	MSG_BitWriterBegin(&w, msg);
	const int lc = MSG_LastChangedField(playerStateFields, MSG_PLAYER_FIELDS, from, to);
	MSG_BitWriterBits(&w, lc, 8);
	for (int i = 0; i < lc; i++) {
		const netField_t *field = &playerStateFields[i];
		const uint32_t v = MSG_GetField(to, field->offset);
		if (MSG_GetField(from, field->offset) == v) {
			MSG_BitWriterBits(&w, 0, 1);
			continue;
		}
		MSG_BitWriterBits(&w, 1, 1);
		if (field->bits == 0)
			MSG_WriteFloatValue(&w, v);
		else
			MSG_BitWriterBits(&w, (int)v, field->bits);
	}

	const int statsbits = MSG_ArrayMask(from->stats, to->stats, MAX_STATS);
	const int persistantbits = MSG_ArrayMask(from->persistant, to->persistant, MAX_PERSISTANT);
	const int ammobits = MSG_ArrayMask(from->ammo, to->ammo, MAX_WEAPONS);
	const int powerupbits = MSG_ArrayMask(from->powerups, to->powerups, MAX_POWERUPS);
	if (!statsbits && !persistantbits && !ammobits && !powerupbits) {
		MSG_BitWriterBits(&w, 0, 1);
	} else {
		MSG_BitWriterBits(&w, 1, 1);
		MSG_WriteArray(&w, statsbits, to->stats, MAX_STATS, 16);
		MSG_WriteArray(&w, persistantbits, to->persistant, MAX_PERSISTANT, 16);
		MSG_WriteArray(&w, ammobits, to->ammo, MAX_WEAPONS, 16);
		MSG_WriteArray(&w, powerupbits, to->powerups, MAX_POWERUPS, 32);
	}
	MSG_BitWriterEnd(&w);
}

// Elements read after the end of the message come back as -1 (the readers' value).
static void MSG_ReadArray(msg_t *msg, int *values, int count, int bits, const char *name, int showNet) {
	if (!MSG_ReadBit(msg))
		return;
	if (showNet == 4)
		Com_Printf("%s ", name);
	const int mask = MSG_ReadBits(msg, count);
	for (int i = 0; i < count; i++) {
		if (mask & (1 << i))
			values[i] = bits == 16 ? MSG_ReadShort(msg) : MSG_ReadLong(msg);
	}
}

void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState_t *from, playerState_t *to) {
	if (!from)
		from = &msg_nullPlayer;
	if (to != from)
		*to = *from;
	const int startBit = msg->bit;
	const int showNet = MSG_ShowNetLevel();

	const int lc = MSG_ReadBits(msg, 8);
	if (msg->readcount > msg->cursize || lc > MSG_PLAYER_FIELDS)
		Com_Error(ERR_DROP, "invalid playerState field count");

	if (showNet >= 2)
		Com_Printf("%3i: playerstate ", msg->readcount);

	for (int i = 0; i < lc; i++) {
		const netField_t *field = &playerStateFields[i];
		if (!MSG_ReadBit(msg))
			continue;
		uint32_t v;
		if (field->bits == 0) {
			v = MSG_ReadFloatValue(msg, field, showNet);
		} else {
			v = (uint32_t)MSG_ReadBits(msg, field->bits);
			if (showNet >= 2)
				Com_Printf("%s:%i ", field->name, (int)v);
		}
		MSG_SetField(to, field->offset, v);
	}

	if (MSG_ReadBit(msg)) {
		MSG_ReadArray(msg, to->stats, MAX_STATS, 16, "PS_STATS", showNet);
		MSG_ReadArray(msg, to->persistant, MAX_PERSISTANT, 16, "PS_PERSISTANT", showNet);
		MSG_ReadArray(msg, to->ammo, MAX_WEAPONS, 16, "PS_AMMO", showNet);
		MSG_ReadArray(msg, to->powerups, MAX_POWERUPS, 32, "PS_POWERUPS", showNet);
	}

	if (showNet >= 2)
		Com_Printf(" (%i bits)\n", msg->bit - startBit);
}

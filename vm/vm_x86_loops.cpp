// vm_x86_loops.cpp: frame words kept in machine registers across the innermost loops of
// the optimised translation, and across a loop that holds one such loop. A scan before
// translation finds each loop (the records from a backward jump's target to the jump) and
// chooses up to three of the frame words its records load, store or update directly; the
// loop's code then reads them from r10d, r11d and edx instead of the frame, and up to four
// words the loop uses as floats from xmm2 to xmm5 (no generated code uses those otherwise,
// and no call is made inside such a loop). The loop around an inner one chooses from its
// own records: a word both use shares the inner loop's register, its other words take
// registers the inner loop leaves alone (see ChooseWords); it always writes through.
//
// In general the registers are a write-through copy: every store still writes the frame,
// so memory stays the truth and nothing needs writing back at an exit, an error or a trap.
// A loop that loads no constant address, has no division and leaves only by falling
// through its last record keeps its words in the registers alone instead and writes them
// back on that way out, before a data error, before a computed load that may read them
// and around a computed store that lands on them (see WritesBack). What keeps a
// write-through copy exact: it is loaded on every way in (the fall-through into the first
// record, and any jump from outside to a record inside); a direct store of a chosen word
// writes the register too; a direct store that overlaps a chosen word, or a store through
// a computed address that lands on one, loads it again; the loop around an inner one
// loads the words it does not share on every way out of the inner loop, whose code may
// write them in the frame. A loop qualifies only when no code inside can write the frame
// otherwise or use the registers: no call (system calls included), argument, block or
// string copy, skip, and no procedure with a computed jump (its targets are not known).
// edx is chosen only where no division or unsigned multiply uses it. The choice depends
// on the records alone, so every pass emits the same sizes. A counted loop whose computed
// loads are affine in its counter gets a second copy without their tests, run when a test
// on entry proves every turn's address inside the data (see ProveLoads).

#include <cstring>

#include "core/common.h"
#include "vm/vm_x86_local.h"

namespace vmx86 {

constexpr int INT_WORDS = 3, FLOAT_WORDS = 4, LOOP_WORDS = INT_WORDS + FLOAT_WORDS;
constexpr int XMM = 32;  // register numbers from here on are xmm registers (XMM + 2 is xmm2)
constexpr int LOOP_STORES = 8, STORE_CODE = 12;  // a write-back loop's computed stores, their code
constexpr int LOOP_LOADS = 8;                     // and its loads through computed addresses

// An address as an affine function of a loop's counter: c + k * counter + the sum of
// coef[t] * word[t] over up to two words the loop never changes (all as 64-bit integers).
struct affine_t {
	int64_t c, k;
	int terms;
	int word[2];
	int64_t coef[2];
	bool bumped;    // the load reads the counter after its update (k + 1 in c)
	int from, load;  // the records that compute it, and the load
};

struct loopRegion_t {
	int head, tail;
	int frame;  // the procedure's frame size
	int start, length;  // where its code begins, and its length in the pass before (0: unknown)
	int words;
	int offset[LOOP_WORDS];
	int reg[LOOP_WORDS];  // machine register numbers: 10 r10d, 11 r11d, 2 edx, XMM + 2 .. 5
	int lo, hi;           // the frame bytes the chosen words cover, [lo, hi)
	bool writeBack;       // the registers are the truth inside; the frame is written on the way out
	bool testedStores;    // it has stores through computed addresses with the data test
	int errorStub;        // where its words are written back before the data error (last pass)
	// A write-back loop's stores through computed addresses, in order: where each one's
	// out-of-line range test begins (last pass), where it returns to, and the store's code.
	int stores;
	int hitStub[LOOP_STORES], hitBack[LOOP_STORES];
	byte storeCode[LOOP_STORES][STORE_CODE];
	int storeLength[LOOP_STORES];
	// Its loads through computed addresses: where each one's out-of-line part begins (last
	// pass), where it returns to, the address register (1 ecx, 0 eax), whether it is tested.
	int loads;
	int loadStub[LOOP_LOADS], loadBack[LOOP_LOADS];
	int8_t loadReg[LOOP_LOADS];
	bool loadTested[LOOP_LOADS];
	// Whether a store's data test runs in its range test's place (see EmitLoopDataTest),
	// and whether the store being translated has it.
	bool tested[LOOP_STORES], testPending;
	// Nesting: an inner loop's enclosing kept loop, or -1; an outer loop's inner loop,
	// whose records keep their own words, or -1.
	int outer, inner;
	bool fill;  // a byte array filled with a constant (see FillLoop)
	// A range proof on entry (see ProveLoads): the counter's word, the bound (a constant,
	// or a word the loop never changes when boundWord >= 0), each computed load's address.
	// The unguarded copy's head, closing test and length, from the pass before; `copying`
	// while it is translated.
	bool proven, copying;
	int counter, boundWord;
	int32_t bound;
	int addresses;
	affine_t address[LOOP_LOADS];
	int testAt;  // the closing test's first record
	int copyHead, copyTest, copyLength;
	// Where the copy is entered (through its pointers' setting when it has them), and how
	// many pointers it keeps (see EmitCopyLoad).
	int entryHead, entryTest, pointers;
};

static loopRegion_t *regions;

// The register of frame word o in loop r (general, or XMM + n), or -1.
static int RegisterOf(const loopRegion_t *r, int o) {
	for (int w = 0; w < r->words; w++) {
		if (r->offset[w] == o)
			return r->reg[w];
	}
	return -1;
}
static int *regionOf;  // per record (and one past the last): its loop, or -1
static int8_t *operandReg;
static void FindRegisterOperands(const loopRegion_t *r);
static int *productOf;
static int32_t *savedOffsets;  // a loop's offsets while its unguarded copy is translated
static void FindProduct(const loopRegion_t *r, const int *producer, int i);

void VM_FreeLoopRegisters(void) {
	if (regions)
		Z_Free(regions);
	if (regionOf)
		Z_Free(regionOf);
	if (operandReg)
		Z_Free(operandReg);
	if (productOf)
		Z_Free(productOf);
	if (savedOffsets)
		Z_Free(savedOffsets);
	savedOffsets = nullptr;
	regions = nullptr;
	regionOf = nullptr;
	operandReg = nullptr;
	productOf = nullptr;
}

static bool IsConditionalJump(int op) {
	return (op >= OP_EQ && op <= OP_GEU) || (op >= OP_EQF && op <= OP_GEF);
}

// The target of a backward jump at t inside the procedure that begins at `enter`, or -1.
static int BackwardTarget(int enter, int t) {
	const vmInstruction_t *in = &inst[t];
	int target = -1;
	if (IsConditionalJump(in->op))
		target = in->value;
	else if (in->op == OP_JUMP && t > 0 && inst[t - 1].op == OP_CONST && !Landing(t))
		target = inst[t - 1].value;  // translated as a direct jump (or the bad-jump error)
	return target > enter && target <= t && inst[target].jused ? target : -1;
}

// Whether the records of a loop leave the frame and the registers to the loop's own code.
static bool LoopQualifies(int head, int tail, bool *edxFree) {
	*edxFree = true;
	for (int i = head; i <= tail; i++) {
		if (inst[i].land)
			return false;
		switch (inst[i].op) {
		case OP_CALL: case OP_ARG: case OP_BLOCK_COPY: case OP_STRCPY: case OP_IGNORE:
		case OP_ENTER: case OP_LEAVE:
			return false;
		case OP_DIVI: case OP_MODI: case OP_DIVU: case OP_MODU: case OP_MULU:
			*edxFree = false;
			break;
		default:
			break;
		}
	}
	return true;
}

static bool TakesFloat(int op) {
	return (op >= OP_EQF && op <= OP_GEF) || (op >= OP_NEGF && op <= OP_MULF) || op == OP_CVFI;
}

static bool GivesFloat(int op) {
	return op >= OP_NEGF && op <= OP_CVIF;
}

// Whether the value loaded by record i (a LOAD4) goes to a float operation: directly, with
// a constant, or as the deeper operand of one whose top is another frame word.
static bool LoadedAsFloat(int i) {
	if (TakesFloat(inst[i + 1].op))
		return true;
	if (inst[i + 1].op == OP_CONST)
		return TakesFloat(inst[i + 2].op);
	return inst[i + 1].op == OP_LOCAL && inst[i + 2].op == OP_LOAD4 && TakesFloat(inst[i + 3].op);
}

// The frame words the loop addresses directly, the most used first, never overlapping. A
// word used mostly as a float (loaded for a float operation, stored from one) goes to an
// xmm register, where the float operations find it without a transfer from a general one.
static void ChooseWords(loopRegion_t *r, int frame, bool edxFree, const loopRegion_t *inner) {
	int offset[32], uses[32], floatUses[32], n = 0;
	for (int i = r->head; i <= r->tail; i++) {
		if (inner && i == inner->head) {
			i = inner->tail;  // its code uses its own words
			continue;
		}
		const vmInstruction_t *in = &inst[i];
		int o = -1;
		bool asFloat = false;
		if (in->op == OP_LOCAL && !in->local && i < r->tail && inst[i + 1].op == OP_LOAD4) {
			o = in->value;
			asFloat = LoadedAsFloat(i + 1);
		} else if (in->op == OP_STORE4 && in->local) {
			o = in->value;
			asFloat = GivesFloat(inst[i - 1].op);
		} else if (in->op >= OP_LOCAL_ADD && in->op <= OP_LOCAL_BOR) {
			o = in->value;
			i += 5;  // the run it replaces is never translated
		}
		if (o < 0 || !FrameWordInsideOf(frame, o))
			continue;
		int k = 0;
		while (k < n && offset[k] != o)
			k++;
		if (k == n) {
			if (n == 32)
				continue;
			offset[n] = o;
			floatUses[n] = 0;
			uses[n++] = 0;
		}
		uses[k]++;
		floatUses[k] += asFloat;
	}
	static const int regs[LOOP_WORDS] = {10, 11, 2, XMM + 2, XMM + 3, XMM + 4, XMM + 5};
	r->words = 0;
	for (;;) {
		int best = -1;
		for (int k = 0; k < n; k++) {
			if (uses[k] > 0 && (best < 0 || uses[k] > uses[best]))
				best = k;
		}
		if (best < 0)
			break;
		const int o = offset[best];
		const bool isFloat = 2 * floatUses[best] > uses[best];
		uses[best] = 0;
		bool overlaps = false;
		for (int w = 0; w < r->words; w++)
			overlaps |= o < r->offset[w] + 4 && r->offset[w] < o + 4;
		if (overlaps)
			continue;
		// The first free register of its kind (r10d, r11d, then edx where no division needs
		// it). Around an inner loop, a word the inner loop keeps takes the inner loop's
		// register, so that nothing moves between them on its way in or out; the others take
		// registers the inner loop leaves alone, so that only they are loaded on its way out.
		int reg = -1;
		for (int w = 0; inner && w < inner->words; w++) {
			if (inner->offset[w] == o && (inner->reg[w] != 2 || edxFree))
				reg = inner->reg[w];
		}
		for (int k = 0; k < LOOP_WORDS && reg < 0; k++) {
			const int c = regs[k];
			if ((c >= XMM) != isFloat || (c == 2 && !edxFree))
				continue;
			bool taken = false;
			for (int w = 0; w < r->words; w++)
				taken |= r->reg[w] == c;
			for (int w = 0; inner && w < inner->words; w++)
				taken |= inner->reg[w] == c;
			if (!taken)
				reg = c;
		}
		if (reg < 0)
			continue;
		r->offset[r->words] = o;
		r->reg[r->words] = reg;
		r->lo = r->words == 0 || o < r->lo ? o : r->lo;
		r->hi = r->words == 0 || o + 4 > r->hi ? o + 4 : r->hi;
		r->words++;
	}
}

// Whether the procedure that begins at `enter` may jump to a target no record names: a
// computed jump, or a CONST-addressed one that a skip can reach with another value.
static bool ComputedJumps(int enter, int count) {
	if (inst[enter].swtch)
		return true;
	for (int i = enter + 1; i < count && !(inst[i].op == OP_LEAVE && inst[i].endp); i++) {
		if (inst[i].op == OP_JUMP && (Landing(i) || inst[i - 1].op != OP_CONST))
			return true;
	}
	return false;
}

// Where record i may jump other than to the next record, when its records name it; -1 if
// nowhere. (Computed jumps are left out: their procedures have no loops kept.)
static int StaticTarget(int i, int count) {
	const vmInstruction_t *in = &inst[i];
	if (IsConditionalJump(in->op))
		return in->value >= 0 && in->value < count ? in->value : -1;
	if (in->op == OP_JUMP && i > 0 && inst[i - 1].op == OP_CONST)
		return inst[i - 1].value >= 0 && inst[i - 1].value < count ? inst[i - 1].value : -1;
	return -1;
}

static bool Overlaps(int o, int width, int x);

// Whether a direct access of this width at frame offset o leaves the loop's words alone or
// is a whole one of them (nothing reads or writes a part of one).
static bool WholeOrApart(const loopRegion_t *r, int o, int width) {
	for (int w = 0; w < r->words; w++) {
		if (Overlaps(o, width, r->offset[w]) && !(o == r->offset[w] && width == 4))
			return false;
	}
	return true;
}

static int AccessWidth(int op) {
	return op == OP_LOAD4 || op == OP_STORE4 ? 4 : op == OP_LOAD2 || op == OP_STORE2 ? 2 : 1;
}

// Whether the loop's words need not be written through: nothing in the loop reads memory
// at a constant address (which might be a frame word's), and its only way out is the
// fall-through past its last record, a conditional jump back. Its words are then written
// to the frame once, on that way out; every way in loads them as before. A load through a
// computed address at or above the lowest program stack writes them back first
// (EmitLoadAddressTest). A store through a computed address that lands on them writes
// them back, is made again and loads them (EmitStoreStubs), its data error
// writes them back before it is raised (EmitLoopDataTest), and no division (whose fault
// would find the frame behind) is allowed. A float word is never updated as an integer
// there (that form works in the frame).
static bool WritesBack(loopRegion_t *r) {
	r->testedStores = false;
	r->errorStub = 0;
	memset(r->hitStub, 0, sizeof(r->hitStub));
	memset(r->loadStub, 0, sizeof(r->loadStub));
	int stores = 0, loads = 0;
	if (!IsConditionalJump(inst[r->tail].op))
		return false;
	for (int i = r->head; i <= r->tail; i++) {
		const vmInstruction_t *in = &inst[i];
		switch (in->op) {
		case OP_LOAD4: case OP_LOAD2: case OP_LOAD1:
			if (!Landing(i) && inst[i - 1].op != OP_LOCAL && inst[i - 1].op != OP_CONST) {
				// Through a computed address: behind a test against the lowest program
				// stack, out of line the words are written back before the load (valid
				// for words at frame offset 3 or above, as for the stores).
				if (++loads > LOOP_LOADS || r->lo < 3)
					return false;
				break;
			}
			if (Landing(i) || inst[i - 1].op != OP_LOCAL || inst[i - 1].local ||
			    !FrameWordInsideOf(r->frame, inst[i - 1].value) || !WholeOrApart(r, inst[i - 1].value, AccessWidth(in->op)))
				return false;
			break;
		case OP_STORE4: case OP_STORE2: case OP_STORE1:
			if (!in->local) {
				// Their range test runs out of line, behind a test against the lowest
				// program stack (valid for words at frame offset 3 or above).
				if (++stores > LOOP_STORES || r->lo < 3)
					return false;
				r->testedStores |= !in->safe;
			} else if (!WholeOrApart(r, in->value, AccessWidth(in->op)))
				return false;
			break;
		case OP_LOCAL_ADD: case OP_LOCAL_SUB: case OP_LOCAL_BAND: case OP_LOCAL_BOR:
			if (!WholeOrApart(r, in->value, 4))
				return false;
			for (int w = 0; w < r->words; w++) {
				if (r->offset[w] == in->value && r->reg[w] >= XMM)
					return false;
			}
			i += 5;
			break;
		case OP_DIVI: case OP_MODI: case OP_DIVU: case OP_MODU:
			return false;
		case OP_JUMP:
			if (inst[i - 1].op != OP_CONST || inst[i - 1].value < r->head || inst[i - 1].value > r->tail)
				return false;
			break;
		default:
			if (IsConditionalJump(in->op) && (in->value < r->head || in->value > r->tail))
				return false;
			break;
		}
	}
	return true;
}

// Whether the loop is `for (; x < n; x++) a[x] = v` for a byte array a at a constant
// address: LOCAL x, LOAD4, CONST a, ADD, CONST v, STORE1, x's update by 1, then LOCAL x,
// LOAD4, CONST n, LTI back, with x in a register and its words written back. Such a loop
// fills what remains of its range at once when every address of it lies below the lowest
// program stack (so inside the data and off every frame, where each store would pass its
// test and touch no loop word): see EmitFillLoop.
static bool FillLoop(const loopRegion_t *r) {
	const int h = r->head;
	if (!r->writeBack || r->tail != h + 15 || r->reg[0] >= XMM || r->words != 1)
		return false;
	static const int shape[16] = {OP_LOCAL, OP_LOAD4, OP_CONST, OP_ADD, OP_CONST, OP_STORE1, OP_LOCAL_ADD, OP_LOCAL,
	                              OP_LOAD4, OP_CONST, OP_ADD, OP_STORE4, OP_LOCAL, OP_LOAD4, OP_CONST, OP_LTI};
	for (int k = 0; k < 16; k++) {
		if (inst[h + k].op != shape[k] || (k > 0 && k != 12 && Landing(h + k)))
			return false;
	}
	const int x = inst[h].value;
	const int64_t c = inst[h + 2].value, n = inst[h + 14].value, last = n - 1 + c;
	return inst[h + 6].value == x && inst[h + 9].value == 1 && inst[h + 12].value == x && r->offset[0] == x &&
	       !inst[h + 5].local && inst[h + 15].value == h && c > INT32_MIN && last >= 0 && last <= INT32_MAX;
}

// ---- Loads proven inside the data on a loop's entry ------------------------------------------
//
// A write-back loop `for (; k < n; k++)` (k a loop word in a general register that only
// its one `k = k + 1` changes, n a constant or a word the loop never changes, no jump
// inside but the closing one, no store through a computed address) whose computed loads
// have addresses c + a*k + b*w + ... over words w it never changes (built by ADD, SUB,
// LSH and MULI by constants) gets a second copy without the loads' tests against the
// lowest program stack. Its entries (the fall-through into the head, a jump to the head
// or to the closing test) test once that k0, the counter on entry, lies in [0, n): every
// turn then runs with k in [0, n - 1] (a turn entered at the head runs even when k0 >= n,
// which the test leaves to the guarded loop). Each address is an affine, hence monotonic,
// function of k: when its values at k = 0 and k = n - 1, computed in 64 bits (where nothing
// wraps), lie in [0, r13d), every turn's 32-bit address equals its 64-bit value and lies
// below the lowest program stack, where the guarded load would pass its test, read no
// frame word and the mask changes nothing; the copy runs. On any other way in, or when
// the test fails, the guarded loop runs as before, so every data error comes at the same
// load with the same data.

// Whether no record of the loop writes frame word o.
static bool Unchanged(const loopRegion_t *r, int o, int except) {
	for (int i = r->head; i <= r->tail; i++) {
		const vmInstruction_t *in = &inst[i];
		if (in->op >= OP_STORE1 && in->op <= OP_STORE4 && in->local && Overlaps(in->value, AccessWidth(in->op), o))
			return false;
		if (in->op >= OP_LOCAL_ADD && in->op <= OP_LOCAL_BOR) {
			if (i != except && Overlaps(in->value, 4, o))
				return false;
			i += 5;
		}
	}
	return true;
}

// Far below any overflow of the 64-bit test: |c| < 2^40, the factors < 2^24, and the
// words and the counter are 32-bit values.
static bool Bounded(const affine_t *a) {
	const int64_t big = (int64_t)1 << 24;
	bool fits = a->c > -((int64_t)1 << 40) && a->c < ((int64_t)1 << 40) && a->k > -big && a->k < big;
	for (int t = 0; t < a->terms; t++)
		fits &= a->coef[t] > -big && a->coef[t] < big;
	return fits;
}

static bool AffineScale(affine_t *a, int64_t f) {
	if (f <= -((int64_t)1 << 24) || f >= ((int64_t)1 << 24) || __builtin_mul_overflow(a->c, f, &a->c))
		return false;
	a->k *= f;
	for (int t = 0; t < a->terms; t++)
		a->coef[t] *= f;
	return Bounded(a);
}

static bool AffineAdd(affine_t *a, const affine_t *b) {
	a->c += b->c;
	a->k += b->k;
	for (int u = 0; u < b->terms; u++) {
		int t = 0;
		while (t < a->terms && a->word[t] != b->word[u])
			t++;
		if (t == a->terms) {
			if (t == 2)
				return false;
			a->word[t] = b->word[u];
			a->coef[t] = 0;
			a->terms++;
		}
		a->coef[t] += b->coef[u];
	}
	return Bounded(a);
}

static bool IsConstant(const affine_t *a) {
	return a->k == 0 && a->terms == 0;
}

// The address of the computed load at `load` as an affine form, from the records that
// compute it (those after the last one at the depth below it); false when another record
// takes part. `bumped`: whether the counter's update lies before the load.
static bool AddressOf(const loopRegion_t *r, int load, bool bumped, affine_t *out) {
	const int depth = inst[load].opStack - 4;
	int from = load - 1;
	while (from > r->head && inst[from].opStack != depth)
		from--;
	if (inst[from].opStack != depth)
		return false;
	affine_t stack[8];
	int n = 0;
	for (int j = from; j < load; j++) {
		const vmInstruction_t *in = &inst[j];
		if (Landing(j))
			return false;
		affine_t v = {};
		switch (in->op) {
		case OP_CONST:
			if (n == 8)
				return false;
			v.c = in->value;
			stack[n++] = v;
			break;
		case OP_LOCAL:
			if (n == 8 || in->local || inst[j + 1].op != OP_LOAD4 || Landing(j + 1) ||
			    !FrameWordInsideOf(r->frame, in->value))
				return false;
			if (in->value == r->counter) {
				v.k = 1;
				v.c = bumped;  // read after k = k + 1
			} else if (Unchanged(r, in->value, -1)) {
				v.terms = 1;
				v.word[0] = in->value;
				v.coef[0] = 1;
			} else {
				return false;
			}
			stack[n++] = v;
			j++;
			break;
		case OP_ADD: case OP_SUB: case OP_MULI: case OP_LSH: {
			if (n < 2)
				return false;
			affine_t *a = &stack[n - 2], *b = &stack[n - 1];
			n--;
			if (in->op == OP_ADD) {
				if (!AffineAdd(a, b))
					return false;
			} else if (in->op == OP_SUB) {
				if (!AffineScale(b, -1) || !AffineAdd(a, b))
					return false;
			} else if (in->op == OP_LSH) {
				if (!IsConstant(b) || b->c < 0 || b->c > 23 || !AffineScale(a, (int64_t)1 << b->c))
					return false;
			} else if (IsConstant(b)) {
				if (!AffineScale(a, b->c))
					return false;
			} else if (IsConstant(a)) {
				const int64_t f = a->c;
				*a = *b;
				if (!AffineScale(a, f))
					return false;
			} else {
				return false;
			}
			break;
		}
		default:
			return false;
		}
	}
	if (n != 1)
		return false;
	*out = stack[0];
	out->bumped = bumped;
	out->from = from;
	out->load = load;
	return true;
}

// Whether loop r takes the proof and the unguarded copy (see above); fills its forms.
static bool ProveLoads(loopRegion_t *r) {
	const int h = r->head, t = r->tail;
	if (!r->writeBack || r->fill || t - h < 5 || inst[t].op != OP_LTI || inst[t].value != h)
		return false;
	// The closing test: LOCAL k, LOAD4, then CONST n or LOCAL n, LOAD4, then LTI.
	r->boundWord = -1;
	if (inst[t - 1].op == OP_CONST) {
		r->testAt = t - 3;
		r->bound = inst[t - 1].value;
		if (r->bound <= 0)
			return false;  // no turn but the first: nothing to gain
	} else if (inst[t - 1].op == OP_LOAD4 && inst[t - 2].op == OP_LOCAL && !inst[t - 2].local) {
		r->testAt = t - 4;
		r->boundWord = inst[t - 2].value;
		if (!FrameWordInsideOf(r->frame, r->boundWord))
			return false;
	} else {
		return false;
	}
	const vmInstruction_t *k = &inst[r->testAt];
	if (k->op != OP_LOCAL || k->local || inst[r->testAt + 1].op != OP_LOAD4)
		return false;
	r->counter = k->value;
	const int reg = RegisterOf(r, r->counter);
	if (reg < 0 || reg >= XMM)
		return false;
	// One way in at the head and one at the closing test; nothing jumps inside.
	for (int i = h + 1; i <= t; i++) {
		if ((Landing(i) && i != r->testAt) || (i < t && (IsConditionalJump(inst[i].op) || inst[i].op == OP_JUMP)))
			return false;
	}
	int bump = -1;
	r->addresses = 0;
	for (int i = h; i < r->testAt; i++) {
		const vmInstruction_t *in = &inst[i];
		if (in->op >= OP_STORE1 && in->op <= OP_STORE4 && !in->local)
			return false;
		if (in->op >= OP_LOCAL_ADD && in->op <= OP_LOCAL_BOR) {
			if (in->op == OP_LOCAL_ADD && in->value == r->counter && inst[i + 3].value == 1 && bump < 0)
				bump = i;
			i += 5;
			continue;
		}
		if ((in->op == OP_LOAD4 || in->op == OP_LOAD2 || in->op == OP_LOAD1) && inst[i - 1].op != OP_LOCAL &&
		    inst[i - 1].op != OP_CONST) {
			if (r->addresses == LOOP_LOADS || !AddressOf(r, i, bump >= 0, &r->address[r->addresses]))
				return false;
			r->addresses++;
		}
	}
	return bump >= 0 && r->addresses > 0 && Unchanged(r, r->counter, bump) &&
	       (r->boundWord < 0 || (r->boundWord != r->counter && Unchanged(r, r->boundWord, -1)));
}

// Dropping an inner loop drops the loop around it too (whose words it would no longer
// keep); the inner loop of a dropped outer one stands alone.
static void DropLoop(int k) {
	for (int i = regions[k].head; i <= regions[k].tail; i++) {
		if (regionOf[i] == k)
			regionOf[i] = -1;
	}
	if (regions[k].inner >= 0)
		regions[regions[k].inner].outer = -1;
	if (regions[k].outer >= 0) {
		const int o = regions[k].outer;
		regions[k].outer = -1;
		DropLoop(o);
	}
}

// Whether loops a and b are one, or one holds the other (their jumps between them load
// what the loop entered needs; see EmitJumpTo).
static bool SameNest(int a, int b) {
	return a == b || regions[a].outer == b || regions[b].outer == a;
}

// Runs after the fused records are written (their updates count as direct uses).
void VM_FindLoopRegisters(int count) {
	VM_FreeLoopRegisters();
	regionOf = (int *)Z_Malloc((count + 1) * (int)sizeof(int));
	// Per head, the furthest backward jump to it: that loop's last record.
	int *tailOf = (int *)Z_Malloc((count + 1) * (int)sizeof(int));
	for (int i = 0; i <= count; i++)
		tailOf[i] = -1;
	int loops = 0;
	for (int enter = 0; enter < count; enter++) {
		if (inst[enter].op != OP_ENTER || ComputedJumps(enter, count))
			continue;
		for (int t = enter + 1; t < count && !(inst[t].op == OP_LEAVE && inst[t].endp); t++) {
			const int h = BackwardTarget(enter, t);
			if (h < 0)
				continue;
			if (tailOf[h] < 0)
				loops++;
			if (t > tailOf[h])
				tailOf[h] = t;
		}
	}
	regions = (loopRegion_t *)Z_Malloc((loops > 0 ? loops : 1) * (int)sizeof(loopRegion_t));
	int found = 0, frame = -1;
	for (int i = 0; i < count; i++) {
		if (inst[i].op == OP_ENTER)
			frame = inst[i].value;
		if (tailOf[i] < 0)
			continue;
		regions[found].head = i;
		regions[found].tail = tailOf[i];
		regions[found].frame = frame;
		regions[found].length = 0;
		found++;
	}
	// regionOf counts, for now, the loop ends before each record.
	for (int i = 0; i <= count; i++)
		regionOf[i] = 0;
	for (int k = 0; k < found; k++)
		regionOf[regions[k].tail + 1]++;
	for (int i = 0; i < count; i++)
		regionOf[i + 1] += regionOf[i];
	Z_Free(tailOf);
	// The loops as found (the kept ones are gathered in `regions` below).
	loopRegion_t *all = (loopRegion_t *)Z_Malloc((found > 0 ? found : 1) * (int)sizeof(loopRegion_t));
	memcpy(all, regions, (size_t)found * sizeof(loopRegion_t));
	// Only the innermost loops: those that hold no other loop's head (heads are in order,
	// so the next one tells) and no other loop's end (which also drops loops that overlap
	// without nesting).
	bool *inner = (bool *)Z_Malloc(found > 0 ? found : 1);
	bool *holdsOne = (bool *)Z_Malloc(found > 0 ? found : 1);  // exactly one loop, whole
	for (int k = 0; k < found; k++) {
		const loopRegion_t &r = regions[k];
		inner[k] = !(k + 1 < found && regions[k + 1].head <= r.tail) && regionOf[r.tail] == regionOf[r.head];
		holdsOne[k] = k + 1 < found && regions[k + 1].head <= r.tail && regions[k + 1].tail < r.tail &&
		              !(k + 2 < found && regions[k + 2].head <= r.tail) && regionOf[r.tail] - regionOf[r.head] == 1;
	}
	for (int i = 0; i <= count; i++)
		regionOf[i] = -1;
	int kept = 0;
	int *keptOf = (int *)Z_Malloc((found > 0 ? found : 1) * (int)sizeof(int));
	for (int k = 0; k < found; k++) {
		loopRegion_t r = all[k];
		bool edxFree;
		keptOf[k] = -1;
		if (!inner[k] || !LoopQualifies(r.head, r.tail, &edxFree))
			continue;
		ChooseWords(&r, r.frame, edxFree, nullptr);
		if (r.words == 0)
			continue;
		r.writeBack = WritesBack(&r);
		r.fill = FillLoop(&r);
		r.outer = r.inner = -1;
		r.proven = ProveLoads(&r);
		r.copying = false;
		r.copyHead = r.copyTest = r.copyLength = 0;
		r.entryHead = r.entryTest = 0;
		// Up to two loads through pointers in r14 and r15 (see EmitCopyLoad).
		r.pointers = r.proven && r.addresses <= 2 ? r.addresses : 0;
		regions[kept] = r;
		for (int i = r.head; i <= r.tail; i++)
			regionOf[i] = kept;
		keptOf[k] = kept++;
	}
	// A loop that holds exactly one loop, a kept innermost one, keeps words too: those its
	// own records use, written through (its records may read memory anywhere). Without it
	// such a loop's counter would pass through the frame on every turn, and each turn into
	// the inner loop would load its words from just-stored frame words.
	for (int k = 0; k + 1 < found; k++) {
		loopRegion_t r = all[k];
		const int m = keptOf[k + 1];
		bool edxFree;
		if (!holdsOne[k] || m < 0 || !LoopQualifies(r.head, r.tail, &edxFree))
			continue;
		ChooseWords(&r, r.frame, edxFree, &regions[m]);
		if (r.words == 0)
			continue;
		r.writeBack = false;
		r.testedStores = false;
		r.fill = false;
		r.proven = r.copying = false;
		r.outer = -1;
		r.inner = m;
		regions[m].outer = kept;
		regions[kept] = r;
		for (int i = r.head; i <= r.tail; i++) {
			if (regionOf[i] < 0)
				regionOf[i] = kept;
		}
		kept++;
	}
	Z_Free(keptOf);
	Z_Free(all);
	Z_Free(holdsOne);
	Z_Free(inner);
	// A jump from one loop into another would load the second loop's words on a path that
	// may continue in the first: the loop it enters keeps its words in the frame instead.
	// (A dropped loop's jumps then come from outside, where the registers are free.)
	for (int i = 0; i < count; i++) {
		const int target = StaticTarget(i, count);
		if (regionOf[i] >= 0 && target >= 0 && regionOf[target] >= 0 && !SameNest(regionOf[target], regionOf[i]))
			DropLoop(regionOf[target]);
	}
	operandReg = (int8_t *)Z_Malloc(count + 1);
	savedOffsets = (int32_t *)Z_Malloc((count + 1) * (int)sizeof(int32_t));
	productOf = (int *)Z_Malloc((count + 1) * (int)sizeof(int));
	for (int i = 0; i <= count; i++) {
		operandReg[i] = -1;
		productOf[i] = -1;
	}
	for (int k = 0; k < kept; k++) {
		if (regionOf[regions[k].head] == k)
			FindRegisterOperands(&regions[k]);
	}
}

// mov reg, [rbp + o] when loading, mov [rbp + o], reg when storing (movss for an xmm
// register).
static void EmitRegisterMove(int reg, int o, bool load) {
	if (reg >= XMM) {
		EmitString(load ? "F3 0F 10" : "F3 0F 11");
		EmitFrameOperand((reg - XMM) << 3, o);
		return;
	}
	if (reg >= 8)
		Emit1(0x44);
	Emit1(load ? 0x8B : 0x89);
	EmitFrameOperand((reg & 7) << 3, o);
}

static void EmitRegisterLoad(int reg, int o) {
	EmitRegisterMove(reg, o, true);
}

static void EmitLoopLoads(const loopRegion_t *r) {
	for (int w = 0; w < r->words; w++)
		EmitRegisterLoad(r->reg[w], r->offset[w]);
}

// Whether loop r keeps frame word o in register reg too.
static bool Holds(const loopRegion_t *r, int o, int reg) {
	for (int w = 0; w < r->words; w++) {
		if (r->offset[w] == o && r->reg[w] == reg)
			return true;
	}
	return false;
}

// The loads of a way from loop `from` into loop r: the words they share (the same word in
// the same register) are up to date already, in an inner loop and in the loop around it.
static void EmitLoopLoadsFrom(const loopRegion_t *r, int from) {
	const bool nested = from >= 0 && (r->outer == from || r->inner == from);
	for (int w = 0; w < r->words; w++) {
		if (!nested || !Holds(&regions[from], r->offset[w], r->reg[w]))
			EmitRegisterLoad(r->reg[w], r->offset[w]);
	}
}


static void EmitRex(int reg, int rm);

// cmp reg, frame word o (its register in loop r, else the frame).
static void EmitFrameOrRegisterCompare(const loopRegion_t *r, int reg, int o) {
	const int kept = RegisterOf(r, o);
	if (kept >= 0 && kept < XMM) {
		EmitRex(reg, kept);
		Emit1(0x3B);
		Emit1(0xC0 | (reg & 7) << 3 | (kept & 7));
		return;
	}
	EmitRex(reg, 0);
	Emit1(0x3B);
	EmitFrameOperand((reg & 7) << 3, o);
}

// movsxd rax (dst 0) or rcx (dst 1), frame word o: from its register in loop r, else from
// the frame (on entry the two agree).
static void EmitWord64(const loopRegion_t *r, int dst, int o) {
	const int kept = RegisterOf(r, o);
	if (kept >= 0 && kept < XMM) {
		Emit1(kept >= 8 ? 0x49 : 0x48);
		Emit1(0x63);
		Emit1(0xC0 | dst << 3 | (kept & 7));
		return;
	}
	EmitString("48 63");
	EmitFrameOperand(dst << 3, o);
}

// rax = the address's terms of the words the loop never changes (rcx used too).
static void EmitWordTerms(const loopRegion_t *r, const affine_t *a) {
	if (a->terms == 0)
		EmitString("31 C0");  // xor eax, eax
	for (int t = 0; t < a->terms; t++) {
		EmitWord64(r, t, a->word[t]);
		EmitString(t ? "48 69 C9" : "48 69 C0");  // imul rcx / rax, b
		Emit4((int32_t)a->coef[t]);
		if (t)
			EmitString("48 01 C8");  // add rax, rcx
	}
}

// rax = rax + c (a 64-bit constant), into rcx: lea rcx, [rax + c], or through rcx.
static void EmitAddInto(int64_t c) {
	if (c >= INT32_MIN && c <= INT32_MAX) {
		EmitString("48 8D 88");  // lea rcx, [rax + c]
		Emit4((int32_t)c);
	} else {
		EmitString("48 B9");  // mov rcx, c
		Emit8((uint64_t)c);
		EmitString("48 01 C1");  // add rcx, rax
	}
}

static void EmitBelowStack(int *fails, int *n) {
	EmitString("4C 39 E9");  // cmp rcx, r13 (r13d, zero-extended)
	EmitString("0F 83");     // jae the guarded loop
	fails[(*n)++] = compiledOfs;
	Emit4(0);
}

// The entry test of a proven loop (see ProveLoads): the counter k0 in [0, n), so that
// every turn's counter lies in [0, n - 1]; then each computed load's address at k = 0 and
// at k = n - 1, in 64 bits, in [0, r13d). All inside, it jumps to the unguarded copy's
// record at `copyAt`, else it falls through (to the guarded loop). Only rax and rcx are
// used; its length depends on the records alone.
static void EmitLoopProof(const loopRegion_t *r, int copyAt) {
	int fails[2 + 2 * LOOP_LOADS], n = 0;
	const int reg = RegisterOf(r, r->counter);
	if (r->boundWord >= 0) {
		EmitRex(0, reg);
		Emit1(0x85);  // test k, k
		Emit1(0xC0 | (reg & 7) << 3 | (reg & 7));
		EmitString("0F 88");  // js the guarded loop
		fails[n++] = compiledOfs;
		Emit4(0);
		EmitFrameOrRegisterCompare(r, reg, r->boundWord);  // cmp k, n
		EmitString("0F 8D");  // jge the guarded loop
	} else {
		EmitRex(0, reg);
		Emit1(0x81);  // cmp k, n (n > 0)
		Emit1(0xF8 | (reg & 7));
		Emit4(r->bound);
		EmitString("0F 83");  // jae the guarded loop
	}
	fails[n++] = compiledOfs;
	Emit4(0);
	for (int l = 0; l < r->addresses; l++) {
		const affine_t *a = &r->address[l];
		EmitWordTerms(r, a);
		EmitAddInto(a->c);  // at k = 0
		EmitBelowStack(fails, &n);
		if (r->boundWord >= 0) {
			EmitWord64(r, 1, r->boundWord);
			EmitString("48 69 C9");  // imul rcx, rcx, a
			Emit4((int32_t)a->k);
			EmitString("48 01 C1");  // add rcx, rax
			EmitString("48 89 C8");  // mov rax, rcx
			EmitAddInto(a->c - a->k);  // at k = n - 1
		} else {
			EmitAddInto(a->c + a->k * ((int64_t)r->bound - 1));  // at k = n - 1
		}
		EmitBelowStack(fails, &n);
	}
	Emit1(0xE9);  // jmp the copy
	EmitRel32(copyAt);
	for (int f = 0; f < n; f++) {
		const int32_t rel = compiledOfs - (fails[f] + 4);
		PatchCode(fails[f], &rel, 4);
	}
}

// ---- Loop words used as the deeper operand -----------------------------------------------------
//
// A loop word pushed for an operation further on that takes it as its deeper operand
// (s = s + f(i)) is not pushed at all when nothing between may change its register: the
// operation reads the register instead, so the loop-carried value never passes through
// memory. As with a frame store's address, the code between works one word lower on the
// operand stack, relative to rdi only, and the operation pops one word less.

// Per record: the register a consumer reads, or PUSH_NOTHING on the OP_LOCAL it replaces.
constexpr int8_t PUSH_NOTHING = 100;

static bool Overlaps(int o, int width, int x) {
	return o < x + 4 && x < o + width;
}

// Whether records [from, to) leave the frame word x (and so its register) alone.
static bool WordUnchanged(int from, int to, int x) {
	for (int j = from; j < to; j++) {
		const vmInstruction_t *in = &inst[j];
		const int width = in->op == OP_STORE4 ? 4 : in->op == OP_STORE2 ? 2 : in->op == OP_STORE1 ? 1 : 0;
		if (width && (!in->local || Overlaps(in->value, width, x)))
			return false;
		if (in->op >= OP_LOCAL_ADD && in->op <= OP_LOCAL_BOR && Overlaps(in->value, 4, x))
			return false;
	}
	return true;
}

static bool TakesRegisterOperand(int op) {
	switch (op) {
	case OP_ADD: case OP_SUB: case OP_BAND: case OP_BOR: case OP_BXOR: case OP_MULI:
	case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI: case OP_GEI:
	case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU:
		return true;
	default:
		return false;
	}
}

// Whether record i is translated on its own, not merged into the form of a record before
// it (a constant operand, or a frame word loaded as its second operand).
static bool OnItsOwn(int i) {
	return inst[i - 1].op != OP_CONST && !(inst[i - 1].op == OP_LOAD4 && inst[i - 2].op == OP_LOCAL);
}

// After record i of a scan: the record that left the top, unless it only pops (a store, a
// jump, a pop).
static void NoteProducer(int *producer, int i) {
	const vmInstruction_t *in = &inst[i];
	const int after = in->opStack + (in->op < OP_MAX ? ops[in->op].stack : 0);
	const bool popsOnly = (in->op >= OP_STORE1 && in->op <= OP_STORE4) || IsConditionalJump(in->op) ||
	                      in->op == OP_POP || in->op == OP_JUMP;
	if (after > 0 && after <= VM_MAX_OPSTACK_DEPTH + 4 && !popsOnly)
		producer[(after - 4) / 4] = i;
}

static void FindRegisterOperands(const loopRegion_t *r) {
	int producer[VM_MAX_OPSTACK_DEPTH / 4 + 2];
	for (int &p : producer)
		p = -1;
	for (int i = r->head; i <= r->tail; i++) {
		const vmInstruction_t *in = &inst[i];
		if (Landing(i) || (r->inner >= 0 && i == regions[r->inner].tail + 1)) {
			for (int &p : producer)
				p = -1;
		}
		if (r->inner >= 0 && i == regions[r->inner].head) {
			i = regions[r->inner].tail;  // its records have their own operands
			continue;
		}
		const int before = in->opStack;
		if (TakesRegisterOperand(in->op) && before >= 8 && i - 2 > r->head && OnItsOwn(i)) {
			const int load = producer[(before - 8) / 4];
			if (load > r->head && inst[load].op == OP_LOAD4 && !Landing(load) && inst[load - 1].op == OP_LOCAL &&
			    !inst[load - 1].local && WordUnchanged(load + 1, i, inst[load - 1].value)) {
				for (int w = 0; w < r->words; w++) {
					if (r->offset[w] == inst[load - 1].value && r->reg[w] < XMM) {
						operandReg[load - 1] = PUSH_NOTHING;
						operandReg[i] = (int8_t)r->reg[w];
					}
				}
			}
		}
		FindProduct(r, producer, i);
		NoteProducer(producer, i);
	}
}

int OperandRegister(void) {
	return optimise && operandReg && operandReg[curInstruction] != PUSH_NOTHING ? operandReg[curInstruction] : -1;
}

bool PushesNothing(void) {
	return optimise && operandReg && operandReg[curInstruction] == PUSH_NOTHING;
}

// ---- Products of two loads through computed addresses -----------------------------------------
//
// a[x] * b[y] (an OP_MULI whose two operands are loads through computed addresses, as in
// s = s + a[i][k] * b[k][j]) is computed without the operand stack: the first load goes
// into ecx instead of being pushed, the second is tested and loaded in eax and multiplied
// by ecx (into ecx and added to s's register, when s is a loop word). Between the two
// loads only records that leave ecx alone may stand (frame-word loads, the constant forms,
// ADD, BAND, BOR, BXOR and MULI), and, as with a loop word used as the deeper operand,
// they work one slot lower on the operand stack. An address that ends in a shift by 0-3
// and a constant added (CONST s, LSH, CONST c, ADD), or in a constant added, is finished
// by one lea into the register its load tests. Each load keeps its data test (or mask,
// see EmitLoadAddressTest).

// Where the code of the load at `load` begins: at the shift and constant, or the constant,
// that its lea takes over, or at the load itself.
static int FactorStart(int load) {
	if (load >= 2 && inst[load - 1].op == OP_ADD && inst[load - 2].op == OP_CONST) {
		if (load >= 4 && inst[load - 3].op == OP_LSH && inst[load - 4].op == OP_CONST &&
		    (uint32_t)inst[load - 4].value <= 3)
			return load - 4;
		return load - 2;
	}
	return load;
}

// Whether record j, between the two loads, is translated without ecx and without
// consuming a record that begins the second load's code.
static bool LeavesECX(const loopRegion_t *r, int j) {
	const vmInstruction_t *in = &inst[j];
	switch (in->op) {
	case OP_LOCAL:
		if (in->local || inst[j + 1].op != OP_LOAD4 || !FrameWordInsideOf(r->frame, in->value))
			return false;
		for (int w = 0; w < r->words; w++) {
			if (r->offset[w] == in->value && r->reg[w] >= XMM)
				return false;  // an xmm word is read through ecx
		}
		return true;
	case OP_LOAD4:
		return inst[j - 1].op == OP_LOCAL;
	case OP_CONST:
		switch (inst[j + 1].op) {
		case OP_ADD: case OP_SUB: case OP_MULI: case OP_BAND: case OP_BOR: case OP_BXOR:
			return true;
		case OP_LSH: case OP_RSHI: case OP_RSHU:
			return (uint32_t)in->value <= 31;
		default:
			return false;
		}
	case OP_SUB: case OP_LSH: case OP_RSHI: case OP_RSHU:
		return inst[j - 1].op == OP_CONST;  // only with a constant (on its own it takes ecx)
	case OP_ADD: case OP_BAND: case OP_BOR: case OP_BXOR: case OP_MULI:
		return true;
	default:
		return false;
	}
}

// Whether record i of the loop's scan is a product's OP_MULI; its factors are then marked.
// (The loop words used as deeper operands are already known for the records up to i.)
static void FindProduct(const loopRegion_t *r, const int *producer, int i) {
	const int before = inst[i].opStack;
	if (inst[i].op != OP_MULI || before < 8 || inst[i - 1].op != OP_LOAD4 || producer[(before - 4) / 4] != i - 1)
		return;
	const int first = producer[(before - 8) / 4], second = FactorStart(i - 1);
	bool fits = first > r->head && inst[first].op == OP_LOAD4 && second > first;
	const int start = fits ? FactorStart(first) : -1;
	// A load whose address is a frame word or a constant is another form.
	const int loads[2] = {first, i - 1};
	for (const int load : loads) {
		if (fits && FactorStart(load) == load)
			fits = inst[load - 1].op != OP_LOCAL && inst[load - 1].op != OP_CONST;
	}
	for (int j = start; fits && j <= i; j++)
		fits = !Landing(j) && operandReg[j] == -1 && productOf[j] == -1;
	for (int j = first + 1; fits && j < second; j++)
		fits = LeavesECX(r, j);
	if (fits) {
		productOf[start] = i;
		productOf[second] = i;
	}
}

static const loopRegion_t *CurrentLoop(void);

static int factorHeld = -1;  // the OP_MULI whose first factor ecx holds, or -1

// A memory operand [base + index * 2^scale] (register numbers).
struct memOperand_t {
	int base, index, scale;
};

// opc with the ModRM reg field `reg` and that operand (the REX prefix before it when needed).
static void EmitMemoryOp(const char *opc, int reg, memOperand_t m) {
	const int rex = 0x40 | (reg >= 8 ? 4 : 0) | (m.index >= 8 ? 2 : 0) | (m.base >= 8 ? 1 : 0);
	if (rex != 0x40)
		Emit1(rex);
	EmitString(opc);
	Emit1((reg & 7) << 3 | 0x04);
	Emit1(m.scale << 6 | (m.index & 7) << 3 | (m.base & 7));
}

// The end of a product whose first factor ecx holds: the second factor read from m.
// s = s + a[x] * b[y] (or s - ...) with s a loop word's register that the sum updates: the
// product is added to it from ecx.
static void EmitProductEnd(int mul, memOperand_t m) {
	factorHeld = -1;
	const vmInstruction_t *sum = &inst[mul + 1], *store = &inst[mul + 2];
	const int s = operandReg[mul + 1];
	if ((sum->op == OP_ADD || sum->op == OP_SUB) && s >= 0 && s < XMM && !Landing(mul + 1) && !Landing(mul + 2) &&
	    store->op == OP_STORE4 && store->local && LoopRegister(store->value) == s) {
		EmitMemoryOp("0F AF", 1, m);  // imul ecx, [m]
		if (s >= 8)
			Emit1(0x41);
		Emit1(sum->op == OP_ADD ? 0x01 : 0x29);  // add / sub s, ecx
		Emit1(0xC8 | (s & 7));
		if (!RegisterOnly(store->value, 4))
			EmitRegisterMove(s, store->value, false);  // written through
		ip = mul + 3;
		return;
	}
	EmitMemoryOp("8B", 0, m);  // mov eax, [m]
	EmitString("0F AF C1");           // imul eax, ecx
	ip = mul + 1;
	// The product replaces the second address on the top (pushed after the jump to the
	// data error, so that a consumer may take back the push and the store).
	pendingPush = EmitPush();
	StoreEAXTop();
}

bool EmitProductFactor(void) {
	if (!optimise || !productOf || productOf[curInstruction] < 0)
		return false;
	const int mul = productOf[curInstruction], at = curInstruction;
	const bool first = at != FactorStart(mul - 1);
	if (!first && factorHeld != mul)
		return false;  // the first factor took its plain form
	const int load = inst[at].op == OP_LOAD4 ? at : inst[at + 1].op == OP_LSH ? at + 4 : at + 2;
	const int reg = first ? 1 : 0;  // the address (and the first factor) in ecx, the second address in eax
	if (load == at) {
		PopTopTo(reg);
	} else {
		PopTopTo(0);
		const int scale = load - at == 4 ? inst[at].value : 0;
		Emit1(0x8D);  // lea reg, [rax * 2^scale + c]
		Emit1(reg << 3 | 0x04);
		Emit1(scale << 6 | 0x05);
		Emit4(inst[load - 2].value);
	}
	EmitLoadAddressTest(reg, inst[load].safe);
	if (first) {
		EmitString("8B 0C 0B");  // mov ecx, [rbx + rcx]
		factorHeld = mul;
		ip = load + 1;
		return true;
	}
	EmitProductEnd(mul, {3, 0, 0});  // [rbx + rax]
	return true;
}

// ---- The unguarded copy's loads through pointers -------------------------------------------
//
// In the copy of a proven loop with one or two computed loads, each load reads through a
// pointer set on the copy's entry, rbx plus the address's part the loop never changes (in
// r14 and r15, saved on the machine stack around the copy: nothing in the copy uses them),
// indexed by the counter's register: [r14 + k * 4] for a[i][k] in place of the records that
// compute i * 16 + k, shift it and add the base. The proof makes this exact: every turn's
// address equals its 64-bit value, and k lies in [0, n] (its register holds it zero-extended
// from the entry on).

// Where the copy is entered at its record `copyAt`: r14 and r15 saved and set, or the copy
// itself.
static int EmitCopyEntry(const loopRegion_t *r, int copyAt) {
	if (r->pointers == 0)
		return copyAt;
	const int at = compiledOfs;
	EmitString("41 56 41 57");  // push r14; push r15
	const int k = RegisterOf(r, r->counter);
	EmitRex(k, k);
	Emit1(0x89);  // mov k, k: its upper half cleared, whatever wrote it
	Emit1(0xC0 | (k & 7) << 3 | (k & 7));
	for (int l = 0; l < r->pointers; l++) {
		const affine_t *a = &r->address[l];
		EmitWordTerms(r, a);
		EmitString(l ? "4C 8D 3C 03" : "4C 8D 34 03");  // lea r15 / r14, [rbx + rax]
		const int64_t c = a->c - (a->bumped ? a->k : 0);  // indexed by k + 1 after the update
		if (c >= INT32_MIN && c <= INT32_MAX) {
			EmitString(l ? "49 81 C7" : "49 81 C6");  // add r15 / r14, c
			Emit4((int32_t)c);
		} else {
			EmitString("48 B9");  // mov rcx, c
			Emit8((uint64_t)c);
			EmitString(l ? "49 01 CF" : "49 01 CE");  // add r15 / r14, rcx
		}
	}
	Emit1(0xE9);  // jmp the copy
	EmitRel32(copyAt);
	return at;
}

bool EmitCopyLoad(void) {
	const loopRegion_t *r = CurrentLoop();
	if (!r || !r->copying)
		return false;
	int l = 0;
	while (l < r->pointers && r->address[l].from != curInstruction)
		l++;
	if (l == r->pointers)
		return false;
	const affine_t *a = &r->address[l];
	const int load = a->load, mul = productOf[FactorStart(load)];
	const bool first = mul >= 0 && load != mul - 1, second = mul >= 0 && load == mul - 1 && factorHeld == mul;
	if (!first && !second)
		pendingPush = EmitPush();  // a load on its own: its value pushed, as a constant address's
	// [pointer + k * a]: the counter's register scaled, or a's multiple of it in rax.
	memOperand_t m = {l ? 15 : 14, RegisterOf(r, r->counter), 0};
	if (a->k == 2 || a->k == 4 || a->k == 8) {
		m.scale = a->k == 2 ? 1 : a->k == 4 ? 2 : 3;
	} else if (a->k != 1) {
		Emit1(0x48 | (m.index >= 8 ? 1 : 0));  // imul rax, k, a (64 bits: k is not negative)
		Emit1(0x69);
		Emit1(0xC0 | (m.index & 7));
		Emit4((int32_t)a->k);
		m.index = 0;
	}
	ip = load + 1;
	if (first) {
		EmitMemoryOp("8B", 1, m);  // mov ecx, [m]
		factorHeld = mul;
		return true;
	}
	if (second) {
		EmitProductEnd(mul, m);
		return true;
	}
	const int op = inst[load].op;
	const bool sex = NextSignExtends(op);
	if (sex)
		ip++;
	EmitMemoryOp(op == OP_LOAD4 ? "8B" : op == OP_LOAD2 ? (sex ? "0F BF" : "0F B7") : (sex ? "0F BE" : "0F B6"), 0, m);
	StoreEAXTop();
	return true;
}

static void EmitRegisterStore(int reg, int o) {
	EmitRegisterMove(reg, o, false);
}

static void EmitStoreStubs(loopRegion_t *r);
static void EmitLoadStubs(loopRegion_t *r);

static void EmitWriteBack(const loopRegion_t *r) {
	for (int w = 0; w < r->words; w++)
		EmitRegisterStore(r->reg[w], r->offset[w]);
}

// Whether data addresses get the test (an error) rather than the mask, as EmitDataTestECX
// decides.
static bool DataTested(void) {
	return (rtChecks & RT_DATA) && !cvm->forceDataMask;
}

// The kept loop's first record starts on a 32-byte boundary: a short loop that straddles
// one runs at half the speed (its instructions are fetched twice per iteration). And its
// closing test and jump (within its last 16 bytes) stay inside one 64-byte line: the
// matrix kernel's k loop ran 25% slower with them across one. The padding depends on the
// code before it and on the loop's length, which is the same in every pass (nothing inside
// depends on where it lies) and known from the pass before: the first measuring pass
// leaves that choice out, the others make the same one. A loop around an inner loop is
// only aligned: its length holds the inner loop's padding, which depends on where it lies,
// so the choice could differ from one pass to the next. It is run once per entry by the
// fall-through (a few long no-ops).
constexpr int LOOP_ALIGN = 32, LINE = 64, LOOP_CLOSE = 16;

static void EmitLoopAlignment(const loopRegion_t *r, int length) {
	int pad = (LOOP_ALIGN - compiledOfs % LOOP_ALIGN) % LOOP_ALIGN;
	const int end = (compiledOfs + pad + length) % LINE;
	if (r->inner < 0 && length > 0 && end > 0 && end < LOOP_CLOSE)
		pad += LOOP_ALIGN;  // the end then lies 32 bytes on in its line
	for (const int until = compiledOfs + pad; compiledOfs < until;) {
		const int n = until - compiledOfs;
		if (n >= 8)
			EmitString("0F 1F 84 00 00 00 00 00");  // nop dword [rax + rax + 0]
		else if (n >= 5)
			EmitString("0F 1F 44 00 00");  // nop dword [rax + rax + 0]
		else
			Emit1(0x90);
	}
}

// Before record i: the fall-through out of a loop that ends at i - 1 writes its words back
// (only that way leads out of such a loop), and a loop's first record is preceded by the
// loads of the fall-through way in; the fall-through from an inner loop back into the loop
// around it loads that loop's words the inner one does not share.
void LoopRecordStart(int i) {
	if (!optimise || !regionOf)
		return;
	const int last = i > 0 ? regionOf[i - 1] : -1;
	if (last >= 0 && regions[last].tail == i - 1)
		regions[last].length = compiledOfs - regions[last].start;
	if (last >= 0 && regions[last].tail == i - 1 && regions[last].writeBack) {
		loopRegion_t *r = &regions[last];
		EmitWriteBack(r);
		const bool errorStub = r->testedStores && DataTested();
		if (r->stores > 0 || r->loads > 0 || errorStub || r->proven) {
			// Out of the way of the fall-through, behind one jump: the range tests of its
			// computed stores, the out-of-line parts of its computed loads and the data
			// error's write-back.
			Emit1(0xE9);  // jmp past them
			const int past = compiledOfs;
			Emit4(0);
			EmitStoreStubs(r);
			EmitLoadStubs(r);
			if (errorStub) {
				r->errorStub = compiledOfs;
				EmitWriteBack(r);
				Emit1(0xE9);
				EmitRel32(funcOffset[FUNC_BADD]);
			}
			int copyOut = -1;
			if (r->proven) {
				// The unguarded copy, its way out joining the guarded loop's.
				r->entryHead = EmitCopyEntry(r, r->copyHead);
				r->entryTest = EmitCopyEntry(r, r->copyTest);
				r->copying = true;
				EmitLoopAlignment(r, r->copyLength);
				const int start = compiledOfs;
				r->copyHead = start;
				r->copyTest = TranslateRecordsAgain(r->head, r->tail, r->testAt, savedOffsets);
				r->copyLength = compiledOfs - start;
				r->copying = false;
				if (r->pointers > 0)
					EmitString("41 5F 41 5E");  // pop r15; pop r14
				EmitWriteBack(r);
				Emit1(0xE9);
				copyOut = compiledOfs;
				Emit4(0);
			}
			const int32_t rel = compiledOfs - (past + 4);
			PatchCode(past, &rel, 4);
			if (copyOut >= 0) {
				const int32_t out = compiledOfs - (copyOut + 4);
				PatchCode(copyOut, &out, 4);
			}
		}
	}
	if (last >= 0 && regions[last].tail == i - 1 && regions[last].outer >= 0 && regionOf[i] == regions[last].outer)
		EmitLoopLoadsFrom(&regions[regionOf[i]], last);
	if (regionOf[i] >= 0 && regions[regionOf[i]].head == i) {
		EmitLoopLoadsFrom(&regions[regionOf[i]], last);
		if (regions[regionOf[i]].proven && i > 0 && inst[i - 1].op != OP_JUMP)
			EmitLoopProof(&regions[regionOf[i]], regions[regionOf[i]].entryHead);
		EmitLoopAlignment(&regions[regionOf[i]], regions[regionOf[i]].length);
		regions[regionOf[i]].start = compiledOfs;
		regions[regionOf[i]].stores = 0;
		regions[regionOf[i]].loads = 0;
		regions[regionOf[i]].testPending = false;
	}
}

static const loopRegion_t *CurrentLoop(void) {
	if (!optimise || !regionOf)
		return nullptr;
	const int r = regionOf[curInstruction];
	return r >= 0 ? &regions[r] : nullptr;
}

// The register of frame word o in the current loop, or -1.
static int KeptIn(int o) {
	const loopRegion_t *r = CurrentLoop();
	return r ? RegisterOf(r, o) : -1;
}

// Whether a direct store of this width to frame word o writes only its register (the loop
// writes its words back on the way out).
bool RegisterOnly(int o, int width) {
	const loopRegion_t *r = CurrentLoop();
	return r && r->writeBack && width == 4 && KeptIn(o) >= 0;
}

// Integer forms take only general registers; a float word is read through FloatRegister
// (or EmitFrameOrRegister).
int LoopRegister(int o) {
	const int reg = KeptIn(o);
	return reg < XMM ? reg : -1;
}

int FloatRegister(int o) {
	const int reg = KeptIn(o);
	return reg >= XMM ? reg - XMM : -1;
}

// The loads leave the flags alone, so they may stand between a comparison and its jump.
void EmitJumpTo(int op, int target) {
	if (optimise && regionOf) {
		const int to = regionOf[target], from = regionOf[curInstruction];
		if (to >= 0 && to != from) {
			EmitLoopLoadsFrom(&regions[to], from);
			const loopRegion_t *r = &regions[to];
			if (r->proven && op == OP_JUMP && (target == r->head || target == r->testAt))
				EmitLoopProof(r, target == r->head ? r->entryHead : r->entryTest);
		}
	}
	EmitJump(op, instructionOffsets[target]);
}

void EmitRegisterOperand(const char *opc, int reg) {
	if (reg >= 8)
		Emit1(0x41);
	EmitString(opc);
	Emit1(0xC0 | (reg & 7));
}

void EmitFrameOrRegister(const char *opc, int o) {
	const int reg = LoopRegister(o);
	if (FloatRegister(o) >= 0) {
		// A float word: its register may be ahead of the frame.
		EmitString("66 0F 7E");  // movd ecx, xmmN
		Emit1(0xC1 | FloatRegister(o) << 3);
		EmitString(opc);  // op eax, ecx
		Emit1(0xC1);
	} else if (reg >= 0) {
		EmitRegisterOperand(opc, reg);  // op eax, reg
	} else {
		EmitString(opc);  // op eax, [rbp + o]
		EmitFrameOperand(0, o);
	}
}

void EmitFrameStored(int o, int width, frameSource_t source, int32_t c) {
	const loopRegion_t *r = CurrentLoop();
	if (!r)
		return;
	for (int w = 0; w < r->words; w++) {
		const int x = r->offset[w], reg = r->reg[w];
		if (reg >= XMM && x == o && width == 4 && (source != FROM_IMM || r->writeBack)) {
			if (source == FROM_IMM) {
				EmitMovRegImm(0, c);  // eax is free between records
				EmitString("66 0F 6E");  // movd xmmN, eax
				Emit1(0xC0 | (reg - XMM) << 3);
			} else if (source == FROM_EAX) {
				EmitString("66 0F 6E");  // movd xmmN, eax
				Emit1(0xC0 | (reg - XMM) << 3);
			} else {
				EmitString("0F 28");  // movaps xmmN, xmm0
				Emit1(0xC0 | (reg - XMM) << 3);
			}
		} else if (reg >= XMM && o < x + 4 && x < o + width) {
			EmitRegisterLoad(reg, x);  // written in the frame (an immediate, or a part of it)
		} else if (x == o && width == 4) {
			if (source == FROM_EAX) {
				EmitRegisterOperand("89", reg);  // mov reg, eax (the r/m form)
			} else if (source == FROM_XMM0) {
				Emit1(0x66);
				EmitRegisterOperand("0F 7E", reg);  // movd reg, xmm0
			} else {
				if (reg >= 8)
					Emit1(0x41);
				Emit1(0xB8 | (reg & 7));  // mov reg, c
				Emit4(c);
			}
		} else if (o < x + 4 && x < o + width) {
			EmitRegisterLoad(reg, x);  // a part of the word was written
		}
	}
}

// The store's address is in ecx. A write-through loop's words are loaded again when the
// store touched them (eax is free: a store leaves only its pop known). In a write-back loop
// a store at or above the lowest program stack goes to its out-of-line range test
// (EmitStoreStubs), which makes the store (its code from storeAt) again when it touched
// the words.
void EmitDataStored(int storeAt) {
	const loopRegion_t *r = CurrentLoop();
	if (!r)
		return;
	const int end = compiledOfs;
	if (r->writeBack) {
		// The test against the lowest program stack inline, the rest out of line.
		const int k = r->stores;
		loopRegion_t *w = &regions[regionOf[curInstruction]];
		w->storeLength[k] = end - storeAt;
		if (code)
			memcpy(w->storeCode[k], code + storeAt, (size_t)(end - storeAt));
		w->tested[k] = w->testPending;
		w->testPending = false;
		if (!w->tested[k]) {
			EmitString("44 39 E9");  // cmp ecx, r13d
			EmitString("0F 83");     // jae its range test
			EmitRel32(r->hitStub[k]);
		}
		w->hitBack[k] = compiledOfs;
		w->stores++;
		return;
	}
	// A store below the lowest program stack (r13d, which no frame starts below) cannot
	// reach a frame word at lo >= 3 or above: most computed stores, those to the module's
	// own data, take this one comparison only.
	int below = -1;
	if (r->lo >= 3) {
		EmitString("44 39 E9");  // cmp ecx, r13d
		EmitString("72");        // jb past the loads
		below = compiledOfs;
		Emit1(0);
	}
	// Whether a store of up to four bytes at ecx touches [esi + lo, esi + hi).
	EmitString("89 C8");  // mov eax, ecx
	EmitString("29 F0");  // sub eax, esi
	Emit1(0x2D);          // sub eax, lo - 3
	Emit4(r->lo - 3);
	Emit1(0x3D);          // cmp eax, hi - lo + 3
	Emit4(r->hi - r->lo + 3);
	EmitString("73");     // jae past the loads
	const int at = compiledOfs;
	Emit1(0);
	EmitLoopLoads(r);
	const byte skip = (byte)(compiledOfs - at - 1), skipBelow = (byte)(compiledOfs - below - 1);
	PatchCode(at, &skip, 1);
	if (below >= 0)
		PatchCode(below, &skipBelow, 1);
}

// The out-of-line range tests of a write-back loop's computed stores, behind its way out:
// whether the store touched [esi + lo, esi + hi); if so the words are written back, the
// store is made again over them and they are loaded again. Only ecx is used (eax may hold
// the stored value), and each returns behind its store. A store whose data test comes
// here first is made here too, once the test has passed.
static void EmitStoreStubs(loopRegion_t *r) {
	for (int k = 0; k < r->stores; k++) {
		r->hitStub[k] = compiledOfs;
		if (r->tested[k]) {
			EmitString("44 39 C9");  // cmp ecx, r9d
			EmitString("0F 87");     // ja the loop's error write-back
			EmitRel32(r->errorStub);
			for (int b = 0; b < r->storeLength[k]; b++)
				Emit1(r->storeCode[k][b]);  // the store
		}
		EmitString("29 F1");  // sub ecx, esi
		EmitString("81 E9");  // sub ecx, lo - 3
		Emit4(r->lo - 3);
		EmitString("81 F9");  // cmp ecx, hi - lo + 3
		Emit4(r->hi - r->lo + 3);
		EmitString("0F 83");  // jae back
		EmitRel32(r->hitBack[k]);
		EmitString("81 C1");  // add ecx, lo - 3
		Emit4(r->lo - 3);
		EmitString("01 F1");  // add ecx, esi: the address again
		EmitWriteBack(r);
		for (int b = 0; b < r->storeLength[k]; b++)
			Emit1(r->storeCode[k][b]);  // the store again
		EmitLoopLoads(r);
		Emit1(0xE9);  // jmp back
		EmitRel32(r->hitBack[k]);
	}
}

// The data test of a store in a write-back loop: its error writes the loop's words back
// first, so that the data segment holds what the interpreter's would at that error. Only
// an address at or above the lowest program stack (r13d, below the data's end) can fail
// it, and only such an address can touch the loop's words: one comparison sends those to
// the store's out-of-line code, which tests, stores and checks the words (EmitStoreStubs);
// any other address is stored at once, with no further test.
bool EmitLoopDataTest(void) {
	if (!CurrentLoop() || !CurrentLoop()->writeBack || !DataTested())
		return false;
	loopRegion_t *r = &regions[regionOf[curInstruction]];
	EmitString("44 39 E9");  // cmp ecx, r13d
	EmitString("0F 83");     // jae its out-of-line code
	EmitRel32(r->hitStub[r->stores]);
	r->testPending = true;
	return true;
}

// The test of a computed load's address in ecx (reg 1) or eax (reg 0). In a write-back loop
// only `cmp reg, r13d; jae` stands inline: below the lowest program stack no frame word can
// be read, and every address there lies inside the data (the test passes, the mask changes
// nothing). At or above it the out-of-line part (EmitLoadStubs) writes the words back, so
// that the load finds them in the frame, and makes the test, or the mask.
void EmitLoadAddressTest(int reg, bool safe) {
	const loopRegion_t *r = CurrentLoop();
	if (!r || !r->writeBack) {
		if (safe)
			return;
		EmitDataTestOn(reg);
		return;
	}
	loopRegion_t *w = &regions[regionOf[curInstruction]];
	if (w->copying)
		return;  // proven on entry: below the lowest program stack
	const int k = w->loads++;
	EmitString(reg ? "44 39 E9" : "44 39 E8");  // cmp ecx / eax, r13d
	EmitString("0F 83");                        // jae its out-of-line part
	EmitRel32(w->loadStub[k]);
	w->loadBack[k] = compiledOfs;
	w->loadReg[k] = (int8_t)reg;
	w->loadTested[k] = !safe;
}

// The out-of-line parts of a write-back loop's computed loads, behind its way out: the
// words written back, the address tested (its error then finds them in the frame) or
// masked, and back to the load.
static void EmitLoadStubs(loopRegion_t *r) {
	for (int k = 0; k < r->loads; k++) {
		r->loadStub[k] = compiledOfs;
		EmitWriteBack(r);
		if (r->loadTested[k])
			EmitDataTestOn(r->loadReg[k]);
		Emit1(0xE9);  // jmp back
		EmitRel32(r->loadBack[k]);
	}
}

// The REX prefix, when one is needed, for a form whose ModRM reg field is `reg` and whose
// r/m field is the register `rm` (0 for a memory operand).
static void EmitRex(int reg, int rm) {
	if (reg >= 8 || rm >= 8)
		Emit1(0x40 | (reg >= 8 ? 4 : 0) | (rm >= 8 ? 1 : 0));
}

// A loop word's load (record ip - 1) followed by a comparison with a constant (CONST c,
// then the comparison) or with another frame word (LOCAL b, LOAD4, the comparison): the
// register is compared directly and nothing is pushed, which takes the copy into eax off
// the loop's test.
bool EmitLoopCompare(int reg) {
	const vmInstruction_t *next = &inst[ip];
	if (Landing(ip) || Landing(ip + 1))
		return false;
	if (next->op == OP_CONST && inst[ip + 1].op >= OP_EQ && inst[ip + 1].op <= OP_GEU) {
		const int32_t c = next->value;
		const int cmp = inst[ip + 1].op;
		if (c == 0 && (cmp == OP_EQ || cmp == OP_NE)) {
			EmitRex(reg, reg);
			Emit1(0x85);  // test reg, reg
			Emit1(0xC0 | (reg & 7) << 3 | (reg & 7));
		} else {
			const bool imm8 = c >= -128 && c <= 127;
			EmitRex(0, reg);
			Emit1(imm8 ? 0x83 : 0x81);  // cmp reg, c
			Emit1(0xF8 | (reg & 7));
			if (imm8)
				Emit1(c);
			else
				Emit4(c);
		}
		ip += 2;
		EmitJumpTo(cmp, inst[ip - 1].value);
		return true;
	}
	if (next->op == OP_LOCAL && inst[ip + 1].op == OP_LOAD4 && inst[ip + 2].op >= OP_EQ && inst[ip + 2].op <= OP_GEU &&
	    !Landing(ip + 2) && FrameWordInsideOf(procFrame, next->value)) {
		const int other = LoopRegister(next->value);
		EmitRex(reg, other >= 0 ? other : 0);
		Emit1(0x3B);  // cmp reg, the other word's register or [rbp + b]
		if (other >= 0)
			Emit1(0xC0 | (reg & 7) << 3 | (other & 7));
		else
			EmitFrameOperand((reg & 7) << 3, next->value);
		ip += 3;
		EmitJumpTo(inst[ip - 1].op, inst[ip - 1].value);
		return true;
	}
	return false;
}

static bool NoneLands(int from, int n) {
	for (int k = from; k < from + n; k++) {
		if (Landing(k))
			return false;
	}
	return true;
}

// A fill loop's first record (see FillLoop): when x < n, x + a >= 0 and n - 1 + a lies
// below the lowest program stack, the bytes from a + x to a + n - 1 are filled at once
// (rep stosb, with the operand stack pointer saved around it) and x becomes n, where the
// loop's test ends it; otherwise the loop runs on as it is, one store at a time.
static void EmitFillLoop(const loopRegion_t *r, int reg) {
	const int h = r->head;
	const int32_t a = inst[h + 2].value, n = inst[h + 14].value;
	const int64_t last = (int64_t)n - 1 + a;
	int skips[3], tests = 0;
	EmitRex(0, reg);
	Emit1(0x81);  // cmp reg, n
	Emit1(0xF8 | (reg & 7));
	Emit4(n);
	EmitString("0F 8D");  // jge on, one store at a time
	skips[tests++] = compiledOfs;
	Emit4(0);
	EmitRex(0, reg);
	Emit1(0x81);  // cmp reg, -a
	Emit1(0xF8 | (reg & 7));
	Emit4(-a);
	EmitString("0F 8C");  // jl on
	skips[tests++] = compiledOfs;
	Emit4(0);
	EmitString("41 81 FD");  // cmp r13d, n - 1 + a
	Emit4((int32_t)last);
	EmitString("0F 8E");  // jle on
	skips[tests++] = compiledOfs;
	Emit4(0);
	EmitRex(0, reg);
	Emit1(0x8D);  // lea eax, [reg + a]: the first address, not above the last
	Emit1(0x80 | (reg & 7));
	Emit4(a);
	EmitString("57");           // push rdi
	EmitString("48 8D 3C 03");  // lea rdi, [rbx + rax]
	EmitString("B9");           // mov ecx, n
	Emit4(n);
	EmitRex(reg, 0);
	Emit1(0x29);  // sub ecx, reg
	Emit1(0xC1 | (reg & 7) << 3);
	Emit1(0xB0);  // mov al, v
	Emit1(inst[h + 4].value & 0xFF);
	EmitString("F3 AA");  // rep stosb
	EmitString("5F");     // pop rdi
	EmitRex(0, reg);
	Emit1(0xB8 | (reg & 7));  // mov reg, n
	Emit4(n);
	Emit1(0xE9);  // jmp the loop's test
	EmitRel32(instructionOffsets[h + 12]);
	for (int k = 0; k < tests; k++) {
		const int32_t rel = compiledOfs - (skips[k] + 4);
		PatchCode(skips[k], &rel, 4);
	}
}

// A loop word's load (record ip - 1) plus a constant as the address of a constant's store
// (CONST c, ADD, CONST v, the store through that address; a[i] = v for an array in the
// data): the address is made straight in ecx, where the store's test expects it, instead
// of passing through eax and the operand stack. Nothing is pushed.
bool EmitLoopIndexedStore(int reg) {
	const vmInstruction_t *store = &inst[ip + 3];
	if (inst[ip].op != OP_CONST || inst[ip + 1].op != OP_ADD || inst[ip + 2].op != OP_CONST ||
	    store->op < OP_STORE1 || store->op > OP_STORE4 || store->local || !NoneLands(ip, 4))
		return false;
	const loopRegion_t *r = CurrentLoop();
	if (r && r->fill && curInstruction == r->head)
		EmitFillLoop(r, reg);
	EmitRex(1, reg);
	Emit1(0x8D);  // lea ecx, [reg + c]: the 32-bit sum, as ADD wraps
	Emit1(0x88 | (reg & 7));
	Emit4(inst[ip].value);
	EmitConstStoreECX(store, inst[ip + 2].value);
	ip += 4;
	return true;
}

// Loop word o's load (record ip - 1) as the first operand of an integer operation with
// another frame word (LOCAL b, LOAD4, the operation) whose result goes back to o (j = j + i):
// o's register is updated in place from b's register or [rbp + b], and written through.
bool EmitLoopWordUpdate(int o) {
	const vmInstruction_t *store = &inst[ip + 3];
	const int op = inst[ip + 2].op, reg = LoopRegister(o), b = inst[ip].value;
	if (inst[ip].op != OP_LOCAL || inst[ip].local || inst[ip + 1].op != OP_LOAD4 || store->op != OP_STORE4 ||
	    !store->local || store->value != o || !NoneLands(ip, 4) || !FrameWordInsideOf(procFrame, b) ||
	    FloatRegister(b) >= 0)
		return false;
	const char *opc;
	switch (op) {
	case OP_ADD: opc = "03"; break;      // add reg, r/m
	case OP_SUB: opc = "2B"; break;      // sub reg, r/m
	case OP_BAND: opc = "23"; break;     // and reg, r/m
	case OP_BOR: opc = "0B"; break;      // or reg, r/m
	case OP_BXOR: opc = "33"; break;     // xor reg, r/m
	case OP_MULI: opc = "0F AF"; break;  // imul reg, r/m
	default: return false;
	}
	const int other = LoopRegister(b);
	EmitRex(reg, other >= 0 ? other : 0);
	EmitString(opc);
	if (other >= 0)
		Emit1(0xC0 | (reg & 7) << 3 | (other & 7));
	else
		EmitFrameOperand((reg & 7) << 3, b);
	if (!RegisterOnly(o, 4))
		EmitRegisterStore(reg, o);  // written through
	ip += 4;
	return true;
}

// An operation whose deeper operand is a loop word's register, followed by the store of
// its result to that same word (s = s + f(i)): the register itself is updated and written
// through, so the loop-carried value stays in one register.
bool EmitOperationIntoRegister(int op, int reg) {
	const vmInstruction_t *store = &inst[ip];
	if (store->op != OP_STORE4 || !store->local || Landing(ip) || LoopRegister(store->value) != reg)
		return false;
	PopTopTo(0);
	switch (op) {
	case OP_ADD: EmitRegisterOperand("01", reg); break;   // add reg, eax
	case OP_SUB: EmitRegisterOperand("29", reg); break;   // sub reg, eax
	case OP_BAND: EmitRegisterOperand("21", reg); break;  // and reg, eax
	case OP_BOR: EmitRegisterOperand("09", reg); break;   // or reg, eax
	case OP_BXOR: EmitRegisterOperand("31", reg); break;  // xor reg, eax
	default:
		EmitRex(reg, 0);
		EmitString("0F AF");  // imul reg, eax
		Emit1(0xC0 | (reg & 7) << 3);
		break;
	}
	if (!RegisterOnly(store->value, 4))
		EmitRegisterStore(reg, store->value);  // written through
	ip++;
	return true;
}

// The frame word's update in its register, then written through.
bool EmitLocalUpdateInRegister(int o, int regField, int32_t c) {
	const int reg = LoopRegister(o);
	if (reg < 0)
		return false;
	const bool imm8 = c >= -128 && c <= 127;
	if (reg >= 8)
		Emit1(0x41);
	Emit1(imm8 ? 0x83 : 0x81);
	Emit1(0xC0 | regField | (reg & 7));  // op reg, c
	if (imm8)
		Emit1(c);
	else
		Emit4(c);
	if (!RegisterOnly(o, 4))
		EmitRegisterStore(reg, o);  // written through
	return true;
}

}  // namespace vmx86

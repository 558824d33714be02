/*
 * Runs module images under a recording system-call handler, and writes random but repeatable
 * assembly programs to feed to them. RunImage installs an image, creates the module and makes the
 * calls; meanwhile RecordingSystemCall appends each call's words to the trace behind g_trace, and
 * the outcome gathers results, trace, drop message and a hash of the data segment. A guarded run
 * moves the data segment between inaccessible pages while the calls last. ProgramGen builds a
 * program procedure by procedure, keeping the operand stack balanced and its loops and recursion
 * bounded.
 */
#include "vm_translate_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/sys.h"

namespace vmtest {

void TranslatorTest::SetUp() {
	VmTest::SetUp();
	Sys_InstallFaultHandlers();
	Cvar_Get("vm_rtChecks", "15", CVAR_INIT | CVAR_PROTECTED);
	SetRtChecks(15);
}

void SetRtChecks(int bits) {
	// The variable is init-only and protected, so the write has to be forced.
	Cvar_Set2("vm_rtChecks", std::to_string(bits).c_str(), true);
}

// ---- Running -------------------------------------------------------------------------------------

static std::vector<std::vector<intptr_t>> *g_trace;
// Nonzero while system call 113 is inside its own module call. A drop error skips the decrement,
// so RunImage resets it after each call.
static int g_nested;

static float AsFloat(intptr_t v) {
	const int32_t i = (int32_t)v;
	float f;
	memcpy(&f, &i, 4);
	return f;
}
static intptr_t AsBits(float f) {
	int32_t i;
	memcpy(&i, &f, 4);
	return i;
}

// The 16 words are recorded before the call is carried out, so a call that ends in a drop error is
// still the last entry of the trace. Pointers and lengths are cut to 32 bits, as the module holds
// them.
intptr_t RecordingSystemCall(intptr_t *args) {
	vm_t *vm = &vmTable[VM_GAME];
	if (g_trace)
		g_trace->emplace_back(args, args + 16);
	const uint32_t a1 = (uint32_t)args[1], a2 = (uint32_t)args[2], a3 = (uint32_t)args[3];
	// Offset 0 is a place in the data segment here, not a null pointer.
	auto at = [vm](uint32_t offset) { return vm->dataBase + (offset & vm->dataMask); };
	switch (args[0]) {
	case 100:
		VM_CheckBounds(vm, a1, a3);
		memset(at(a1), (int)a2, a3);
		return args[1];
	case 101:
		VM_CheckBounds2(vm, a1, a2, a3);
		memmove(at(a1), at(a2), a3);
		return args[1];
	case 102: {
		// As the game module's call checks it: the destination range, and a source that
		// ends inside the segment; null pointers are refused.
		VM_CheckBounds(vm, a1, a3);
		if (!a1 || !a2)
			Com_Error(ERR_DROP, "strncpy: null pointer");
		const char *s = VM_ArgString(vm, args[2]);
		char *d = (char *)at(a1);
		// The length is measured before anything is written, so overlapping strings copy
		// correctly. "hi" with a count of 8 gives n = 2 and six zeros after it.
		const size_t n = strnlen(s, a3);
		memmove(d, s, n);
		memset(d + n, 0, a3 - n);
		return args[1];
	}
	// In double, as the game module computes them.
	case 103: return AsBits((float)sin((double)AsFloat(args[1])));
	case 104: return AsBits((float)cos((double)AsFloat(args[1])));
	case 105: return AsBits(atan2f(AsFloat(args[1]), AsFloat(args[2])));
	case 106: return AsBits((float)sqrt((double)AsFloat(args[1])));
	case 107: return AsBits((float)floor((double)AsFloat(args[1])));
	case 108: return AsBits((float)ceil((double)AsFloat(args[1])));
	// Each argument has its own weight, so swapped arguments show: 1, 2, 3 give 31 + 34 + 3 = 68,
	// and 2, 1, 3 give 82. The sum wraps in 32 bits and is then sign-extended.
	case 109: return (intptr_t)(int32_t)(a1 * 31 + a2 * 17 + a3);
	// The game module's own numbers for floor and ceil.
	case 110: return AsBits((float)floor((double)AsFloat(args[1])));
	case 111: return AsBits((float)ceil((double)AsFloat(args[1])));
	// The last recorded word comes back as the result, so a difference at the far end of the
	// argument block reaches the module too.
	case 112: return args[15];
	case 113:
		// Re-entry goes one level deep: a 113 made by the inner call gets -7 instead of entering
		// again.
		if (g_nested)
			return -7;
		g_nested++;
		{
			const intptr_t r = VM_Call(vm, 3, (int)(a1 & 3), (int)a2, (int)a3, 1);
			g_nested--;
			return r + 1;
		}
	default: return args[1];
	}
}

uint64_t HashData(const vm_t *vm) {
	// Eight bytes a step: the area is a power of two of at least 64 KB.
	uint64_t h = 1469598103934665603ull;
	// dataMask is the last offset of the segment, so the steps of eight end exactly at its end.
	for (uint32_t i = 0; i <= vm->dataMask; i += 8) {
		uint64_t w;
		memcpy(&w, vm->dataBase + i, 8);
		h = (h ^ w) * 1099511628211ull;
		// Multiplication carries differences only upwards; the shift brings the high bits back
		// down for the next step.
		h ^= h >> 29;
	}
	return h;
}

// When the module cannot be created, the outcome comes back with loaded false and nothing else
// set. compiled tells whether a translation really ran, since a request for mode 2 can end in the
// interpreter.
Outcome RunImage(const std::string &path, int mode, const std::vector<CallValues> &calls, bool guard) {
	Outcome out;
	InstallImage(path);
	handler = RecordingSystemCall;
	g_nested = 0;
	vm_t *vm = Create(mode);
	if (!vm)
		return out;
	out.loaded = true;
	out.compiled = vm->compiled != 0;
	{
		// Swapped in after loading and before the first call, so the calls work on the guarded
		// copy.
		GuardedData *guarded = guard ? new GuardedData(vm) : nullptr;
		g_trace = &out.trace;
		for (const CallValues &c : calls) {
			intptr_t r = 0;
			const std::string drop = VM_DROP_MESSAGE(r = VM_CallV(vm, 4, c.data()));
			g_nested = 0;
			if (!drop.empty()) {
				out.dropped = true;
				out.message = drop;
				// No call follows a drop error; results then holds only the values returned before
				// it.
				break;
			}
			out.results.push_back((int32_t)r);
		}
		// The pointer leads into the local outcome and must not outlive this function.
		g_trace = nullptr;
		out.dataHash = HashData(vm);
		// Has to come before VM_Clear: the destructor copies the data back and restores the
		// pointer in a module that must still exist.
		delete guarded;
	}
	VM_Forced_Unload_Start();
	VM_Clear();
	VM_Forced_Unload_Done();
	return out;
}

// ---- Guarded data -----------------------------------------------------------------------------------

GuardedData::GuardedData(vm_t *vm) : vm_(vm), original_(vm->dataBase) {
	const size_t page = (size_t)sysconf(_SC_PAGESIZE);
	const size_t bytes = (size_t)vm->dataAlloc;
	// Rounds up to whole pages: with pages of 4096, 70000 bytes become 18 pages or 73728, and the
	// segment starts 3728 bytes into them. The first byte past the end therefore faults at once,
	// while one just below the start may still fall into that slack.
	const size_t body = (bytes + page - 1) / page * page;
	mapSize_ = body + 2 * page;
	// The whole range starts inaccessible and only the middle is opened, which leaves one guard
	// page at either end.
	void *m = mmap(nullptr, mapSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (m == MAP_FAILED)
		throw std::runtime_error("mmap");
	map_ = (byte *)m;
	mprotect(map_ + page, body, PROT_READ | PROT_WRITE);
	// The segment ends exactly where the upper guard page begins.
	byte *base = map_ + page + body - bytes;
	memcpy(base, original_, bytes);
	vm->dataBase = base;
}

GuardedData::~GuardedData() {
	// The module gets its own block back with the calls' changes in it, and the pointer is
	// restored before the copy is unmapped.
	memcpy(original_, vm_->dataBase, (size_t)vm_->dataAlloc);
	vm_->dataBase = original_;
	munmap(map_, mapSize_);
}

// ---- Random programs ----------------------------------------------------------------------------------

namespace {

// One procedure to generate; frame is its size in bytes, and its own arguments begin at frame + 8.
struct Proc {
	std::string name;
	int nargs;
	int nlocals;
	int frame;
	bool recursive;
};

// Expr, FExpr, FOneOp and Call leave exactly one value on the operand stack, while Stmt, Block and
// InnerStore leave it as they found it. A new case must keep to this, or the surrounding code
// consumes the wrong values.
class ProgramGen {
public:
	explicit ProgramGen(uint32_t seed) : rng_(seed) {}

	std::string Build() {
		const int extra = 1 + R(4);
		procs_.push_back({"vmMain", 4, 3 + R(4), 0, false});
		for (int i = 0; i < extra; i++)
			procs_.push_back({"p" + std::to_string(i), R(4), 2 + R(4), 0, false});
		// Last in the list, so that the others can call it and it finds no later procedure to
		// call.
		procs_.push_back({"rec", 1, 2, 0, true});
		// With three locals the frame is 20 + 4 * 5 = 40: outgoing arguments at 8 to 16, locals at
		// 20 to 28, counters at 32 and 36, and the procedure's own arguments from 48.
		for (Proc &p : procs_)
			p.frame = 20 + 4 * (p.nlocals + 2);  // outgoing arguments, locals, two loop counters

		for (cur_ = 0; cur_ < (int)procs_.size(); cur_++) {
			const Proc &p = procs_[cur_];
			Line("proc " + p.name + " " + std::to_string(p.frame));
			callSites_ = 0;
			// rec(n) is rec(n - 1) plus an expression while n is above 0. Call masks the argument
			// to 0..7, so at most eight activations are open.
			if (p.recursive) {
				const std::string deeper = Label();
				Line("LOCAL " + std::to_string(p.frame + 8));
				Line("LOAD4");
				Line("CONST 0");
				Line("GTI " + deeper);
				Expr(1);
				Line("ret");
				Line(deeper + ":");
				Line("LOCAL " + std::to_string(p.frame + 8));
				Line("LOAD4");
				Line("CONST 1");
				Line("SUB");
				Line("ARG 8");
				Line("call rec");
				Expr(1);
				Line("ADD");
				Line("ret");
			} else {
				budget_ = 6 + R(8);
				Block(0);
				Expr(3);
				// The first local is mixed into the result, so a wrong value left there shows in
				// what the procedure returns.
				Line("LOCAL " + std::to_string(LocalOffset(0)));
				Line("LOAD4");
				Line("BXOR");
				Line("ret");
			}
			Line("endproc");
		}

		// The data follows the code because generating the code is what fills data_ and targets_
		// with jump tables and their labels.
		std::string text = code_;
		text += ".data\ng: .word ";
		for (int i = 0; i < 16; i++)
			text += (i ? ", " : "") + std::to_string(Interesting());
		text += "\narr: .word ";
		for (int i = 0; i < 16; i++)
			text += (i ? ", " : "") + std::to_string((int32_t)rng_());
		text += "\nbytes: .byte ";
		for (int i = 0; i < 16; i++)
			text += (i ? ", " : "") + std::to_string(R(256));
		text += "\n" + data_;
		text += ".lit\nmsg: .string \"translated\"\n";
		text += ".bss\nbuf: .space 64\n";
		if (!targets_.empty())
			text += ".code\n.target " + targets_ + "\n";
		return text;
	}

private:
	std::mt19937 rng_;
	std::vector<Proc> procs_;
	int cur_ = 0;
	// Runs on through the whole program, so no label repeats between procedures.
	int labels_ = 0;
	// Statements the current procedure may still emit, nested ones included.
	int budget_ = 0;
	int loopDepth_ = 0;
	// Calls emitted in the current procedure. Call stops at two, which keeps the run time of
	// nested procedures bounded.
	int callSites_ = 0;
	int tables_ = 0;
	std::string code_, data_, targets_;

	// A number from 0 to n - 1; n must be positive. A plain remainder is used because the standard
	// fixes mt19937's sequence but not the results of its distributions.
	int R(int n) { return (int)(rng_() % (uint32_t)n); }
	void Line(const std::string &s) { code_ += s + "\n"; }
	std::string Label() { return "L" + std::to_string(labels_++); }
	const Proc &P() const { return procs_[cur_]; }
	int LocalOffset(int i) const { return 20 + 4 * i; }
	// The counters lie behind the locals, out of reach of the random stores, so a loop body cannot
	// disturb its own count.
	int CounterOffset(int d) const { return 20 + 4 * (P().nlocals + d); }

	// Values around the limits of bytes, halfwords, words and shift counts; one time in three any
	// 32-bit value.
	int32_t Interesting() {
		static const int32_t values[] = {0, 1, -1, 2, 3, 7, 31, 32, 255, 256, 0x7fff, 0x8000, 0x7fffffff,
		                                 (int32_t)0x80000000, -2, 100, 1000};
		if (R(3) == 0)
			return (int32_t)rng_();
		return values[R((int)(sizeof(values) / sizeof(values[0])))];
	}

	void Const(int32_t v) { Line("CONST " + std::to_string(v)); }

	// Pushes one integer.
	void Expr(int depth) {
		// At depth 0 only the first seven kinds remain. They are plain loads and constants without
		// calls, and this is what ends the recursion.
		const int kind = depth <= 0 ? R(7) : R(17);
		switch (kind) {
		case 0: Const(Interesting()); return;
		case 1:
			Line("LOCAL " + std::to_string(LocalOffset(R(P().nlocals))));
			Line("LOAD4");
			return;
		case 2:
			if (P().nargs == 0) {
				Const(Interesting());
				return;
			}
			Line("LOCAL " + std::to_string(P().frame + 8 + 4 * R(P().nargs)));
			Line("LOAD4");
			return;
		case 3:
			Line("CONST g+" + std::to_string(4 * R(16)));
			Line("LOAD4");
			return;
		case 4:
			Line("CONST bytes+" + std::to_string(R(16)));
			Line("LOAD1");
			if (R(2))
				Line("SEX8");
			return;
		case 5:
			// Halfword offsets are even, from 0 to 14, so the load stays inside the 16 bytes.
			Line("CONST bytes+" + std::to_string(2 * R(8)));
			Line("LOAD2");
			if (R(2))
				Line("SEX16");
			return;
		case 6:
			Line("CONST g+" + std::to_string(4 * R(16)));
			Line("LOAD4");
			return;
		case 7:  // an element of a table, at a computed index
			Line("CONST arr");
			Index(depth - 1);
			Line("ADD");
			Line("LOAD4");
			return;
		case 8: {
			static const char *const unary[] = {"NEGI", "BCOM", "SEX8", "SEX16"};
			Expr(depth - 1);
			Line(unary[R(4)]);
			return;
		}
		case 9:
		case 10: {
			static const char *const binary[] = {"ADD", "SUB", "MULI", "MULU", "BAND", "BOR",
			                                     "BXOR", "LSH", "RSHI", "RSHU"};
			Expr(depth - 1);
			Expr(depth - 1);
			Line(binary[R(10)]);
			return;
		}
		case 11: {
			static const char *const division[] = {"DIVI", "MODI", "DIVU", "MODU"};
			Expr(depth - 1);
			Expr(depth - 1);
			// (x & 255) | 1 is an odd number from 1 to 255: 256 becomes 1 and -1 becomes 255. That
			// rules out both a zero divisor and the overflow of the smallest integer divided by
			// -1. One time in 40 the divisor stays as it is.
			if (R(40)) {  // mostly a divisor that cannot fault; sometimes any
				Const(255);
				Line("BAND");
				Const(1);
				Line("BOR");
			}
			Line(division[R(4)]);
			return;
		}
		case 12:
			FExpr(depth - 1);
			Line("CVFI");
			return;
		case 13:
			Call(depth);
			return;
		case 14: {  // a system call that computes
			const int n = 103 + R(10);
			const bool floats = n <= 108 || n == 110 || n == 111;
			// The arguments are built at depth 0, where no call can occur, so nothing overwrites
			// the outgoing words already set.
			for (int i = 0; i < 3; i++) {
				if (floats && R(3) == 0) {
					FOneOp();
				} else {
					Expr(0);
					if (floats)
						Line("CVIF");
				}
				Line("ARG " + std::to_string(8 + 4 * i));
			}
			Line("syscall " + std::to_string(n));
			if (floats)
				Line("CVFI");
			return;
		}
		case 15:
			// The value pushed first has to survive a store or a pop that uses the stack slots
			// above it.
			switch (R(4)) {
			case 0:  // a store between a value and its consumer: the top is not the stored value
				Expr(depth - 1);
				InnerStore();
				Line(R(2) ? "NEGI" : R(2) ? "BCOM" : "SEX8");
				return;
			case 1:
				Expr(depth - 1);
				Expr(0);
				InnerStore();
				Line(R(2) ? "SUB" : R(2) ? "ADD" : "MULI");
				return;
			case 2:  // a pop, then a constant that reuses the slot
				Expr(depth - 1);
				Const(Interesting());
				Line("POP");
				Const(Interesting());
				Line(R(2) ? "ADD" : "SUB");
				return;
			default:
				Expr(depth - 1);
				InnerStore();
				Line("CVIF");
				Line("CVFI");
				return;
			}
		default:
			Expr(depth - 1);
			Const(Interesting());
			Line(R(2) ? "ADD" : "BXOR");
			return;
		}
	}

	// A whole store statement, of any width, to a local or a global.
	void InnerStore() {
		if (R(2))
			Line("LOCAL " + std::to_string(LocalOffset(R(P().nlocals))));
		else
			Line("CONST g+" + std::to_string(4 * R(16)));
		Expr(0);
		// Each width comes up one time in three. The address is word-aligned, so any of them stays
		// inside one word.
		Line(R(3) == 0 ? "STORE1" : R(2) ? "STORE2" : "STORE4");
	}

	// One float operation on operands that are never NaN, so that its result's bits are
	// the same whichever operand order an executor uses.
	void FOneOp() {
		static const char *const ops[] = {"ADDF", "SUBF", "MULF", "DIVF"};
		FExpr(0);
		FExpr(0);
		Line(ops[R(4)]);
	}

	// Pushes a byte offset of one of 16 words.
	void Index(int depth) {
		// (x & 15) << 2: 21 gives 20, and -1 gives 60, the last word.
		Expr(depth);
		Const(15);
		Line("BAND");
		Const(2);
		Line("LSH");
	}

	// Pushes one float. Float bits reach memory only through OP_CVFI, so NaN payloads
	// never matter.
	void FExpr(int depth) {
		const int kind = depth <= 0 ? R(2) : R(5);
		static const char *const constants[] = {"1.5f", "-0.0f", "0.0f", "3e9f", "-2.5f", "1e-30f",
		                                        "65536.0f", "0.1f", "-1e20f", "inff"};
		switch (kind) {
		case 0: Line(std::string("CONST ") + constants[R(10)]); return;
		case 1:
			Expr(depth - 1 < 0 ? 0 : depth - 1);
			Line("CVIF");
			return;
		case 2: {
			static const char *const ops[] = {"ADDF", "SUBF", "MULF", "DIVF"};
			FExpr(depth - 1);
			FExpr(depth - 1);
			Line(ops[R(4)]);
			return;
		}
		case 3:
			FExpr(depth - 1);
			Line("NEGF");
			return;
		default:
			Expr(depth - 1);
			Line("CVIF");
			FExpr(depth - 1);
			Line("MULF");
			return;
		}
	}

	// A call of a later procedure (no cycles, except the bounded recursion), or a
	// constant when none may be called here.
	void Call(int depth) {
		const int count = (int)procs_.size();
		// Calls inside loops are ruled out as well, so iterations do not multiply the work of the
		// callees. The constant takes the place of the result the caller expects on the stack.
		if (cur_ + 1 >= count || loopDepth_ > 0 || callSites_ >= 2 || P().recursive) {
			Const(Interesting());
			return;
		}
		callSites_++;
		// With four procedures and cur_ at 1 this is 2 + R(2), so 2 or 3.
		const int callee = cur_ + 1 + R(count - cur_ - 1);
		const Proc &q = procs_[callee];
		for (int i = 0; i < q.nargs; i++) {
			if (q.recursive) {
				Expr(0);
				Const(7);
				Line("BAND");
			} else {
				Expr(depth - 1 < 0 ? 0 : depth - 1);
			}
			Line("ARG " + std::to_string(8 + 4 * i));
		}
		if (R(4) == 0) {  // through a computed target
			// Adding 0 puts an operation between the address and CALL, so the target is not a
			// constant right before it.
			Line("CONST " + q.name);
			Const(0);
			Line("ADD");
			Line("CALL");
		} else {
			Line("call " + q.name);
		}
	}

	void Block(int depth) {
		// One to three statements, or just one from depth 2 on. A spent budget leaves the block
		// empty, which the labels around it allow.
		const int n = 1 + R(depth < 2 ? 3 : 1);
		for (int i = 0; i < n && budget_ > 0; i++)
			Stmt(depth);
	}

	void Stmt(int depth) {
		budget_--;
		// From depth 2 on only the four plain stores are left, so statements stop nesting.
		const int kind = depth >= 2 ? R(4) : R(13);
		switch (kind) {
		case 0:
			Line("LOCAL " + std::to_string(LocalOffset(R(P().nlocals))));
			Expr(3);
			Line("STORE4");
			return;
		case 1:
			Line("CONST g+" + std::to_string(4 * R(16)));
			Expr(3);
			Line("STORE4");
			return;
		case 2:
			Line("CONST arr");
			Index(1);
			Line("ADD");
			Expr(2);
			Line("STORE4");
			return;
		case 3:
			if (R(2)) {
				Line("CONST bytes+" + std::to_string(R(16)));
				Expr(2);
				Line("STORE1");
			} else {
				Line("CONST bytes+" + std::to_string(2 * R(8)));
				Expr(2);
				Line("STORE2");
			}
			return;
		case 4: {  // if / else
			const std::string then = Label(), end = Label();
			if (R(3) == 0) {
				static const char *const fc[] = {"EQF", "NEF", "LTF", "LEF", "GTF", "GEF"};
				FExpr(1);
				FExpr(1);
				Line(std::string(fc[R(6)]) + " " + then);
			} else {
				static const char *const ic[] = {"EQ", "NE", "LTI", "LEI", "GTI", "GEI", "LTU", "LEU", "GTU", "GEU"};
				Expr(2);
				Expr(2);
				Line(std::string(ic[R(10)]) + " " + then);
			}
			// This block is the side where the comparison fails; a true one jumps over it to the
			// second.
			Block(depth + 1);
			Line("goto " + end);
			Line(then + ":");
			Block(depth + 1);
			Line(end + ":");
			return;
		}
		case 5: {  // a bounded loop
			if (loopDepth_ >= 2) {
				Line("LOCAL " + std::to_string(LocalOffset(0)));
				Expr(2);
				Line("STORE4");
				return;
			}
			const int counter = CounterOffset(loopDepth_);
			const std::string top = Label(), end = Label();
			Line("LOCAL " + std::to_string(counter));
			Const(0);
			Line("STORE4");
			Line(top + ":");
			Line("LOCAL " + std::to_string(counter));
			Line("LOAD4");
			// The test stands at the top, and the body runs one to four times.
			Const(1 + R(4));
			Line("GEI " + end);
			// While raised, it gives an inner loop the other counter and makes Call emit
			// constants.
			loopDepth_++;
			Block(depth + 1);
			loopDepth_--;
			Line("LOCAL " + std::to_string(counter));
			Line("LOCAL " + std::to_string(counter));
			Line("LOAD4");
			Const(1);
			Line("ADD");
			Line("STORE4");
			Line("goto " + top);
			Line(end + ":");
			return;
		}
		case 6:
			Line("LOCAL " + std::to_string(LocalOffset(R(P().nlocals))));
			// The address is already pushed, so it has to stay on the operand stack across the
			// call.
			Call(2);
			Line("STORE4");
			return;
		case 7: {  // a system call on memory
			const int n = 100 + R(3);
			// Now and then a pointer or length the call refuses.
			const int bad = R(40) == 0 ? 1 + R(3) : 0;
			// An ordinary length is at most 23, so a destination up to buf+31 stays within buf's
			// 64 bytes. The null source of case 2 matters only to call 102.
			const int len = bad == 3 ? 0x7ffffff0 : R(24);
			Line(bad == 1 ? "CONST 0" : "CONST buf+" + std::to_string(R(32)));
			Line("ARG 8");
			if (n == 100)
				Expr(1);
			else if (n == 101)
				Line("CONST g+" + std::to_string(4 * R(8)));
			else
				Line(bad == 2 ? "CONST 0" : R(2) ? "CONST msg" : "CONST bytes+" + std::to_string(R(16)));
			Line("ARG 12");
			Const(len);
			Line("ARG 16");
			Line("syscall " + std::to_string(n));
			Line("POP");
			return;
		}
		case 8:
			Line("CONST buf+" + std::to_string(R(32)));
			Line(R(2) ? "CONST g+" + std::to_string(R(32)) : "CONST buf+" + std::to_string(R(32)));
			// Offset plus length reaches at most 31 + 30 = 61, inside the 64 bytes of buf and of
			// g.
			Line("BLOCK_COPY " + std::to_string(1 + R(30)));
			return;
		case 9: {  // a computed jump through a table of listed targets
			const std::string table = "jt" + std::to_string(tables_++), end = Label();
			std::string cases[4];
			for (std::string &c : cases)
				c = Label();
			data_ += table + ": .word " + cases[0] + ", " + cases[1] + ", " + cases[2] + ", " + cases[3] + "\n";
			// The labels go into the target list as well as the table, since the jump finds them
			// only through data.
			targets_ += " " + cases[0] + " " + cases[1] + " " + cases[2] + " " + cases[3];
			Line("CONST " + table);
			// Index yields 0 to 60; shifting back by 2 and masking with 12 leaves 0, 4, 8 or 12. A
			// value of 13 becomes 52, then 13, then 12, the fourth entry; 6 ends as 4, the second.
			Index(1);
			Const(2);  // four entries: the index's low two word bits
			Line("RSHU");
			Const(12);
			Line("BAND");
			Line("ADD");
			Line("LOAD4");
			Line("JUMP");
			for (const std::string &c : cases) {
				Line(c + ":");
				Block(depth + 1);
				Line("goto " + end);
			}
			Line(end + ":");
			return;
		}
		case 10:
			// Calls 109 to 113 with no arguments set first: they see whatever the outgoing words
			// hold at this point, and 113 enters the module again.
			Line("syscall " + std::to_string(109 + R(5)));
			Line("POP");
			return;
		case 11:
			if (R(2)) {  // a frame word updated with a constant
				static const char *const update[] = {"ADD", "SUB", "BAND", "BOR"};
				// One time in four the word is one of the procedure's arguments, if it has any;
				// otherwise it is a local.
				const int o = R(4) == 0 && P().nargs ? P().frame + 8 + 4 * R(P().nargs) : LocalOffset(R(P().nlocals));
				Line("LOCAL " + std::to_string(o));
				Line("LOCAL " + std::to_string(o));
				Line("LOAD4");
				Const(Interesting());
				Line(update[R(4)]);
				Line("STORE4");
				return;
			}
			// A float result stored where the next instruction says, to a global or a local.
			if (R(2))
				Line("CONST g+" + std::to_string(4 * R(16)));
			else
				Line("LOCAL " + std::to_string(LocalOffset(R(P().nlocals))));
			if (R(2)) {
				FOneOp();
			} else {
				FExpr(0);
				Line(R(2) ? "CVFI\nCVIF" : "CONST 0.5f\nMULF");
			}
			Line("STORE4");
			return;
		default:
			Line("CONST g+" + std::to_string(4 * R(16)));
			Line("CONST g+" + std::to_string(4 * R(16)));
			Line("LOAD4");
			Expr(1);
			Line("ADD");
			Line("STORE4");
			return;
		}
	}
};

}  // namespace

std::string RandomProgram(uint32_t seed) {
	// A new generator for each program, so a seed gives the same text whatever was generated
	// before it.
	return ProgramGen(seed).Build();
}

}  // namespace vmtest

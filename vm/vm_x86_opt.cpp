// vm_x86_opt.cpp: the translator's optimised forms (vm_optimiseTranslation): a constant
// merged with the instruction after it, frame words loaded, stored and updated in place,
// operations that take their second operand from the frame, the float results stored
// where the next instruction wants them, the math system calls answered by one processor
// instruction, and the scan that fuses a frame-word update or the string-copy call into
// one record before translation. Every form keeps the data tests and masks of the plain
// form it replaces, and its size depends on the records alone, so that the offsets found
// by a measuring pass hold for the next.

#include <cstring>

#include "core/common.h"
#include "vm/vm_x86_local.h"

namespace vmx86 {

// Whether the frame word at esi + o always lies below the top of the area, so that it can
// be addressed as [rbp + o] without the mask: inside the frame or among the first four
// argument words above it. Every frame ends at least 24 bytes below the top (the outermost
// call reserves four argument words, and a frame kept at the stack bottom still has 32 KB
// above it), so this holds with or without the program-stack test.
static bool FrameWordInside(int o) {
	return procFrame >= 0 && o >= 0 && (int64_t)o + 4 <= (int64_t)procFrame + 24 && procFrame + 24 <= 0x8000;
}

// Whether record i may be entered other than from record i - 1.
bool Landing(int i) {
	return inst[i].jused || inst[i].land;
}

// Whether the record at ip (the next) is a push, so that a result left in eax would be
// pushed over at once.
bool NextPushes(void) {
	const int op = inst[ip].op;
	return op < OP_MAX && ops[op].stack > 0;
}

// [rbp + o]: the ModRM byte for reg (its bits 3-5) with an 8- or 32-bit displacement.
void EmitFrameOperand(int reg, int o) {
	if (o >= -128 && o <= 127) {
		Emit1(0x45 | reg);
		Emit1(o);
	} else {
		Emit1(0x85 | reg);
		Emit4(o);
	}
}

// [rbx + c] for a constant address.
static void EmitDataOperand(int reg, int32_t c) {
	if (c >= -128 && c <= 127) {
		Emit1(0x43 | reg);
		Emit1(c);
	} else {
		Emit1(0x83 | reg);
		Emit4(c);
	}
}

// A load into eax of the given width; `sex` when the next record sign-extends it.
void EmitLoadOpcode(int op, bool sex) {
	if (op == OP_LOAD4)
		Emit1(0x8B);  // mov eax, ...
	else if (op == OP_LOAD2)
		EmitString(sex ? "0F BF" : "0F B7");  // movsx / movzx eax, word ...
	else
		EmitString(sex ? "0F BE" : "0F B6");  // movsx / movzx eax, byte ...
}

// Whether the record after a load of this width is the matching sign extension, which the
// load then does itself.
bool NextSignExtends(int op) {
	if (Landing(ip))
		return false;
	return (op == OP_LOAD2 && inst[ip].op == OP_SEX16) || (op == OP_LOAD1 && inst[ip].op == OP_SEX8);
}

// System calls answered by one processor instruction, by module: the square root in every
// module, rounding down and up where the module's numbers for them are known and the
// processor has SSE4.1. The mode byte of roundss: 9 rounds down, 10 up (inexact quiet).
static int InlinedRounding(int number) {
	if (!(CPU_Flags & CPU_SSE41))
		return 0;
	if (cvm->index == VM_GAME)
		return number == 110 ? 9 : number == 111 ? 10 : 0;
	if (cvm->index == VM_CGAME || cvm->index == VM_UI)
		return number == 107 ? 9 : number == 108 ? 10 : 0;
	return 0;
}

// Sine and cosine are answered by the x87 unit only for arguments below this magnitude
// (as float bits, 4096): there its results, rounded to float, are those of the system
// call, (float)sin((double)x) and (float)cos((double)x), for every float (tried one by
// one; the first that differs lies above 9830). Larger arguments, where the unit's own
// argument reduction drifts, and infinities and NaNs go to the system call.
constexpr int32_t X87_TRIG_BOUND = 0x45800000;

// The call's result pushed as the system call would push it. The argument word is read
// masked, as the stub reads it, and the number is written to the frame, as the stub does.
static bool EmitInlinedSystemCall(int number) {
	const int rounding = InlinedRounding(number);
	if (number != 106 && number != 103 && number != 104 && !rounding)
		return false;
	EmitString("C7 45 04");  // mov dword [rbp + 4], number
	Emit4(number);
	EmitString("8D 4E 08");  // lea ecx, [rsi + 8]
	EmitString("44 21 C9");  // and ecx, r9d
	if (number == 103 || number == 104) {
		EmitString("8B 04 0B");        // mov eax, [rbx + rcx]
		EmitString("25 FF FF FF 7F");  // and eax, 0x7fffffff
		Emit1(0x3D);                   // cmp eax, bound
		Emit4(X87_TRIG_BOUND);
		EmitString("73 0D");           // jae the system call (13 bytes on)
		EmitString("D9 04 0B");        // fld dword [rbx + rcx]
		EmitString(number == 103 ? "D9 FE" : "D9 FF");  // fsin / fcos
		EmitRexString("83 C7 04");     // add rdi, 4
		EmitString("D9 1F");           // fstp dword [rdi]
		EmitString("EB 0A");           // jmp past the system call (10 bytes)
		Emit1(0xB8);                   // mov eax, number
		Emit4(number);
		EmitCallOffset(FUNC_SYSCALL);  // pushes the result
		return true;
	}
	if (number == 106) {
		EmitString("F3 0F 51 04 0B");  // sqrtss xmm0, [rbx + rcx]
	} else {
		EmitString("66 0F 3A 0A 04 0B");  // roundss xmm0, [rbx + rcx], mode
		Emit1(rounding);
	}
	EmitPush();
	StoreXMM0Top();
	return true;
}

// The address of a store (in ecx) tested or masked as the plain form does.
void EmitStoreAddressTest(const vmInstruction_t *store) {
	if (store->safe)
		EmitString("44 21 C9");  // and ecx, r9d
	else if (!EmitLoopDataTest())
		EmitDataTestECX();
}

// A store to the frame word its OP_LOCAL addressed: the opcode for a 32-bit store ("89"
// from eax, "C7" of an immediate), the operand-size prefix or the byte form for the
// narrower widths, then [rbp + o]. An immediate follows for "C7".
void EmitStoreToFrame(const vmInstruction_t *store, const char *op32) {
	const bool imm = op32[0] == 'C';
	if (store->op == OP_STORE2)
		Emit1(0x66);
	if (store->op == OP_STORE1)
		Emit1(imm ? 0xC6 : 0x88);
	else
		EmitString(op32);
	EmitFrameOperand(0, store->value);
}

// A constant stored through the address in ecx, which gets the plain form's test or mask.
void EmitConstStoreECX(const vmInstruction_t *store, int32_t c) {
	EmitStoreAddressTest(store);
	const int storeAt = compiledOfs;
	if (store->op == OP_STORE4) {
		EmitString("C7 04 0B");  // mov dword [rbx + rcx], c
		Emit4(c);
	} else if (store->op == OP_STORE2) {
		EmitString("66 C7 04 0B");  // mov word [rbx + rcx], c
		Emit1(c & 0xFF);
		Emit1((c >> 8) & 0xFF);
	} else {
		EmitString("C6 04 0B");  // mov byte [rbx + rcx], c
		Emit1(c & 0xFF);
	}
	EmitDataStored(storeAt);
}

// A constant and the instruction after it translated together; false when no merged form
// applies and the constant is pushed. The next record is consumed only when it is not a
// jump target (one that follows a push never is, but the test costs nothing).
bool ConstOptimize(int count) {
	const vmInstruction_t *next = &inst[ip];
	if (ip >= count || Landing(ip))
		return false;
	if (next->op == OP_CALL) {
		const int32_t target = ci->value;
		if (target >= 0) {
			// Only a procedure entry: any other target keeps the stub, which refuses it.
			if (target >= count || inst[target].op != OP_ENTER)
				return false;
			EmitDirectCall(target, ip + 1);
		} else if (!EmitInlinedSystemCall(-1 - target)) {
			Emit1(0xB8);  // mov eax, number
			Emit4(-1 - target);
			EmitCallOffset(FUNC_SYSCALL);
			SetCache(LAST_EAX, compiledOfs);  // the stub pushed eax
		}
		ip++;
		return true;
	}
	const int32_t c = ci->value;
	const bool imm8 = c >= -128 && c <= 127;
	const bool uimm8 = c >= 0 && c <= 127;
	switch (next->op) {
	case OP_JUMP:
		// Only where the computed jump would arrive; anything else keeps its error.
		if ((uint32_t)(c - procStart) > (uint32_t)procLength || c >= count || !inst[c].jused)
			return false;
		EmitJumpTo(OP_JUMP, c);
		break;
	case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI: case OP_GEI:
	case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU:
		PopTopTo(0);
		if (c == 0 && (next->op == OP_EQ || next->op == OP_NE)) {
			EmitString("85 C0");  // test eax, eax
		} else if (imm8) {
			EmitString("83 F8");  // cmp eax, imm8
			Emit1(c);
		} else {
			Emit1(0x3D);  // cmp eax, imm32
			Emit4(c);
		}
		EmitJumpTo(next->op, next->value);
		break;
	case OP_EQF: case OP_NEF: case OP_LTF: case OP_LEF: case OP_GTF: case OP_GEF:
		// The plain form's operands: xmm1 the first, xmm0 the second (the constant).
		TopToXMM0();
		EmitString("0F 28 C8");  // movaps xmm1, xmm0
		EmitPop(1);
		if (c == 0) {
			EmitString("0F 57 C0");  // xorps xmm0, xmm0
		} else {
			Emit1(0xB8);  // mov eax, bits
			Emit4(c);
			EmitString("66 0F 6E C0");  // movd xmm0, eax
		}
		if (next->op == OP_LTF || next->op == OP_LEF)
			EmitString("0F 2E C1");  // ucomiss xmm0, xmm1
		else
			EmitString("0F 2E C8");  // ucomiss xmm1, xmm0
		EmitJumpTo(next->op, next->value);
		break;
	case OP_LOAD4: case OP_LOAD2: case OP_LOAD1: {
		// Only an address known to lie inside the data with its whole width (the loader
		// refuses other constant loads, but a patched image may hold one): any other keeps
		// the plain form with its test or mask.
		const int64_t width = next->op == OP_LOAD4 ? 4 : next->op == OP_LOAD2 ? 2 : 1;
		if (c < 0 || c + width > cvm->exactDataLength || c + width > (int64_t)cvm->dataMask + 1)
			return false;
		ip++;
		const bool sex = NextSignExtends(next->op);
		const int push = EmitPush();
		EmitLoadOpcode(next->op, sex);
		EmitDataOperand(0, c);
		pendingPush = push;
		StoreEAXTop();
		if (sex)
			ip++;
		return true;
	}
	case OP_STORE4: case OP_STORE2: case OP_STORE1: {
		if (next->local) {
			const int width = next->op == OP_STORE4 ? 4 : next->op == OP_STORE2 ? 2 : 1;
			if (!RegisterOnly(next->value, width)) {
				EmitStoreToFrame(next, "C7");  // mov [rbp + o], c
				if (width == 4) {
					Emit4(c);
				} else if (width == 2) {
					Emit1(c & 0xFF);
					Emit1((c >> 8) & 0xFF);
				} else {
					Emit1(c & 0xFF);
				}
			}
			EmitFrameStored(next->value, width, FROM_IMM, c);
			if (next->kept)
				EmitPop(1);  // the address's reserved slot
			break;  // neither the constant nor the address was pushed
		}
		PopTopTo(1);  // the address
		EmitConstStoreECX(next, c);
		break;
	}
	case OP_ADD: case OP_SUB: case OP_MULI: case OP_BAND: case OP_BOR: case OP_BXOR: {
		const bool small = (next->op == OP_ADD || next->op == OP_SUB || next->op == OP_MULI) ? imm8 : uimm8;
		TopToEAX();
		switch (next->op) {
		case OP_ADD: EmitString(small ? "83 C0" : "05"); break;
		case OP_SUB: EmitString(small ? "83 E8" : "2D"); break;
		case OP_MULI: EmitString(small ? "6B C0" : "69 C0"); break;
		case OP_BAND: EmitString(small ? "83 E0" : "25"); break;
		case OP_BOR: EmitString(small ? "83 C8" : "0D"); break;
		default: EmitString(small ? "83 F0" : "35"); break;
		}
		if (small)
			Emit1(c);
		else
			Emit4(c);
		pendingPush = takenPush;
		StoreEAXTop();
		break;
	}
	case OP_LSH: case OP_RSHI: case OP_RSHU:
		if (c < 0 || c > 31)
			return false;
		TopToEAX();
		EmitString(next->op == OP_LSH ? "C1 E0" : next->op == OP_RSHI ? "C1 F8" : "C1 E8");  // shl / sar / shr eax
		Emit1(c);
		pendingPush = takenPush;
		StoreEAXTop();
		break;
	case OP_ARG:
		EmitString("C7");  // mov dword [rbp + o], c: an argument written straight to the frame
		EmitFrameOperand(0, next->value);
		Emit4(c);
		break;
	case OP_ADDF: case OP_SUBF: case OP_MULF: case OP_DIVF:
		TopToXMM0();
		Emit1(0xB8);                // mov eax, bits
		Emit4(c);
		EmitString("66 0F 6E C8");  // movd xmm1, eax
		switch (next->op) {
		case OP_ADDF: EmitString("F3 0F 58 C1"); break;  // addss xmm0, xmm1
		case OP_SUBF: EmitString("F3 0F 5C C1"); break;  // subss
		case OP_MULF: EmitString("F3 0F 59 C1"); break;  // mulss
		default: EmitString("F3 0F 5E C1"); break;       // divss
		}
		StoreXMM0Top();
		break;
	default:
		return false;
	}
	ip++;
	return true;
}

// ---- Fused records ------------------------------------------------------------------------------

// Opcodes the scan writes into the translator's own records: a frame word updated with a
// constant (its LOCAL, LOCAL, LOAD4, CONST, operation, STORE4 run), and the string-copy
// system call (its CONST, CALL, POP run).


bool FrameWordInsideOf(int frame, int o) {
	return frame >= 0 && o >= 0 && (int64_t)o + 4 <= (int64_t)frame + 24 && frame + 24 <= 0x8000;
}

// Stores whose address is a frame word pushed by an OP_LOCAL (the word that last filled
// the address slot; a value on the operand stack lives only in straight-line code, which
// nothing enters between a push and its consumer): the OP_LOCAL then pushes nothing, and
// the store, which holds the offset, writes the frame word directly and pops one slot
// less. The code between them addresses the operand stack relative to rdi only, so it
// works one slot lower just as well; only a call between keeps the slot (see `kept`).
static void VM_FindFrameStores(int count) {
	int producer[VM_MAX_OPSTACK_DEPTH / 4 + 2];
	for (int &p : producer)
		p = -1;
	int frame = -1;
	int lastCall = -1;  // the last call that may enter a procedure
	for (int i = 0; i < count; i++) {
		vmInstruction_t *in = &inst[i];
		in->local = 0;
		in->kept = 0;
		if (Landing(i)) {
			for (int &p : producer)
				p = -1;
		}
		if (in->op == OP_ENTER)
			frame = in->value;
		else if (in->op == OP_LEAVE && in->endp)
			frame = -1;
		// A system call with a constant number checks no operand stack.
		if (in->op == OP_CALL && !(i > 0 && inst[i - 1].op == OP_CONST && inst[i - 1].value < 0))
			lastCall = i;
		const int before = in->opStack;
		if ((in->op == OP_STORE4 || in->op == OP_STORE2 || in->op == OP_STORE1) && before >= 8) {
			const int p = producer[(before - 8) / 4];
			if (p >= 0 && inst[p].op == OP_LOCAL && FrameWordInsideOf(frame, inst[p].value)) {
				inst[p].local = 1;
				in->local = 1;
				in->value = inst[p].value;
				// The callee's ENTER tests the operand stack from rdi: with the slot kept
				// reserved (rdi moved, nothing stored) it fails exactly where it did.
				inst[p].kept = in->kept = lastCall > p;
			}
		}
		// The record that left the top, unless it only pops (its slot below keeps its
		// producer: an argument, a store, a jump, a pop, a block copy).
		const bool popsOnly = in->op == OP_ARG || in->op == OP_POP || in->op == OP_JUMP ||
		                      in->op == OP_BLOCK_COPY || (in->op >= OP_EQ && in->op <= OP_GEF) ||
		                      (in->op >= OP_STORE1 && in->op <= OP_STORE4);
		const int after = before + (in->op < OP_MAX ? ops[in->op].stack : 0);
		if (!popsOnly && after > 0 && after <= VM_MAX_OPSTACK_DEPTH + 4)
			producer[(after - 4) / 4] = i;
	}
}

// One pass from the first record; after a match it continues behind the matched run. No
// record but the first of a run may be entered from elsewhere.
void VM_FuseInstructions(int count) {
	VM_FindFrameStores(count);
	int frame = -1;
	for (int i = 0; i < count;) {
		vmInstruction_t *in = &inst[i];
		if (in->op == OP_ENTER)
			frame = in->value;
		else if (in->op == OP_LEAVE && in->endp)
			frame = -1;
		if (in->op == OP_LOCAL && i + 5 < count && inst[i + 1].op == OP_LOCAL && inst[i + 1].value == in->value &&
		    inst[i + 2].op == OP_LOAD4 && inst[i + 3].op == OP_CONST && inst[i + 5].op == OP_STORE4 &&
		    FrameWordInsideOf(frame, in->value)) {
			int fused = 0;
			switch (inst[i + 4].op) {
			case OP_ADD: fused = OP_LOCAL_ADD; break;
			case OP_SUB: fused = OP_LOCAL_SUB; break;
			case OP_BAND: fused = OP_LOCAL_BAND; break;
			case OP_BOR: fused = OP_LOCAL_BOR; break;
			default: break;
			}
			bool entered = false;
			for (int k = 1; k <= 5; k++)
				entered |= Landing(i + k);
			if (fused && !entered) {
				in->op = (uint8_t)fused;
				i += 6;
				continue;
			}
		}
		if (in->op == OP_CONST && in->value == -1 - STRCPY_CALL && i >= 6 && i + 2 < count && !Landing(i) &&
		    inst[i - 1].op == OP_ARG && inst[i + 1].op == OP_CALL && inst[i + 2].op == OP_POP && !Landing(i + 1) &&
		    !Landing(i + 2)) {
			in->op = OP_STRCPY;
			i += 3;
			continue;
		}
		i++;
	}
}

// The frame word's update: one read-modify-write with an immediate of the width the
// constant needs. The five records behind it are consumed.
void EmitLocalUpdate(void) {
	const int x = ci->value;
	const int32_t c = inst[ip + 2].value;
	const bool imm8 = c >= -128 && c <= 127;
	static const int reg[] = {0x00, 0x28, 0x20, 0x08};  // add, sub, and, or (ModRM reg field)
	ip += 5;
	if (EmitLocalUpdateInRegister(x, reg[ci->op - OP_LOCAL_ADD], c))
		return;
	Emit1(imm8 ? 0x83 : 0x81);
	EmitFrameOperand(reg[ci->op - OP_LOCAL_ADD], x);
	if (imm8)
		Emit1(c);
	else
		Emit4(c);
	EmitFrameStored(x, 4, FROM_IMM, 0);  // a loop word this one overlaps is loaded again
}

// The string-copy system call: its arguments are read from the frame as the system-call
// stub reads them, and it gives the call's results and errors (see VM_StringCopy).
void EmitStringCopy(void) {
	EmitString("C7 45 04");  // mov dword [rbp + 4], number: the stub writes it too
	Emit4(STRCPY_CALL);
	EmitCallOffset(FUNC_STRCPY);
	ip += 2;  // the call and the pop of its result
}

// ---- Instructions -------------------------------------------------------------------------------

// OP_LOCAL followed by a load of a frame word that never leaves the area: one load from
// the frame, pushed as the top.
bool EmitLocalLoad(void) {
	const int op = inst[ip].op;
	if ((op != OP_LOAD4 && op != OP_LOAD2 && op != OP_LOAD1) || Landing(ip) || !FrameWordInside(ci->value))
		return false;
	ip++;
	const int x = ci->value;
	// A frame word that is the second operand of an integer operation or comparison: the
	// operation takes it from the frame, and the word is never pushed.
	const int then = inst[ip].op;
	if (op == OP_LOAD4 && !Landing(ip) && ci->opStack >= 4) {
		const char *opc = nullptr;
		switch (then) {
		case OP_ADD: opc = "03"; break;
		case OP_SUB: opc = "2B"; break;
		case OP_BAND: opc = "23"; break;
		case OP_BOR: opc = "0B"; break;
		case OP_BXOR: opc = "33"; break;
		case OP_MULI: opc = "0F AF"; break;
		default: break;
		}
		if (opc) {
			ip++;
			TopToEAX();
			EmitFrameOrRegister(opc, x);  // op eax, [rbp + x]
			pendingPush = takenPush;
			StoreEAXTop();
			return true;
		}
		if (then >= OP_EQ && then <= OP_GEU) {
			ip++;
			PopTopTo(0);
			EmitFrameOrRegister("3B", x);  // cmp eax, [rbp + x]
			EmitJumpTo(then, inst[ip - 1].value);
			return true;
		}
	}
	if (op == OP_LOAD4 && LoopRegister(x) >= 0 &&
	    (EmitLoopCompare(LoopRegister(x)) || EmitLoopIndexedStore(LoopRegister(x)) || EmitLoopWordUpdate(x)))
		return true;
	if (op == OP_LOAD4 && FloatRegister(x) >= 0) {
		const int push = EmitPush();
		EmitString("0F 28");  // movaps xmm0, the loop's register
		Emit1(0xC0 | FloatRegister(x));
		pendingPush = push;
		StoreXMM0Top();
		return true;
	}
	const bool sex = NextSignExtends(op);
	if (sex)
		ip++;
	const int push = EmitPush();
	if (op == OP_LOAD4 && LoopRegister(x) >= 0) {
		EmitRegisterOperand("8B", LoopRegister(x));  // mov eax, the loop's register
	} else {
		EmitLoadOpcode(op, sex);
		EmitFrameOperand(0, x);
	}
	pendingPush = push;
	StoreEAXTop();
	return true;
}

// A float result (xmm0, stored to the top) stored to the frame word its OP_LOCAL addressed:
// straight from xmm0, without the transfer into eax.
bool EmitFloatFrameStore(void) {
	if (ci->op != OP_STORE4 || !ci->local || CacheState() != LAST_XMM0_STORED)
		return false;
	RemoveCached();
	if (!RegisterOnly(ci->value, 4)) {
		EmitString("F3 0F 11");  // movss [rbp + o], xmm0
		EmitFrameOperand(0, ci->value);
	}
	EmitFrameStored(ci->value, 4, FROM_XMM0, 0);
	EmitPop(ci->kept ? 2 : 1);  // the value (and the address's reserved slot, if kept)
	return true;
}

// OP_ADD, OP_SUB, OP_BAND, OP_BOR, OP_BXOR, OP_MULI: combined into the second word in
// memory when the next instruction pushes (a result in eax would be useless), else
// computed in eax and stored to the new top, where the next instruction finds it (OP_BOR
// and OP_BXOR too: the register form costs no more than the memory form).
void EmitIntegerBinary(void) {
	const int op = ci->op;
	const int deeper = OperandRegister();
	if (deeper >= 0) {
		if (EmitOperationIntoRegister(op, deeper))
			return;
		// The deeper operand was never pushed: the top is replaced by the result.
		TopToEAX();
		if (op == OP_SUB) {
			EmitString("89 C1");  // mov ecx, eax
			EmitRegisterOperand("8B", deeper);  // mov eax, reg
			EmitString("29 C8");  // sub eax, ecx
		} else {
			switch (op) {
			case OP_ADD: EmitRegisterOperand("03", deeper); break;   // add eax, reg
			case OP_BAND: EmitRegisterOperand("23", deeper); break;  // and eax, reg
			case OP_BOR: EmitRegisterOperand("0B", deeper); break;   // or eax, reg
			case OP_BXOR: EmitRegisterOperand("33", deeper); break;  // xor eax, reg
			default: EmitRegisterOperand("0F AF", deeper); break;    // imul eax, reg
			}
		}
		pendingPush = takenPush;
		StoreEAXTop();
		return;
	}
	if (!optimise || NextPushes()) {
		TopToEAX();
		switch (op) {
		case OP_ADD: EmitString("01 47 FC"); break;   // add [rdi - 4], eax
		case OP_SUB: EmitString("29 47 FC"); break;   // sub [rdi - 4], eax
		case OP_BAND: EmitString("21 47 FC"); break;  // and [rdi - 4], eax
		case OP_BOR: EmitString("09 47 FC"); break;   // or [rdi - 4], eax
		case OP_BXOR: EmitString("31 47 FC"); break;  // xor [rdi - 4], eax
		default:
			EmitString("0F AF 47 FC");  // imul eax, [rdi - 4]
			EmitString("89 47 FC");     // mov [rdi - 4], eax
			break;
		}
		EmitPop(1);
		return;
	}
	if (op == OP_SUB) {
		PopTopTo(1);
		EmitString("8B 07 29 C8");  // mov eax, [rdi]; sub eax, ecx
	} else {
		PopTopTo(0);
		switch (op) {
		case OP_ADD: EmitString("03 07"); break;      // add eax, [rdi]
		case OP_BAND: EmitString("23 07"); break;     // and eax, [rdi]
		case OP_BOR: EmitString("0B 07"); break;      // or eax, [rdi]
		case OP_BXOR: EmitString("33 07"); break;     // xor eax, [rdi]
		default: EmitString("0F AF 07"); break;       // imul eax, [rdi]
		}
	}
	StoreEAXTop();
}

// OP_ADDF, OP_SUBF, OP_MULF, OP_DIVF: the second in xmm0, the top as the operand. The
// result goes where the next instruction wants it: to the second slot when it pushes, to
// the address of a following OP_STORE4 or the frame slot of a following OP_ARG, or to the
// new top, where it stays in xmm0.
void EmitFloatBinary(void) {
	const char *opc;
	switch (ci->op) {
	case OP_ADDF: opc = "F3 0F 58"; break;
	case OP_SUBF: opc = "F3 0F 5C"; break;
	case OP_DIVF: opc = "F3 0F 5E"; break;
	default: opc = "F3 0F 59"; break;
	}
	if (!optimise) {
		EmitString("F3 0F 10 47 FC");  // movss xmm0, [rdi - 4]
		EmitString(opc);
		Emit1(0x07);                   // op xmm0, [rdi]
		EmitString("F3 0F 11 47 FC");  // movss [rdi - 4], xmm0
		EmitPop(1);
		return;
	}
	if (CacheState() == LAST_XMM0_STORED) {
		RemoveCached();
		EmitString("0F 28 C8");        // movaps xmm1, xmm0
		EmitString("F3 0F 10 47 FC");  // movss xmm0, [rdi - 4]
		EmitString(opc);
		Emit1(0xC1);                   // op xmm0, xmm1
	} else {
		EmitString("F3 0F 10 47 FC");
		EmitString(opc);
		Emit1(0x07);
	}
	const vmInstruction_t *next = &inst[ip];
	if (NextPushes()) {
		EmitString("F3 0F 11 47 FC");  // movss [rdi - 4], xmm0
		EmitPop(1);
	} else if (next->op == OP_STORE4 && !Landing(ip) && next->local) {
		if (!RegisterOnly(next->value, 4)) {
			EmitString("F3 0F 11");  // movss [rbp + o], xmm0
			EmitFrameOperand(0, next->value);
		}
		EmitFrameStored(next->value, 4, FROM_XMM0, 0);
		EmitPop(next->kept ? 3 : 2);  // the operands (and the address's reserved slot)
		ip++;
	} else if (next->op == OP_STORE4 && !Landing(ip)) {
		EmitString("8B 4F F8");  // mov ecx, [rdi - 8]: the store's address
		EmitStoreAddressTest(next);
		const int storeAt = compiledOfs;
		EmitString("F3 0F 11 04 0B");  // movss [rbx + rcx], xmm0
		EmitDataStored(storeAt);
		EmitPop(3);
		ip++;
	} else if (next->op == OP_ARG && !Landing(ip)) {
		EmitString("F3 0F 11");  // movss [rbp + o], xmm0
		EmitFrameOperand(0, next->value);
		EmitPop(2);
		ip++;
	} else {
		EmitPop(1);
		StoreXMM0Top();
	}
}

}  // namespace vmx86

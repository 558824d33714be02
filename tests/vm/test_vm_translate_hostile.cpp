// Hostile images under both executors, with the data segment moved between inaccessible
// pages: computed loads, stores and block copies near the mask, recursion down to the
// stack bottom with frames of every size, operand-stack exhaustion, and computed jumps
// and calls to every index. Each run ends in a result or a drop error of the module's
// own checks, never in a processor fault (which the fault handler would report as
// "Unhandled exception caught"), and both executors agree on which.
#include "programs/program_runner.h"
#include "vm_translate_support.h"

using namespace vmtest;

namespace {

class Hostile : public TranslatorTest {};

bool Faulted(const Outcome &o) {
	return o.message.rfind("Unhandled exception", 0) == 0;
}

struct HostileCase {
	const char *what;
	std::string source;
	std::vector<CallValues> calls;
	int dropped;  // 1: every executor ends in a drop error; 0: none does; -1: they only agree
};

std::string Recursion(int frame, int values) {
	std::string s = "proc vmMain 8\ncall f\nret\nendproc\nproc f " + std::to_string(frame) + "\n";
	for (int i = 0; i < values; i++)
		s += "CONST 1\n";
	s += "call f\n";
	for (int i = 0; i < values; i++)
		s += "ADD\n";
	return s + "ret\nendproc\n";
}

// vmMain(command, address, value): 0 stores a word, 1 a half, 2 a byte at the address,
// 3 loads a word from it, 4 copies 64 bytes from it to the top of the area, 5 copies 64
// bytes to it; each returns a load of address 4.
const std::string kMemory = R"(
proc vmMain 8
  LOCAL 16
  LOAD4
  CONST 0
  NE half
  LOCAL 20
  LOAD4
  LOCAL 24
  LOAD4
  STORE4
  goto done
half:
  LOCAL 16
  LOAD4
  CONST 1
  NE byte
  LOCAL 20
  LOAD4
  LOCAL 24
  LOAD4
  STORE2
  goto done
byte:
  LOCAL 16
  LOAD4
  CONST 2
  NE load
  LOCAL 20
  LOAD4
  LOCAL 24
  LOAD4
  STORE1
  goto done
load:
  LOCAL 16
  LOAD4
  CONST 3
  NE copyFrom
  LOCAL 20
  LOAD4
  LOAD4
  ret
copyFrom:
  LOCAL 16
  LOAD4
  CONST 4
  NE copyTo
  LOCAL 24
  LOAD4
  LOCAL 20
  LOAD4
  BLOCK_COPY 64
  goto done
copyTo:
  LOCAL 20
  LOAD4
  CONST 0
  BLOCK_COPY 64
done:
  CONST 4
  LOAD4
  ret
endproc
.data
  .word 0, 0x55555555
.bss
  .space 256
)";

// vmMain(command, target): 0 jumps to the target, 1 calls it.
const std::string kComputed = R"(
proc vmMain 16
  LOCAL 24
  LOAD4
  CONST 0
  NE call
  LOCAL 28
  LOAD4
  JUMP
t1:
  CONST 1
  ret
call:
  LOCAL 28
  LOAD4
  CALL
  ret
endproc
proc g 8
t2:
  CONST 2
  ret
t3:
  LOCAL 16
  LOAD4
  ret
endproc
.target t1 t2 t3
)";

std::vector<CallValues> MemoryCalls() {
	std::vector<CallValues> calls;
	const int32_t top = 0x20000;  // the area of these small images
	for (int command = 0; command < 6; command++) {
		for (int32_t a : {top - 8, top - 4, top - 3, top - 1, top, top + 1, top + 4, top + 1024, -1, -4,
		                  (int32_t)0x7fffffff, (int32_t)0x80000000})
			calls.push_back({command, a, top - 64, 0});
	}
	return calls;
}

std::vector<CallValues> JumpCalls(int count) {
	std::vector<CallValues> calls;
	for (int command = 0; command < 2; command++) {
		for (int i = -2; i < count + 3; i++)
			calls.push_back({command, i, 0, 0});
		for (int32_t v : {64, 1000, 0x10000, (int32_t)0x7fffffff, (int32_t)0x80000000})
			calls.push_back({command, v, 0, 0});
	}
	return calls;
}

TEST_F(Hostile, TheGuardPagesFault) {
	InstallGame("proc vmMain 8\nCONST 0\nret\nendproc\n");
	vm_t *vm = Create(2);
	ASSERT_NE(vm, nullptr);
	GuardedData guard(vm);
	volatile byte *end = vm->dataBase + vm->dataAlloc;
	EXPECT_EQ(end[-1], 0);
	const std::string drop = VM_DROP_MESSAGE((void)end[0]);
	EXPECT_EQ(drop.rfind("Unhandled exception caught\nException Code: ACCESS_VIOLATION", 0), 0u) << drop;
}

TEST_F(Hostile, EveryRunEndsInAResultOrItsOwnDropError) {
	std::vector<HostileCase> cases = {
	    {"recursion with empty frames", Recursion(0, 0), {{0, 0, 0, 0}}, 1},
	    {"recursion with one-word frames", Recursion(4, 0), {{0, 0, 0, 0}}, 1},
	    {"recursion with small frames", Recursion(8, 0), {{0, 0, 0, 0}}, 1},
	    {"recursion with the largest frames", Recursion(0xfffc, 0), {{0, 0, 0, 0}}, 1},
	    {"recursion holding values", Recursion(8, 28), {{0, 0, 0, 0}}, 1},
	    {"recursion holding a few values", Recursion(64, 3), {{0, 0, 0, 0}}, 1},
	    {"memory near the mask", kMemory, {}, -1},
	    {"jumps and calls to every index", kComputed, JumpCalls(24), -1},
	};
	std::vector<AsmJob> jobs;
	for (const HostileCase &c : cases)
		jobs.push_back({c.source, {}});
	const std::vector<std::string> images = AssembleBatch(jobs, lftest::MakeTempDir("vmhostile"));
	for (size_t i = 0; i < cases.size(); i++) {
		const HostileCase &c = cases[i];
		std::vector<CallValues> calls = c.calls.empty() ? MemoryCalls() : c.calls;
		// One call per run: each starts from a fresh module.
		for (const CallValues &call : calls) {
			const std::string what = std::string(c.what) + ", call " + std::to_string(call[0]) + " " +
			                         std::to_string(call[1]);
			SCOPED_TRACE(what);
			for (int bits : {15, 0}) {
				SetRtChecks(bits);
				const Outcome interp = RunImage(images[i], 1, {call}, true);
				const Outcome trans = RunImage(images[i], 2, {call}, true);
				ASSERT_TRUE(trans.compiled);
				EXPECT_FALSE(Faulted(interp)) << interp.message;
				EXPECT_FALSE(Faulted(trans)) << trans.message;
				if (c.dropped >= 0) {
					EXPECT_EQ(interp.dropped, c.dropped == 1) << interp.message;
					EXPECT_EQ(trans.dropped, c.dropped == 1) << trans.message;
				} else if (bits == 0) {
					// Without the data test translated code masks as the interpreter does.
					EXPECT_EQ(interp.dropped, trans.dropped) << interp.message << " / " << trans.message;
					EXPECT_EQ(interp.results, trans.results);
					if (!interp.dropped && !trans.dropped)
						EXPECT_EQ(interp.dataHash, trans.dataHash);
				}
				if (HasFailure())
					return;
			}
		}
	}
}

}  // namespace

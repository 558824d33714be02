// test_vm_translate_inline.cpp: direct calls of small procedures, which the optimised
// translation copies to the call site, give the interpreter's results, frame words and
// errors: recursion with forward jumps and several returns, a program-stack or
// operand-stack overflow at the copy's ENTER, system calls (one calling back into the
// module) made from a copy, and calls nested as deep as the interpreter allows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/program_runner.h"
#include "vm_differential.h"
#include "vm_fixture.h"

namespace vmtest {
namespace {

// vmMain(command, n, v) = fib(n) + pick(v) + 1000 * pick(command). fib calls itself
// (a copy of fib inside fib makes real calls); pick has forward jumps, two returns in the
// middle, one at its end (0 for 7), and a local word.
const std::string kForwardJumps = R"(
proc vmMain 16
  LOCAL 28
  LOAD4
  ARG 8
  call fib
  LOCAL 32
  LOAD4
  ARG 8
  call pick
  ADD
  LOCAL 24
  LOAD4
  ARG 8
  call pick
  CONST 1000
  MULI
  ADD
  ret
endproc
proc pick 12
  LOCAL 20
  LOAD4
  CONST 7
  EQ zero
  LOCAL 20
  LOAD4
  CONST 0
  GEI nonneg
  CONST 0
  LOCAL 20
  LOAD4
  SUB
  ret
nonneg:
  LOCAL 8
  LOCAL 20
  LOAD4
  CONST 3
  MULI
  STORE4
  LOCAL 8
  LOAD4
  CONST 100
  LEI small
  CONST 100
  ret
small:
  LOCAL 8
  LOAD4
  ret
zero:
endproc
)" + std::string(kCalleeProcs);

// vmMain(n) counts n levels down, each with a frame of FRAME bytes: deep enough, the
// program stack runs out at an ENTER, in a copy or in the procedure itself by the depth.
const char kDown[] = R"(
proc vmMain 16
  LOCAL 24
  LOAD4
  ARG 8
  call down
  ret
endproc
proc down FRAME
  LOCAL ARGAT
  LOAD4
  CONST 0
  EQ done
  LOCAL ARGAT
  LOAD4
  CONST 1
  SUB
  ARG 8
  call down
  CONST 1
  ADD
  ret
done:
endproc
)";

// System calls from a copy: 113 calls vmMain again (one level, which makes the same call
// and gets -7 there), 109 mixes its arguments.
const char kSystemCalls[] = R"(
proc vmMain 16
  LOCAL 24
  LOAD4
  ARG 8
  LOCAL 28
  LOAD4
  ARG 12
  call sys
  LOCAL 32
  LOAD4
  ADD
  ret
endproc
proc sys 20
  LOCAL 28
  LOAD4
  ARG 8
  LOCAL 32
  LOAD4
  ARG 12
  syscall 113
  LOCAL 28
  LOAD4
  ARG 8
  LOCAL 32
  LOAD4
  ARG 12
  syscall 109
  ADD
  ret
endproc
)";

// Nested calls of a procedure with an empty frame, counted down in a data word: 16000, as
// deep as the interpreter's return stack allows with room to spare.
const char kDeep[] = R"(
proc vmMain 16
  CONST 0
  LOCAL 24
  LOAD4
  STORE4
  call f
  ret
endproc
proc f 0
  CONST 0
  LOAD4
  CONST 0
  EQ done
  CONST 0
  CONST 0
  LOAD4
  CONST 1
  SUB
  STORE4
  call f
  CONST 1
  ADD
  ret
done:
  CONST 7
  ret
endproc
.data
  .word 0
)";

std::string DownWithFrame(int frame) {
	return Replace(Replace(kDown, "ARGAT", std::to_string(frame + 8)), "FRAME", std::to_string(frame));
}

TEST_F(Differential, CopiedCallsGiveTheInterpretersResults) {
	// A call from the code before the first procedure (a real call there: no ENTER has
	// tested the machine stack), which then falls into vmMain.
	const std::string outside = "call pick\nPOP\n" + kForwardJumps;
	ExpectSameOnEveryCall({kForwardJumps, kSystemCalls, outside},
	                      {{0, 0, 0, 0}, {7, 1, 7, 0}, {-3, 2, -40, 0}, {50, 15, 33, 0}, {34, 20, 34, 0},
	                       {100, 9, (int32_t)0x80000000, 0}, {1, -5, 99, 0}, {2, 3, 4, 5}},
	                      "vminlinecalls");
	ExpectSameOnEveryCall({kDeep}, {{16000, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}, "vminlinedeep");
}

// Frames of several sizes put the failing ENTER in a copy or in the procedure itself; the
// operand stack filled to its last word and one word past at a copied callee's ENTER.
TEST_F(Differential, ACopiedCallsStackErrorsAreTheCalls) {
	std::vector<std::string> downs;
	for (int frame : {1000, 1004, 1012, 1500, 1536, 2000, 2052})
		downs.push_back(DownWithFrame(frame));
	std::vector<std::string> sources = downs;
	for (int last : {5, 6}) {
		sources.push_back(OpStackChain(last));
		sources.push_back(OpStackChain(last, true));
	}
	ExpectSameOnEveryCall(sources, {{10, 0, 0, 0}, {100000, 0, 0, 0}}, "vminlinestacks");

	std::vector<AsmJob> jobs;
	for (const std::string &s : downs)
		jobs.push_back({s, {}});
	jobs.push_back({OpStackChain(6), {}});
	jobs.push_back({OpStackChain(6, true), {}});
	ExpectTheSameDataError(AssembleBatch(jobs, lftest::MakeTempDir("vminlinedrops")), {{100000, 0, 0, 0}});
}

}  // namespace
}  // namespace vmtest

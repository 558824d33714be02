// The module tests' fixture: the core and the file system over a temporary game folder,
// YVM images written by tools/yvmasm.py from a few lines of assembly, modules created in
// the server-game slot with a test system-call dispatcher, and drop errors caught.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/common.h"
#include "engine_fixture.h"
#include "filesystem/files.h"
#include "vm/vm_local.h"

namespace vmtest {

std::string Root();     // the base path; its game folder is Root() + "/base"
std::string GameDir();  // Root() + "/base"

// Assembles source with the assembler's extra options into dir/stem.yvm (and, as the
// options ask, .jts and .map next to it). Returns the image's bytes.
std::string AssembleTo(const std::string &source, const std::string &dir, const std::string &stem,
                       const std::vector<std::string> &options = {});
// Installs an image as the server game ("vm/ygame.yvm"): removes any older .jts and .map,
// then writes the new ones when the options ask (--jts / --map are filled in).
void InstallGame(const std::string &source, const std::vector<std::string> &options = {});
// Many images in one run of the assembler: job i becomes dir/<i>.yvm (with .jts / .map
// as its options ask). Returns the images' paths.
struct AsmJob {
	std::string source;
	std::vector<std::string> options;
};
std::vector<std::string> AssembleBatch(const std::vector<AsmJob> &jobs, const std::string &dir);
// Copies an assembled image (and its .jts / .map, when present) in as the server game.
void InstallImage(const std::string &path);
void RemoveGameFile(const std::string &name);  // a path relative to the game folder

// The system calls a test module makes: handler(args) answers them. The default answers
// call 0 (print) and returns args[1] + args[2] for anything else.
extern std::function<intptr_t(intptr_t *)> handler;
intptr_t Dispatch(intptr_t *args);
intptr_t DllDispatch(intptr_t arg, ...);

// A fresh hunk, file system restarted on the game folder, then VM_Create of the server game.
vm_t *Create(int mode = 1);

// Runs stmt under a recovery point; the drop error's message, or "" when none was raised.
#define VM_DROP_MESSAGE(stmt)                                    \
	([&]() -> std::string {                                     \
		com_recoveryPointSet = true;                            \
		if (setjmp(abortframe)) {                               \
			com_recoveryPointSet = false;                       \
			return Cvar_VariableString("com_errorMessage");     \
		}                                                       \
		stmt;                                                   \
		com_recoveryPointSet = false;                           \
		return std::string();                                   \
	}())

// A float's bits, as a module's 32-bit word holds them.
inline int32_t Bits(float f) {
	int32_t v;
	memcpy(&v, &f, 4);
	return v;
}
// s with every `from` replaced by `to`.
inline std::string Replace(std::string s, const std::string &from, const std::string &to) {
	for (size_t p; (p = s.find(from)) != std::string::npos;)
		s.replace(p, from.size(), to);
	return s;
}
// A procedure named name of exactly `instructions` instructions (at least 5): appended to an
// image, it brings the instruction count to a chosen value.
inline std::string PadProcedure(const std::string &name, int instructions) {
	std::string s = ".code\nproc " + name + " 8\nCONST 0\n";
	int left = instructions - 5;  // ENTER, CONST, ret, and endproc's two
	if (left & 1) {
		s += "NEGI\n";
		left--;
	}
	for (; left > 0; left -= 2)
		s += "CONST 1\nADD\n";
	return s + "ret\nendproc\n";
}
// vmMain calls a chain of 18 procedures that each hold 28 values while they call the next;
// the last holds `last` values and adds them up. The deepest point holds 504 + last values
// (the result): both executors allow 509, so last = 5 fills the operand stack to its
// limit and 6 is one word past it.
// With `throughStores` each level holds a frame word's address and 27 values across its
// call instead, and stores the sum there (the address's slot counts like a value's).
inline std::string OpStackChain(int last, bool throughStores = false) {
	std::string s = "proc vmMain 8\ncall f1\nret\nendproc\n";
	const int values = throughStores ? 27 : 28;
	for (int i = 1; i < 19; i++) {
		s += "proc f" + std::to_string(i) + (throughStores ? " 12\nLOCAL 8\n" : " 8\n");
		for (int j = 0; j < values; j++)
			s += "CONST 1\n";
		s += "call f" + std::to_string(i + 1) + "\n";
		for (int j = 0; j < values; j++)
			s += "ADD\n";
		s += throughStores ? "STORE4\nLOCAL 8\nLOAD4\nret\nendproc\n" : "ret\nendproc\n";
	}
	s += "proc f19 8\n";
	for (int j = 0; j < last; j++)
		s += "CONST 1\n";
	for (int j = 1; j < last; j++)
		s += "ADD\n";
	return s + "ret\nendproc\n";
}
// Procedures the opcode tables call: add3(a, b, c) = a + b + c and fib(n), recursive.
extern const char kCalleeProcs[];

// A test over fresh modules: brings the engine up once.
class VmTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
};

}  // namespace vmtest

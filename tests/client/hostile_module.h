// hostile_module.h: what the tests of the client's module system calls share
// (test_cl_cgame_syscalls.cpp, test_cl_ui.cpp): the assembly with which a small hostile
// bytecode module makes whatever call a test wrote into its data (the number at address
// 4, twelve argument words from 8), archived where it ranks above the sample's module, and
// the test's side of it: scratch memory in the module's data from address 64, the call
// through the entry 0x41414141.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "program_runner.h"

namespace cltest {

constexpr int32_t kHostileEntry = 0x41414141;  // also every word of the entry's frame: no zero byte

// Lines of a vmMain of frame 64: when the command is the entry, the call is made and its
// result returned; any other command goes on at the label "other".
constexpr const char kHostileCall[] = R"(
  LOCAL 72
  LOAD4
  CONST 0x41414141
  NE other
  CONST 8
  LOAD4
  ARG 8
  CONST 12
  LOAD4
  ARG 12
  CONST 16
  LOAD4
  ARG 16
  CONST 20
  LOAD4
  ARG 20
  CONST 24
  LOAD4
  ARG 24
  CONST 28
  LOAD4
  ARG 28
  CONST 32
  LOAD4
  ARG 32
  CONST 36
  LOAD4
  ARG 36
  CONST 40
  LOAD4
  ARG 40
  CONST 44
  LOAD4
  ARG 44
  CONST 48
  LOAD4
  ARG 48
  CONST 52
  LOAD4
  ARG 52
  CONST 4
  LOAD4
  NEGI
  CONST 1
  SUB
  CALL
  ret
)";

// The data of a hostile module: address 0 kept free, the call at 4..55, words of the
// module's own at 56..63, then the scratch memory of the given size.
inline std::string HostileData(unsigned scratch) {
	return ".data\n  .word 0\n  .word 0\n  .space 56\n  .space " + std::to_string(scratch) + "\n";
}

// Assembles source into the archive pak (in the home path's game folder) as entry, e.g.
// "vm/cgame.yvm", and restarts the file system, from which the archive then ranks above
// the sample's.
inline void WriteModulePak(const std::string &source, const std::string &pak, const std::string &entry) {
	const std::string home = HomePath();
	lftest::WriteFile(home + "/hostile.asm", source);
	const std::string tools = "python3 '" LF_SOURCE_DIR "/tools/";
	const std::string cmd = "mkdir -p '" + home + "/base' && " + tools + "yvmasm.py' '" + home + "/hostile.asm' -o '" +
	                        home + "/hostile.yvm' && " + tools + "make_pk3.py' '" + pak + "' '" + entry + "@" + home +
	                        "/hostile.yvm'";
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
	FS_Restart(0);
}

// The test's view of the loaded module's data.
struct HostileMemory {
	byte *data_ = nullptr;
	uint32_t mask_ = 0;
	uint32_t next_ = 64;
	uint32_t scratchEnd_ = 64;

	void AttachMemory(const vm_t *vm, uint32_t scratch) {
		data_ = vm->dataBase;
		mask_ = vm->dataMask;
		next_ = 64;
		scratchEnd_ = 64 + scratch;
	}
	// Scratch memory in the module's data, word aligned; its address.
	uint32_t Block(size_t n, const void *init = nullptr) {
		const uint32_t at = next_;
		next_ += (uint32_t)((n + 3) & ~(size_t)3);
		EXPECT_LE(next_, scratchEnd_);
		if (init)
			memcpy(data_ + at, init, n);
		else
			memset(data_ + at, 0, n);
		return at;
	}
	uint32_t Str(const std::string &s) { return Block(s.size() + 1, s.c_str()); }
	uint32_t Vec(float x, float y, float z) {
		const float v[3] = {x, y, z};
		return Block(sizeof(v), v);
	}
	template <typename T>
	T &At(uint32_t address) {
		return *(T *)(data_ + address);
	}
	const char *Text(uint32_t address) { return (const char *)(data_ + address); }
	// An error unwinds through here: nothing in this frame may need a destructor.
	intptr_t CallModule(vm_t *vm, int number, const std::vector<int32_t> &args) {
		int32_t words[12] = {};
		for (size_t i = 0; i < args.size() && i < 12; i++)
			words[i] = args[i];
		memcpy(data_ + 4, &number, 4);
		memcpy(data_ + 8, words, sizeof(words));
		return VM_Call(vm, 3, kHostileEntry, kHostileEntry, kHostileEntry, kHostileEntry);
	}
};

}  // namespace cltest

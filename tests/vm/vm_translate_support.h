// Scaffolding for the translator's tests: one image run in an executor with a recording
// system-call dispatcher (its outcome: results, system-call trace, a hash of the data
// segment, the drop error), the data segment moved between inaccessible pages, and a
// generator of random valid programs that replays from its seed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vm_fixture.h"

namespace vmtest {

// A test over fresh modules in either executor: the fault handler installed (faults in
// translated code are drop errors) and vm_rtChecks at its default.
class TranslatorTest : public VmTest {
protected:
	void SetUp() override;
};

void SetRtChecks(int bits);  // for the next module created

using CallValues = std::array<int32_t, 4>;  // command and three arguments

struct Outcome {
	bool loaded = false;
	bool compiled = false;
	std::vector<int32_t> results;  // one per call that returned
	std::vector<std::vector<intptr_t>> trace;  // each system call: number and 15 arguments
	uint64_t dataHash = 0;         // the whole data area after the last call
	bool dropped = false;
	std::string message;           // the drop error, when one ended a call
};

// Answers system calls 100 to 113 the same way in every executor and records each call.
// 100 memset, 101 memmove, 102 strncpy (all bounds-checked, as the game module checks them),
// 103 to 108 sin, cos (in double, as the game module computes them), atan2,
// sqrt, floor, ceil on float bits, 109 a mix of the arguments, 110 and 111 floor and ceil
// (the game module's numbers), 112 the last argument, 113 a nested call of
// the module's vmMain (one level deep); any other number returns its first argument.
intptr_t RecordingSystemCall(intptr_t *args);

// Creates the image (a path from AssembleBatch) in `mode`, makes the calls until one ends
// in a drop error, and frees the module again. `guard` moves the data segment between
// inaccessible pages first.
Outcome RunImage(const std::string &path, int mode, const std::vector<CallValues> &calls, bool guard = false);

uint64_t HashData(const vm_t *vm);

// Moves a module's data segment into a mapping that ends, at its spare bytes, on an
// inaccessible page (and has one below it), so that any access outside the segment faults.
class GuardedData {
public:
	explicit GuardedData(vm_t *vm);
	~GuardedData();
	GuardedData(const GuardedData &) = delete;
	GuardedData &operator=(const GuardedData &) = delete;

private:
	vm_t *vm_;
	byte *original_;
	byte *map_ = nullptr;
	size_t mapSize_ = 0;
};

// A random valid module: expression trees over locals, globals, arguments and constants,
// bounded loops, calls with arguments, recursion, block copies, system calls 100 to 113
// and computed jumps through listed targets. The same seed gives the same text.
std::string RandomProgram(uint32_t seed);

}  // namespace vmtest

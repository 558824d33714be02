// The optimised translation's code shapes, checked against the emitted bytes of small
// images (its results are the differential harness's matter): merged forms appear only in
// the optimised translation, and each has the form it must have.
#include <cstring>

#include "vm_translate_support.h"

using namespace vmtest;

namespace {

class OptimisedShape : public TranslatorTest {
protected:
	void TearDown() override {
		vm_optimiseTranslation = true;
		TranslatorTest::TearDown();
	}

	// The translated code of a module, plain or optimised.
	std::vector<byte> Code(const std::string &source, bool optimised) {
		InstallGame(source);
		vm_optimiseTranslation = optimised;
		vm_t *vm = Create(2);
		vm_optimiseTranslation = true;
		std::vector<byte> code;
		if (!vm || !vm->compiled) {
			ADD_FAILURE() << "not translated:\n" << source;
			return code;
		}
		code.assign((const byte *)vm->codeBase, (const byte *)vm->codeBase + vm->codeLength);
		VM_Forced_Unload_Start();
		VM_Clear();
		VM_Forced_Unload_Done();
		return code;
	}
};

std::vector<byte> Bytes(std::initializer_list<int> b) {
	std::vector<byte> v;
	for (int x : b)
		v.push_back((byte)x);
	return v;
}

// Where `pattern` first occurs in `code`, or -1.
long Find(const std::vector<byte> &code, const std::vector<byte> &pattern) {
	for (size_t i = 0; i + pattern.size() <= code.size(); i++) {
		if (memcmp(code.data() + i, pattern.data(), pattern.size()) == 0)
			return (long)i;
	}
	return -1;
}

// Record 0 is the ENTER, 1 and 2 the constant and the call: the call returns to record 3.
const char kCall[] = "proc vmMain 8\ncall f\nret\nendproc\nproc f 8\nCONST 1\nret\nendproc\n";

TEST_F(OptimisedShape, AConstantCallTargetCallsTheProcedureDirectly) {
	// The return index for the frame, then rbp, rsi and rbx saved around a direct call.
	const std::vector<byte> direct = Bytes({0xC7, 0x45, 0x00, 3, 0, 0, 0, 0x55, 0x56, 0x53, 0xE8});
	const std::vector<byte> optimised = Code(kCall, true);
	const long at = Find(optimised, direct);
	ASSERT_GE(at, 0);
	// It reaches the second procedure's entry: the first ENTER's form begins the block.
	int32_t rel;
	memcpy(&rel, optimised.data() + at + direct.size(), 4);
	const long target = at + (long)direct.size() + 4 + rel;
	ASSERT_GT(target, at);
	ASSERT_LT(target, (long)optimised.size());
	EXPECT_EQ(optimised[(size_t)target], 0x81);  // sub esi, frame
	EXPECT_EQ(Find(Code(kCall, false), direct), -1);
}

TEST_F(OptimisedShape, AConstantSystemCallGoesStraightToTheStub) {
	const char source[] = "proc vmMain 8\nsyscall 113\nret\nendproc\n";
	const std::vector<byte> number = Bytes({0xB8, 113, 0, 0, 0, 0xE8});  // mov eax, 113; call
	EXPECT_GE(Find(Code(source, true), number), 0);
	EXPECT_EQ(Find(Code(source, false), number), -1);
}

}  // namespace

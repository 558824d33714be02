// vm_differential.h: the differential harness's comparisons, shared by its test files:
// an image's calls run in the interpreter and in the plain and the optimised translation
// must give the same results, system-call traces, data segment and drop errors.
#pragma once

#include <string>
#include <vector>

#include "vm_translate_support.h"

namespace vmtest {

class Differential : public TranslatorTest {
protected:
	void SetUp() override {
		TranslatorTest::SetUp();
		savedFlags_ = CPU_Flags;
		// The processor's own answer, whether or not the engine's start-up has asked.
		if (__builtin_cpu_supports("sse4.1"))
			CPU_Flags |= CPU_SSE41;
	}
	void TearDown() override {
		vm_optimiseTranslation = true;
		CPU_Flags = savedFlags_;
		TranslatorTest::TearDown();
	}

private:
	int savedFlags_ = 0;
};

// One translated run, plain or optimised.
Outcome RunTranslated(const std::string &image, bool optimised, const std::vector<CallValues> &calls);
// The system calls the optimised translation answers itself left out of a run's trace.
Outcome WithoutInlinedCalls(const Outcome &run);
// What the interpreter's run must match in a translation.
Outcome Expected(const Outcome &interp, bool optimised);
std::string Describe(const Outcome &o);
// Both runs agree; on a drop error only in the error class and the calls made before it.
void ExpectSame(const Outcome &interp, const Outcome &trans, const std::string &what);
// Each source assembled, then each call run in the interpreter and in both translations.
void ExpectSameOnEveryCall(const std::vector<std::string> &sources, const std::vector<CallValues> &calls,
                           const char *dir);
// Each call of each image ends in the data error in both translations, with the same data
// segment (the interpreter masks such an address instead, so the plain translation is
// the reference).
void ExpectTheSameDataError(const std::vector<std::string> &images, const std::vector<CallValues> &calls);

}  // namespace vmtest

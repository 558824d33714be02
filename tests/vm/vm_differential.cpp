// vm_differential.cpp: the differential harness's comparisons (see vm_differential.h).
#include "vm_differential.h"

#include "programs/program_runner.h"

namespace vmtest {

// One translated run, plain or optimised.
Outcome RunTranslated(const std::string &image, bool optimised, const std::vector<CallValues> &calls) {
	vm_optimiseTranslation = optimised;
	Outcome o = RunImage(image, 2, calls);
	vm_optimiseTranslation = true;
	return optimised ? WithoutInlinedCalls(o) : o;
}

// What the interpreter's run must match in a translation: the optimised one answers some
// system calls itself, without the dispatcher: in the game module the square root always,
// floor and ceil (110, 111) on a processor with SSE4.1, sine and cosine (103, 104) for
// arguments of moderate size, and the string copy (102) where it is called in the usual
// pattern. The last three are left out of both traces (whether a call was answered inline
// depends on its place or its argument); their effects are in the results and the data.
static bool AnsweredInline(intptr_t n) {
	return (n >= 102 && n <= 104) || n == 106 || ((n == 110 || n == 111) && (CPU_Flags & CPU_SSE41));
}

Outcome WithoutInlinedCalls(const Outcome &run) {
	Outcome o = run;
	o.trace.clear();
	for (const std::vector<intptr_t> &call : run.trace) {
		if (!AnsweredInline(call[0]))
			o.trace.push_back(call);
	}
	return o;
}

Outcome Expected(const Outcome &interp, bool optimised) {
	return optimised ? WithoutInlinedCalls(interp) : interp;
}

std::string Describe(const Outcome &o) {
	std::string s = o.loaded ? (o.compiled ? "translated" : "interpreted") : "not loaded";
	s += ", results";
	for (int32_t r : o.results)
		s += " " + std::to_string(r);
	s += ", " + std::to_string(o.trace.size()) + " system calls";
	if (o.dropped)
		s += ", drop error: " + o.message;
	return s;
}

// Both runs agree; on a drop error only in the error class and the calls made before it.
void ExpectSame(const Outcome &interp, const Outcome &trans, const std::string &what) {
	ASSERT_TRUE(interp.loaded) << what;
	ASSERT_TRUE(trans.loaded && trans.compiled) << what;
	EXPECT_EQ(interp.dropped, trans.dropped) << what << "\n  " << Describe(interp) << "\n  " << Describe(trans);
	EXPECT_EQ(interp.results, trans.results) << what;
	if (interp.trace != trans.trace) {
		std::string first;
		for (size_t i = 0; i < interp.trace.size() && i < trans.trace.size(); i++) {
			if (interp.trace[i] == trans.trace[i])
				continue;
			first = "call " + std::to_string(i) + ":";
			for (size_t j = 0; j < 16; j++)
				first += " " + std::to_string(interp.trace[i][j]) + "/" + std::to_string(trans.trace[i][j]);
			break;
		}
		ADD_FAILURE() << what << ": system calls differ (" << interp.trace.size() << " and " << trans.trace.size()
		              << ") " << first;
	}
	if (!interp.dropped && !trans.dropped)
		EXPECT_EQ(interp.dataHash, trans.dataHash) << what << ": data segments differ";
}

// Each source assembled, then each call run in the interpreter and in both translations.
void ExpectSameOnEveryCall(const std::vector<std::string> &sources, const std::vector<CallValues> &calls,
                           const char *dir) {
	std::vector<AsmJob> jobs;
	for (const std::string &s : sources)
		jobs.push_back({s, {}});
	const std::vector<std::string> images = AssembleBatch(jobs, lftest::MakeTempDir(dir));
	for (size_t i = 0; i < images.size(); i++) {
		for (const CallValues &c : calls) {
			const std::string what = "image " + std::to_string(i) + " command " + std::to_string(c[0]) + " " +
			                         std::to_string(c[1]) + " " + std::to_string(c[2]);
			SetRtChecks(15);
			const Outcome interp = RunImage(images[i], 1, {c});
			for (bool optimised : {false, true})
				ExpectSame(Expected(interp, optimised), RunTranslated(images[i], optimised, {c}),
				           what + (optimised ? " optimised" : " plain"));
		}
	}
}

void ExpectTheSameDataError(const std::vector<std::string> &images, const std::vector<CallValues> &calls) {
	for (const std::string &image : images) {
		for (const CallValues &c : calls) {
			SetRtChecks(15);
			const Outcome plain = RunTranslated(image, false, {c});
			SetRtChecks(15);
			const Outcome optimised = RunTranslated(image, true, {c});
			ASSERT_TRUE(plain.dropped && optimised.dropped) << Describe(plain) << " / " << Describe(optimised);
			EXPECT_EQ(plain.message, optimised.message);
			EXPECT_EQ(plain.dataHash, optimised.dataHash) << "arguments " << c[1] << " " << c[2];
		}
	}
}

}  // namespace vmtest

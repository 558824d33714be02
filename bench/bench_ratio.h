// A console reporter that also keeps each benchmark's real time per iteration, so that a
// program can print its figures as ratios against a reference measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
	std::map<std::string, double> nsPerIter;
	void ReportRuns(const std::vector<Run> &runs) override {
		for (const Run &r : runs)
			nsPerIter[r.benchmark_name()] = r.GetAdjustedRealTime() * NsFactor(r.time_unit);
		ConsoleReporter::ReportRuns(runs);
	}

private:
	static double NsFactor(benchmark::TimeUnit unit) {
		switch (unit) {
		case benchmark::kSecond: return 1e9;
		case benchmark::kMillisecond: return 1e6;
		case benchmark::kMicrosecond: return 1e3;
		default: return 1.0;
		}
	}
};

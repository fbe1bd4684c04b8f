// Shared by the benchmark programs: keeps the runs of Google Benchmark as
// they are reported, and prints the rows of the results table.
//
// A row goes to standard output as one line
//   ROW <tab> area <tab> measure <tab> value <tab> peer <tab> ratio <tab> note
// which run_all.sh gathers from every program into one table. Everything
// else a program prints (Google Benchmark's own report included) goes to
// standard error, so the rows stand alone on standard output.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace bench {

using Run = benchmark::BenchmarkReporter::Run;

// Real time of one iteration in microseconds.
inline double microseconds(const Run& run) {
  const double t = run.GetAdjustedRealTime();
  switch (run.time_unit) {
    case benchmark::kNanosecond: return t / 1e3;
    case benchmark::kMicrosecond: return t;
    case benchmark::kMillisecond: return t * 1e3;
    case benchmark::kSecond: return t * 1e6;
  }
  return t;
}

// A number for the table: "-" when it is not a number.
inline std::string num(double value, const char* format = "%.3g") {
  if (!std::isfinite(value)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A time in microseconds with a unit that suits it.
inline std::string duration(double us) {
  if (!std::isfinite(us)) return "-";
  char text[64];
  if (us < 1.0) {
    std::snprintf(text, sizeof text, "%.0f ns", us * 1e3);
  } else if (us < 1000.0) {
    std::snprintf(text, sizeof text, "%.3g us", us);
  } else if (us < 1e6) {
    std::snprintf(text, sizeof text, "%.3g ms", us / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.3g s", us / 1e6);
  }
  return text;
}

inline std::string ratio(double value) { return std::isfinite(value) ? num(value, "%.2fx") : "-"; }

inline void row(const std::string& area, const std::string& measure, const std::string& value,
                const std::string& peer = "", const std::string& ratioText = "", const std::string& note = "") {
  std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\n", area.c_str(), measure.c_str(), value.c_str(),
              peer.empty() ? "-" : peer.c_str(), ratioText.empty() ? "-" : ratioText.c_str(),
              note.empty() ? "-" : note.c_str());
  std::fflush(stdout);
}

// Percentile p (0..1) of sorted values, by the nearest lower rank.
inline double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return std::nan("");
  return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

// One figure over repeated rounds or repetitions: their median, lowest and
// highest.
struct Spread {
  double median = std::nan("");
  double low = std::nan("");
  double high = std::nan("");
};

inline Spread spreadOf(std::vector<double> perRound) {
  Spread s;
  if (perRound.empty()) return s;
  std::sort(perRound.begin(), perRound.end());
  s.median = percentile(perRound, 0.5);
  s.low = perRound.front();
  s.high = perRound.back();
  return s;
}

// Reports to standard error as the console reporter does, and keeps every
// repetition of every run by its name ("BM_Name/arg"): a figure is the
// median of the repetitions, with their lowest and highest.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : benchmark::ConsoleReporter(benchmark::ConsoleReporter::OO_Tabular) {
    SetOutputStream(&std::cerr);
    SetErrorStream(&std::cerr);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration) runs_[r.run_name.function_name + args(r)].push_back(r);
    ConsoleReporter::ReportRuns(runs);
  }
  // Microseconds per iteration, median of the repetitions; NaN when the
  // run is missing or failed.
  double us(const std::string& name) const { return spreadOf(times(name)).median; }
  // "median; 5 repetitions from 1.2 us to 1.4 us, interleaved at random".
  std::string spread(const std::string& name) const {
    const std::vector<double> t = times(name);
    if (t.empty()) return "no run";
    const Spread s = spreadOf(t);
    return std::to_string(t.size()) + " repetitions from " + duration(s.low) + " to " + duration(s.high) +
           ", interleaved at random";
  }

 private:
  static std::string args(const Run& r) { return r.run_name.args.empty() ? "" : "/" + r.run_name.args; }
  std::vector<double> times(const std::string& name) const {
    std::vector<double> t;
    auto it = runs_.find(name);
    if (it != runs_.end())
      for (const Run& r : it->second) t.push_back(microseconds(r));
    return t;
  }
  std::map<std::string, std::vector<Run>> runs_;
};

// Google Benchmark's own arguments with, unless given, repetitions in a
// random interleaving, so that peers see the same conditions and the
// figures their spread.
class Arguments {
 public:
  Arguments(int argc, char** argv) : argv_(argv, argv + argc) {
    if (!given("--benchmark_repetitions")) argv_.push_back(repetitions_);
    if (!given("--benchmark_enable_random_interleaving")) argv_.push_back(interleave_);
    argc_ = static_cast<int>(argv_.size());
    argv_.push_back(nullptr);
  }
  int& argc() { return argc_; }
  char** argv() { return argv_.data(); }

 private:
  bool given(const char* flag) const {
    for (char* a : argv_)
      if (std::string(a).rfind(flag, 0) == 0) return true;
    return false;
  }
  char repetitions_[32] = "--benchmark_repetitions=5";
  char interleave_[48] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> argv_;
  int argc_ = 0;
};

}  // namespace bench

// Figures of repeated rounds: each round gives its own percentiles, and a
// row shows the median over the rounds with the lowest and highest beside
// it, so that one lucky or unlucky round cannot make the figure.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench_table.h"

namespace bench {

struct Percentiles {
  double p50 = std::nan("");
  double p99 = std::nan("");
  double max = std::nan("");
};

inline Percentiles percentilesOf(std::vector<double> values) {
  Percentiles p;
  if (values.empty()) return p;
  std::sort(values.begin(), values.end());
  p.p50 = percentile(values, 0.5);
  p.p99 = percentile(values, 0.99);
  p.max = values.back();
  return p;
}

// Collects each round's percentiles of one measure.
class Rounds {
 public:
  void add(const std::vector<double>& samples) {
    const Percentiles p = percentilesOf(samples);
    p50_.push_back(p.p50);
    p99_.push_back(p.p99);
    max_.push_back(p.max);
    count_ += samples.size();
  }
  Spread p50() const { return spreadOf(p50_); }
  Spread p99() const { return spreadOf(p99_); }
  Spread max() const { return spreadOf(max_); }
  // The worst single sample of every round.
  double worst() const { return max_.empty() ? std::nan("") : *std::max_element(max_.begin(), max_.end()); }
  size_t rounds() const { return p50_.size(); }
  size_t samples() const { return count_; }

 private:
  std::vector<double> p50_, p99_, max_;
  size_t count_ = 0;
};

// A long series of samples taken in turn, cut into `parts` rounds in the
// order they were taken: the spread over the parts shows how steady the
// figure was over the run.
inline Rounds roundsOf(const std::vector<double>& series, size_t parts) {
  Rounds r;
  const size_t n = series.size() / std::max<size_t>(1, parts);
  for (size_t k = 0; n > 0 && k < parts; ++k)
    r.add(std::vector<double>(series.begin() + static_cast<long>(k * n),
                              series.begin() + static_cast<long>((k + 1) * n)));
  return r;
}

// "12 us (10 us to 15 us)" for a spread of microseconds.
inline std::string spreadText(const Spread& s) {
  return duration(s.median) + " (" + duration(s.low) + " to " + duration(s.high) + ")";
}

// "rounds 1.02x to 1.10x" from the per-round ratio's spread.
inline std::string ratioSpread(const Spread& s) { return ratio(s.low) + " to " + ratio(s.high); }

}  // namespace bench

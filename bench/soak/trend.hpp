// The soak's verdict on resource use: a least-squares line through the samples taken after
// the warm-up, and whether its growth over the whole run stays inside generous limits.
#pragma once

#include <vector>

namespace soak {

struct Sample {
  double seconds = 0;  // since the soak began
  double value = 0;
};

struct Line {
  double slope = 0;  // per second
  double intercept = 0;
};

// Least squares through `samples`; a flat line at the only value for fewer than two.
Line fitLine(const std::vector<Sample>& samples);

struct Trend {
  double first = 0;     // the first sample of the run
  double warmedUp = 0;  // the first sample after the warm-up
  double last = 0;
  double median = 0;  // of the samples after the warm-up
  double slopePerMinute = 0;
  double projected = 0;  // the slope times the run's length
  double limit = 0;
  int samplesFitted = 0;
  bool ok = true;
};

// Fits the samples from `warmupSeconds` on; `limitFor(median)` gives the allowed growth.
// Growth is what counts: a falling line always passes.
template <typename Limit>
Trend judgeTrend(const std::vector<Sample>& samples, double warmupSeconds, double runSeconds,
                 Limit limitFor);

double medianOf(std::vector<double> values);

template <typename Limit>
Trend judgeTrend(const std::vector<Sample>& samples, double warmupSeconds, double runSeconds,
                 Limit limitFor) {
  Trend t;
  if (samples.empty()) return t;
  std::vector<Sample> fitted;
  std::vector<double> values;
  for (const Sample& s : samples) {
    if (s.seconds < warmupSeconds) continue;
    fitted.push_back(s);
    values.push_back(s.value);
  }
  t.first = samples.front().value;
  t.last = samples.back().value;
  t.samplesFitted = static_cast<int>(fitted.size());
  if (fitted.empty()) return t;
  t.warmedUp = fitted.front().value;
  t.median = medianOf(values);
  const Line line = fitLine(fitted);
  t.slopePerMinute = line.slope * 60;
  t.projected = line.slope * runSeconds;
  t.limit = limitFor(t.median);
  t.ok = t.projected <= t.limit;
  return t;
}

}  // namespace soak

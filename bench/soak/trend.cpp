// Least squares and medians for the soak's verdict.
#include "trend.hpp"

#include <algorithm>

namespace soak {

// Takes the means first, then sums deviations from them: values 10 at 0 s and 16 at 60 s give 180
// / 1800, a slope of 0.1 and an intercept of 10.
Line fitLine(const std::vector<Sample>& samples) {
  Line line;
  if (samples.empty()) return line;
  const double n = static_cast<double>(samples.size());
  double meanX = 0;
  double meanY = 0;
  for (const Sample& s : samples) {
    meanX += s.seconds / n;
    meanY += s.value / n;
  }
  double sxy = 0;
  double sxx = 0;
  for (const Sample& s : samples) {
    sxy += (s.seconds - meanX) * (s.value - meanY);
    sxx += (s.seconds - meanX) * (s.seconds - meanX);
  }
  // Samples that share one time leave sxx at zero, hence the flat line.
  line.slope = sxx > 0 ? sxy / sxx : 0;
  line.intercept = meanY - line.slope * meanX;
  return line;
}

double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace soak

// Medians, ratios and the repetitions behind them.
#include "summary.hpp"

#include <algorithm>
#include <cstdio>

namespace tunnelbench {

// Sorts its own copy and takes the element at size / 2, for an even count the upper of the middle
// two: 1, 2, 3, 4 gives 3. The repetitions keep the caller's order, and scaling happens only when
// figures are printed.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string ratio(double value, double baseline) {
  if (value <= 0 || baseline <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ×", value / baseline);
  return text;
}

std::string withRepetitions(const std::vector<double>& values, double scale, int decimals) {
  std::string all;
  for (const double v : values) {
    char one[32];
    std::snprintf(one, sizeof one, "%s%.*f", all.empty() ? "" : " / ", decimals, v / scale);
    all += one;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, median(values) / scale);
  return std::string(text) + " (" + all + ")";
}

}  // namespace tunnelbench

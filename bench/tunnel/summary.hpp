// How the tables summarise a figure measured once per repetition.
#pragma once

#include <string>
#include <vector>

namespace tunnelbench {

double median(std::vector<double> values);

// "value / baseline ×", or "n/a" when either is not positive.
std::string ratio(double value, double baseline);

// The median and, in brackets, every repetition's figure: "12.3 (12.1 / 12.3 / 13.0)", each
// divided by `scale` and printed with `decimals` places.
std::string withRepetitions(const std::vector<double>& values, double scale, int decimals);

}  // namespace tunnelbench

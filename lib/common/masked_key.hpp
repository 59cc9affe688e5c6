// The masked form of a verify key: what may be shown or logged instead of the key itself.
#pragma once

#include <string>
#include <string_view>

namespace vex {

// The first two characters of `key` followed by "******"; a key of two characters or fewer
// is shown as "******" alone, so a short key is never revealed whole.
std::string MaskedKey(std::string_view key);

}  // namespace vex

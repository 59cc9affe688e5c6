// Verify-key masking.
#include "common/masked_key.hpp"

namespace vex {
namespace {

// Byte length of the first `count` UTF-8 characters of `text`, or npos when it has no more
// than `count` characters. Counting characters rather than bytes keeps a key that starts
// with a multi-byte character from being cut inside it.
std::size_t prefixOfCharacters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    if (continuation) continue;
    if (seen == count) return i;
    ++seen;
  }
  return std::string_view::npos;
}

}  // namespace

std::string MaskedKey(std::string_view key) {
  static constexpr std::string_view kMask = "******";
  const std::size_t cut = prefixOfCharacters(key, 2);
  if (cut == std::string_view::npos) return std::string(kMask);
  std::string out(key.substr(0, cut));
  out += kMask;
  return out;
}

}  // namespace vex

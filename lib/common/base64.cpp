// Base64 decoding, one four-character quantum at a time. The offsets reported for bad input
// follow the widespread convention of Go's encoding/base64 (which servers' tooling uses), so
// that a user sees the same position whichever program checked the text.
#include "common/base64.hpp"

#include <array>
#include <string>

namespace vex {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeMap() {
  std::array<std::uint8_t, 256> map{};
  for (auto& v : map) v = kInvalid;
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    map[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return map;
}

constexpr std::array<std::uint8_t, 256> kDecodeMap = makeDecodeMap();

Error corruptAt(std::size_t offset) {
  return Error::Message("illegal base64 data at input byte " + std::to_string(offset));
}

bool isLineBreak(char c) {
  return c == '\n' || c == '\r';
}

std::size_t skipLineBreaks(std::string_view text, std::size_t at) {
  while (at < text.size() && isLineBreak(text[at])) ++at;
  return at;
}

// Decodes the quantum starting at `at` into `out`. Returns the position after it, or an error;
// `done` is set when the quantum was the last one (padding seen or input ended).
Result<std::size_t> decodeQuantum(std::string_view text, std::size_t at, Bytes& out, bool& done) {
  std::array<std::uint8_t, 4> sextets{};
  std::size_t count = 4;
  for (std::size_t j = 0; j < 4; ++j) {
    if (at == text.size()) {
      if (j == 0) {
        done = true;
        return at;
      }
      // Padding is required: a quantum cut short is corrupt where it began.
      return corruptAt(at - j);
    }
    const char c = text[at++];
    const std::uint8_t value = kDecodeMap[static_cast<unsigned char>(c)];
    if (value != kInvalid) {
      sextets[j] = value;
      continue;
    }
    if (isLineBreak(c)) {
      --j;
      continue;
    }
    if (c != '=') return corruptAt(at - 1);
    // Padding: only after two or three characters of the quantum.
    if (j < 2) return corruptAt(at - 1);
    if (j == 2) {
      at = skipLineBreaks(text, at);
      if (at == text.size()) return corruptAt(text.size());
      if (text[at] != '=') return corruptAt(at - 1);
      ++at;
    }
    at = skipLineBreaks(text, at);
    if (at < text.size()) return corruptAt(at);  // bytes after the padding
    count = j;
    done = true;
    break;
  }
  const std::uint32_t bits =
      static_cast<std::uint32_t>(sextets[0]) << 18 | static_cast<std::uint32_t>(sextets[1]) << 12 |
      static_cast<std::uint32_t>(sextets[2]) << 6 | static_cast<std::uint32_t>(sextets[3]);
  out.push_back(static_cast<std::uint8_t>(bits >> 16));
  if (count >= 3) out.push_back(static_cast<std::uint8_t>(bits >> 8));
  if (count == 4) out.push_back(static_cast<std::uint8_t>(bits));
  return at;
}

}  // namespace

Result<Bytes> DecodeBase64(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::size_t at = 0;
  bool done = false;
  while (!done) {
    auto next = decodeQuantum(text, at, out, done);
    if (!next) return next.error();
    at = *next;
  }
  return out;
}

}  // namespace vex

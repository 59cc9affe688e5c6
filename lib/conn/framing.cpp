// Length prefixes and word lists.
#include "conn/framing.hpp"

#include "conn/words.hpp"

#include <limits>

namespace vex {

Result<Bytes> GetLenBytes(std::span<const std::uint8_t> content) {
  // Checked before the narrowing below: the prefix is read back as signed, so a count of 2^31
  // would arrive as a negative length.
  if (content.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return Error::Message(
        "content too long for a length prefix: " + std::to_string(content.size()) + " bytes");
  }
  const auto length = static_cast<std::uint32_t>(content.size());
  Bytes out;
  out.reserve(4 + content.size());
  // Lowest byte first: a length of 300 (0x12C) is written as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Items are copied without escaping, so none may contain the separator itself.
Bytes GetWriteStr(std::span<const std::string> items) {
  Bytes out;
  for (const auto& item : items) {
    out.insert(out.end(), item.begin(), item.end());
    out.insert(out.end(), words::kListSeparator.begin(), words::kListSeparator.end());
  }
  return out;
}

std::int32_t decodeInt32(std::span<const std::uint8_t, 4> bytes) {
  // Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more never shifts
  // into the sign of an int. FF FF FF FF gives -1, which is why callers check for negative
  // lengths.
  const std::uint32_t value =
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(value);
}

}  // namespace vex

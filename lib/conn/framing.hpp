// Encodings of the control protocol that need no connection: length-prefixed contents and
// word lists.
#pragma once

#include "common/buffer_pool.hpp"
#include "common/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vex {

// The content's byte count as a signed 32-bit little-endian prefix, followed by the
// content, in one new buffer. Contents longer than a signed 32-bit count can say fail.
Result<Bytes> GetLenBytes(std::span<const std::uint8_t> content);

// Each text followed by "*#*" (the last one too); an empty list gives no bytes.
Bytes GetWriteStr(std::span<const std::string> items);

// Little-endian signed 32-bit integers of the control protocol.
std::int32_t decodeInt32(std::span<const std::uint8_t, 4> bytes);

}  // namespace vex

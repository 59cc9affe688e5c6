// Fuzz target: decoding the Link record at the head of a tunnel stream.
#include "conn/link.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto link = vex::DecodeLink(std::string_view(reinterpret_cast<const char*>(data), size));
  if (link) (void)link->dialTimeout();
  return 0;
}

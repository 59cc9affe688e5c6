// Builds without ISA-L (the Windows cross build among them): the coder reports the kernel
// missing and uses the table kernel alone.
#include "kcp/reed_solomon.hpp"

#include <stdexcept>

namespace vex::kcp {

bool haveIsal() noexcept {
  return false;
}

std::vector<std::uint8_t> isalTables(std::span<const std::uint8_t>, std::size_t, std::size_t) {
  return {};
}

void mulIsal(const std::vector<std::uint8_t>&, std::span<const std::uint8_t* const>,
             std::span<std::uint8_t* const>, std::size_t) {
  throw std::logic_error("built without ISA-L");
}

}  // namespace vex::kcp

// The ISA-L kernel of the Reed-Solomon coder: ISA-L's GF(2^8) tables and ec_encode_data.
#include "kcp/reed_solomon.hpp"

#include <isa-l/erasure_code.h>

namespace vex::kcp {

bool haveIsal() noexcept {
  return true;
}

std::vector<std::uint8_t> isalTables(std::span<const std::uint8_t> coeffs, std::size_t inputs,
                                     std::size_t outputs) {
  std::vector<std::uint8_t> t(32 * inputs * outputs);
  std::vector<std::uint8_t> a(coeffs.begin(), coeffs.end());
  ec_init_tables(static_cast<int>(inputs), static_cast<int>(outputs), a.data(), t.data());
  return t;
}

void mulIsal(const std::vector<std::uint8_t>& t, std::span<const std::uint8_t* const> inputs,
             std::span<std::uint8_t* const> outputs, std::size_t len) {
  // ISA-L's prototype takes non-const pointers but only reads the inputs.
  ec_encode_data(static_cast<int>(len), static_cast<int>(inputs.size()),
                 static_cast<int>(outputs.size()), const_cast<unsigned char*>(t.data()),
                 const_cast<unsigned char**>(inputs.data()),
                 const_cast<unsigned char**>(outputs.data()));
}

}  // namespace vex::kcp

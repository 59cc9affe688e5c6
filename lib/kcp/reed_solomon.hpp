// Systematic Reed-Solomon erasure coding over GF(2^8) (polynomial 0x11d), with the encoding
// matrix that klauspost/reedsolomon builds by default, so that parity made here is accepted
// by kcp-go and parity made by kcp-go rebuilds data here: a Vandermonde matrix of
// (data + parity) rows, multiplied by the inverse of its top square so that the data rows
// become the identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vex::kcp {

// GF(2^8) arithmetic.
std::uint8_t gfMul(std::uint8_t a, std::uint8_t b) noexcept;
std::uint8_t gfInv(std::uint8_t a) noexcept;

// The kernels that multiply shards by a coefficient matrix: out[r] = sum_i c[r][i] * in[i]
// over `len` bytes, `coeffs` row-major with rows = outputs.size(), columns = inputs.size().
// The table kernel is plain C++; the ISA-L kernel uses ec_encode_data with tables prepared
// for the same coefficients (prepare once with isalTables, reuse for every call).
void mulTable(std::span<const std::uint8_t> coeffs, std::span<const std::uint8_t* const> inputs,
              std::span<std::uint8_t* const> outputs, std::size_t len);
bool haveIsal() noexcept;
std::vector<std::uint8_t> isalTables(std::span<const std::uint8_t> coeffs, std::size_t inputs,
                                     std::size_t outputs);
void mulIsal(const std::vector<std::uint8_t>& tables, std::span<const std::uint8_t* const> inputs,
             std::span<std::uint8_t* const> outputs, std::size_t len);

class ReedSolomon {
 public:
  // 1 <= dataShards, 1 <= parityShards, dataShards + parityShards <= 256.
  ReedSolomon(int dataShards, int parityShards);

  int dataShards() const noexcept { return data_; }
  int parityShards() const noexcept { return parity_; }
  // The parity rows of the encoding matrix (parity x data, row-major).
  const std::vector<std::uint8_t>& parityRows() const noexcept { return parityRows_; }

  // Fills `parity` (parityShards buffers of `len` bytes) from `data` (dataShards buffers).
  void Encode(std::span<const std::uint8_t* const> data, std::span<std::uint8_t* const> parity,
              std::size_t len) const;

  // Rebuilds the missing data shards in place. `shards` holds data then parity, each `len`
  // bytes (missing ones too, as room for the result); `present` says which arrived. False
  // when fewer than dataShards are present.
  bool ReconstructData(std::span<std::uint8_t* const> shards, std::span<const bool> present,
                       std::size_t len) const;

 private:
  int data_;
  int parity_;
  std::vector<std::uint8_t> parityRows_;
  std::vector<std::uint8_t> encodeTables_;  // ISA-L tables of parityRows_, when available
};

}  // namespace vex::kcp

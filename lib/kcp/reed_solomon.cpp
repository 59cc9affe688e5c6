// Reed-Solomon coding with klauspost/reedsolomon's default matrix; see reed_solomon.hpp. The
// ISA-L kernel is in reed_solomon_isal.cpp, or reed_solomon_without_isal.cpp where the library
// is missing.
#include "kcp/reed_solomon.hpp"

#include <array>
#include <map>
#include <mutex>
#include <stdexcept>

namespace vex::kcp {
namespace {

// Builds GF(2^8) lookup tables, derives parity rows from them, and reduces both encoding and
// repair to multiplying a coefficient matrix by shards. The constructor copies its parity rows
// from a process-wide cache; Encode applies them as they are, while ReconstructData solves for the
// missing data shards and applies the coefficients it finds. Both use the ISA-L kernel where it is
// present and mulTable otherwise. The tables are built on first use and only read afterwards, so
// the cache alone needs a lock.
struct Tables {
  std::array<std::uint8_t, 512> exp{};
  std::array<std::uint8_t, 256> log{};
  std::array<std::array<std::uint8_t, 256>, 256> mul{};
  Tables() {
    unsigned x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = static_cast<std::uint8_t>(x);
      log[x] = static_cast<std::uint8_t>(i);
      x <<= 1;
      // Reduces modulo the polynomial once bit 8 appears: 0x80 doubles to 0x100, which becomes
      // 0x1d.
      if (x & 0x100) x ^= 0x11d;
    }
    // The powers repeat with period 255, so a sum of two logs (at most 254 + 254 = 508) indexes
    // exp without a modulo.
    for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
    // Zero has no logarithm, so both loops start at 1 and products with zero keep their initial 0.
    for (int a = 1; a < 256; ++a) {
      for (int b = 1; b < 256; ++b) mul[a][b] = exp[log[a] + log[b]];
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

std::uint8_t gfExp(std::uint8_t a, int n) {
  // Tested before a == 0 because 0^0 must be 1: row 0 of the Vandermonde matrix is then 1, 0, 0,
  // ... and not all zeros, which would be singular.
  if (n == 0) return 1;
  if (a == 0) return 0;
  return tables().exp[(tables().log[a] * n) % 255];
}

using Matrix = std::vector<std::vector<std::uint8_t>>;

// Gauss-Jordan inversion; false for a singular matrix.
bool invert(Matrix& m) {
  const std::size_t n = m.size();
  // The left half holds m and the right half the identity; the row steps that turn the left into
  // the identity leave the inverse on the right.
  Matrix work(n, std::vector<std::uint8_t>(2 * n, 0));
  for (std::size_t r = 0; r < n; ++r) {
    std::copy(m[r].begin(), m[r].end(), work[r].begin());
    work[r][n + r] = 1;
  }
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    while (pivot < n && work[pivot][c] == 0) ++pivot;
    if (pivot == n) return false;
    std::swap(work[c], work[pivot]);
    const auto& mul = tables().mul;
    const auto& scale = mul[gfInv(work[c][c])];
    for (auto& v : work[c]) v = scale[v];
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c || work[r][c] == 0) continue;
      // Refers to the table row, not to work[r][c], which the loop below turns to zero at k == c.
      const auto& f = mul[work[r][c]];
      for (std::size_t k = 0; k < 2 * n; ++k) work[r][k] ^= f[work[c][k]];
    }
  }
  // m is written only here, so a failed inversion leaves it unchanged.
  for (std::size_t r = 0; r < n; ++r) m[r].assign(work[r].begin() + n, work[r].end());
  return true;
}

// The parity rows for one pair of shard counts; building them inverts a dataShards-square
// matrix, so each pair is built once per process.
std::vector<std::uint8_t> buildParityRows(int data, int parity);

const std::vector<std::uint8_t>& cachedParityRows(int data, int parity) {
  static std::mutex mu;
  static std::map<std::pair<int, int>, std::vector<std::uint8_t>> cache;
  std::lock_guard lock(mu);
  auto it = cache.find({data, parity});
  if (it == cache.end())
    it = cache.emplace(std::pair{data, parity}, buildParityRows(data, parity)).first;
  // The reference outlives the lock because map entries stay in place and none is erased or
  // changed.
  return it->second;
}

}  // namespace

std::uint8_t gfMul(std::uint8_t a, std::uint8_t b) noexcept {
  return tables().mul[a][b];
}

std::uint8_t gfInv(std::uint8_t a) noexcept {
  // Without this, log[0], which is 0, would give an inverse of 1.
  if (a == 0) return 0;
  return tables().exp[255 - tables().log[a]];
}

void mulTable(std::span<const std::uint8_t> coeffs, std::span<const std::uint8_t* const> inputs,
              std::span<std::uint8_t* const> outputs, std::size_t len) {
  const auto& mul = tables().mul;
  const std::size_t k = inputs.size();
  for (std::size_t r = 0; r < outputs.size(); ++r) {
    std::uint8_t* out = outputs[r];
    bool first = true;
    for (std::size_t i = 0; i < k; ++i) {
      const std::uint8_t c = coeffs[r * k + i];
      const std::uint8_t* in = inputs[i];
      if (c == 0) continue;
      const auto& row = mul[c];
      // The first non-zero coefficient overwrites the output and later ones XOR into it, so
      // buffers need no clearing beforehand.
      if (first) {
        if (c == 1) {
          for (std::size_t j = 0; j < len; ++j) out[j] = in[j];
        } else {
          for (std::size_t j = 0; j < len; ++j) out[j] = row[in[j]];
        }
        first = false;
      } else if (c == 1) {
        for (std::size_t j = 0; j < len; ++j) out[j] ^= in[j];
      } else {
        for (std::size_t j = 0; j < len; ++j) out[j] ^= row[in[j]];
      }
    }
    // An all-zero coefficient row has written nothing yet, so the old bytes must be cleared.
    if (first) std::fill(out, out + len, 0);
  }
}

namespace {

std::vector<std::uint8_t> buildParityRows(int data, int parity) {
  std::vector<std::uint8_t> rows;
  const int total = data + parity;
  Matrix top(static_cast<std::size_t>(data), std::vector<std::uint8_t>(data));
  for (int r = 0; r < data; ++r) {
    for (int c = 0; c < data; ++c) top[r][c] = gfExp(static_cast<std::uint8_t>(r), c);
  }
  if (!invert(top)) throw std::logic_error("singular Vandermonde matrix");
  // Parity rows: the lower Vandermonde rows times the inverse of the top square.
  rows.assign(static_cast<std::size_t>(parity * data), 0);
  // With data = 2 and parity = 1, the inverted top is {1,0},{1,1} and row 2 is {1,2}, so the
  // parity row is {3,2}.
  for (int r = data; r < total; ++r) {
    for (int c = 0; c < data; ++c) {
      std::uint8_t v = 0;
      for (int k = 0; k < data; ++k) {
        v ^= gfMul(gfExp(static_cast<std::uint8_t>(r), k), top[k][c]);
      }
      rows[static_cast<std::size_t>((r - data) * data + c)] = v;
    }
  }
  return rows;
}

}  // namespace

ReedSolomon::ReedSolomon(int dataShards, int parityShards)
    : data_(dataShards), parity_(parityShards) {
  if (dataShards < 1 || parityShards < 1 || dataShards + parityShards > 256) {
    throw std::invalid_argument("invalid shard counts");
  }
  parityRows_ = cachedParityRows(data_, parity_);
  // Left empty without ISA-L, which is how Encode picks its kernel.
  if (haveIsal()) encodeTables_ = isalTables(parityRows_, data_, parity_);
}

void ReedSolomon::Encode(std::span<const std::uint8_t* const> data,
                         std::span<std::uint8_t* const> parity, std::size_t len) const {
  if (!encodeTables_.empty()) {
    mulIsal(encodeTables_, data, parity, len);
  } else {
    mulTable(parityRows_, data, parity, len);
  }
}

bool ReedSolomon::ReconstructData(std::span<std::uint8_t* const> shards,
                                  std::span<const bool> present, std::size_t len) const {
  std::vector<int> missing;
  std::vector<int> presentData;
  std::vector<int> parityUsed;
  for (int i = 0; i < data_; ++i) (present[i] ? presentData : missing).push_back(i);
  if (missing.empty()) return true;
  // Takes just as many parity shards as data shards are missing, which keeps the system square.
  for (int j = 0; j < parity_ && parityUsed.size() < missing.size(); ++j) {
    if (present[data_ + j]) parityUsed.push_back(j);
  }
  if (parityUsed.size() < missing.size()) return false;

  // For the parity rows used: parity_j = sum over missing A[j][i] d_i + sum over present
  // A[j][i] d_i, so d_missing = S^-1 (parity + A_present d_present) with S = A[used][missing].
  const std::size_t m = missing.size();
  Matrix s(m, std::vector<std::uint8_t>(m));
  for (std::size_t a = 0; a < m; ++a) {
    for (std::size_t b = 0; b < m; ++b) {
      s[a][b] = parityRows_[static_cast<std::size_t>(parityUsed[a] * data_ + missing[b])];
    }
  }
  if (!invert(s)) return false;
  // Coefficients over the inputs (present data shards, then the parity shards used).
  const std::size_t k = presentData.size() + m;
  std::vector<std::uint8_t> coeffs(m * k, 0);
  std::vector<const std::uint8_t*> inputs;
  inputs.reserve(k);
  for (int i : presentData) inputs.push_back(shards[i]);
  for (int j : parityUsed) inputs.push_back(shards[data_ + j]);
  // Continuing the {3,2} example with shard 1 lost: S is {2}, its inverse 142, so the coefficients
  // are 142 * 3 = 143 for shard 0 and 142 for the parity shard.
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t a = 0; a < m; ++a) {
      const std::uint8_t f = s[r][a];
      if (f == 0) continue;
      const std::uint8_t* row = &parityRows_[static_cast<std::size_t>(parityUsed[a] * data_)];
      for (std::size_t c = 0; c < presentData.size(); ++c) {
        coeffs[r * k + c] ^= gfMul(f, row[presentData[c]]);
      }
      coeffs[r * k + presentData.size() + a] ^= f;
    }
  }
  std::vector<std::uint8_t*> outputs;
  outputs.reserve(missing.size());
  // Same order as the columns of S, so coefficient row r rebuilds missing[r]; lost parity shards
  // are not rebuilt.
  for (int i : missing) outputs.push_back(shards[i]);
  if (haveIsal()) {
    // These coefficients depend on which shards were lost, so their tables are made per call.
    mulIsal(isalTables(coeffs, k, m), inputs, outputs, len);
  } else {
    mulTable(coeffs, inputs, outputs, len);
  }
  return true;
}

}  // namespace vex::kcp

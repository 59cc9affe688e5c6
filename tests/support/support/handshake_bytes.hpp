// The bytes a client sends in the bridge handshake, written out independently of the
// client's own code so that tests compare against the protocol rather than the code.
#pragma once

#include "common/buffer_pool.hpp"
#include "common/md5.hpp"

#include <string>
#include <string_view>

namespace vex::test {

// "TST", the core version "0.26.0" and the client version "0.26.41" as length-prefixed
// contents, the key's MD5 text and the kind word: 60 bytes.
inline Bytes expectedHandshakeBytes(std::string_view key, std::string_view kind) {
  std::string bytes = "TST";
  bytes += std::string("\x06\x00\x00\x00", 4) + "0.26.0";
  bytes += std::string("\x07\x00\x00\x00", 4) + "0.26.41";
  bytes += Md5(key);
  bytes += kind;
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace vex::test

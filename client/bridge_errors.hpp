// The failures of a bridge dial that a caller needs to tell apart by value rather than by
// text: the server refused the verify key, the address is not "host:port", the TLS handshake
// failed, or the server presented another certificate than the pinned one. Each error keeps
// the exact text the logs show; only its code says which of these it is.
#pragma once

#include "common/error.hpp"

namespace vex {

enum class bridge_errc {
  key_refused = 1,      // the server answered "vkey"
  bad_address,          // the bridge address could not be split into host and port
  tls_handshake,        // the TLS handshake over the connected socket failed
  certificate_changed,  // the server's key is not the pinned one
};

const boost::system::error_category& bridgeCategory() noexcept;
error_code make_error_code(bridge_errc e) noexcept;

// `text` is what the error prints; the code only classifies it.
inline Error BridgeError(bridge_errc code, std::string text) {
  return Error(make_error_code(code), std::move(text));
}

}  // namespace vex

template <>
struct boost::system::is_error_code_enum<vex::bridge_errc> : std::true_type {};

// Why a profile is not connected, told from the error value of its last failed bridge dial,
// and the short Chinese line the views show for it under the status text.
#pragma once

#include "common/error.hpp"

#include <string_view>

namespace vex {

enum class FailureKind {
  none,                // no failure seen since the last connection
  keyRejected,         // the server refused the verify key
  badAddress,          // the address is not "host:port"
  refused,             // nothing listens at the address
  timedOut,            // no answer in time
  nameNotFound,        // the host name does not resolve
  networkUnreachable,  // no route to the server
  tlsFailed,           // the TLS handshake failed
  certificateChanged,  // the server's certificate is not the one seen before
  serverClosed,        // the server closed or reset the connection during the exchange
  other,               // anything else; the run log has the details
};

FailureKind classifyFailure(const Error& error);

// The reason shown for certificateChanged.
inline constexpr std::string_view kCertificateChanged = "服务器证书已变更";

// The line under the status text; empty for none and other.
std::string_view reasonText(FailureKind kind);

// Failures that retrying cannot mend without the user: the profile is shown in an error state
// (while its sessions go on retrying).
bool isErrorState(FailureKind kind);

}  // namespace vex

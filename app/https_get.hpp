// One HTTPS GET on libcurl with the updater's rules: HTTPS only (the address and every
// redirect), certificates and host names verified, one time limit for the whole transfer.
// Blocking; call it from a thread of its own.
#pragma once

#include "common/error.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vex {

struct HttpsGetRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::chrono::milliseconds timeout{0};
  std::string caBundle;  // PEM file of trusted authorities; empty: the system's trust store
  int maxRedirects = 10;
  // The largest body accepted (0: no limit). A response announcing more is refused before
  // its body; one that sends more without announcing it is stopped at the limit.
  std::uint64_t maxBodyBytes = 0;
  // The final response's status, before its first body byte (for an empty body, once the
  // transfer ends). Returning false stops the transfer.
  std::function<bool(long status)> onResponse;
  // The final response's body, in pieces. Returning false stops the transfer.
  std::function<bool(std::string_view bytes)> onBody;
  // Body bytes received so far and the announced total (0 while unknown).
  std::function<void(std::uint64_t received, std::uint64_t total)> onProgress;
};

struct HttpsGetOutcome {
  long status = 0;       // the final response's status; 0 when none arrived
  bool stopped = false;  // a callback stopped the transfer
  Error error;  // the transport's failure, empty when the transfer ran to its end or was stopped
  // The transfer was refused because it would have left HTTPS (a redirect to another scheme);
  // `error` is set as well, and this is the address that was refused.
  bool leftHttps = false;
  std::string refusedUrl;
  // The transfer was stopped because the body is larger than `maxBodyBytes` (`error` stays
  // empty, as for a stop by a callback).
  bool tooLarge = false;
};

HttpsGetOutcome httpsGet(const HttpsGetRequest& request);

// Whether `url` is an absolute https:// address (scheme compared without regard to case).
bool isHttpsUrl(std::string_view url);

}  // namespace vex

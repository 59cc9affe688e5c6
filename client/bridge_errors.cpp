// The bridge dial's error category.
#include "client/bridge_errors.hpp"

#include "common/error_category.hpp"

namespace vex {
namespace {

// Pairs each bridge_errc value with its log text and turns a value into an error_code of one
// shared category, so that callers can compare codes.
constexpr ErrorText<bridge_errc> kTexts[] = {
    {bridge_errc::key_refused, "verify key refused"},
    {bridge_errc::bad_address, "bad bridge address"},
    {bridge_errc::tls_handshake, "TLS handshake failed"},
    {bridge_errc::certificate_changed, "server certificate changed"},
};

}  // namespace

// The local static gives all calls the same object, which matters because categories compare by
// address.
const boost::system::error_category& bridgeCategory() noexcept {
  static const TextCategory<bridge_errc> category("bridge", kTexts);
  return category;
}

error_code make_error_code(bridge_errc e) noexcept {
  return {static_cast<int>(e), bridgeCategory()};
}

}  // namespace vex

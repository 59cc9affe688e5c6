// The bridge dial's error category.
#include "client/bridge_errors.hpp"

namespace vex {
namespace {

class BridgeCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "bridge"; }
  std::string message(int value) const override {
    switch (static_cast<BridgeErrc>(value)) {
      case BridgeErrc::keyRefused:
        return "verify key refused";
      case BridgeErrc::badAddress:
        return "bad bridge address";
      case BridgeErrc::tlsHandshake:
        return "TLS handshake failed";
      case BridgeErrc::certificateChanged:
        return "server certificate changed";
    }
    return "unknown bridge error";
  }
};

}  // namespace

const boost::system::error_category& bridgeCategory() noexcept {
  static const BridgeCategory category;
  return category;
}

error_code make_error_code(BridgeErrc e) noexcept {
  return {static_cast<int>(e), bridgeCategory()};
}

}  // namespace vex

// Windows: network changes are not watched yet; the bridge connections' keep-alive notices a
// dead path on its own.
#include "app/platform/network_watch.hpp"

namespace vex::platform {
namespace {

class NoNetworkWatch final : public NetworkWatch {};

}  // namespace

std::unique_ptr<NetworkWatch> watchNetworkChanges(std::function<void()>) {
  return std::make_unique<NoNetworkWatch>();
}

}  // namespace vex::platform

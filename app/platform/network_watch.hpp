// Changes of the machine's network that can leave a connection without a path: an address or
// a default route that comes or goes. One implementation per operating system (chosen by the
// build).
#pragma once

#include <functional>
#include <memory>

namespace vex::platform {

// Watches while it lives; `onChange` runs on an engine thread, once per batch of changes.
class NetworkWatch {
 public:
  virtual ~NetworkWatch() = default;
};

// Linux: the kernel's routing notifications (netlink: addresses of both families and routes,
// of which only default routes count). Elsewhere nothing is watched yet, and the bridge
// connections' keep-alive alone notices a dead path.
std::unique_ptr<NetworkWatch> watchNetworkChanges(std::function<void()> onChange);

}  // namespace vex::platform

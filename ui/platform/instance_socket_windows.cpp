// Windows: the hand-off runs over a named pipe, not a file, and QLocalServer's
// UserAccessOption gives the pipe a security descriptor that admits this user only, so the
// system already keeps other users out of both ends.
#include "ui/platform/instance_socket.hpp"

namespace vex::platform {

EndpointOwner instanceEndpointOwner(const QString&) {
  return EndpointOwner::Ours;
}

bool peerIsSameUser(qintptr) {
  return true;
}

bool isPrivateFolder(const QString&) {
  return true;
}

}  // namespace vex::platform

// The checks that keep the single-instance hand-off between the user's own processes: who made
// the socket file a start finds, and who is at the other end of a connection. One file per
// operating system (instance_socket_<os>.cpp, chosen by the build).
#pragma once

#include <QString>

namespace vex::platform {

enum class EndpointOwner {
  None,     // nothing there
  Ours,     // a socket this user made
  Foreign,  // a socket of another user, or something that is not a socket at all
};

// What sits at the single-instance socket's path; symbolic links are not followed.
EndpointOwner instanceEndpointOwner(const QString& path);

// Whether the process at the other end of the connected local socket `descriptor` runs as
// this user.
bool peerIsSameUser(qintptr descriptor);

// Whether `folder` is this user's alone: a real folder (not a link) that this user owns and
// nobody else may enter.
bool isPrivateFolder(const QString& folder);

}  // namespace vex::platform

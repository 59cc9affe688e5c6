// POSIX: file ownership from lstat, the peer's user from SO_PEERCRED (Linux) or getpeereid.
#include "ui/platform/instance_socket.hpp"

#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vex::platform {

EndpointOwner instanceEndpointOwner(const QString& path) {
  struct stat info {};
  // Any lstat failure counts as None, not only a missing file. A link is examined itself, so even
  // one leading to our own socket ends up Foreign below.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return EndpointOwner::None;
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return EndpointOwner::Foreign;
  return EndpointOwner::Ours;
}

bool peerIsSameUser(qintptr descriptor) {
  // A socket that is no longer connected has descriptor -1 and is refused here.
  if (descriptor < 0) return false;
#ifdef SO_PEERCRED
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return false;
  }
  return peer.uid == ::geteuid();
#else
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(static_cast<int>(descriptor), &uid, &gid) != 0) return false;
  return uid == ::geteuid();
#endif
}

bool isPrivateFolder(const QString& folder) {
  struct stat info {};
  if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0) {
    return false;
  }
  // The mask 077 covers the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050
  // and fails.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace vex::platform

// The baseline tunnel: an OpenSSH reverse forward (ssh -R) over loopback to a throwaway sshd
// with its own host key, client key and configuration in a temporary directory.
#pragma once

#include "process.hpp"

#include <cstdint>
#include <string>

namespace tunnelbench {

struct SshPaths {
  std::string sshd = "/usr/sbin/sshd";
  std::string ssh = "/usr/bin/ssh";
  std::string keygen = "/usr/bin/ssh-keygen";
};

struct SshTunnel {
  Child sshd;    // the server end: connections to `port` arrive here
  Child client;  // ssh -R: dials the target for each of them
  std::uint16_t port = 0;
};

// Starts sshd and ssh -R so that 127.0.0.1:port leads to 127.0.0.1:target, with the
// aes128-gcm@openssh.com cipher and no compression. Files go into `dir`; problems are
// written to standard error and leave `port` 0.
SshTunnel startSshTunnel(const SshPaths& paths, const std::string& dir, std::uint16_t target);

}  // namespace tunnelbench

// The OpenSSH baseline.
#include "ssh_tunnel.hpp"

#include "load.hpp"
#include "net.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tunnelbench {

// Sets up the tunnel in dependency order: two key pairs, the list of accepted client keys, the
// sshd configuration, sshd itself, then ssh, which is probed by an echo through the forward.
// `port` is the success flag: it stays 0 until an echo has come back. The two Child members own
// the processes, so these live as long as the returned tunnel is kept. A failed key generation
// returns before either process is started.
SshTunnel startSshTunnel(const SshPaths& paths, const std::string& dir, std::uint16_t target) {
  SshTunnel tunnel;
  const std::string log = dir + "/ssh.log";
  // The empty passphrase lets both ends load their keys unattended. ssh-keygen asks before
  // overwriting, so `dir` must not already hold these files.
  for (const char* key : {"host_key", "user_key"}) {
    if (!runToEnd({paths.keygen, "-q", "-t", "ed25519", "-N", "", "-C", "tunnelbench", "-f",
                   dir + "/" + key},
                  log)) {
      std::fprintf(stderr, "ssh-keygen failed; see %s\n", log.c_str());
      return tunnel;
    }
  }
  {
    // The client's public key becomes the one key sshd accepts. The block closes the file, and so
    // flushes it, before sshd can read it.
    std::ifstream in(dir + "/user_key.pub");
    std::ofstream out(dir + "/authorized_keys");
    out << in.rdbuf();
  }
  const std::uint16_t sshdPort = freePort();
  {
    // Closed by its block as well, so sshd finds a complete file. StrictModes is off because sshd
    // would otherwise refuse authorized_keys under a directory others can write to.
    std::ofstream config(dir + "/sshd_config");
    config << "Port " << sshdPort << "\n"
           << "ListenAddress 127.0.0.1\n"
           << "HostKey " << dir << "/host_key\n"
           << "PidFile " << dir << "/sshd.pid\n"
           << "AuthorizedKeysFile " << dir << "/authorized_keys\n"
           << "AuthenticationMethods publickey\n"
           << "PasswordAuthentication no\n"
           << "KbdInteractiveAuthentication no\n"
           << "PermitRootLogin prohibit-password\n"
           << "StrictModes no\n"
           << "UsePAM no\n"
           << "AllowTcpForwarding remote\n"
           << "GatewayPorts no\n"
           << "X11Forwarding no\n"
           << "PermitTTY no\n"
           << "Compression no\n"
           << "Ciphers aes128-gcm@openssh.com\n"
           << "LogLevel ERROR\n";
  }
  ::mkdir("/run/sshd", 0755);  // sshd's privilege separation directory
  // -D keeps sshd in the foreground, so the pid held here is the server's own and not that of a
  // parent that has already exited; -e sends its messages to standard error and so into the log.
  tunnel.sshd = Child::start({paths.sshd, "-D", "-e", "-f", dir + "/sshd_config"}, log);

  const std::uint16_t forwarded = freePort();
  std::ostringstream forward;
  forward << "127.0.0.1:" << forwarded << ":127.0.0.1:" << target;
  // sshd needs a moment to listen; ssh is retried until the forward answers.
  for (int attempt = 0; attempt < 20 && tunnel.port == 0; ++attempt) {
    // ExitOnForwardFailure ends an ssh whose forward was refused, instead of leaving it connected
    // without one. BatchMode keeps it from waiting at a prompt nobody answers.
    tunnel.client = Child::start({paths.ssh,
                                  "-N",
                                  "-F",
                                  "/dev/null",
                                  "-i",
                                  dir + "/user_key",
                                  "-o",
                                  "IdentitiesOnly=yes",
                                  "-o",
                                  "StrictHostKeyChecking=no",
                                  "-o",
                                  "UserKnownHostsFile=/dev/null",
                                  "-o",
                                  "BatchMode=yes",
                                  "-o",
                                  "ExitOnForwardFailure=yes",
                                  "-o",
                                  "Ciphers=aes128-gcm@openssh.com",
                                  "-o",
                                  "Compression=no",
                                  "-o",
                                  "LogLevel=ERROR",
                                  "-p",
                                  std::to_string(sshdPort),
                                  "-R",
                                  forward.str(),
                                  "root@127.0.0.1"},
                                 log);
    // Setting the port also ends the loop.
    if (waitForEcho(forwarded, 2.0)) tunnel.port = forwarded;
  }
  if (tunnel.port == 0) std::fprintf(stderr, "ssh -R did not come up; see %s\n", log.c_str());
  return tunnel;
}

}  // namespace tunnelbench

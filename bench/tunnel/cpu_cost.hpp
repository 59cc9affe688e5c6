// What moving data costs each tunnel's two processes: CPU seconds per GB moved in every
// throughput phase, and thread context switches per 4085-byte frame in the one-stream upload,
// with their tables.
#pragma once

#include "cpu.hpp"

#include <map>
#include <string>
#include <vector>

namespace tunnelbench {

class CpuCost {
 public:
  // One transfer of `bytes` in `phase` on path `path` cost `client` to the process that dials
  // the target and `server` to the one the outside party connects to.
  void add(const std::string& phase, const std::string& path, const CpuUsage& client,
           const CpuUsage& server, double bytes);
  // The tables, paths in the order given; `baseline` names the path the ratios divide by.
  void print(const std::vector<std::string>& paths, const std::string& baseline) const;

 private:
  struct Figures {
    std::vector<double> clientSecondsPerGB, serverSecondsPerGB;
    std::vector<double> clientSwitchesPerFrame, serverSwitchesPerFrame;
  };
  using ByPath = std::map<std::string, Figures>;

  void printSeconds(const std::string& phase, const ByPath& byPath,
                    const std::vector<std::string>& paths, const std::string& baseline) const;
  void printSwitches(const std::string& phase, const ByPath& byPath,
                     const std::vector<std::string>& paths, const std::string& baseline) const;

  std::vector<std::string> phases_;  // in the order first seen
  std::map<std::string, ByPath> byPhase_;
};

}  // namespace tunnelbench

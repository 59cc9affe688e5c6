// The run log: the entries the logs page shows, kept as a ring of the latest 3000 in memory
// and appended to "vxc-client.log" as "timestamp message" lines. Process-wide, under
// runLogMu, which comes after the supervisor's locks and before every writer's lock.
#pragma once

#include "app/connection_log.hpp"

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

namespace vex {

// Makes the ring when there is none and opens "vxc-client.log" in the logs folder when it is
// not open; a file that cannot be opened leaves the run log in memory only.
void openRunLogFile();

// Opens "vxc-client.log" in the logs folder as it is now and closes the file written so far;
// an entry goes wholly to one or the other. When the new file cannot be opened the old one
// stays in use.
void reopenRunLogFile();

// Adds an entry stamped `when`; an info entry that reads as a success becomes a success.
void appendRunEntry(std::string_view type, std::chrono::system_clock::time_point when,
                    std::string_view message);
// Adds an entry stamped now.
void appendRunMessage(std::string_view type, std::string_view message);

// The entries, oldest first; empty when the ring was never made.
std::vector<ConnectionLog> runLogSnapshot();

// Empties the ring and cuts "vxc-client.log" to nothing; its backups stay.
void clearRunLogs();

// Drops the entries `match` holds for from the ring, keeping the others in order. The file is
// a record of what was written and stays as it is.
void removeRunEntries(const std::function<bool(const ConnectionLog&)>& match);

// Also hands every line written to "vxc-client.log" to `mirror` (the headless client prints
// them on standard output); an empty function stops that. Called under runLogMu, one line at a
// time, so the mirror must not log.
void mirrorRunLog(std::function<void(std::string_view line)> mirror);

}  // namespace vex

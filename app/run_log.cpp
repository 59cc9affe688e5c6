// The run log's process-wide ring and file.
#include "app/run_log.hpp"

#include "app/local_time.hpp"
#include "app/logs_folder.hpp"
#include "app/ring_buffer.hpp"
#include "app/rotating_file_writer.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace vex {
namespace {

// Sends each log entry to the memory ring, the file and an optional mirror under one mutex, so all
// of them see the same order. The state is a single process-wide object reached through runLog().
// The ring is made on first need, whereas the file must be opened explicitly; until then entries
// go to the ring and the mirror alone.
struct RunLog {
  std::mutex runLogMu;
  std::unique_ptr<ringBuffer> runLogRing;          // guarded by runLogMu
  std::unique_ptr<rotatingFileWriter> runLogFile;  // guarded by runLogMu
  std::function<void(std::string_view)> mirror;    // guarded by runLogMu
};

// Never destroyed: sessions may still log while the process exits.
RunLog& runLog() {
  static auto* const state = new RunLog;
  return *state;
}

// The caller holds runLogMu; otherwise two threads could each make a ring.
void makeRingLocked(RunLog& state) {
  if (!state.runLogRing) state.runLogRing = std::make_unique<ringBuffer>();
}

}  // namespace

void openRunLogFile() {
  RunLog& state = runLog();
  const std::lock_guard lock(state.runLogMu);
  makeRingLocked(state);
  // The check and the opening happen under the same lock, so concurrent callers cannot open the
  // file twice.
  if (state.runLogFile) return;
  auto writer = newRotatingFileWriter(logsFolder() / "vxc-client.log");
  if (writer) state.runLogFile = std::move(*writer);
}

void reopenRunLogFile() {
  // The new file is opened before the lock is taken, so logging is not held up meanwhile, and a
  // failure returns with the old writer untouched.
  auto writer = newRotatingFileWriter(logsFolder() / "vxc-client.log");
  if (!writer) return;
  RunLog& state = runLog();
  std::unique_ptr<rotatingFileWriter> old;
  {
    const std::lock_guard lock(state.runLogMu);
    makeRingLocked(state);
    old = std::exchange(state.runLogFile, std::move(*writer));
  }
  // Entries are written under runLogMu, so after the exchange no thread can still be using the old
  // writer, and it can be closed without the lock.
  if (old) old->Close();
}

void appendRunEntry(std::string_view type, std::chrono::system_clock::time_point when,
                    std::string_view message) {
  ConnectionLog entry{slashTimestamp(when), std::string(message),
                      std::string(promotedType(type, message)), ""};
  // The line is built before the entry is moved into the ring, because the move may leave its
  // strings empty. The type is not part of the line.
  const std::string line = entry.Timestamp + " " + entry.Message + "\n";
  RunLog& state = runLog();
  const std::lock_guard lock(state.runLogMu);
  makeRingLocked(state);
  state.runLogRing->push(std::move(entry));
  // The result of the write is dropped: the entry stays in the ring and still reaches the mirror,
  // which is also called when no file is open.
  if (state.runLogFile) state.runLogFile->Write(line);
  if (state.mirror) state.mirror(line);
}

void mirrorRunLog(std::function<void(std::string_view line)> mirror) {
  RunLog& state = runLog();
  // Mirrors run under this lock, so once another thread's call returns, the earlier mirror is no
  // longer running.
  const std::lock_guard lock(state.runLogMu);
  state.mirror = std::move(mirror);
}

void appendRunMessage(std::string_view type, std::string_view message) {
  appendRunEntry(type, std::chrono::system_clock::now(), message);
}

std::vector<ConnectionLog> runLogSnapshot() {
  RunLog& state = runLog();
  const std::lock_guard lock(state.runLogMu);
  if (!state.runLogRing) return {};
  return state.runLogRing->snapshot();
}

void clearRunLogs() {
  RunLog& state = runLog();
  // One lock covers both, so no entry can land between emptying the ring and cutting the file.
  const std::lock_guard lock(state.runLogMu);
  if (state.runLogRing) state.runLogRing->clear();
  if (state.runLogFile) state.runLogFile->truncate();
}

void removeRunEntries(const std::function<bool(const ConnectionLog&)>& match) {
  RunLog& state = runLog();
  const std::lock_guard lock(state.runLogMu);
  if (!state.runLogRing) return;
  // The ring cannot drop entries from its middle, so it is copied out, emptied and refilled oldest
  // first. The predicate runs under runLogMu and must not log, or it would deadlock.
  std::vector<ConnectionLog> entries = state.runLogRing->snapshot();
  state.runLogRing->clear();
  for (ConnectionLog& entry : entries) {
    if (!match(entry)) state.runLogRing->push(std::move(entry));
  }
}

}  // namespace vex

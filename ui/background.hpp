// Background jobs of the views: a worker thread does the blocking part, and its result comes
// back to the UI thread as a queued call on the object that asked.
//
// The object owns its jobs, as a member: its destruction waits for the jobs still running, so
// that a job never outlives what it uses (the core behind the views, the object's own parts).
// A result that arrives meanwhile is dropped with the object, whose queued calls Qt discards.
// A job that waits for the UI thread (the folder picker's) must have had its answer before
// that wait begins: the UI thread is the one waiting.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <utility>

namespace vex {

class BackgroundJobs {
 public:
  explicit BackgroundJobs(QObject* owner) : owner_(owner) {}
  ~BackgroundJobs() { pool_.waitForDone(); }
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;

  // Runs `job` on a worker thread, then `done` with its result on the owner's thread.
  template <class Job, class Done>
  void run(Job job, Done done) {
    pool_.start([owner = owner_, job = std::move(job), done = std::move(done)]() mutable {
      auto result = job();
      // The owner is alive here: its destruction waits for this job to return.
      QMetaObject::invokeMethod(
          owner,
          [done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
          },
          Qt::QueuedConnection);
    });
  }

 private:
  QObject* const owner_;
  QThreadPool pool_;
};

}  // namespace vex

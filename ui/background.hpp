// Background jobs of the views: a worker thread does the blocking part, and its result comes
// back to the UI thread as a queued call on the object that asked, which may be gone by then.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

#include <utility>

namespace vex {

template <class Job, class Done>
void runInBackground(QObject* context, Job job, Done done) {
  QPointer<QObject> guard(context);
  QThreadPool::globalInstance()->start(
      [guard, job = std::move(job), done = std::move(done)]() mutable {
        auto result = job();
        QObject* target = guard.data();
        if (!target) return;
        QMetaObject::invokeMethod(
            target,
            [guard, done = std::move(done), result = std::move(result)]() mutable {
              if (guard) done(std::move(result));
            },
            Qt::QueuedConnection);
      });
}

}  // namespace vex

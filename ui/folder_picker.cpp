// The core's folder picker over the page's dialog.
#include "ui/folder_picker.hpp"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vex {

// The waits of the tasks that called a picker of this bridge and have no answer yet. Each is
// answered once: by the dialog, or with an error, and at the latest when the bridge goes.
struct FolderPickerBridge::Waits {
  // Adds a wait; nullptr once the bridge is gone.
  Wait add() {
    std::lock_guard lock(mu);
    if (closed) return nullptr;
    return open.emplace_back(std::make_shared<std::promise<Answer>>());
  }

  // Answers `wait` unless it was answered already.
  void answer(const Wait& wait, Answer result) {
    {
      std::lock_guard lock(mu);
      const auto found = std::find(open.begin(), open.end(), wait);
      if (found == open.end()) return;
      open.erase(found);
    }
    wait->set_value(std::move(result));
  }

  // Answers every wait with `result`; a wait added later is refused.
  void close(const Answer& result) {
    std::vector<Wait> left;
    {
      std::lock_guard lock(mu);
      closed = true;
      left.swap(open);
    }
    for (const Wait& wait : left) wait->set_value(result);
  }

  std::mutex mu;
  bool closed = false;     // guarded by mu
  std::vector<Wait> open;  // guarded by mu
};

FolderPickerBridge::FolderPickerBridge(QObject* parent)
    : QObject(parent), waits_(std::make_shared<Waits>()) {}

FolderPickerBridge::~FolderPickerBridge() {
  waits_->close(Error::Message("目录选择对话框已关闭"));
}

FolderPicker FolderPickerBridge::picker() {
  QPointer<FolderPickerBridge> self(this);
  return [self, waits = waits_](const FolderDialogRequest& request) -> Answer {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
      return Error::Message("目录选择对话框不能在界面线程上等待");
    }
    const Wait wait = waits->add();
    if (!wait) return Error::Message("目录选择对话框不可用");
    std::future<Answer> answered = wait->get_future();
    // Posted to the application object, which outlives the bridge; the bridge is looked at
    // only there, on the UI thread. One that is gone has answered the wait already.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, request, wait] {
          if (self) self->open(request, wait);
        },
        Qt::QueuedConnection);
    return answered.get();
  };
}

void FolderPickerBridge::open(const FolderDialogRequest& request, Wait wait) {
  if (pending_) {
    waits_->answer(wait, Error::Message("目录选择对话框已打开"));
    return;
  }
  if (!isSignalConnected(QMetaMethod::fromSignal(&FolderPickerBridge::openRequested))) {
    waits_->answer(wait, Error::Message("没有可用的目录选择对话框"));
    return;
  }
  pending_ = std::move(wait);
  emit openRequested(QString::fromStdString(request.title),
                     QUrl::fromLocalFile(QString::fromStdString(request.startFolder)));
}

void FolderPickerBridge::accept(const QUrl& folder) {
  answer(std::vector<std::string>{folder.toLocalFile().toStdString()});
}

void FolderPickerBridge::reject() {
  answer(std::vector<std::string>{});
}

void FolderPickerBridge::answer(Answer result) {
  if (!pending_) return;
  waits_->answer(std::exchange(pending_, nullptr), std::move(result));
}

}  // namespace vex

// The core's folder picker over the page's dialog.
#include "ui/folder_picker.hpp"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QThread>

namespace vex {

FolderPickerBridge::FolderPickerBridge(QObject* parent) : QObject(parent) {}

FolderPickerBridge::~FolderPickerBridge() {
  answer(Error::Message("目录选择对话框已关闭"));
}

FolderPicker FolderPickerBridge::picker() {
  QPointer<FolderPickerBridge> self(this);
  return [self](const FolderDialogRequest& request) -> Answer {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
      return Error::Message("目录选择对话框不能在界面线程上等待");
    }
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answered = promise->get_future();
    // Posted to the application object, which outlives the bridge; the bridge is looked at
    // only there, on the UI thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, request, promise] {
          if (!self) {
            promise->set_value(Error::Message("目录选择对话框不可用"));
            return;
          }
          self->open(request, promise);
        },
        Qt::QueuedConnection);
    return answered.get();
  };
}

void FolderPickerBridge::open(const FolderDialogRequest& request,
                              std::shared_ptr<std::promise<Answer>> answer) {
  if (pending_) {
    answer->set_value(Error::Message("目录选择对话框已打开"));
    return;
  }
  if (!isSignalConnected(QMetaMethod::fromSignal(&FolderPickerBridge::openRequested))) {
    answer->set_value(Error::Message("没有可用的目录选择对话框"));
    return;
  }
  pending_ = std::move(answer);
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
  std::exchange(pending_, nullptr)->set_value(std::move(result));
}

}  // namespace vex

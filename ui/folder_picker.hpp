// The log-folder picker of the core (AppSettings::SelectDirectory) over the QML folder dialog.
// The core's call blocks on a background task, as a system folder dialog would; the dialog
// itself lives on the UI thread, where Qt's dialogs must run, and never blocks it: the task's
// request is posted there, the page opens its dialog, and the answer goes back to the task.
#pragma once

#include "app/app_settings.hpp"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QUrl>

#include <future>
#include <memory>
#include <optional>

namespace vex {

class FolderPickerBridge : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the application")

 public:
  using Answer = Result<std::vector<std::string>>;

  explicit FolderPickerBridge(QObject* parent = nullptr);
  // Every request still waiting is answered with an error, the ones still on their way to
  // the UI thread included: no task waits for a bridge that is gone.
  ~FolderPickerBridge() override;

  // The picker to give the core. Call it from a background task: it waits until the dialog is
  // answered. On the UI thread, or once the bridge is gone, it fails at once.
  FolderPicker picker();

  // The dialog's answer: a folder, or nothing when the user cancelled.
  Q_INVOKABLE void accept(const QUrl& folder);
  Q_INVOKABLE void reject();

 signals:
  // The page opens its folder dialog with this title at this folder.
  void openRequested(const QString& title, const QUrl& startFolder);

 private:
  using Wait = std::shared_ptr<std::promise<Answer>>;
  struct Waits;

  void open(const FolderDialogRequest& request, Wait wait);
  void answer(Answer result);

  // The tasks' waits, shared with the pickers handed out: they outlive the bridge.
  const std::shared_ptr<Waits> waits_;
  Wait pending_;  // the one the page's dialog answers; UI thread only
};

}  // namespace vex

// The logs page: the run-log snapshot narrowed by the profile filter, the level filter and the
// search, one row per visible entry with its highlighted text and selection, the filter's
// options built from the profile list, export, copy and clearing by profile.
#pragma once

#include "app/connection_log.hpp"
#include "app/short_client.hpp"
#include "ui/log_query.hpp"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>
#include <QUrl>

#include <set>
#include <vector>

namespace vex {

class AppState;

inline constexpr int kMaxLogEntries = 10000;

class LogsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the application")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(QStringList filterLabels READ filterLabels NOTIFY filterChanged)
  Q_PROPERTY(QString filter READ filter NOTIFY filterChanged)
  Q_PROPERTY(int filterIndex READ filterIndex NOTIFY filterChanged)
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY queryChanged)
  Q_PROPERTY(bool highlighting READ highlighting NOTIFY queryChanged)
  Q_PROPERTY(QStringList levelLabels READ levelLabels NOTIFY textsChanged)
  Q_PROPERTY(int levelIndex READ levelIndex WRITE selectLevel NOTIFY queryChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
  Q_PROPERTY(bool clearScopeOpen READ clearScopeOpen NOTIFY clearScopeChanged)

 public:
  enum Role {
    TimestampRole = Qt::UserRole + 1,
    MessageRole,
    TypeRole,
    LineRole,
    RichLineRole,  // the line with the search's matches marked, as rich text
    SelectedRole,
  };
  Q_ENUM(Role)

  explicit LogsModel(AppState& app);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(visible_.size()); }
  QStringList filterLabels() const { return options_.labels; }
  QString filter() const { return filter_; }
  int filterIndex() const { return static_cast<int>(options_.labels.indexOf(filter_)); }
  QString filterId() const { return filterId_; }
  QString search() const { return search_; }
  void setSearch(const QString& search);
  bool highlighting() const { return !search_.isEmpty(); }
  QStringList levelLabels() const { return vex::levelLabels(); }
  int levelIndex() const { return levelIndex_; }
  Q_INVOKABLE void selectLevel(int index);
  int selectedCount() const { return static_cast<int>(selected_.size()); }
  bool clearScopeOpen() const { return clearScopeOpen_; }
  // The visible lines of the selected rows, in order, each ended by a line feed.
  QString selectedText() const;

  // Takes a fresh run-log snapshot (the last 10,000 entries at most).
  Q_INVOKABLE void refreshLogs();
  Q_INVOKABLE void clearLogs();
  Q_INVOKABLE void selectFilter(const QString& label);
  // A click on a row: alone it selects that row, with Ctrl it toggles the row, with Shift it
  // selects the range from the last clicked row.
  Q_INVOKABLE void selectRow(int row, int modifiers);
  Q_INVOKABLE void copySelection();
  // Writes the visible lines to `file`.
  Q_INVOKABLE void exportTo(const QUrl& file);
  // "清空日志": with a profile filter set it first asks whether to clear that profile's entries
  // or all of them.
  Q_INVOKABLE void requestClear();
  Q_INVOKABLE void clearFilteredProfile();
  Q_INVOKABLE void closeClearScope();
  // The profile list changed: rebuild the options; a filter whose label is gone falls back to
  // all logs.
  void clientsChanged();
  // The filters' own options in the language just installed.
  void retranslate();

 signals:
  void countChanged();
  void filterChanged();
  void textsChanged();
  // The filter changed: the list starts again at its end.
  void filterReset();
  void queryChanged();
  void selectionChanged();
  void clearScopeChanged();

 private:
  void recompute();
  void setSelection(std::set<int> rows);

  AppState& app_;
  std::vector<ConnectionLog> logs_;
  std::vector<ConnectionLog> visible_;
  LogOptions options_;
  QString filter_ = allLogsLabel();
  QString filterId_;
  QString search_;
  int levelIndex_ = 0;
  std::set<int> selected_;  // rows of visible_
  int anchor_ = -1;         // the row a Shift click extends from
  bool clearScopeOpen_ = false;
};

}  // namespace vex

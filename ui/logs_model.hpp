// The logs page: the run-log snapshot narrowed by the profile filter, one row per visible
// entry, and the filter's options built from the profile list.
#pragma once

#include "app/connection_log.hpp"
#include "app/short_client.hpp"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>

#include <vector>

namespace vex {

class AppState;

inline constexpr int kMaxLogEntries = 10000;

struct LogOptions {
  QStringList labels;
  QStringList clientIds;
};

// The filter's options: "全部日志" first, then one per profile: its trimmed name, "-" and its
// profile tag, or the tag alone for a blank name. Never the verify key.
LogOptions logOptions(const std::vector<ShortClient>& clients);

// The entries that pass the filter for `clientId` (empty: all), in order. An entry passes when
// its message holds the profile tag, or the profile's address while at most one running
// profile uses that address.
std::vector<ConnectionLog> filteredLogs(const std::vector<ConnectionLog>& logs,
                                        const std::vector<ShortClient>& clients,
                                        const std::string& clientId);

class LogsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the application")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(QStringList filterLabels READ filterLabels NOTIFY filterChanged)
  Q_PROPERTY(QString filter READ filter NOTIFY filterChanged)
  Q_PROPERTY(int filterIndex READ filterIndex NOTIFY filterChanged)

 public:
  enum Role { TimestampRole = Qt::UserRole + 1, MessageRole, TypeRole, LineRole };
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

  // Takes a fresh run-log snapshot (the last 10,000 entries at most).
  Q_INVOKABLE void refreshLogs();
  Q_INVOKABLE void clearLogs();
  Q_INVOKABLE void selectFilter(const QString& label);
  // The profile list changed: rebuild the options; a filter whose label is gone falls back to
  // all logs.
  void clientsChanged();

 signals:
  void countChanged();
  void filterChanged();
  // The filter changed: the list starts again at its end.
  void filterReset();

 private:
  void recompute();

  AppState& app_;
  std::vector<ConnectionLog> logs_;
  std::vector<ConnectionLog> visible_;
  LogOptions options_;
  QString filter_ = QStringLiteral("全部日志");
  QString filterId_;
};

}  // namespace vex

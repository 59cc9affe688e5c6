// The logs page's filter and list.
#include "ui/logs_model.hpp"

#include "app/log_text.hpp"
#include "ui/app_state.hpp"
#include "ui/clients_model.hpp"

#include <algorithm>

namespace vex {
namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

const QString kAllLogs = QStringLiteral("全部日志");

}  // namespace

LogOptions logOptions(const std::vector<ShortClient>& clients) {
  LogOptions options;
  options.labels << kAllLogs;
  options.clientIds << QString();
  for (const ShortClient& client : clients) {
    const std::string id = clientIdOf(client);
    const QString tag = qs(profileTag(id));
    const QString name = qs(client.Name).trimmed();
    options.labels << (name.isEmpty() ? tag : name + QStringLiteral("-") + tag);
    options.clientIds << qs(id);
  }
  return options;
}

std::vector<ConnectionLog> filteredLogs(const std::vector<ConnectionLog>& logs,
                                        const std::vector<ShortClient>& clients,
                                        const std::string& clientId) {
  if (clientId.empty()) return logs;
  std::vector<std::string> terms{profileTag(clientId)};
  auto profile = std::find_if(clients.begin(), clients.end(),
                              [&](const ShortClient& c) { return clientIdOf(c) == clientId; });
  if (profile != clients.end()) {
    const auto sharing = std::count_if(clients.begin(), clients.end(), [&](const ShortClient& c) {
      return c.Addr == profile->Addr && c.Status != "stopped";
    });
    if (sharing <= 1) terms.push_back(profile->Addr);
  }
  std::vector<ConnectionLog> out;
  for (const ConnectionLog& entry : logs) {
    const bool passes = std::any_of(terms.begin(), terms.end(), [&](const std::string& term) {
      return !term.empty() && entry.Message.find(term) != std::string::npos;
    });
    if (passes) out.push_back(entry);
  }
  return out;
}

LogsModel::LogsModel(AppState& app) : app_(app) {
  options_.labels << kAllLogs;
  options_.clientIds << QString();
}

int LogsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant LogsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const ConnectionLog& entry = visible_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case TimestampRole:
      return qs(entry.Timestamp);
    case MessageRole:
      return qs(entry.Message);
    case TypeRole:
      return qs(entry.Type);
    case Qt::DisplayRole:
    case LineRole:
      return qs(entry.Timestamp + "  " + entry.Message);
    default:
      return {};
  }
}

QHash<int, QByteArray> LogsModel::roleNames() const {
  return {{TimestampRole, "timestamp"},
          {MessageRole, "message"},
          {TypeRole, "type"},
          {LineRole, "line"}};
}

void LogsModel::refreshLogs() {
  std::vector<ConnectionLog> snapshot = app_.backend().runLogSnapshot();
  if (snapshot.size() > static_cast<std::size_t>(kMaxLogEntries)) {
    snapshot.erase(snapshot.begin(), snapshot.end() - kMaxLogEntries);
  }
  logs_ = std::move(snapshot);
  recompute();
}

void LogsModel::clearLogs() {
  app_.backend().clearRunLogs();
  logs_.clear();
  refreshLogs();
  app_.setNotice(QStringLiteral("日志已清空"), QStringLiteral("success"));
}

void LogsModel::selectFilter(const QString& label) {
  const auto at = options_.labels.indexOf(label);
  if (at < 0) return;
  filter_ = label;
  filterId_ = options_.clientIds[at];
  emit filterChanged();
  recompute();
  emit filterReset();
}

void LogsModel::clientsChanged() {
  LogOptions fresh = logOptions(app_.clients()->clients());
  const bool labelsChanged = fresh.labels != options_.labels;
  options_ = std::move(fresh);
  if (!options_.labels.contains(filter_)) {
    filter_ = kAllLogs;
    filterId_.clear();
    emit filterChanged();
  } else if (labelsChanged) {
    emit filterChanged();
  }
  recompute();
}

void LogsModel::recompute() {
  std::vector<ConnectionLog> next =
      filteredLogs(logs_, app_.clients()->clients(), filterId_.toStdString());
  // The run log only grows between refreshes, or is cleared: when the old rows are a prefix of
  // the new ones, append the rest so the list keeps its place; otherwise start over.
  const bool grows =
      next.size() >= visible_.size() &&
      std::equal(visible_.begin(), visible_.end(), next.begin(),
                 [](const ConnectionLog& a, const ConnectionLog& b) {
                   return a.Timestamp == b.Timestamp && a.Message == b.Message && a.Type == b.Type;
                 });
  const int before = count();
  if (grows) {
    if (next.size() > visible_.size()) {
      beginInsertRows({}, before, static_cast<int>(next.size()) - 1);
      visible_ = std::move(next);
      endInsertRows();
    }
  } else {
    beginResetModel();
    visible_ = std::move(next);
    endResetModel();
  }
  if (count() != before) emit countChanged();
}

}  // namespace vex

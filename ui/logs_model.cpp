// The logs page's filter and list.
#include "ui/logs_model.hpp"

#include "ui/app_state.hpp"
#include "ui/clients_model.hpp"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>

namespace vex {
namespace {

// Turns a snapshot of the run log into the rows of the logs page and acts on them. logs_ holds the
// newest entries; recompute() sifts them by profile, level and search into visible_, which the
// roles, copying and exporting read. A changed filter, level or search is therefore stored first
// and recompute() called after it. selected_ and anchor_ are row numbers in visible_, so they hold
// only while rows are appended at the end.
QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

bool sameEntry(const ConnectionLog& a, const ConnectionLog& b) {
  return a.Timestamp == b.Timestamp && a.Message == b.Message && a.Type == b.Type;
}

}  // namespace

LogsModel::LogsModel(AppState& app) : app_(app) {
  options_.labels << allLogsLabel();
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
      return lineOf(entry);
    case RichLineRole:
      return highlightedLine(lineOf(entry), search_);
    case SelectedRole:
      return selected_.contains(index.row());
    default:
      return {};
  }
}

QHash<int, QByteArray> LogsModel::roleNames() const {
  return {{TimestampRole, "timestamp"}, {MessageRole, "message"},   {TypeRole, "type"},
          {LineRole, "line"},           {RichLineRole, "richLine"}, {SelectedRole, "selected"}};
}

void LogsModel::refreshLogs() {
  std::vector<ConnectionLog> snapshot = app_.backend().runLogSnapshot();
  if (snapshot.size() > static_cast<std::size_t>(kMaxLogEntries)) {
    // The oldest entries are at the front, so cutting there keeps the latest kMaxLogEntries.
    snapshot.erase(snapshot.begin(), snapshot.end() - kMaxLogEntries);
  }
  logs_ = std::move(snapshot);
  recompute();
}

void LogsModel::clearLogs() {
  closeClearScope();
  app_.backend().clearRunLogs();
  logs_.clear();
  refreshLogs();
  app_.setNotice(tr("日志已清空"), QStringLiteral("success"));
}

void LogsModel::selectFilter(const QString& label) {
  const auto at = options_.labels.indexOf(label);
  if (at < 0) return;
  filter_ = label;
  filterId_ = options_.clientIds[at];
  emit filterChanged();
  recompute();
  // Sent after recompute(), so a listener already finds the new rows.
  emit filterReset();
}

void LogsModel::clientsChanged() {
  LogOptions fresh = logOptions(app_.clients()->clients());
  const bool labelsChanged = fresh.labels != options_.labels;
  options_ = std::move(fresh);
  // The choice is matched by label, so removing or renaming the chosen profile falls back to all
  // logs.
  if (!options_.labels.contains(filter_)) {
    filter_ = allLogsLabel();
    filterId_.clear();
    emit filterChanged();
  } else if (labelsChanged) {
    emit filterChanged();
  }
  // Needed even with unchanged labels: a profile that starts or stops can change whether an
  // address counts as a term.
  recompute();
}

void LogsModel::retranslate() {
  if (filterId_.isEmpty()) filter_ = allLogsLabel();
  clientsChanged();
  emit textsChanged();
}

void LogsModel::recompute() {
  const std::vector<ConnectionLog> byProfile =
      filteredLogs(logs_, app_.clients()->clients(), filterId_.toStdString());
  const LogLevel shown = levelAt(levelIndex_);
  std::vector<ConnectionLog> next;
  for (const ConnectionLog& entry : byProfile) {
    // Levels run from error down to debug, so "<=" keeps the chosen level and the more severe
    // ones.
    if (levelOf(entry) <= shown && matchesSearch(lineOf(entry), search_)) next.push_back(entry);
  }
  // The run log only grows between refreshes, or is cleared: when the old rows are a prefix of
  // the new ones, append the rest so the list keeps its place (and its selection); otherwise
  // start over.
  const bool grows = next.size() >= visible_.size() &&
                     std::equal(visible_.begin(), visible_.end(), next.begin(), sameEntry);
  const int before = count();
  if (grows) {
    if (next.size() > visible_.size()) {
      // With 3 old rows and 5 new ones this announces rows 3 to 4. Equal sizes announce nothing,
      // as the rows are the same.
      beginInsertRows({}, before, static_cast<int>(next.size()) - 1);
      visible_ = std::move(next);
      endInsertRows();
    }
  } else {
    beginResetModel();
    visible_ = std::move(next);
    // The row numbers would point at other entries after a reset.
    selected_.clear();
    anchor_ = -1;
    endResetModel();
    emit selectionChanged();
  }
  if (count() != before) emit countChanged();
}

void LogsModel::setSearch(const QString& search) {
  if (search == search_) return;
  search_ = search;
  emit queryChanged();
  recompute();
  // Rows that stayed show the new marks.
  if (count() > 0) emit dataChanged(index(0), index(count() - 1), {RichLineRole});
}

void LogsModel::selectLevel(int index) {
  // levelAt() reads an unknown position as "show everything", so a bad index is stopped here.
  if (index == levelIndex_ || index < 0 || index >= levelLabels().size()) return;
  levelIndex_ = index;
  emit queryChanged();
  recompute();
}

void LogsModel::setSelection(std::set<int> rows) {
  std::set<int> changed;
  // Finds the rows that differ, so only these are redrawn: going from {1,2,3} to {2,3,4} touches 1
  // and 4.
  std::set_symmetric_difference(rows.begin(), rows.end(), selected_.begin(), selected_.end(),
                                std::inserter(changed, changed.end()));
  selected_ = std::move(rows);
  for (int row : changed) emit dataChanged(index(row), index(row), {SelectedRole});
  if (!changed.empty()) emit selectionChanged();
}

void LogsModel::selectRow(int row, int modifiers) {
  if (row < 0 || row >= count()) return;
  // Shift replaces the selection with the range and leaves the anchor alone: with the anchor at 5,
  // row 2 selects 2 to 5, and then row 7 selects 5 to 7. Without a usable anchor it falls through
  // to the clicks below.
  if ((modifiers & Qt::ShiftModifier) && anchor_ >= 0 && anchor_ < count()) {
    std::set<int> range;
    for (int r = std::min(anchor_, row); r <= std::max(anchor_, row); ++r) range.insert(r);
    setSelection(std::move(range));
    return;
  }
  std::set<int> rows;
  if (modifiers & Qt::ControlModifier) {
    rows = selected_;
    // erase() returns 0 for a row that was not selected, so Ctrl toggles the row.
    if (!rows.erase(row)) rows.insert(row);
  } else {
    rows = {row};
  }
  anchor_ = row;
  setSelection(std::move(rows));
}

QString LogsModel::selectedText() const {
  QString text;
  // The set is sorted, so lines come out from top to bottom whatever the order of the clicks.
  for (int row : selected_) text += lineOf(visible_[static_cast<std::size_t>(row)]) + '\n';
  return text;
}

void LogsModel::copySelection() {
  if (selected_.empty()) return;
  QGuiApplication::clipboard()->setText(selectedText());
  app_.setNotice(tr("已复制 %n 行", "", selectedCount()), QStringLiteral("success"));
}

void LogsModel::exportTo(const QUrl& file) {
  const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
  QFile out(path);
  // flush() brings out write errors still held back by buffering before success is reported.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
      out.write(exportText(visible_).toUtf8()) < 0 || !out.flush()) {
    app_.setNotice(tr("导出日志失败: ") + out.errorString(), QStringLiteral("error"));
    return;
  }
  app_.setNotice(tr("日志已导出到 %1").arg(path), QStringLiteral("success"));
}

// With a profile filter on, nothing is cleared yet: the open scope leaves the choice between
// clearLogs() and clearFilteredProfile(), and both close it.
void LogsModel::requestClear() {
  if (filterId_.isEmpty()) {
    clearLogs();
    return;
  }
  clearScopeOpen_ = true;
  emit clearScopeChanged();
}

void LogsModel::closeClearScope() {
  if (!clearScopeOpen_) return;
  clearScopeOpen_ = false;
  emit clearScopeChanged();
}

void LogsModel::clearFilteredProfile() {
  closeClearScope();
  // The filter may have fallen back to all logs while the choice was open; then nothing is
  // removed.
  if (filterId_.isEmpty()) return;
  const std::vector<std::string> terms =
      profileTerms(app_.clients()->clients(), filterId_.toStdString());
  // Uses the terms of the profile filter alone, so entries hidden by the level or the search are
  // removed as well.
  app_.backend().removeRunEntries(
      [&terms](const ConnectionLog& entry) { return holdsAnyTerm(entry, terms); });
  refreshLogs();
  app_.setNotice(tr("已清空 %1 的日志").arg(filter_), QStringLiteral("success"));
}

}  // namespace vex

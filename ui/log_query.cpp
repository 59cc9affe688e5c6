// The logs page's filtering, search, levels and export text.
#include "ui/log_query.hpp"

#include "app/log_text.hpp"

#include <QCoreApplication>

#include <algorithm>

namespace vex {
namespace {

// Stateless helpers that turn run log entries into what the logs page lists, marks and exports. A
// profile id becomes a set of terms, and an entry belongs to the profile when its message holds
// one of them. Filter options and levels are chosen by position, so the order of those lists
// matters to callers.
QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// Readable on both themes: dark text on a light marker.
constexpr const char* kMarkOpen = "<span style=\"background-color:#ffd54f;color:#000000\">";

}  // namespace

LogOptions logOptions(const std::vector<ShortClient>& clients) {
  LogOptions options;
  options.labels << allLogsLabel();
  options.clientIds << QString();
  // Both lists grow together: the label at a position belongs to the id at the same position, and
  // the empty id at 0 stands for no filter.
  for (const ShortClient& client : clients) {
    const std::string id = clientIdOf(client);
    const QString tag = qs(profileTag(id));
    const QString name = qs(client.Name).trimmed();
    options.labels << (name.isEmpty() ? tag : name + QStringLiteral("-") + tag);
    options.clientIds << qs(id);
  }
  return options;
}

std::vector<std::string> profileTerms(const std::vector<ShortClient>& clients,
                                      const std::string& clientId) {
  // The tag needs no lookup, so an id that is not among the clients still filters by it.
  std::vector<std::string> terms{profileTag(clientId)};
  auto profile = std::find_if(clients.begin(), clients.end(),
                              [&](const ShortClient& c) { return clientIdOf(c) == clientId; });
  if (profile != clients.end()) {
    const auto sharing = std::count_if(clients.begin(), clients.end(), [&](const ShortClient& c) {
      return c.Addr == profile->Addr && c.Status != "stopped";
    });
    // The profile counts itself when it is not stopped. Two running profiles on one address give
    // 2, and the address is left out because it would pull in the other's entries; one running and
    // one stopped give 1, and both keep it.
    if (sharing <= 1) terms.push_back(profile->Addr);
  }
  return terms;
}

bool holdsAnyTerm(const ConnectionLog& entry, const std::vector<std::string>& terms) {
  return std::any_of(terms.begin(), terms.end(), [&](const std::string& term) {
    // find() reports an empty term at position 0 of every message, which would let all entries
    // through.
    return !term.empty() && entry.Message.find(term) != std::string::npos;
  });
}

std::vector<ConnectionLog> filteredLogs(const std::vector<ConnectionLog>& logs,
                                        const std::vector<ShortClient>& clients,
                                        const std::string& clientId) {
  if (clientId.empty()) return logs;
  const std::vector<std::string> terms = profileTerms(clients, clientId);
  std::vector<ConnectionLog> out;
  std::copy_if(logs.begin(), logs.end(), std::back_inserter(out),
               [&](const ConnectionLog& entry) { return holdsAnyTerm(entry, terms); });
  return out;
}

LogLevel levelOf(const ConnectionLog& entry) {
  if (entry.Type == "error") return LogLevel::error;
  if (entry.Type == "warning") return LogLevel::warning;
  // Looked at after the type, so an error starting with "[D] " stays an error.
  if (entry.Message.starts_with("[D] ")) return LogLevel::debug;
  return LogLevel::info;
}

QString allLogsLabel() {
  return QCoreApplication::translate("LogQuery", "全部日志");
}

QStringList levelLabels() {
  return {QCoreApplication::translate("LogQuery", "全部级别"),
          QCoreApplication::translate("LogQuery", "信息及以上"),
          QCoreApplication::translate("LogQuery", "警告及以上"),
          QCoreApplication::translate("LogQuery", "仅错误")};
}

// The position is one in levelLabels(). Position 2 gives warning, which lets error and warning
// through; 0 and unknown positions give debug, the last level, which lets everything through.
LogLevel levelAt(int index) {
  switch (index) {
    case 1:
      return LogLevel::info;
    case 2:
      return LogLevel::warning;
    case 3:
      return LogLevel::error;
    default:
      return LogLevel::debug;
  }
}

QString lineOf(const ConnectionLog& entry) {
  return qs(entry.Timestamp + "  " + entry.Message);
}

bool matchesSearch(const QString& line, const QString& search) {
  return search.isEmpty() || line.contains(search, Qt::CaseInsensitive);
}

QString highlightedLine(const QString& line, const QString& search) {
  QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
  qsizetype from = 0;
  // An empty search would be found at `from` again and again without moving on, so it skips the
  // loop.
  while (!search.isEmpty()) {
    const qsizetype at = line.indexOf(search, from, Qt::CaseInsensitive);
    if (at < 0) break;
    // Searching the raw line and escaping each piece afterwards keeps a search for "amp" from
    // matching inside an escaped "&".
    html += line.mid(from, at - from).toHtmlEscaped();
    html += QLatin1String(kMarkOpen) + line.mid(at, search.size()).toHtmlEscaped() +
            QStringLiteral("</span>");
    // Goes on after the match, so matches never overlap: "aa" in "aaa" marks the first two
    // letters.
    from = at + search.size();
  }
  html += line.mid(from).toHtmlEscaped() + QStringLiteral("</span>");
  return html;
}

QString exportText(const std::vector<ConnectionLog>& entries) {
  QString text;
  for (const ConnectionLog& entry : entries) text += lineOf(entry) + QLatin1Char('\n');
  return text;
}

}  // namespace vex

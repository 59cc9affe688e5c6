// What the logs page shows of the run log: the profile filter's options and terms, the level
// of an entry, the search that narrows and highlights, and the text an export writes.
#pragma once

#include "app/connection_log.hpp"
#include "app/short_client.hpp"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace vex {

struct LogOptions {
  QStringList labels;
  QStringList clientIds;
};

// The filter's options: "全部日志" first, then one per profile: its trimmed name, "-" and its
// profile tag, or the tag alone for a blank name. Never the verify key.
LogOptions logOptions(const std::vector<ShortClient>& clients);

// The terms an entry of the profile `clientId` holds: its tag, and its address while at most
// one running profile uses that address.
std::vector<std::string> profileTerms(const std::vector<ShortClient>& clients,
                                      const std::string& clientId);
bool holdsAnyTerm(const ConnectionLog& entry, const std::vector<std::string>& terms);

// The entries that pass the filter for `clientId` (empty: all), in order.
std::vector<ConnectionLog> filteredLogs(const std::vector<ConnectionLog>& logs,
                                        const std::vector<ShortClient>& clients,
                                        const std::string& clientId);

// Levels from the most to the least severe; a level filter shows its level and the ones above.
enum class LogLevel { error, warning, info, debug };
// Errors and warnings by type; among the rest, the session's and the facility's debug lines
// ("[D] ...") are debug.
LogLevel levelOf(const ConnectionLog& entry);
// The profile filter's first option, which shows every profile's entries.
QString allLogsLabel();
// The level filter's options, from showing everything to errors only.
QStringList levelLabels();
LogLevel levelAt(int index);

// The line a row shows: timestamp, two blanks, message.
QString lineOf(const ConnectionLog& entry);
// Case-insensitive; an empty search matches every line.
bool matchesSearch(const QString& line, const QString& search);
// The line as rich text with every match of `search` marked.
QString highlightedLine(const QString& line, const QString& search);

// The lines, one per entry, each ended by a line feed.
QString exportText(const std::vector<ConnectionLog>& entries);

}  // namespace vex

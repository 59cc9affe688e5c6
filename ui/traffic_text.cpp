// Traffic texts for the cards and the sidebar.
#include "ui/traffic_text.hpp"

#include <QCoreApplication>

namespace vex {
namespace {

// Turns traffic counters into the short lines the views show. Amounts go through formatBytes, and
// a rate is the same text with "/s" added. sumTraffic folds many clients into one snapshot for the
// sidebar functions, while a card's line comes from a single snapshot.
QString bytes(std::uint64_t n) {
  return QString::fromStdString(formatBytes(n));
}
QString rate(std::uint64_t n) {
  return bytes(n) + QStringLiteral("/s");
}
}  // namespace

QString streamsText(std::int64_t n) {
  const int count = static_cast<int>(n);
  return QCoreApplication::translate("TrafficText", "%n 个连接", "", count);
}

QString cardTrafficText(const TrafficSnapshot& t) {
  QString text = QStringLiteral("↓ %1 %2 · ↑ %3 %4 · %5")
                     .arg(bytes(t.bytesIn), rate(t.rateIn), bytes(t.bytesOut), rate(t.rateOut),
                          streamsText(t.openStreams));
  // A negative duration means there is none to show; zero still gets its suffix.
  if (t.connectedSeconds >= 0) {
    text += QStringLiteral(" · ") + QString::fromStdString(formatDuration(t.connectedSeconds));
  }
  return text;
}

TrafficSnapshot sumTraffic(const std::vector<ShortClient>& clients) {
  TrafficSnapshot sum;
  for (const ShortClient& c : clients) {
    // Counters left on a stopped client stay out; any other status counts, connected or not.
    if (c.Status == "stopped") continue;
    sum.bytesIn += c.Traffic.bytesIn;
    sum.bytesOut += c.Traffic.bytesOut;
    sum.rateIn += c.Traffic.rateIn;
    sum.rateOut += c.Traffic.rateOut;
    sum.openStreams += c.Traffic.openStreams;
  }
  return sum;
}

QString sidebarTotalsText(const TrafficSnapshot& sum) {
  return QStringLiteral("↓ %1 · ↑ %2").arg(bytes(sum.bytesIn), bytes(sum.bytesOut));
}

QString sidebarRatesText(const TrafficSnapshot& sum) {
  return QStringLiteral("%1 ↓ · %2 ↑").arg(rate(sum.rateIn), rate(sum.rateOut));
}

}  // namespace vex

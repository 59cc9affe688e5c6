// The traffic texts of the views: the compact line on a connected profile's card and the
// sidebar's sum over every running profile.
#pragma once

#include "app/short_client.hpp"

#include <QString>

#include <vector>

namespace vex {

// "↓ 1.5 KB 512 B/s · ↑ 20.0 MB 1.2 MB/s · 3 个连接 · 5m12s".
QString cardTrafficText(const TrafficSnapshot& traffic);

// Totals, rates and streams of every running profile added up; connectedSeconds stays -1.
TrafficSnapshot sumTraffic(const std::vector<ShortClient>& clients);

// The sidebar's lines: "↓ 1.5 KB · ↑ 20.0 MB", "512 B/s ↓ · 1.2 MB/s ↑" and "3 个连接".
QString sidebarTotalsText(const TrafficSnapshot& sum);
QString sidebarRatesText(const TrafficSnapshot& sum);
QString streamsText(std::int64_t streams);

}  // namespace vex

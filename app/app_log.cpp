// App-log records and their two outlets.
#include "app/app_log.hpp"

#include "app/json_text.hpp"
#include "app/local_time.hpp"

#include <array>
#include <cstdio>

namespace vex {
namespace {

std::string_view levelName(AppLevel level) {
  static constexpr std::array<std::string_view, 4> kNames = {"DEBUG", "INFO", "WARN", "ERROR"};
  // The enum's value is the index, so the names have to stay in the order AppLevel declares its
  // levels: AppLevel::Warn is 2 and gives "WARN". There is no bounds check, so a new level needs
  // its name here too.
  return kNames[static_cast<std::size_t>(level)];
}

}  // namespace

void LogAttr::appendTo(std::string& record) const {
  // The comma can be written unconditionally because encodeAppRecord has put "msg" in the record
  // before any attribute.
  record += ',';
  appendJsonString(record, key_);
  record += ':';
  if (const auto* text = std::get_if<std::string>(&value_)) {
    appendJsonString(record, *text);
  } else {
    record += std::get<bool>(value_) ? "true" : "false";
  }
}

std::string encodeAppRecord(std::chrono::system_clock::time_point when, AppLevel level,
                            std::string_view msg, std::span<const LogAttr> attrs) {
  std::string record = "{\"time\":";
  appendJsonString(record, rfc3339Millis(when));
  record += ",\"level\":";
  appendJsonString(record, levelName(level));
  record += ",\"msg\":";
  appendJsonString(record, msg);
  for (const LogAttr& attr : attrs) attr.appendTo(record);
  record += "}\n";
  return record;
}

void AppLogger::setFile(std::unique_ptr<rotatingFileWriter> file) {
  const std::lock_guard lock(mu_);
  // Taking mu_ lets a record in progress finish with the old writer, which is destroyed by this
  // assignment.
  file_ = std::move(file);
}

void AppLogger::write(AppLevel level, std::string_view msg, std::span<const LogAttr> attrs) {
  // The clock is read and the record built before mu_ is taken, so the lock spans just the two
  // writes.
  const std::string record = encodeAppRecord(clock_(), level, msg, attrs);
  const std::lock_guard lock(mu_);
  if (file_) file_->Write(record);
  std::fwrite(record.data(), 1, record.size(), stderr);
}

AppLogger& appLog() {
  // Never destroyed: tasks may still log while the process exits.
  static auto* const logger = new AppLogger;
  return *logger;
}

}  // namespace vex

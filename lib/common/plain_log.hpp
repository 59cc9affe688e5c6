// The plain process-wide logger: one line per call, made of the message and its values
// separated by single spaces. Its lines go to one replaceable sink, so that the layer that
// owns the application's logs can take them over; until then they go to standard error
// behind a date-time prefix.
#pragma once

#include "common/format.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace vex::plainlog {

// Receives each finished line, without a line feed. It may be called from any thread, one
// call at a time.
using Sink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty function restores the default (standard error).
void SetSink(Sink sink);

// Writes one finished line to the sink.
void WriteLine(std::string_view line);

// The message and each value in its default text form (%v), separated by single spaces.
template <class... Values>
std::string Line(std::string_view message, const Values&... values) {
  std::string line(message);
  ((line += ' ', line += Format("%v", values)), ...);
  return line;
}

template <class... Values>
void Println(std::string_view message, const Values&... values) {
  WriteLine(Line(message, values...));
}

}  // namespace vex::plainlog

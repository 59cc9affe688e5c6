// The plain process-wide logger's line format and its replaceable sink.
#include "common/plain_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vex::plainlog {
namespace {

TEST(PlainLog, JoinsTheMessageAndItsValuesWithSingleSpaces) {
  EXPECT_EQ(Line("close mux"), "close mux");
  EXPECT_EQ(Line("mux: ping time out, checktime", 61u, "threshold", 60u),
            "mux: ping time out, checktime 61 threshold 60");
  // An error value is written as its message text alone.
  EXPECT_EQ(Line("mux: Pack err", Error(errc::closed)),
            "mux: Pack err use of closed network connection");
  // Floating-point values appear without padding zeros: 0.5, not 0.500000.
  EXPECT_EQ(Line("window too large, calculated:", 5, "limit:", 4, 0.5, 1.25),
            "window too large, calculated: 5 limit: 4 0.5 1.25");
}

TEST(PlainLog, SendsEachLineToTheSinkInPlace) {
  std::vector<std::string> lines;
  // The sink gets a view, so it copies the text into a string. It also refers to `lines`, so it
  // must be replaced before `lines` goes out of scope.
  SetSink([&](std::string_view line) { lines.emplace_back(line); });
  Println("one", 1);
  Println("two");
  // An empty sink ends the capture, so the third line must not reach `lines`.
  SetSink({});
  Println("to standard error");
  EXPECT_EQ(lines, (std::vector<std::string>{"one 1", "two"}));
}

}  // namespace
}  // namespace vex::plainlog

// Standard Base64 decoding: padding, line breaks, and the offset named for bad input.
#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

TEST(Base64Test, DecodesPaddedTextAndSkipsLineBreaks) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"YWJjZGVm", "abcdef"},
      {"YWJj\nZGVm", "abcdef"},
      {"\r\nYW\nJj\r\n", "abc"},
      {"YQ=\n=", "a"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& [text, plain] : cases) {
    auto decoded = DecodeBase64(text);
    ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error().message();
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain) << text;
  }
}

TEST(Base64Test, NamesTheOffsetOfTheFirstBadByte) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"YW-j", 2},                    // URL-safe alphabet
      {"YW_j", 2},     {"YW Jj", 2},  // blanks are not skipped
      {"YWJ", 0},                     // missing padding: the cut quantum
      {"YWJjYQ", 4},   {"YQ=", 3},    // one "=" where two belong
      {"Y===", 1},                    // padding too early
      {"YQ==YQ==", 4},                // bytes after the padding
  };
  for (const auto& [text, offset] : cases) {
    auto decoded = DecodeBase64(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error().message(),
              "illegal base64 data at input byte " + std::to_string(offset))
        << text;
  }
}

}  // namespace
}  // namespace vex

// MD5 texts against RFC 1321's test suite and the digests the bridge exchange relies on.
#include "common/md5.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

TEST(Md5Test, MatchesKnownDigests) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : cases) EXPECT_EQ(Md5(text), digest) << text;
}

TEST(Md5Test, TextIsThirtyTwoLowerCaseHexCharacters) {
  const std::string digest = Md5(std::string("\0\xff binary", 9));
  ASSERT_EQ(digest.size(), 32u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace vex

// Masked verify keys never reveal more than the first two characters.
#include "common/masked_key.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

TEST(MaskedKeyTest, ShowsTwoCharactersThenTheMask) {
  const std::pair<std::string, std::string> cases[] = {
      {"abcdef", "ab******"}, {"abc", "ab******"},       {"ab", "******"}, {"a", "******"},
      {"", "******"},         {"密钥abc", "密钥******"},  // characters, not bytes
      {"密钥", "******"},
  };
  for (const auto& [key, masked] : cases) EXPECT_EQ(MaskedKey(key), masked) << key;
}

}  // namespace
}  // namespace vex

// Word lists and length prefixes.
#include "conn/framing.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

Bytes textBytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

TEST(WordListTest, EveryItemIsFollowedByTheSeparator) {
  const std::string two[] = {"a", "b"};
  EXPECT_EQ(GetWriteStr(two), textBytes("a*#*b*#*"));
  EXPECT_TRUE(GetWriteStr({}).empty());
  // A list holding one empty item still yields a separator, so it stays distinct from the empty
  // list, which yields no bytes.
  const std::string one[] = {""};
  EXPECT_EQ(GetWriteStr(one), textBytes("*#*"));
}

TEST(LenBytesTest, PrefixIsTheLittleEndianCount) {
  auto empty = GetLenBytes({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, (Bytes{0, 0, 0, 0}));

  // 0x010203 is 66051 bytes: its three low bytes differ, so a swapped byte order would show in the
  // prefix 03 02 01 00.
  const Bytes big(0x010203, 'z');
  auto framed = GetLenBytes(big);
  ASSERT_TRUE(framed.ok());
  ASSERT_EQ(framed->size(), big.size() + 4);
  EXPECT_EQ(Bytes(framed->begin(), framed->begin() + 4), (Bytes{0x03, 0x02, 0x01, 0x00}));
}

}  // namespace
}  // namespace vex

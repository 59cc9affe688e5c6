// Decoding Link records: ordinary JSON rules, and one odd field never discarding a record.
#include "conn/link.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

// Passes JSON text to DecodeLink and checks the optional record it returns. A body that is not a
// well-formed JSON object gives no record, while an unusable field inside an object only keeps its
// zero value. Option.Timeout is in nanoseconds, so 3000000000 comes back from dialTimeout() as
// three seconds.
TEST(LinkTest, DecodesEveryField) {
  auto link = DecodeLink(R"({"ConnType":"tcp","Host":"10.0.0.2:22","Crypt":true,"Compress":true,
      "LocalProxy":true,"RemoteAddr":"1.2.3.4:5678","ProtoVersion":"V2",
      "Option":{"Timeout":3000000000}})");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->ConnType, "tcp");
  EXPECT_EQ(link->Host, "10.0.0.2:22");
  EXPECT_TRUE(link->Crypt);
  EXPECT_TRUE(link->Compress);
  EXPECT_TRUE(link->LocalProxy);
  EXPECT_EQ(link->RemoteAddr, "1.2.3.4:5678");
  EXPECT_EQ(link->ProtoVersion, "V2");
  EXPECT_EQ(link->dialTimeout(), std::chrono::seconds(3));
}

TEST(LinkTest, MissingOptionMeansNoDialLimit) {
  auto link = DecodeLink(R"({"ConnType":"udp5","Host":"53"})");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->dialTimeout().count(), 0);
  EXPECT_FALSE(link->Crypt);
}

TEST(LinkTest, KeysMatchWithoutRegardToCaseTheLastOneWinning) {
  auto link = DecodeLink(R"({"host":"a:1","CONNTYPE":"http","option":{"timeout":7}})");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->Host, "a:1");
  EXPECT_EQ(link->ConnType, "http");
  // The nested key is matched the same way as the outer ones.
  EXPECT_EQ(link->Option.Timeout, 7);

  // The last key wins even though the earlier one has the exact spelling.
  auto later = DecodeLink(R"({"Host":"first:1","HOST":"second:2"})");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->Host, "second:2");
}

// Host is good in every body and must survive. Crypt takes neither a string nor a number, and
// Timeout neither a fraction nor a quoted number; 18446744073709551615 is 2^64 - 1, beyond a
// signed 64-bit integer. The key nobody knows is skipped.
TEST(LinkTest, AFieldOfTheWrongTypeStaysZeroAndTheRestDecodes) {
  const char* cases[] = {
      R"({"Host":"h:1","Crypt":"yes"})",
      R"({"Host":"h:1","Crypt":1})",
      R"({"Host":"h:1","Crypt":null})",
      R"({"Host":"h:1","ConnType":5})",
      R"({"Host":"h:1","Option":{"Timeout":1.5}})",
      R"({"Host":"h:1","Option":{"Timeout":"5"}})",
      R"({"Host":"h:1","Option":{"Timeout":18446744073709551615}})",
      R"({"Host":"h:1","Option":[1]})",
      R"({"Host":"h:1","Unknown":{"deep":[1,2]}})",
  };
  for (const char* body : cases) {
    auto link = DecodeLink(body);
    ASSERT_TRUE(link) << body;
    EXPECT_EQ(link->Host, "h:1") << body;
    EXPECT_FALSE(link->Crypt) << body;
    EXPECT_EQ(link->ConnType, "") << body;
    EXPECT_EQ(link->Option.Timeout, 0) << body;
  }
}

// "null" and "42" are valid JSON but not objects; "{" and the Host without a value are broken
// objects, from which no partial record may come.
TEST(LinkTest, BodiesThatAreNotAnObjectGiveNoRecord) {
  const char* cases[] = {"null", "", "{", "not json", "[1,2]", "\"text\"", "42", "{\"Host\":}"};
  for (const char* body : cases) EXPECT_FALSE(DecodeLink(body)) << body;
}

}  // namespace
}  // namespace vex

// The test server's Link encoding: what it writes is what the client's decoder reads, field
// for field, so every public port's settings reach the client.
#include "testserver/link_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vex::testserver {
namespace {

TEST(LinkJsonTest, EveryFieldSurvivesTheClientsDecoder) {
  Link link;
  link.ConnType = "udp5";
  link.Host = "[::1]:5353";
  link.Crypt = true;
  link.Compress = true;
  link.LocalProxy = true;
  link.RemoteAddr = "1.2.3.4:5678";
  link.ProtoVersion = "V2";
  link.Option.Timeout = 1'500'000'000;
  const auto decoded = DecodeLink(EncodeLink(link));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->ConnType, link.ConnType);
  EXPECT_EQ(decoded->Host, link.Host);
  EXPECT_TRUE(decoded->Crypt);
  EXPECT_TRUE(decoded->Compress);
  EXPECT_TRUE(decoded->LocalProxy);
  EXPECT_EQ(decoded->RemoteAddr, link.RemoteAddr);
  EXPECT_EQ(decoded->ProtoVersion, link.ProtoVersion);
  EXPECT_EQ(decoded->Option.Timeout, link.Option.Timeout);
}

TEST(LinkJsonTest, KeysAreTheFieldNamesAndTheTimeoutSitsUnderOption) {
  const auto record = nlohmann::json::parse(EncodeLink(Link{}));
  for (const char* key : {"ConnType", "Host", "Crypt", "Compress", "LocalProxy", "RemoteAddr",
                          "ProtoVersion", "Option"}) {
    EXPECT_TRUE(record.contains(key)) << key;
  }
  EXPECT_EQ(record.size(), 8u);
  EXPECT_EQ(record["Option"], nlohmann::json({{"Timeout", 0}}));
}

}  // namespace
}  // namespace vex::testserver

// An outside party whose HTTP request the relay and the target could frame differently: one
// whose final transfer coding is not chunked is answered 400, never forwarded, and its
// connection ends; soundly framed requests go through as before.
#include "integration/e2e/session.hpp"
#include "integration/e2e/targets.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <mutex>

namespace vex::e2e {
namespace {

using namespace std::chrono_literals;
using test::runTask;
namespace http = boost::beast::http;

// Both answers are compared byte for byte, and the size of this one, 40 bytes, also tells
// exchange() how much to read from a connection that stays open.
const std::string kServed = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kRefused =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 11\r\nConnection: close\r\n\r\nBad Request";

// Answers every request it can read with kServed and keeps the bodies it read.
class RecordingTarget {
 public:
  // The handler keeps `this`, so the object must stay where it was built for as long as the target
  // serves.
  RecordingTarget() : target_([this](StreamPtr stream) { return serve(stream); }) {}
  std::string address() const { return target_.address(); }
  // Returns a copy made under the lock, since a serving task may append while the test looks at
  // the result.
  std::vector<std::string> bodies() const {
    std::lock_guard lock(mu_);
    return bodies_;
  }

 private:
  asio::awaitable<void> serve(StreamPtr stream) {
    // Lives across the loop because a read may take in bytes of the following request; a buffer
    // per request would lose them.
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      auto [ec, n] =
          co_await http::async_read(*stream, buffer, request, asio::as_tuple(asio::use_awaitable));
      // Both the end of the connection and a request that can't be parsed end the loop; neither
      // leaves a body behind.
      if (ec) break;
      {
        // The lock has a scope of its own so that it isn't held across the co_await below. The
        // body is stored before the answer goes out, so a test that has read the answer can check
        // bodies() without waiting.
        std::lock_guard lock(mu_);
        bodies_.push_back(request.body());
      }
      if (co_await stream->Write(asio::buffer(kServed))) break;
    }
    stream->Close();
  }

  mutable std::mutex mu_;
  std::vector<std::string> bodies_;
  TcpTarget target_;  // last: its tasks use the members above
};

// Each field in `codingFields` brings its own line end; the extra "\r\n" added here is the empty
// line that closes the header.
std::string request(std::string_view codingFields, std::string_view body) {
  return "POST /upload HTTP/1.1\r\nHost: example.test\r\n" + std::string(codingFields) + "\r\n" +
         std::string(body);
}

class HttpCodingTest : public ::testing::Test {
 protected:
  // target_ is declared before session_, so its address is known here, and the session ends before
  // the target it relays to.
  HttpCodingTest() : session_(options(target_.address())) {}

  // Static, because it runs while the fixture's members are still being built.
  static testserver::ServerOptions options(std::string target) {
    testserver::ServerOptions options;
    options.publicPorts = {{.connType = "http", .target = std::move(target)}};
    return options;
  }

  // Sends each of `requests` in turn, reading `answerSizes[i]` bytes after it, and then,
  // when `toEnd`, everything until the connection ends.
  std::string exchange(const std::vector<std::string>& requests,
                       const std::vector<std::size_t>& answerSizes, bool toEnd) {
    return runTask([&]() -> asio::awaitable<std::string> {
      auto outside = co_await dialOutside(session_.publicAddress());
      // This text matches neither expected answer, so a failed dial shows up in the test's
      // comparison.
      if (!outside) co_return "no connection";
      std::string answers;
      for (std::size_t i = 0; i < requests.size(); ++i) {
        if (co_await outside.value()->Write(asio::buffer(requests[i]))) break;
        if (i >= answerSizes.size()) break;
        // A size of 0 reads nothing here and leaves the whole answer to the read at the end.
        Bytes answer(answerSizes[i]);
        auto read = co_await ReadFull(*outside.value(), asio::buffer(answer));
        // Takes just the bytes that arrived, so a connection that ended early gives a short
        // answer, not one padded with zeros.
        answers.append(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(read.n));
      }
      Bytes rest;
      // Returns only when the other side ends the connection, so using it also checks that a
      // refusal closes it. After a forwarded request the connection stays open and this would wait
      // on.
      if (toEnd) rest = co_await readToEnd(*outside.value());
      outside.value()->Close();
      co_return answers + std::string(rest.begin(), rest.end());
    });
  }

  RecordingTarget target_;
  Session session_;
};

// Each case uses a connection of its own and the same body, so the header fields alone decide the
// outcome.
TEST_F(HttpCodingTest, OnlyARequestWhoseFinalCodingIsChunkedIsForwarded) {
  struct Case {
    const char* name;
    std::string fields;
    bool forwarded;
  };
  // One chunk of two bytes and then the final empty chunk. The target's parser undoes the chunking
  // and no other coding, so "hi" is recorded for "gzip, chunked" as well.
  const std::string chunkedHi = "2\r\nhi\r\n0\r\n\r\n";
  const std::vector<Case> cases = {
      {"chunked", "Transfer-Encoding: chunked\r\n", true},
      {"chunked after another coding", "Transfer-Encoding: gzip, chunked\r\n", true},
      {"a coding after chunked", "Transfer-Encoding: chunked, identity\r\n", false},
      {"no chunked at all", "Transfer-Encoding: identity\r\n", false},
      {"chunked twice", "Transfer-Encoding: chunked, chunked\r\n", false},
      {"a second field after chunked",
       "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", false},
      {"an empty coding list", "Transfer-Encoding: \r\n", false},
      {"chunked after a length", "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", false},
  };
  ASSERT_TRUE(session_.waitConnected()) << session_.log().dump();
  std::size_t forwarded = 0;
  for (const auto& c : cases) {
    // A forwarded case reads exactly the 40 bytes of kServed and leaves; a refused one reads
    // nothing by size and then everything up to the end.
    const std::string answers =
        exchange({request(c.fields, chunkedHi)}, {c.forwarded ? kServed.size() : 0}, !c.forwarded);
    if (c.forwarded) {
      ++forwarded;
      EXPECT_EQ(answers, kServed) << c.name;
      ASSERT_EQ(target_.bodies().size(), forwarded) << c.name;
      EXPECT_EQ(target_.bodies().back(), "hi") << c.name;
    } else {
      // The connection ends right after the 400; the target got nothing.
      EXPECT_EQ(answers, kRefused) << c.name;
      // The count must stand where the forwarded cases left it: the first two raise it to 2, and
      // the six refused ones keep it there.
      EXPECT_EQ(target_.bodies().size(), forwarded) << c.name;
    }
  }
  // A refusal ends the outside party's connection, not the client's session.
  EXPECT_TRUE(session_.client().IsConnected());
}

TEST_F(HttpCodingTest, ARefusalFollowsTheAnswersToTheRequestsBeforeIt) {
  ASSERT_TRUE(session_.waitConnected()) << session_.log().dump();
  const std::string sound = request("Content-Length: 2\r\n", "hi");
  // The body lacks its final chunk, so the expected 400 has to come from the header alone, without
  // waiting for the body to finish.
  const std::string unsound = request("Transfer-Encoding: chunked, identity\r\n", "2\r\nhi\r\n");
  // The first answer is read in full before the unsound request goes out; what follows up to the
  // end of the connection must be the refusal and nothing else.
  EXPECT_EQ(exchange({sound, unsound, sound}, {kServed.size()}, true), kServed + kRefused);
  // Just the sound request's body may have reached the target; the refused one carries the same
  // "hi" and would show as a second entry.
  EXPECT_EQ(target_.bodies(), std::vector<std::string>{"hi"});
  EXPECT_EQ(session_.log().count("warn", "http request refused with 400"), 1u)
      << session_.log().dump();
}

}  // namespace
}  // namespace vex::e2e

// HTTP through the whole tunnel: requests on one outside connection arrive at the target one
// by one with their headers and bodies, and the target's answers come back byte for byte.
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

// Two HTTP requests go through the tunnel in a single write to a target that parses them with
// Beast and answers with fixed raw bytes. The target records each request under a mutex before it
// answers, so once the outside reader holds both answers, both requests can be inspected. Each
// direction carries one Content-Length body and one chunked body. The test then checks the
// answers, the parsed requests and the client's trace lines.
struct SeenRequest {
  std::string method;
  std::string target;
  std::string host;
  std::string custom;  // the X-Custom header
  std::string body;
};

// The target's answers, written raw so that any change on the way back would show.
const std::string kAnswers[] = {
    "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nx-odd-Case:  kept \r\n\r\nfirst",
    "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nsecond\r\n0\r\n\r\n",
};

// Reads requests with Beast, records them, and answers each with the next of kAnswers.
class HttpTarget {
 public:
  // The handler captures this, so the object must stay where it is while connections are served.
  HttpTarget() : target_([this](StreamPtr stream) { return serve(stream); }) {}

  std::string address() const { return target_.address(); }
  // Returns a copy made under the lock, so the caller can read it while serve may still be
  // running.
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  asio::awaitable<void> serve(StreamPtr stream) {
    // One buffer serves both passes because a read may take in bytes beyond the current request.
    // With both requests sent together, a new buffer per pass could lose the start of the second.
    boost::beast::flat_buffer buffer;
    for (const std::string& answer : kAnswers) {
      // A new message each time keeps the first request's headers and body out of the second.
      http::request<http::string_body> request;
      auto [ec, n] =
          co_await http::async_read(*stream, buffer, request, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      {
        // The lock ends with this block, before the write suspends the coroutine, which might
        // resume on another thread.
        std::lock_guard lock(mu_);
        seen_.push_back({std::string(request.method_string()), std::string(request.target()),
                         std::string(request[http::field::host]), std::string(request["X-Custom"]),
                         request.body()});
      }
      if (co_await stream->Write(asio::buffer(answer))) break;
    }
    stream->Close();
  }

  mutable std::mutex mu_;
  std::vector<SeenRequest> seen_;
  TcpTarget target_;  // last: its tasks use the members above
};

TEST(HttpRelayTest, TwoRequestsOnOneConnectionArriveAsTwoAndTheAnswersComeBackUnchanged) {
  HttpTarget target;
  testserver::ServerOptions options;
  options.publicPorts = {{.connType = "http", .target = target.address()}};
  Session session(std::move(options));
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();

  // Nothing separates the requests except their own framing: PUT follows directly after the five
  // bytes of "hello". The second body comes as chunks of 5 and 3 bytes, "world" and "!!!", which
  // the target must see as the eight bytes "world!!!".
  const std::string requests =
      "POST /first?q=1 HTTP/1.1\r\nHost: example.test\r\nContent-Length: 5\r\n"
      "X-Custom: one\r\n\r\nhello"
      "PUT /second HTTP/1.1\r\nHost: example.test\r\nTransfer-Encoding: chunked\r\n"
      "X-Custom: two\r\nX-Forwarded-For:  9.8.7.6 \r\n\r\n5\r\nworld\r\n3\r\n!!!\r\n0\r\n\r\n";
  const std::string expected = kAnswers[0] + kAnswers[1];
  const Bytes answers = runTask([&]() -> asio::awaitable<Bytes> {
    auto outside = co_await dialOutside(session.publicAddress());
    if (!outside) co_return Bytes{};
    if (co_await outside.value()->Write(asio::buffer(requests))) co_return Bytes{};
    // Reads exactly the expected length, so the end of the connection is not needed. After a short
    // read the rest stays zero and the comparison fails.
    Bytes back(expected.size());
    co_await ReadFull(*outside.value(), asio::buffer(back));
    outside.value()->Close();
    co_return back;
  });
  EXPECT_EQ(std::string(answers.begin(), answers.end()), expected);

  const auto seen = target.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/first?q=1");
  EXPECT_EQ(seen[0].host, "example.test");
  EXPECT_EQ(seen[0].custom, "one");
  EXPECT_EQ(seen[0].body, "hello");
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].target, "/second");
  EXPECT_EQ(seen[1].custom, "two");
  EXPECT_EQ(seen[1].body, "world!!!");

  const auto lines = session.log().lines();
  std::vector<std::string> logged;
  for (const auto& line : lines) {
    if (line.level == "trace" && line.text.starts_with("http request")) logged.push_back(line.text);
  }
  // The first request has no X-Forwarded-For, so its line ends right after "remote address "; the
  // second shows the header's value without the spaces around it.
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "http request, method POST, host example.test, url /first, remote address ",
                        "http request, method PUT, host example.test, url /second, remote address "
                        "9.8.7.6",
                    }))
      << session.log().dump();
}

}  // namespace
}  // namespace vex::e2e

// The request half of the HTTP mode over in-memory streams: what reaches the target for a
// stream of requests, that every byte of it is counted, and that the relay ends when the
// outside party does.
#include "client/http_relay.hpp"

#include "support/pipe_stream.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace vex {
namespace {

using namespace std::chrono_literals;

// Forwards `requests` (followed by the end of the outside stream) and returns what the
// target received, which must be what was counted. A relay that does not end fails the test
// program (runTask's limit).
std::string forwarded(const std::string& requests) {
  auto [outside, relayIn] = test::PipeStream::Pair(engine().executor());
  auto [relayOut, target] = test::PipeStream::Pair(engine().executor());
  return test::runTask(
      [&, outside = outside, relayIn = relayIn, relayOut = relayOut,
       target = target]() -> asio::awaitable<std::string> {
        if (co_await outside->Write(asio::buffer(requests))) co_return "write failed";
        outside->CloseWrite();
        const SessionLog log(nullptr);
        std::atomic<std::uint64_t> counted{0};
        co_await ForwardHttpRequests(*relayIn, *relayOut, log, &counted);
        relayOut->CloseWrite();
        std::string received;
        std::array<char, 4096> buffer{};
        for (;;) {
          auto read = co_await target->Read(asio::buffer(buffer));
          if (read.err) break;
          received.append(buffer.data(), read.n);
        }
        EXPECT_EQ(counted.load(), received.size()) << "bytes counted";
        co_return received;
      },
      5s);
}

TEST(HttpForwardTest, RequestsReachTheTargetInOriginForm) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::string get = "GET /index.html?q=1 HTTP/1.1\r\nHost: example.com\r\n\r\n";
  const std::string post = "POST /up HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello";
  const std::vector<Case> cases = {
      // Requests without a body once made the relay spin for ever after the header.
      {"a request without a body", get, get},
      {"bodyless requests in a row", get + "HEAD /h HTTP/1.1\r\nHost: h\r\n\r\n" + get,
       get + "HEAD /h HTTP/1.1\r\nHost: h\r\n\r\n" + get},
      {"a body framed by its length", post, post},
      {"a bodyless request after one with a body", post + get, post + get},
      {"an absolute-form target",
       "GET http://example.com:8080/a/b HTTP/1.1\r\nUser-Agent: t\r\n\r\n",
       "GET /a/b HTTP/1.1\r\nUser-Agent: t\r\nHost: example.com:8080\r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(forwarded(c.in), c.out) << c.name;
  }
}

}  // namespace
}  // namespace vex

// HTTP relaying with Beast. Each request's header is parsed and written again in origin form;
// its body streams through in pieces (framed by its length or chunked, as it came), so a large
// upload is never held in memory.
#include "client/http_relay.hpp"

#include "client/http_framing.hpp"
#include "common/async/one_shot_event.hpp"
#include "common/engine.hpp"
#include "relay/copy_buffer.hpp"
#include "relay/get_conn.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <memory>

namespace vex {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

using Parser = http::request_parser<http::buffer_body>;
using Request = http::request<http::buffer_body>;

// Headers of any sane size are accepted; only a runaway header is refused.
constexpr std::uint32_t kHeaderLimit = 1 << 20;
constexpr std::size_t kBodyPiece = 16384;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// An absolute-form target ("http://host/path") becomes the origin form ("/path"), and its
// authority becomes the Host header when the request has none.
void toOriginForm(Request& request) {
  const std::string_view target = request.target();
  const auto scheme = target.find("://");
  if (target.empty() || target.front() == '/' || scheme == std::string_view::npos) return;
  const std::string_view rest = target.substr(scheme + 3);
  const auto slash = rest.find('/');
  const std::string authority(rest.substr(0, slash));
  const std::string path(slash == std::string_view::npos ? "/" : rest.substr(slash));
  if (request[http::field::host].empty()) request.set(http::field::host, authority);
  request.target(path);
}

std::string_view pathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// The task that copies the target's answers back, as the request side sees it.
struct AnswerCopy {
  OneShotEvent ended;
  std::atomic<bool> refusing{false};  // the request side will write a 400 and close
};

// Forwards one request whose header has been parsed: header first, then the body piece by
// piece as it arrives.
asio::awaitable<error_code> forwardRequest(Stream& from, beast::flat_buffer& buffer, Parser& parser,
                                           Stream& to, std::atomic<std::uint64_t>* counted) {
  Request& request = parser.get();
  http::serializer<true, http::buffer_body> serializer(request);
  auto [headerError, headerBytes] =
      co_await http::async_write_header(to, serializer, asio::as_tuple(asio::use_awaitable));
  if (headerError) co_return headerError;
  if (counted) counted->fetch_add(headerBytes, std::memory_order_relaxed);

  std::array<char, kBodyPiece> piece{};
  do {
    if (!parser.is_done()) {
      request.body().data = piece.data();
      request.body().size = piece.size();
      auto [readError, readBytes] =
          co_await http::async_read(from, buffer, parser, asio::as_tuple(asio::use_awaitable));
      if (readError && readError != http::error::need_buffer) co_return readError;
      request.body().size = piece.size() - request.body().size;
      request.body().data = piece.data();
      request.body().more = !parser.is_done();
    } else {
      // Nothing more will come: without `more` cleared the serializer would keep asking for
      // a body (need_buffer) that never arrives, and a request without a body would spin.
      request.body().data = nullptr;
      request.body().size = 0;
      request.body().more = false;
    }
    auto [writeError, written] =
        co_await http::async_write(to, serializer, asio::as_tuple(asio::use_awaitable));
    if (writeError && writeError != http::error::need_buffer) co_return writeError;
    if (counted) counted->fetch_add(written, std::memory_order_relaxed);
  } while (!parser.is_done() || !serializer.is_done());
  co_return error_code();
}

}  // namespace

asio::awaitable<void> relayHttp(StreamPtr stream, const Link& link, const SessionLog& log,
                                StreamGate& gate, StreamGate::Ticket& ticket,
                                std::shared_ptr<StreamCounters> counters) {
  auto target = co_await gate.Dial(ticket, "tcp", link.Host, link.dialTimeout());
  if (!target) {
    log.logWarn("connect to %s error %s", link.Host, target.error().message());
    stream->Close();
    co_return;
  }
  StreamPtr server = target.value();
  auto wrapped = co_await GetConn(stream, link.Crypt, link.Compress);
  if (!wrapped) {
    stream->Close();
    server->Close();
    co_return;
  }
  StreamPtr client = wrapped.value();

  auto answers = std::make_shared<AnswerCopy>();
  auto copyAnswers = [client, server, counters, answers]() -> asio::awaitable<void> {
    co_await CopyBuffer(*client, *server, counters ? &counters->out : nullptr);
    // A refusal closes the target to end this copy and then writes to the stream itself.
    if (!answers->refusing.load()) client->Close();
    server->Close();
    answers->ended.Fire();
  };
  const auto executor = co_await asio::this_coro::executor;
  spawnOn(executor, std::move(copyAnswers));

  if (co_await ForwardHttpRequests(*client, *server, log, counters ? &counters->in : nullptr) ==
      HttpForwardEnd::unsoundFraming) {
    // The stream takes one writer at a time, and the 400 must come after whatever the target
    // has answered: the copy of its answers ends before the 400 is written.
    answers->refusing.store(true);
    server->Close();
    co_await answers->ended.async_wait(asio::as_tuple(asio::use_awaitable));
    co_await client->Write(asio::buffer(kBadRequestAnswer));
  }
  client->Close();
  server->Close();
}

asio::awaitable<HttpForwardEnd> ForwardHttpRequests(Stream& client, Stream& server,
                                                    const SessionLog& log,
                                                    std::atomic<std::uint64_t>* counted) {
  beast::flat_buffer buffer;
  buffer.reserve(4096);
  for (;;) {
    Parser parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    auto [readError, headerBytes] = co_await http::async_read_header(
        client, buffer, parser, asio::as_tuple(asio::use_awaitable));
    // Beast refuses a second Transfer-Encoding field after one ending in chunked, and one
    // beside Content-Length: framings as unsound as those it lets through.
    const bool unsound = readError == http::error::bad_transfer_encoding ||
                         (!readError && !transferCodingIsSound(parser.get()));
    if (unsound) {
      log.logWarn("http request refused with 400: its Transfer-Encoding does not frame the body");
      co_return HttpForwardEnd::unsoundFraming;
    }
    if (readError) co_return HttpForwardEnd::ended;
    Request& request = parser.get();
    toOriginForm(request);
    const std::string remote(trimmed(request["X-Forwarded-For"]));
    log.logTrace("http request, method %s, host %s, url %s, remote address %s",
                 std::string(request.method_string()), std::string(request[http::field::host]),
                 std::string(pathOf(request.target())), remote);
    if (co_await forwardRequest(client, buffer, parser, server, counted)) {
      co_return HttpForwardEnd::ended;
    }
  }
}

}  // namespace vex

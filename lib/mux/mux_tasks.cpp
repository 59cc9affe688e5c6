// The session's tasks: the reader with its dispatch of frames, the writer, the accept task
// and the keep-alive pair.
#include "common/plain_log.hpp"
#include "mux/chunk_reader.hpp"
#include "mux/mux.hpp"
#include "mux/ping_time.hpp"
#include "mux/stream_errors.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string_view>

namespace vex::mux {
namespace {

std::span<const std::uint8_t> textBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Frames waiting together leave in one write of at most this many bytes.
constexpr std::size_t maxWriteBatch = 256 * 1024;
constexpr std::size_t maxBatchFrames = maxWriteBatch / segmentLimit + 1;

}  // namespace

asio::awaitable<void> Mux::readSession() {
  ChunkReader reader(*conn_);
  while (!IsClose()) {
    FramePtr frame = newFrame();
    bw.StartRead();
    auto [n, err] = co_await frame->UnPack(reader);
    if (err) {
      plainlog::Println("mux: read session unpack from connection err", err);
      Close();
      co_return;
    }
    bw.Add(n);
    if (frame->flag == flagPong) {
      PongPayload payload{frame->TakeContent(), frame->base.length};
      auto [ec] =
          co_await pingCh.async_give(std::move(payload), asio::as_tuple(asio::use_awaitable));
      (void)ec;  // refused only once the session is closed
      continue;
    }
    dispatch(std::move(frame));
  }
}

void Mux::dispatch(FramePtr frame) {
  switch (frame->flag) {
    case flagPing:
      sendInfo(flagPong, keepAliveId, frame->content());
      return;
    case flagOpen:
      newConnQueue.Push(conn::NewConn(frame->id, shared_from_this()));
      // A close that emptied the queue just before this push would leave the stream, and
      // the session it holds, in the queue for ever.
      if (IsClose()) {
        while (newConnQueue.TryPop()) {
        }
      }
      return;
    default:
      break;
  }
  auto stream = connMap_.Get(frame->id);
  if (!stream || stream->isClose.load()) return;
  switch (frame->flag) {
    case flagOpenOk:
      stream->connStatusOkCh.Fire();
      break;
    case flagOpenFail:
      stream->connStatusFailCh.Fire();
      break;
    case flagData:
    case flagDataPart:
      receiveData(*stream, *frame);
      break;
    case flagWindow:
      stream->Sending().SetSize(frame->window);
      break;
    case flagClose:
      stream->closingFlag.store(true);
      stream->Receiving().Stop();
      break;
    default:
      break;
  }
}

void Mux::receiveData(conn& stream, muxPackager& frame) {
  const std::uint16_t length = frame.base.length;
  auto err =
      stream.Receiving().Write(frame.TakeContent(), length, frame.flag == flagDataPart, frame.id);
  if (!err) return;
  plainlog::Println("mux: read session connection New msg err", err);
  stream.Close();
  if (err.code() != make_error_code(stream_errc::beyond_window)) return;
  // A peer that keeps to the windows never gets here; one that does it again and again is
  // not worth the session.
  if (++overrunStreams_ >= options_.windowOverrunStreams) {
    closeFor(plainlog::Line("mux: data beyond the advertised window on", overrunStreams_,
                            "streams, limit", options_.windowOverrunStreams,
                            "reached, closing the session"));
  }
}

// Frames that are already waiting when one is taken join it in a single gather write; the
// writer never waits for more to arrive, so nothing is held back, and each frame's header
// and content go to the connection from where they already are, so nothing is copied on
// the way (a TCP connection sends them with one system call; TLS copies into its records).
// The frames live until their write has ended, then go back to their pools.
asio::awaitable<void> Mux::writeSession() {
  std::vector<FramePtr> batch;
  std::vector<asio::const_buffer> pieces;
  batch.reserve(maxBatchFrames);
  pieces.reserve(2 * maxBatchFrames);
  for (;;) {
    if (IsClose()) co_return;
    FramePtr frame = co_await writeQueue.Pop();
    if (!frame || IsClose()) co_return;
    std::size_t bytes = 0;
    std::size_t footprint = 0;
    for (FramePtr next = std::move(frame); next; next = writeQueue.TryPop()) {
      footprint += frameFootprint(*next);
      const auto wire = next->PackInPlace();
      pieces.emplace_back(wire.header.data(), wire.header.size());
      if (!wire.content.empty()) pieces.emplace_back(wire.content.data(), wire.content.size());
      bytes += wire.header.size() + wire.content.size();
      batch.push_back(std::move(next));
      if (bytes >= maxWriteBatch || batch.size() >= maxBatchFrames) break;
    }
    auto err = co_await conn_->WriteGather(pieces);
    pieces.clear();
    batch.clear();
    written(footprint);
    if (err) {
      plainlog::Println("mux: Pack err", err);
      Close();
      co_return;
    }
  }
}

asio::awaitable<void> Mux::acceptSession() {
  for (;;) {
    auto stream = co_await newConnQueue.Pop();
    if (!stream || IsClose()) co_return;
    // An open for an id that is still in use breaks the peer's own rules: the stream
    // already there keeps the id, and the newcomer is dropped unanswered (closing it would
    // tell the peer to close the id, that is the stream that keeps it).
    if (!connMap_.Insert(stream->Id(), stream)) continue;
    if (IsClose()) {  // the close's sweep of the table may have run before the entry
      stream->Close();
      co_return;
    }
    auto [ec] = co_await newConnCh.async_give(stream, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      stream->Close();
      co_return;
    }
    sendInfo(flagOpenOk, stream->Id(), NoValue{});
  }
}

asio::awaitable<void> Mux::ping() {
  using asio::experimental::awaitable_operators::operator||;
  auto token = asio::as_tuple(asio::use_awaitable);
  const std::string first = FormatPingTime(WallClock::now());
  sendInfo(flagPing, keepAliveId, textBytes(first));
  asio::steady_timer ticker(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now();
  while (!IsClose()) {
    next += options_.pingInterval;
    ticker.expires_at(next);
    auto woken = co_await (ticker.async_wait(token) || closeChan.async_wait(token));
    if (woken.index() == 1 || IsClose()) co_return;
    const std::uint32_t checks = pingCheckTime.load();
    if (checks > pingCheckThreshold) {
      plainlog::Println("mux: ping time out, checktime", checks, "threshold", pingCheckThreshold);
      Close();
      co_return;
    }
    const std::string now = FormatPingTime(WallClock::now());
    sendInfo(flagPing, keepAliveId, textBytes(now));
    pingCheckTime.fetch_add(1);
  }
}

asio::awaitable<void> Mux::pong() {
  using asio::experimental::awaitable_operators::operator||;
  auto token = asio::as_tuple(asio::use_awaitable);
  while (!IsClose()) {
    auto woken = co_await (pingCh.async_take(token) || closeChan.async_wait(token));
    if (woken.index() == 1) co_return;
    auto [ec, payload] = std::get<0>(std::move(woken));
    if (ec) co_return;
    pingCheckTime.store(0);
    const std::string_view text(reinterpret_cast<const char*>(payload.buf.data()), payload.length);
    // A payload that is not a time gives no sample.
    if (auto sent = ParsePingTime(text)) {
      const double sample = std::chrono::duration<double>(WallClock::now() - *sent).count();
      if (sample > 0) latency.store(counter.Latency(sample));
    }
    contentBufferPool().Put(std::move(payload.buf));
  }
}

}  // namespace vex::mux

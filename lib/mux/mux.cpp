// The session: creation, the open handshake, Accept, sendInfo and the teardown.
#include "mux/mux.hpp"

#include "common/engine.hpp"
#include "common/plain_log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>

namespace vex::mux {
namespace {

// Builds a session, opens and accepts streams, queues outgoing frames and tears everything down.
// NewMux constructs the session and then starts its five tasks, which share the stream table, the
// queues and the closed flag. Outgoing frames pass through sendInfo, which charges their footprint
// to the budget; written gives the same footprint back, and a charge that fails closes the
// session. Close and closeFor both end in teardown, which markClosed lets run once.
std::uint32_t chooseThreshold(const std::string& connType, int threshold) {
  if (threshold > 0) return static_cast<std::uint32_t>(threshold);
  return connType == "kcp" ? 20 : 60;
}

}  // namespace

std::int32_t getId(std::atomic<std::int32_t>& counter, const connMap& table) {
  for (;;) {
    // At 2147473648 the distance is 9999, so the counter restarts and the next id is 1. The margin
    // leaves room for several threads to pass this check before they increment, without
    // overflowing the counter.
    if (std::numeric_limits<std::int32_t>::max() - counter.load() < 10000) counter.store(0);
    const std::int32_t candidate = counter.fetch_add(1) + 1;
    if (!table.Get(candidate)) return candidate;
  }
}

std::shared_ptr<Mux> Mux::NewMux(StreamPtr connection, std::string connType, int threshold,
                                 MuxOptions options) {
  const std::uint32_t chosen = chooseThreshold(connType, threshold);
  auto mux =
      std::make_shared<Mux>(Private{}, std::move(connection), std::move(connType), chosen, options);
  // Not done in the constructor, because shared_from_this needs a shared_ptr that already owns the
  // session.
  mux->start();
  return mux;
}

Mux::Mux(Private, StreamPtr connection, std::string type, std::uint32_t threshold,
         MuxOptions options)
    : budget_(options.memoryBudget),
      conn_(std::move(connection)),
      pingCheckThreshold(threshold),
      connType(std::move(type)),
      options_(options),
      executor_(options.executor ? options.executor : engine().executor()) {}

void Mux::start() {
  auto self = shared_from_this();
  auto acceptTask = [self]() { return self->acceptSession(); };
  auto readTask = [self]() { return self->readSession(); };
  auto pingTask = [self]() { return self->ping(); };
  auto pongTask = [self]() { return self->pong(); };
  auto writeTask = [self]() { return self->writeSession(); };
  spawnOn(executor_, std::move(acceptTask));
  spawnOn(executor_, std::move(readTask));
  spawnOn(executor_, std::move(pingTask));
  spawnOn(executor_, std::move(pongTask));
  spawnOn(executor_, std::move(writeTask));
}

void Mux::sendInfo(std::uint8_t flag, std::int32_t streamId, FrameValue value) {
  if (IsClose()) return;
  FramePtr frame = newFrame();
  frame->Set(flag, streamId, value);
  // Taken before the push, which moves the frame away.
  const std::size_t footprint = frameFootprint(*frame);
  if (!Charge(footprint, "the write queue")) return;
  // Counted before the push, since the writer may take the frame at once; subtracting first would
  // wrap the unsigned count and make the queue look full.
  writeQueued_.fetch_add(footprint);
  // A pong that a newer one replaced never leaves.
  if (FramePtr displaced = writeQueue.Push(std::move(frame))) written(frameFootprint(*displaced));
}

void Mux::written(std::size_t footprint) {
  Release(footprint);
  writeQueued_.fetch_sub(footprint);
  // With a 64 MiB budget, streams start waiting at 32 MiB queued and are woken below 16 MiB. The
  // exchange lets one thread do the waking, and a fresh event is in place before the old one
  // fires, so later waiters do not get a spent one.
  if (writersWaiting_.load() && writeQueueDrained() && writersWaiting_.exchange(false)) {
    drained_.exchange(std::make_shared<OneShotEvent>())->Fire();
  }
}

asio::awaitable<void> Mux::waitWriteQueue() {
  using asio::experimental::awaitable_operators::operator||;
  auto token = asio::as_tuple(asio::use_awaitable);
  for (;;) {
    // The event is taken before the look, so a drain after the look fires this one.
    const auto drained = drained_.load();
    // Raised before the look as well: a drain that comes after the look then sees the flag and
    // fires the event.
    writersWaiting_.store(true);
    if (writeQueueDrained() || IsClose()) co_return;
    co_await (drained->async_wait(token) || closeChan.async_wait(token));
  }
}

bool Mux::Charge(std::size_t bytes, std::string_view holder) {
  if (budget_.TryCharge(bytes)) return true;
  closeFor(plainlog::Line("mux: memory budget of", budget_.Limit(), "bytes exceeded by") + ' ' +
           std::string(holder) + ", closing the session");
  return false;
}

asio::awaitable<Result<std::shared_ptr<conn>>> Mux::NewConn() {
  using asio::experimental::awaitable_operators::operator||;
  if (IsClose()) co_return Error::Message("the mux has closed");
  // The peer may take a free id between the choice and the entry: choose again.
  std::int32_t streamId = 0;
  std::shared_ptr<conn> stream;
  do {
    streamId = getId(id, connMap_);
    stream = conn::NewConn(streamId, shared_from_this());
  } while (!connMap_.Insert(streamId, stream));
  // The stream is in the table before the open frame is queued, so it can be found by its id when
  // the answer comes.
  sendInfo(flagOpen, streamId, NoValue{});

  auto token = asio::as_tuple(asio::use_awaitable);
  asio::steady_timer limit(co_await asio::this_coro::executor, options_.openTimeout);
  // Closing the session ends the wait too, as a refusal.
  auto answer = co_await (stream->connStatusOkCh.async_wait(token) ||
                          stream->connStatusFailCh.async_wait(token) || limit.async_wait(token) ||
                          closeChan.async_wait(token));
  // Index 0 is the acceptance, and its tuple must hold no error code. The stream may have been
  // closed while the answer was on its way, so that is checked too.
  if (answer.index() == 0 && !std::get<0>(std::get<0>(answer)) && !stream->isClose.load()) {
    co_return stream;
  }
  // Refused or unanswered: the stream is closed, so that a late acceptance of the peer is
  // answered by a close instead of leaving a stream open there that nobody uses here.
  stream->Close();
  co_return Error::Message("create connection fail，the server refused the connection");
}

asio::awaitable<Result<std::shared_ptr<conn>>> Mux::Accept() {
  if (IsClose()) co_return Error::Message("accpet error,the mux has closed");
  auto [ec, stream] = co_await newConnCh.async_take(asio::as_tuple(asio::use_awaitable));
  // The take fails once teardown has shut the handover, which is how a waiting caller learns of
  // the close.
  if (ec || !stream) co_return Error::Message("accpet error,the conn has closed");
  co_return stream;
}

bool Mux::markClosed() {
  bool expected = false;
  // When several threads close at once, the exchange succeeds for one of them, and that one runs
  // the teardown.
  return isClose.compare_exchange_strong(expected, true);
}

Error Mux::Close() {
  if (!markClosed()) return Error::Message("the mux has closed");
  teardown();
  return Error();
}

void Mux::closeFor(const std::string& reason) {
  if (!markClosed()) return;
  plainlog::WriteLine(reason);
  teardown();
}

void Mux::teardown() {
  plainlog::Println("close mux");
  // Works on a copy, because each stream removes its own entry under the exclusive lock, which
  // would deadlock if the table were still locked for the walk.
  for (const auto& stream : connMap_.Snapshot()) stream->Close();
  newConnCh.Shut();
  // The reader may be handing a pong over; the pong receiver no longer takes it.
  pingCh.Shut();
  closeChan.Fire();
  conn_->SetDeadline(std::chrono::steady_clock::now() + options_.closeDeadline);
  // Captures the connection and not the session, so the connection lives until this task has
  // closed it, even if the session goes first.
  auto closeConnection = [connection = conn_]() -> asio::awaitable<void> {
    connection->Close();
    co_return;
  };
  spawnOn(executor_, std::move(closeConnection));
  while (FramePtr frame = writeQueue.TryPop()) written(frameFootprint(*frame));
  while (newConnQueue.TryPop()) {
  }
  // Stopped after the queues are emptied; a waiting Pop then returns no stream.
  writeQueue.Stop();
  newConnQueue.Stop();
}

}  // namespace vex::mux

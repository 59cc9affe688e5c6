// The frame-by-frame server end. Frames are written out by hand from the wire layout (flag,
// little-endian id, then a length and content or a 64-bit window), so that what the test
// sends does not depend on the packer it checks.
#include "integration/faults/raw_tunnel.hpp"

#include "mux/chunk_reader.hpp"
#include "testserver/link_json.hpp"

#include "support/run_task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace vex::faults {
namespace {

// Emits the low byte first and drops whatever lies above `width` bytes: 0x0102 with width 2
// becomes 02 01, and a value over 65535 would lose its upper part at that width.
void putLittleEndian(Bytes& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// The lambda's shared pointer keeps this object alive for as long as the handler exists.
// `shared_from_this` needs an object already owned by a shared_ptr, which `Make` provides.
std::function<asio::awaitable<void>(StreamPtr)> RawTunnel::handler() {
  return [self = shared_from_this()](StreamPtr stream) { return self->serve(std::move(stream)); };
}

asio::awaitable<void> RawTunnel::serve(StreamPtr stream) {
  auto attachment = std::make_shared<Attachment>();
  {
    // The swap happens under one lock, so a waiter never sees the new connection paired with the
    // old one's frames or pongs.
    std::lock_guard lock(mu_);
    connection_ = stream;
    attachment->number = ++attachments_;
    attachment_ = attachment;
    state_ = SeenState{};
    pongs_.clear();
    ended_ = false;
  }
  changed_.notify_all();
  mux::ChunkReader reader(*stream);
  for (;;) {
    // The pause is looked at only between frames, so a reader already inside `UnPack` still takes
    // and records that frame before it stops.
    if (attachment->paused.load()) {
      co_await attachment->resumed.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    mux::FramePtr frame = mux::newFrame();
    auto unpacked = co_await frame->UnPack(reader);
    if (unpacked.err) break;
    record(*attachment, *frame);
  }
  stream->Close();
  {
    std::lock_guard lock(mu_);
    // A replaced connection may finish after its successor has attached; its end must not mark the
    // newer one as ended.
    if (attachment_ == attachment) ended_ = true;
  }
  changed_.notify_all();
}

void RawTunnel::record(const Attachment& from, mux::muxPackager& frame) {
  {
    std::lock_guard lock(mu_);
    if (attachment_.get() != &from) return;  // a connection that a newer one replaced
    if (frame.flag == mux::flagPong) {
      const auto content = frame.content();
      pongs_.emplace_back(content.begin(), content.end());
    } else if (frame.flag != mux::flagPing) {
      // Indexing creates the entry, so a stream appears in the map after its first frame of any
      // kind other than ping or pong, even one the switch ignores.
      SeenStream& seen = state_.streams[frame.id];
      switch (frame.flag) {
        case mux::flagOpenOk:
          seen.openOk = true;
          ++state_.openOks;
          break;
        case mux::flagOpenFail:
          seen.openFail = true;
          break;
        case mux::flagData:
        // Parts and final pieces are joined alike, so the recorded bytes don't show where frames
        // were cut.
        case mux::flagDataPart: {
          const auto content = frame.content();
          seen.data.insert(seen.data.end(), content.begin(), content.end());
          break;
        }
        case mux::flagWindow:
          seen.windows.push_back(frame.window);
          break;
        case mux::flagClose:
          seen.closed = true;
          ++state_.closes;
          break;
        default:
          break;
      }
    }
  }
  changed_.notify_all();
}

std::shared_ptr<RawTunnel::Attachment> RawTunnel::current() {
  std::lock_guard lock(mu_);
  return attachment_;
}

// Affects only the connection attached at the time of the call: a later one starts unpaused, and
// before the first there is nothing to pause.
void RawTunnel::stopReading() {
  if (auto attachment = current()) attachment->paused.store(true);
}

void RawTunnel::resumeReading() {
  if (auto attachment = current()) {
    // Cleared before the event fires, so that the woken reader doesn't find the flag still set on
    // its next round.
    attachment->paused.store(false);
    attachment->resumed.Fire();
  }
}

// `count` runs over the object's whole life, so 2 means the first reconnect. Returns at once if
// that many have already arrived, and false on timeout.
bool RawTunnel::waitAttached(std::chrono::milliseconds limit, int count) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return attachments_ >= count; });
}

void RawTunnel::repeat(Bytes& out, const Bytes& frames, std::size_t times) {
  out.reserve(out.size() + frames.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), frames.begin(), frames.end());
}

// The type held in `value` picks the body: bytes get a two-byte length, so at most 65535 of them
// fit; a window takes eight bytes; no value adds nothing. An open for id 1 is thus the flag
// followed by 01 00 00 00.
void RawTunnel::frame(Bytes& out, std::uint8_t flag, std::int32_t id, mux::FrameValue value) {
  out.push_back(flag);
  putLittleEndian(out, static_cast<std::uint32_t>(id), 4);
  if (const auto* content = std::get_if<std::span<const std::uint8_t>>(&value)) {
    putLittleEndian(out, content->size(), 2);
    out.insert(out.end(), content->begin(), content->end());
  } else if (const auto* window = std::get_if<std::uint64_t>(&value)) {
    putLittleEndian(out, *window, 8);
  }
}

// An empty span appends no frame at all. With segmentLimit + 1 bytes, the first frame is a full
// part and the second a final frame of one byte.
void RawTunnel::data(Bytes& out, std::int32_t id, std::span<const std::uint8_t> bytes) {
  // Cut as the client's own streams cut: pieces of at most segmentLimit bytes, every piece
  // but the last marked as a part.
  for (std::size_t at = 0; at < bytes.size(); at += mux::segmentLimit) {
    const std::size_t n = std::min(mux::segmentLimit, bytes.size() - at);
    const bool last = at + n == bytes.size();
    frame(out, last ? mux::flagData : mux::flagDataPart, id, bytes.subspan(at, n));
  }
}

// The four-byte length counts the JSON alone. The record goes through `data`, so a long one is
// split like other content.
void RawTunnel::linkRecord(Bytes& out, std::int32_t id, const Link& link) {
  const std::string json = testserver::EncodeLink(link);
  Bytes record;
  putLittleEndian(record, json.size(), 4);
  record.insert(record.end(), json.begin(), json.end());
  data(out, id, record);
}

Error RawTunnel::send(const Bytes& bytes) {
  StreamPtr connection;
  {
    std::lock_guard lock(mu_);
    // Copied so that `mu_` is free during the write; otherwise a write stalled on a client that
    // doesn't read would also block `record`.
    connection = connection_;
  }
  if (!connection) return Error::Message("no tunnel connection");
  std::lock_guard writing(sendMu_);
  return test::runTask([&]() { return connection->Write(asio::buffer(bytes)); });
}

// Frames are recorded in order, so success also means that whatever the client sent before the
// pong is already in the state. Pongs stay listed until the next connection, so each call needs a
// fresh payload; a repeated one would match the earlier pong.
bool RawTunnel::pingPong(const std::string& payload, std::chrono::milliseconds limit) {
  Bytes ping;
  frame(ping, mux::flagPing, mux::keepAliveId,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                      payload.size()));
  if (send(ping)) return false;
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] {
    return std::find(pongs_.begin(), pongs_.end(), payload) != pongs_.end();
  });
}

SeenStream RawTunnel::stream(std::int32_t id) {
  std::lock_guard lock(mu_);
  // Looks up without indexing, so asking about an unseen stream gives an empty record and leaves
  // the map unchanged.
  auto found = state_.streams.find(id);
  return found == state_.streams.end() ? SeenStream{} : found->second;
}

bool RawTunnel::ended() {
  std::lock_guard lock(mu_);
  return ended_;
}

}  // namespace vex::faults

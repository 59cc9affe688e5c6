// The two-way relay: each direction is a chain of completion handlers on the relay's
// executor (wait, read without waiting, write, again), so a direction costs only its pending
// operation.
#include "relay/duplex_relay.hpp"

#include "common/buffer_pool.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <optional>

namespace vex {
namespace {

class DuplexRelay : public std::enable_shared_from_this<DuplexRelay> {
 public:
  DuplexRelay(asio::any_io_executor executor, StreamPtr a, StreamPtr b, DuplexRelayOptions options,
              asio::any_completion_handler<void()> done)
      : executor_(std::move(executor)),
        a_(std::move(a)),
        b_(std::move(b)),
        options_(std::move(options)),
        done_(std::move(done)),
        directions_{Direction{*a_, *b_, options_.aToB}, Direction{*b_, *a_, options_.bToA}} {}

  void Start() {
    if (auto slot = asio::get_associated_cancellation_slot(done_); slot.is_connected()) {
      slot.assign([weak = weak_from_this(), executor = executor_](asio::cancellation_type type) {
        if (type == asio::cancellation_type::none) return;
        asio::post(executor, [weak] {
          if (auto self = weak.lock()) self->stop();
        });
      });
    }
    for (Direction& d : directions_) next(d);
  }

 private:
  struct Direction {
    Direction(Stream& from, Stream& to, std::atomic<std::uint64_t>* count)
        : src(&from), dst(&to), counted(count) {}
    Stream* src;
    Stream* dst;
    std::atomic<std::uint64_t>* counted;
    std::optional<PooledBuffer> pooled;  // only while data streams
    // Only for a source that cannot wait for readability, made at its first wait.
    std::unique_ptr<std::array<std::uint8_t, kIdleReadSize>> idle;
    // Waiting for the other direction's end after a refused write.
    std::unique_ptr<asio::steady_timer> grace;
    bool ended = false;
  };

  template <class Handler>
  auto onRelay(Handler handler) {
    return asio::bind_executor(executor_, std::move(handler));
  }

  Direction& other(Direction& d) { return &d == &directions_[0] ? directions_[1] : directions_[0]; }

  // A source that can wait for readability is read without waiting while data is there, and
  // waited on without a buffer once it is not; any other source is read into its small
  // buffer or, while data streams, the pooled one.
  void next(Direction& d) {
    if (!d.src->CanWaitReadable()) {
      if (!d.pooled && !d.idle)
        d.idle = std::make_unique<std::array<std::uint8_t, kIdleReadSize>>();
      read(d);
    } else if (d.pooled) {
      readNow(d);
    } else {
      d.src->async_wait_readable(
          onRelay([self = shared_from_this(), &d](error_code ec, std::size_t) {
            if (ec) {
              self->end(d, false);
              return;
            }
            d.pooled.emplace(copyBufferPool());
            self->readNow(d);
          }));
    }
  }

  void readNow(Direction& d) {
    const asio::mutable_buffer into = asio::buffer(d.pooled->bytes());
    const IoResult got = d.src->ReadNow(into);
    d.dst->SetMoreFollows(got.n > 0 && d.src->LastReadEndedMidWrite());
    if (got.n > 0) {
      write(d, asio::buffer(into.data(), got.n), got.err.code());
    } else if (got.err && got.err.code() != asio::error::would_block) {
      end(d, false);
    } else {
      // Nothing there (any more): the buffer goes back while the source is quiet.
      d.pooled.reset();
      next(d);
    }
  }

  void read(Direction& d) {
    const asio::mutable_buffer into =
        d.pooled ? asio::buffer(d.pooled->bytes()) : asio::buffer(*d.idle);
    d.src->async_read_some(
        into, onRelay([self = shared_from_this(), &d, into](error_code ec, std::size_t n) {
          if (n > 0) {
            self->write(d, asio::buffer(into.data(), n), ec);
          } else if (ec) {
            self->end(d, false);
          } else {
            self->afterWrite(d, 0);
          }
        }));
  }

  void write(Direction& d, asio::const_buffer bytes, error_code readErr) {
    d.dst->async_write_all(bytes,
                           onRelay([self = shared_from_this(), &d, readErr, offered = bytes.size()](
                                       error_code ec, std::size_t written) {
                             if (d.counted)
                               d.counted->fetch_add(written, std::memory_order_relaxed);
                             if (ec || written != offered) {
                               self->end(d, true);
                             } else if (readErr) {
                               self->end(d, false);
                             } else {
                               self->afterWrite(d, offered);
                             }
                           }));
  }

  // A source that can wait for readability keeps the pooled buffer for its next read, which
  // gives it back if nothing is there. Another one keeps it, or takes it from its small
  // buffer, while reads come in at least as large as that small buffer.
  void afterWrite(Direction& d, std::size_t n) {
    if (!d.src->CanWaitReadable()) {
      if (n < kIdleReadSize) {
        d.pooled.reset();
      } else if (!d.pooled) {
        d.pooled.emplace(copyBufferPool());
      }
    }
    next(d);
  }

  void end(Direction& d, bool writeFailed) {
    d.pooled.reset();
    d.idle.reset();
    if (writeFailed && !other(d).ended) {
      d.grace = std::make_unique<asio::steady_timer>(executor_, options_.deliveryLimit);
      d.grace->async_wait(
          onRelay([self = shared_from_this(), &d](error_code) { self->finish(d); }));
      return;
    }
    finish(d);
  }

  // The caller gave up: both streams close, so both directions end, without a grace period.
  void stop() {
    closeBoth();
    for (Direction& d : directions_) {
      if (d.grace) d.grace->cancel();
    }
  }

  void finish(Direction& d) {
    if (d.ended) return;
    d.ended = true;
    closeBoth();
    if (options_.permits != nullptr) options_.permits->Release();
    Direction& o = other(d);
    if (o.grace) o.grace->cancel();
    if (o.ended) {
      // Never inside the relay's start: this runs in a completion of its own.
      const auto executor = asio::get_associated_executor(done_);
      executor.execute([done = std::move(done_)]() mutable { std::move(done)(); });
    }
  }

  void closeBoth() {
    a_->Close();
    b_->Close();
  }

  asio::any_io_executor executor_;
  StreamPtr a_;
  StreamPtr b_;
  DuplexRelayOptions options_;
  asio::any_completion_handler<void()> done_;
  std::array<Direction, 2> directions_;
};

}  // namespace

void StartDuplexRelay(asio::any_io_executor executor, StreamPtr a, StreamPtr b,
                      DuplexRelayOptions options, asio::any_completion_handler<void()> done) {
  std::make_shared<DuplexRelay>(std::move(executor), std::move(a), std::move(b), std::move(options),
                                std::move(done))
      ->Start();
}

}  // namespace vex

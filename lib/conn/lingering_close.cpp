// A lingering close: shut sending down, drain until the peer ends or the limit passes, close.
#include "conn/lingering_close.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <memory>

namespace vex {
namespace {

using error_code = boost::system::error_code;

// The socket, its limit and a scratch buffer, kept alive by the handlers of the close. All
// of them run on one strand, so the limit's close never meets a read in progress.
struct Lingering : std::enable_shared_from_this<Lingering> {
  explicit Lingering(asio::ip::tcp::socket s)
      : strand(asio::make_strand(s.get_executor())), socket(std::move(s)), limit(strand) {}

  void start(std::chrono::milliseconds within) {
    error_code ignored;
    socket.shutdown(asio::socket_base::shutdown_send, ignored);
    limit.expires_after(within);
    limit.async_wait(asio::bind_executor(strand, [self = shared_from_this()](error_code ec) {
      if (!ec) self->finish();
    }));
    drain();
  }

  void drain() {
    socket.async_read_some(
        asio::buffer(scratch),
        asio::bind_executor(strand, [self = shared_from_this()](error_code ec, std::size_t) {
          if (ec) {
            self->finish();
          } else {
            self->drain();
          }
        }));
  }

  void finish() {
    error_code ignored;
    limit.cancel();
    socket.close(ignored);
  }

  asio::strand<asio::any_io_executor> strand;
  asio::ip::tcp::socket socket;
  asio::steady_timer limit;
  std::array<std::uint8_t, 16 * 1024> scratch{};
};

}  // namespace

void LingeringClose(asio::ip::tcp::socket socket, std::chrono::milliseconds limit) {
  auto lingering = std::make_shared<Lingering>(std::move(socket));
  asio::post(lingering->strand, [lingering, limit] { lingering->start(limit); });
}

}  // namespace vex

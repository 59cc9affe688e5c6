// The parts of the stream interface shared by every implementation.
#include "conn/stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace vex {

// as_tuple delivers a failure as a value instead of an exception, and keeps the byte count beside
// it.
asio::awaitable<IoResult> Stream::Read(asio::mutable_buffer buffer) {
  auto [ec, n] = co_await async_read_some(buffer, asio::as_tuple(asio::use_awaitable));
  co_return IoResult{n, Error(ec)};
}

// The count is dropped, so after an error the caller cannot tell how much was already sent.
asio::awaitable<Error> Stream::Write(asio::const_buffer buffer) {
  auto [ec, n] = co_await async_write_all(buffer, asio::as_tuple(asio::use_awaitable));
  co_return Error(ec);
}

// The buffers go out as separate writes, so another task's write may fall between them, and those
// before a failure have already gone.
asio::awaitable<Error> Stream::WriteGather(std::span<const asio::const_buffer> buffers) {
  for (const auto& buffer : buffers) {
    if (buffer.size() == 0) continue;
    if (auto err = co_await Write(buffer)) co_return err;
  }
  co_return Error();
}

void Stream::initiateWriteAll(asio::const_buffer buffer, IoHandler handler) {
  asio::async_write(*this, buffer, std::move(handler));
}

IoResult Stream::ReadNow(asio::mutable_buffer) {
  return IoResult{0, Error(asio::error::would_block)};
}

// Reports success at once without waiting, so success from this version does not mean that bytes
// are there.
void Stream::initiateWaitReadable(IoHandler handler) {
  complete(std::move(handler), {}, 0);
}

void complete(IoHandler handler, error_code ec, std::size_t n) {
  // The executor must be fetched before the handler is moved into the lambda. dispatch may run the
  // handler inline, before this function returns.
  auto executor = asio::get_associated_executor(handler);
  asio::dispatch(executor, [h = std::move(handler), ec, n]() mutable { std::move(h)(ec, n); });
}

asio::awaitable<IoResult> ReadFull(Stream& stream, asio::mutable_buffer buffer) {
  auto [ec, n] = co_await asio::async_read(stream, buffer, asio::as_tuple(asio::use_awaitable));
  // Only a cut item is renamed: three of four bytes gives unexpected_eof, while an end before the
  // first byte stays a plain end of stream.
  if (ec == eofCode() && n > 0) ec = make_error_code(errc::unexpected_eof);
  co_return IoResult{n, Error(ec)};
}

}  // namespace vex

// The protocol operations of Conn.
#include "conn/conn.hpp"

#include "conn/framing.hpp"

#include <algorithm>
#include <array>

namespace vex {

asio::awaitable<Result<std::string>> Conn::ReadFlag() {
  std::string word(4, '\0');
  auto read = co_await ReadFull(*stream_, asio::buffer(word));
  if (read.err) co_return read.err;
  co_return word;
}

asio::awaitable<Result<std::int32_t>> Conn::GetLen() {
  std::array<std::uint8_t, 4> prefix{};
  auto read = co_await ReadFull(*stream_, asio::buffer(prefix));
  if (read.err) co_return read.err;
  co_return decodeInt32(prefix);
}

asio::awaitable<IoResult> Conn::ReadLen(std::int32_t n, std::span<std::uint8_t> buffer) {
  if (n <= 0 || static_cast<std::size_t>(n) > buffer.size()) {
    co_return IoResult{0, Error::Message("长度错误" + std::to_string(n))};
  }
  auto read = co_await ReadFull(*stream_, asio::buffer(buffer.data(), static_cast<std::size_t>(n)));
  if (read.err) read.err = Error::Wrap("Error reading specified length ", read.err);
  co_return read;
}

asio::awaitable<Result<Bytes>> Conn::GetShortLenContent() {
  auto length = co_await GetLen();
  if (!length) co_return length.error();
  if (*length < 0 || *length > kMaxShortContent) co_return Error::Message("read length error");
  Bytes content(static_cast<std::size_t>(*length));
  auto read = co_await ReadFull(*stream_, asio::buffer(content));
  if (read.err) co_return read.err;
  co_return content;
}

asio::awaitable<Error> Conn::WriteLenContent(std::span<const std::uint8_t> content) {
  auto framed = GetLenBytes(content);
  if (!framed) co_return framed.error();
  co_return co_await stream_->Write(asio::buffer(*framed));
}

asio::awaitable<Result<std::optional<Link>>> Conn::GetLinkInfo() {
  // The record is read into a buffer of its own length (records are short), taken only once
  // the length is in: a peer that opens thousands of streams at once makes as many records
  // wait, and a buffer of the largest record's size for each would pin hundreds of MiB.
  auto length = co_await GetLen();
  if (!length) co_return length.error();
  const auto largest = static_cast<std::int32_t>(controlBufferPool().bufferSize());
  Bytes record(static_cast<std::size_t>(std::clamp(*length, 0, largest)));
  auto read = co_await ReadLen(*length, record);
  if (read.err) co_return read.err;
  const std::string_view body(reinterpret_cast<const char*>(record.data()), read.n);
  co_return DecodeLink(body);
}

}  // namespace vex

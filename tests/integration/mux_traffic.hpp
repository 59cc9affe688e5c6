// Checked traffic through two multiplexer sessions over loopback: each stream's bytes are
// a function of the stream id, the direction and the offset, so a receiver can check every
// byte without keeping a copy of what was sent.
#pragma once

#include "mux_loopback.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace vex::mux::test {

// The byte at `offset` of stream `id`'s data in one direction.
std::uint8_t expectedByte(std::int32_t id, bool fromOpener, std::size_t offset);

// Writes `size` bytes in writes of varying length.
asio::awaitable<Error> sendAll(conn& stream, bool fromOpener, std::size_t size);

// Opens `streams` streams at once, each moving `size` checked bytes in both directions;
// the result names the first failure, empty when every byte arrived intact.
std::string moveManyStreams(int streams, std::size_t size);

}  // namespace vex::mux::test

// Closing a TCP connection without losing what was written to it.
//
// Closing a socket that still has unread bytes, or that receives more afterwards, makes the
// kernel answer with a reset, and a reset throws away whatever of our own writes was still
// queued for sending (and what the peer had not read yet). A lingering close sends the end
// of stream after the queued bytes instead, then reads and drops what the peer still sends
// until it ends too, or until a time limit, and only then releases the descriptor.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace vex {

namespace asio = boost::asio;

// How long a lingering close waits for the peer to end before closing anyway.
inline constexpr std::chrono::milliseconds kLingerLimit{2000};

// Takes over `socket` (which must have no operation in progress) and closes it lingering.
void LingeringClose(asio::ip::tcp::socket socket, std::chrono::milliseconds limit = kLingerLimit);

}  // namespace vex

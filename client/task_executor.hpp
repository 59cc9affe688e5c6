// The executor the client starts its tasks on.
#pragma once

#include "common/engine.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

namespace vex {

// The executor under every strand `executor` is wrapped in. spawnOn gives each new task a
// strand of its own made from the executor it is handed; made from the starting task's own
// executor (a strand), that strand would be nested in the starter's, so every stream task of
// a session would run one handler at a time with the session and with each other, and each
// of their completions would pass through every strand of the chain. Tasks started from
// this executor run beside their starter instead.
inline asio::any_io_executor unwrapStrands(asio::any_io_executor executor) {
  while (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
    asio::any_io_executor inner = strand->get_inner_executor();
    executor = std::move(inner);
  }
  return executor;
}

}  // namespace vex

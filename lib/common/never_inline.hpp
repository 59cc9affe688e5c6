// Completion handlers that never run inside the code that completes them.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/system_executor.hpp>

#include <utility>

namespace vex {

// Binds `handler` to the never-blocking form of its associated executor (the system executor
// for a handler without one, as everywhere in Asio), so that executing it always queues it:
// a result known while its own operation is being started, or delivered under a lock, never
// runs the handler on the spot. This must happen while the executor's real type is known:
// type erasure into any_completion_handler keeps no blocking property. A handler whose
// executor is already erased was bound when it was first initiated and is returned as it is.
template <class Handler>
auto bindNeverInline(Handler handler) {
  namespace asio = boost::asio;
  auto executor = asio::get_associated_executor(handler, asio::system_executor());
  if constexpr (asio::can_require<decltype(executor),
                                  asio::execution::blocking_t::never_t>::value) {
    return asio::bind_executor(asio::require(executor, asio::execution::blocking.never),
                               std::move(handler));
  } else {
    return handler;
  }
}

}  // namespace vex

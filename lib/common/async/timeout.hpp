// Time helpers for coroutines: sleeping, and running an operation under a time limit.
#pragma once

#include "common/error.hpp"
#include "common/result.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace vex {

namespace asio = boost::asio;

// Suspends the calling coroutine for `duration`. A cancelled sleep throws
// asio::error::operation_aborted, as any cancelled Asio operation does.
inline asio::awaitable<void> SleepFor(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {

// What a timed operation yields: its value or the failure that prevented it.
template <class T>
struct TimedTraits {
  using Outcome = Result<T>;
};
template <>
struct TimedTraits<void> {
  using Outcome = Error;
};
template <class T>
using TimedOutcome = typename TimedTraits<T>::Outcome;

// How the timed operation ended: its outcome, or an exception that is not an Asio failure (a
// bug, rethrown once the race is over). A struct rather than a bare variant, because the
// awaitable operators merge variant results into the race's own variant.
template <class T>
struct Settled {
  std::variant<TimedOutcome<T>, std::exception_ptr> end;
};

// Runs `op` to its end and never throws. This matters for the race against the timer: the
// awaitable operators let a branch that throws lose to the other one whenever that ends, so
// an operation failing at once would otherwise be reported as a time-out, and only when the
// limit is reached.
template <class T>
asio::awaitable<Settled<T>> Settle(asio::awaitable<T> op) {
  using End = decltype(Settled<T>::end);
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(op);
      co_return Settled<T>{End(std::in_place_index<0>, Error())};
    } else {
      T value = co_await std::move(op);
      co_return Settled<T>{End(std::in_place_index<0>, std::move(value))};
    }
  } catch (const boost::system::system_error& failure) {
    co_return Settled<T>{End(std::in_place_index<0>, Error(failure.code()))};
  } catch (...) {
    co_return Settled<T>{End(std::in_place_index<1>, std::current_exception())};
  }
}

template <class T>
asio::awaitable<TimedOutcome<T>> RaceTimer(asio::awaitable<T> op,
                                           std::chrono::steady_clock::duration limit) {
  using asio::experimental::awaitable_operators::operator||;
  // The loser is cancelled, and the race ends only once it has finished.
  auto race = co_await (Settle(std::move(op)) || SleepFor(limit));
  if (race.index() == 1) co_return TimedOutcome<T>(errc::timeout);
  auto& end = std::get<0>(race).end;
  if (end.index() == 1) std::rethrow_exception(std::get<1>(end));
  co_return std::move(std::get<0>(end));
}

}  // namespace detail

// Runs `op` for at most `limit`. Past the limit the operation is cancelled and the result is
// errc::timeout. An Asio failure that `op` throws (a system_error) becomes the result's
// error; any other exception propagates.
template <class T>
asio::awaitable<Result<T>> WithTimeout(asio::awaitable<T> op,
                                       std::chrono::steady_clock::duration limit) {
  return detail::RaceTimer(std::move(op), limit);
}

// The same for an operation without a value: success is the empty Error.
inline asio::awaitable<Error> WithTimeout(asio::awaitable<void> op,
                                          std::chrono::steady_clock::duration limit) {
  return detail::RaceTimer(std::move(op), limit);
}

}  // namespace vex

// Result<T>: a value or the Error that prevented it, for operations that yield something.
#pragma once

#include "common/error.hpp"

#include <cassert>
#include <utility>
#include <variant>

namespace vex {

template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}     // NOLINT
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {  // NOLINT
    assert(std::get<1>(state_) && "a Result error must be a failure");
  }
  Result(errc e) : Result(Error(e)) {}  // NOLINT

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

  // The failure; a success yields the empty Error.
  Error error() const { return ok() ? Error() : std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// The outcome of a read or write: how many bytes moved, and the failure that stopped it, if
// any. Both matter together: a short read reports what did arrive.
struct IoResult {
  std::size_t n = 0;
  Error err;
};

}  // namespace vex

// TextCategory: an error category whose codes are the values of one enum, each with a fixed
// message text. The engine's own failures, the multiplexer stream's and the Snappy framing's
// are such categories: their codes travel as error codes, their texts are exact.
#pragma once

#include <boost/system/error_category.hpp>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace vex {

template <class Enum>
struct ErrorText {
  Enum code;
  std::string_view text;
};

template <class Enum>
class TextCategory final : public boost::system::error_category {
 public:
  // `texts` must outlive the category (a constant table, as every user has).
  TextCategory(const char* name, std::span<const ErrorText<Enum>> texts)
      : name_(name), texts_(texts) {}

  const char* name() const noexcept override { return name_; }

  std::string message(int value) const override {
    const auto it = std::find_if(texts_.begin(), texts_.end(), [&](const ErrorText<Enum>& t) {
      return static_cast<int>(t.code) == value;
    });
    return it == texts_.end() ? std::string("unknown error") : std::string(it->text);
  }

 private:
  const char* name_;
  std::span<const ErrorText<Enum>> texts_;
};

}  // namespace vex

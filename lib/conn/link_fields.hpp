// The Link record's keys, each named once: the client's decoder and the test server's encoder
// both walk this table.
#pragma once

#include "conn/link.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace vex {

struct LinkField {
  std::string_view key;
  std::variant<std::string Link::*, bool Link::*> member;
};

// The flat fields, in declaration order. `Option` is an object of its own holding `Timeout`.
inline constexpr LinkField kLinkFields[] = {
    {"ConnType", &Link::ConnType},
    {"Host", &Link::Host},
    {"Crypt", &Link::Crypt},
    {"Compress", &Link::Compress},
    {"LocalProxy", &Link::LocalProxy},
    {"RemoteAddr", &Link::RemoteAddr},
    {"ProtoVersion", &Link::ProtoVersion},
};
inline constexpr std::string_view kLinkOptionKey = "Option";
inline constexpr std::string_view kLinkTimeoutKey = "Timeout";

}  // namespace vex

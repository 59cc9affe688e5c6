// Decoding of Link records with the lenient field rules described in link.hpp.
#include "conn/link.hpp"

#include "common/ascii_case.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>

namespace vex {
namespace {

using Json = nlohmann::ordered_json;


void readText(const Json& v, std::string& out) {
  if (v.is_string()) out = v.get<std::string>();
}

void readFlag(const Json& v, bool& out) {
  if (v.is_boolean()) out = v.get<bool>();
}

void readInteger(const Json& v, std::int64_t& out) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
  } else if (v.is_number_unsigned() &&
             v.get<std::uint64_t>() <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
}

void readOption(const Json& v, LinkOption& option) {
  if (!v.is_object()) return;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (equalsIgnoringAsciiCase(it.key(), "Timeout")) readInteger(it.value(), option.Timeout);
  }
}

}  // namespace

std::optional<Link> DecodeLink(std::string_view body) {
  const Json document = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  Link link;
  // Members apply in document order, each to the field its key names, so a later key for the
  // same field wins.
  for (auto it = document.begin(); it != document.end(); ++it) {
    const std::string& key = it.key();
    const Json& value = it.value();
    if (equalsIgnoringAsciiCase(key, "ConnType")) readText(value, link.ConnType);
    else if (equalsIgnoringAsciiCase(key, "Host")) readText(value, link.Host);
    else if (equalsIgnoringAsciiCase(key, "Crypt")) readFlag(value, link.Crypt);
    else if (equalsIgnoringAsciiCase(key, "Compress")) readFlag(value, link.Compress);
    else if (equalsIgnoringAsciiCase(key, "LocalProxy")) readFlag(value, link.LocalProxy);
    else if (equalsIgnoringAsciiCase(key, "RemoteAddr")) readText(value, link.RemoteAddr);
    else if (equalsIgnoringAsciiCase(key, "ProtoVersion")) readText(value, link.ProtoVersion);
    else if (equalsIgnoringAsciiCase(key, "Option")) readOption(value, link.Option);
  }
  return link;
}

}  // namespace vex

// Decoding of Link records with the lenient field rules described in link.hpp.
#include "conn/link.hpp"

#include "common/ascii_case.hpp"
#include "conn/link_fields.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <limits>
#include <variant>

namespace vex {
namespace {

using Json = nlohmann::ordered_json;

// A value of the wrong type leaves the field as it was.
void readValue(const Json& v, std::string& out) {
  if (v.is_string()) out = v.get<std::string>();
}

void readValue(const Json& v, bool& out) {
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
    if (equalsIgnoringAsciiCase(it.key(), kLinkTimeoutKey)) readInteger(it.value(), option.Timeout);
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
    if (equalsIgnoringAsciiCase(key, kLinkOptionKey)) {
      readOption(value, link.Option);
      continue;
    }
    const auto* field =
        std::find_if(std::begin(kLinkFields), std::end(kLinkFields),
                     [&](const LinkField& f) { return equalsIgnoringAsciiCase(key, f.key); });
    if (field == std::end(kLinkFields)) continue;
    std::visit([&](auto member) { readValue(value, link.*member); }, field->member);
  }
  return link;
}

}  // namespace vex

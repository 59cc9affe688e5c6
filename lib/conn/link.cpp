// Decoding of Link records with the lenient field rules described in link.hpp.
#include "conn/link.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>

namespace vex {
namespace {

using nlohmann::json;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The value under `key`: the exact key if present, else the last key equal to it without
// regard to case; nullptr if none.
const json* member(const json& object, std::string_view key) {
  if (auto it = object.find(key); it != object.end()) return &*it;
  const json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalsIgnoringCase(it.key(), key)) found = &it.value();
  }
  return found;
}

void readText(const json& object, std::string_view key, std::string& out) {
  if (const json* v = member(object, key); v && v->is_string()) out = v->get<std::string>();
}

void readFlag(const json& object, std::string_view key, bool& out) {
  if (const json* v = member(object, key); v && v->is_boolean()) out = v->get<bool>();
}

void readInteger(const json& object, std::string_view key, std::int64_t& out) {
  const json* v = member(object, key);
  if (!v) return;
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<std::int64_t>();
  } else if (v->is_number_unsigned() &&
             v->get<std::uint64_t>() <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
}

}  // namespace

std::optional<Link> DecodeLink(std::string_view body) {
  const json document = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  Link link;
  readText(document, "ConnType", link.ConnType);
  readText(document, "Host", link.Host);
  readFlag(document, "Crypt", link.Crypt);
  readFlag(document, "Compress", link.Compress);
  readFlag(document, "LocalProxy", link.LocalProxy);
  readText(document, "RemoteAddr", link.RemoteAddr);
  readText(document, "ProtoVersion", link.ProtoVersion);
  if (const json* option = member(document, "Option"); option && option->is_object()) {
    readInteger(*option, "Timeout", link.Option.Timeout);
  }
  return link;
}

}  // namespace vex

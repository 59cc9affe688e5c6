// Encoding of Link records with nlohmann-json, key by key from the Link field table.
#include "testserver/link_json.hpp"

#include "conn/link_fields.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace vex::testserver {

std::string EncodeLink(const Link& link) {
  nlohmann::json record = nlohmann::json::object();
  for (const auto& field : kLinkFields) {
    std::visit([&](auto member) { record[std::string(field.key)] = link.*member; }, field.member);
  }
  record[std::string(kLinkOptionKey)] = {{std::string(kLinkTimeoutKey), link.Option.Timeout}};
  return record.dump();
}

}  // namespace vex::testserver

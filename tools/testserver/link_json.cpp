// Encoding of Link records with nlohmann-json.
#include "testserver/link_json.hpp"

#include <nlohmann/json.hpp>

namespace vex::testserver {

std::string EncodeLink(const Link& link) {
  const nlohmann::json record = {
      {"ConnType", link.ConnType},
      {"Host", link.Host},
      {"Crypt", link.Crypt},
      {"Compress", link.Compress},
      {"LocalProxy", link.LocalProxy},
      {"RemoteAddr", link.RemoteAddr},
      {"ProtoVersion", link.ProtoVersion},
      {"Option", {{"Timeout", link.Option.Timeout}}},
  };
  return record.dump();
}

}  // namespace vex::testserver

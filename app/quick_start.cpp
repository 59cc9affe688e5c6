// Quick-start command decoding.
#include "app/quick_start.hpp"

#include "common/base64.hpp"

#include <vector>

namespace vex {
namespace {

// Turns a quick-start command into a profile by decoding it, checking the prefix and cutting the
// rest at the bars, with an early return at each failed check. The contents of the fields are not
// examined, so an empty name or address passes through.
constexpr std::string_view kPrefix = "vex:";
constexpr std::string_view kInvalidCommand = "无效的启动命令";

// Empty fields are kept, so n bars give n + 1 fields: "a||b" yields "a", "" and "b". An empty text
// yields one empty field.
std::vector<std::string> splitAtBars(std::string_view text) {
  std::vector<std::string> fields;
  for (;;) {
    const auto bar = text.find('|');
    fields.emplace_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return fields;
    text.remove_prefix(bar + 1);
  }
}

}  // namespace

Result<ShortClient> ParseQuickStart(std::string_view command) {
  if (command.empty()) return Error::Message(std::string(kInvalidCommand));
  auto decoded = DecodeBase64(command);
  if (!decoded) return decoded.error();
  // This view points into the decoded bytes, which must outlive it; splitAtBars copies the fields
  // out as strings.
  const std::string_view text(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  if (!text.starts_with(kPrefix)) return Error::Message(std::string(kInvalidCommand));
  auto fields = splitAtBars(text.substr(kPrefix.size()));
  // There is no escaping, so a bar inside a name makes a fifth field and the command is refused.
  if (fields.size() != 4) return Error::Message(std::string(kInvalidCommand));
  ShortClient client;
  client.Name = std::move(fields[0]);
  client.Addr = std::move(fields[1]);
  client.Key = std::move(fields[2]);
  client.TLS = fields[3] == "true";
  return client;
}

}  // namespace vex

// Address text splitting and joining.
#include "common/addr_text.hpp"

#include <charconv>

namespace vex {

std::string JoinHostPort(std::string_view host, std::uint16_t port) {
  std::string text;
  if (host.find(':') != std::string_view::npos) {
    text.append("[").append(host).append("]");
  } else {
    text.append(host);
  }
  return text.append(":").append(std::to_string(port));
}

std::string GetIpByAddr(std::string_view address) {
  const std::size_t open = address.find('[');
  if (open == std::string_view::npos) return std::string(address.substr(0, address.find(':')));
  const std::size_t close = address.find(']', open + 1);
  // Without a closing bracket the host runs to the end of the text.
  return std::string(address.substr(
      open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
}

int GetPortByAddr(std::string_view address) {
  const std::size_t first = address.find(':');
  if (first == std::string_view::npos) return 0;
  std::string_view field = address.substr(first + 1);
  field = field.substr(0, field.find(':'));
  // A leading "+" is accepted as an explicit sign, like "-" is.
  if (field.size() > 1 && field.front() == '+' && field[1] != '-') field.remove_prefix(1);
  int port = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), port);
  if (ec != std::errc() || end != field.data() + field.size() || field.empty()) return 0;
  return port;
}

}  // namespace vex

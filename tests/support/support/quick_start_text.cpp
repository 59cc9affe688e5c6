// Quick-start command encoding.
#include "support/quick_start_text.hpp"

namespace vex::test {

// Builds a quick-start command by joining its fields with '|' after "vex:" and encoding the text
// in padded Base64.
std::string base64(std::string_view plain) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const unsigned char c : plain) {
    // Fewer than six bits are left over from earlier bytes, so 16 bits hold them and the new byte.
    bits = (bits << 8 | c) & 0xFFFFu;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  // "A" (65) gives 16, then its last two bits shifted to 16: "QQ==".
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

std::string quickStartCommand(const std::string& name, const std::string& addr,
                              const std::string& key, bool tls) {
  return base64("vex:" + name + "|" + addr + "|" + key + "|" + (tls ? "true" : "false"));
}

}  // namespace vex::test

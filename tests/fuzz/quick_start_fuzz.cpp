// Fuzz target: importing a quick-start command. A command that imports must describe a
// profile whose fields the command could carry: none of them holds the separator.
#include "app/quick_start.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto client =
      vex::ParseQuickStart(std::string_view(reinterpret_cast<const char*>(data), size));
  if (client &&
      (client->Name.find('|') != std::string::npos || client->Addr.find('|') != std::string::npos ||
       client->Key.find('|') != std::string::npos)) {
    std::fprintf(stderr, "fuzz: an imported profile holds the field separator\n");
    std::abort();
  }
  return 0;
}

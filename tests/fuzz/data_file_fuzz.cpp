// Fuzz target: loading the data file. The input is written as the data file of a private
// configuration folder and loaded the way the application loads it; a document that loads
// must survive being written and read again unchanged.
#include "app/data_file.hpp"
#include "fuzz/quiet.hpp"
#include "fuzz/require.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace vex;
using fuzz::require;

const bool kQuiet = fuzz::silenceLogs();

// A folder of this process's own under the temporary directory, removed at exit.
const fs::path& folder() {
  static const fs::path path = [] {
    std::string name = (fs::temp_directory_path() / "vex-fuzz-data-XXXXXX").string();
    if (!mkdtemp(name.data())) std::abort();
    overrideConfigFolder(name);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(folder(), ec);
    });
    return fs::path(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kQuiet;
  (void)folder();
  {
    std::ofstream file(getStoragePath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto loaded = loadPersistentStore();
  if (!loaded) return 0;
  const std::string text = encodePersistentStore(*loaded);
  auto again = decodePersistentStore(text);
  require(again.ok(), "a saved document does not load");
  require(encodePersistentStore(*again) == text, "a document changes when saved and loaded");
  return 0;
}

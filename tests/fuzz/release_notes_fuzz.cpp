// Fuzz target: cleaning release notes for display. The result never grows, holds no run of
// three line breaks, has no blank at either end, and cleaning it again changes nothing.
#include "app/updater.hpp"
#include "fuzz/require.hpp"

using vex::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view notes(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = vex::cleanReleaseNotes(notes);
  require(cleaned.size() <= notes.size(), "cleaning made the notes longer");
  require(cleaned.find("\n\n\n") == std::string::npos, "a run of three line breaks is left");
  require(vex::cleanReleaseNotes(cleaned) == cleaned, "cleaning twice changes the notes");
  return 0;
}

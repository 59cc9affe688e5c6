// A single pass over a folder tree, deepest entries first, each removal's failure ignored.
#include "support/remove_tree.hpp"

#include <system_error>
#include <vector>

namespace vex::test {

void removeTreeAsFarAsPossible(const std::filesystem::path& root) {
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
       it.increment(ec)) {
    entries.push_back(it->path());
  }
  // The iterator lists a folder before its contents, so the reverse order empties each folder
  // before it is removed.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    std::filesystem::remove(*entry, ec);
  }
  std::filesystem::remove(root, ec);
}

}  // namespace vex::test

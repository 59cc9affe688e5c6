// Removing a test's folder when some of its files may still be open: the logs that stay open
// until the process ends. On Windows such a file cannot go (or only goes once closed), and
// std::filesystem::remove_all can then spin forever under Wine; this removes what it can,
// once, and leaves the rest.
#pragma once

#include <filesystem>

namespace vex::test {

void removeTreeAsFarAsPossible(const std::filesystem::path& root);

}  // namespace vex::test

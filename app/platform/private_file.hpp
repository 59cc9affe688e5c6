// Replacing a file's contents as one step, readable by its owner only.
#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string_view>

namespace vex::platform {

// Writes `text` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so that readers see the old contents or the new, never a part. The file is created
// readable and writable by its owner only. On failure `path` is left as it was and the error
// names the step and the reason, e.g. "open /x/vxc_data.json.tmp: Permission denied".
Error replaceFilePrivately(const std::filesystem::path& path, std::string_view text);

}  // namespace vex::platform

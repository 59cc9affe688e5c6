// Replacing a file's contents as one step, readable by its owner only.
#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string_view>

namespace vex::platform {

// Writes `text` to a new temporary file of a unique name beside `path`, flushes it to disk and
// renames it over `path`, so that readers see the old contents or the new, never a part. The
// file is created readable and writable by its owner only; whatever already sits at any name
// beside `path` is neither opened nor followed. On failure `path` is left as it was and the
// error names the step and the reason, e.g. "create /x/vxc_data.json.tmp-XXXXXX: Permission
// denied". The one exception is a failure to flush the folder after the rename ("sync /x: …"):
// the new contents are then in place but may not survive a crash.
Error replaceFilePrivately(const std::filesystem::path& path, std::string_view text);

}  // namespace vex::platform

// Paths and UTF-8 text. The project keeps every text in UTF-8 (the data file, the logs, error
// messages); a path meets such text only through these two, never through path::string() or a
// path made from a std::string, which on Windows mean the ANSI code page and would lose or
// refuse a folder such as C:\Users\张三.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vex {

std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8Text(const std::filesystem::path& path);

}  // namespace vex

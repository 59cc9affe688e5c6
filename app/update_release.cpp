// The updater's pure steps: reading a release, picking its package, comparing versions and
// cleaning release notes for display.
#include "app/release_record.hpp"

#include "common/ascii_case.hpp"
#include "common/format.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <limits>

namespace vex {
namespace {

using Json = nlohmann::json;

// Decodes a release record from JSON, finds an asset by exact name, orders two versions and strips
// markup from notes, touching neither network nor disk. decodeRelease walks the JSON through
// readObject and readText, which throw WrongType from nested callbacks; decodeRelease catches it
// and returns an Error naming the field. Absent, unknown and null fields are no error and leave
// the defaults, so a caller must check for what it needs.
struct WrongType {
  std::string field;
};

// Null leaves `out` as it was. Keys match in any letter case and the JSON library hands them over
// sorted, so {"Name":"a","name":"b"} ends as "b", while a null "name" there would keep "a".
void readText(const Json& v, std::string_view field, std::string& out) {
  if (v.is_null()) return;
  if (!v.is_string()) throw WrongType{std::string(field)};
  out = v.get<std::string>();
}

template <class Apply>
void readObject(const Json& v, std::string_view what, Apply apply) {
  if (v.is_null()) return;
  if (!v.is_object()) throw WrongType{std::string(what)};
  for (auto it = v.begin(); it != v.end(); ++it) apply(it.key(), it.value());
}

ghAsset readAsset(const Json& v) {
  ghAsset asset;
  readObject(v, "assets", [&](std::string_view key, const Json& value) {
    if (equalsIgnoringAsciiCase(key, "name"))
      readText(value, "name", asset.Name);
    else if (equalsIgnoringAsciiCase(key, "browser_download_url"))
      readText(value, "browser_download_url", asset.BrowserDownloadURL);
    else if (equalsIgnoringAsciiCase(key, "digest"))
      readText(value, "digest", asset.Digest);
  });
  return asset;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The version's integer: "+" or "-" and decimal digits only, saturating at the 64-bit
// limits; anything else is 0.
std::int64_t versionNumber(std::string_view version) {
  version = trimSpace(version);
  if (version.starts_with('v')) version.remove_prefix(1);
  std::string digits;
  for (const char c : version) {
    if (c != '.') digits += c;
  }
  std::string_view rest = digits;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return 0;
  // Accumulated as a negative number, whose range holds the smallest 64-bit value too.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  bool saturated = false;
  for (const char c : rest) {
    // Checked even after saturation, so that a long run of digits ending in a letter is still 0
    // and not a limit.
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    if (saturated) continue;
    // Division rounds towards zero, so this tells exactly when value * 10 - digit would fall below
    // kMin. With value -922337203685477580, digit 8 is accepted and gives kMin itself; digit 9
    // compares against -922337203685477579 and saturates.
    if (value < (kMin + digit) / 10) {
      saturated = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (negative) return saturated ? kMin : value;
  // kMin has no positive counterpart and negating it would overflow, so "9223372036854775808"
  // becomes the maximum here.
  if (saturated || value == kMin) return std::numeric_limits<std::int64_t>::max();
  return -value;
}

}  // namespace

Result<ghRelease> decodeRelease(std::string_view body) {
  Json root;
  try {
    root = Json::parse(body);
  } catch (const Json::exception& e) {
    return Error::Message(e.what());
  }
  ghRelease release;
  try {
    readObject(root, "release", [&](std::string_view key, const Json& value) {
      if (equalsIgnoringAsciiCase(key, "tag_name"))
        readText(value, "tag_name", release.TagName);
      else if (equalsIgnoringAsciiCase(key, "body"))
        readText(value, "body", release.Body);
      else if (equalsIgnoringAsciiCase(key, "published_at"))
        readText(value, "published_at", release.PublishedAt);
      else if (equalsIgnoringAsciiCase(key, "assets")) {
        if (value.is_null()) return;
        if (!value.is_array()) throw WrongType{"assets"};
        // A key present in two letter cases arrives twice; the later list replaces the earlier one
        // instead of adding to it.
        release.Assets.clear();
        for (const auto& item : value) release.Assets.push_back(readAsset(item));
      }
    });
  } catch (const WrongType& wrong) {
    return Error::Message("release record: unexpected value type for \"" + wrong.field + "\"");
  }
  return release;
}

Result<ghAsset> findAsset(const ghRelease& release, std::string_view name) {
  for (const auto& asset : release.Assets) {
    if (asset.Name == name) return asset;
  }
  return Error::Message(Format("发布资源中未找到 %s，当前平台暂不支持自动更新", name));
}

int compareVersion(std::string_view a, std::string_view b) {
  const std::int64_t x = versionNumber(a);
  const std::int64_t y = versionNumber(b);
  // Compared rather than subtracted, as a difference of large values could overflow. Text that is
  // no number is 0: "dev" against "0.26.42" is 0 against 2642, so -1.
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Tags go before lines are looked at, so a line holding only a tag becomes empty and the last step
// can shrink it: "a\n<br>\n\nb" turns into "a\n\n\nb", then into "a\n\nb".
std::string cleanReleaseNotes(std::string_view notes) {
  // HTML tags: "<", anything but ">" (line breaks included), ">". Once a "<" finds no ">"
  // after it, no later one can: the rest stays as it is (searching again for every "<"
  // would take quadratic time on a body full of them).
  std::string text;
  text.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size();) {
    if (notes[i] == '<') {
      const std::size_t close = notes.find('>', i + 1);
      if (close == std::string_view::npos) {
        text += notes.substr(i);
        break;
      }
      i = close + 1;
      continue;
    }
    text += notes[i++];
  }

  std::string joined;
  bool first = true;
  std::string_view rest = text;
  for (;;) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // An image line goes together with its line break and any text after the image. Lines that are
    // kept retain their indentation.
    if (!trimSpace(line).starts_with("![")) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      if (!first) joined += '\n';
      joined += line;
      first = false;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  // Runs of empty lines shrink to one: every "\n\n\n" becomes "\n\n" until none is left.
  for (;;) {
    std::string shrunk;
    shrunk.reserve(joined.size());
    bool changed = false;
    for (std::size_t i = 0; i < joined.size();) {
      // One pass may leave a new run behind: four breaks give two plus one, a second pass makes
      // them two, and a third finds nothing to change and ends the loop.
      if (joined.compare(i, 3, "\n\n\n") == 0) {
        shrunk += "\n\n";
        i += 3;
        changed = true;
      } else {
        shrunk += joined[i++];
      }
    }
    joined = std::move(shrunk);
    if (!changed) break;
  }
  return std::string(trimSpace(joined));
}

}  // namespace vex

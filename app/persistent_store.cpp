// The data file's document: its exact text form and its tolerant-but-strictly-typed reading.
#include "app/persistent_store.hpp"

#include "app/json_text.hpp"

#include "common/ascii_case.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace vex {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kInvalidFormat = "invalid storage format";

// ---- writing ------------------------------------------------------------------------------

class Writer {
 public:
  std::string take() { return std::move(out_); }

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  void key(std::string_view name) {
    separate();
    appendJsonString(out_, name);
    out_ += ": ";
    afterKey_ = true;
  }
  void text(std::string_view value) {
    separate();
    appendJsonString(out_, value);
  }
  void flag(bool value) {
    separate();
    out_ += value ? "true" : "false";
  }
  void null() {
    separate();
    out_ += "null";
  }

 private:
  // Before a value or key: a comma after a sibling, then a line break and indentation — except
  // for a value right after its key, which stays on the key's line.
  void separate() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (!levels_.empty()) {
      if (levels_.back()) out_ += ',';
      levels_.back() = true;
      newline(levels_.size());
    }
  }
  void open(char bracket) {
    separate();
    out_ += bracket;
    levels_.push_back(false);
  }
  void close(char bracket) {
    const bool hadItems = levels_.back();
    levels_.pop_back();
    if (hadItems) newline(levels_.size());
    out_ += bracket;
  }
  void newline(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
  }

  std::string out_;
  std::vector<bool> levels_;  // per open container: whether it has an item yet
  bool afterKey_ = false;
};

void writeProfile(Writer& w, const ShortClient& c) {
  w.beginObject();
  w.key("name");
  w.text(c.Name);
  w.key("addr");
  w.text(c.Addr);
  w.key("key");
  w.text(c.Key);
  w.key("tls");
  w.flag(c.TLS);
  w.key("running");
  w.flag(c.Running);
  w.key("error");
  w.text(c.Error);
  w.key("status");
  w.text(c.Status);
  if (!c.CertFingerprint.empty()) {
    w.key("certFingerprint");
    w.text(c.CertFingerprint);
  }
  w.endObject();
}

void writeSettings(Writer& w, const GuiSettings& s) {
  w.beginObject();
  w.key("startupEnabled");
  w.flag(s.StartupEnabled);
  w.key("rememberClientState");
  w.flag(s.RememberClientState);
  w.key("logDir");
  w.text(s.LogDir);
  w.key("themeMode");
  w.text(s.ThemeMode);
  w.endObject();
}

// ---- reading ------------------------------------------------------------------------------

struct InvalidFormat {};

void readText(const Json& v, std::string& out) {
  if (v.is_null()) return;
  if (!v.is_string()) throw InvalidFormat{};
  out = v.get<std::string>();
}

void readFlag(const Json& v, bool& out) {
  if (v.is_null()) return;
  if (!v.is_boolean()) throw InvalidFormat{};
  out = v.get<bool>();
}

// Applies the object's members in document order, each to the field its key names, so that a
// later key for the same field wins.
template <class Apply>
void readObject(const Json& v, Apply apply) {
  if (!v.is_object()) throw InvalidFormat{};
  for (auto it = v.begin(); it != v.end(); ++it) apply(it.key(), it.value());
}

ShortClient readProfile(const Json& v) {
  ShortClient c;
  if (v.is_null()) return c;
  readObject(v, [&](std::string_view key, const Json& value) {
    if (equalsIgnoringAsciiCase(key, "name"))
      readText(value, c.Name);
    else if (equalsIgnoringAsciiCase(key, "addr"))
      readText(value, c.Addr);
    else if (equalsIgnoringAsciiCase(key, "key"))
      readText(value, c.Key);
    else if (equalsIgnoringAsciiCase(key, "tls"))
      readFlag(value, c.TLS);
    else if (equalsIgnoringAsciiCase(key, "running"))
      readFlag(value, c.Running);
    else if (equalsIgnoringAsciiCase(key, "error"))
      readText(value, c.Error);
    else if (equalsIgnoringAsciiCase(key, "status"))
      readText(value, c.Status);
    else if (equalsIgnoringAsciiCase(key, "certFingerprint"))
      readText(value, c.CertFingerprint);
  });
  return c;
}

void readProfiles(const Json& v, std::optional<std::vector<ShortClient>>& out) {
  if (v.is_null()) return;
  if (!v.is_array()) throw InvalidFormat{};
  std::vector<ShortClient> list;
  for (const auto& item : v) list.push_back(readProfile(item));
  out = std::move(list);
}

void readSettings(const Json& v, GuiSettings& s) {
  if (v.is_null()) return;
  readObject(v, [&](std::string_view key, const Json& value) {
    if (equalsIgnoringAsciiCase(key, "startupEnabled"))
      readFlag(value, s.StartupEnabled);
    else if (equalsIgnoringAsciiCase(key, "rememberClientState"))
      readFlag(value, s.RememberClientState);
    else if (equalsIgnoringAsciiCase(key, "logDir"))
      readText(value, s.LogDir);
    else if (equalsIgnoringAsciiCase(key, "themeMode"))
      readText(value, s.ThemeMode);
  });
}

void readNotices(const Json& v, UiNotices& n) {
  if (v.is_null()) return;
  readObject(v, [&](std::string_view key, const Json& value) {
    if (equalsIgnoringAsciiCase(key, "trayHintShown")) readFlag(value, n.TrayHintShown);
    else if (equalsIgnoringAsciiCase(key, "quitWithoutAsking")) readFlag(value, n.QuitWithoutAsking);
  });
}

void readStates(const Json& v, std::map<std::string, std::string>& out) {
  if (v.is_null()) return;
  readObject(v, [&](std::string_view key, const Json& value) {
    std::string status;
    readText(value, status);
    out[std::string(key)] = std::move(status);
  });
}

}  // namespace

std::string encodePersistentStore(const PersistentStore& document) {
  Writer w;
  w.beginObject();
  w.key("shortcuts");
  if (document.Shortcuts) {
    w.beginArray();
    for (const auto& c : *document.Shortcuts) writeProfile(w, c);
    w.endArray();
  } else {
    w.null();
  }
  w.key("settings");
  writeSettings(w, document.Settings);
  if (!document.ClientStates.empty()) {
    w.key("clientStates");
    w.beginObject();
    for (const auto& [id, status] : document.ClientStates) {  // std::map: ascending byte order
      w.key(id);
      w.text(status);
    }
    w.endObject();
  }
  // Only once there is something to keep, so that other documents stay as they were.
  if (document.Notices.TrayHintShown || document.Notices.QuitWithoutAsking) {
    w.key("uiNotices");
    w.beginObject();
    w.key("trayHintShown");
    w.flag(document.Notices.TrayHintShown);
    w.key("quitWithoutAsking");
    w.flag(document.Notices.QuitWithoutAsking);
    w.endObject();
  }
  w.endObject();
  return w.take();
}

Result<PersistentStore> decodePersistentStore(std::string_view text) {
  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  PersistentStore document;
  try {
    if (root.is_array()) {
      readProfiles(root, document.Shortcuts);
    } else if (root.is_object()) {
      readObject(root, [&](std::string_view key, const Json& value) {
        if (equalsIgnoringAsciiCase(key, "shortcuts"))
          readProfiles(value, document.Shortcuts);
        else if (equalsIgnoringAsciiCase(key, "settings"))
          readSettings(value, document.Settings);
        else if (equalsIgnoringAsciiCase(key, "clientStates"))
          readStates(value, document.ClientStates);
        else if (equalsIgnoringAsciiCase(key, "uiNotices"))
          readNotices(value, document.Notices);
      });
    } else {
      throw InvalidFormat{};
    }
  } catch (const InvalidFormat&) {
    return Error::Message(std::string(kInvalidFormat));
  }
  return document;
}

}  // namespace vex

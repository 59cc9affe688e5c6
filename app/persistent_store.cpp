// The data file's document: its exact text form and its tolerant-but-strictly-typed reading.
#include "app/persistent_store.hpp"

#include "app/json_text.hpp"

#include "common/ascii_case.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <variant>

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

// ---- the fields --------------------------------------------------------------------------

// One stored field of a record: its key in the file and the member it holds. The writer writes
// the fields in table order; the reader matches keys to them without regard to case.
template <class Record>
struct Field {
  std::string_view key;
  std::variant<std::string Record::*, bool Record::*> member;
  bool onlyWhenSet = false;  // written only when the text is not empty
};

constexpr Field<ShortClient> kProfileFields[] = {
    {"name", &ShortClient::Name},
    {"addr", &ShortClient::Addr},
    {"key", &ShortClient::Key},
    {"tls", &ShortClient::TLS},
    {"running", &ShortClient::Running},
    {"error", &ShortClient::Error},
    {"status", &ShortClient::Status},
    {"certFingerprint", &ShortClient::CertFingerprint, /*onlyWhenSet=*/true},
};

constexpr Field<GuiSettings> kSettingsFields[] = {
    {"startupEnabled", &GuiSettings::StartupEnabled},
    {"rememberClientState", &GuiSettings::RememberClientState},
    {"logDir", &GuiSettings::LogDir},
    {"themeMode", &GuiSettings::ThemeMode},
    {"language", &GuiSettings::Language, /*onlyWhenSet=*/true},
};

constexpr Field<UiNotices> kNoticeFields[] = {
    {"trayHintShown", &UiNotices::TrayHintShown},
    {"quitWithoutAsking", &UiNotices::QuitWithoutAsking},
};

template <class Record, std::size_t N>
void writeRecord(Writer& w, const Record& record, const Field<Record> (&fields)[N]) {
  w.beginObject();
  for (const auto& field : fields) {
    if (const auto* text = std::get_if<std::string Record::*>(&field.member)) {
      const std::string& value = record.*(*text);
      if (field.onlyWhenSet && value.empty()) continue;
      w.key(field.key);
      w.text(value);
    } else {
      w.key(field.key);
      w.flag(record.*std::get<bool Record::*>(field.member));
    }
  }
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

// Reads one member into the field its key names; a key no field has is ignored.
template <class Record, std::size_t N>
void readField(Record& record, const Field<Record> (&fields)[N], std::string_view key,
               const Json& value) {
  const auto* field = std::find_if(std::begin(fields), std::end(fields), [&](const auto& f) {
    return equalsIgnoringAsciiCase(key, f.key);
  });
  if (field == std::end(fields)) return;
  std::visit(
      [&](auto member) {
        if constexpr (std::is_same_v<decltype(member), bool Record::*>)
          readFlag(value, record.*member);
        else
          readText(value, record.*member);
      },
      field->member);
}

template <class Record, std::size_t N>
void readRecord(const Json& v, Record& record, const Field<Record> (&fields)[N]) {
  if (v.is_null()) return;
  readObject(
      v, [&](std::string_view key, const Json& value) { readField(record, fields, key, value); });
}

ShortClient readProfile(const Json& v) {
  ShortClient c;
  readRecord(v, c, kProfileFields);
  return c;
}

void readProfiles(const Json& v, std::optional<std::vector<ShortClient>>& out) {
  if (v.is_null()) return;
  if (!v.is_array()) throw InvalidFormat{};
  std::vector<ShortClient> list;
  for (const auto& item : v) list.push_back(readProfile(item));
  out = std::move(list);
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
    for (const auto& c : *document.Shortcuts) writeRecord(w, c, kProfileFields);
    w.endArray();
  } else {
    w.null();
  }
  w.key("settings");
  writeRecord(w, document.Settings, kSettingsFields);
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
    writeRecord(w, document.Notices, kNoticeFields);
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
          readRecord(value, document.Settings, kSettingsFields);
        else if (equalsIgnoringAsciiCase(key, "clientStates"))
          readStates(value, document.ClientStates);
        else if (equalsIgnoringAsciiCase(key, "uiNotices"))
          readRecord(value, document.Notices, kNoticeFields);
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

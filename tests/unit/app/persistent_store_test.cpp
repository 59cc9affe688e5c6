// The data file's document: its exact text, both shapes it reads, and what it refuses.
#include "app/persistent_store.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

// Turns documents into text and back purely in memory, without a file. The encoder's output is
// compared whole or searched for a fragment, and the decoder's result is checked field by field or
// by encoding it again. sampleDocument() provides a filled document that several tests share,
// covering escapes, an optional field and unsorted states.
PersistentStore sampleDocument() {
  PersistentStore document;
  document.Shortcuts = std::vector<ShortClient>{
      {"office <main> & co", "1.2.3.4:8024", "k\"ey", true, false, "", "", "SHA256:ab+/c"},
      {"", "h:1", "k2", false, true, "失败", "connected"},
  };
  document.Settings = {true, false, "/home/u/logs", "dark"};
  // Given with b|2 first, while the expected text lists a|1 first, in key order.
  document.ClientStates = {{"b|2", "connected"}, {"a|1", "stopped"}};
  return document;
}

TEST(PersistentStoreTest, WritesTheExactText) {
  // An empty error or status is still written, unlike an empty fingerprint. Chinese text stays as
  // it is, and no newline follows the last brace.
  const std::string expected = R"({
  "shortcuts": [
    {
      "name": "office \u003cmain\u003e \u0026 co",
      "addr": "1.2.3.4:8024",
      "key": "k\"ey",
      "tls": true,
      "running": false,
      "error": "",
      "status": "",
      "certFingerprint": "SHA256:ab+/c"
    },
    {
      "name": "",
      "addr": "h:1",
      "key": "k2",
      "tls": false,
      "running": true,
      "error": "失败",
      "status": "connected"
    }
  ],
  "settings": {
    "startupEnabled": true,
    "rememberClientState": false,
    "logDir": "/home/u/logs",
    "themeMode": "dark"
  },
  "clientStates": {
    "a|1": "stopped",
    "b|2": "connected"
  }
})";
  EXPECT_EQ(encodePersistentStore(sampleDocument()), expected);
}

TEST(PersistentStoreTest, EmptyStatesAreLeftOutAndAMissingListIsNull) {
  PersistentStore document;
  EXPECT_EQ(encodePersistentStore(document), R"({
  "shortcuts": null,
  "settings": {
    "startupEnabled": false,
    "rememberClientState": false,
    "logDir": "",
    "themeMode": ""
  }
})");
  // A list that is present but empty is distinct from one never set: it gives [] and not null.
  document.Shortcuts = std::vector<ShortClient>{};
  EXPECT_NE(encodePersistentStore(document).find("\"shortcuts\": [],"), std::string::npos);
}

// The language setting is written only once chosen, so documents without it keep their bytes.
TEST(PersistentStoreTest, TheLanguageIsWrittenOnlyWhenChosenAndReadsBack) {
  PersistentStore document = sampleDocument();
  document.Settings.Language = "en";
  const std::string text = encodePersistentStore(document);
  // The fragment fixes the place too: language follows themeMode, and no comma after it means it
  // closes the settings.
  EXPECT_NE(text.find("\"themeMode\": \"dark\",\n    \"language\": \"en\"\n"), std::string::npos)
      << text;
  const auto read = decodePersistentStore(text);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->Settings.Language, "en");

  document.Settings.Language.clear();
  EXPECT_EQ(encodePersistentStore(document).find("language"), std::string::npos);
}

TEST(PersistentStoreTest, EscapesControlCharactersAndLineSeparators) {
  PersistentStore document;
  document.Settings.LogDir = std::string("a\tb\nc\x01\xe2\x80\xa8\xff", 10);
  const std::string text = encodePersistentStore(document);
  EXPECT_NE(text.find(R"("logDir": "a\tb\nc\u0001\u2028\ufffd")"), std::string::npos) << text;
}

TEST(PersistentStoreTest, ReadsBackWhatItWrites) {
  const PersistentStore original = sampleDocument();
  auto read = decodePersistentStore(encodePersistentStore(original));
  ASSERT_TRUE(read.ok()) << read.error().message();
  // Comparing the two encoded texts covers all written fields at once.
  EXPECT_EQ(encodePersistentStore(*read), encodePersistentStore(original));
}

TEST(PersistentStoreTest, ReadsTheOlderBareListShape) {
  // The top level is an array here, with no settings or states around it. Saving it again must
  // give the object shape.
  auto read = decodePersistentStore(R"([{"name":"n","addr":"a:1","key":"k","tls":true}])");
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(read->Shortcuts);
  ASSERT_EQ(read->Shortcuts->size(), 1u);
  EXPECT_TRUE((*read->Shortcuts)[0].TLS);
  EXPECT_TRUE(read->ClientStates.empty());
  const std::string resaved = encodePersistentStore(*read);
  EXPECT_NE(resaved.find("\"settings\": {"), std::string::npos);
  EXPECT_EQ(resaved.find("clientStates"), std::string::npos);
}

TEST(PersistentStoreTest, KeysMatchWithoutRegardToCaseAndNullsLeaveFieldsEmpty) {
  // The null element is not skipped: it becomes an entry with empty fields, so the list has two.
  // The unknown keys "extra" and "unknown" are ignored.
  auto read = decodePersistentStore(R"({"SHORTCUTS":[{"Name":"x","ADDR":"a:1","extra":5},null],
      "Settings":{"ThemeMode":"light","logdir":null},"clientstates":{"a:1|k":"connected"},
      "unknown":[1,2,3]})");
  ASSERT_TRUE(read.ok()) << read.error().message();
  ASSERT_EQ(read->Shortcuts->size(), 2u);
  EXPECT_EQ((*read->Shortcuts)[0].Name, "x");
  EXPECT_EQ((*read->Shortcuts)[0].Addr, "a:1");
  EXPECT_EQ((*read->Shortcuts)[1].Addr, "");
  EXPECT_EQ(read->Settings.ThemeMode, "light");
  EXPECT_EQ(read->Settings.LogDir, "");
  EXPECT_EQ(read->ClientStates.at("a:1|k"), "connected");

  // An explicit null reads as a list never set, which is also how the encoder writes one.
  auto nullList = decodePersistentStore(R"({"shortcuts":null})");
  ASSERT_TRUE(nullList.ok());
  EXPECT_FALSE(nullList->Shortcuts);
}

TEST(PersistentStoreTest, TheDesktopsNoticesAreWrittenOnlyOnceOneIsSetAndReadBack) {
  PersistentStore document;
  EXPECT_EQ(encodePersistentStore(document).find("uiNotices"), std::string::npos);
  // Setting one notice brings in the whole object, so the other is written as false.
  document.Notices.QuitWithoutAsking = true;
  const std::string text = encodePersistentStore(document);
  // The fragment ends with the document's own closing brace, so the notices must come last.
  EXPECT_NE(text.find(R"(  "uiNotices": {
    "trayHintShown": false,
    "quitWithoutAsking": true
  }
})"),
            std::string::npos)
      << text;
  auto read = decodePersistentStore(text);
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->Notices.TrayHintShown);
  EXPECT_TRUE(read->Notices.QuitWithoutAsking);
}

TEST(PersistentStoreTest, AnyWrongTypeRejectsTheWholeFile) {
  // Values are not converted: 1 is no boolean and "true" in quotes is none either. Null is
  // accepted for a field or a list element, but not as the whole document. Empty and cut-off text
  // give the same message as a wrong type.
  const char* cases[] = {
      R"({"shortcuts":[{"name":"a","tls":"true"}]})",
      R"({"shortcuts":{"name":"a"}})",
      R"({"shortcuts":[5]})",
      R"({"shortcuts":[{"certFingerprint":true}]})",
      R"({"settings":{"startupEnabled":1}})",
      R"({"settings":[]})",
      R"({"clientStates":{"a|b":3}})",
      R"({"uiNotices":{"trayHintShown":"yes"}})",
      R"({"uiNotices":true})",
      R"("text")",
      "42",
      "null",
      "",
      "{\"shortcuts\":[",
  };
  for (const char* text : cases) {
    auto read = decodePersistentStore(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().message(), "invalid storage format") << text;
  }
}

}  // namespace
}  // namespace vex

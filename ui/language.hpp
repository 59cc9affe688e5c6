// The language of the interface: the translators of the application's own texts and of Qt's,
// chosen by the language setting.
#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

#include <memory>

namespace vex {

// "" (follow the system), "zh" or "en"; anything else reads as "".
QString validLanguage(const QString& choice);

// The locale the interface speaks for `choice`. Following the system gives Chinese, the
// language the texts are written in, on a Chinese or unnamed ("C") system and English on any
// other.
QLocale interfaceLocale(const QString& choice, const QLocale& system = QLocale());

// Keeps the installed translators. Installing sends Qt's LanguageChange to every object; the
// views still have to be told to read their texts again.
class Language {
 public:
  Language() = default;
  Language(const Language&) = delete;
  Language& operator=(const Language&) = delete;
  ~Language();

  // Installs the translators for `choice` in place of the previous ones.
  void apply(const QString& choice);
  bool english() const { return english_; }

 private:
  void removeTranslators();

  std::unique_ptr<QTranslator> texts_;
  std::unique_ptr<QTranslator> qtTexts_;
  bool english_ = false;
};

}  // namespace vex

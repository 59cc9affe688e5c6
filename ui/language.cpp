// Choosing and installing the interface's translators.
#include "ui/language.hpp"

#include "ui/qt_translations.hpp"

#include <QCoreApplication>

namespace vex {

// Settles which locale the interface speaks and keeps the matching translator installed. apply()
// takes the old translators out first, then loads either the application's English texts or Qt's
// texts for a Chinese locale, so at most one of the two pointers is set afterwards.
QString validLanguage(const QString& choice) {
  if (choice == QLatin1String("zh") || choice == QLatin1String("en")) return choice;
  return {};
}

QLocale interfaceLocale(const QString& choice, const QLocale& system) {
  const QString language = validLanguage(choice);
  if (language == QLatin1String("en")) return QLocale(QLocale::English, QLocale::UnitedStates);
  if (language == QLatin1String("zh")) return QLocale(QLocale::Chinese, QLocale::China);
  // Returned as it is, so the system's own script and region reach loadQtTranslations().
  if (system.language() == QLocale::Chinese) return system;
  if (system.language() == QLocale::C) return QLocale(QLocale::Chinese, QLocale::China);
  return QLocale(QLocale::English, QLocale::UnitedStates);
}

Language::~Language() {
  removeTranslators();
}

void Language::removeTranslators() {
  if (texts_) QCoreApplication::removeTranslator(texts_.get());
  if (qtTexts_) QCoreApplication::removeTranslator(qtTexts_.get());
  texts_.reset();
  qtTexts_.reset();
}

void Language::apply(const QString& choice) {
  removeTranslators();
  const QLocale locale = interfaceLocale(choice);
  english_ = locale.language() == QLocale::English;
  if (english_) {
    // The texts are written in Chinese; Qt's own are written in English and need nothing.
    texts_ = std::make_unique<QTranslator>();
    if (texts_->load(QStringLiteral(":/i18n/vex_en.qm"))) {
      QCoreApplication::installTranslator(texts_.get());
    } else {
      // Without the file no translator is installed and the Chinese source texts show, though
      // english_ stays true.
      texts_.reset();
    }
  } else {
    qtTexts_ = loadQtTranslations(locale);
    if (qtTexts_) QCoreApplication::installTranslator(qtTexts_.get());
  }
}

}  // namespace vex

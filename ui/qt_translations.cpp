// Loading Qt's translation catalogues.
#include "ui/qt_translations.hpp"

#include <QLibraryInfo>

namespace vex {

std::unique_ptr<QTranslator> loadQtTranslations(const QLocale& locale) {
  auto translator = std::make_unique<QTranslator>();
  // "qt_<locale>" gathers the catalogues of Qt's modules (qtbase, qtdeclarative, ...).
  if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return nullptr;
  }
  return translator;
}

}  // namespace vex

// Qt's own texts (the buttons of the folder dialog, the standard buttons, context menus of
// text fields) in the user's language: Qt's translation catalogues for the locale.
#pragma once

#include <QLocale>
#include <QTranslator>

#include <memory>

namespace vex {

// Qt's catalogue for `locale` from Qt's translations folder, or null when Qt has none for it. The
// caller installs it on the application and keeps it alive.
std::unique_ptr<QTranslator> loadQtTranslations(const QLocale& locale);

}  // namespace vex

// The palette roles the pages draw with, for the light and the dark theme, and the choice
// between them: a stored mode ("auto", "light", "dark") and, for "auto", the system's scheme.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

namespace vex {

// The stored mode as the views use it: anything but "auto", "light" or "dark" (exact,
// case-sensitive) follows the system.
QString validThemeMode(const QString& mode);

// `a` × (1 − t) + `b` × t per component, alpha included, rounded.
QColor mixColors(const QColor& a, const QColor& b, double t);

class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the application")
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  Q_PROPERTY(QColor background READ background NOTIFY changed)
  Q_PROPERTY(QColor surface READ surface NOTIFY changed)
  Q_PROPERTY(QColor hoverSurface READ hoverSurface NOTIFY changed)
  Q_PROPERTY(QColor border READ border NOTIFY changed)
  Q_PROPERTY(QColor text READ text NOTIFY changed)
  Q_PROPERTY(QColor mutedText READ mutedText NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(QColor danger READ danger NOTIFY changed)
  Q_PROPERTY(QColor warning READ warning NOTIFY changed)
  Q_PROPERTY(QColor success READ success NOTIFY changed)
  Q_PROPERTY(QColor sidebar READ sidebar NOTIFY changed)
  Q_PROPERTY(QColor primary READ primary NOTIFY changed)
  Q_PROPERTY(QColor primaryText READ primaryText NOTIFY changed)
  Q_PROPERTY(QColor backdrop READ backdrop NOTIFY changed)

 public:
  struct Palette {
    QColor background, surface, hoverSurface, border, text, mutedText, accent, danger, warning,
        success, primary, primaryText, backdrop;
  };
  static const Palette& lightPalette();
  static const Palette& darkPalette();

  explicit Theme(QObject* parent = nullptr);

  // Takes a stored mode (cleaned by validThemeMode).
  void setMode(const QString& mode);
  // The system's scheme, consulted only in "auto".
  void setSystemDark(bool dark);

  bool dark() const { return dark_; }
  QString mode() const { return mode_; }
  QColor background() const { return current().background; }
  QColor surface() const { return current().surface; }
  QColor hoverSurface() const { return current().hoverSurface; }
  QColor border() const { return current().border; }
  QColor text() const { return current().text; }
  QColor mutedText() const { return current().mutedText; }
  QColor accent() const { return current().accent; }
  QColor danger() const { return current().danger; }
  QColor warning() const { return current().warning; }
  QColor success() const { return current().success; }
  QColor primary() const { return current().primary; }
  QColor primaryText() const { return current().primaryText; }
  QColor backdrop() const { return current().backdrop; }
  // The theme's background mixed 3.5 % toward its text colour.
  QColor sidebar() const { return mixColors(current().background, current().text, 0.035); }

 signals:
  void changed();

 private:
  const Palette& current() const { return dark_ ? darkPalette() : lightPalette(); }
  void update();

  QString mode_ = QStringLiteral("auto");
  bool systemDark_ = false;
  bool dark_ = false;
};

}  // namespace vex

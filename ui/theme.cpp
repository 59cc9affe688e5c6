// The two palettes and the mode rules.
#include "ui/theme.hpp"

#include <cmath>

namespace vex {

// Picks which of two fixed palettes the theme's getters read. setMode and setSystemDark each store
// one input and run update, which works out the dark flag and emits changed. A stored mode that is
// not recognised becomes "auto" here, so update has three values to tell apart.
QString validThemeMode(const QString& mode) {
  if (mode == u"auto" || mode == u"light" || mode == u"dark") return mode;
  return QStringLiteral("auto");
}

QColor mixColors(const QColor& a, const QColor& b, double t) {
  // Light sidebar, t = 0.035: red goes from 255 toward 24, 246.075 + 0.84 = 246.915, rounded to
  // 247. Nothing clamps t, so callers keep it within 0 to 1.
  auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x * (1 - t) + y * t)); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                mix(a.alpha(), b.alpha()));
}

const Theme::Palette& Theme::lightPalette() {
  static const Palette palette{
      .background = QColor("#ffffff"),
      .surface = QColor("#f3f4f6"),
      .hoverSurface = QColor("#e6e8ec"),
      .border = QColor("#e3e5e8"),
      .text = QColor("#18181b"),
      .mutedText = QColor("#6b7280"),
      .accent = QColor("#2563eb"),
      .danger = QColor("#dc2626"),
      .warning = QColor("#d97706"),
      .success = QColor("#16a34a"),
      .primary = QColor("#18181b"),
      .primaryText = QColor("#ffffff"),
      .backdrop = QColor(0, 0, 0, 90),
  };
  return palette;
}

const Theme::Palette& Theme::darkPalette() {
  static const Palette palette{
      .background = QColor("#1c1c1f"),
      .surface = QColor("#2a2a2e"),
      .hoverSurface = QColor("#36363b"),
      .border = QColor("#34343a"),
      .text = QColor("#ececef"),
      .mutedText = QColor("#9a9aa3"),
      .accent = QColor("#60a5fa"),
      .danger = QColor("#f87171"),
      .warning = QColor("#fbbf24"),
      .success = QColor("#4ade80"),
      .primary = QColor("#ececef"),
      .primaryText = QColor("#18181b"),
      .backdrop = QColor(0, 0, 0, 140),
  };
  return palette;
}

Theme::Theme(QObject* parent) : QObject(parent) {}

void Theme::setMode(const QString& mode) {
  mode_ = validThemeMode(mode);
  update();
}

void Theme::setSystemDark(bool dark) {
  systemDark_ = dark;
  update();
}

void Theme::update() {
  const bool dark = mode_ == u"dark" || (mode_ == u"auto" && systemDark_);
  dark_ = dark;
  // Emitted even when dark_ keeps its value, because mode shares this signal: "light" to "auto" on
  // a light system changes only the mode.
  emit changed();
}

}  // namespace vex

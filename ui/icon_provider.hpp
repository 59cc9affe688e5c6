// Icons for QML: "image://icon/<name>/<colour>" draws icons/<name>.svg with every
// "currentColor" replaced by the colour (hex digits, #RRGGBB or #AARRGGBB without the "#"), so
// one line drawing serves every theme without shader effects.
#pragma once

#include <QQuickImageProvider>

namespace vex {

class IconProvider final : public QQuickImageProvider {
 public:
  IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// The application icon: the embedded 64 × 64 PNG; a null image when it does not decode.
QImage applicationIcon();

}  // namespace vex

// Drawing the SVG line icons in a given colour.
#include "ui/icon_provider.hpp"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace vex {

// Draws an embedded SVG in a colour, both read from the id: with "home/80ff0000" the file is
// home.svg and the colour #80ff0000, red at about half opacity.
QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const auto slash = id.indexOf(u'/');
  const QString name = slash < 0 ? id : id.left(slash);
  const QColor color(slash < 0 ? QStringLiteral("#000000") : u'#' + id.mid(slash + 1));
  const QSize out =
      requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
  if (size) *size = out;
  QImage image(out, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QFile file(QStringLiteral(":/Vex/icons/") + name + QStringLiteral(".svg"));
  // A name with no resource gives a transparent image of the wanted size, not a null one.
  if (!file.open(QIODevice::ReadOnly)) return image;
  QByteArray svg = file.readAll();
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  QPainter painter(&image);
  // HexRgb left the alpha out of the SVG text, so it is applied here.
  painter.setOpacity(color.alphaF());
  renderer.render(&painter);
  return image;
}

QImage applicationIcon() {
  return QImage(QStringLiteral(":/Vex/icons/app.png"));
}

}  // namespace vex

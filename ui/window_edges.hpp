// Resizing the frameless main window by its edges and corners: near the border the cursor
// shows the resize arrows and a press hands the drag to the window system
// (QWindow::startSystemResize), as a system frame would.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWindow>

namespace vex {

// The edges a point of a window of `size` is near: within `border` pixels of them.
Qt::Edges edgesAt(QPointF position, QSizeF size, qreal border);

class WindowEdgeResizer : public QObject {
  Q_OBJECT
 public:
  static constexpr qreal kBorder = 5;

  // Watches `window` (which it does not own) for as long as both live.
  WindowEdgeResizer(QWindow* window, QObject* parent = nullptr);

 signals:
  // A press at the border asked the window system to resize by these edges.
  void resizeStarted(Qt::Edges edges);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Qt::Edges edgesUnder(QPointF position) const;

  QPointer<QWindow> window_;
  bool cursorSet_ = false;
};

}  // namespace vex

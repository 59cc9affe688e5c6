// Edge and corner resizing of the frameless window.
#include "ui/window_edges.hpp"

#include <QMouseEvent>

namespace vex {
namespace {

// Lets a window without a frame be resized by filtering its mouse events before it handles them. A
// move with no button held sets a resize cursor near the border, and a left press there starts a
// system resize. Both ask edgesUnder, which rules out maximised and full-screen windows and leaves
// the geometry to edgesAt.
Qt::CursorShape cursorFor(Qt::Edges edges) {
  const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
  const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
  // Corners come first: they also have a left or right bit and would otherwise get the horizontal
  // cursor.
  if ((top && left) || (bottom && right)) return Qt::SizeFDiagCursor;
  if ((top && right) || (bottom && left)) return Qt::SizeBDiagCursor;
  if (left || right) return Qt::SizeHorCursor;
  return Qt::SizeVerCursor;
}

}  // namespace

Qt::Edges edgesAt(QPointF position, QSizeF size, qreal border) {
  Qt::Edges edges;
  // Without this test a point outside, such as x = -3, would count as near the left edge.
  if (position.x() < 0 || position.y() < 0 || position.x() > size.width() ||
      position.y() > size.height()) {
    return edges;
  }
  if (position.x() < border) edges |= Qt::LeftEdge;
  // At width 800 and border 5, x = 795 is on the right edge and 794 is not.
  if (position.x() >= size.width() - border) edges |= Qt::RightEdge;
  if (position.y() < border) edges |= Qt::TopEdge;
  if (position.y() >= size.height() - border) edges |= Qt::BottomEdge;
  return edges;
}

WindowEdgeResizer::WindowEdgeResizer(QWindow* window, QObject* parent)
    : QObject(parent), window_(window) {
  window->installEventFilter(this);
}

Qt::Edges WindowEdgeResizer::edgesUnder(QPointF position) const {
  // A maximised or full-screen window has no edges to drag.
  if (!window_ || window_->visibility() == QWindow::Maximized ||
      window_->visibility() == QWindow::FullScreen) {
    return {};
  }
  return edgesAt(position, window_->size(), kBorder);
}

bool WindowEdgeResizer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->buttons() != Qt::NoButton) break;
      const Qt::Edges edges = edgesUnder(mouse->position());
      if (edges) {
        window_->setCursor(cursorFor(edges));
        cursorSet_ = true;
        // Kept from the items below, which would put their own cursor back.
        return true;
      }
      // Unset once on leaving the border, not on every move inside the window.
      if (cursorSet_) {
        window_->unsetCursor();
        cursorSet_ = false;
      }
      break;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      const Qt::Edges edges = edgesUnder(mouse->position());
      if (!edges) break;
      window_->startSystemResize(edges);
      emit resizeStarted(edges);
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vex

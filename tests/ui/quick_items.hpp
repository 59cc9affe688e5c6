// Finding items of a running window by object name, through the visual tree, which also holds
// the delegates that views and repeaters make (findChild does not see those).
#pragma once

#include <QQuickItem>
#include <QString>

namespace vex::test {

inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

}  // namespace vex::test

#pragma once
// Menus driven as the operator drives them: a right click that opens a
// widget's context menu, a click on a menu bar's title, a click on an
// item of the menu that is open, and a choice in a list.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace testing_support {

// A right click: the button, then the context-menu event the window system
// sends after it (the test's mouse events do not pass through it).
inline void RightClick(QWidget &widget, QPoint at) {
  QTest::mouseClick(&widget, Qt::RightButton, {}, at);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, widget.mapToGlobal(at));
  QApplication::sendEvent(&widget, &menu);
}

// Clicks the visible item of that text in the open popup menu (or in the
// submenu it opened last), as the operator does.
inline void ClickMenuItem(const QString &text) {
  auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << "no menu open for " << text.toStdString();
  QAction *item = nullptr;
  for (QAction *a : menu->actions())
    if (a->isVisible() && a->text() == text) item = a;
  ASSERT_NE(item, nullptr) << text.toStdString();
  const QPoint at = menu->actionGeometry(item).center();
  QTest::mouseMove(menu, at);
  QTest::mouseClick(menu, Qt::LeftButton, {}, at);
}

// A choice in a list, as the operator picks it.
inline void PickIn(QComboBox *combo, const QString &text) {
  const int index = combo->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

// Opens the menu of that title in a menu bar with a click on the title.
inline void ClickMenuTitle(QMenuBar *bar, const QString &title) {
  QAction *item = nullptr;
  for (QAction *a : bar->actions())
    if (a->isVisible() && a->text() == title) item = a;
  ASSERT_NE(item, nullptr) << title.toStdString();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
  ASSERT_NE(qobject_cast<QMenu *>(QApplication::activePopupWidget()), nullptr) << title.toStdString();
}

} // namespace testing_support

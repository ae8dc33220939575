#pragma once
// What the sonar popup tests share: a window the popups open in, typing
// into edits as an operator does, pictures, and freeing released popups.

#include "core/widgets/Popup.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <algorithm>

namespace popup_test {

// Replaces the whole text of an edit (a paste), so that no part of it is
// taken on the way.
inline void PasteInto(QAbstractSpinBox *edit, const QString &text) {
  QApplication::clipboard()->setText(text);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// Pastes a whole value and presses Enter: the operator finishes the edit.
inline void EnterInto(QAbstractSpinBox *edit, const QString &text) {
  PasteInto(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Types a value key by key over what the edit held, as the operator does,
// and leaves the edit unfinished.
inline void TypeKeys(QAbstractSpinBox *edit, const QString &text) {
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, text);
}

inline void TypeInto(QLineEdit *edit, const QString &text) {
  edit->setFocus();
  edit->selectAll();
  if (text.isEmpty())
    QTest::keyClick(edit, Qt::Key_Delete);
  else
    QTest::keyClicks(edit, text);
}

// Chooses an item of a list with the arrow keys.
inline void Choose(QComboBox *list, int index) {
  list->setFocus();
  while (list->currentIndex() < index) QTest::keyClick(list, Qt::Key_Down);
  while (list->currentIndex() > index) QTest::keyClick(list, Qt::Key_Up);
}

// Clicks a button near its left end: a check box takes clicks on its box
// and text only, not on the rest of a wide cell.
inline void Click(QWidget *w) {
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(w->width() / 2, 8), w->height() / 2));
}

inline QImage Grab(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The picture, also saved as <name>.png in DROSNA_GRAB_DIR when that is
// set (to look at).
inline QImage SavedGrab(QWidget *w, const char *name) {
  const QImage image = Grab(w);
  if (const QByteArray dir = qgetenv("DROSNA_GRAB_DIR"); !dir.isEmpty())
    image.save(QString::fromUtf8(dir) + "/" + name + ".png");
  return image;
}

// A pixel of a child control as the popup's own picture shows it.
inline QRgb PopupPixel(const QImage &popup, QWidget *root, QWidget *child, QPoint at) {
  return popup.pixel(child->mapTo(root, at));
}

inline void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The window the popups open in.
struct PopupHost {
  QWidget window;
  QPoint pos{10, 10};
  PopupHost() {
    window.resize(700, 560);
    window.show();
    QApplication::setActiveWindow(&window);
  }
  template <class T> T *Open(QObject *data, QPointer<T> &form) {
    return TfrmPopup::ShowPopup(data, &window, &pos, form);
  }
};

} // namespace popup_test

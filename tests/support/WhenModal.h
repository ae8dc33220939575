#pragma once
// Acts on the modal dialog that the next call opens, once it runs; a
// dialog of another class, or none, is closed so that no test hangs.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace testing_support {

template <class Dialog> void WhenModal(std::function<void(Dialog *)> act) {
  QTimer::singleShot(0, qApp, [act = std::move(act)] {
    QWidget *w = QApplication::activeModalWidget();
    if (auto *d = qobject_cast<Dialog *>(w))
      act(d);
    else if (auto *other = qobject_cast<QDialog *>(w))
      other->reject();
  });
}

} // namespace testing_support

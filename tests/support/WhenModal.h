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

// Acts once on the modal dialog of that class when it shows, however many
// turns of the event loop come before it opens (the clicks on a menu that
// opens it run the loop first); it watches only while it lives.
template <class Dialog> class WatchForModal {
public:
  explicit WatchForModal(std::function<void(Dialog *)> act) {
    QObject::connect(&timer_, &QTimer::timeout, [this, act = std::move(act)] {
      auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
      if (!d) return;
      timer_.stop();
      seen_ = true;
      act(d);
    });
    timer_.start(0);
  }
  bool Seen() const { return seen_; }

private:
  QTimer timer_;
  bool seen_ = false;
};

} // namespace testing_support

// The program's entry. Until the shell is built it starts the core: the
// shared tick and clock, under a main window that shows the time.

#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Drosna");
  QApplication::setApplicationDisplayName("Drosna Pro");

  QMainWindow window;
  window.setWindowTitle("Drosna Pro");
  window.resize(800, 600);
  auto *timerList = new TTimerList(&window);
  auto *timeNow = new TTimeNow(&window);
  auto *clock = new QLabel(&window);
  window.statusBar()->addWidget(clock);
  timerList->OnTimer = [clock, timeNow](QObject *) {
    clock->setText(QString::fromStdString(FormatDateTime("hh:nn:ss", timeNow->Now())));
  };
  timerList->Tick();
  window.show();
  return app.exec();
}

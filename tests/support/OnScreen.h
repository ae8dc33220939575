#pragma once
// Windows on a screen of a given size: a test worker run in a process of
// its own whose (offscreen) screen is that size, and the checks that a
// window opened there lies whole on the screen with its buttons in reach.

#include "LayoutCheck.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QWidget>
#include <string>
#include <vector>

namespace testing_support {

struct TWorkerRun {
  int exitCode = -1;
  std::string output;
};

// Runs a worker of this test program (DROSNA_TEST_WORKER) on an offscreen
// screen of the size given, the whole of which windows may take.
inline TWorkerRun RunWorkerOnScreen(const char *worker, QSize screen, int timeoutMs = 300000) {
  const QString config = QString::fromStdString(TempDir()) + QStringLiteral("/screen.json");
  QFile f(config);
  if (!f.open(QIODevice::WriteOnly)) return {-1, "cannot write " + config.toStdString()};
  f.write(QStringLiteral("{\"screens\":[{\"name\":\"small\",\"x\":0,\"y\":0,\"width\":%1,\"height\":%2,"
                         "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
              .arg(screen.width())
              .arg(screen.height())
              .toUtf8());
  f.close();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QCoreApplication::applicationFilePath(), WorkerArguments(worker));
  TWorkerRun run;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    run.output = "the worker did not finish in time\n";
  } else if (p.exitStatus() == QProcess::NormalExit) {
    run.exitCode = p.exitCode();
  }
  run.output += p.readAll().toStdString();
  return run;
}

namespace on_screen_detail {

inline std::string Name(const QWidget *w) {
  std::string n = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
  if (auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
    n += " \"" + b->text().toStdString() + "\"";
  return n;
}

inline std::string Text(const QRect &r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// The scroll area whose contents hold w (it is reached by scrolling), or none.
inline const QScrollArea *ScrolledIn(const QWidget *w, const QWidget *root) {
  for (const QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget())
    if (auto *area = qobject_cast<const QScrollArea *>(p); area && area->widget() && area->widget()->isAncestorOf(w))
      return area;
  return nullptr;
}

// The part of w the operator sees: cut by every parent, in global coordinates.
inline QRect SeenPart(const QWidget *w, const QWidget *root) {
  QRect seen(w->mapToGlobal(QPoint(0, 0)), w->size());
  for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
    seen &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
    if (p == root) break;
  }
  return seen;
}

} // namespace on_screen_detail

// What keeps the operator from a window opened on its screen, one line
// each; empty when nothing does:
// - the window (its frame) reaches beyond the part of the screen windows
//   may take;
// - a button the window shows is not whole in view on the screen, unless
//   it lies in a scroll area whose view is (it is then reached by
//   scrolling);
// - what LayoutFaults finds in the window and in the contents of each of
//   its scroll areas (a popup's client among them).
inline std::vector<std::string> OnScreenFaults(const QWidget *window) {
  using namespace on_screen_detail;
  std::vector<std::string> faults;
  const QRect screen = window->screen() ? window->screen()->availableGeometry() : QRect();
  const QRect outer =
      window->isWindow() ? window->frameGeometry() : QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
  if (!screen.contains(outer))
    faults.push_back(Name(window) + " at " + Text(outer) + " beyond the screen " + Text(screen));
  for (const QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
    if (!b->isVisibleTo(window)) continue;
    // The parts of other controls: a tab bar's arrows, a grid's corner.
    if (qobject_cast<const QTabBar *>(b->parentWidget()) || qobject_cast<const QAbstractItemView *>(b->parentWidget()))
      continue;
    if (const QScrollArea *area = ScrolledIn(b, window)) {
      const QRect view = SeenPart(area->viewport(), window);
      if (view.isEmpty() || !screen.contains(view))
        faults.push_back(Name(b) + " in " + Name(area) + ", whose view is not on the screen");
      continue;
    }
    const QRect whole(b->mapToGlobal(QPoint(0, 0)), b->size());
    if (SeenPart(b, window) != whole || !screen.contains(whole))
      faults.push_back(Name(b) + " at " + Text(whole) + " not whole on the screen " + Text(screen));
  }
  for (std::string &f : LayoutFaults(window)) faults.push_back(std::move(f));
  for (const QScrollArea *area : window->findChildren<QScrollArea *>())
    if (area->isVisibleTo(window) && area->widget() && !area->inherits("TFitScrollArea"))
      for (std::string &f : LayoutFaults(area->widget())) faults.push_back(Name(area) + ": " + f);
  return faults;
}

} // namespace testing_support

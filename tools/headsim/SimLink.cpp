/*
 * Gives a terminal a stable name through a symbolic link and turns termination signals into a
 * normal quit. LinkPathFor makes the path, SymLink owns the link at it, and the signal handler
 * wakes the event loop through a socket pair, so that destructors get to run.
 */
#include "tools/headsim/SimLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace headsim {

std::string LinkPathFor(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty()) {
    folder = QDir::tempPath() + QStringLiteral("/drosna-") + QString::number(::getuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
  }
  return (folder + QLatin1Char('/')).toStdString() + name;
}

bool SymLink::Point(const std::string &path, const std::string &target) {
  // One object tracks one link, so the old one goes first. The members are set only after success;
  // a failed call leaves nothing for Remove to do.
  Remove();
  const QString link = QString::fromStdString(path);
  QFile::remove(link);
  if (!QFile::link(QString::fromStdString(target), link)) return false;
  path_ = path;
  target_ = target;
  return true;
}

void SymLink::Remove() {
  if (path_.empty()) return;
  const QString link = QString::fromStdString(path_);
  // Another start may have taken the name since: leave its link alone.
  if (QFile::symLinkTarget(link) == QFileInfo(QString::fromStdString(target_)).absoluteFilePath()) QFile::remove(link);
  path_.clear();
  target_.clear();
}

namespace {
int signalPipe[2] = {-1, -1};
// Only writes a byte, because a signal handler may call few functions and QCoreApplication::quit
// is not one of them.
void OnTerminationSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}
} // namespace

void QuitOnTerminationSignals() {
  // Needs the application object to exist. A second call returns here, and the handlers go in
  // last, so none can run before the pair is ready.
  if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char c;
    [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &c, 1);
    QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

} // namespace headsim

#include "platform/Termination.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The signal handler may only write to a pipe; the main thread reads it.
int terminationPipe[2] = {-1, -1};
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

void TerminationSignal(int) {
  // The first request is the program's to answer; the next one takes the
  // signal's own course.
  for (int signal : kTerminationSignals) std::signal(signal, SIG_DFL);
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(terminationPipe[1], &c, 1);
}

} // namespace

void OnTerminationRequest(QObject *context, std::function<void()> handler) {
  if (terminationPipe[0] >= 0 || ::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, handler = std::move(handler)] {
    char buffer[16];
    while (::read(terminationPipe[0], buffer, sizeof buffer) > 0) {
    }
    notifier->setEnabled(false);
    handler();
  });
  struct sigaction action = {};
  action.sa_handler = TerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kTerminationSignals) ::sigaction(signal, &action, nullptr);
}

} // namespace platform

/*
 * Filters Qt's message stream: a text with the sound server's prefix becomes one line for the
 * sink, and other messages pass to the handler that was installed before. The line goes out at
 * once, or is held in waiting until SetSoundServerMessageSink supplies a sink. The threads that
 * warn share one route, guarded by its lock.
 */
#include "platform/SoundServerMessages.h"

#include <QString>
#include <QtGlobal>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// The toolkit calls the handler on whichever thread warns.
struct TRoute {
  std::mutex lock;
  QtMessageHandler previous = nullptr;
  bool installed = false;
  bool said = false;
  std::string waiting;
  std::function<void(const std::string &)> sink;
};

TRoute &Route() {
  static TRoute route;
  return route;
}

void Handler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  TRoute &r = Route();
  if (message.startsWith(QLatin1String("PulseAudioService:"))) {
    std::function<void(const std::string &)> sink;
    std::string line;
    {
      const std::lock_guard<std::mutex> hold(r.lock);
      if (r.said || !r.waiting.empty()) return;
      line = "No sound server: beeps and sound are silent (" + message.toStdString() + ")";
      if (r.sink) {
        r.said = true;
        sink = r.sink;
      } else {
        r.waiting = line;
      }
    }
    // Called after the lock is released: a sink that logs through Qt would enter this handler
    // again and block on it.
    if (sink) sink(line);
    return;
  }
  QtMessageHandler previous;
  {
    const std::lock_guard<std::mutex> hold(r.lock);
    previous = r.previous;
  }
  if (previous) previous(type, context, message);
}

} // namespace

void RouteSoundServerMessages() {
  TRoute &r = Route();
  const std::lock_guard<std::mutex> hold(r.lock);
  // Installing twice would record Handler as its own predecessor, and passing a message on would
  // recurse without end.
  if (r.installed) return;
  r.installed = true;
  r.previous = qInstallMessageHandler(Handler);
}

void SetSoundServerMessageSink(std::function<void(const std::string &line)> sink) {
  TRoute &r = Route();
  std::string waiting;
  std::function<void(const std::string &)> now;
  {
    const std::lock_guard<std::mutex> hold(r.lock);
    r.sink = std::move(sink);
    if (!r.sink || r.waiting.empty()) return;
    waiting = std::exchange(r.waiting, std::string());
    r.said = true;
    now = r.sink;
  }
  now(waiting);
}

void StopRoutingSoundServerMessages() {
  TRoute &r = Route();
  const std::lock_guard<std::mutex> hold(r.lock);
  if (!r.installed) return;
  qInstallMessageHandler(r.previous);
  r.installed = false;
  r.previous = nullptr;
  // Lets a later routing report once more.
  r.said = false;
  r.waiting.clear();
  r.sink = nullptr;
}

} // namespace platform

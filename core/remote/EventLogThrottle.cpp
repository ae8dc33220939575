/*
 * Thins out repeated log lines through one map of entries: Report adds an entry or raises its
 * count, and Tick, run by the timer, turns counts into lines and removes idle entries. Report
 * starts the timer, Tick stops it once the map is empty, and Flush ends both early.
 */
#include "core/remote/EventLogThrottle.h"

#include "platform/Clock.h"
#include "platform/Trace.h"

#include <QTimer>

namespace {
int64_t ThrottleClockMs() { return platform::ActiveClock().MonotonicNs() / 1000000; }
// The entry that stands for the hosts beyond the ones tracked.
const std::string kOtherHosts = "\n";
} // namespace

TEventLogThrottle::TEventLogThrottle(QObject *parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setObjectName(QStringLiteral("EventLogThrottleTimer"));
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
}

TEventLogThrottle::~TEventLogThrottle() = default;

void TEventLogThrottle::Write(const std::string &line) {
  if (OnLine) {
    // Calls a copy, so a handler that replaces OnLine does not destroy the function being run.
    auto handler = OnLine;
    handler(line);
  } else {
    platform::Trace("EventLog: " + line);
  }
}

std::string TEventLogThrottle::CountLine(const Entry &e) const {
  return e.line + " (and " + std::to_string(e.more) + " more time" + (e.more == 1 ? "" : "s") + " in " +
         std::to_string(intervalMs_ / 1000) + " s)";
}

void TEventLogThrottle::Report(const std::string &host, const std::string &line, const std::string &about) {
  const std::string &counted = about.empty() ? line : about;
  // One host takes a slot for each different text, so kMaxHosts bounds these pairs rather than
  // hosts.
  std::string key = host + '\n' + counted;
  auto it = entries_.find(key);
  // Keys already tracked keep counting when the map is full; only new ones move to the shared
  // entry, which may be entry 257.
  if (it == entries_.end() && entries_.size() >= kMaxHosts) {
    key = kOtherHosts;
    it = entries_.find(key);
    if (it == entries_.end()) {
      it = entries_.emplace(key, Entry{furtherHostsLine_, ThrottleClockMs(), 0}).first;
      Write(it->second.line);
      if (!timer_->isActive()) timer_->start();
      return;
    }
  }
  if (it != entries_.end()) {
    ++it->second.more;
    return;
  }
  entries_.emplace(key, Entry{counted, ThrottleClockMs(), 0});
  Write(line);
  if (!timer_->isActive()) timer_->start();
}

void TEventLogThrottle::Tick() {
  const int64_t now = ThrottleClockMs();
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry &e = it->second;
    if (now - e.sinceMs < intervalMs_) {
      ++it;
      continue;
    }
    if (e.more == 0) {
      // A quiet interval: the next line about this host goes at once.
      it = entries_.erase(it);
      continue;
    }
    Write(CountLine(e));
    // The entry stays for another interval: 58 reports give the first line, then "57 more times",
    // and a silent interval after that erases it.
    e.more = 0;
    e.sinceMs = now;
    ++it;
  }
  if (entries_.empty()) timer_->stop();
}

void TEventLogThrottle::Flush() {
  for (const auto &[key, e] : entries_)
    if (e.more > 0) Write(CountLine(e));
  entries_.clear();
  timer_->stop();
}

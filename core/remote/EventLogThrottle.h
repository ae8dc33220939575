#pragma once
// Event-log lines about the hosts that reach a server, at most one line a
// host and text per interval: the first goes at once, those that follow
// within the interval are counted, and when it ends one line gives their
// number ("<line> (and 57 more times in 60 s)"). A host that keeps on gets
// one such line per interval; one that stops is forgotten after a quiet
// interval. So a host that connects a thousand times a second adds two lines
// a minute to the event log, not a thousand.
//
// The interval is measured on the active clock; the child timer
// "EventLogThrottleTimer" (once a second while anything is counted) writes
// the counts, so tests drive it in virtual time.

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QTimer;

class TEventLogThrottle : public QObject {
  Q_OBJECT

public:
  static constexpr int kDefaultIntervalMs = 60000;
  // Hosts tracked at once; further ones share one entry.
  static constexpr size_t kMaxHosts = 256;

  explicit TEventLogThrottle(QObject *parent = nullptr);
  ~TEventLogThrottle() override;

  // A line about `host`: written now, or counted. With `about`, every line
  // of that host with the same `about` counts as one: the first is written
  // whole and the rest are counted under `about` (lines that differ in a
  // name a peer chose, say).
  void Report(const std::string &host, const std::string &line, const std::string &about = {});
  // Writes every count still open (a server closing).
  void Flush();
  void SetIntervalMs(int ms) { intervalMs_ = ms; }
  int IntervalMs() const { return intervalMs_; }
  // The line that stands for the hosts beyond kMaxHosts.
  void SetFurtherHostsLine(const std::string &line) { furtherHostsLine_ = line; }

  // Where the lines go (none: traced).
  std::function<void(const std::string &line)> OnLine;

private:
  struct Entry {
    std::string line;
    int64_t sinceMs = 0;
    uint64_t more = 0;
  };
  void Tick();
  void Write(const std::string &line);
  std::string CountLine(const Entry &e) const;

  QTimer *timer_;
  int intervalMs_ = kDefaultIntervalMs;
  std::string furtherHostsLine_ = "Connections from further hosts refused or dropped";
  std::map<std::string, Entry> entries_; // by host and line
};

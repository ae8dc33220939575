#pragma once
// A plain-text device on a pseudo-terminal: an altimeter, a vehicle's
// telemetry or anything else that speaks lines. It plays a script of lines,
// one every interval (each line as written, its line end included), and
// starts again from the top when asked to loop.

#include "tools/headsim/Pty.h"
#include "tools/headsim/SimLink.h"

#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

namespace headsim {

class TextLineSim : public QObject {
  Q_OBJECT

public:
  TextLineSim();

  bool Ok() const { return pty_.Ok(); }
  const std::string &SlavePath() const { return pty_.SlavePath(); }
  const std::string &Error() const { return pty_.Error(); }
  // Keeps a symbolic link at path pointing at the terminal while this runs.
  bool LinkAs(const std::string &path) { return Ok() && link_.Point(path, SlavePath()); }

  // The script: one entry per line to send. A line without an end gets
  // "\r\n".
  void SetScript(std::vector<std::string> lines);
  // Reads a script file, one line per line (blank lines skipped); false
  // when the file cannot be read.
  bool LoadScript(const std::string &path);
  // Sends the lines one every intervalMs, from the first; loop starts again
  // after the last.
  void Play(int intervalMs, bool loop);
  void Stop() { timer_.stop(); }
  // Sends one line now (as written).
  bool SendLine(const std::string &line);
  // The next script line, sent now; false at the end of a script that does
  // not loop.
  bool Step();
  size_t Sent() const { return sent_; }

private:
  Pty pty_;
  SymLink link_;
  QTimer timer_;
  std::vector<std::string> script_;
  size_t next_ = 0;
  size_t sent_ = 0;
  bool loop_ = false;
};

} // namespace headsim

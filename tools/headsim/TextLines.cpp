/*
 * Plays a script of text lines into a terminal, one for each timer tick. Step sends the next line
 * and returns false at the end of an unlooped script, on an empty one or when a write fails, which
 * stops the timer.
 */
#include "tools/headsim/TextLines.h"

#include <fstream>

namespace headsim {

TextLineSim::TextLineSim() {
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (!Step()) timer_.stop();
  });
}

void TextLineSim::SetScript(std::vector<std::string> lines) {
  for (std::string &l : lines)
    if (l.empty() || (l.back() != '\n' && l.back() != '\r')) l += "\r\n";
  script_ = std::move(lines);
  next_ = 0;
}

bool TextLineSim::LoadScript(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Blank lines are dropped and line ends stripped, so SetScript ends each loaded line with CR
    // LF.
    if (!line.empty()) lines.push_back(line);
  }
  SetScript(std::move(lines));
  return true;
}

void TextLineSim::Play(int intervalMs, bool loop) {
  loop_ = loop;
  next_ = 0;
  // At least 1 ms, as a zero interval would fire on every pass of the event loop.
  timer_.start(std::max(1, intervalMs));
}

bool TextLineSim::SendLine(const std::string &line) {
  if (!pty_.Write(line)) return false;
  ++sent_;
  return true;
}

bool TextLineSim::Step() {
  if (script_.empty()) return false;
  if (next_ >= script_.size()) {
    if (!loop_) return false;
    next_ = 0;
  }
  return SendLine(script_[next_++]);
}

} // namespace headsim

/*
 * Builds and parses the file names that tie recordings to their log. Everything works on the text
 * alone; only NextReplayAviName asks, through its callback, whether a file exists.
 */
#include "video/VideoLogNames.h"

#include <cctype>

std::string LogBaseName(const std::string &logName) {
  const size_t slash = logName.find_last_of('/');
  const size_t dot = logName.find_last_of('.');
  // A dot before the last slash belongs to a folder: "logs.d/run" has no extension and is returned
  // whole.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return logName;
  return logName.substr(0, dot);
}

std::string VideoLogAviName(const std::string &logName, bool secondCamera, int part) {
  // Always appended to the whole base, so a log named "run.1.V4LOG" keeps
  // its parts apart ("run.1(2).avi", not "run.avi").
  std::string name = LogBaseName(logName) + (secondCamera ? "~2" : "");
  if (part >= 2) name += "(" + std::to_string(part) + ")";
  return name + ".avi";
}

std::string VideoLogWavName(const std::string &logName) { return LogBaseName(logName) + ".wav"; }

int VideoLogPartOf(const std::string &aviName) {
  const size_t open = aviName.rfind('(');
  if (open == std::string::npos) return 1;
  const size_t close = aviName.find(").", open);
  // At most nine digits are accepted, so the number built below cannot overflow an int.
  if (close == std::string::npos || close == open + 1 || close - open > 10) return 1;
  int n = 0;
  for (size_t i = open + 1; i < close; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(aviName[i]))) return 1;
    n = n * 10 + (aviName[i] - '0');
  }
  // Parts count from 1 (the first file, which has no number); "(0)" names
  // no part.
  return n >= 1 ? n : 1;
}

std::string NextReplayAviName(const std::string &logName, bool secondCamera, const std::string &current,
                              const std::function<bool(const std::string &)> &exists) {
  const std::string first = VideoLogAviName(logName, secondCamera, 1);
  // The first file is compared by name because the log's own name may end in a number: for
  // "run(3).V4LOG", "run(3).avi" is part 1, not part 3.
  const int n = current == first ? 1 : VideoLogPartOf(current);
  const std::string next = VideoLogAviName(logName, secondCamera, n + 1);
  return exists(next) ? next : first;
}

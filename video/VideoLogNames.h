#pragma once
// Names of the video and audio files that the video windows write beside a
// log. L is the log's path without its extension:
//   first camera   L.avi, L(2).avi, L(3).avi, ...   and the sound L.wav
//   second camera  L~2.avi, L~2(2).avi, ...
// Part n of a recording is the n-th file (1 for the first).

#include <functional>
#include <string>

// The log's path without its extension.
std::string LogBaseName(const std::string &logName);
// The AVI file of part n (n < 2: the first file) of the first or second camera.
std::string VideoLogAviName(const std::string &logName, bool secondCamera, int part);
// The WAVE file of the first camera's sound.
std::string VideoLogWavName(const std::string &logName);
// The part number of an AVI file name: the number between the last "(" and
// the ")." after it; 1 when there is none or it is 0.
int VideoLogPartOf(const std::string &aviName);
// The file replay moves on to when `current` has ended: the next part when
// it exists, else the camera's first file.
std::string NextReplayAviName(const std::string &logName, bool secondCamera, const std::string &current,
                              const std::function<bool(const std::string &)> &exists);

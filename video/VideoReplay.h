#pragma once
// Replay of one camera's recording in step with its log: the AVI frame of
// each replayed frame mark (mark n is the file's n-th frame), or, for logs
// without marks, of the logger's interpolated frame index; at the end of a
// file the next part of the recording follows (the first file again after
// the last).

#include "video/AviReader.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

class TVideoReplay {
public:
  explicit TVideoReplay(bool secondCamera) : second_(secondCamera) {}

  // A new replay: the log and the camera's first AVI file of it.
  void Begin(const std::string &replayLog, const std::string &firstAvi);
  void End();

  // The picture of frame `number` (1 for the first frame of the file); a
  // null picture when the file or frame cannot be read. Opens the file at
  // the first request; moves to the next file once its last frame is shown.
  QImage ShowFrame(int64_t number);
  // The frame to show: the replayed mark's, or, until the first mark of a
  // replay arrives, the logger's interpolated index when it has one.
  static int64_t FrameToShow(int64_t markedFrame, bool marksSeen, int64_t interpolated) {
    return !marksSeen && interpolated > 0 ? interpolated : markedFrame;
  }
  // The logger moved on to the next log of a chain.
  void Restarted(int64_t currentFrame);

  const std::string &AviName() const { return aviName_; }
  bool IsOpen() const { return reader_.IsOpen(); }
  int64_t FrameCount() const { return reader_.FrameCount(); }

  // A file that cannot be replayed (missing, no video this program shows,
  // frames larger than any recording of this system): its line for the
  // event log, once; the file is not tried again.
  std::function<void(const std::string &line)> OnMessage;
  // Why the file being replayed shows nothing (the line above); empty while
  // it is read.
  const std::string &Failure() const { return failure_; }

private:
  void Open();
  void OpenNext();

  bool second_;
  std::string log_, firstAvi_, aviName_, refusedAvi_, failure_;
  TAviReader reader_;
};

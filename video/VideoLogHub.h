#pragma once
// The video recordings as the logger sees them: the video windows enter
// their recording here (first or second camera) and leave when they close;
// the logger asks for the files being written and counts the frames of a
// log's AVI files through it.

#include "logging/LogVideo.h"

class TVideoLogSession;

class TVideoLogHub : public TLogVideo {
public:
  // Enters (or with nullptr removes) the recording of camera n (1 or 2).
  void SetSession(int n, TVideoLogSession *session);
  TVideoLogSession *Session(int n) const { return n == 1 ? first_ : n == 2 ? second_ : nullptr; }

  std::string AviFileName(int n) const override;
  int VideoFilePart() const override;
  int64_t FrameCount(const std::string &aviName) const override;

private:
  TVideoLogSession *first_ = nullptr, *second_ = nullptr;
};

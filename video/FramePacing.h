#pragma once
// Frames recorded at most at a rate. A camera frame is written only when the
// whole milliseconds since the recording began exceed the frames written so
// far times the frame interval: a faster camera writes one frame in so many,
// a slower one every frame it gives. After the recording, the rate in the
// file's header is corrected when the camera gave clearly fewer frames than
// the rate asked for, so that players show the recording at its own speed.
//
// Times are milliseconds of the platform's clock; only differences are used.

#include <cstdint>

class TFramePacer {
public:
  // A recording begins at `nowMs` at `rate` frames a second (at least 1).
  void Start(int64_t nowMs, int rate);
  int Rate() const { return rate_; }
  // Whether a frame arriving at `nowMs` is written, `written` frames having
  // been written since the start.
  bool Due(int64_t nowMs, int64_t written) const;
  int64_t ElapsedMs(int64_t nowMs) const { return nowMs - startMs_; }

  // The rate to write into the header of a closed recording: frames over
  // whole seconds, rounded; 0 when nothing is to be corrected (under a
  // second, or a rate within one of the setting).
  static int RateToFix(int frames, int64_t elapsedMs, int setting);

private:
  int64_t startMs_ = 0;
  int rate_ = 1;
};

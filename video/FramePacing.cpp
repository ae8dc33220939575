/*
 * Times each frame from the recording's start, not the previous frame, so rounding does not
 * accumulate.
 */
#include "video/FramePacing.h"

#include "core/base/Arith.h"

void TFramePacer::Start(int64_t nowMs, int rate) {
  startMs_ = nowMs;
  rate_ = rate < 1 ? 1 : rate;
}

bool TFramePacer::Due(int64_t nowMs, int64_t written) const {
  // Strictly greater: a frame arriving at 0 ms is not written.
  return ElapsedMs(nowMs) > Round(double(written) * 1000.0 / rate_);
}

int TFramePacer::RateToFix(int frames, int64_t elapsedMs, int setting) {
  const int64_t seconds = elapsedMs / 1000;
  if (seconds < 1 || setting <= 0) return 0;
  const int achieved = int(Round(double(frames) / double(seconds)));
  // At setting 25, 240 frames in 10900 ms give 24, so 0; 230 give 23.
  return achieved > 0 && achieved < setting - 1 ? achieved : 0;
}

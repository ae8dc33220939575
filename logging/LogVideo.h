#pragma once
// The video recorder as the logger sees it. The video windows implement it
// and the data module hands it to the logger; without one the logger knows
// of no video beside its logs.

#include <cstdint>
#include <string>

class TLogVideo {
public:
  virtual ~TLogVideo() = default;
  // The AVI file being recorded beside the log: n = 1 the first camera's,
  // 2 the second's; empty when none.
  virtual std::string AviFileName(int n) const = 0;
  // The part number of the first camera's AVI file (a new part starts when
  // a file grows too large); 0 or 1 while there is only one.
  virtual int VideoFilePart() const = 0;
  // The number of frames of an AVI file; 0 when it cannot be read.
  virtual int64_t FrameCount(const std::string &aviName) const = 0;
};

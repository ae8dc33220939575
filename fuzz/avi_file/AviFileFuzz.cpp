// Fuzz target: the AVI reader. The input is a whole AVI file; the reader
// must refuse it or index frames that lie inside it, and decoding any frame
// (uncompressed or JPEG) must stay inside the frame's bytes and give a
// picture of the stream's size or none: a frame's own header cannot make
// the reader take more memory than the stream says, and no stream may be
// larger than the largest recording (a larger one is refused, and says so).

#include "video/AviReader.h"

#include "../FuzzSupport.h"

#include <cstdint>
#include <vector>

using fuzz_support::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TAviReader reader;
  if (!reader.OpenBytes(std::vector<uint8_t>(data, data + size))) return 0;
  Require(reader.Refusal().empty());
  Require(reader.FrameCount() <= int64_t(size / 8));
  Require(reader.Width() > 0 && reader.Height() > 0);
  Require(reader.Width() <= kMaxRecordedWidth && reader.Height() <= kMaxRecordedHeight);
  // The first frames and the last: enough to reach every decoder path.
  const auto check = [&reader](int64_t n) {
    const QImage picture = reader.ReadFrame(n);
    Require(picture.isNull() || picture.size() == QSize(reader.Width(), reader.Height()));
  };
  for (int64_t n = 0; n < reader.FrameCount() && n < 4; ++n) check(n);
  if (reader.FrameCount() > 4) check(reader.FrameCount() - 1);
  Require(reader.ReadFrame(reader.FrameCount()).isNull());
  return 0;
}

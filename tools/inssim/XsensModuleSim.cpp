/*
 * Plays the inertial module one frame at a time: Answer records the message identifier of each
 * whole frame, applies any setting it carries and returns the reply. Settings live in the struct's
 * public fields, so a later query or Configuration reports what was last set. MTData2 stands apart
 * from that state and packs the angles it is given.
 */
#include "tools/inssim/XsensModuleSim.h"

#include "core/base/GccWarnings.h"

#include <array>

namespace inssim {

std::vector<uint8_t> XsensModuleSim::Configuration() const {
  // Zero-filled first, so fields not set below read as 0.
  std::vector<uint8_t> d(118, 0);
  const uint8_t master[4] = {0x03, 0x80, 0x12, 0x34};
  std::copy(master, master + 4, d.begin());
  // High byte first: the default period 1152 is 0x0480 and goes out as 04 80.
  d[4] = uint8_t(period >> 8), d[5] = uint8_t(period);
  d[6] = uint8_t(skip >> 8), d[7] = uint8_t(skip);
  for (int i = 0; i < 8; ++i) d[size_t(16 + i)] = uint8_t('0' + i); // date
  d[49] = 1;                                                        // one device
  d[52] = 0x03, d[53] = 0x80, d[54] = 0x12, d[55] = 0x34;           // device identifier
  d[56] = 0x00, d[57] = 0x2A;                                       // data length
  return d;
}

std::vector<std::string> XsensModuleSim::Answer(ByteSpan frame) {
  std::vector<std::string> out;
  if (!xbus::FrameIsWhole(frame)) return out;
  const uint8_t mid = frame[2];
  // The data follows four header bytes, the last of which is its length; the check above must come
  // first, since these reads rely on a whole frame.
  const std::vector<uint8_t> data(frame.begin() + 4, frame.begin() + 4 + frame[3]);
  mids.push_back(mid);
  // Placed after the recording, so a test can see what a silent module was sent.
  if (silent) return out;
  switch (mid) {
  case xbus::GoToConfig:
    measuring = false;
    out.push_back(F(0x31));
    break;
  case xbus::GoToMeasurement:
    measuring = true;
    out.push_back(F(0x11));
    break;
  case xbus::Reset:
    out.push_back(F(0x41));
    break;
  case xbus::ReqConfiguration:
    out.push_back(F(0x0D, Configuration()));
    break;
  case xbus::SetPeriod:
    // Data of another size leaves the period unchanged but is still acknowledged.
    if (data.size() == 2) period = uint16_t(data[0] << 8 | data[1]);
    out.push_back(F(0x05));
    break;
  case xbus::SetSkipFactor:
    if (data.size() == 2) skip = uint16_t(data[0] << 8 | data[1]);
    out.push_back(F(0xD5));
    break;
  case xbus::ReqOutputConfiguration:
    // Empty data is a query. Either way the reply carries the list now in force.
    if (!data.empty()) outputConfig = data;
    out.push_back(F(0xC1, outputConfig));
    break;
  case xbus::ReqStringOutputType:
    // Two bytes set the value and get an empty acknowledgement; otherwise the present value is
    // returned.
    if (data.size() == 2) {
      stringOutputType = uint16_t(data[0] << 8 | data[1]);
      out.push_back(F(0x8F));
    } else {
      out.push_back(F(0x8F, Be16(stringOutputType)));
    }
    break;
  case xbus::ReqFilterProfile:
    if (data.size() == 2) {
      filterProfile = uint16_t(data[0] << 8 | data[1]);
      out.push_back(F(0x65));
    } else {
      out.push_back(F(0x65, Be16(filterProfile)));
    }
    break;
  case xbus::ReqProductCode: {
    const std::string code = "MTi-630-AHRS";
    out.push_back(F(0x1D, std::vector<uint8_t>(code.begin(), code.end())));
    break;
  }
  case xbus::ReqFwRev:
    out.push_back(F(0x13, {1, 8, 2, 0, 0, 0, 0x2A, 0, 0, 0x10, 0x01}));
    break;
  case xbus::RunSelfTest:
    out.push_back(F(0x25, {0x01, 0xFF}));
    break;
  case xbus::ReqOptionFlags:
    if (data.size() == 8) {
      // The top byte is widened to unsigned first, because shifting it by 24 as an int could reach
      // the sign bit.
      const uint32_t set = uint32_t(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
      const uint32_t clear = uint32_t(data[4]) << 24 | data[5] << 16 | data[6] << 8 | data[7];
      // Clearing comes last, so a bit named in both masks ends up clear. From 0x80, setting 0x10
      // and clearing 0x80 leaves 0x10.
      optionFlags = (optionFlags | set) & ~clear;
      out.push_back(F(0x49));
    } else {
      out.push_back(F(0x49, {uint8_t(optionFlags >> 24), uint8_t(optionFlags >> 16), uint8_t(optionFlags >> 8),
                             uint8_t(optionFlags)}));
    }
    break;
  case xbus::ReqAlignmentRotation:
    out.push_back(F(0xED, alignment));
    break;
  default:
    break;
  }
  return out;
}

// Appending to the small vector trips a false GCC 12 warning
// (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
std::string XsensModuleSim::MTData2(float roll, float pitch, float yaw) {
  // Data identifier 0x2030, then the length of three four-byte floats.
  std::vector<uint8_t> d = {0x20, 0x30, 12};
  for (float f : {roll, pitch, yaw}) {
    std::array<uint8_t, 4> b{};
    StoreBE(MutableByteSpan(b), 0, f);
    d.insert(d.end(), b.begin(), b.end());
  }
  return F(0x36, d);
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END

} // namespace inssim

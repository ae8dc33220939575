#pragma once
// Sidescan head-data lines built field by field for the plot, recorder and
// window tests.

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/base/SysDefs.h"
#include "core/exchange/ConMsg.h"
#include "logging/SonarProcessor.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace side_test {

// A sidescan line as the head sends it.
struct SideLine {
  int bearing = 1600;
  bool dual = true;
  bool eightBit = true;
  int rangeDm = 500; // tenths of a metre
  uint8_t adSpan = 255, adLow = 0;
  std::vector<uint8_t> samples = std::vector<uint8_t>(100, 0);
  std::vector<uint8_t> sections;
  TDateTime stamp = 45000.5;
};

// Fields not named keep their defaults.
template <class F> SideLine Line(F fill) {
  SideLine l;
  fill(l);
  return l;
}

inline TConMsg SideMsg(const SideLine &l) {
  const size_t size = reply::Samples + l.samples.size() + l.sections.size();
  TConMsg m(size);
  const MutableByteSpan b = m.MutableBytes();
  m.SetStamp(l.stamp);
  m.SetSrc(20);
  m.SetDest(255);
  m.SetType(mtHeadData);
  m.SetSeq(kSeqLast);
  StoreLE<uint16_t>(b, reply::BodyLen, uint16_t(size - kMsgHdrLen));
  b[reply::HeadType] = 3;
  StoreLE<uint16_t>(b, reply::Controls, uint16_t((l.eightBit ? 1 : 0) | (l.dual ? 0x0800 : 0)));
  StoreLE<uint16_t>(b, reply::Range, uint16_t(l.rangeDm));
  b[reply::AdSpan] = l.adSpan;
  b[reply::AdLow] = l.adLow;
  StoreLE<uint16_t>(b, reply::LeftLim, 1600);
  StoreLE<uint16_t>(b, reply::RightLim, 4800);
  StoreLE<uint16_t>(b, reply::Bearing, uint16_t(l.bearing));
  StoreLE<uint16_t>(b, reply::DataBytes, uint16_t(l.samples.size()));
  std::copy(l.samples.begin(), l.samples.end(), b.begin() + reply::Samples);
  std::copy(l.sections.begin(), l.sections.end(), b.begin() + ptrdiff_t(reply::Samples + l.samples.size()));
  return m;
}

// A line whose only echo is sample `at` (255).
inline std::vector<uint8_t> Target(size_t n, size_t at) {
  std::vector<uint8_t> v(n, 0);
  v[at] = 255;
  return v;
}

// Detection section (tag 5): count at 9, 32-bit time counts from 11.
inline std::vector<uint8_t> Detections(int claimed, const std::vector<uint32_t> &times) {
  std::vector<uint8_t> s(91, 0);
  s[0] = 5;
  s[9] = uint8_t(claimed);
  s[10] = uint8_t(claimed >> 8);
  for (size_t k = 0; k < times.size() && k < 20; ++k) StoreLE<uint32_t>(s, 11 + 4 * k, times[k]);
  return s;
}

} // namespace side_test

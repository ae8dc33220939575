#pragma once
// Head-data replies built field by field for the sonar tests, and a loaded
// plot with its furniture switched off so that rays land on a clean
// background.

#include "core/exchange/ConMsg.h"
#include "logging/SonarProcessor.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace sonar_test {

struct ScanLine {
  int bearing = 0;
  int steps = 1;
  std::vector<uint8_t> samples; // the data bytes as sent
  bool eightBit = true;
  bool halved = false;   // flag bit 6
  bool scanLeft = false; // flag bit 2
  bool scanFlag = false; // flag bit 1
  uint16_t range = 100;  // range word: bits 15-14 unit, 13-0 tenths
  uint8_t adLow = 0;
  uint8_t adSpan = 255;
  int leftLim = 0, rightLim = 6399;
  uint16_t word15 = 0;
  uint16_t adInterval = 0;
  uint8_t headType = 2;
  uint8_t msgType = mtHeadData;
  std::vector<uint8_t> sections; // tagged sections after the samples
  // Data-byte word when it should differ from the samples (multibeam rows).
  int dataBytesWord = -1;

  ScanLine &Bearing(int v) {
    bearing = std::move(v);
    return *this;
  }
  ScanLine &Steps(int v) {
    steps = std::move(v);
    return *this;
  }
  ScanLine &Samples(std::vector<uint8_t> v) {
    samples = std::move(v);
    return *this;
  }
  ScanLine &EightBit(bool v) {
    eightBit = std::move(v);
    return *this;
  }
  ScanLine &Halved(bool v) {
    halved = std::move(v);
    return *this;
  }
  ScanLine &ScanLeft(bool v) {
    scanLeft = std::move(v);
    return *this;
  }
  ScanLine &ScanFlag(bool v) {
    scanFlag = std::move(v);
    return *this;
  }
  ScanLine &Range(uint16_t v) {
    range = std::move(v);
    return *this;
  }
  ScanLine &ADLow(uint8_t v) {
    adLow = std::move(v);
    return *this;
  }
  ScanLine &ADSpan(uint8_t v) {
    adSpan = std::move(v);
    return *this;
  }
  ScanLine &LeftLim(int v) {
    leftLim = std::move(v);
    return *this;
  }
  ScanLine &RightLim(int v) {
    rightLim = std::move(v);
    return *this;
  }
  ScanLine &Word15(uint16_t v) {
    word15 = std::move(v);
    return *this;
  }
  ScanLine &ADInterval(uint16_t v) {
    adInterval = std::move(v);
    return *this;
  }
  ScanLine &HeadType(uint8_t v) {
    headType = std::move(v);
    return *this;
  }
  ScanLine &MsgType(uint8_t v) {
    msgType = std::move(v);
    return *this;
  }
  ScanLine &Sections(std::vector<uint8_t> v) {
    sections = std::move(v);
    return *this;
  }
  ScanLine &DataBytesWord(int v) {
    dataBytesWord = std::move(v);
    return *this;
  }
};

inline void Put16(std::vector<uint8_t> &m, size_t at, int v) {
  m[at] = uint8_t(v);
  m[at + 1] = uint8_t(v >> 8);
}

inline TConMsg MakeScanLine(const ScanLine &l) {
  const size_t size = reply::Samples + l.samples.size() + l.sections.size();
  std::vector<uint8_t> m(size, 0);
  Put16(m, kMsgOffLen, int(size & 0xFFFF));
  m[kMsgOffSrc] = 2;
  m[kMsgOffDest] = 255;
  m[kMsgOffType] = l.msgType;
  m[kMsgOffSeq] = 0x80;
  Put16(m, reply::BodyLen, int((size - kMsgHdrLen) & 0xFFFF));
  m[reply::HeadType] = l.headType;
  m[reply::Controls] =
      uint8_t((l.eightBit ? 1 : 0) | (l.scanFlag ? 2 : 0) | (l.scanLeft ? 4 : 0) | (l.halved ? 64 : 0));
  Put16(m, reply::Range, l.range);
  m[reply::AdSpan] = l.adSpan;
  m[reply::AdLow] = l.adLow;
  Put16(m, 33, l.word15);
  Put16(m, 35, l.adInterval);
  Put16(m, reply::LeftLim, l.leftLim);
  Put16(m, reply::RightLim, l.rightLim);
  m[reply::Steps] = uint8_t(l.steps);
  Put16(m, reply::Bearing, l.bearing);
  Put16(m, reply::DataBytes, l.dataBytesWord >= 0 ? l.dataBytesWord : int(l.samples.size()));
  if (!l.samples.empty()) std::memcpy(m.data() + reply::Samples, l.samples.data(), l.samples.size());
  if (!l.sections.empty())
    std::memcpy(m.data() + reply::Samples + l.samples.size(), l.sections.data(), l.sections.size());
  TConMsg msg(size);
  std::memcpy(msg.Data(), m.data(), size);
  return msg;
}

// Samples 0, 1, 2, ... (mod 256).
inline std::vector<uint8_t> Ramp(int n, int step = 1) {
  std::vector<uint8_t> v(n > 0 ? size_t(n) : 0);
  for (int i = 0; i < n; ++i) v[size_t(i)] = uint8_t(i * step);
  return v;
}

// A loaded plot of the given client size (radius = side / 2 - 2 when
// square), furniture off, bear mark off.
template <class PlotT = TSonPlot> struct PlotFixture {
  PlotT plot;
  explicit PlotFixture(int w = 202, int h = 202) {
    plot.SetRangeRingsOn(false);
    plot.SetRangeCrossOn(false);
    plot.SetRangeLabelsOn(false);
    plot.SetBearMarkOn(false);
    plot.resize(w, h);
    plot.Loaded();
  }
  uint8_t At(int x, int y) { return plot.Canvas().Pixel(x, y); }
  std::vector<uint8_t> Pixels() {
    TRaster8 &c = plot.Canvas();
    return std::vector<uint8_t>(c.Bits(), c.Bits() + size_t(c.ScanlineBytes()) * size_t(c.Height()));
  }
  void Plot(const ScanLine &l, bool doPaint = true) {
    TConMsg msg = MakeScanLine(l);
    plot.PlotMessage(msg, doPaint);
  }
};

// An overlay over a loaded plot of the same size (owned by the plot).
struct OverlayFixture : PlotFixture<> {
  TSonarPlotterOverlay *overlay;
  explicit OverlayFixture(int w = 400, int h = 300) : PlotFixture<>(w, h) {
    overlay = new TSonarPlotterOverlay(&plot);
    overlay->resize(w, h);
    plot.SetPlotterOverlay(overlay);
  }
};

} // namespace sonar_test

// The range ruler's ticks and limits, and the A-scan's bars.
#include "instruments/controls/SonarEchoPlotter.h"
#include "instruments/controls/VerticalScale.h"

#include "core/base/Bytes.h"
#include "core/exchange/ConMsg.h"
#include "core/globals/ConGlobals.h"

#include <gtest/gtest.h>

#include <vector>

TEST(VerticalScale, ZeroToAThousandOnTwoHundredPixels) {
  // Font size 8, height -11: label step 4, limit 50, unit 100, edge band 16.
  const auto ticks = ScaleTicks(0, 1000, 200, 8, -11, "m");
  ASSERT_EQ(ticks.size(), 11u);
  for (int k = 0; k <= 10; ++k) {
    const TScaleTick &t = ticks[size_t(k)];
    EXPECT_EQ(t.Y, 20 * k);
    EXPECT_EQ(t.Length, k % 10 == 0 ? 12 : k == 5 ? 6 : 3) << k;
    EXPECT_EQ(t.Label, k == 0 || k == 10 ? QString() : QString::number(100 * k) + "m") << k;
  }
  // Shorter spans on the same height: 40 units label the tens only, 20
  // units the fives too.
  const auto tens = ScaleTicks(0, 40, 200, 8, -11, "ms");
  ASSERT_EQ(tens.size(), 41u);
  EXPECT_EQ(tens[20].Label, "20ms");
  EXPECT_TRUE(tens[15].Label.isEmpty());
  const auto fives = ScaleTicks(0, 20, 200, 8, -11, "ms");
  EXPECT_EQ(fives[5].Label, "5ms");
  EXPECT_EQ(fives[10].Label, "10ms");
  EXPECT_TRUE(fives[7].Label.isEmpty());
}

TEST(VerticalScale, LimitsRefuseAnEmptyOrNegativeSpan) {
  TVerticalScale s;
  s.resize(44, 200);
  s.SetMaxValue(0); // not above MinValue
  EXPECT_EQ(s.MaxValue(), 100);
  s.SetSpanValue(0);
  s.SetSpanValue(-5);
  EXPECT_EQ(s.SpanValue(), 100);
  s.SetMinValue(150);
  EXPECT_EQ(s.MinValue(), 0);
  s.SetSpanValue(50);
  EXPECT_EQ(s.MaxValue(), 50);
  s.SetMinValue(10);
  EXPECT_EQ(s.SpanValue(), 40);
  // The cursor shows only inside the scale.
  s.SetCursorOn(true);
  for (const auto &[pos, row] : {std::pair{30.0, 100}, std::pair{9.0, -1}, std::pair{51.0, -1}, std::pair{50.0, 200}}) {
    s.SetCursorPos(pos);
    EXPECT_EQ(s.CursorRow(), row) << pos;
  }
  s.SetCursorOn(false);
  s.SetCursorPos(30);
  EXPECT_EQ(s.CursorRow(), -1);
}

namespace {

TConMsg EchoLine(std::vector<uint8_t> samples, bool eightBit = true, bool valid = true) {
  const size_t size = reply::Samples + samples.size();
  TConMsg m(size);
  const MutableByteSpan b = m.MutableBytes();
  m.SetType(mtHeadData);
  m.SetSeq(kSeqLast);
  StoreLE<uint16_t>(b, reply::BodyLen, uint16_t(size - kMsgHdrLen));
  b[reply::HeadType] = valid ? 3 : 99;
  StoreLE<uint16_t>(b, reply::Controls, uint16_t(eightBit ? 1 : 0));
  StoreLE<uint16_t>(b, reply::Range, 500);
  StoreLE<uint16_t>(b, reply::DataBytes, uint16_t(samples.size()));
  std::copy(samples.begin(), samples.end(), b.begin() + reply::Samples);
  return m;
}

// Lit columns of a row of the A-scan.
std::pair<int, int> Bar(const TSonarEchoPlotter &e, int y) {
  int first = -1, last = -1;
  for (int x = 0; x < e.Picture().width(); ++x)
    if (e.Picture().pixelColor(x, y) == e.Pen) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

} // namespace

TEST(SonarEchoPlotter, BarsFollowTheSamples) {
  TConGlobals g;
  TScopedCurrentGlobals current(&g);
  TSonarEchoPlotter e;
  e.resize(32, 4);
  e.PlotEcho(EchoLine({255, 128, 1, 0}));
  EXPECT_EQ(Bar(e, 0), std::make_pair(0, 31)); // 255 spans the width
  EXPECT_EQ(Bar(e, 1), std::make_pair(16 - 8, 16 + 8));
  EXPECT_EQ(Bar(e, 2), std::make_pair(16, 16)); // too small: the centre pixel
  EXPECT_EQ(Bar(e, 3), std::make_pair(16, 16));
  // An invalid line leaves the picture.
  const QImage before = e.Picture();
  e.PlotEcho(EchoLine({0, 0, 0, 0}, true, false));
  EXPECT_EQ(e.Picture(), before);
  // Four-bit: two bytes give four samples, high nibble first.
  e.PlotEcho(EchoLine({0xF0, 0x0F}, false));
  EXPECT_EQ(Bar(e, 0), std::make_pair(16 - 15, 16 + 15));
  EXPECT_EQ(Bar(e, 1), std::make_pair(16, 16));
  EXPECT_EQ(Bar(e, 3), std::make_pair(16 - 15, 16 + 15));
}

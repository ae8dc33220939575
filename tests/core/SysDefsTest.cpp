/*
 * Feeds the numeric, bearing, time, checksum and window-placing helpers fixed inputs and compares
 * the results with literals, which pins their rounding, wrapping and argument order. The tests
 * share no state and can run in any order. Helpers that change a record or rectangle in place are
 * checked by reading it back. The rectangle rules are tried first on plain numbers, then through
 * real Qt widgets on the primary screen, so a QApplication must be running.
 */
#include "core/base/SysDefs.h"
#include "core/base/DateTime.h"
#include "core/base/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <string>
#include <vector>

TEST(SysDefs, ClampsTestTheirBoundsInOrder) {
  EXPECT_EQ(ClampWord(10, 20, 5), 10);
  EXPECT_EQ(ClampWord(10, 20, 25), 20);
  EXPECT_EQ(ClampWord(10, 20, 15), 15);
  // With the bounds crossed the order of the tests shows.
  EXPECT_EQ(ClampByte(20, 10, 5), 20); // lower bound first
  EXPECT_EQ(ClampByte(20, 10, 15), 20);
  EXPECT_EQ(ClampWord(20, 10, 15), 10); // upper bound first, then the larger
  EXPECT_EQ(ClampWord(20, 10, 5), 20);
  EXPECT_EQ(ClampCardinal(20, 10, 5), 20);
  EXPECT_EQ(ClampCardinal(20, 10, 15), 10);
  EXPECT_EQ(ClampCardinal(0, 4000000000u, 4100000000u), 4000000000u);
  EXPECT_EQ(ClampInt(-5, 5, -7), -5);
  EXPECT_EQ(ClampInt(-5, 5, 9), 5);
  EXPECT_EQ(ClampFloat(20, 10, 5), 10); // raised to lo, then cut to hi
  EXPECT_EQ(ClampFloat(-1.5, 1.5, 2), 1.5);
  EXPECT_EQ(ClampFloat(-1.5, 1.5, -0.25), -0.25);
}

TEST(SysDefs, RangesAndCircularArithmetic) {
  // Both ends belong to the range, so its span is hi - lo + 1. Over 0..359 that is 360: 718 loses
  // one turn and gives 358, -721 gains three and gives 359. Bounds 5..4 make the span 0, which no
  // remainder can be taken by, and the value comes back as it was.
  const struct {
    int lo, hi, v, want;
  } wraps[] = {{1, 12, 13, 1},     {1, 12, 0, 12},      {0, 359, -1, 359}, {0, 359, 718, 358},
               {0, 359, 359, 359}, {0, 359, -721, 359}, {1, 12, 25, 1},    {5, 4, 99, 99}};
  for (const auto &c : wraps) EXPECT_EQ(WrapIntoRange(c.lo, c.hi, c.v), c.want) << c.lo << ".." << c.hi << " " << c.v;

  // A lower bound above the upper one means the range runs through zero: 6000..400 holds 6399 and
  // 100 but not 401, while the same bounds swapped leave 100 out.
  EXPECT_TRUE(InCircularRange(6000, 400, 100));
  EXPECT_FALSE(InCircularRange(400, 6000, 100));
  EXPECT_TRUE(InCircularRange(6000, 400, 6399));
  EXPECT_FALSE(InCircularRange(6000, 400, 401));
  EXPECT_TRUE(InCircularRange(400, 6000, 400));

  EXPECT_TRUE(InRangeFloat(2, 1, 1.5));
  EXPECT_TRUE(InRangeFloat(1, 2, 2));
  EXPECT_FALSE(InRangeFloat(1, 2, std::nan("")));
  EXPECT_TRUE(InRangeInt(5, -5, 0));
  // The float and int checks accept crossed bounds; the unsigned one does not, so 5..1 does not
  // hold 3.
  EXPECT_FALSE(InRangeCardinal(5, 1, 3));

  // The modulus comes first. C++ % would leave -30 negative; here a turn is added, -30 + 360 =
  // 330. A modulus of 0 hands the value back instead of dividing.
  EXPECT_EQ(PositiveMod(360, -30), 330);
  EXPECT_EQ(PositiveMod(360, 750), 30);
  EXPECT_EQ(PositiveMod(0, 7), 7);

  EXPECT_EQ(AngleDistance(350, 10), 20);
  EXPECT_EQ(AngleDistance(10, 190), 180);
  // 5 is 15 away from 350 through zero and 25 away from 30; a plain difference, 345 against 25,
  // would choose the other one.
  EXPECT_EQ(NearerBearing(350, 30, 5), 350);
  EXPECT_EQ(NearerBearing(0, 10, 5), 10); // a tie gives the second
  EXPECT_EQ(CircularDistance(6300, 100, 6400), 200);
  EXPECT_EQ(CircularDistance(100, 6300, 6400), 200);
  EXPECT_EQ(CircularDistance(3300, 100, 6400), 3200);

  int a = 1, b = 2;
  SwapInts(a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(PointDistance(QPoint(0, 0), QPoint(3, 4)), 5);
  EXPECT_EQ(PointDistance(QPoint(0, 0), QPoint(1, 1)), 1);
}

TEST(SysDefs, PolarBearingsRunClockwiseFromTop) {
  const struct {
    double x, y, bearing;
  } cases[] = {{0, 10, 0}, {10, 0, 90}, {0, -10, 180}, {-10, 0, 270}, {5, 5, 45}, {-5, 5, 315}};
  for (const auto &c : cases) {
    const TPolarRec p = CartesianToPolar(c.x, c.y);
    EXPECT_NEAR(p.Bearing, c.bearing, 1e-12) << c.x << "," << c.y;
    EXPECT_NEAR(p.Range, std::hypot(c.x, c.y), 1e-12);
    double x = 0, y = 0;
    PolarToCartesian(p, x, y);
    EXPECT_NEAR(x, c.x, 1e-12);
    EXPECT_NEAR(y, c.y, 1e-12);
  }
  const TPolarRec between = PolarBetweenPoints(QPoint(10, 10), QPoint(13, 14));
  EXPECT_DOUBLE_EQ(between.Range, 5);
  // The y of a QPoint is taken as pointing up here, unlike Qt's screen coordinates, so a negative
  // y lies at the bottom, at 180.
  EXPECT_EQ(PointToPolar(QPoint(0, -3)).Bearing, 180);
  TPolarRec made;
  MakePolar(made, 7, 8);
  EXPECT_EQ(made.Range, 7);
  EXPECT_EQ(made.Bearing, 8);
  EXPECT_EQ(RoundToPoint(2.5, -3.5), QPoint(2, -4));
  EXPECT_TRUE(PointInFloatRect(1, 1, TFloatRect{2, 2, 0, 0}));
  EXPECT_FALSE(PointInFloatRect(1, 3, TFloatRect{2, 2, 0, 0}));
}

TEST(SysDefs, BearingUnits) {
  EXPECT_EQ(Bearing6400ToDegrees(6399), 0);
  EXPECT_EQ(Bearing6400ToDegrees(3200), 180);
  EXPECT_EQ(Bearing6400ToDegrees(17), 1);      // 0.956 rounds up
  EXPECT_EQ(Bearing6400ToDegrees(-1600), 271); // -89.5 cut toward zero, then wrapped
  EXPECT_EQ(DegreesToBearing6400(-90), 4800);
  EXPECT_EQ(DegreesToBearing6400(1), 17); // 17.78 cut
  EXPECT_EQ(DegreesToBearing6400(720), 0);
  EXPECT_EQ(DegreesToBearing6400F(1), 18); // 17.78 rounded
  EXPECT_EQ(DegreesToBearing6400F(-90), 4800);
  EXPECT_EQ(DegreesToBearing6400F(0.5625 / 2), 5); // 5 units exactly
  EXPECT_EQ(DegreesToBearing6400F(std::nan("")), 0);
  // The float version adds half a degree before wrapping: 6391 gives 359.49375 + 0.5 = 359.99375
  // and stays, 6399 gives 360.44375 and becomes 0.44375. A negative input gains a turn: -5.625 +
  // 0.5 + 360 = 354.875.
  EXPECT_EQ(Bearing6400ToDegreesF(0), 0.5);
  EXPECT_EQ(Bearing6400ToDegreesF(6400), 0.5);
  EXPECT_NEAR(Bearing6400ToDegreesF(6391), 359.99375, 1e-9); // not above 360: kept
  EXPECT_NEAR(Bearing6400ToDegreesF(6399), 0.44375, 1e-9);
  EXPECT_NEAR(Bearing6400ToDegreesF(19199), 0.44375, 1e-9);
  EXPECT_EQ(Bearing6400ToDegreesF(-100), 354.875);
}

TEST(SysDefs, TimingAndUnits) {
  EXPECT_EQ(CountsToTicks(8), 12); // 12.5 to even
  EXPECT_EQ(CountsToTicks(9), 14); // 14.0625
  // One way a count is 1.5625 ticks; two way it is twice that, so 8 * 3.125 = 25 comes out whole
  // and needs no rounding.
  EXPECT_EQ(CountsToTicksTwoWay(8), 25);
  EXPECT_EQ(TicksToCounts(100), 64);
  EXPECT_EQ(RangeToTimeCounts(15, 1500), 3125);
  // Not the inverse of the line above: 15 went in there and 1.5 comes back for the same 3125
  // counts, so the two differ by ten in their unit of range.
  EXPECT_NEAR(TimeCountsToRange(3125, 1500), 1.5, 1e-12);
  EXPECT_EQ(RangeToMilliseconds(75, 1500), 100);
  EXPECT_EQ(RangeToTwoWayCentiseconds(75, 1500), 10);
  EXPECT_EQ(RangeToMilliseconds(75, 0), 0); // no speed of sound yet
  EXPECT_EQ(RangeToTimeCounts(1, 0), 0);
  EXPECT_NEAR(RawSampleToLevel(245), 10, 1e-12);
  EXPECT_NEAR(RawSampleToLevel(217), 0, 1e-12);

  EXPECT_DOUBLE_EQ(MetresToUnits(unitFeet, 10), 32.808399);
  EXPECT_DOUBLE_EQ(MetresToUnits(unitFathoms, 10), 5.46806649);
  EXPECT_DOUBLE_EQ(MetresToUnits(unitYards, 10), 10.936133);
  EXPECT_DOUBLE_EQ(MetresToUnits(9, 10), 10);
  for (int unit = 0; unit <= 4; ++unit) EXPECT_NEAR(UnitsToMetres(unit, MetresToUnits(unit, 123.4)), 123.4, 1e-9);
}

TEST(SysDefs, HeadClockRecord) {
  // Monday 14 December 2026, 08:35:16.789.
  const TDateTime when = EncodeDateTime(TDateParts{2026, 12, 14, 8, 35, 16, 789});
  TBcdDateTimeRec rec{};
  DateTimeToBcd(rec, when);
  // Each byte holds decimal digits as hex, seconds first and year last, so 35 minutes is 0x35. The
  // fourth is the weekday counted from Sunday as 1, Monday being 2. The 789 ms are dropped, not
  // rounded up to second 17.
  EXPECT_EQ(rec, (TBcdDateTimeRec{0x16, 0x35, 0x08, 2, 0x14, 0x12, 0x26}));
  EXPECT_DOUBLE_EQ(BcdToDateTime(rec), EncodeDateTime(TDateParts{2026, 12, 14, 8, 35, 16, 0}));

  // Saturday 31 December 2099, 23:59:59.
  DateTimeToBcd(rec, EncodeDateTime(TDateParts{2099, 12, 31, 23, 59, 59, 999}));
  EXPECT_EQ(rec, (TBcdDateTimeRec{0x59, 0x59, 0x23, 5, 0x31, 0x12, 0x99}));

  // An impossible part zeroes only its own half.
  TBcdDateTimeRec badMonth{0x30, 0x15, 0x10, 1, 0x01, 0x13, 0x26};
  // Month 13 makes the date half 0, so what is left is the bare time of day; an hour of 24 below
  // does the reverse and leaves midnight of a valid leap day.
  EXPECT_DOUBLE_EQ(BcdToDateTime(badMonth), EncodeTime(10, 15, 30, 0));
  TBcdDateTimeRec badHour{0x30, 0x15, 0x24, 1, 0x29, 0x02, 0x24};
  EXPECT_DOUBLE_EQ(BcdToDateTime(badHour), EncodeDate(2024, 2, 29));
  TBcdDateTimeRec badDay{0x00, 0x00, 0x12, 1, 0x29, 0x02, 0x25}; // 2025 is no leap year
  EXPECT_DOUBLE_EQ(BcdToDateTime(badDay), EncodeTime(12, 0, 0, 0));
}

TEST(SysDefs, CheckWords) {
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  EXPECT_EQ(SolvaneCrc16(abc), 0x0176);
  const std::vector<uint8_t> abx = {'a', 'b', 'x'}; // the last byte is always taken as 0x0A
  EXPECT_EQ(SolvaneCrc16(abx), 0x0176);
  const std::vector<uint8_t> one = {0x7E};
  EXPECT_EQ(SolvaneCrc16(one), 0x02C1);
  EXPECT_EQ(SolvaneCrc16(ByteSpan()), 0xFFFF);
  const std::vector<uint8_t> ab = {'a', 'b'};
  // The replaced byte still counts towards the length: the inputs act as a, 0x0A and a, b, 0x0A.
  EXPECT_NE(SolvaneCrc16(ab), SolvaneCrc16(abc));

  std::vector<uint8_t> be = {1, 2, 3, 4, 5, 6, 7, 8};
  ReverseBytes(be);
  EXPECT_EQ(be, (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  std::vector<uint8_t> single = {9};
  ReverseBytes(single);
  EXPECT_EQ(single[0], 9);

  std::vector<uint8_t> yerk(22, 0);
  yerk[21] = 0x55;
  SetYerkChecksum(yerk);
  EXPECT_EQ(yerk[21], 0);
  // These bytes add up to 8001, which leaves 65 modulo 256, so the check byte has to be 191 for
  // the whole record to sum to 0.
  for (int i = 0; i < 21; ++i) yerk[size_t(i)] = uint8_t(i * 37 + 11);
  SetYerkChecksum(yerk);
  unsigned sum = 0;
  for (uint8_t b : yerk) sum += b;
  EXPECT_EQ(sum % 256, 0u);
  std::vector<uint8_t> shortRec(21, 1);
  SetYerkChecksum(shortRec); // too short: untouched, nothing written past it
  EXPECT_EQ(shortRec, std::vector<uint8_t>(21, 1));
}

TEST(SysDefs, SelectChannelParams) {
  auto record = [](uint8_t byte0, uint8_t type) {
    std::vector<uint8_t> p(64);
    // Each byte starts as its index plus 100, at most 163, so a copied value names its source: 152
    // found at 27 came from byte 52. Bytes 0 and 2 are then overwritten with the channel and type.
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(100 + i);
    p[0] = byte0;
    p[2] = type;
    return p;
  };
  // Type 5, channel 1: four per-channel bytes from the odd slots.
  auto p = record(0x80, 5);
  SelectChannelParams(p);
  EXPECT_EQ(p[27], 152);
  EXPECT_EQ(p[28], 154);
  EXPECT_EQ(p[29], 156);
  EXPECT_EQ(p[30], 158);
  EXPECT_EQ(p[31], 159);
  EXPECT_EQ(p[34], 162);
  // Type 24, channel 0: two per-channel bytes and one shared word.
  p = record(0x00, 24);
  SelectChannelParams(p);
  EXPECT_EQ(p[27], 151);
  EXPECT_EQ(p[28], 153);
  EXPECT_EQ(p[29], 155);
  EXPECT_EQ(p[30], 156);
  // Type 1, channel 1.
  p = record(0x81, 1);
  SelectChannelParams(p);
  EXPECT_EQ(p[27], 152);
  EXPECT_EQ(p[28], 154);
  // Byte 55 again, as for channel 0 above: this value is shared, whereas the sources of 27 and 28
  // moved on by one with the channel.
  EXPECT_EQ(p[29], 155);
  // Another type: only the common block.
  p = record(0x80, 7);
  SelectChannelParams(p);
  EXPECT_EQ(p[27], 127);
  EXPECT_EQ(p[30], 130);
  EXPECT_EQ(p[31], 159);
  // Too short: untouched.
  std::vector<uint8_t> shortParams(63, 1);
  SelectChannelParams(shortParams);
  EXPECT_EQ(shortParams, std::vector<uint8_t>(63, 1));
}

TEST(SysDefs, TablesAndCompressors) {
  EXPECT_STREQ(CommsModeNames[0], "RS232");
  EXPECT_STREQ(CommsModeNames[2], "ARCNET");
  // Both lists start with leftovers, of different lengths, to show that the call empties them
  // before filling.
  std::vector<TStringObject> names = {{"stale", 1}}, handlers = {{"stale", 1}, {"x", 2}};
  const int count = ListVideoCompressors(names, handlers);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(names.size(), 1u);
  ASSERT_EQ(handlers.size(), 1u);
  EXPECT_EQ(names[0].Text, "Motion JPEG");
  EXPECT_EQ(names[0].Object, 0x47504A4Du); // "MJPG"
  EXPECT_EQ(handlers[0].Text, "1196444237");
  EXPECT_EQ(handlers[0].Object, 0x47504A4Du);
}

TEST(WindowPlacement, Rules) {
  QRect r(900, 700, 300, 200);
  KeepRectOnScreen(r, QSize(1024, 768));
  EXPECT_EQ(r, QRect(724, 568, 300, 200));
  r = QRect(-50, -20, 2000, 100);
  KeepRectOnScreen(r, QSize(1024, 768));
  EXPECT_EQ(r, QRect(-50, -20, 1024, 100)); // cut; sticking out to the left stays
  r = QRect(500, 10, 2000, 100);
  KeepRectOnScreen(r, QSize(1024, 768));
  EXPECT_EQ(r, QRect(0, 10, 1024, 100));

  EXPECT_EQ(MoveRectOntoScreen(QRect(900, 700, 300, 200), QRect(0, 0, 1024, 768)), QRect(724, 568, 300, 200));
  // Unlike KeepRectOnScreen, this one also brings a negative corner back to 0.
  EXPECT_EQ(MoveRectOntoScreen(QRect(-40, -10, 300, 200), QRect(0, 0, 1024, 768)), QRect(0, 0, 300, 200));
  // Too big: the right overhang moves it left first, then the left edge wins.
  EXPECT_EQ(MoveRectOntoScreen(QRect(100, 0, 1200, 200), QRect(0, 0, 1024, 768)), QRect(0, 0, 1200, 200));
}

// A dialog stays over its opener's window along each direction in which it
// fits there, and on the screen's free part always.
TEST(WindowPlacement, DialogsOverTheirOpener) {
  const QRect screen(0, 0, 1024, 768);
  struct Case {
    const char *what;
    QRect wanted, opener, placed;
  };
  // The opener at 100,100 ends at 700,500, so a dialog 300 high can start no lower than 200. One
  // 450 high cannot fit into 400, so only the screen limits it: 768 - 450 = 318. An opener wholly
  // off the screen has no say.
  const Case cases[] = {
      {"inside: left where wanted", {300, 200, 200, 150}, {100, 100, 600, 400}, {300, 200, 200, 150}},
      {"below the opener: moved up into it", {300, 350, 200, 300}, {100, 100, 600, 400}, {300, 200, 200, 300}},
      {"left of it: moved right", {20, 150, 200, 100}, {100, 100, 600, 400}, {100, 150, 200, 100}},
      {"taller than it: only the screen holds it", {300, 350, 200, 450}, {100, 100, 600, 400}, {300, 318, 200, 450}},
      {"taller than it, the screen's top", {300, -50, 200, 450}, {100, 100, 600, 400}, {300, 0, 200, 450}},
      {"the opener partly off the screen", {700, 600, 200, 200}, {600, 500, 600, 400}, {700, 568, 200, 200}},
      {"no opener on the screen", {1100, 900, 200, 100}, {1100, 800, 300, 300}, {824, 668, 200, 100}},
      {"larger than the screen: its top left", {50, 50, 1200, 900}, {100, 100, 600, 400}, {0, 0, 1200, 900}},
  };
  for (const Case &c : cases) EXPECT_EQ(PlaceOverOpener(c.wanted, c.opener, screen), c.placed) << c.what;
  // A screen whose free part does not start at the corner (a panel at the top).
  EXPECT_EQ(PlaceOverOpener(QRect(10, 0, 200, 100), QRect(0, 0, 1024, 768), QRect(0, 30, 1024, 738)),
            QRect(10, 30, 200, 100));
}

// A dialog larger than the screen's free part is made smaller, down to its
// least size, and placed over its opener's window.
TEST(WindowPlacement, DialogsFitTheScreenDownToTheirLeastSize) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget opener;
  opener.setGeometry(screen.x() + 40, screen.y() + 30, 400, 300);
  QDialog dialog(&opener);
  dialog.setMinimumSize(120, 90);
  dialog.resize(screen.width() + 300, 200);
  PlaceDialogOver(&dialog, &opener);
  EXPECT_EQ(dialog.size(), QSize(screen.width(), 200));
  EXPECT_EQ(dialog.pos(), QPoint(screen.x(), screen.y() + 80)); // centred over the opener down the screen
  dialog.resize(100, 100);
  // The wanted corner is 420,320 from the screen's corner, but the opener ends at 440,330, so the
  // 120 x 100 dialog is pulled back to 320,230.
  PlaceDialogOver(&dialog, opener.mapToGlobal(QPoint(380, 290)), &opener);
  EXPECT_EQ(dialog.geometry(), QRect(screen.x() + 320, screen.y() + 230, 120, 100))
      << "its least width, inside the opener";
  // The minimum width now exceeds the screen and wins over it; the left edge stays visible and the
  // overhang goes to the right.
  dialog.setMinimumSize(screen.width() + 10, 90);
  PlaceDialogOver(&dialog, &opener);
  EXPECT_EQ(dialog.width(), screen.width() + 10);
  EXPECT_EQ(dialog.x(), screen.x());
}

TEST(WindowPlacement, FormsComeBackOntoTheScreen) {
  QWidget form;
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  form.setGeometry(screen.right() - 50, screen.bottom() - 40, 200, 100);
  KeepFormOnScreen(&form);
  EXPECT_EQ(form.geometry(), QRect(screen.x() + screen.width() - 200, screen.y() + screen.height() - 100, 200, 100));
  QRect big(10, 10, screen.width() + 100, 50);
  // With no size passed, the primary screen's is used. Starting at 10, the cut rectangle would
  // still hang over by 10, hence x 0.
  KeepRectOnScreen(big);
  EXPECT_EQ(big.width(), screen.width());
  EXPECT_EQ(big.x(), 0);
}

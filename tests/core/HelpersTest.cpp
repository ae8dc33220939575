/*
 * Checks the base helpers for rounding, byte access, dates, text, numbers and scale steps, largely
 * by running tables of inputs against expected results. Failure messages often carry the input, so
 * the table row at fault can be found. The tests share no state; the two that depend on a time
 * zone create their own FakeClock, which replaces the clock the date functions read. Many cases
 * fix what refused input does: a default comes back or the caller's variable keeps its value.
 */
#include "TestSupport.h"
#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/base/ScaleSteps.h"
#include "core/base/Text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

using testing_support::FakeClock;
using testing_support::Hex;

// Round sends halves to the even neighbour, so 62.5 gives 62 but 63.5 gives 64, while Trunc cuts
// towards zero, so -2.6 gives -2 where Round gives -3.
TEST(Arith, RoundHalfToEvenAndTrunc) {
  const struct {
    double x;
    int64_t round, trunc;
  } cases[] = {{62.5, 62, 62},    {63.5, 64, 63}, {-62.5, -62, -62},
               {-63.5, -64, -63}, {0.5, 0, 0},    {1.5, 2, 1},
               {2.4999, 2, 2},    {-2.6, -3, -2}, {1e12 + 0.5, 1000000000000, 1000000000000}};
  for (const auto &c : cases) {
    EXPECT_EQ(Round(c.x), c.round) << c.x;
    EXPECT_EQ(Trunc(c.x), c.trunc) << c.x;
  }
  // Beyond the 64-bit range the nearest end, not an undefined conversion.
  const double nan = std::nan("");
  // 9223372036854775808.0 is 2^63, one more than INT64_MAX, and must be held at the end. Its
  // negative is exactly INT64_MIN and fits. NaN has no nearest end and gives 0.
  const struct {
    double x;
    int64_t whole;
  } far[] = {{3e204, INT64_MAX},
             {-3e204, INT64_MIN},
             {9223372036854775808.0, INT64_MAX},
             {-9223372036854775808.0, INT64_MIN},
             {INFINITY, INT64_MAX},
             {nan, 0}};
  for (const auto &c : far) {
    EXPECT_EQ(Round(c.x), c.whole) << c.x;
    EXPECT_EQ(Trunc(c.x), c.whole) << c.x;
  }
  EXPECT_EQ(-7 / 2, -3); // integer division keeps the dividend's sign
  EXPECT_EQ(-7 % 2, -1);
}

TEST(Bytes, ReadersRefuseToPassTheEnd) {
  const auto data = Hex("01 02 03 04 05 06 07 08 09");
  uint32_t v = 0xDEAD;
  // Nine bytes let a four-byte read start at offset 5 at the latest; it takes 06 07 08 09, lowest
  // byte first. Offset 6 would need a tenth byte.
  EXPECT_TRUE(LoadLE(ByteSpan(data), 5, v));
  EXPECT_EQ(v, 0x09080706u);
  EXPECT_FALSE(LoadLE(ByteSpan(data), 6, v));
  // The largest possible offset: a check that adds 4 to it would wrap round to 3 and wrongly pass.
  EXPECT_FALSE(LoadLE(ByteSpan(data), size_t(-1), v));
  // The two refused reads left v as it was.
  EXPECT_EQ(v, 0x09080706u);
  EXPECT_EQ(GetBE<uint16_t>(ByteSpan(data), 0), 0x0102);
  EXPECT_EQ(GetBE<uint16_t>(ByteSpan(data), 8), 0);

  ByteReader r(data);
  EXPECT_EQ(r.U16(), 0x0201);
  EXPECT_EQ(r.U32BE(), 0x03040506u);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.U32(), 0u); // only three bytes left
  EXPECT_FALSE(r.Ok());
  // One byte would still fit in the three that are left, but after a failure the reader refuses
  // everything, so a caller can check Ok once at the end.
  EXPECT_EQ(r.U8(), 0); // stays failed
  EXPECT_TRUE(r.Bytes(1).empty());
}

TEST(Bytes, WriterAndStoreRoundTrip) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.U16(0x1234);
  w.F64(1.5);
  w.U32BE(0xA1B2C3D4);
  w.I16(-2);
  // Values go lowest byte first unless the method ends in BE: 0x1234 becomes 34 12, and -2 becomes
  // FE FF.
  EXPECT_EQ(testing_support::ToHex(out), "34 12 00 00 00 00 00 00 F8 3F A1 B2 C3 D4 FE FF");
  ByteReader r(out);
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_EQ(r.F64(), 1.5);
  EXPECT_EQ(r.U32BE(), 0xA1B2C3D4u);
  EXPECT_EQ(r.I16(), -2);
  EXPECT_EQ(r.Remaining(), 0u);
  std::vector<uint8_t> small(3);
  // Four bytes do not fit into three, and nothing may be written in part.
  EXPECT_FALSE(StoreLE(MutableByteSpan(small), 0, uint32_t(1)));
  EXPECT_EQ(small, std::vector<uint8_t>(3, 0));
}

TEST(DateTime, EncodeDecodeAroundTheEpoch) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
  EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
  // An invalid date returns 0.0, the same number as the valid day 30 December 1899, so the result
  // alone cannot tell the two apart.
  EXPECT_EQ(EncodeDate(2001, 2, 29), 0.0); // invalid
  EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  // Day 45000 is 15 March 2023, .75 is 18:00, and the last term adds 123 milliseconds.
  const TDateParts p = DecodeDateTime(45000.75 + 1.0 / 86400000.0 * 123);
  EXPECT_EQ(p.year, 2023);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 15);
  EXPECT_EQ(p.hour, 18);
  EXPECT_EQ(p.msec, 123);
  // Before the epoch the fraction still counts forward from midnight.
  const TDateParts q = DecodeDateTime(-1.25);
  EXPECT_EQ(q.day, 29);
  EXPECT_EQ(q.hour, 6);
  EXPECT_EQ(DayOfWeek(0.0), 7); // a Saturday
  EXPECT_EQ(UnixMsToDateTime(0), 25569.0);
  EXPECT_EQ(DateTimeToUnixMs(25569.5), 43200000);
  EXPECT_EQ(DateTimeToUnixMs(UnixMsToDateTime(1767225600123)), 1767225600123);
}

// A stamp outside years 1 to 9999 (a damaged log record's 3e204) is
// invalid: nothing to show, no zone to move it by, no calendar overflow.
TEST(DateTime, OutOfRangeStampsAreInvalid) {
  FakeClock clock;
  clock.SetOffsetSeconds(3600);
  // The two finite day numbers lie just outside the range: 2958466 is the day after 31 December
  // 9999, and -693594 is the day before 1 January 0001.
  for (const double dt : {3e204, -3e204, 2958466.0, -693594.0, double(INFINITY), std::nan("")}) {
    EXPECT_FALSE(IsValidDateTime(dt)) << dt;
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss dddd", dt), "") << dt;
    const TDateParts p = DecodeDateTime(dt);
    // An invalid stamp decodes to the year of day zero instead of to garbage.
    EXPECT_EQ(p.year, 1899) << dt;
    EXPECT_EQ(DateTimeToUnixMs(dt), 0) << dt;
  }
  EXPECT_EQ(LocalToUTC(3e204), 3e204);
  EXPECT_EQ(UTCToLocal(-3e204), -3e204);
  // The fraction is about 23:59:58.96 and shows 58, so seconds are cut, not rounded up.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", EncodeDate(9999, 12, 31) + 0.999988), "31/12/9999 23:59:58");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", -693593.5), "01/01/0001 12:00:00");
}

TEST(DateTime, NowAndZoneConversionUseTheActiveClock) {
  // Creating the clock is enough to make it the active one; it is passed to none of the functions.
  FakeClock clock;
  clock.SetOffsetSeconds(3600);
  clock.SetLocal(EncodeDate(2026, 6, 1) + 0.5);
  EXPECT_DOUBLE_EQ(Now(), EncodeDate(2026, 6, 1) + 0.5);
  // Local noon at one hour ahead is 11:00 UTC. The tolerance of 1e-9 day is under a tenth of a
  // millisecond and covers the inexact 11/24.
  EXPECT_NEAR(NowUTC(), EncodeDate(2026, 6, 1) + 11.0 / 24, 1e-9);
  EXPECT_NEAR(LocalToUTC(Now()), NowUTC(), 1e-9);
  EXPECT_NEAR(UTCToLocal(NowUTC()), Now(), 1e-9);
  EXPECT_EQ(Date(), EncodeDate(2026, 6, 1));
}

TEST(DateTime, FormatPatterns) {
  const TDateTime dt = EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 4, 45);
  // The letters mm mean minutes right after hours and the month elsewhere, so both patterns with a
  // full time give the same text. Quoted text is copied unchanged.
  const struct {
    const char *pattern, *text;
  } cases[] = {{"dd/mm/yyyy hh:nn:ss", "07/03/2026 09:05:04"},
               {"dd/mm/yyyy hh:mm:ss", "07/03/2026 09:05:04"},
               {"yyyymmdd_hhnnss", "20260307_090504"},
               {"d/m/yy h:n:s.zzz", "7/3/26 9:5:4.045"},
               {"ddd dd mmm yyyy", "Sat 07 Mar 2026"},
               {"hh:nn am/pm", "09:05 am"},
               {"\"Log \"yyyy", "Log 2026"}};
  for (const auto &c : cases) EXPECT_EQ(FormatDateTime(c.pattern, dt), c.text) << c.pattern;
}

TEST(Text, CommaTextSplit) {
  using V = std::vector<std::string>;
  // Blanks separate fields as commas do, and a run of them counts once, but each comma counts:
  // "a,,b" has an empty middle field and "a," an empty last one. An unclosed quote runs to the end
  // of the text.
  const struct {
    const char *text;
    V fields;
  } cases[] = {{"a,b,c", {"a", "b", "c"}},
               {"a b  c", {"a", "b", "c"}},
               {"a,,b", {"a", "", "b"}},
               {"a,", {"a", ""}},
               {",a", {"", "a"}},
               {"  a , b ", {"a", "b"}},
               {"\"x, y\",z", {"x, y", "z"}},
               {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
               {"\"open", {"open"}},
               {"$GPGGA,123519,4807.038,N", {"$GPGGA", "123519", "4807.038", "N"}},
               {"", {}}};
  for (const auto &c : cases) EXPECT_EQ(SplitCommaText(c.text), c.fields) << c.text;
  // The explicit length keeps the zero byte inside the string; splitting stops there, so c is not
  // returned.
  EXPECT_EQ(SplitCommaText(std::string("a,b\0,c", 6)), (V{"a", "b"}));
  // Fields that are empty or hold a blank or a quote are quoted, since otherwise they would not
  // split back into the same list.
  EXPECT_EQ(JoinCommaText({"a", "b c", "", "d\"e"}), "a,\"b c\",\"\",\"d\"\"e\"");
  const V fields{"x", "1,2", "", "q\"q", "end"};
  EXPECT_EQ(SplitCommaText(JoinCommaText(fields)), fields);
}

TEST(Text, CaseInsensitiveAndCp1252) {
  EXPECT_TRUE(SameText("LogPath", "LOGPATH"));
  EXPECT_FALSE(SameText("Log", "Logs"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_TRUE(EndsWithText("$GPGGA", "gga"));
  // Byte 81 has no character in code page 1252 and maps to the code point of the same number, so
  // it is not lost.
  EXPECT_EQ(Cp1252ToUtf8("\x80 \xe9\x81"), "\u20ac \u00e9\u0081");
  EXPECT_EQ(Utf8ToCp1252("\u20ac \u00e9 \u4e2d"), "\x80 \xe9 ?");
  EXPECT_EQ(Utf8ToCp1252("\xc3"), "?"); // cut sequence
  EXPECT_EQ(ToCp1252(FromCp1252("Gr\xfc\xdf \x99")), "Gr\xfc\xdf \x99");
}

TEST(Text, NumbersUseThePointWhateverTheLocale) {
  EXPECT_EQ(FormatFixed(2.675, 2), "2.67"); // 2.67499999... in binary
  EXPECT_EQ(FormatFixed(0.125, 2), "0.13"); // exact half: away from zero
  // A negative value that rounds to zero loses its sign.
  EXPECT_EQ(FormatFixed(-0.004, 2), "0.00");
  EXPECT_EQ(FormatFixed(-1.5, 0), "-2");
  EXPECT_EQ(FormatFixed(99.996, 2), "100.00");
  EXPECT_EQ(FloatToStr(1.5), "1.5");
  EXPECT_EQ(FloatToStr(0.0001), "0.0001");
  EXPECT_EQ(FloatToStr(0.00001), "1E-5");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  EXPECT_EQ(FloatToStr(100), "100");
  // A second section after the semicolon formats negative values. The last row gives 63 for 62.5,
  // where Round gives 62: text rounds halves away from zero.
  const struct {
    const char *pattern;
    double v;
    const char *text;
  } cases[] = {{"0.00", 3.14159, "3.14"},
               {"0.0", -0.04, "0.0"},
               {"#,##0.00", 1234567.891, "1,234,567.89"},
               {"0.###", 1.5, "1.5"},
               {"000", 7, "007"},
               {"0.00\" m\"", 2.5, "2.50 m"},
               {"0.00;(0.00)", -1.25, "(1.25)"},
               {"0.0E+00", 12345, "1.2E+04"},
               {"#.##", 0.5, ".5"},
               {"0", 62.5, "63"}};
  for (const auto &c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.v), c.text) << c.pattern;
  double d = 0;
  EXPECT_TRUE(TryStrToFloat(" 12.5 ", d));
  EXPECT_EQ(d, 12.5);
  EXPECT_TRUE(TryStrToFloat("-.5e1", d));
  EXPECT_EQ(d, -5);
  EXPECT_FALSE(TryStrToFloat("12,5", d));
  EXPECT_FALSE(TryStrToFloat("nan", d));
  EXPECT_FALSE(TryStrToFloat("", d));
  EXPECT_FALSE(TryStrToFloat(".", d));
  EXPECT_FALSE(TryStrToFloat("1.2.3", d));
  // Plain decimals are read apart from the general reader: to the same
  // double, the correctly rounded one, bit for bit.
  std::mt19937_64 rng(11);
  // The fixed seed repeats the same texts on every run. If point equals digits no point is
  // inserted, and about one in eight of those whole numbers gets a long row of leading zeros.
  for (int i = 0; i < 20000; ++i) {
    const int digits = int(rng() % 18) + 1, point = int(rng() % (digits + 1));
    std::string text;
    for (int k = 0; k < digits; ++k) text += (k == point ? "." : "") + std::string(1, char('0' + rng() % 10));
    if (rng() % 8 == 0 && text.find('.') == std::string::npos) text = "0.0000000000" + text;
    double general = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), general);
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    ASSERT_TRUE(TryStrToFloat(text, d)) << text;
    // Compares the bits, so even a difference in the last place fails.
    ASSERT_EQ(std::memcmp(&d, &general, sizeof d), 0) << text;
  }
  EXPECT_EQ(StrToFloatDef("x", 7.0), 7.0);
  EXPECT_EQ(StrToIntDef("$1F", 0), 31);
  EXPECT_EQ(StrToIntDef("-42", 0), -42);
  EXPECT_EQ(StrToIntDef("4x", -1), -1);
  EXPECT_EQ(IntToHex(0xAB, 4), "00AB");
  std::vector<uint8_t> b{9};
  // The vector starts with a 9 to show that the result replaces the contents instead of being
  // appended.
  EXPECT_TRUE(HexToBytes("00aB7f", b));
  EXPECT_EQ(b, (std::vector<uint8_t>{0x00, 0xAB, 0x7F}));
  // An odd number of digits is refused, and so is a character that is not a hex digit.
  EXPECT_FALSE(HexToBytes("abc", b));
  EXPECT_FALSE(HexToBytes("0g", b));
  EXPECT_EQ(b.size(), 3u); // untouched by a refusal
}

// The steps and labels of scales drawn over pictures (rings, grids).
TEST(ScaleSteps, DecimalsLabelsAndRoundSteps) {
  struct Decimals {
    double step;
    int decimals;
  };
  // Steps that end within three decimals get as many as they need, so 1.375 gets 3. Endless ones
  // get fewer the larger they are: 100/3 gets none, 20/6 one and 1/3 two. The sign does not
  // matter.
  for (const Decimals &c : {Decimals{10, 0}, Decimals{2.5, 1}, Decimals{1.25, 2}, Decimals{1.375, 3},
                            Decimals{20.0 / 6, 1}, Decimals{5.0 / 3, 1}, Decimals{1.0 / 3, 2}, Decimals{100.0 / 3, 0},
                            Decimals{0.0001, 3}, Decimals{0, 0}, Decimals{-2.5, 1}})
    EXPECT_EQ(ScaleDecimals(c.step), c.decimals) << c.step;
  EXPECT_EQ(ScaleLabel(20.0 / 3, 1), "6.7");
  // Trailing zeros are dropped, and a value that rounds to zero shows no minus sign.
  EXPECT_EQ(ScaleLabel(10.0000001, 1), "10");
  EXPECT_EQ(ScaleLabel(-0.0001, 2), "0");
  EXPECT_EQ(ScaleLabel(-2.5, 1), "-2.5");
  // The result is the smallest of 1, 2 or 5 times a power of ten that is not below the given
  // value: 1.1 gives 2 and 120 gives 200. A value already round stays, and 0 gives 1.
  for (auto [least, step] : {std::pair{0.03, 0.05}, std::pair{0.05, 0.05}, std::pair{1.1, 2.0}, std::pair{3.0, 5.0},
                             std::pair{7.0, 10.0}, std::pair{120.0, 200.0}, std::pair{0.0, 1.0}})
    EXPECT_DOUBLE_EQ(RoundStep(least), step) << least;
}

// The thermal recorder: the raster line the plot builds, the "Alden"
// control record and lines, and the output against a fake recorder library
// that records each call and its bytes.
#include "instruments/sidescan/PopupSidescanPrinter.h"
#include "instruments/sidescan/SidePlot.h"
#include "instruments/sidescan/SidescanPrinter.h"

#include "core/globals/ConGlobals.h"
#include "core/widgets/RadioGroup.h"
#include "tests/instruments/FakeRecorder.h"
#include "tests/instruments/SideLines.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSettings.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace side_test;
using recorder_test::FakeRecorder;
using recorder_test::FakeRecorderPath;

namespace {

// Checks the recorder's road in stages: the raster bytes a TSidePlot builds from its OnScroll
// hook, the static Alden conversions of TSidescanPrinter, then the printer's calls into a fake
// library and the pop-ups that drive it. PlotOnly gives the raster tests a plot with globals of
// its own and a 2048-byte line, which the hook fills as AddLine scrolls the plot. The output tests
// instead call PrintLine on the printer's own buffer. Lines are queued and sent apart from the
// caller, so WaitForRecorder comes before the fake's calls are read, and a result set on the fake
// must be in place before the call it is to answer.
struct PlotOnly {
  TConGlobals globals;
  // Members are built in this order and destroyed in reverse, so the globals are current before
  // the plot is made and outlive it.
  TScopedCurrentGlobals current{&globals};
  TSidePlot plot;
  std::array<uint8_t, 2048> buf{};
  explicit PlotOnly(int w = 200, int h = 60) {
    plot.resize(w, h);
    plot.Loaded();
    // An event line is white, 255, and would be mistaken for a grid mark; the event test switches
    // events on again.
    plot.SetEventOn(false);
  }
};

} // namespace

// ---------------------------------------------------------------------------
// The raster line

TEST(RecorderRaster, DualLineMirrorsPortKeepsStarboardAndMarksTheGrid) {
  PlotOnly p;
  p.plot.SetGridOn(true);
  p.plot.SetNGrid(4);
  std::array<uint8_t, 2048> &buf = p.buf;
  p.plot.OnScroll = [&](TSidePlot *s) { s->BuildPrintLine(buf, 0, 2048, true); };
  // Port: only its first sample bright; starboard: only its last.
  p.plot.AddLine(SideMsg(Line([](SideLine &l) {
    l.bearing = 1600;
    l.samples = Target(100, 0);
  })));
  p.plot.AddLine(SideMsg(Line([](SideLine &l) {
    l.bearing = 4800;
    l.samples = Target(100, 99);
  })));
  // The colour map of span 255 from 0 gives sample 255 index 126: 252.
  EXPECT_EQ(buf[1023], 252) << "the port line's first sample is at the centre";
  // With 100 samples over 1024 bytes a sample covers about 10, so 22 bytes from the centre is
  // already past the bright first one.
  EXPECT_EQ(buf[1001], 12) << "port background";
  // Byte 2046 is read, not 2047, because the outermost byte carries a grid mark.
  EXPECT_EQ(buf[2046], 252) << "the starboard line's last sample at the outer edge";
  // Four divisions give five marks, both ends included. The positions agree with 2047 * k / 4
  // rounded: 511.75 to 512, 1023.5 to 1024, 1535.25 to 1535.
  for (int at : {0, 512, 1024, 1535, 2047}) EXPECT_EQ(buf[size_t(at)], 255) << at;
  // The bytes next to the marks at 512 and 1535 keep the background, so a mark does not spread to
  // these sides.
  EXPECT_EQ(buf[511], 12);
  EXPECT_EQ(buf[1536], 12);
}

TEST(RecorderRaster, FourBitLinesReadOnlyTheirBytesAndTakeTheNibbleByPosition) {
  PlotOnly p;
  p.plot.SetGridOn(false);
  p.plot.SetSingleChan(true);
  std::array<uint8_t, 2048> &buf = p.buf;
  p.plot.OnScroll = [&](TSidePlot *s) { s->BuildPrintLine(buf, 0, 2048, false); };
  p.plot.AddLine(SideMsg(Line([](SideLine &l) {
    l.bearing = 4800;
    l.dual = false;
    l.eightBit = false;
    l.samples = std::vector<uint8_t>(3, 0xA5); // 3 bytes: six samples, never more bytes
  })));
  // Mirrored over the whole line; even positions take the high nibble.
  EXPECT_EQ(buf[2047], 0xA0 + 15);
  // A nibble becomes the high half of the byte and the low half is filled with ones: 0xA gives
  // 175, 0x5 gives 95. Six samples over 2048 bytes put 2046 and 2047 on the same sample, yet they
  // differ, because the distance from the right end picks the nibble: 0 is even, 1 is odd.
  EXPECT_EQ(buf[2046], 0x50 + 15);
  EXPECT_EQ(buf[0], 0x50 + 15);
}

TEST(RecorderRaster, EventLineIsWhiteAndItsTextPrintsBottomRowFirstClippedToItsSegment) {
  // A short text leaves the event line white beside it; a long one is cut
  // at the end of its segment (64 bytes from 1024 on, as the sub-bottom
  // window prints its high-frequency half): bytes outside stay as they were.
  for (const std::string &text : {std::string("I"), std::string(120, 'W')}) {
    PlotOnly p(300, 60);
    p.plot.SetGridOn(false);
    p.plot.SetEventOn(true);
    p.plot.SetEventLineOn(true);
    p.plot.SetEventTextOn(true);
    p.plot.SetEventType(etTxtManual);
    p.plot.SetEventText(text);
    std::array<uint8_t, 2048> &buf = p.buf;
    // A filler the plot would not leave by itself, so that a write outside the segment shows.
    buf.fill(0x33);
    std::vector<std::array<uint8_t, 64>> rows;
    p.plot.OnScroll = [&](TSidePlot *s) {
      s->BuildPrintLine(buf, 1024, 64, true);
      // Each scroll overwrites the segment, so a copy is kept for looking at the rows once the
      // text is through.
      std::array<uint8_t, 64> r;
      std::copy_n(buf.begin() + 1024, 64, r.begin());
      rows.push_back(r);
    };
    auto ping = [&] {
      p.plot.AddLine(SideMsg(Line([](SideLine &l) { l.bearing = 1600; })));
      p.plot.AddLine(SideMsg(Line([](SideLine &l) { l.bearing = 4800; })));
    };
    ping();
    // Read after the first ping, the count is of the rows still to come; the one added stands for
    // the row already printed.
    const int height = p.plot.PrintTextRows(0) + 1;
    ASSERT_GT(height, 4) << text;
    // Together with the first ping this makes height + 2, two more than the text needs, so that
    // plain lines follow it.
    for (int k = 1; k < height + 2; ++k) ping();
    // The segment runs from 1024 to 1087, so these are its nearest neighbours on either side.
    EXPECT_EQ(buf[1023], 0x33);
    EXPECT_EQ(buf[1088], 0x33);
    EXPECT_EQ(p.plot.PrintTextRows(0), 0);
    // Only the one-letter text leaves the far end of the segment free; the row of 120 letters runs
    // past it.
    if (text.size() == 1) {
      EXPECT_EQ(rows[0][63], 255) << "the event line beside the text";
    }
    // The text's rows follow one a line: some pixels lit, others not.
    bool textSeen = false;
    for (size_t k = 1; k < size_t(height); ++k) {
      int on = 0;
      for (uint8_t v : rows[k]) on += v == 255;
      // One row partly lit is enough, since a single row of the text may well be blank.
      textSeen = textSeen || (on > 0 && on < 64);
    }
    EXPECT_TRUE(textSeen) << text;
    // After the text, plain lines again: no white run.
    int on = 0;
    // The grid is off and the event is over, so nothing is left that should give 255.
    for (uint8_t v : rows.back()) on += v == 255;
    EXPECT_EQ(on, 0) << text;
  }
}

// ---------------------------------------------------------------------------
// Alden records and lines

TEST(AldenRecorder, ControlRecordByteForByte) {
  for (bool negative : {false, true}) {
    TPrintSettings s;
    s.Negative = negative;
    const auto b = TSidescanPrinter::AldenBlock(s, "SURVEY 7");
    std::array<uint8_t, 512> want;
    // Spaces are the ground of the record: bytes no later step sets, such as 494 to 497 or those
    // after the title, must still be 0x20.
    want.fill(0x20);
    // The 256 grey levels fill bytes 128 to 383; negative turns them round, so byte 128 holds 255
    // and byte 383 holds 0.
    for (int i = 0; i < 256; ++i) want[size_t(128 + i)] = uint8_t(negative ? 255 - i : i);
    const std::string text = "SURVEY 7";
    std::copy(text.begin(), text.end(), want.begin() + 384);
    const std::vector<std::pair<int, uint8_t>> fixed = {{489, 0},    {490, 0xFF}, {491, 0xFF}, {492, 0x0F}, {493, 0x06},
                                                        {498, 0x00}, {499, 0xFF}, {500, 0},    {501, 0},    {502, 0},
                                                        {503, 0xFF}, {504, 0},    {505, 0},    {506, 0x00}, {507, 0x08},
                                                        {508, 0},    {509, 0},    {510, 0xFF}, {511, 0x01}};
    for (auto [at, v] : fixed) want[size_t(at)] = v;
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), std::vector<uint8_t>(want.begin(), want.end())) << negative;
  }
}

TEST(AldenRecorder, LinesPerModeRepeatAndNegative) {
  std::vector<uint8_t> raster(2048);
  // The period of 253 does not divide 1024, so the halves differ: raster[0] is 0 and raster[1024]
  // is 12. A line taken from the wrong half is noticed.
  for (size_t i = 0; i < raster.size(); ++i) raster[i] = uint8_t(i % 253);
  raster[5] = 252;
  struct Case {
    uint8_t mode;
    uint16_t repeat;
    bool negative;
    int sends;
  };
  // Mode 0 is sent repeat + 1 times: 2 gives 3. Modes 1 and 2 are sent twice without a repeat, and
  // 2 * repeat + 1 times with one: 3 gives 7, 2 gives 5.
  for (const Case &c : {Case{0, 0, false, 1}, Case{0, 2, false, 3}, Case{1, 0, false, 2}, Case{1, 3, true, 7},
                        Case{2, 2, false, 5}, Case{2, 0, true, 2}}) {
    TPrintSettings s;
    s.OpMode = c.mode;
    s.LineRepeat = c.repeat;
    s.Negative = c.negative;
    int sends = 0;
    const std::vector<uint8_t> line = TSidescanPrinter::AldenLine(raster, s, sends);
    ASSERT_EQ(line.size(), 2048u);
    EXPECT_EQ(sends, c.sends) << int(c.mode) << " " << c.repeat;
    // The plain setting is the one that inverts, 252 becoming 3; negative passes the raster on as
    // it is.
    auto shown = [&](size_t i) { return c.negative ? raster[i] : uint8_t(255 - raster[i]); };
    if (c.mode == 0) {
      EXPECT_EQ(line[5], c.negative ? 252 : 3);
      EXPECT_EQ(line[2000], shown(2000));
    } else {
      // Mode 1 takes the left half and mode 2 the right. Each byte is written twice, k going to 2k
      // and 2k + 1, so 1024 bytes still fill a line of 2048.
      const size_t from = c.mode == 1 ? 0 : 1024;
      for (size_t k : {size_t(0), size_t(5), size_t(1023)}) {
        EXPECT_EQ(line[2 * k], shown(from + k));
        EXPECT_EQ(line[2 * k + 1], shown(from + k));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The output against the fake library

TEST(RecorderOutput, EpcStartsSetsItsLevelsAndSendsEachLine) {
  FakeRecorder fake;
  ASSERT_TRUE(fake.Ok()) << FakeRecorderPath();
  TSidescanPrinter printer(nullptr, FakeRecorderPath());
  printer.SetEnabled(true);
  EXPECT_TRUE(printer.Enabled());
  printer.RasterBuffer()[7] = 99;
  printer.PrintLine();
  printer.WaitForRecorder();
  EXPECT_EQ(fake.Calls(),
            (std::vector<std::string>{"Initialize 0 0", "SetGrayLevels 64 0", "SetLinesPerInch 200 0", "Send 2048 1"}));
  // Index 3 is the fourth call, the line itself, after the three that start the recorder and set
  // it up.
  EXPECT_EQ(fake.Bytes(3)[7], 99);
  // 2 is accepted, 1 switches printing off and sends nothing more.
  fake.setResult("Send", 2);
  printer.PrintLine();
  printer.WaitForRecorder();
  EXPECT_TRUE(printer.Enabled());
  fake.setResult("Send", 1);
  printer.PrintLine();
  printer.PrintLine();
  printer.WaitForRecorder();
  EXPECT_FALSE(printer.Enabled());
  EXPECT_EQ(printer.LastResult(), 1);
  const auto calls = fake.Calls();
  // Four lines were offered. The first, the one answered with 2 and the one answered with 1
  // reached the library; the last did not, and Close followed the failure.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Send 2048 1"), 3);
  EXPECT_EQ(calls.back(), "Close 0 0");
}

TEST(RecorderOutput, AldenGetsItsControlRecordThenDoubledLines) {
  FakeRecorder fake;
  ASSERT_TRUE(fake.Ok());
  TSidescanPrinter printer(nullptr, FakeRecorderPath());
  // The kind is chosen before enabling, because enabling is what sends the control record.
  printer.SetAldenOn(true);
  printer.Settings().OpMode = 1;
  printer.SetEnabled(true);
  printer.RasterBuffer()[3] = 200;
  printer.PrintLine();
  printer.WaitForRecorder();
  // Neither grey levels nor lines per inch are set for this kind; mode 1 without a repeat sends
  // its line twice.
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Initialize 0 0", "Send 512 1", "Send 2048 1", "Send 2048 1"}));
  const std::vector<uint8_t> record = fake.Bytes(1);
  EXPECT_EQ(record[384], ' ');
  EXPECT_EQ(record[128 + 10], 10);
  const std::vector<uint8_t> line = fake.Bytes(2);
  // Raster byte 3 is 200, inverted 255 - 200 = 55, and doubled into bytes 6 and 7.
  EXPECT_EQ(line[6], 55);
  EXPECT_EQ(line[7], 55);
  // A failed control record leaves printing off.
  TSidescanPrinter second(nullptr, FakeRecorderPath());
  second.SetAldenOn(true);
  fake.setResult("Send", 1);
  second.SetEnabled(true);
  second.WaitForRecorder();
  EXPECT_FALSE(second.Enabled());
}

TEST(RecorderOutput, FailedStartOrMissingLibraryLeavesPrintingOffSilently) {
  FakeRecorder fake;
  ASSERT_TRUE(fake.Ok());
  // Set up before both printers, so that a message from either would be caught.
  testing_support::MessageRecorder messages;
  {
    TSidescanPrinter printer(nullptr, FakeRecorderPath());
    fake.setResult("Initialize", 3);
    printer.SetEnabled(true);
    printer.WaitForRecorder();
    EXPECT_FALSE(printer.Enabled());
    printer.PrintLine();
    printer.WaitForRecorder();
    // After a failed start neither a line nor a Close reaches the library.
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{"Initialize 0 0"});
  }
  TSidescanPrinter missing(nullptr, "/nonexistent/libNoRecorder.so");
  missing.SetEnabled(true);
  // No wait is needed here: a library that cannot be loaded is refused within SetEnabled.
  EXPECT_FALSE(missing.Enabled());
  EXPECT_TRUE(messages.messages.empty());
}

TEST(RecorderOutput, ASlowRecorderNeverHoldsThePictureAndAFullQueueDropsLines) {
  FakeRecorder fake;
  ASSERT_TRUE(fake.Ok());
  TSidescanPrinter printer(nullptr, FakeRecorderPath());
  printer.SetEnabled(true);
  // Lets the start-up calls finish, so that the hold below meets nothing but lines.
  printer.WaitForRecorder();
  fake.hold(1);
  const size_t offered = TSidescanPrinter::kQueuedLines + 20;
  for (size_t k = 0; k < offered; ++k) printer.PrintLine(); // returns at once though nothing is sent
  // The queue takes kQueuedLines of the lines. One more finds room if the sender has already taken
  // a line out and is held on it, hence 19 or 20 dropped.
  EXPECT_GE(printer.DroppedLines(), 19u);
  EXPECT_LE(printer.DroppedLines(), 20u);
  // Released before the wait, which needs the queued lines to get through.
  fake.hold(0);
  printer.WaitForRecorder();
  const auto calls = fake.Calls();
  EXPECT_EQ(size_t(std::count(calls.begin(), calls.end(), "Send 2048 1")), offered - printer.DroppedLines());
}

TEST(RecorderOutput, PrintSettingsTakeOnlyTheModesOffered) {
  testing_support::TempSettings s;
  TSidescanPrinter printer;
  s.reg.WriteInteger("Printers", "TPOpMode", 7);
  s.reg.WriteInteger("Printers", "TPLineRepeat", 900);
  s.reg.WriteBool("Printers", "TPNegative", true);
  printer.LoadPrintSettings(&s.reg);
  // An unknown mode falls back to 0, while a repeat that is too large is cut to the highest
  // offered, 3.
  EXPECT_EQ(printer.Settings().OpMode, 0);
  EXPECT_EQ(printer.Settings().LineRepeat, 3);
  EXPECT_TRUE(printer.Settings().Negative);
  // Nothing was stored for this one, so it shows the default.
  EXPECT_TRUE(printer.Settings().HeaderWanted);
  s.reg.WriteInteger("Printers", "TPOpMode", 2);
  printer.LoadPrintSettings(&s.reg);
  EXPECT_EQ(printer.Settings().OpMode, 2);
  printer.Settings().OpMode = 1;
  printer.SavePrintSettings(&s.reg);
  // The fallback of -1 is no mode, so a value that was not saved cannot pass for one.
  EXPECT_EQ(s.reg.ReadInteger("\\SOFTWARE\\Brekkanso\\Drosna\\Printers", "TPOpMode", -1), 1);
}

TEST(RecorderPopups, FollowTheOutputAndShowWhole) {
  FakeRecorder fake;
  ASSERT_TRUE(fake.Ok());
  QWidget owner;
  owner.resize(500, 400);
  owner.show();
  TSidescanPrinter printer(nullptr, FakeRecorderPath());
  printer.SetPlotter(&owner);
  printer.ShowPrinterForm(true);
  TfrmPopupSidescanPrinter *form = printer.PrinterForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(testing_support::LayoutFaults(form), std::vector<std::string>{});
  EXPECT_FALSE(form->btnAldenSetup->isEnabled());
  form->chkEnabled->click();
  EXPECT_TRUE(printer.Enabled());
  fake.setResult("Send", 1);
  printer.PrintLine();
  printer.WaitForRecorder();
  EXPECT_FALSE(form->chkEnabled->isChecked()) << "the box follows a failed line";
  // Choosing the Alden kind has to come first: a click on a disabled button does nothing, and the
  // setup button was disabled until now.
  form->rgKind->Button(1)->click();
  EXPECT_TRUE(printer.AldenOn());
  form->btnAldenSetup->click();
  TfrmPopupSidescanAlden *alden = printer.AldenForm();
  ASSERT_NE(alden, nullptr);
  EXPECT_EQ(testing_support::LayoutFaults(alden), std::vector<std::string>{});
  alden->cbOutput->setCurrentIndex(2);
  alden->seLineRepeat->setValue(3);
  alden->chkNegative->setChecked(true);
  // The settings follow the controls at once; no button has been pressed to confirm them.
  EXPECT_EQ(printer.Settings().OpMode, 2);
  EXPECT_EQ(printer.Settings().LineRepeat, 3);
  EXPECT_TRUE(printer.Settings().Negative);
  const QImage picture = alden->grab().toImage();
  picture.save(QString::fromStdString(testing_support::TempDir() + "/alden.png"));
  form->grab().toImage().save(QString::fromStdString(testing_support::TempDir() + "/printer.png"));
}

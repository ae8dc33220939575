// The sub-bottom profiler window: both channels split to their displays,
// the altitude caption, aux read-out, INS frames passed on in parts, menu
// visibility, the layout with and without the HF display, its App Setup
// popup, and the road from a simulated dual-frequency head (its layers, its
// INS frames, its CTD set and cable counter).
#include "instruments/controls/VerticalScale.h"
#include "instruments/subbottom/SBProfilerForm.h"

#include "core/widgets/ImgPanel.h"
#include "instruments/sidescan/SidePlot.h"
#include "instruments/sidescan/SidescanPrinter.h"
#include "instruments/subbottom/PopupSBProfilerAppSetup.h"
#include "logging/AuxCTDProcessor.h"
#include "sonar/node/ConSidescan.h"
#include "tests/heads/PauseRoad.h"
#include "tests/instruments/FakeRecorder.h"
#include "tests/instruments/SideLines.h"
#include "tests/instruments/SideWindowRig.h"
#include "tests/support/LayoutCheck.h"
#include "tools/headsim/SidescanHead.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

using namespace side_test;
using recorder_test::FakeRecorder;
using recorder_test::FakeRecorderPath;
using testing_support::LayoutFaults;

namespace {

constexpr TNodes kSbpNode = 15;
const std::string kSbpWindow = "Apps\\Sbp\\SBProfiler";
const std::string kSbpHead = "Heads\\SBProfiler 15";

struct SbpRig : instrument_test::InstrumentWindowRig<TbaSBProfilerForm, TSBProfilerFormContext> {
  SbpRig() : InstrumentWindowRig("SBProfiler", kSbpWindow, QSize(900, 420)) {
    // Time counts of 0.5 mm: altitudes below come out exactly.
    globals.SetVOS(1562.5);
    settings.reg.WriteString(kSbpWindow, "Head", "SBProfiler 15");
    settings.reg.WriteInteger(kSbpHead, "Node", kSbpNode);
    settings.reg.WriteInteger(kSbpHead, "Priority", 1);
    settings.reg.WriteString(kSbpHead, "RangesDM", "250,500,1000");
    settings.reg.WriteInteger(kSbpHead, "RangeIdx", 1);
  }
  void Line(const TConMsg &m) { HandLineTo(*form, kSbpNode, m); }
};

// Both channels in one line, with the seabed as the first detection.
TConMsg Dual(uint8_t lf, uint8_t hf, uint32_t seabedCounts) {
  SideLine l;
  l.dual = false;
  l.bearing = 0;
  l.samples.clear();
  for (int i = 0; i < 60; ++i) {
    l.samples.push_back(lf);
    l.samples.push_back(hf);
  }
  if (seabedCounts) l.sections = Detections(1, {seabedCounts});
  TConMsg m = SideMsg(l);
  StoreLE<uint16_t>(m.MutableBytes(), reply::Controls, uint16_t(0x0041));
  if (seabedCounts) m.MutableBytes()[reply::Header] |= 0x80;
  return m;
}

} // namespace

TEST(SBProfilerWindow, EachChannelGoesToItsDisplayAndALoneHfLineToHfOnly) {
  SbpRig r;
  TbaSBProfilerForm &f = r.Open();
  int lf = 0, hf = 0;
  f.SidePlot(0)->OnPeak = [&](TSidePlot *, int, int) { ++lf; };
  f.SidePlot(1)->OnPeak = [&](TSidePlot *, int, int) { ++hf; };
  r.Line(Dual(40, 220, 0));
  EXPECT_EQ(lf, 1);
  EXPECT_EQ(hf, 1);
  TSidePlot &hfPlot = *f.SidePlot(1);
  EXPECT_EQ(hfPlot.Line(hfPlot.Channel(), (hfPlot.Head() + hfPlot.LineCount() - 1) % hfPlot.LineCount()).Samples[0],
            220);
  ASSERT_FALSE(f.ShowHF());
  r.Line(SideMsg(Line([](SideLine &l) {
    l.dual = false;
    l.bearing = 1600;
  })));
  TConMsg lone = SideMsg(Line([](SideLine &l) { l.dual = false; }));
  StoreLE<uint16_t>(lone.MutableBytes(), reply::Controls, uint16_t(0x0081)); // channel 2: HF
  r.Line(lone);
  EXPECT_EQ(lf, 2);
  EXPECT_EQ(hf, 2);
  // A message too short for the bearing is left alone.
  TConMsg stub(30);
  stub.SetType(mtHeadData);
  r.Line(stub);
  EXPECT_EQ(lf + hf, 4);
}

TEST(SBProfilerWindow, AltitudeCaptionTakesItsDecimalsFromTheValue) {
  SbpRig r;
  TbaSBProfilerForm &f = r.Open();
  struct Case {
    uint32_t counts;
    const char *caption;
  };
  for (const Case &c : {Case{19998, "Altitude 9.999m"}, Case{20000, "Altitude 10.00m"}, Case{200000, "Altitude 100.0m"},
                        Case{0, "Altitude N/A"}}) {
    r.Line(Dual(40, 200, c.counts));
    EXPECT_EQ(f.AltitudePanel()->GetCaption(), QString::fromLatin1(c.caption)) << c.counts;
  }
  r.form->SBPIsGlobalAltimeter = true;
  r.Line(Dual(40, 200, 40000));
  EXPECT_DOUBLE_EQ(r.globals.Altitude(), 20.0);
}

TEST(SBProfilerWindow, InsFrameGoesToTheInsNodeInPartsOfAHundred) {
  const std::string frame(250, 'x');
  const std::vector<TConMsg> parts = TbaSBProfilerForm::InsFrameParts(frame, kSbpNode, 45000.25);
  ASSERT_EQ(parts.size(), 3u);
  const size_t sizes[3] = {100, 100, 50};
  const uint8_t seqs[3] = {0, 1, 130};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(parts[k].Size(), kMsgHdrLen + sizes[k]);
    EXPECT_EQ(parts[k].Len(), kMsgHdrLen + sizes[k]);
    EXPECT_EQ(parts[k].Seq(), seqs[k]);
    EXPECT_EQ(parts[k].Type(), mtSolvaneData);
    EXPECT_EQ(parts[k].Src(), 120);
    EXPECT_EQ(parts[k].Dest(), 255);
    EXPECT_EQ(parts[k].Node(), kSbpNode);
  }
  EXPECT_EQ(TbaSBProfilerForm::InsFrameParts("abcd", kSbpNode, 0)[0].Type(), mtSolvaneMsgFlag);
}

// The recorder prints a line as the LF display scrolls: LF in the left
// half and HF in the right half while HF is shown (each half as its own
// display builds it), LF over the whole width while it is not.
TEST(SBProfilerWindow, RecorderPrintsLfLeftAndHfRightWhenHfIsShown) {
  FakeRecorder fake;
  ASSERT_TRUE(fake.Ok()) << FakeRecorderPath();
  SbpRig r;
  r.settings.reg.WriteString(TSidescanPrinter::kPrintSection, "RecorderLibrary", FakeRecorderPath());
  TbaSBProfilerForm &f = r.Open();
  TSidescanPrinter &printer = *f.SidescanPrinter();
  printer.SetEnabled(true);
  ASSERT_TRUE(printer.Enabled());
  auto lastSent = [&] {
    printer.WaitForRecorder();
    const int calls = fake.count();
    return calls > 0 ? fake.Bytes(calls - 1) : std::vector<uint8_t>{};
  };
  // What each display builds of its newest line as it scrolls, beside the
  // window's own printing.
  std::array<std::vector<uint8_t>, 2> built;
  int length = 1024;
  for (int ch : {TbaSBProfilerForm::LF, TbaSBProfilerForm::HF}) {
    TSidePlot *plot = f.SidePlot(ch);
    plot->OnScroll = [&built, &length, ch, inner = plot->OnScroll](TSidePlot *s) {
      inner(s);
      built[size_t(ch)].assign(size_t(length), 0);
      s->BuildPrintLine(built[size_t(ch)], 0, length, true);
    };
  }
  f.SetShowHF(true);
  r.Line(Dual(40, 220, 0));
  const std::vector<uint8_t> both = lastSent();
  ASSERT_EQ(both.size(), 2048u);
  const std::vector<uint8_t> &lf = built[TbaSBProfilerForm::LF], &hf = built[TbaSBProfilerForm::HF];
  ASSERT_NE(lf[100], hf[100]) << "the channels print apart";
  EXPECT_TRUE(std::equal(lf.begin(), lf.end(), both.begin())) << "LF on the left";
  EXPECT_TRUE(std::equal(hf.begin(), hf.end(), both.begin() + 1024)) << "HF on the right";

  f.SetShowHF(false);
  length = 2048;
  r.Line(Dual(40, 220, 0));
  EXPECT_EQ(lastSent(), built[TbaSBProfilerForm::LF]) << "LF alone over the whole width";
}

// A part's number shares its byte with the last-part bit (255 aborts): 127
// parts are the most that can be numbered, only the last marked last; a
// longer text goes nowhere rather than as parts marked last or aborting.
TEST(SBProfilerWindow, InsFrameTooLongToNumberIsNotPassedOn) {
  const struct {
    size_t bytes;
    size_t parts;
  } cases[] = {{12700, 127}, {12701, 0}, {26000, 0}};
  for (const auto &c : cases) {
    const std::vector<TConMsg> parts = TbaSBProfilerForm::InsFrameParts(std::string(c.bytes, 'x'), kSbpNode, 0);
    ASSERT_EQ(parts.size(), c.parts) << c.bytes;
    for (size_t k = 0; k < parts.size(); ++k) EXPECT_EQ(parts[k].Seq(), k + 1 < parts.size() ? k : (k | kSeqLast)) << k;
  }
}

// "PopupMenuVisibility" of "1,0" hides the second entry of its menu when
// the window loads, and it stays hidden each time the menu opens (from the
// Setup button, or a right click on the HF display); the entries the list
// leaves alone follow their pop-ups' enables.
TEST(SBProfilerWindow, MenuVisibilityAuxCountdownAndLayout) {
  SbpRig r;
  r.settings.reg.WriteString(kSbpWindow + "\\LF", "PopupMenuVisibility", "1,0");
  r.settings.reg.WriteString(kSbpWindow + "\\HF", "PopupMenuVisibility", "0");
  TbaSBProfilerForm &f = r.Open();
  ASSERT_NE(f.MenuItem(0, "LF Display"), nullptr);
  EXPECT_FALSE(f.MenuItem(0, "LF Display")->isVisible()) << "as loaded";
  auto *setup = f.findChild<QToolButton *>(QStringLiteral("sbSetup"));
  ASSERT_NE(setup, nullptr);
  for (int open = 0; open < 2; ++open) {
    QTest::mouseClick(setup, Qt::LeftButton);
    ASSERT_TRUE(testing_support::WaitFor([&] { return f.PopupMenu(0)->isVisible(); })) << open;
    EXPECT_TRUE(f.MenuItem(0, "LF Cursor")->isVisible()) << open;
    EXPECT_FALSE(f.MenuItem(0, "LF Display")->isVisible()) << open;
    EXPECT_TRUE(f.MenuItem(0, "Setup")->isVisible()) << "not in the list: its enable rules";
    f.PopupMenu(0)->close();
  }
  f.SidescanClient()->PopupEnable[size_t(TSonarPopupKind::Setup)] = false;
  QTest::mouseClick(setup, Qt::LeftButton);
  ASSERT_TRUE(testing_support::WaitFor([&] { return f.PopupMenu(0)->isVisible(); }));
  EXPECT_FALSE(f.MenuItem(0, "Setup")->isVisible());
  f.PopupMenu(0)->close();
  f.SetShowHF(true);
  QWidget *hfPlot = f.SidePlot(1);
  QTest::mouseClick(hfPlot, Qt::RightButton, {}, hfPlot->rect().center());
  ASSERT_TRUE(testing_support::WaitFor([&] { return f.PopupMenu(1)->isVisible(); }));
  EXPECT_FALSE(f.MenuItem(1, "HF Cursor")->isVisible());
  EXPECT_TRUE(f.MenuItem(1, "HF Display")->isVisible());
  f.PopupMenu(1)->close();
  f.SetShowHF(false);

  TConSidescan &n = *f.SidescanClient();
  n.AuxProc.Data.Altitude = {4.5, true};
  n.AuxProc.Data.Present = TAuxDataRec::apAltitude;
  f.SidescanClientAux(&n, kSbpNode, "alt");
  EXPECT_EQ(f.AuxPanel()->GetCaption(), QStringLiteral("4.500m"));
  for (int k = 0; k < 10; ++k) f.TimerClientTimer();
  EXPECT_TRUE(f.AuxPanel()->isHidden());

  // HF hidden: the LF display takes the whole area under the tool bar.
  EXPECT_EQ(f.DisplayBox(0)->geometry().top(), f.Toolbar()->height());
  EXPECT_EQ(f.DisplayBox(0)->height(), f.height() - f.Toolbar()->height());
  EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{});
  f.SetShowHF(true);
  EXPECT_EQ(f.DisplayBox(1)->geometry().top(), f.Toolbar()->height());
  EXPECT_EQ(f.DisplayBox(0)->geometry().top(), f.DisplayBox(1)->geometry().bottom() + 1);
  EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{}) << "HF shown";
  f.grab().save(QString::fromStdString(testing_support::TempDir() + "/sbp.png"));
}

// The range rulers label every metre where there is room, the first too:
// the end label's room was taken as the font's whole line height where the
// ruler's rule means the font's pixel height, and "1m" fell out while "2m"
// to "24m" stood. Every label lies inside the ruler, none over another, in
// metres and in milliseconds, at the test's size and on an 800 x 600 screen
// (where the 25 m ruler has room for a label every metre).
TEST(SBProfilerWindow, TheRangeRulersLabelTheirFirstMetre) {
  SbpRig r;
  r.settings.reg.WriteInteger(kSbpHead, "RangeIdx", 0); // 25 m
  for (const QSize size : {QSize(900, 420), QSize(800, 600)}) {
    TbaSBProfilerForm &f = r.Open(size);
    for (const bool hf : {false, true}) {
      f.SetShowHF(hf);
      f.UpdateScales();
      QCoreApplication::processEvents();
      const std::string where = std::to_string(size.width()) + (hf ? " HF shown" : "");
      const TVerticalScale &s = *f.Scale(0);
      ASSERT_EQ(s.MaxValue(), 25) << where;
      std::vector<QString> labels;
      for (const TScaleTick &t :
           ScaleTicks(s.MinValue(), s.MaxValue(), s.height(), s.FontSize(), s.FontHeight(), s.Suffix()))
        if (!t.Label.isEmpty()) labels.push_back(t.Label);
      ASSERT_FALSE(labels.empty()) << where;
      // Every metre is labelled where the ruler has room for as many
      // labels (a quarter of its rows over the font's half size), else
      // every fifth where it has room for twice as many, else every tenth.
      const int limit = s.height() / (s.FontSize() / 2);
      const char *first = 25 < limit / 4 ? "1m" : 25 < limit / 2 ? "5m" : "10m";
      EXPECT_EQ(labels.front(), first) << where << " " << s.height();
      EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{}) << where;
      // The longest labels: two-way travel time over the longest range.
      for (int ch : {0, 1}) f.SidePlot(ch)->SetDisplayScaleAsMsecs(true);
      f.SidescanClient()->SetRangeIdx(2);
      f.UpdateScales();
      EXPECT_EQ(s.Suffix(), "ms");
      EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{}) << where << " ms";
      for (int ch : {0, 1}) f.SidePlot(ch)->SetDisplayScaleAsMsecs(false);
      f.SidescanClient()->SetRangeIdx(0);
    }
  }
}

TEST(SBProfilerWindow, AppSetupWritesBackOnOkAndCtdAtOnce) {
  SbpRig r;
  TbaSBProfilerForm &f = r.Open();
  f.SetAppSetupFormVisible(true);
  TfrmPopupSBProfilerAppSetup *p = f.AppSetupForm();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LayoutFaults(p), std::vector<std::string>{});
  EXPECT_FALSE(p->gbMenu->isEnabled()) << "no service switch";
  EXPECT_TRUE(p->chkLFCursorFormEnable->isChecked());
  p->chkIsGlobalCTD->click();
  EXPECT_TRUE(f.CTDIsGlobal);
  p->chkShowEchoPlotLF->setChecked(false);
  p->CancelButtonClick();
  EXPECT_TRUE(f.CTDIsGlobal);
  EXPECT_TRUE(f.ShowEchoPlotLF());
  f.SetAppSetupFormVisible(false);
  f.SetAppSetupFormVisible(true);
  p = f.AppSetupForm();
  ASSERT_NE(p, nullptr);
  p->chkShowEchoPlotLF->setChecked(false);
  p->chkIsGlobalAltitude->setChecked(true);
  p->OkButtonClick();
  EXPECT_FALSE(f.ShowEchoPlotLF());
  EXPECT_TRUE(f.AltitudeIsGlobal);
  EXPECT_TRUE(f.SidePlot(0)->PopupEnabled(TSidePlotPopup::Cursor)) << "written back unchanged";
}

TEST(SBProfilerWindowOnPty, TheHeadsLayersShowAndItsInsFrameReachesTheInsNode) {
  SbpRig r;
  testing_support::RecordingNode ins(&r.main, 120, "INS");
  ASSERT_TRUE(r.StartHeadLine("ttySbp"));
  headsim::SidescanSim head(headsim::SubBottomKind(), kSbpNode, r.line);
  std::string frame(250, '\x11');
  frame[5] = 0;
  frame[6] = 16;
  head.auxText = frame;
  head.auxEvery = 5;
  r.StartGroup();
  TbaSBProfilerForm &f = r.Open();
  f.SetShowHF(true);
  int lines = 0;
  f.SidePlot(0)->OnPeak = [&](TSidePlot *, int, int) { ++lines; };
  head.StartAlives(40);
  ASSERT_TRUE(testing_support::WaitFor([&] { return lines >= 30; })) << lines;
  ASSERT_TRUE(testing_support::WaitFor([&] { return ins.received.size() >= 3; }));
  EXPECT_EQ(ins.received[0].Size() - kMsgHdrLen, 100u);
  EXPECT_EQ(ins.received[1].Size() - kMsgHdrLen, 100u);
  EXPECT_EQ(ins.received[2].Size() - kMsgHdrLen, 50u);
  EXPECT_EQ(ins.received[2].Seq(), 130);
  // The seabed (10 m) on both displays, the buried layer (14 m) on LF only,
  // in the column of the newest line.
  const double range = f.SidescanClient()->Decoder.RangeMetres;
  ASSERT_GT(range, 0);
  for (int ch : {0, 1}) {
    TSidePlot &p = *f.SidePlot(ch);
    const int col = p.width() - 3;
    auto at = [&](double metres) {
      const int y = int(std::lround(metres / range * p.StripLength()));
      int best = 0;
      for (int dy = -2; dy <= 2; ++dy)
        best = std::max(best, p.PixelAt(col, std::clamp(y + dy, 0, p.height() - 1)) & 0x7F);
      return best;
    };
    const int background = p.PixelAt(col, int(p.StripLength() * 5.0 / range)) & 0x7F;
    EXPECT_GT(at(10.0), background + 10) << "seabed, channel " << ch;
    if (ch == 0)
      EXPECT_GT(at(14.0), background + 10) << "layer on LF";
    else
      EXPECT_LE(at(14.0), background + 2) << "no layer on HF";
  }
  EXPECT_NE(f.AltitudePanel()->GetCaption(), QStringLiteral("Altitude N/A"));
  f.grab().save(QString::fromStdString(testing_support::TempDir() + "/sbp-live.png"));
}

// The head's CTD sonde and its cable counter on the aux port, through the
// link from a simulated head: with "is Global CTD" ticked in the App Setup
// pop-up, each CTD set reaches the global state whole, its local speed of
// sound among its values, as the sonar window's relay gives it; a "CTA"
// sentence shows its value in the aux read-out.
TEST(SBProfilerWindowOnPty, TheHeadsCtdSetReachesTheGlobalStateWithItsSpeedOfSound) {
  SbpRig r;
  ASSERT_TRUE(r.StartHeadLine("ttySbpCtd"));
  headsim::SidescanSim head(headsim::SubBottomKind(), kSbpNode, r.line);
  // A raw-count line of the sonde: 10 bar, 15 degrees, 42.91 mS/cm, exactly
  // 41 characters with its line end; and the sonde's coefficients (pressure
  // and conductivity counts / 100, temperature counts / 100 - 5).
  std::string sta = "$STA,01,1000,2000,4291,0,0,0,0,0,0,";
  while (sta.size() < 39) sta += '0';
  head.auxText = sta + "\r\n";
  head.auxEvery = 2;
  const std::string coefficients = testing_support::TempDir() + "/SeaSun.txt";
  {
    std::ofstream out(coefficients);
    out << "Probe 1234\r\n0\r\n0.1\r\n0\r\n0\r\n0.01\r\n0\r\n0\r\n-5\r\n0.01\r\n99\r\n";
  }
  r.StartGroup();
  TbaSBProfilerForm &f = r.Open();
  TAuxCTDProcessor &ctd = f.SidescanClient()->AuxProc.CTD();
  ASSERT_TRUE(ctd.LoadCoefficients(coefficients));
  f.SetAppSetupFormVisible(true);
  TfrmPopupSBProfilerAppSetup *setup = f.AppSetupForm();
  ASSERT_NE(setup, nullptr);
  QTest::mouseClick(setup->chkIsGlobalCTD, Qt::LeftButton);
  ASSERT_TRUE(f.CTDIsGlobal);
  head.StartAlives(40);
  ASSERT_TRUE(testing_support::WaitFor([&] { return r.globals.LocalVOSValid(); }));
  EXPECT_NEAR(r.globals.LocalVOS(), 1508.3, 0.1); // sea water near 35 at 15 degrees, 10 bar
  EXPECT_DOUBLE_EQ(r.globals.LocalVOS(), ctd.SoundSpeed);
  EXPECT_DOUBLE_EQ(r.globals.Salinity(), ctd.Salinity);
  EXPECT_DOUBLE_EQ(r.globals.Temperature(), 15);
  EXPECT_DOUBLE_EQ(r.globals.Conductivity(), 42.91);
  EXPECT_DOUBLE_EQ(r.globals.DQDepth(), ctd.Depth);
  EXPECT_TRUE(r.globals.LocalDensityValid());

  // The cable counter: "CTA" with its value before the "@".
  head.auxText = "CTA,0,7.5@3";
  ASSERT_TRUE(testing_support::WaitFor([&] { return f.AuxPanel()->GetCaption() == QStringLiteral("7.50"); }));
  EXPECT_TRUE(f.AuxPanel()->isVisible());
  f.grab().save(QString::fromStdString(testing_support::TempDir() + "/sbp-cta.png"));
}

// The master lamp pauses the head's data requests and a second click lets
// them go on.
TEST(SBProfilerWindowOnPty, MasterLampPausesAndResumesTheDataRequests) {
  SbpRig r;
  ASSERT_TRUE(r.StartHeadLine("ttySbp"));
  headsim::SidescanSim head(headsim::SubBottomKind(), kSbpNode, r.line);
  r.StartGroup();
  TbaSBProfilerForm &f = r.Open();
  head.StartAlives(40);
  ASSERT_TRUE(testing_support::WaitFor([&] { return head.Configured(); }));
  pause_road::ExpectLampPausesRequests(f.findChild<TLED *>("MasterLED"), *f.SidescanClient(), head);
}

// The altimeter: its line parser (both forms, the character check, the
// field rules), the sound-velocity correction and the units; its window
// (figure, chart, frozen display, global altitude and depth, menus, popups
// laid out whole, a replayed log charted at its own times); and the road
// from a simulated altimeter on a pseudo-terminal through the serial device
// node to the figure.
#include "instruments/altimeter/AltimeterForm.h"

#include "core/base/Text.h"
#include "core/exchange/ConGeneric.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"
#include "core/widgets/RadioGroup.h"
#include "instruments/altimeter/AltimeterPopups.h"
#include "instruments/altimeter/ConAltimeter.h"
#include "tests/instruments/InstrumentWindowRig.h"
#include "tests/instruments/ReplayRig.h"
#include "tests/support/DecimalBoxTyping.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/MenuInput.h"
#include "tests/support/SpinArrows.h"
#include "tools/headsim/TextLines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <gtest/gtest.h>

#include <cmath>

using testing_support::LayoutFaults;

namespace {

struct AltimeterLineCase {
  const char *line;
  bool has;
  double altitude;
};

} // namespace

// Every line starts from a new processor; "has" is HasAltitude afterwards.
TEST(AltimeterProcessor, LineForms) {
  const AltimeterLineCase cases[] = {
      {"12.34m\r\n", true, 12.34},                        // lower case accepted
      {"12.34M", true, 12.34},                            //
      {"12.34 M\r\n", false, 0},                          // two fields, not a DBT sentence
      {"$SDDBT,12.3,f,3.75,M,2.05,F*3A\r\n", true, 3.75}, // the metres field
      {"$SDDBT,12.3,f,,M,2.05,F*3A\r\n", false, 0},       // empty metres field
      {"M,3.0\r\n", false, 0},                            // first field not "...DBT"
      {"$IIDBT,1,f,M\r\n", true, 0},                      // the field before "M" does not convert
      {"ABCM", true, 0},                                  // does not convert, still counts
      {"5M\r\n", false, 0},                               // the M must be the third character or later
      {"0012.345M\r\n", false, 0},                        // 11 characters: too long
      {"012.345M\r\n", true, 12.345},                     // 10 characters
      {"12.34\tM\r\n", false, 0},                         // a tab drops the line
      {"12:34M\r\n", false, 0},                           // so does a colon
      {"-1.5e1m", true, -15},                             // sign and exponent
      {"", false, 0},
  };
  for (const auto &c : cases) {
    TAltimeterProcessor p;
    p.ProcessText(c.line);
    EXPECT_EQ(p.HasAltitude, c.has) << c.line;
    EXPECT_DOUBLE_EQ(p.Altitude, c.altitude) << c.line;
  }
}

TEST(AltimeterProcessor, FieldsAndTheCharacterCheck) {
  using V = std::vector<std::string>;
  EXPECT_EQ(TAltimeterProcessor::SplitFields("A,,B,"), (V{"A", "", "B", ""}));
  EXPECT_EQ(TAltimeterProcessor::SplitFields("  12.34 M\r\n"), (V{"12.34", "M"}));
  EXPECT_EQ(TAltimeterProcessor::SplitFields("\r\n"), V{});

  // A dropped line leaves RawText and tells the text list nothing; an
  // accepted one of neither form changes only RawText.
  TAltimeterProcessor p;
  QObject owner;
  int told = 0;
  p.TextList.Add(&owner, [&](QObject *) { ++told; });
  p.ProcessText("7.5m\r\n");
  p.ProcessText("8.5m\t\r\n");
  p.ProcessText("\xC3\xA9m");
  EXPECT_EQ(p.RawText, "7.5m\r\n");
  EXPECT_EQ(told, 1);
  p.ProcessText("HELLO WORLD\r\n");
  EXPECT_EQ(p.RawText, "HELLO WORLD\r\n");
  EXPECT_EQ(told, 2);
  EXPECT_DOUBLE_EQ(p.Altitude, 7.5);
  // Later lines that do not convert keep the altitude.
  p.ProcessText("XYZM");
  EXPECT_DOUBLE_EQ(p.Altitude, 7.5);
}

// The altimeter timed its echo at 1473 (or 1470) m/s: in water of 1500 m/s
// the range is longer, R x c / c_ref. Internal mode never corrects.
TEST(AltimeterProcessor, SoundVelocityCorrectionAndUnits) {
  TConGlobals g;
  g.SetVOS(1500);
  TAltimeterProcessor p;
  p.Globals = &g;
  for (int vos : {0, 1, 7}) {
    p.AltimeterVOS = vos;
    p.AltimeterVOSMode = 0;
    EXPECT_DOUBLE_EQ(p.CorrectForVOS(10), 10) << vos;
  }
  p.AltimeterVOSMode = 1;
  p.AltimeterVOS = 0;
  EXPECT_NEAR(p.CorrectForVOS(10), 10.1833, 1e-4);
  p.AltimeterVOS = 1;
  EXPECT_NEAR(p.CorrectForVOS(10), 10.2041, 1e-4);
  p.AltimeterVOS = 2;
  EXPECT_DOUBLE_EQ(p.CorrectForVOS(10), 10);
  p.AltimeterVOSMode = 2;
  p.AltimeterVOS = 0;
  EXPECT_DOUBLE_EQ(p.CorrectForVOS(10), 10);

  QObject owner;
  int told = 0;
  p.UnitsList.Add(&owner, [&](QObject *) { ++told; });
  p.SetUnits(ruFeet);
  p.SetUnits(ruFeet);
  EXPECT_EQ(told, 1);
  EXPECT_NEAR(p.MetresToUnits(10), 32.808399, 1e-9);
  EXPECT_NEAR(p.UnitsToMetres(32.808399), 10, 1e-9);
  p.SetUnits(ruFathoms);
  EXPECT_NEAR(p.MetresToUnits(10), 5.46806649, 1e-9);
  p.SetUnits(ruYards);
  EXPECT_NEAR(p.MetresToUnits(10), 10.936133, 1e-9);
}

namespace {

const std::string kAltWindow = "Apps\\Alt\\Altimeter";
const std::string kAltHead = "Heads\\Altimeter 226";

struct AltimeterRig : instrument_test::InstrumentWindowRig<TbaAltimeterForm, TAltimeterFormContext> {
  AltimeterRig() : InstrumentWindowRig("Altimeter", kAltWindow, QSize(700, 420)) {
    globals.SetVOS(1500);
    settings.reg.WriteString(kAltWindow, "Head", "Altimeter 226");
    settings.reg.WriteInteger(kAltHead, "Node", 226);
  }
  void Line(const std::string &text) {
    form->ConAltimeterDataGenericWrite(0, reinterpret_cast<const uint8_t *>(text.data()), uint16_t(text.size()));
  }
  QString Figure() const { return form->panAltimeter->GetCaption(); }
};

} // namespace

TEST(AltimeterWindow, FigureChartAndUnits) {
  AltimeterRig rig;
  rig.settings.reg.WriteInteger(kAltWindow, "RangeUnits", 1);
  TbaAltimeterForm &f = rig.Open();
  EXPECT_EQ(f.labAltitude->text(), "Altitude (Feet)");
  EXPECT_EQ(rig.Figure(), "N/A");
  rig.Line("10.00m\r\n");
  EXPECT_EQ(rig.Figure(), "32.808ft");
  ASSERT_EQ(f.LineSeries1->count(), 1) << "the altitude published comes back as the window's own, not charted again";
  EXPECT_NEAR(f.LineSeries1->at(0).y(), 32.808, 1e-3);
  EXPECT_TRUE(rig.globals.AltitudeValid());
  EXPECT_DOUBLE_EQ(rig.globals.Altitude(), 10);
  EXPECT_EQ(f.AltitudeTicks, 3);
  // The offset (mm) is added after the correction; manual VOS corrects.
  f.ConAltimeter()->SetUnits(ruMetres);
  EXPECT_EQ(f.labDepth->text(), "Depth (Metres)");
  f.ConAltimeter()->Processor().AltimeterOffset = 500;
  f.ConAltimeter()->Processor().AltimeterVOSMode = 1;
  f.AltimeterIsGlobal = false;
  rig.Line("$SDDBT,32.8,f,10.0,M,5.5,F*00\r\n");
  EXPECT_EQ(rig.Figure(), "10.683m");
  // A line that is not an altitude after one was seen leaves the figure.
  rig.Line("NOISE\r\n");
  EXPECT_EQ(rig.Figure(), "10.683m");
  // The figure greys on the fourth tick after its last update.
  for (int i = 0; i < 3; ++i) f.TimerClientTimer();
  EXPECT_EQ(f.panAltimeter->TextColour(), QColor(Qt::white));
  f.TimerClientTimer();
  EXPECT_NE(f.panAltimeter->TextColour(), QColor(Qt::white));
}

// With "Altimeter is Global" on, as a new window has it, the altitude the
// window publishes comes back through the global list as its own: corrected
// and offset once, shown and charted once, and published as shown.
TEST(AltimeterWindow, GlobalAltitudeIsCorrectedAndOffsetOnce) {
  AltimeterRig rig;
  TbaAltimeterForm &f = rig.Open();
  ASSERT_TRUE(f.AltimeterIsGlobal);
  TAltimeterProcessor &p = f.ConAltimeter()->Processor();
  p.AltimeterVOSMode = 1; // manual: the head timed at 1473 m/s, the water 1500
  p.AltimeterVOS = 0;
  const struct {
    int32_t offsetMm;
    const char *figure;
    double metres;
  } cases[] = {{0, "10.183m", 10 * 1500.0 / 1473}, {500, "10.683m", 10 * 1500.0 / 1473 + 0.5}};
  for (const auto &c : cases) {
    f.LineSeries1->clear();
    p.AltimeterOffset = c.offsetMm;
    rig.Line("10.00m\r\n");
    EXPECT_EQ(rig.Figure().toStdString(), c.figure);
    ASSERT_EQ(f.LineSeries1->count(), 1) << c.offsetMm;
    EXPECT_NEAR(f.LineSeries1->at(0).y(), c.metres, 1e-9);
    EXPECT_NEAR(rig.globals.Altitude(), c.metres, 1e-9);
  }
  // An altitude from elsewhere is still shown, corrected as the window's.
  rig.globals.SetAltitude(6);
  EXPECT_EQ(rig.Figure(), "6.110m");
}

// The chart's two depth scales are one scale: the left follows the right
// through every scroll, zoom and inversion.
TEST(AltimeterWindow, BothDepthScalesAgree) {
  AltimeterRig rig;
  TbaAltimeterForm &f = rig.Open();
  f.AltimeterIsGlobal = false;
  auto same = [&f] {
    return f.LeftAxis->min() == f.RightAxis->min() && f.LeftAxis->max() == f.RightAxis->max() &&
           f.LeftAxis->isReverse() == f.RightAxis->isReverse();
  };
  EXPECT_TRUE(same());
  for (const char *line : {"12.0m\r\n", "3.0m\r\n", "60.0m\r\n"}) {
    rig.Line(line);
    EXPECT_TRUE(same()) << line;
  }
  f.ZoomInBitBtnClick();
  EXPECT_TRUE(same()) << "zoomed in";
  f.ScrollToolButtonClick();
  rig.Line("20.0m\r\n");
  EXPECT_TRUE(same()) << "scrolling";
  f.RightAxis->setReverse(!f.RightAxis->isReverse());
  EXPECT_TRUE(same()) << "inverted";
  EXPECT_EQ(f.LeftAxis->titleText(), f.RightAxis->titleText());
}

// A mouse button pressed on the chart zooms its depth scale in the vehicle
// modes, where the zoom buttons' tool bar is hidden: the left button in to
// 110 % (while the span is above 5), the right one out to 90 % (while it is
// below 10000). In a plain start the chart keeps its scale and the right
// button still brings up the chart's menu.
TEST(AltimeterWindow, APressOnTheChartZoomsInTheVehicleModesOnly) {
  for (bool vehicle : {true, false}) {
    SCOPED_TRACE(vehicle ? "vehicle mode" : "plain start");
    AltimeterRig rig;
    rig.context.VehicleMode = vehicle;
    TbaAltimeterForm &f = rig.Open();
    QWidget *chart = f.chartAltimeterData->viewport();
    const QPoint at = chart->rect().center();
    auto span = [&f] { return f.RightAxis->max() - f.RightAxis->min(); };
    ASSERT_DOUBLE_EQ(span(), 100);
    EXPECT_EQ(f.tbMain->isHidden(), vehicle);
    QTest::mouseClick(chart, Qt::LeftButton, {}, at);
    EXPECT_NEAR(span(), vehicle ? 100 / 1.1 : 100, 1e-9);
    if (!vehicle) {
      QTest::mouseClick(chart, Qt::RightButton, {}, at);
      EXPECT_DOUBLE_EQ(span(), 100);
      EXPECT_EQ(f.chartAltimeterData->contextMenuPolicy(), Qt::CustomContextMenu);
      continue;
    }
    EXPECT_NEAR((f.RightAxis->min() + f.RightAxis->max()) / 2, 50, 1e-9) << "about the middle";
    EXPECT_DOUBLE_EQ(f.LeftAxis->max() - f.LeftAxis->min(), span()) << "the left scale follows";
    QTest::mouseClick(chart, Qt::RightButton, {}, at);
    EXPECT_NEAR(span(), 100 / 1.1 / 0.9, 1e-9);
    // The limits of the zoom buttons hold.
    f.RightAxis->setRange(0, 5);
    QTest::mouseClick(chart, Qt::LeftButton, {}, at);
    EXPECT_DOUBLE_EQ(span(), 5);
    f.RightAxis->setRange(0, 10000);
    QTest::mouseClick(chart, Qt::RightButton, {}, at);
    EXPECT_DOUBLE_EQ(span(), 10000);
  }
}

TEST(AltimeterWindow, FrozenAuxAndGlobalAltitude) {
  AltimeterRig rig;
  TbaAltimeterForm &f = rig.Open();
  f.AltimeterIsGlobal = false;
  f.ledMasterClick();
  ASSERT_TRUE(f.Frozen);
  rig.Line("4.00m\r\n");
  EXPECT_EQ(rig.Figure(), "N/A");
  rig.globals.SetAltitude(6.5);
  EXPECT_EQ(rig.Figure(), "6.500m");
  f.ledMasterClick();
  EXPECT_FALSE(f.Frozen);
  // An auxiliary line: two decimals, and the global altitude no longer shows.
  f.ConAltimeterDataAux("3.25m\r\n");
  EXPECT_EQ(rig.Figure(), "3.25m");
  rig.globals.SetAltitude(8);
  EXPECT_EQ(rig.Figure(), "3.25m");
}

TEST(AltimeterWindow, DepthPlotsTheSeabed) {
  AltimeterRig rig;
  TbaAltimeterForm &f = rig.Open();
  f.AltimeterIsGlobal = false;
  EXPECT_TRUE(f.ck_DisplayDepth->isHidden());
  rig.globals.SetExtDepth(20);
  EXPECT_FALSE(f.ck_DisplayDepth->isHidden());
  f.ck_DisplayDepth->setChecked(true);
  f.ck_DisplayDepthClick();
  EXPECT_FALSE(f.panDepth->isHidden());
  rig.globals.SetExtDepth(20);
  EXPECT_EQ(f.panDepth->GetCaption(), "20.00m");
  rig.Line("5.0m\r\n");
  ASSERT_EQ(f.LineSeries1->count(), 1);
  EXPECT_DOUBLE_EQ(f.LineSeries1->at(0).y(), 25);
  EXPECT_TRUE(f.RightAxis->isReverse());
}

TEST(AltimeterWindow, ChartKeepsItsPointsBounded) {
  AltimeterRig rig;
  TbaAltimeterForm &f = rig.Make();
  for (int i = 0; i < 2000; ++i) f.AddAltitudePoint(i);
  f.AddAltitudePoint(2000);
  // 201 alternate points among the oldest 402 went; then the new one.
  EXPECT_EQ(f.LineSeries1->count(), 1800);
  EXPECT_DOUBLE_EQ(f.LineSeries1->at(0).y(), 1);
  EXPECT_DOUBLE_EQ(f.LineSeries1->at(1).y(), 3);
  EXPECT_DOUBLE_EQ(f.LineSeries1->at(200).y(), 401);
  EXPECT_DOUBLE_EQ(f.LineSeries1->at(201).y(), 402);
}

TEST(AltimeterWindow, MenuVisibilitySettingsAndPopups) {
  AltimeterRig rig;
  rig.settings.reg.WriteString(kAltWindow, "PopupMenuVisibility", "1,0,1");
  TbaAltimeterForm &f = rig.Open();
  EXPECT_TRUE(f.SetupMenu->isVisible());
  EXPECT_FALSE(f.OffsetsMenu->isVisible());
  EXPECT_TRUE(f.DiagnosticsMenu->isVisible());
  EXPECT_TRUE(f.ConfigMenu->isVisible());
  EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{});

  TConAltimeter &node = *f.ConAltimeter();
  node.ToggleSetupForm();
  node.ToggleOffsetForm();
  node.ToggleDiagForm();
  f.ToggleAppSetupForm();
  auto *setup = static_cast<TfrmPopupAltimeterSetup *>(node.Popup(TConAltimeter::apSetup));
  auto *offset = static_cast<TfrmPopupAltimeterOffset *>(node.Popup(TConAltimeter::apOffset));
  auto *diag = static_cast<TfrmPopupAltimeterDiagnostic *>(node.Popup(TConAltimeter::apDiag));
  ASSERT_TRUE(setup && offset && diag && f.AppSetupForm());
  const QString shots = qEnvironmentVariable("INSTRUMENT_SHOTS");
  for (QWidget *w : std::initializer_list<QWidget *>{setup, offset, diag, f.AppSetupForm()}) {
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(LayoutFaults(w), std::vector<std::string>{}) << w->metaObject()->className();
    if (!shots.isEmpty()) w->grab().save(shots + "/" + w->metaObject()->className() + ".png");
  }
  if (!shots.isEmpty()) f.grab().save(shots + "/Altimeter.png");
  // The setup popup edits the processor; a unit re-shows the offset in it.
  setup->rgVOSMode->SetItemIndex(1);
  setup->rgVOSModeClick();
  EXPECT_EQ(node.Processor().AltimeterVOSMode, 1);
  EXPECT_FALSE(setup->cbVOS->isEnabled());
  node.Processor().AltimeterOffset = 1000;
  setup->ComboBoxUnits->setCurrentIndex(1);
  EXPECT_EQ(node.Units(), ruFeet);
  EXPECT_DOUBLE_EQ(offset->seAltOffset->value(), 3.28);
  EXPECT_EQ(offset->lblUnits->text(), "ft");
  offset->seAltOffset->setValue(-1.0);
  EXPECT_EQ(node.Processor().AltimeterOffset, -305);
  offset->seAltOffset->setValue(12); // outside -10..10: kept as it was
  EXPECT_EQ(node.Processor().AltimeterOffset, -305);
  rig.Line("1.5m\r\n");
  EXPECT_EQ(diag->panAltimeterData->GetCaption(), "1.5m");

  EXPECT_TRUE(node.GetSetupFormVisible()) << "before save";
  // Saved and restored with the window.
  rig.form.reset();
  EXPECT_TRUE(rig.settings.reg.ReadBool(kAltWindow, "SetupFormVisible", false));
  EXPECT_EQ(rig.settings.reg.ReadInteger(kAltWindow, "RangeUnits", 0), 1);
  EXPECT_EQ(rig.settings.reg.ReadInteger(kAltWindow, "AltimeterOffset", 0), -305);
  TbaAltimeterForm &again = rig.Open();
  again.LoadSettingsOnce();
  EXPECT_TRUE(again.ConAltimeter()->GetSetupFormVisible());
  EXPECT_EQ(again.ConAltimeter()->Units(), ruFeet);
}

// A simulated altimeter on a pseudo-terminal, read by the program's serial
// device node at 226 inside the link group: its lines reach the figure.
TEST(AltimeterWindow, LinesFromASimulatedAltimeter) {
  AltimeterRig rig;
  headsim::TextLineSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  rig.StartSerialGroup("Comms\\Altimeter", 14, sim.SlavePath());
  TbaAltimeterForm &f = rig.Open();
  f.AltimeterIsGlobal = false;
  sim.SetScript({"12.34m", "$SDDBT,40.0,f,12.5,M,6.8,F*3A"});
  ASSERT_TRUE(sim.Step());
  // The road from the terminal through the serial device node takes up to
  // about five seconds on a loaded machine (the sanitizers' build): wait as
  // long as the other simulator roads do.
  ASSERT_TRUE(testing_support::WaitFor([&] { return rig.Figure() == "12.340m"; })) << rig.Figure().toStdString();
  ASSERT_TRUE(sim.Step());
  ASSERT_TRUE(testing_support::WaitFor([&] { return rig.Figure() == "12.500m"; })) << rig.Figure().toStdString();
}

// The altimeter's lines reach both of the window's nodes at 226, its
// device node and its altimeter node: a log written through the program's
// logger holds each line once, as text or as data, and its replay shows
// the lines as they were shown live, one chart point each.
TEST(AltimeterWindow, EachLineIsLoggedOnceAndReplayedAsItWasShown) {
  testing_support::FakeClock clock;
  AltimeterRig rig;
  rig.settings.reg.WriteBool(kAltWindow, "AltimeterIsGlobal", false);
  instrument_test::ReplayRig replay(rig.settings.reg, rig.main);
  rig.context.Logger = &replay.logger;
  TbaAltimeterForm &f = rig.Open();
  ASSERT_TRUE(f.ConAltimeter()->IsRegistered()) << "the altimeter node sits at 226 beside the device node";
  const std::string log = testing_support::TempDir() + "/AltOnce";
  replay.logger.LogOn(log);
  ASSERT_TRUE(replay.logger.IsLogging());
  const int lines = 20;
  for (int s = 0; s < lines; ++s) {
    clock.Advance(1000);
    const std::string line = FormatFixed(10 + 0.25 * s, 2) + "m\r\n";
    if (s % 2 == 0)
      instrument_test::SendAuxLine(rig.main, 226, line);
    else
      instrument_test::SendDeviceLine(rig.main, 226, line);
  }
  replay.logger.LogOff();
  const auto live = instrument_test::Points(f.LineSeries1);
  ASSERT_EQ(live.size(), size_t(lines));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    replay.ReplayAll(log + ".V4LOG");
    EXPECT_EQ(replay.logger.ReplayRecordCount(), uint32_t(lines)) << "one record a line";
    EXPECT_EQ(instrument_test::Points(f.LineSeries1), live) << "what was shown live, once";
    replay.Stop();
  }
}

// A 51 s log of the altimeter, its lines once a second, replayed an hour
// later through the logger's own steps: the altitudes the window charts
// from aux lines, and from the global altitude that another window
// publishes during the replay, stand at their records' times, in order,
// not at the moment of the replay; a second replay starts the chart afresh
// and draws the same points again.
TEST(AltimeterWindow, AReplayedLogIsChartedAtItsOwnTimes) {
  struct Case {
    const char *name;
    bool aux; // the lines come as aux text, else as lines with the global altitude beside them
  } cases[] = {{"aux lines", true}, {"global altitude", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FakeClock clock;
    AltimeterRig rig;
    rig.settings.reg.WriteBool(kAltWindow, "AltimeterIsGlobal", false);
    instrument_test::ReplayRig replay(rig.settings.reg, rig.main);
    rig.context.Logger = &replay.logger;
    TbaAltimeterForm &f = rig.Open();
    const std::string log = testing_support::TempDir() + "/AltDive" + (c.aux ? "Aux" : "Global");
    replay.logger.LogOn(log);
    ASSERT_TRUE(replay.logger.IsLogging());
    std::vector<double> dive;
    for (int s = 0; s <= 50; ++s) {
      clock.Advance(1000);
      dive.push_back(instrument_test::ChartMs(Now()));
      const std::string line = FormatFixed(10 + 0.1 * s, 2) + "m\r\n";
      if (c.aux)
        instrument_test::SendAuxLine(rig.main, 226, line);
      else
        instrument_test::SendDeviceLine(rig.main, 226, line);
    }
    replay.logger.LogOff();
    ASSERT_EQ(f.LineSeries1->count(), 51);
    clock.Advance(3600 * 1000);
    rig.Line("3.00m\r\n");
    ASSERT_EQ(f.LineSeries1->count(), 52);
    // Another window gives the global altitude as each record replays.
    QObject publisher;
    if (!c.aux) replay.logger.ReplayRecordNotifyList().Add(&publisher, [&](QObject *) { rig.globals.SetAltitude(7); });
    std::vector<QPointF> first;
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      replay.ReplayAll(log + ".V4LOG");
      const QList<QPointF> points = f.LineSeries1->points();
      std::vector<double> times;
      for (const QPointF &p : points)
        if (times.empty() || p.x() != times.back()) times.push_back(p.x());
      EXPECT_EQ(times, dive) << "every record's time, in order, and nothing else";
      if (round == 1)
        first.assign(points.begin(), points.end());
      else
        EXPECT_EQ(std::vector<QPointF>(points.begin(), points.end()), first) << "the same points, not twice as many";
      EXPECT_EQ(f.BottomAxis->max().toMSecsSinceEpoch(), qint64(dive.back()) + 60000);
      replay.Stop();
    }
    replay.logger.ReplayRecordNotifyList().RemoveComponent(&publisher);
  }
}

// Offsets opened from the Setup button's menu with an offset in force: the
// box shows that offset, and one click on its up arrow steps from it (an
// empty box stepped to its lower limit, -10 m, and the altitude dropped).
TEST(AltimeterWindow, TheOffsetInForceShowsAndAStepStartsFromIt) {
  AltimeterRig rig;
  rig.settings.reg.WriteInteger(kAltWindow, "AltimeterOffset", 1250);
  TbaAltimeterForm &f = rig.Open();
  TConAltimeter &node = *f.ConAltimeter();
  ASSERT_EQ(node.Processor().AltimeterOffset, 1250);
  QTest::mouseClick(f.findChild<QToolButton *>("sbSetup"), Qt::LeftButton);
  testing_support::ClickMenuItem("Offsets");
  auto *offset = static_cast<TfrmPopupAltimeterOffset *>(node.Popup(TConAltimeter::apOffset));
  ASSERT_NE(offset, nullptr);
  ASSERT_TRUE(offset->isVisible());
  EXPECT_EQ(offset->seAltOffset->text(), "1.25");
  const QString shots = qEnvironmentVariable("INSTRUMENT_SHOTS");
  if (!shots.isEmpty()) offset->grab().save(shots + "/AltimeterOffsetInForce.png");
  testing_support::ClickSpinArrow(offset->seAltOffset, true);
  EXPECT_EQ(offset->seAltOffset->text(), "1.26");
  EXPECT_EQ(node.Processor().AltimeterOffset, 1260);
  rig.Line("5.00m\r\n");
  EXPECT_EQ(rig.Figure(), "6.260m");
}

// The offset box hands on a finished offset: a negative one as typed, one
// beyond -10..10 not at all (the box shows the offset in force again), and
// nothing on the way ("-0" of "-0.5", "1" of "15").
TEST(AltimeterWindow, TheOffsetIsTakenAsTypedOrNotAtAll) {
  AltimeterRig rig;
  rig.settings.reg.WriteInteger(kAltWindow, "AltimeterOffset", 1250);
  TbaAltimeterForm &f = rig.Open();
  TConAltimeter &node = *f.ConAltimeter();
  QTest::mouseClick(f.findChild<QToolButton *>("sbSetup"), Qt::LeftButton);
  testing_support::ClickMenuItem("Offsets");
  QPointer<TfrmPopupAltimeterOffset> offset =
      static_cast<TfrmPopupAltimeterOffset *>(node.Popup(TConAltimeter::apOffset));
  ASSERT_FALSE(offset.isNull());
  ASSERT_TRUE(offset->isVisible());
  using testing_support::TFinish;
  testing_support::CheckDecimalBox(
      {"Vertical Offset", -10, 10, 2.5, 1.25, {TFinish::Enter, TFinish::Tab}, [&](const auto &type, TFinish) {
         type(offset->seAltOffset);
         const double applied = node.Processor().AltimeterOffset / 1000.0;
         EXPECT_EQ(offset->seAltOffset->text(), offset->seAltOffset->textFromValue(applied)) << "the offset in force";
         offset->seAltOffset->setValue(1.25);
         return applied;
       }});
}

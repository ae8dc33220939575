// The vehicle telemetry window: sentences to its panels (a table), the
// thruster fault hints, the camera gauge, the picture rotation (pixel for
// pixel against Qt's own turn), the picture divisor and threshold, the
// altitude figure in feet, the mode's node, its setup popup, the vehicle's
// sentences from a simulated line on a pseudo-terminal, a logged dive
// replayed at its own times, and the depth chart's zoom by double click.
#include "ins/PopupTrevanixAppSetup.h"
#include "ins/TrevanixForm.h"
#include "ins/VehiclePictures.h"

#include "core/base/Text.h"
#include "core/exchange/ConGeneric.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"
#include "instruments/altimeter/AltimeterForm.h"
#include "instruments/altimeter/ConAltimeter.h"
#include "tests/instruments/InstrumentWindowRig.h"
#include "tests/instruments/ReplayRig.h"
#include "tests/support/DecimalBoxTyping.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/SpinArrows.h"
#include "tools/headsim/TextLines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTransform>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <gtest/gtest.h>

using testing_support::LayoutFaults;

namespace {

// A telemetry sentence with its checksum and line end.
std::string VehicleSentence(const std::string &body) {
  std::string line = body + "*00\r\n";
  const std::string cs = TVehicleDataProcessor::Checksum(line);
  line.replace(line.size() - 4, 2, cs);
  return line;
}

const std::string kRovWindow = "Apps\\Rov\\vZKW";
const std::string kRovHead = "Heads\\Altimeter 226";

struct RovRig : instrument_test::InstrumentWindowRig<TbaTrevanixForm, TTrevanixFormContext> {
  RovRig() : InstrumentWindowRig("vZKW", kRovWindow, QSize(900, 650)) {
    settings.reg.WriteString(kRovWindow, "Head", "Altimeter 226");
  }
  void Sentence(TConGeneric *node, const std::string &body) {
    const std::string text = VehicleSentence(body);
    node->OnGenericWrite(node, 0, reinterpret_cast<const uint8_t *>(text.data()), uint16_t(text.size()), 0);
  }
};

} // namespace

TEST(VehicleTelemetry, SentencesToPanels) {
  struct Case {
    const char *sentence;
    std::function<QString(TbaTrevanixForm &)> read;
    const char *shown;
  };
  const Case cases[] = {
      {"$QJDBT,123.4,M", [](TbaTrevanixForm &f) { return f.panDepth->GetCaption(); }, "123.4m"},
      {"HH1234P-56R78", [](TbaTrevanixForm &f) { return f.panPitch->GetCaption(); }, "-5.6\u00B0"},
      {"HH1234P-56R78", [](TbaTrevanixForm &f) { return f.panRoll->GetCaption(); }, "7.8\u00B0"},
      {"$QJLIM,10,20,30,40,50,60,70,80", [](TbaTrevanixForm &f) { return QString::number(f.Light[7]->value()); }, "80"},
      {"$QJVTM,21.5,8.25", [](TbaTrevanixForm &f) { return f.labIntTemp->text().simplified(); },
       "INT TEMP 21.5\u00B0C"},
      {"$QJVTM,21.5,8.25", [](TbaTrevanixForm &f) { return f.labExtTemp->text().simplified(); }, "EXT TEMP 8.3\u00B0C"},
      {"$QJTRM,125,-300,0,0,0,99999", [](TbaTrevanixForm &f) { return f.panThrust[1]->GetCaption(); }, " -30"},
      {"$QJAIM,1,2,0,1,3,4", [](TbaTrevanixForm &f) { return f.panVertical->GetCaption(); }, "4"},
      {"$QJAIM,1,2,0,1,3,4", [](TbaTrevanixForm &f) { return f.labAcc->text().simplified(); }, "ACC. 2"},
  };
  for (const Case &c : cases) {
    RovRig rig;
    TbaTrevanixForm &f = rig.Open();
    rig.Sentence(f.ConVZKWData(), c.sentence);
    EXPECT_EQ(c.read(f), QString::fromUtf8(c.shown)) << c.sentence;
  }
}

TEST(VehicleTelemetry, ModeNodesHeadingAndDepth) {
  RovRig rig;
  const QDateTime before = QDateTime::currentDateTime();
  TbaTrevanixForm &f = rig.Open();
  // Before the first depth the time axis shows the minutes around now (not
  // 1970, every tick labelled "00:00").
  EXPECT_LE(f.BottomAxis->min(), before);
  EXPECT_GE(f.BottomAxis->max(), before);
  EXPECT_EQ(f.BottomAxis->min().secsTo(f.BottomAxis->max()), 300);
  EXPECT_FALSE(f.TMSMode());
  EXPECT_EQ(f.windowTitle(), "vZKW");
  rig.Sentence(f.ConTMSData(), "$QJDBT,50.0,M"); // the TMS node in vehicle mode
  EXPECT_EQ(f.panDepth->GetCaption(), "N/A");
  rig.Sentence(f.ConVZKWData(), "$QJHDM,90.5,M");
  EXPECT_DOUBLE_EQ(rig.globals.VehicleCompass().Heading, 90.5);
  rig.Sentence(f.ConVZKWData(), "$QJDBT,12.0,M");
  EXPECT_TRUE(rig.globals.ExtDepthValid());
  EXPECT_DOUBLE_EQ(rig.globals.ExtDepth(), 12);
  EXPECT_EQ(f.LineSeries1->count(), 1);
  rig.form.reset();

  rig.settings.reg.WriteInteger(kRovWindow, "GenDataType", 19);
  TbaTrevanixForm &tms = rig.Open();
  EXPECT_TRUE(tms.TMSMode());
  EXPECT_EQ(tms.windowTitle(), "TMS");
  EXPECT_TRUE(tms.panThrust[2]->isHidden());
  rig.Sentence(tms.ConVZKWData(), "$QJDBT,50.0,M");
  EXPECT_EQ(tms.panDepth->GetCaption(), "N/A");
  rig.Sentence(tms.ConTMSData(), "$QJHDM,10.0,M");
  EXPECT_DOUBLE_EQ(rig.globals.TMSCompass().Heading, 10);
}

TEST(VehicleTelemetry, ThrusterFaultsAndCameraTilt) {
  RovRig rig;
  TbaTrevanixForm &f = rig.Open();
  rig.Sentence(f.ConVZKWData(), "$QJTFM,9,0,1,2,4,16");
  EXPECT_EQ(f.panThrust[0]->GetCaption(), "Fault");
  EXPECT_EQ(f.panThrust[0]->toolTip(), "OverCurrent; WaterIngr; ");
  EXPECT_EQ(f.panThrust[0]->Color(), QColor(Qt::red));
  EXPECT_EQ(f.panThrust[1]->toolTip(), "");
  EXPECT_EQ(f.panThrust[1]->Color(), QColor(Qt::green));
  EXPECT_EQ(f.panThrust[5]->toolTip(), "GFI; ");
  rig.Sentence(f.ConVZKWData(), "$QJCAM,60");
  EXPECT_EQ(f.TiltText, "+60");
  EXPECT_DOUBLE_EQ(f.TiltDrawAngle, -45);
  rig.Sentence(f.ConVZKWData(), "$QJCAM,-20");
  EXPECT_EQ(f.TiltText, "-20");
  EXPECT_DOUBLE_EQ(f.TiltDrawAngle, 20);
}

// The pictures follow every third attitude update with a divisor setting of
// 3, and only changes beyond half a degree.
TEST(VehicleTelemetry, PictureDivisorAndThreshold) {
  RovRig rig;
  rig.settings.reg.WriteInteger("Heads\\Altimeter 226", "ROVImageUpdateDivisor", 3);
  TbaTrevanixForm &f = rig.Open();
  const int start = f.PictureDraws;
  for (int i = 1; i <= 6; ++i) rig.Sentence(f.ConVZKWData(), "HP" + std::to_string(i * 100) + "R0");
  EXPECT_EQ(f.PictureDraws - start, 2);
  rig.form.reset();

  RovRig one;
  TbaTrevanixForm &g = one.Open();
  const int before = g.PictureDraws;
  one.Sentence(g.ConVZKWData(), "HP4R0"); // 0.4 degrees
  EXPECT_EQ(g.PictureDraws, before);
  one.Sentence(g.ConVZKWData(), "HP6R0"); // 0.6 degrees
  EXPECT_EQ(g.PictureDraws, before + 1);
}

// Turning by 90 degrees about the centre is Qt's quarter turn, pixel for
// pixel; by 0 a copy placed at (left, top); pixels from outside stay.
TEST(VehicleTelemetry, RotateImageAgainstAReference) {
  QImage src(8, 8, QImage::Format_RGB888);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) src.setPixelColor(x, y, QColor(x * 30, y * 30, (x * y) % 256));
  QImage dst(8, 8, QImage::Format_RGB888);
  dst.fill(Qt::black);
  RotateImage(src, dst, 90, 0, 0, 4, 4);
  EXPECT_EQ(dst, src.transformed(QTransform().rotate(90)));
  RotateImage(src, dst, -90, 0, 0, 4, 4);
  EXPECT_EQ(dst, src.transformed(QTransform().rotate(-90)));
  RotateImage(src, dst, 180, 0, 0, 4, 4);
  EXPECT_EQ(dst, src.transformed(QTransform().rotate(180)));
  QImage big(12, 12, QImage::Format_RGB888);
  big.fill(Qt::black);
  RotateImage(src, big, 0, 3, 2, 4, 4);
  EXPECT_EQ(big.copy(2, 3, 8, 8), src);
  EXPECT_EQ(big.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(big.pixelColor(11, 11), QColor(Qt::black));
}

TEST(VehicleTelemetry, AltitudeInFeetAndTheSetupPopup) {
  RovRig rig;
  rig.settings.reg.WriteBool(kRovWindow, "ImperialUnits", true);
  TbaTrevanixForm &f = rig.Open();
  f.ConAltimeterDataGenericWrite("10.0m\r\n");
  EXPECT_EQ(f.panAltitude->GetCaption(), "32.8ft");
  EXPECT_EQ(f.panAltitude->TextColour(), QColor(Qt::yellow));
  EXPECT_FALSE(rig.globals.AltitudeValid());
  EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{});
  f.ConfigMenuClick();
  TfrmPopupTrevanixAppSetup *p = f.AppSetupForm();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Caption(), "vZKW App Config");
  EXPECT_EQ(LayoutFaults(p), std::vector<std::string>{});
  const QString shots = qEnvironmentVariable("INSTRUMENT_SHOTS");
  if (!shots.isEmpty()) {
    f.grab().save(shots + "/Vehicle.png");
    p->grab().save(shots + "/VehicleSetup.png");
  }
  p->seAltOffset->setValue(1.0); // feet
  EXPECT_EQ(f.AltimeterOffset, 305);
  p->ComboBoxUnits->setCurrentIndex(0);
  EXPECT_FALSE(f.ImperialUnits);
  p->seTrueNorth->setValue(3.5);
  p->CancelButtonClick();
  EXPECT_DOUBLE_EQ(f.TrueNorthOffset, 0);
}

// "Altimeter is Global" ticked: the altitude shown (its offset added once)
// is the one published, and coming back through the global list it is not
// offset again.
TEST(VehicleTelemetry, GlobalAltitudeCarriesTheOffsetOnce) {
  RovRig rig;
  rig.settings.reg.WriteInteger(kRovHead, "AltimeterOffset", 500);
  TbaTrevanixForm &f = rig.Open();
  f.ConfigMenuClick();
  TfrmPopupTrevanixAppSetup *p = f.AppSetupForm();
  ASSERT_NE(p, nullptr);
  p->chkAltimeterIsGlobal->setChecked(true);
  p->OkButton->click();
  ASSERT_TRUE(f.AltimeterIsGlobal);
  f.ConAltimeterDataGenericWrite("10.0m\r\n");
  EXPECT_EQ(f.panAltitude->GetCaption(), "10.5m");
  EXPECT_DOUBLE_EQ(f.Altitude, 10.5);
  EXPECT_DOUBLE_EQ(rig.globals.Altitude(), 10.5);
  // An altitude from elsewhere takes the window's offset.
  rig.globals.SetAltitude(7);
  EXPECT_EQ(f.panAltitude->GetCaption(), "7.5m");
}

// The vehicle's sentences from a simulated line through the serial device
// node at 230.
TEST(VehicleTelemetry, SentencesFromASimulatedVehicle) {
  RovRig rig;
  headsim::TextLineSim sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  rig.StartSerialGroup("Comms\\Vehicle", 17, sim.SlavePath());
  TbaTrevanixForm &f = rig.Open();
  sim.SetScript({VehicleSentence("$QJDBT,45.5,M"), VehicleSentence("$QJTFM,0,0,0,0,0,8")});
  ASSERT_TRUE(sim.Step());
  ASSERT_TRUE(sim.Step());
  // As long as the altimeter's road on a loaded machine.
  ASSERT_TRUE(testing_support::WaitFor([&] { return f.panThrust[5]->GetCaption() == "Fault"; }))
      << f.panDepth->GetCaption().toStdString();
  EXPECT_EQ(f.panDepth->GetCaption(), "45.5m");
}

// A dive of 51 s: the vehicle's depth and the altimeter's altitude once a
// second reach the window and are logged as they come; an hour later the
// log is replayed through the logger's own steps. Every depth and seabed
// point stands at its record's time, the time axis shows the dive's
// minutes, and replaying it again starts the chart afresh instead of
// adding the dive a second time.
TEST(VehicleTelemetry, AReplayedDiveIsChartedAtItsOwnTimes) {
  testing_support::FakeClock clock;
  RovRig rig;
  instrument_test::ReplayRig replay(rig.settings.reg, rig.main);
  rig.context.Logger = &replay.logger;
  TbaTrevanixForm &f = rig.Open();
  const std::string log = testing_support::TempDir() + "/RovDive";
  replay.logger.LogOn(log);
  ASSERT_TRUE(replay.logger.IsLogging());
  std::vector<double> dive;
  for (int s = 0; s <= 50; ++s) {
    clock.Advance(1000);
    rig.timers.Tick();
    dive.push_back(instrument_test::ChartMs(Now()));
    instrument_test::SendDeviceLine(rig.main, TbaTrevanixForm::kVehicleNode,
                                    VehicleSentence("$QJDBT," + FormatFixed(20 + 0.5 * s, 1) + ",M"));
    instrument_test::SendDeviceLine(rig.main, TbaTrevanixForm::kAltimeterNode, "5.0m\r\n");
  }
  replay.logger.LogOff();
  ASSERT_EQ(f.LineSeries1->count(), 51);
  clock.Advance(3600 * 1000);
  instrument_test::SendDeviceLine(rig.main, TbaTrevanixForm::kVehicleNode, VehicleSentence("$QJDBT,3.0,M"));
  ASSERT_EQ(f.LineSeries1->count(), 52);

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    replay.ReplayAll(log + ".V4LOG", [&] { rig.timers.Tick(); });
    std::vector<double> depths;
    for (const QPointF &p : f.LineSeries1->points()) depths.push_back(p.x());
    EXPECT_EQ(depths, dive) << "the live point of an hour later went";
    EXPECT_DOUBLE_EQ(f.LineSeries1->at(50).y(), 45);
    EXPECT_EQ(f.LineSeries2->count(), 51);
    for (const QPointF &p : f.LineSeries2->points()) {
      EXPECT_GE(p.x(), dive.front());
      EXPECT_LE(p.x(), dive.back());
      EXPECT_NEAR(p.y(), 20 + 0.5 * (p.x() - dive.front()) / 1000 + 5, 1e-9) << "the seabed under the vehicle";
    }
    EXPECT_EQ(f.BottomAxis->max().toMSecsSinceEpoch(), qint64(dive.back()) + 60000);
    replay.Stop();
  }
}

// A vehicle's application shows the altimeter beside the vehicle and its
// TMS: every window places its own nodes at the devices' addresses (the
// altimeter's device and altimeter nodes at 226, the vehicle's at 230).
// A log written through the program's logger holds each line once, and its
// replay shows each window what it showed live, once.
TEST(VehicleTelemetry, AVehicleApplicationLogsEachLineOnceAndReplaysWhatWasShown) {
  testing_support::FakeClock clock;
  RovRig rig;
  rig.settings.reg.WriteInteger(kRovHead, "Node", 226);
  instrument_test::ReplayRig replay(rig.settings.reg, rig.main);
  rig.context.Logger = &replay.logger;
  TbaTrevanixForm &rov = rig.Open();
  auto args = [&rig](const std::string &name) {
    TAppFormArgs a;
    a.name = name;
    a.regPath = "Apps\\Rov\\" + name;
    a.settings = &rig.settings.reg;
    rig.settings.reg.WriteString(a.regPath, "Head", "Altimeter 226");
    return a;
  };
  const TAppFormArgs tmsArgs = args("TMS");
  rig.settings.reg.WriteInteger(tmsArgs.regPath, "GenDataType", TbaTrevanixForm::kTMSMode);
  TbaTrevanixForm tms(tmsArgs, rig.context);
  TAltimeterFormContext altContext;
  altContext.Connection = &rig.main;
  altContext.TimerList = &rig.timers;
  altContext.Logger = &replay.logger;
  altContext.Globals = &rig.globals;
  altContext.VehicleMode = true;
  const TAppFormArgs altArgs = args("Altimeter");
  rig.settings.reg.WriteBool(altArgs.regPath, "AltimeterIsGlobal", false);
  TbaAltimeterForm alt(altArgs, altContext);
  ASSERT_TRUE(tms.TMSMode());
  for (TConNode *n : std::initializer_list<TConNode *>{rov.ConAltimeter(), tms.ConAltimeter(), alt.ConAltimeter()})
    ASSERT_TRUE(n->IsRegistered());

  const std::string log = testing_support::TempDir() + "/RovOnce";
  replay.logger.LogOn(log);
  ASSERT_TRUE(replay.logger.IsLogging());
  const int seconds = 20;
  for (int s = 0; s < seconds; ++s) {
    clock.Advance(1000);
    rig.timers.Tick();
    instrument_test::SendDeviceLine(rig.main, TbaTrevanixForm::kVehicleNode,
                                    VehicleSentence("$QJDBT," + FormatFixed(20 + 0.5 * s, 1) + ",M"));
    instrument_test::SendDeviceLine(rig.main, TbaTrevanixForm::kAltimeterNode, FormatFixed(5 + 0.1 * s, 2) + "m\r\n");
    instrument_test::SendAuxLine(rig.main, TbaTrevanixForm::kAltimeterNode, FormatFixed(6 + 0.1 * s, 2) + "m\r\n");
  }
  replay.logger.LogOff();
  const auto depths = instrument_test::Points(rov.LineSeries1), altitudes = instrument_test::Points(alt.LineSeries1);
  ASSERT_EQ(depths.size(), size_t(seconds));
  ASSERT_EQ(altitudes.size(), size_t(2 * seconds));
  ASSERT_EQ(tms.LineSeries1->count(), 0);

  replay.ReplayAll(log + ".V4LOG", [&] { rig.timers.Tick(); });
  EXPECT_EQ(replay.logger.ReplayRecordCount(), uint32_t(3 * seconds)) << "one record a line";
  EXPECT_EQ(instrument_test::Points(rov.LineSeries1), depths) << "the vehicle's depths, once";
  EXPECT_EQ(instrument_test::Points(alt.LineSeries1), altitudes) << "the altitudes, once";
  EXPECT_EQ(tms.LineSeries1->count(), 0) << "the vehicle's sentences are not the TMS's";
  replay.Stop();
}

// A double click on the depth chart zooms its depth scale: the left button
// in to 110 % (while the span is above 5), the right button out to 90 %
// (while it is below 10000), about the scale's middle; a single click
// leaves it.
TEST(VehicleTelemetry, ADoubleClickOnTheDepthChartZoomsTheDepthScale) {
  RovRig rig;
  TbaTrevanixForm &f = rig.Open();
  QWidget *chart = f.chartAltimeterData->viewport();
  const QPoint at = chart->rect().center();
  auto span = [&f] { return f.RightAxis->max() - f.RightAxis->min(); };
  ASSERT_DOUBLE_EQ(span(), 100);
  QTest::mouseClick(chart, Qt::LeftButton, {}, at);
  EXPECT_DOUBLE_EQ(span(), 100) << "a single click";
  QTest::mouseDClick(chart, Qt::LeftButton, {}, at);
  EXPECT_NEAR(span(), 100 / 1.1, 1e-9);
  EXPECT_NEAR((f.RightAxis->min() + f.RightAxis->max()) / 2, 50, 1e-9) << "about the middle";
  EXPECT_DOUBLE_EQ(f.LeftAxis->max() - f.LeftAxis->min(), span()) << "the left scale follows";
  QTest::mouseDClick(chart, Qt::RightButton, {}, at);
  EXPECT_NEAR(span(), 100 / 1.1 / 0.9, 1e-9);
  // The limits.
  f.RightAxis->setRange(0, 5);
  QTest::mouseDClick(chart, Qt::LeftButton, {}, at);
  EXPECT_DOUBLE_EQ(span(), 5);
  f.RightAxis->setRange(0, 10000);
  QTest::mouseDClick(chart, Qt::RightButton, {}, at);
  EXPECT_DOUBLE_EQ(span(), 10000);
  // The zoomed span is kept as the chart follows the vehicle down.
  f.RightAxis->setRange(0, 40);
  QTest::mouseDClick(chart, Qt::LeftButton, {}, at);
  rig.Sentence(f.ConVZKWData(), "$QJDBT,123.4,M");
  EXPECT_NEAR(span(), 40 / 1.1, 1e-9);
  EXPECT_LE(f.RightAxis->min(), 123.4);
  EXPECT_GE(f.RightAxis->max(), 123.4);
}

// "vZKW App Config" opened from the window's menu shows the altimeter offset
// and the north correction in force, zero ones as "0" too (both boxes opened
// blank), and a step of the offset's up arrow starts from the value shown.
TEST(VehicleTelemetry, TheAppConfigBoxesShowTheValuesInForce) {
  struct Case {
    int offsetMm;
    double trueNorth;
    QString offsetText, northText, steppedText;
    int steppedMm;
  };
  const Case cases[] = {{0, 0, "0", "0", "0.01", 10}, {1500, -2.5, "1.5", "-2.5", "1.51", 1510}};
  for (const Case &c : cases) {
    RovRig rig;
    rig.settings.reg.WriteInteger(kRovHead, "AltimeterOffset", c.offsetMm);
    rig.settings.reg.WriteFloat(kRovHead, "TrueNorthOffset", c.trueNorth);
    TbaTrevanixForm &f = rig.Open();
    ASSERT_EQ(f.AltimeterOffset, c.offsetMm);
    f.ConfigMenu->trigger();
    TfrmPopupTrevanixAppSetup *p = f.AppSetupForm();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->isVisible());
    EXPECT_EQ(p->seAltOffset->text(), c.offsetText) << c.offsetMm;
    EXPECT_EQ(p->seTrueNorth->text(), c.northText) << c.offsetMm;
    const QString shots = qEnvironmentVariable("INSTRUMENT_SHOTS");
    if (!shots.isEmpty()) p->grab().save(shots + QStringLiteral("/VehicleAppConfig%1.png").arg(c.offsetMm));
    testing_support::ClickSpinArrow(p->seAltOffset, true);
    EXPECT_EQ(p->seAltOffset->text(), c.steppedText) << c.offsetMm;
    EXPECT_EQ(f.AltimeterOffset, c.steppedMm) << c.offsetMm;
  }
}

// The boxes of "vZKW App Config" typed into key by key: the altimeter
// offset is applied once finished, as typed (negative too) or not at all
// beyond -10..10; the north correction reaches the window with "Ok" only as
// typed, one beyond -50..50 refused whole, also when the click on "Ok" is
// what ends the edit.
TEST(VehicleTelemetry, TheAppConfigBoxesTakeANumberAsTypedOrRefuseItWhole) {
  using testing_support::TFinish;
  RovRig rig;
  rig.settings.reg.WriteInteger(kRovHead, "AltimeterOffset", 1250);
  rig.settings.reg.WriteFloat(kRovHead, "TrueNorthOffset", 2.5);
  TbaTrevanixForm &f = rig.Open();
  const auto popup = [&] {
    if (!f.AppSetupForm()) f.ConfigMenu->trigger();
    EXPECT_NE(f.AppSetupForm(), nullptr);
    return f.AppSetupForm();
  };
  testing_support::CheckDecimalBox(
      {"Altimeter Offset", -10, 10, 2.75, 1.25, {TFinish::Enter, TFinish::Tab}, [&](const auto &type, TFinish) {
         TfrmPopupTrevanixAppSetup *p = popup();
         type(p->seAltOffset);
         const double applied = f.AltimeterOffset / 1000.0;
         p->seAltOffset->setValue(1.25);
         return applied;
       }});
  testing_support::CheckDecimalBox({"Magnetic To True North Correction",
                                    -50,
                                    50,
                                    -12.25,
                                    2.5,
                                    {TFinish::Enter, TFinish::Tab, TFinish::Ok},
                                    [&](const auto &type, TFinish) {
                                      TfrmPopupTrevanixAppSetup *p = popup();
                                      type(p->seTrueNorth);
                                      QTest::mouseClick(p->OkButton, Qt::LeftButton);
                                      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                                      EXPECT_EQ(f.AppSetupForm(), nullptr) << "closed";
                                      const double applied = f.TrueNorthOffset;
                                      f.SetTrueNorthOffset(2.5);
                                      return applied;
                                    }});
}

// The sonar window's aux data and headings from the global-state node's
// notifications, the sonar-plot table entries it keeps, the attitude packets
// it passes on, the cursor posted to the chart and relayed to the command
// server, and its "App Setup" and "Compass Settings" popups.
#include "SonarFormSupport.h"

#include "CompassRecs.h"
#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/Panel.h"
#include "logging/CompassProcessor.h"
#include "sonar/detectors/SonarFilter.h"
#include "sonar/detectors/SonarInterpolator.h"
#include "sonar/node/ConSonar.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupSonarAppSetup.h"
#include "sonar/popups/PopupSonarPlotterOverlaySetup.h"
#include "sonar/window/SonarCompactPanels.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace sonar_form_test;

namespace {

using testing_support::AttitudeRec;

// The aux heading the node's processor holds, and its notification.
void NodeAuxHeading(FormRig &rig, double heading) {
  TAuxDataRec &aux = rig.Node().AuxProc.Data;
  aux = TAuxDataRec();
  aux.Heading = {heading, true};
  aux.Present = TAuxDataRec::apHeading;
  rig.globals.SonarAuxAttitudeNotifyList.NotifyAll();
}

void GlobalAuxHeading(FormRig &rig, double heading) {
  TAuxDataRec aux;
  aux.Heading = {heading, true};
  aux.Pitch = {2, true};
  aux.Roll = {-3, true};
  aux.Present = TAuxDataRec::apHeading | TAuxDataRec::apPitch | TAuxDataRec::apRoll;
  rig.globals.SetAuxData(aux);
}

} // namespace

// Each compass steers the plot only while it is the plot's heading source.
TEST(SonarAuxHeadings, EachNotificationSteersOnlyItsOwnSource) {
  enum Notice { Ship, Sub, AuxCompass, AuxData };
  struct Case {
    int source;
    Notice notice;
    double heading; // sent
    bool steers;
  } cases[] = {
      {1, Ship, 45, true},         {0, Ship, 45, false},    {2, Ship, 45, false},       {2, Sub, 123, true},
      {1, Sub, 123, false},        {0, Sub, 123, false},    {0, AuxCompass, 210, true}, {1, AuxCompass, 210, false},
      {2, AuxCompass, 210, false}, {2, AuxData, 300, true}, {0, AuxData, 300, false},   {1, AuxData, 300, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << " notice " << c.notice);
    FormRig rig;
    TbaSonarForm &f = *rig.form;
    TSonPlot &plot = *f.SonPlotter();
    plot.SetHeadingSource(uint8_t(c.source));
    plot.SetHeading(10);
    switch (c.notice) {
    case Ship:
      rig.globals.SetShipCompass(AttitudeRec(c.heading));
      break;
    case Sub:
      rig.globals.SetSubCompass(AttitudeRec(c.heading));
      break;
    case AuxCompass:
      NodeAuxHeading(rig, c.heading);
      break;
    case AuxData:
      GlobalAuxHeading(rig, c.heading);
      break;
    }
    EXPECT_DOUBLE_EQ(plot.Heading(), c.steers ? c.heading : 10);
    if (c.steers) {
      // The plot's entry (306: no position option) takes the heading and
      // whether it comes from a compass (sources 1 and 2).
      const TSonarPlotRec &e = rig.globals.SonarPlots()[TConGlobals::kShipPlot];
      EXPECT_DOUBLE_EQ(e.Heading, c.heading);
      EXPECT_EQ(e.HeadingFromCompass, c.source != 0);
    }
  }
}

// Aux data without a valid heading leaves the heading and the entry alone;
// its attitude reaches the overlay only when both values are valid.
TEST(SonarAuxHeadings, AuxDataShowsOnlyWhatIsValid) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  TSonarPlotterOverlay &o = *f.SonarPlotterOverlay();
  o.SetHaveZephAttSen(true);
  f.SonPlotter()->SetHeadingSource(2);
  f.SonPlotter()->SetHeading(77);
  TAuxDataRec aux;
  aux.Pitch = {3, true};
  aux.Roll = {-4, true};
  aux.Present = TAuxDataRec::apPitch | TAuxDataRec::apRoll;
  rig.globals.SetAuxData(aux);
  EXPECT_DOUBLE_EQ(f.SonPlotter()->Heading(), 77);
  EXPECT_DOUBLE_EQ(rig.globals.SonarPlots()[TConGlobals::kShipPlot].Heading, 0);
  EXPECT_DOUBLE_EQ(o.SensorPitch(), 3);
  EXPECT_DOUBLE_EQ(o.SensorRoll(), -4);
  aux.Roll.Present = false;
  aux.Pitch.Value = 9;
  rig.globals.SetAuxData(aux);
  EXPECT_DOUBLE_EQ(o.SensorPitch(), 3) << "pitch without roll";
}

// With the overlay display on, the overlay's heading and true-north offsets
// correct the heading; the overlay shows the sensor's own values.
TEST(SonarAuxHeadings, OverlayOffsetsCorrectTheHeading) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  TSonarPlotterOverlay &o = *f.SonarPlotterOverlay();
  f.SetOverlayDisplay(true);
  o.SetHaveZephAttSen(true);
  f.SonPlotter()->SetHeadingSource(2);
  o.SetHeadingOffset(10);
  o.SetTrueNorthOffset(5);
  rig.globals.SetSubCompass(AttitudeRec(350, -6, 4));
  EXPECT_DOUBLE_EQ(f.SonPlotter()->Heading(), 5);
  EXPECT_DOUBLE_EQ(o.SensorHeading(), 350);
  EXPECT_DOUBLE_EQ(o.SensorPitch(), 4);
  EXPECT_DOUBLE_EQ(o.SensorRoll(), -6);

  // An offset change, with no aux heading, makes the offsets the heading.
  f.SonPlotter()->SetHeadingSource(0);
  rig.globals.SetGPSPosition(TLLRec{}); // entry 306 and GPS both at (0, 0)
  o.SetTrueNorthOffset(7);
  EXPECT_DOUBLE_EQ(f.SonPlotter()->Heading(), 17);
  EXPECT_DOUBLE_EQ(rig.globals.SonarPlots()[TConGlobals::kShipPlot].Heading, 17);
}

// A fixed or marker plot publishes into entry 305 only while the entry holds
// the plot's fixed position (another window may own it).
TEST(SonarAuxHeadings, FixedPlotsPublishOnlyAtTheirPosition) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  TSonPlot &plot = *f.SonPlotter();
  plot.UseFixedGPS = true;
  plot.FixedPosition = TLLRec{50.5, -4.25, 0};
  plot.SetHeadingSource(1);
  rig.globals.SetPlotPosition(TLLRec{51, -4, 0}, TConGlobals::kVehiclePlot);
  rig.globals.SetShipCompass(AttitudeRec(30));
  EXPECT_DOUBLE_EQ(plot.Heading(), 30);
  EXPECT_DOUBLE_EQ(rig.globals.SonarPlots()[TConGlobals::kVehiclePlot].Heading, 0) << "someone else's entry";
  rig.globals.SetPlotPosition(plot.FixedPosition, TConGlobals::kVehiclePlot);
  rig.globals.SetShipCompass(AttitudeRec(31));
  EXPECT_DOUBLE_EQ(rig.globals.SonarPlots()[TConGlobals::kVehiclePlot].Heading, 31);
  EXPECT_TRUE(rig.globals.SonarPlots()[TConGlobals::kVehiclePlot].HeadingFromCompass);
  EXPECT_TRUE(f.EntryAtReference());
}

// A GPS fix puts a plot without position options at the GPS in entry 306;
// a USBL plot moving to another unit clears the old unit's range.
TEST(SonarAuxHeadings, GpsAndUsblUnitEntries) {
  FormRig rig;
  rig.BringUp();
  TbaSonarForm &f = *rig.form;
  TSonPlot &plot = *f.SonPlotter();
  plot.SetHeading(33);
  const TLLRec fix{56.1, -3.2, 0};
  rig.globals.SetGPSPosition(fix);
  const TSonarPlotRec &e = rig.globals.SonarPlots()[TConGlobals::kShipPlot];
  EXPECT_EQ(e.Position.Lat, fix.Lat);
  EXPECT_EQ(e.Position.Lon, fix.Lon);
  EXPECT_EQ(e.Range, int32_t(rig.Node().RangeScale()) / 10);
  EXPECT_DOUBLE_EQ(e.Heading, 33);
  EXPECT_DOUBLE_EQ(e.Sector1, rig.Node().Params().LeftLimit());
  EXPECT_DOUBLE_EQ(e.Sector2, rig.Node().Params().RightLimit());

  plot.UseUSBLPosition = true;
  plot.SetUSBLUnit(3);
  EXPECT_EQ(rig.globals.SonarPlots()[3].Range, int32_t(rig.Node().RangeScale()) / 10);
  EXPECT_DOUBLE_EQ(rig.globals.SonarPlots()[3].Heading, 33);
  plot.SetUSBLUnit(4);
  EXPECT_EQ(rig.globals.SonarPlots()[3].Range, 0);
  EXPECT_EQ(rig.globals.SonarPlots()[4].Range, int32_t(rig.Node().RangeScale()) / 10);
  // A GPS fix leaves a USBL plot's entries alone.
  rig.globals.SetGPSPosition(TLLRec{1, 2, 0});
  EXPECT_EQ(rig.globals.SonarPlots()[TConGlobals::kShipPlot].Position.Lat, fix.Lat);
}

// The head's range and sector go into the plot's entry while the entry
// holds the plot's reference position (here the GPS position, both unset).
TEST(SonarAuxHeadings, RangeAndSectorToTheEntry) {
  FormRig rig;
  rig.BringUp();
  TbaSonarForm &f = *rig.form;
  TConSonar &node = rig.Node();
  node.SetRangeIdx(node.GetRangeIdx() + 1);
  f.SonClientParams(&node, kSonar);
  const TSonarPlotRec &e = rig.globals.SonarPlots()[TConGlobals::kShipPlot];
  ASSERT_GT(node.RangeScale(), 0u);
  EXPECT_EQ(e.Range, int32_t(node.RangeScale()) / 10);
  EXPECT_DOUBLE_EQ(e.Sector1, node.Params().LeftLimit());
  EXPECT_DOUBLE_EQ(e.Sector2, node.Params().RightLimit());
  // Someone else's position in the entry: left alone.
  const int32_t before = e.Range;
  rig.globals.SetPlotPosition(TLLRec{10, 10, 0}, TConGlobals::kShipPlot);
  node.SetRangeIdx(node.GetRangeIdx() + 1);
  f.SonClientParams(&node, kSonar);
  ASSERT_NE(int32_t(node.RangeScale()) / 10, before);
  EXPECT_EQ(e.Range, before);
}

// Over the overlay display the mouse works the plot: a drag measures with
// the plot's band and a release reports.
TEST(SonarAuxCursor, OverlayMouseWorksThePlot) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  f.SetOverlayDisplay(true);
  TSonPlot &plot = *f.SonPlotter();
  std::vector<TCursorReport> reports;
  plot.OnCursorReport = [&](TSonPlot *, const TCursorReport &r) { reports.push_back(r); };
  TSonarPlotterOverlay *o = f.SonarPlotterOverlay();
  const QPoint c = plot.Centre() + QPoint(-50, 50); // away from the overlay's markers
  QTest::mousePress(o, Qt::LeftButton, {}, c);
  EXPECT_TRUE(plot.RubberBandActive());
  QTest::mouseMove(o, c + QPoint(30, -40));
  EXPECT_NE(plot.BandHintText().find("Brg=36.9"), std::string::npos) << plot.BandHintText();
  EXPECT_TRUE(f.RedrawPending());
  QTest::mouseRelease(o, Qt::LeftButton, {}, c + QPoint(30, -40));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NEAR(reports[0].BandBearing, 36.87, 1.0);
  EXPECT_FALSE(plot.RubberBandActive());
  // Over the acoustic zoom box the hand shows.
  plot.SetOverZoomBox(true);
  QTest::mouseMove(o, c + QPoint(5, 5));
  EXPECT_EQ(o->cursor().shape(), Qt::PointingHandCursor);
  plot.SetOverZoomBox(false);
  QTest::mouseMove(o, c + QPoint(6, 6));
  EXPECT_EQ(plot.cursor().shape(), Qt::ArrowCursor);
}

// In the vehicle modes the compact panels read the cursor out.
TEST(SonarAuxCursor, CompactPanelsReadTheCursor) {
  FormRig rig(FormOptions().Vehicle());
  TbaSonarForm &f = *rig.form;
  ASSERT_NE(f.CompactPanels(), nullptr);
  TSonPlot &plot = *f.SonPlotter();
  QTest::mouseMove(&plot, plot.Centre() + QPoint(30, 0));
  std::string range, bearing;
  plot.FormatCursorPolar(range, bearing);
  EXPECT_EQ(f.CompactPanels()->pan_RngVal->GetCaption().toStdString(), range + "m");
  EXPECT_EQ(f.CompactPanels()->pan_BrgVal->GetCaption(), QString::fromLatin1("90.0\xB0"));
}

// The attitude sensor's packets go on to node 120 in parts of at most 100
// bytes, the last part's sequence with bit 7 set.
TEST(SonarAuxHeadings, AttitudePacketsGoToTheAttitudeNode) {
  FormRig rig;
  testing_support::RecordingNode attitude(&rig.x, 120, 1);
  TbaSonarForm &f = *rig.form;
  std::string text(230, 'x');
  text[5] = 0;
  text[6] = 16;
  for (size_t i = 7; i < text.size(); ++i) text[i] = char('A' + i % 26);
  rig.Node().LastAuxWasAttitudePacket = true;
  f.SonClientAux(&rig.Node(), kSonar, text);
  ASSERT_EQ(attitude.received.size(), 3u);
  const size_t parts[3] = {100, 100, 30};
  const uint8_t seqs[3] = {0, 1, 130};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TConMsg &m = attitude.received[i];
    EXPECT_EQ(m.Size(), 15 + parts[i]);
    EXPECT_EQ(m.Len(), 15 + parts[i]);
    EXPECT_EQ(m.Src(), 120);
    EXPECT_EQ(m.Dest(), 255);
    EXPECT_EQ(m.Type(), mtSolvaneData);
    EXPECT_EQ(m.Seq(), seqs[i]);
    EXPECT_EQ(m.Node(), rig.Node().Node());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.Body().data()), parts[i]), text.substr(i * 100, parts[i]));
  }
  // A short packet is a flag message.
  attitude.received.clear();
  f.SonClientAux(&rig.Node(), kSonar, "abcd");
  ASSERT_EQ(attitude.received.size(), 1u);
  EXPECT_EQ(attitude.received[0].Type(), mtSolvaneMsgFlag);
  EXPECT_EQ(attitude.received[0].Seq(), 0x80);
}

// A compass sentence shows the sensor: on the overlay display when it is
// on, else in the node's "Sonar Compass" pop-up.
TEST(SonarAuxHeadings, CompassSentenceShowsTheSensor) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  rig.Node().LastAuxWasCompass = true;
  f.SonClientAux(&rig.Node(), kSonar, "$ZURHPR,1,2,3");
  EXPECT_TRUE(rig.Node().IsCompassFormVisible());
  rig.Node().ShowCompassForm(false);
  popup_test::RunDeferredDeletes();
  f.SetOverlayDisplay(true);
  f.SonClientAux(&rig.Node(), kSonar, "$ZURHPR,1,2,3");
  EXPECT_FALSE(rig.Node().IsCompassFormVisible());
  EXPECT_TRUE(f.SonarPlotterOverlay()->HaveZephAttSen());
}

// The "...IsGlobal" flags publish the head's compass as the sub compass and
// attitude, and each new CTD set once.
TEST(SonarAuxHeadings, AuxValuesForEveryone) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  int subNotices = 0;
  rig.globals.SubCompassNotifyList.Add(&rig.x, [&](QObject *) { ++subNotices; });
  testing_support::AtScopeEnd drop([&] { rig.globals.SubCompassNotifyList.RemoveComponent(&rig.x); });
  f.SetSubCompassIsGlobal(true);
  f.SonClientAux(&rig.Node(), kSonar, "$HCHDT,123.4,T");
  EXPECT_EQ(subNotices, 1);
  EXPECT_DOUBLE_EQ(rig.globals.SubCompass().Heading, 123.4);
  f.SetSubCompassIsGlobal(false);
  f.SonClientAux(&rig.Node(), kSonar, "$HCHDT,200.0,T");
  EXPECT_EQ(subNotices, 1);

  TAuxCTDProcessor &ctd = rig.Node().AuxProc.CTD();
  ctd.Depth = 12.5;
  ctd.Salinity = 35;
  ctd.Temperature = 9.5;
  ctd.Conductivity = 42;
  ctd.SoundSpeed = 1487.25;
  ctd.DataSeen = true;
  f.SonClientAux(&rig.Node(), kSonar, "ctd");
  EXPECT_FALSE(rig.globals.SalinityValid()) << "off until asked";
  f.SetCTDIsGlobal(true);
  ctd.DataSeen = true;
  f.SonClientAux(&rig.Node(), kSonar, "ctd");
  EXPECT_DOUBLE_EQ(rig.globals.DQDepth(), 12.5);
  EXPECT_DOUBLE_EQ(rig.globals.Salinity(), 35);
  EXPECT_DOUBLE_EQ(rig.globals.Temperature(), 9.5);
  EXPECT_DOUBLE_EQ(rig.globals.Conductivity(), 42);
  EXPECT_TRUE(rig.globals.LocalVOSValid());
  EXPECT_DOUBLE_EQ(rig.globals.LocalVOS(), 1487.25);
  EXPECT_FALSE(ctd.DataSeen) << "each set once";
}

// With the vehicle's compass as the plot's heading source, a present
// inertial unit gives the heading: the record its state chooses, its
// default record in any other state, and the sub compass without a unit.
TEST(SonarAuxHeadings, SubCompassTakesTheInertialUnitByItsState) {
  struct Case {
    bool present;
    uint8_t state;
    std::array<bool, 3> valid;
    double heading; // expected
  } cases[] = {
      {false, 1, {true, true, true}, 123}, {true, 1, {true, false, false}, 11}, {true, 3, {false, true, false}, 22},
      {true, 5, {false, false, true}, 33}, {true, 3, {true, false, true}, 44},  {true, 5, {true, true, false}, 44},
      {true, 2, {true, true, true}, 44},   {true, 0, {true, true, true}, 44},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "present " << c.present << " state " << int(c.state));
    FormRig rig;
    TbaSonarForm &f = *rig.form;
    f.SonPlotter()->SetHeadingSource(2);
    TINSHeadingState ins;
    ins.Present = c.present;
    ins.State = c.state;
    ins.Valid = c.valid;
    ins.Headings = {AttitudeRec(11, 2, 1), AttitudeRec(22, 4, 3), AttitudeRec(33, 6, 5)};
    ins.Default = AttitudeRec(44, 8, 7);
    rig.globals.SetINSHeadingState(ins);
    rig.globals.SetSubCompass(AttitudeRec(123, 10, 9));
    EXPECT_DOUBLE_EQ(f.SonPlotter()->Heading(), c.heading);
    EXPECT_DOUBLE_EQ(rig.globals.SonarPlots()[TConGlobals::kShipPlot].Heading, c.heading);
  }
}

// A double click posts the cursor's position to the chart; the report of a
// release goes to the command server as a 545-byte record.
TEST(SonarAuxCursor, PostedToTheChartAndRelayed) {
  FormRig rig;
  std::vector<std::pair<double, double>> posted;
  rig.context.ShowPositionOnNavChart = [&](double lat, double lon) { posted.emplace_back(lat, lon); };
  TAppFormArgs args;
  args.name = "Sonar";
  args.regPath = kWindow;
  args.settings = &rig.settings.reg;
  TbaSonarForm f(args, rig.context);
  f.resize(300, 300);
  f.show();
  std::vector<std::string> reports;
  f.OnCursorReport = [&](TBasicAppForm *, const std::string &rec) { reports.push_back(rec); };
  TSonPlot &plot = *f.SonPlotter();
  const QPoint c = plot.Centre();
  QTest::mouseDClick(&plot, Qt::LeftButton, {}, c);
  EXPECT_TRUE(posted.empty()) << "no line, no position";
  rig.form.reset(); // this window alone at the head's address
  rig.BringUp();
  for (int bearing = 0; bearing < 6400; bearing += 16) { // a whole turn of lines
    TConMsg line = MakeScanLine(Plain(bearing));
    ASSERT_TRUE(f.SonClient()->Decoder.ParseReply(line));
    f.SonClient()->Decoder.IndexSections();
    f.SonClientData(f.SonClient(), kSonar, line);
  }
  QTest::mouseDClick(&plot, Qt::LeftButton, {}, c);
  ASSERT_GE(plot.NearestLine(), 0);
  EXPECT_TRUE(posted.empty()) << "no position known";
  plot.UseFixedGPS = true;
  plot.FixedPosition = TLLRec{50.5, -4.25, 0};
  QTest::mouseDClick(&plot, Qt::LeftButton, {}, c);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NEAR(posted[0].first, 50.5, 1e-4);
  EXPECT_NEAR(posted[0].second, -4.25, 1e-4);
  EXPECT_EQ(f.CursorPosition().Lat, posted[0].first);

  // The same from the overlay display over the plot.
  f.SetOverlayDisplay(true);
  QTest::mouseDClick(f.SonarPlotterOverlay(), Qt::LeftButton, {}, c);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_NEAR(posted[1].first, 50.5, 1e-4);
  f.SetOverlayDisplay(false);

  reports.clear();
  QTest::mouseClick(&plot, Qt::LeftButton, {}, c + QPoint(0, -20));
  ASSERT_EQ(reports.size(), 1u);
  const std::string &rec = reports.back();
  ASSERT_EQ(rec.size(), 545u);
  EXPECT_EQ(uint8_t(rec[0]), f.SonClient()->Node());
  const double metres = plot.LastReport().CursorRange / 10; // the head's unit is metres
  EXPECT_EQ(GetLE<double>(ByteSpan(reinterpret_cast<const uint8_t *>(rec.data()), rec.size()), 1), metres);
}

TEST(SonarAuxCursor, ReportRecordLayout) {
  const std::string rec =
      TbaSonarForm::CursorReportRecord(7, 1.5, -2.0, QPoint(10, -20), QPoint(300, 400), "N 50", std::string(300, 'e'));
  std::vector<uint8_t> expected(545, 0);
  expected[0] = 7;
  const uint8_t r1[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, r2[8] = {0, 0, 0, 0, 0, 0, 0x00, 0xC0};
  std::copy(r1, r1 + 8, expected.begin() + 1);
  std::copy(r2, r2 + 8, expected.begin() + 9);
  const uint8_t points[16] = {10, 0, 0, 0, 0xEC, 0xFF, 0xFF, 0xFF, 0x2C, 1, 0, 0, 0x90, 1, 0, 0};
  std::copy(points, points + 16, expected.begin() + 17);
  expected[33] = 4;
  std::copy_n("N 50", 4, expected.begin() + 34);
  expected[289] = 255; // cut to a short string
  std::fill(expected.begin() + 290, expected.end(), uint8_t('e'));
  EXPECT_EQ(std::vector<uint8_t>(rec.begin(), rec.end()), expected);
}

// ---------------------------------------------------------------------------
// "App Setup"

namespace {

struct AppSetupRig : FormRig {
  TfrmPopupSonarAppSetup *Open() {
    form->ToggleAppSetupForm();
    return qobject_cast<TfrmPopupSonarAppSetup *>(form->AppSetupForm());
  }
};

} // namespace

TEST(SonarAppSetup, OfferedByTheMenuAndOpensWhole) {
  AppSetupRig rig;
  TbaSonarForm &f = *rig.form;
  f.SonarPopupMenuPopup();
  EXPECT_TRUE(f.PopupItem(smApplicationSetup)->isVisible());
  f.PopupItem(smApplicationSetup)->trigger();
  auto *p = qobject_cast<TfrmPopupSonarAppSetup *>(f.AppSetupForm());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Caption(), QStringLiteral("App Setup"));
  EXPECT_EQ(testing_support::LayoutFaults(p), std::vector<std::string>{});
  f.SonarPopupMenuPopup();
  EXPECT_TRUE(f.PopupItem(smApplicationSetup)->isChecked());
  // "AppSetupFormEnable" off hides the item, unless the service switch is on.
  f.SetAppSetupEnable(false);
  f.SonarPopupMenuPopup();
  EXPECT_FALSE(f.PopupItem(smApplicationSetup)->isVisible());
  rig.globals.SetServiceMode(true);
  f.SonarPopupMenuPopup();
  EXPECT_TRUE(f.PopupItem(smApplicationSetup)->isVisible());
}

// Without the service switch the menu offers cannot change; the aux boxes
// can. "Ok" at once leaves every flag as it was.
TEST(SonarAppSetup, OkWritesTheBoxesAndNothingElse) {
  AppSetupRig rig;
  TbaSonarForm &f = *rig.form;
  TPlotPopups &pops = f.SonPlotter()->Popups();
  pops.ZoomEnable = false;
  pops.Enable[size_t(TPlotPopupKind::Zoom)] = false;
  pops.Enable[size_t(TPlotPopupKind::MarkersGH)] = false;
  rig.Node().PopupEnable[size_t(TSonarPopupKind::Config)] = false;
  f.SonFilter()->SetPopupEnable(false);
  f.SetAltitudeIsGlobal(true);
  const auto snapshot = [&] {
    return std::vector<bool>{pops.ZoomEnable,
                             pops.Enable[size_t(TPlotPopupKind::Zoom)],
                             pops.Enable[size_t(TPlotPopupKind::AcoZoom)],
                             pops.Enable[size_t(TPlotPopupKind::MarkersGH)],
                             pops.Enable[size_t(TPlotPopupKind::Cursor)],
                             rig.Node().PopupEnable[size_t(TSonarPopupKind::Config)],
                             rig.Node().PopupEnable[size_t(TSonarPopupKind::Compass)],
                             f.SonFilter()->PopupEnable(),
                             f.SonInterpolate()->PopupEnable(),
                             f.SubCompassIsGlobal(),
                             f.CTDIsGlobal(),
                             f.AttitudeIsGlobal(),
                             f.AltitudeIsGlobal(),
                             f.ZephAttSenApplyOfs(),
                             f.TalmiraUpdateManualVOS()};
  };
  const std::vector<bool> before = snapshot();
  TfrmPopupSonarAppSetup *p = rig.Open();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->gbMenu->isEnabled());
  EXPECT_TRUE(p->gbAuxData->isEnabled());
  EXPECT_FALSE(p->chkZoomEnable->isChecked());
  EXPECT_TRUE(p->chkIsGlobalAltitude->isChecked());
  EXPECT_TRUE(p->chkAttitudeDepthOffset->isVisible()) << "a scanning head";
  EXPECT_FALSE(p->chkUpdateManualVOS->isVisible());
  popup_test::Click(p->OkButton);
  EXPECT_EQ(snapshot(), before);

  // "Cancel" writes nothing; the aux boxes go back with "Ok".
  p = rig.Open();
  ASSERT_NE(p, nullptr);
  popup_test::Click(p->chkIsGlobalAttitude);
  popup_test::Click(p->CancelButton);
  popup_test::RunDeferredDeletes();
  EXPECT_FALSE(f.AttitudeIsGlobal());
  p = rig.Open();
  ASSERT_NE(p, nullptr);
  popup_test::Click(p->chkIsGlobalAttitude);
  popup_test::Click(p->OkButton);
  EXPECT_TRUE(f.AttitudeIsGlobal());

  // With the service switch the menu offers change too.
  popup_test::RunDeferredDeletes();
  rig.globals.SetServiceMode(true);
  p = rig.Open();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->gbMenu->isEnabled());
  popup_test::Click(p->chkMarker4FormEnable);
  popup_test::Click(p->chkConfigFormEnable);
  popup_test::Click(p->OkButton);
  EXPECT_TRUE(pops.Enable[size_t(TPlotPopupKind::MarkersGH)]);
  EXPECT_TRUE(rig.Node().PopupEnable[size_t(TSonarPopupKind::Config)]);
}

// Three boxes write their flag at once; "Zero" checks the offset box and
// zeroes the sensor's depth offset.
TEST(SonarAppSetup, ImmediateBoxesAndZero) {
  AppSetupRig rig;
  TbaSonarForm &f = *rig.form;
  TfrmPopupSonarAppSetup *p = rig.Open();
  ASSERT_NE(p, nullptr);
  popup_test::Click(p->chkIsGlobalCTD);
  EXPECT_TRUE(f.CTDIsGlobal());
  popup_test::Click(p->chkAttitudeDepthOffset);
  EXPECT_TRUE(f.ZephAttSenApplyOfs());
  popup_test::Click(p->chkAttitudeDepthOffset);
  EXPECT_FALSE(f.ZephAttSenApplyOfs());
  popup_test::Click(p->but_ZeroZephAttSenDepth);
  EXPECT_TRUE(p->chkAttitudeDepthOffset->isChecked());
  EXPECT_TRUE(f.ZephAttSenApplyOfs());
  // With an attitude sensor its current scaled value becomes the offset.
  TZephAttSenProcessor &sensor = f.AuxCompass().EnsureZephAttSenProcessor();
  (void)sensor;
  f.ZeroZephAttSenDepth(false);
  EXPECT_DOUBLE_EQ(f.AuxCompass().GetZephAttSenOffset(), 0);
  popup_test::Click(p->CancelButton);
  EXPECT_TRUE(f.CTDIsGlobal()) << "written at the click, not by Ok";
}

// For a multibeam window the head's boxes are disabled and "Ok" writes them
// back unchanged.
TEST(SonarAppSetup, MultibeamWindowKeepsItsDisabledFlags) {
  AppSetupRig rig;
  TbaSonarForm &f = *rig.form;
  rig.globals.SetServiceMode(true);
  f.SonPlotter()->SetMultibeam(true);
  TPlotPopups &pops = f.SonPlotter()->Popups();
  pops.Enable[size_t(TPlotPopupKind::AcoZoom)] = false;
  pops.ZoomEnable = true;
  f.SetTalmiraUpdateManualVOS(false);
  TfrmPopupSonarAppSetup *p = rig.Open();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->chkAcoZoomFormEnable->isEnabled());
  EXPECT_FALSE(p->chkZoomEnable->isEnabled());
  EXPECT_FALSE(p->gbAuxData->isEnabled());
  EXPECT_TRUE(p->chkInstallationFormEnable->isEnabled());
  EXPECT_TRUE(p->chkCompassFormEnable->isEnabled());
  EXPECT_FALSE(p->chkAttitudeDepthOffset->isVisible());
  EXPECT_TRUE(p->chkUpdateManualVOS->isVisible());
  EXPECT_EQ(testing_support::LayoutFaults(p), std::vector<std::string>{});
  popup_test::Click(p->chkUpdateManualVOS);
  EXPECT_TRUE(f.TalmiraUpdateManualVOS());
  popup_test::Click(p->OkButton);
  EXPECT_FALSE(pops.Enable[size_t(TPlotPopupKind::AcoZoom)]);
  EXPECT_TRUE(pops.ZoomEnable);
}

// The popup's place, offer and visibility last from one run to the next.
TEST(SonarAppSetup, SettingsRoundTrip) {
  AppSetupRig rig;
  TbaSonarForm &f = *rig.form;
  f.resize(800, 800);
  f.SetAppSetupEnable(false);
  TfrmPopupSonarAppSetup *p = rig.Open();
  ASSERT_NE(p, nullptr);
  // Clear of the tool bar, whose bottom edge a popup snaps to.
  p->PlaceAt(QPoint(30, 80));
  f.SaveSettings();
  TRegistryCtrl &reg = rig.settings.reg;
  EXPECT_TRUE(reg.ReadBool(kWindow, "AppSetupFormVisible", false));
  EXPECT_FALSE(reg.ReadBool(kWindow, "AppSetupFormEnable", true));
  EXPECT_EQ(reg.ReadPoint(kWindow, "AppSetupFormPosn", TPoint{}), (TPoint{30, 80}));
  EXPECT_TRUE(reg.ReadBool(kWindow, "ShowHints", false));
  rig.form.reset();
  popup_test::RunDeferredDeletes();

  TAppFormArgs args;
  args.name = "Sonar";
  args.regPath = kWindow;
  args.settings = &reg;
  TbaSonarForm again(args, rig.context);
  again.resize(800, 800);
  FormRig::Show(again);
  EXPECT_FALSE(again.AppSetupEnable());
  auto *shown = again.AppSetupForm();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->pos(), QPoint(30, 80));
  // The service switch offers it whatever is stored, and never writes that.
  rig.globals.SetServiceMode(true);
  EXPECT_TRUE(again.AppSetupEnable());
  again.SaveSettings();
  EXPECT_FALSE(reg.ReadBool(kWindow, "AppSetupFormEnable", true));
}

// "Compass Settings" toggles the overlay's "Compass Setup" popup.
TEST(SonarAppSetup, CompassSettingsItemTogglesTheOverlaySetup) {
  FormRig rig;
  TbaSonarForm &f = *rig.form;
  f.PopupItem(smCompassSettings)->trigger();
  auto *p = qobject_cast<TPopupSonarPlotterOverlaySetupForm *>(f.SonarPlotterOverlay()->SetupPopup());
  ASSERT_NE(p, nullptr);
  f.PopupItem(smCompassSettings)->trigger();
  popup_test::RunDeferredDeletes();
  EXPECT_EQ(f.SonarPlotterOverlay()->SetupPopup(), nullptr);
}

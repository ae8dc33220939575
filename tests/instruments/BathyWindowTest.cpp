// The bathy window: its value panels and their colours, the mean density
// from the profile store, stale values, the profile captions, units,
// publishing into the global state, its App Config popup, and the road from
// a simulated head of each board type over a pseudo-terminal.
#include "instruments/bathy/BathyForm.h"

#include "core/base/Text.h"
#include "core/widgets/LED.h"
#include "instruments/bathy/PopupBathyAppSetup.h"
#include "logging/Logger.h"
#include "platform/Tone.h"
#include "tests/instruments/BathyFixtures.h"
#include "tests/instruments/InstrumentWindowRig.h"
#include "tests/support/LayoutCheck.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <gtest/gtest.h>

using namespace bathy_test;
using testing_support::LayoutFaults;

namespace {

const std::string kBathyWindow = "Apps\\Bathy\\Bathy";

struct WindowRig : instrument_test::InstrumentWindowRig<TbaBathyForm, TBathyFormContext> {
  WindowRig() : InstrumentWindowRig("Bathy", kBathyWindow, QSize(900, 420)) {
    settings.reg.WriteString(kBathyWindow, "Head", "Bathy 40");
    settings.reg.WriteInteger(kBathyHeadKey, "Node", kBathyNode);
    settings.reg.WriteInteger(kBathyHeadKey, "Priority", 1);
  }
  TConBathy &Node() { return *form->BatClient(); }
};

headsim::BathyReading Reading(double psi, double temp = 12, double cond = 40) {
  headsim::BathyReading r;
  r.absPsi = psi;
  r.temperature = r.dqTemperature = temp;
  r.conductivity = cond;
  return r;
}

QColor PixelAt(QWidget *w, QWidget *inside, QPoint at) {
  const QImage shot = w->grab().toImage();
  return shot.pixelColor(inside->mapTo(w, at));
}

} // namespace

TEST(BathyWindow, ARecordFillsThePanelsInTheirColours) {
  WindowRig r;
  TbaBathyForm &f = r.Open();
  headsim::BathySim head(headsim::BathyStdKind(), kBathyNode);
  Configure(r.Node(), head);
  EXPECT_EQ(f.panDepth->Text(), QStringLiteral("N/A"));
  EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{});
  headsim::BathyReading reading = Reading(300, 9.5, 38.25);
  reading.echo = 100000;
  r.Node().Write(head.Record(reading));
  const TConBathy &n = r.Node();
  const double depth = n.Depth;
  EXPECT_EQ(f.panDepth->Text(), QString::fromStdString(FormatFixed(depth, 2) + "m"));
  EXPECT_EQ(f.panTemp->Text(), QStringLiteral("9.5"));
  EXPECT_EQ(f.panConductivity->Text(), QStringLiteral("38.25"));
  EXPECT_EQ(f.panSalinity->Text(), QString::fromStdString(FormatFixed(n.Salinity, 2)));
  EXPECT_EQ(f.panVOS->Text(), QString::fromStdString(FormatFixed(n.SoundSpeed, 1)));
  EXPECT_EQ(f.panLocalDensity->BevelColour(), TbaBathyForm::LiveColour());
  EXPECT_EQ(f.panBaroPress->Text(), QStringLiteral("1000"));
  EXPECT_EQ(f.panBaroPress->BevelColour(), TbaBathyForm::ManualColour());
  // Altitude: echo counts of 0.2 us at the measured speed of sound.
  EXPECT_EQ(f.panAltimeter->Text(),
            QString::fromStdString(FormatFixed(100000 * n.SoundSpeed / 2000 * 0.2 / 1000, 3) + "m"));
  EXPECT_NEAR(r.globals.DQDepth(), depth, 1e-9) << "DQDepthIsGlobal by default";
  EXPECT_TRUE(r.globals.AltitudeValid());
  EXPECT_EQ(f.DepthSeries()->count(), 1);
  EXPECT_EQ(f.SeabedSeries()->count(), 1);
  EXPECT_EQ(f.LEDPressure->LEDColour(), LED_Green);
  EXPECT_EQ(f.LEDBarometer->LEDColour(), LED_Grey);
  // The salinity shares its place with the conductivity.
  EXPECT_TRUE(f.panSalinity->isVisible());
  EXPECT_FALSE(f.panConductivity->isVisible());
  r.Node().SetDisplayConductivity(true);
  EXPECT_TRUE(f.panConductivity->isVisible());
  EXPECT_FALSE(f.panSalinity->isVisible());
  EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{});
  // The picture: the depth panel's yellow bevel and a live panel's green one.
  EXPECT_EQ(PixelAt(&f, f.panDepth, QPoint(1, 5)), QColor(Qt::yellow));
  EXPECT_EQ(PixelAt(&f, f.panVOS, QPoint(1, 5)), TbaBathyForm::LiveColour());
  Shot(&f, "bathy-window");
  // Narrow: the columns that do not fit go, the rest stay whole.
  f.resize(420, 300);
  EXPECT_FALSE(f.panTemp->isVisible());
  EXPECT_FALSE(f.panMeanDensity->isVisible());
  EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{});
}

// Without a measured density the mean density comes from the store within
// 15 steps above the sensor (blue), else it is the manual one (black).
TEST(BathyWindow, MeanDensityFromTheStoreWithinFifteenSteps) {
  WindowRig r;
  r.globals.SetDensity(1.015);
  TbaBathyForm &f = r.Open();
  TConBathy &n = r.Node();
  n.AbsPressure = 100;
  n.DensityValid = false;
  n.Profiles().SetLength(100);
  n.Profiles().At(TBathyProfiles::MeanDens, 85) = 1.0275;
  f.BatClientBathyData();
  EXPECT_EQ(f.panMeanDensity->Text(), QStringLiteral("1.0275"));
  EXPECT_EQ(f.panMeanDensity->BevelColour(), TbaBathyForm::StoreColour());
  n.Profiles().At(TBathyProfiles::MeanDens, 85) = 0;
  n.Profiles().At(TBathyProfiles::MeanDens, 84) = 1.0275;
  f.BatClientBathyData();
  EXPECT_EQ(f.panMeanDensity->Text(), QStringLiteral("1.0150"));
  EXPECT_EQ(f.panMeanDensity->BevelColour(), TbaBathyForm::ManualColour());
}

TEST(BathyWindow, AV7HeadWithoutItsProbeShowsNoTemperatureOrConductivity) {
  WindowRig r;
  TbaBathyForm &f = r.Open();
  headsim::BathySim head(headsim::BathyV7Kind(), kBathyNode);
  head.SetCoefficients(head.Coefficients(), false);
  Configure(r.Node(), head);
  headsim::BathyReading reading = Reading(200);
  reading.internalTemp = 1500;
  r.Node().Write(head.Record(reading));
  EXPECT_TRUE(r.Node().NoCT);
  EXPECT_EQ(f.panTemp->Text(), QStringLiteral("N/A"));
  EXPECT_EQ(f.panConductivity->Text(), QStringLiteral("N/A"));
  EXPECT_EQ(f.panSalinity->Text(), QStringLiteral("N/A"));
  EXPECT_EQ(f.LEDConductivity->LEDColour(), LED_Grey);
}

TEST(BathyWindow, StaleValuesTurnGreyAndComeBack) {
  WindowRig r;
  TbaBathyForm &f = r.Open();
  headsim::BathySim head(headsim::BathyStdKind(), kBathyNode);
  Configure(r.Node(), head);
  r.Node().Write(head.Record(Reading(120)));
  const QColor live = f.panTemp->FontColour();
  // The window's own second tick (the node's would time the head out).
  for (int tick = 1; tick <= 3; ++tick) {
    f.TimerClientTimer();
    EXPECT_EQ(f.panTemp->FontColour(), live) << tick;
  }
  f.TimerClientTimer();
  EXPECT_EQ(f.panTemp->FontColour(), TbaBathyForm::StaleColour());
  EXPECT_FALSE(f.LEDPressure->Lit());
  r.Node().Write(head.Record(Reading(121)));
  EXPECT_EQ(f.panTemp->FontColour(), live);
  EXPECT_TRUE(f.LEDPressure->Lit());
}

// Inside the alarm window the depth panel blinks red and a tone sounds each
// second; outside it the panel stays black and silent.
TEST(BathyWindow, DepthAlarmBlinksAndSounds) {
  struct Tones : platform::ToneOutput {
    int beeps = 0;
    bool Beep(int, int) override { return ++beeps, true; }
  } tones;
  platform::SetActiveTone(&tones);
  WindowRig r;
  TbaBathyForm &f = r.Open();
  TConBathy &n = r.Node();
  n.DepthAlarmEnable = true;
  n.Depth = 5;
  n.CheckDepthAlarm();
  ASSERT_TRUE(n.AlarmActive);
  f.TimerClientTimer();
  EXPECT_EQ(f.panDepth->FaceColour(), QColor(Qt::red));
  f.TimerClientTimer();
  EXPECT_EQ(f.panDepth->FaceColour(), QColor(Qt::black));
  EXPECT_EQ(tones.beeps, 2);
  n.Depth = 12;
  n.CheckDepthAlarm();
  f.TimerClientTimer();
  f.TimerClientTimer();
  EXPECT_EQ(f.panDepth->FaceColour(), QColor(Qt::black));
  EXPECT_EQ(tones.beeps, 2);
  platform::SetActiveTone(nullptr);
}

TEST(BathyWindow, ProfileCaptionsUnitsAndTheManualValues) {
  WindowRig r;
  r.globals.SetVOS(1490);
  r.globals.SetDensity(1.01);
  TbaBathyForm &f = r.Open();
  TConBathy &n = r.Node();
  headsim::BathySim head(headsim::BathyStdKind(), kBathyNode);
  Configure(n, head);
  for (double psi : {100.0, 120.0, 140.0}) n.Write(head.Record(Reading(psi)));
  // With the manual updates off the manual values stay.
  EXPECT_EQ(r.globals.VOS(), 1490);
  EXPECT_EQ(r.globals.Density(), 1.01);
  EXPECT_EQ(r.globals.ManualBarometer(), 1000);
  f.UpdateManualVOS = f.UpdateManualDensity = true;
  n.Write(head.Record(Reading(141)));
  EXPECT_DOUBLE_EQ(r.globals.VOS(), n.SoundSpeed);
  EXPECT_NE(r.globals.Density(), 1.01);
  // Saved, the caption names the file and its end depth, rounded.
  n.Profiles().At(TBathyProfiles::Depth, n.Profiles().Length()) = 27.6;
  const std::string file = testing_support::TempDir() + "/dive.BP3";
  n.ChooseSaveFile = [&](const std::string &, const std::string &) { return file; };
  f.mnuBathyProfileSaveClick();
  EXPECT_EQ(f.labProfile->text(), QString::fromStdString(" Profile Saved = \"" + file + "\"  (End Depth = 28m)"));
  f.mnuBathyProfileStartClick();
  EXPECT_EQ(f.labProfile->text(), QStringLiteral(" New Profile - Unsaved"));
  EXPECT_EQ(n.Profiles().Length(), 0);
  // Feet.
  n.SetRangeUnits(1);
  EXPECT_EQ(f.labDepth->text(), QStringLiteral("Depth (Feet)"));
  n.Write(head.Record(Reading(150)));
  EXPECT_TRUE(f.panDepth->Text().endsWith(QStringLiteral("ft")));
  EXPECT_EQ(f.panDepth->Text(), QString::fromStdString(FormatFixed(f.BatClient()->ToRangeUnits(n.Depth), 2) + "ft"));
}

TEST(BathyWindow, MenuAndAppConfigPopup) {
  WindowRig r;
  TbaBathyForm &f = r.Open();
  r.Node().SetupFormEnable = false;
  emit f.BathyMenu()->aboutToShow();
  EXPECT_FALSE(f.MenuItem(f.BathyMenu(), QStringLiteral("Setup"))->isVisible());
  f.MenuItem(f.BathyMenu(), QStringLiteral("Diagnostics"))->trigger();
  EXPECT_TRUE(r.Node().DiagPopupVisible());
  emit f.BathyMenu()->aboutToShow();
  EXPECT_TRUE(f.MenuItem(f.BathyMenu(), QStringLiteral("Diagnostics"))->isChecked());
  f.MenuItem(f.BathyMenu(), QStringLiteral("Application Setup"))->trigger();
  TfrmPopupBathyAppSetup *p = f.AppSetupForm();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Caption(), QStringLiteral("Bathy App Config"));
  EXPECT_EQ(LayoutFaults(p), std::vector<std::string>{});
  EXPECT_TRUE(p->chkDQDepthIsGlobal->isChecked());
  p->chkUpdateManualBaro->setChecked(true);
  p->btnCancelClick();
  EXPECT_FALSE(f.UpdateManualBaro);
  f.ToggleAppSetupForm();
  f.ToggleAppSetupForm();
  p = f.AppSetupForm();
  ASSERT_NE(p, nullptr);
  p->chkUpdateManualBaro->setChecked(true);
  p->chkDQDepthIsGlobal->setChecked(false);
  p->btnOkClick();
  EXPECT_TRUE(f.UpdateManualBaro);
  EXPECT_FALSE(f.DQDepthIsGlobal);
  // Kept across a close and reopen.
  r.form.reset();
  TbaBathyForm &again = r.Open();
  EXPECT_TRUE(again.UpdateManualBaro);
  EXPECT_FALSE(again.DQDepthIsGlobal);
  EXPECT_EQ(again.ScreenMode(), 2);
}

// A replayed log draws its depths at the log's own times, the trace starting
// afresh with the replay instead of joining the live points of an hour later
// (whose line would run back across the chart).
TEST(BathyWindow, AReplayedLogDrawsItsDepthsAtTheLogsTimes) {
  testing_support::FakeClock clock;
  WindowRig r;
  TLogger logger;
  logger.SetRegCtrl(&r.settings.reg);
  logger.SetConnection(&r.main);
  logger.Loaded();
  logger.SetExternalSteps(true);
  r.context.Logger = &logger;
  TbaBathyForm &f = r.Open();
  TConBathy &n = r.Node();
  headsim::BathySim head(headsim::BathyStdKind(), kBathyNode);
  Configure(n, head);
  const std::string dir = testing_support::TempDir();
  logger.LogOn(dir + "/Dive");
  ASSERT_TRUE(logger.IsLogging());
  for (int k = 0; k < 3; ++k) {
    clock.Advance(1000);
    // Stamped on arrival, as the link group does.
    TConMsg rec = head.Record(Reading(60 + 10 * k));
    StampMsg(rec, n.CurrentTime());
    n.Write(rec);
  }
  logger.LogOff();
  clock.Advance(3600 * 1000);
  n.Write(head.Record(Reading(100)));
  ASSERT_EQ(f.DepthSeries()->count(), 4);

  std::vector<double> stamps;
  const auto shown = n.OnBathyData;
  n.OnBathyData = [&](TConBathy *s, ByteSpan rec) {
    stamps.push_back(double(DateTimeToUnixMs(LocalToUTC(logger.CurrentRecordHead().stamp))));
    shown(s, rec);
  };
  logger.ReplayFile(dir + "/Dive.V4LOG");
  ASSERT_TRUE(logger.IsReplaying()); // its first record replayed on opening
  for (auto i = uint32_t(logger.CurrentRecord() + 1); i < logger.ReplayRecordCount(); ++i)
    logger.ReplayRecord(int32_t(i));
  ASSERT_EQ(stamps.size(), 3u);
  std::vector<double> drawn;
  for (const QPointF &p : f.DepthSeries()->points()) drawn.push_back(p.x());
  EXPECT_EQ(drawn, stamps);
  // Replayed again from the start: the same three points, not six.
  stamps.clear();
  for (uint32_t i = 0; i < logger.ReplayRecordCount(); ++i) logger.ReplayRecord(int32_t(i));
  EXPECT_EQ(f.DepthSeries()->count(), 3);
  logger.ReplayOff();
  logger.CloseReplayForm();
  r.form.reset();
}

// The whole road for each board: a simulated head on a pseudo-terminal,
// the link group, the node and the window, whose panels show the chosen
// values within the counts' resolution.
TEST(BathyWindowOnPty, EachBoardDescendsIntoTheWindow) {
  for (const headsim::HeadKind *kind : {&headsim::BathyStdKind(), &headsim::BathyV4Kind(), &headsim::BathyV7Kind()}) {
    SCOPED_TRACE(kind->name);
    WindowRig r;
    ASSERT_TRUE(r.StartHeadLine("ttyBathy"));
    headsim::BathySim head(*kind, kBathyNode, r.line);
    head.startPsi = 30;
    head.psiPerRecord = 2;
    head.endPsi = 200;
    head.echo = 80000;
    r.StartGroup();
    TbaBathyForm &f = r.Open();
    int records = 0;
    TConBathy &n = r.Node();
    const auto shown = n.OnBathyData;
    n.OnBathyData = [&](TConBathy *s, ByteSpan rec) {
      ++records;
      shown(s, rec);
    };
    head.StartAlives(40);
    ASSERT_TRUE(testing_support::WaitFor([&] { return records >= 90; })) << records;
    const headsim::BathyReading last = head.Reading(head.RecordsSent() - 1);
    EXPECT_NEAR(n.AbsPressure, last.absPsi, 0.02);
    EXPECT_NEAR(f.panTemp->Text().toDouble(), last.temperature, 0.051);
    EXPECT_NEAR(f.panConductivity->Text().toDouble(), last.conductivity, 0.025);
    EXPECT_EQ(f.panDepth->Text(), QString::fromStdString(FormatFixed(n.Depth, 2) + "m"));
    EXPECT_GT(n.Profiles().Length(), 150) << "the descent is in the profile";
    EXPECT_EQ(f.LEDConductivity->LEDColour(), LED_Green);
    Shot(&f, std::string("bathy-") + kind->name);
  }
}

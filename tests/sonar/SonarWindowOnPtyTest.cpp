// The program's main road, offscreen: a simulated scanning sonar on a
// pseudo-terminal, the link group, the main exchange, and the sonar window
// whose node brings the head up; the picture builds in the window's plot
// and matches the head's known picture at its targets. The session is
// logged by the logger; a replay window fed from the log paints the same
// picture, pixel for pixel.
#include "SonarRoad.h"

#include "core/base/TimerList.h"
#include "heads/controls/HeadControls.h"
#include "links/ConQelGroup.h"
#include "logging/Logger.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarForm.h"
#include "tests/heads/PauseRoad.h"
#include "tests/links/LinkTestSupport.h"
#include "tools/samplelog/SampleLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>

using namespace sonar_test;
using testing_support::MessageRecorder;
using testing_support::TempDir;
using testing_support::WaitFor;

extern const char *const DrosnaSourceDir;

namespace sonar_road_test {

std::vector<uint8_t> CanvasOf(TSonPlot &plot) {
  TRaster8 &c = plot.Canvas();
  return std::vector<uint8_t>(c.Bits(), c.Bits() + size_t(c.ScanlineBytes()) * size_t(c.Height()));
}

// The plot's pixel at a bearing and a range (fraction of the plot radius)
// of an unrotated plot: step 0 points down, 1600 left, 3200 up.
uint8_t At(TSonPlot &plot, int bearing, double fraction) {
  const QPoint c = plot.Centre();
  const double a = bearing * 2 * std::numbers::pi / 6400, r = fraction * plot.Radius();
  return plot.Canvas().Pixel(c.x() + int(std::lround(-std::sin(a) * r)), c.y() + int(std::lround(std::cos(a) * r)));
}
// Beside the range cross, within the 6 m target's bearings.
constexpr int kTargetBearing = 3232;

// A replay of a log into sonar windows on an exchange of their own.
struct ReplayRig {
  TConExchange x;
  TTimerList timers;
  TLogger logger;
  TSonarFormContext context;
  ReplayRig(TRegistryCtrl &reg, TConGlobals &globals) {
    x.SetAllowRemoteConnects(false);
    x.SetActive(true);
    timers.SetExternalTicks(true);
    logger.SetRegCtrl(&reg);
    logger.SetConnection(&x);
    logger.Loaded();
    logger.SetExternalSteps(true);
    context.Connection = &x;
    context.TimerList = &timers;
    context.Logger = &logger;
    context.Globals = &globals;
  }
  // A replay window shown at 320 x 320.
  std::unique_ptr<TbaSonarForm> Window(TRegistryCtrl &reg, const std::string &regPath) {
    TAppFormArgs args;
    args.name = "Sonar";
    args.regPath = regPath;
    args.settings = &reg;
    args.replaying = true;
    auto form = std::make_unique<TbaSonarForm>(args, context);
    form->SonPlotter()->SetBearMarkOn(false);
    form->resize(320, 320);
    form->show();
    return form;
  }
  void ReplayAll() {
    while (logger.NextStepInterval() >= 0) logger.ReplayStep();
  }
};

} // namespace sonar_road_test

using namespace sonar_road_test;

// A simulated head's road into a sonar window: the pseudo-terminal ports, the
// settings, the global state and a window key whose head is "Sonar 2".
class SonarWindowOnPty : public ::testing::Test, protected RoadScene {
protected:
  SonarWindowOnPty() { settings.reg.WriteString(window, "Head", "Sonar 2"); }
  const std::string window = "Apps\\Road\\Sonar";
};

TEST_F(SonarWindowOnPty, PictureBuildsLiveAndFromItsLog) {
  WriteSonarSettings(settings.reg, "Heads\\Sonar 2");

  std::vector<uint8_t> livePicture;
  int liveTarget = 0, liveBackground = 0;
  {
    LiveRoad road(globals);
    road.Start(settings.reg, dir);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    TLogger logger;
    logger.SetRegCtrl(&settings.reg);
    logger.SetConnection(&road.main);
    logger.Loaded();
    logger.LogOn(dir + "/Road");
    ASSERT_TRUE(logger.IsLogging());
    road.context.Logger = &logger;
    auto form = road.Window(settings.reg, window);
    TSonPlot &plot = *form->SonPlotter();
    int plotted = 0;
    plot.OnPeak = [&](TSonPlot *, int, int) { ++plotted; };
    road.head->StartAlives(40);

    // Up, configured, parameters handed over; a whole sweep of the sector
    // (2400..4000 in steps of 16) and more is painted.
    ASSERT_TRUE(WaitFor([&] { return plotted >= 150; })) << plotted;
    EXPECT_TRUE(road.head->Configured());
    EXPECT_EQ(plot.Range(), 100);
    // At the targets the plot holds their levels; between them the
    // background.
    const TColourMap &map = plot.ColourMap();
    liveTarget = At(plot, kTargetBearing, 0.6);
    liveBackground = At(plot, kTargetBearing, 0.45);
    EXPECT_EQ(liveTarget, map[200]);
    EXPECT_EQ(liveBackground, map[headsim::ScanningSonarSim::kBackground]);
    EXPECT_NE(liveTarget, liveBackground);
    logger.LogOff();
    livePicture = CanvasOf(plot);
    form->SonClient()->SetActive(false);
    form.reset();
    road.group->SetActive(false);
  }
  ASSERT_TRUE(std::filesystem::exists(dir + "/Road.V4LOG"));

  // The log replayed into a replay window: the same picture.
  ReplayRig replay(settings.reg, globals);
  auto form = replay.Window(settings.reg, window);
  replay.logger.ReplayFile(dir + "/Road.V4LOG");
  ASSERT_TRUE(replay.logger.IsReplaying());
  replay.ReplayAll();
  TSonPlot &plot = *form->SonPlotter();
  EXPECT_EQ(At(plot, kTargetBearing, 0.6), liveTarget);
  EXPECT_EQ(At(plot, kTargetBearing, 0.45), liveBackground);
  EXPECT_TRUE(CanvasOf(plot) == livePicture);
  replay.logger.CloseReplayForm();
  EXPECT_TRUE(boxes.messages.empty());
}

// The sample log a new user opens: made by the sample-log maker from the
// simulated head, it replays into a sonar window of the default settings
// and paints the head's picture.
TEST(SampleLog, ReplaysIntoTheSonarWindow) {
  MessageRecorder boxes;
  testing_support::TempSettings settings;
  TConGlobals globals;
  TScopedCurrentGlobals current(&globals);
  const std::string dir = TempDir();
  samplelog::Options options;
  std::string error;
  ASSERT_TRUE(samplelog::WriteSampleLog(dir + "/Sample", options, error)) << error;
  ASSERT_TRUE(std::filesystem::exists(dir + "/Sample.V4LOG"));

  // As in the program: the replay opens the application of the log's
  // settings, whose sonar window is made once the replay starts.
  ReplayRig replay(settings.reg, globals);
  std::unique_ptr<TbaSonarForm> form;
  int plotted = 0;
  replay.logger.OnReplayStart = [&](QObject *) {
    const std::string app = settings.reg.ReadString("Apps", "CurrentApp", "");
    ASSERT_EQ(app, "Sonar");
    form = replay.Window(settings.reg, "Apps\\" + app + "\\Sonar");
    form->SonPlotter()->OnPeak = [&](TSonPlot *, int, int) { ++plotted; };
  };
  replay.logger.ReplayFile(dir + "/Sample.V4LOG");
  ASSERT_TRUE(replay.logger.IsReplaying());
  ASSERT_TRUE(form);
  replay.ReplayAll();
  EXPECT_EQ(plotted, options.lines);
  // The sample's 5 m from the log's settings.
  TSonPlot &plot = *form->SonPlotter();
  EXPECT_EQ(plot.Range(), 50);
  // Two whole turns in steps of 32: every bearing holds a line.
  int stored = 0;
  for (int slot = 0; slot < 6400; slot += 32) stored += plot.Line(slot) != nullptr;
  EXPECT_EQ(stored, 200);
  // A post of the ring at 3 m (bearing 400 + 2 x 1067 = 2534), and the
  // background beside it.
  const TColourMap &map = plot.ColourMap();
  EXPECT_EQ(At(plot, 2534, 0.6), map[220]);
  EXPECT_EQ(At(plot, 2534 + 200, 0.6), map[headsim::ScanningSonarSim::kBackground]);

  // The whole window as the operator sees it, compared with the reference
  // grab at key points of the picture (the posts, the wall, the background,
  // the centre); the toolbar's text is not looked at, so no font matters.
  const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QString reference = QString::fromLatin1(DrosnaSourceDir) + "/tests/sonar/data/SonarWindowSample.png";
  if (qEnvironmentVariableIsSet("DROSNA_WRITE_REFERENCE")) shot.save(reference);
  const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), expected.size());
  const QPoint origin = plot.mapTo(form.get(), QPoint(0, 0));
  const struct {
    int bearing;
    double fraction;
  } keys[] = {{400, 0.6}, {2534, 0.6}, {3200, 0.84}, {4800, 0.3}, {2734, 0.6}, {1000, 0.4}, {0, 0}};
  for (const auto &k : keys) {
    const QPoint c = plot.Centre();
    const double a = k.bearing * 2 * std::numbers::pi / 6400, r = k.fraction * plot.Radius();
    const QPoint p =
        origin + QPoint(c.x() + int(std::lround(-std::sin(a) * r)), c.y() + int(std::lround(std::cos(a) * r)));
    EXPECT_EQ(shot.pixel(p), expected.pixel(p)) << k.bearing << " " << k.fraction;
  }
  replay.logger.CloseReplayForm();
  form.reset();
  EXPECT_TRUE(boxes.messages.empty());
}

// The whole window as the operator sees it while the simulated head runs,
// with the overlay display on: the plot's picture beneath the compass and
// attitude insets of an attitude sensor and a pair of overlay markers. Key
// pixels are compared with the reference grab kept beside the tests (written
// anew with DROSNA_WRITE_REFERENCE=1); no text is looked at, so no font
// matters, and the live picture is looked at only where a whole sweep has
// settled (the targets and the background between them).
TEST_F(SonarWindowOnPty, OverlayDisplayGrabWithTheHeadRunning) {
  settings.reg.WriteBool(window, "ForceSonarV1", false);
  settings.reg.WriteBool(window, "HaveZephAttSen", true);
  WriteSonarSettings(settings.reg, "Heads\\Sonar 2");

  LiveRoad road(globals);
  road.context.Processors = 2; // the overlay display on
  road.Start(settings.reg, dir);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  const auto shown = road.Window(settings.reg, window);
  TbaSonarForm &form = *shown;
  ASSERT_TRUE(form.OverlayDisplayOn());
  TSonPlot &plot = *form.SonPlotter();
  auto *overlay = form.findChild<TSonarPlotterOverlay *>(QStringLiteral("SonarPlotterOverlay"));
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(overlay->HaveZephAttSen());
  int plotted = 0;
  plot.OnPeak = [&](TSonPlot *, int, int) { ++plotted; };
  road.head->StartAlives(40);
  ASSERT_TRUE(WaitFor([&] { return plotted >= 150; })) << plotted;

  // The sensor points east, level; markers A and B on the picture.
  overlay->SetSensorHeading(90);
  TMarkerManagerV2 &markers = overlay->OverlayMarkers();
  TMarkerInfo &a = *markers.Pair(0);
  a.Shown = a.PairNext->Shown = true;
  markers.SetPixelPos(a, {40, 60});
  markers.SetPixelPos(*a.PairNext, {120, 60});
  overlay->InvalidateMarkers();
  // The overlay's redraw tick draws the markers; the window's copies the
  // newest picture beneath them.
  ASSERT_TRUE(WaitFor([&] { return !overlay->LayerDirty(6); }));
  ASSERT_TRUE(WaitFor([&] { return form.RedrawPending(); }));
  ASSERT_TRUE(WaitFor([&] { return !form.RedrawPending(); }));

  const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPoint o = overlay->mapTo(&form, QPoint(0, 0));
  const int s = overlay->InsetSize(), w = overlay->width(), h = overlay->height();
  // The compass inset at the top right, the attitude inset at the bottom right.
  const QPoint compass = o + QPoint(w - s, 0), attitude = o + QPoint(w - s - s / 3, h - s);
  const TPaletteEntry key = (*plot.SharedPalette())[128];
  const QRgb navy = qRgb(0, 0, 0x40), green = qRgb(0, 0xFF, 0);
  const QRgb target = [&] {
    const TPaletteEntry &e = (*plot.SharedPalette())[plot.ColourMap()[200]];
    return qRgb(e.Red, e.Green, e.Blue);
  }();
  auto atBearing = [&](int bearing, double fraction) {
    const QPoint c = plot.Centre();
    const double r = fraction * plot.Radius(), angle = bearing * 2 * std::numbers::pi / 6400;
    return plot.mapTo(
        &form, QPoint(c.x() + int(std::lround(-std::sin(angle) * r)), c.y() + int(std::lround(std::cos(angle) * r))));
  };
  const struct {
    const char *what;
    QPoint at;
    std::optional<QRgb> colour;
  } keys[] = {
      {"compass face", compass + QPoint(s / 2, s * 17 / 20), navy},
      {"needle, east", compass + QPoint(s * 4 / 5, s / 2), green},
      {"attitude dial face", attitude + QPoint(s / 3 + s / 2, s * 17 / 20), navy},
      {"horizon bar", attitude + QPoint(s / 3 + s / 4, s / 2), green},
      {"marker line", o + QPoint(80, 60), qRgb(key.Red, key.Green, key.Blue)},
      {"target", atBearing(kTargetBearing, 0.6), target},
      {"background", atBearing(kTargetBearing, 0.45), std::nullopt},
      {"centre", atBearing(0, 0), std::nullopt},
  };
  const QString reference =
      QString::fromStdString(testing_support::SourceFile("tests/sonar/data/SonarWindowOverlay.png"));
  if (qEnvironmentVariableIsSet("DROSNA_WRITE_REFERENCE")) shot.save(reference);
  const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), expected.size());
  for (const auto &k : keys) {
    if (k.colour) {
      EXPECT_EQ(shot.pixel(k.at), *k.colour) << k.what;
    }
    EXPECT_EQ(shot.pixel(k.at), expected.pixel(k.at)) << k.what;
  }
  form.SonClient()->SetActive(false);
  EXPECT_TRUE(boxes.messages.empty());
}

// The tool bar's spin panels on a running head, clicked at their ends
// through the window: the gain and the range step and reach the head;
// then the master lamp pauses the head's data requests and lets them go on.
TEST_F(SonarWindowOnPty, SpinPanelClicksReachTheHeadAndTheLampPausesItsRequests) {
  WriteSonarSettings(settings.reg, "Heads\\Sonar 2");
  LiveRoad road(globals);
  road.Start(settings.reg, dir);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  const auto shown = road.Window(settings.reg, window);
  TbaSonarForm &form = *shown;
  form.resize(640, 400);
  road.head->StartAlives(40);
  ASSERT_TRUE(WaitFor([&] { return road.head->Configured() && road.head->ParamsReceived() > 0; }));
  TConSonar &n = *form.SonClient();
  THeadSpinPanel *gain = form.SpGain(), *range = form.SpRange();
  ASSERT_TRUE(gain->isEnabled());
  ASSERT_FALSE(gain->CaptionRect().isEmpty());
  auto ends = [](THeadSpinPanel *p) {
    return std::pair{QPoint(2, p->height() / 2), QPoint(p->width() - 3, p->height() / 2)};
  };

  n.GainProp()->SetValue(50);
  pause_road::Click(gain, ends(gain).second);
  pause_road::Click(gain, ends(gain).second);
  EXPECT_EQ(n.GainProp()->GetValue(), 52);
  EXPECT_EQ(gain->GetCaption(), "52%");
  EXPECT_TRUE(WaitFor([&] {
    return road.head->Params()[55] == n.Params().Gain(0) && road.head->Params()[56] == n.Params().Gain(1);
  })) << "the head's gain bytes";
  pause_road::Click(gain, ends(gain).first);
  EXPECT_EQ(n.GainProp()->GetValue(), 51);

  const int idx = n.GetRangeIdx();
  const uint16_t word = n.Params().RangeWord();
  pause_road::Click(range, ends(range).first);
  pause_road::Click(range, ends(range).second);
  pause_road::Click(range, ends(range).second);
  ASSERT_EQ(n.GetRangeIdx(), idx + 1) << "the settings offer a further range";
  EXPECT_NE(n.Params().RangeWord(), word);
  EXPECT_TRUE(WaitFor([&] {
    return headsim::prm::U16(road.head->Params(), headsim::prm::kPrmRange) == n.Params().RangeWord();
  })) << "the head's range word";

  pause_road::ExpectLampPausesRequests(form.MasterLED(), n, *road.head);
}

// A head set to start paused: the window opens with its lamp blinking
// orange, keeps it so once the node is master of the head, and no data
// request reaches the head however many alives it sends; one click on the
// lamp lets the requests go and the lamp shows its true colour.
TEST_F(SonarWindowOnPty, AHeadSetToStartPausedShowsThePausedLampAndIsAskedNothingUntilClicked) {
  WriteSonarSettings(settings.reg, "Heads\\Sonar 2");
  settings.reg.WriteBool("Heads\\Sonar 2", "StartPaused", true);
  LiveRoad road(globals);
  road.Start(settings.reg, dir);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  const auto shown = road.Window(settings.reg, window);
  TbaSonarForm &form = *shown;
  TConSonar &n = *form.SonClient();
  TLED *lamp = form.MasterLED();
  auto expectPausedLamp = [&](const char *when) {
    EXPECT_TRUE(n.Paused()) << when;
    EXPECT_EQ(lamp->LEDColour(), LED_Orange) << when;
    EXPECT_EQ(lamp->LEDState(), LED_Blink) << when;
  };
  expectPausedLamp("as the window opens");

  int alives = 0;
  const THeadBodyEvent windowAlive = n.OnAlive;
  n.OnAlive = [&](TConHead *s, TNodes nd, ByteSpan body) {
    ++alives;
    windowAlive(s, nd, body);
  };
  road.head->StartAlives(40);
  ASSERT_TRUE(WaitFor([&] { return road.head->Configured() && road.head->ParamsReceived() > 0; }));
  ASSERT_TRUE(n.IsMaster());
  ASSERT_TRUE(WaitFor([&] { return alives >= 20; }));
  expectPausedLamp("master of the running head");
  EXPECT_EQ(pause_road::DataRequests(*road.head), 0);

  pause_road::Click(lamp, lamp->rect().center());
  EXPECT_FALSE(n.Paused());
  EXPECT_EQ(lamp->LEDColour(), lamp->LEDTrueColour());
  EXPECT_EQ(lamp->LEDState(), LED_Data);
  EXPECT_TRUE(WaitFor([&] { return pause_road::DataRequests(*road.head) >= 5; })) << "the requests go on";
  n.OnAlive = windowAlive;
}

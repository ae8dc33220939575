// The profiler window: the road from a simulated master and slave head on a
// pseudo-terminal through the link group to the picture (the floor where it
// lies, the mean altitude, the pipe), the blocks both heads receive, head
// records and gate alarms as the command server's clients see them, the
// menu's visibility list and the layout.
#include "instruments/profiler/ProfilerForm.h"

#include "core/base/Text.h"
#include "core/widgets/ColourSetup.h"
#include "core/widgets/ImgPanel.h"
#include "core/widgets/LED.h"
#include "core/widgets/Popup.h"
#include "heads/controls/HeadControls.h"
#include "instruments/profiler/ConProfiler.h"
#include "instruments/profiler/PopupProfilerAppSetup.h"
#include "instruments/profiler/PopupProfilerCursor.h"
#include "instruments/profiler/PopupProfilerMaker.h"
#include "instruments/profiler/PrfCols.h"
#include "sonar/plot/MarkerManager.h"
#include "tests/instruments/ProfilerWindowRig.h"
#include "tests/support/LayoutCheck.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

using namespace prf_test;
using testing_support::LayoutFaults;

namespace {

// Resolution 1 (16 steps) on both heads.
struct PrfWindowRig : PrfPairRig {
  PrfWindowRig() {
    for (int n : {20, 21}) settings.reg.WriteInteger(HeadKey(n), "Resolution", 1);
  }
};

} // namespace

TEST(ProfilerWindow, HeadRecordsAndGateAlarmsAsTheServerCarriesThem) {
  PrfWindowRig r;
  TbaProfilerForm &f = r.Open();
  std::vector<TAppCmdNodePos> pushed;
  std::vector<std::string> alarms;
  f.OnHeadPosition = [&](TBasicAppForm *, const TAppCmdNodePos &p) { pushed.push_back(p); };
  f.OnAlarm = [&](TBasicAppForm *, const std::string &rec) { alarms.push_back(rec); };
  TPrfHeadRec rec;
  rec.Node = 21;
  rec.X = 350;
  rec.Y = -120;
  rec.Rotation = 2.5f;
  rec.TimeCoor = -7;
  ASSERT_TRUE(f.SetNodePos(TbaProfilerForm::NodePosOf(rec)));
  ASSERT_EQ(pushed.size(), 1u) << "the plot moved a head";
  EXPECT_EQ(TbaProfilerForm::HeadRecOf(pushed[0]), rec);
  TAppCmdNodePos back;
  back.Node = 21;
  ASSERT_TRUE(f.GetNodeRecord(back));
  const std::string bytes = back.Bytes();
  EXPECT_EQ(bytes, std::string("\x15\x5e\x01\x00\x00\x88\xff\xff\xff\x00\x00\x20\x40\xf9\xff\xff\xff", 17));
  back.Node = 99;
  EXPECT_FALSE(f.GetNodeRecord(back)) << "no head at that node";
  TGateAlarmRec alarm;
  alarm.DetectionInside = true;
  alarm.DetectionThreshold = 10;
  alarm.TotalPoints = 300;
  alarm.PointsOutside = 295;
  f.PrfPlotterAlarmEvent(0, alarm);
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0], std::string("\x14\x01\x0a\x00\x00\x00\x2c\x01\x00\x00\x27\x01\x00\x00", 14));
  f.WarningTimerTimer();
  EXPECT_TRUE(f.WarningPanel()->isVisible());
  f.WarningTimerTimer();
  EXPECT_FALSE(f.WarningPanel()->isVisible());
}

TEST(ProfilerWindow, MenuVisibilityListAndLayout) {
  PrfWindowRig r;
  r.settings.reg.WriteString(kPrfWindow, "PopupMenuVisibility", "1,0,1");
  TbaProfilerForm &f = r.Open();
  EXPECT_TRUE(f.MenuItem("Cursor")->isVisible());
  EXPECT_FALSE(f.MenuItem("Markers")->isVisible());
  EXPECT_FALSE(f.PairSwitch()->isVisible()) << "no secondary pair";
  EXPECT_EQ(LayoutFaults(&f, {f.YerkPanel()}), std::vector<std::string>{});
  f.ShowYerkPanel();
  EXPECT_EQ(LayoutFaults(f.YerkPanel()), std::vector<std::string>{});
  const QImage shot = f.grab().toImage();
  shot.save(QString::fromStdString(testing_support::TempDir() + "/profiler.png"));
}

// A window narrower than its tool bar wraps the bar onto further lines (the
// plot below it) instead of cutting its controls off; wide again, the bar
// is one line, only as wide as its controls.
TEST(ProfilerWindow, TheToolBarWrapsInANarrowWindow) {
  PrfWindowRig r;
  TbaProfilerForm &f = r.Open();
  QWidget *bar = f.Toolbar();
  const int line = bar->height();
  const int whole = bar->width();
  ASSERT_LT(whole, 640);
  f.resize(whole / 2, 420);
  QCoreApplication::processEvents();
  EXPECT_LE(bar->width(), whole / 2);
  EXPECT_GT(bar->height(), line);
  EXPECT_EQ(f.PrfPlotter()->y(), bar->height());
  EXPECT_EQ(LayoutFaults(&f, {f.YerkPanel()}), std::vector<std::string>{});
  f.resize(640, 420);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->size(), QSize(whole, line));
}

// The colour schemes as the window opens on them: a stored scheme that
// holds only some keys leaves every other entry black but for the plane
// bands, each copied from its key; the Colours menu switches scheme and the
// window remembers it; Colour Setup opens the editor on the current scheme
// with "Head 0" chosen.
TEST(ProfilerWindow, ColourSchemesAndTheirEditor) {
  PrfWindowRig r;
  auto keyBytes = [](const std::vector<TKeyColour> &keys) {
    std::string s;
    for (const TKeyColour &k : keys)
      for (uint8_t b : {k.Index, k.Red, k.Green, k.Blue}) s.push_back(char(b));
    return s;
  };
  const std::string def = keyBytes(TPrfCols::DefaultKeys());
  const std::string partial = keyBytes({{2, 10, 20, 30}, {8, 0, 200, 0}});
  r.settings.reg.WriteBinary("Colours\\Profiler", "Default", def.data(), def.size());
  r.settings.reg.WriteBinary("Colours\\Profiler", "Partial", partial.data(), partial.size());
  r.settings.reg.WriteInteger(kPrfWindow, "ColourScheme", 1);
  TbaProfilerForm &f = r.Open();
  TPrfCols &cols = *f.ProfilerColours();
  ASSERT_EQ(cols.SchemeNames(), (std::vector<std::string>{"Default", "Partial"}));
  EXPECT_EQ(cols.CurrentScheme(), 1) << "the window opens on its stored scheme";
  auto rgb = [&cols](int i) { return cols.GetColour(i) & 0xFFFFFF; };
  for (int i = 0; i < 256; ++i) {
    const uint32_t want = i == 2 ? 0x1E140A : (i >= 8 && i <= 15) ? 0x00C800 : 0;
    EXPECT_EQ(rgb(i), want) << "entry " << i;
  }
  // The plot draws with them: its background is the scheme's.
  EXPECT_EQ(f.PrfPlotter()->grab().toImage().pixelColor(3, f.PrfPlotter()->height() - 3), QColor(10, 20, 30));

  f.SelectColourScheme(0);
  EXPECT_EQ(r.settings.reg.ReadInteger(kPrfWindow, "ColourScheme", -1), 0);
  EXPECT_EQ(rgb(3), 0x0000FFu) << "head 0 red";
  EXPECT_EQ(rgb(20), rgb(16)) << "the overlay band";
  EXPECT_EQ(rgb(24), 0u);
  std::string names;
  f.GetColourSchemeNames(names);
  EXPECT_EQ(names, "Default,Partial");

  int opened = 0;
  cols.SetEditorRunner([&](TPrfCols &c, int scheme) {
    ++opened;
    TProfilerColourSetupForm editor(&f, scheme, &c);
    editor.show();
    EXPECT_EQ(editor.windowTitle(), "Profiler Colour Setup");
    EXPECT_EQ(editor.SelectedPatch(), editor.panHead0);
    const std::pair<TColourPatch *, int> tags[] = {
        {editor.BackColour, 2}, {editor.Panel1, 1},   {editor.Overlay1Colour, 8}, {editor.Overlay2Colour, 16},
        {editor.panHead0, 3},   {editor.panHead1, 4}, {editor.panHead2, 5},       {editor.panHead3, 6}};
    for (auto [patch, tag] : tags) EXPECT_EQ(patch->Tag(), tag) << patch->objectName().toStdString();
    EXPECT_EQ(LayoutFaults(&editor), std::vector<std::string>{});
    editor.grab().save(QString::fromStdString(testing_support::TempDir() + "/profiler-colours.png"));
  });
  QMenu *container = f.findChild<QMenu *>(QStringLiteral("ContainerMenu"));
  ASSERT_NE(container, nullptr);
  for (QAction *a : container->actions())
    if (a->text() == "Colour Setup") a->trigger();
  EXPECT_EQ(opened, 1);
}

// The App Setup popup from the window's menu: hints and menu entries read
// from the window, the menu group open only in service mode, and Ok
// writing every box back so that the menu follows.
TEST(ProfilerWindow, AppSetupWritesTheMenuEntriesBack) {
  PrfWindowRig r;
  r.globals.SetServiceMode(true);
  TbaProfilerForm &f = r.Open();
  f.PopupMenuPopup();
  QAction *item = f.MenuItem("Application Setup");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isVisible());
  item->trigger();
  auto *popup = qobject_cast<TfrmPopupProfilerAppSetup *>(f.AppSetupForm());
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->gbMenu->isEnabled());
  EXPECT_TRUE(popup->chkHints->isChecked());
  EXPECT_TRUE(popup->chkMarkerFormEnable->isChecked());
  EXPECT_EQ(LayoutFaults(popup), std::vector<std::string>{});
  popup->grab().save(QString::fromStdString(testing_support::TempDir() + "/profiler-appsetup.png"));
  popup->chkMarkerFormEnable->setChecked(false);
  popup->chkSetupFormEnable->setChecked(false);
  popup->chkHints->setChecked(false);
  popup->OkButton->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(f.IsAppSetupFormVisible());
  EXPECT_FALSE(f.ShowHints());
  EXPECT_FALSE(f.PrfPlotter()->PopupEnabled(TPrfPlotPopup::Marker));
  EXPECT_FALSE(f.PrfClient()->PopupEnabled(TPrfNodePopup::Setup));
  f.PopupMenuPopup();
  EXPECT_FALSE(f.MenuItem("Markers")->isVisible());
  EXPECT_FALSE(f.MenuItem("Setup")->isVisible());
  EXPECT_TRUE(f.MenuItem("Cursor")->isVisible());
  // Without the service switch the menu group cannot be changed.
  r.globals.SetServiceMode(false);
  f.ToggleAppSetupForm();
  popup = qobject_cast<TfrmPopupProfilerAppSetup *>(f.AppSetupForm());
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->gbMenu->isEnabled());
  EXPECT_FALSE(popup->chkMarkerFormEnable->isChecked());
  popup->CancelButton->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(f.IsAppSetupFormVisible());
}

// What the window makes of the heads' events and lines: time-outs of the
// primary pair only; the aux panel hidden with no mean altitude chosen and
// showing the inner pipe diameter when asked; the scan indicator set from
// each line's timing (its interval scaled once by the resolution's steps
// when the resolution differs from the indicator's); the master lamp holding
// the heads' data requests, except in a replay, which saves nothing.
TEST(ProfilerWindow, TimeoutsAuxPanelScanIndicatorAndTheMasterLamp) {
  PrfWindowRig r;
  TbaProfilerForm &f = r.Open();
  std::vector<std::string> messages;
  f.OnAppMessage = [&](QObject *, const QString &text) { messages.push_back(text.toStdString()); };
  for (TNodes n : {20, 21, 22, 23}) f.PrfClientTimeout(f.PrfClient(), n);
  EXPECT_EQ(messages, (std::vector<std::string>{"Timeout 20", "Timeout 21"}));

  // Three points straight down at 2.95 m (4000 us at 1475 m/s), 200 ms a line.
  auto line = [](int32_t startMs) {
    headsim::ProfilerLineSpec s;
    s.src = 20;
    s.startUp = 3184;
    s.step = 16;
    s.times = {4000, 4000, 4000};
    s.startMs = startMs;
    s.endMs = startMs + 200;
    return headsim::BuildProfilerLine(s);
  };
  f.PrfClientPrfData(f.PrfClient(), 20, line(1000));
  EXPECT_GT(f.PrfPlotter()->HeadCount(0), 0);
  EXPECT_FALSE(f.AuxPanel()->isVisible());
  // Resolution 1 (16 steps) against the indicator's first record (1 step).
  EXPECT_TRUE(f.AnimationTimer(0)->isActive());
  EXPECT_EQ(f.AnimationTimer(0)->interval(), 20 * 16);
  EXPECT_EQ(f.ScanIndicator(0)->BearMark(), 179) << "round(3184 x 0.9 / 16)";
  EXPECT_TRUE(f.Animation(0).Direction);
  f.ShowPipeDiam = true;
  f.PrfClientPrfData(f.PrfClient(), 20, line(1200));
  EXPECT_EQ(f.AnimationTimer(0)->interval(), 20);
  EXPECT_TRUE(f.AuxPanel()->isVisible());
  EXPECT_EQ(f.AuxPanel()->GetCaption(), "dia = 5.900m");

  f.LedMasterClick();
  EXPECT_TRUE(f.PrfClient()->SuppressSendData);
  EXPECT_TRUE(f.PrfClient()->Slave()->SuppressSendData);
  f.LedMasterClick();
  EXPECT_FALSE(f.PrfClient()->SuppressSendData);

  r.form.reset();
  TbaProfilerForm &replay = r.Open(QSize(640, 420), true);
  replay.LedMasterClick();
  EXPECT_FALSE(replay.PrfClient()->SuppressSendData);
  replay.SetShowHints(false);
  replay.SaveSettings();
  EXPECT_TRUE(r.settings.reg.ReadBool(kPrfWindow, "ShowHints", true)) << "a replay saves nothing";
}

// The master lamp clicked again and again with a master and a slave head:
// every click holds or frees both heads' data requests, and the lamp shows
// what the heads do.
TEST(ProfilerWindow, MasterLampTogglesBothHeadsOnEveryClick) {
  PrfWindowRig r;
  TbaProfilerForm &f = r.Open();
  TLED *lamp = f.MasterLED();
  ASSERT_TRUE(lamp->isVisible());
  TConProfiler *master = f.PrfClient();
  std::vector<std::string> trace;
  for (int click = 0; click < 4; ++click) {
    QTest::mouseClick(lamp, Qt::LeftButton);
    const bool m = master->SuppressSendData, s = master->Slave()->SuppressSendData;
    trace.push_back(m && s ? "pause" : !m && !s ? "resume" : "split");
    const bool lampPaused = lamp->LEDColour() == LED_Orange && lamp->LEDState() == LED_Blink;
    EXPECT_EQ(lampPaused, m) << "click " << click;
  }
  EXPECT_EQ(trace, (std::vector<std::string>{"pause", "resume", "pause", "resume"}));
  EXPECT_EQ(lamp->LEDColour(), LED_Green);
  EXPECT_EQ(lamp->LEDState(), LED_Data);
}

// The Cursor popup follows the pointer as the operator moves it, no button
// held, over the plot and over its zoom window: moves that reach them the
// way the toolkit delivers real ones.
// They draw no ruler, and a marker right-clicked (the menu's click) does not
// follow the pointer afterwards.
TEST(ProfilerWindow, CursorPopupFollowsThePointerWithoutAButton) {
  PrfWindowRig r;
  r.context.MakePlotPopup = MakeProfilerPlotPopup;
  TbaProfilerForm &f = r.Open();
  TPrfPlot &plot = *f.PrfPlotter();
  plot.SetPopupVisible(TPrfPlotPopup::Cursor, true);
  auto *cursor = qobject_cast<TfrmPopupProfilerCursor *>(plot.Popup(TPrfPlotPopup::Cursor));
  ASSERT_NE(cursor, nullptr);
  // Out of the pointer's way: a move over the popup is the popup's.
  cursor->move(plot.mapToGlobal(QPoint(0, plot.height() + 40)));
  const int decimals = plot.RangeScale() <= 9999 ? 3 : plot.RangeScale() > 99999 ? 1 : 2;
  for (QPoint at : {QPoint(100, 80), QPoint(420, 260), QPoint(300, 40)}) {
    QTest::mouseMove(&plot, at);
    const TDoublePoint want = plot.PixelToPlot(at);
    EXPECT_EQ(cursor->panX->GetCaption().toStdString(), FormatFixed(want.X / 1000, decimals)) << at.x();
    EXPECT_EQ(cursor->panY->GetCaption().toStdString(), FormatFixed(want.Y / 1000, decimals)) << at.y();
  }
  EXPECT_FALSE(plot.RulerHintShown());
  EXPECT_FALSE(plot.Markers().GetMarkerVisible(TPrfPlot::kRulerMarker));

  // Over the zoom window the read-out follows the main plot's pixel under
  // the pointer.
  plot.SetZoomVisible(true);
  TPrfZoom &zoom = *plot.Zoom();
  ASSERT_TRUE(zoom.isVisible());
  zoom.move(200, 100);
  for (QPoint at : {QPoint(5, 5), QPoint(zoom.width() / 2, zoom.height() / 3)}) {
    QTest::mouseMove(&zoom, at);
    const TDoublePoint want = plot.PixelToPlot(zoom.pos() + at);
    EXPECT_EQ(cursor->panX->GetCaption().toStdString(), FormatFixed(want.X / 1000, decimals)) << at.x();
    EXPECT_EQ(cursor->panY->GetCaption().toStdString(), FormatFixed(want.Y / 1000, decimals)) << at.y();
  }
  plot.SetZoomVisible(false);

  TMarkerManager &markers = plot.Markers();
  const QPoint markerAt(200, 150);
  const TDoublePoint centre = plot.PixelToPlot(markerAt);
  markers.SetMarkerCentre(0, centre);
  markers.SetMarkerVisible(0, true);
  QTest::mouseMove(&plot, markerAt);
  QTest::mouseClick(&plot, Qt::RightButton, {}, markerAt);
  if (QWidget *menu = QApplication::activePopupWidget()) menu->close();
  QTest::mouseMove(&plot, QPoint(400, 300));
  EXPECT_EQ(markers.GetMarkerCentre(0), centre);
  EXPECT_EQ(cursor->panX->GetCaption().toStdString(), FormatFixed(plot.PixelToPlot(QPoint(400, 300)).X / 1000, decimals));
}

// ---------------------------------------------------------------------------
// The road from the simulated pair

namespace {

struct PrfRoad : PrfWindowRig {
  void Start() {
    StartPair("ttyPrf");
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    // The heads 0.2 m either side of the reference, on the plot as on the
    // vessel.
    master->mountXM = -0.2;
    slave->mountXM = 0.2;
    settings.reg.WritePoint(kPrfWindow, "Position0", TPoint{-200, 0});
    settings.reg.WritePoint(kPrfWindow, "Position1", TPoint{200, 0});
    for (auto *h : {&*master, &*slave}) {
      h->vos = 1475;
      h->scene.floorDepthM = 8;
      h->scene.pipeXM = 1.5;
      h->scene.pipeDiameterM = 0.6;
    }
    StartGroup();
  }
};

} // namespace

TEST(ProfilerWindowOnPty, ThePairDrawsTheFloorAndPipeAndTheMeanAltitudeIsTheDepth) {
  PrfRoad road;
  road.Start();
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  TbaProfilerForm &f = road.Open();
  TPrfPlot &plot = *f.PrfPlotter();
  TConProfiler &node = *f.PrfClient();
  plot.SetMeanAltHeadSelect(3);
  plot.SetMeanAltGating(0.2);
  std::map<int, std::vector<QPoint>> points;
  int masterLines = 0, slaveLines = 0;
  plot.OnPlotEvent = [&](TBasicPrfPlot *, TPlotHeads hd, QPoint) { (void)hd; };
  node.OnPrfData = [&, inner = node.OnPrfData](TConHead *s, TNodes nd, const TConMsg &m) {
    (nd == 20 ? masterLines : slaveLines)++;
    inner(s, nd, m);
  };
  road.master->StartAlives(40);
  road.slave->StartAlives(40);
  ASSERT_TRUE(testing_support::WaitFor([&] { return masterLines >= 5 && slaveLines >= 5; }, 30000))
      << masterLines << " " << slaveLines;
  // The blocks both heads got: the slave's is the master's with the master
  // bit clear (neither mirrored here).
  const auto &mp = road.master->Params();
  const auto &sp = road.slave->Params();
  ASSERT_GT(road.master->ParamsReceived(), 0);
  ASSERT_GT(road.slave->ParamsReceived(), 0);
  EXPECT_EQ(mp[2], 5);
  EXPECT_EQ(GetLE<uint16_t>(mp, 0) & ~TConProfiler::p_Master, GetLE<uint16_t>(sp, 0));
  EXPECT_TRUE(std::equal(mp.begin() + 2, mp.end(), sp.begin() + 2)) << "the rest byte for byte";
  // The floor at 8 m: mean altitude of both heads.
  EXPECT_NEAR(plot.MeanAltitude(), 8.0, 0.002);
  EXPECT_TRUE(f.AuxPanel()->isVisible());
  // The pipe: every point of either head above the floor lies on the
  // pipe's circle (centre 1.5 m across, 7.7 m down, radius 0.3 m) to
  // within the pixel it was drawn at, and the highest at its top.
  const double pixel = plot.DpToLp() / 1000;
  for (int hd : {0, 1}) {
    const int count = plot.HeadCount(hd);
    ASSERT_GT(count, 0) << hd;
    int above = 0;
    double top = 8;
    for (int i = 0; i < count; ++i) {
      const QPoint p = plot.HeadPixel(hd, i);
      if (p == TBasicPrfPlot::kNoPixel) continue;
      const TDoublePoint at = plot.PixelToPlot(p);
      const double x = at.X / 1000, y = at.Y / 1000;
      if (y > 8 - pixel) {
        EXPECT_NEAR(y, 8, pixel) << "head " << hd << " point " << i << " x " << x;
        continue;
      }
      ++above;
      top = std::min(top, y);
      EXPECT_NEAR(std::hypot(x - 1.5, y - 7.7), 0.3, pixel)
          << "head " << hd << " point " << i << " at " << x << ", " << y;
    }
    EXPECT_GT(above, 3) << hd;
    EXPECT_NEAR(top, 7.4, pixel) << hd;
  }
  // Mirrored: the slave gets the other side's limits.
  node.SetHeadControlBit(14, true);
  const int before = road.slave->ParamsReceived();
  ASSERT_TRUE(testing_support::WaitFor([&] { return road.slave->ParamsReceived() > before; }));
  const uint16_t ml = GetLE<uint16_t>(road.master->Params(), 23), mr = GetLE<uint16_t>(road.master->Params(), 25);
  EXPECT_EQ(GetLE<uint16_t>(road.slave->Params(), 23), 6400 - mr);
  EXPECT_EQ(GetLE<uint16_t>(road.slave->Params(), 25), 6400 - ml);
}

// The sync modes as the heads receive them: Ping Sync sets both bits in
// both blocks while the pair is enabled, and neither head gets them once
// the slave is disabled, though the node keeps them. The heads' sync
// errors reach the window as messages, and the head's attitude text
// becomes the ship's compass.
TEST(ProfilerWindowOnPty, SyncModesSyncErrorsAndTheAttitudeText) {
  PrfRoad road;
  road.Start();
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  road.master->syncErrorEvery = 3;
  road.master->auxText = "$KVTC123.4P-1.2R2.5*00\r\n";
  road.master->auxEvery = 2;
  TbaProfilerForm &f = road.Open();
  TConProfiler &node = *f.PrfClient();
  std::vector<std::string> messages;
  f.OnAppMessage = [&](QObject *, const QString &text) { messages.push_back(text.toStdString()); };
  road.master->StartAlives(40);
  road.slave->StartAlives(40);
  auto has = [&messages](const std::string &text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  };
  auto sentWord = [](const headsim::ProfilerSim &h) { return GetLE<uint16_t>(h.Params(), 0); };
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return road.master->ParamsReceived() > 0 && road.slave->ParamsReceived() > 0; }, 30000));

  node.SetSyncMode(2);
  EXPECT_EQ(node.GetSyncMode(), 2);
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return (sentWord(*road.master) & 0x0C00) == 0x0C00 && (sentWord(*road.slave) & 0x0C00) == 0x0C00; }))
      << std::hex << sentWord(*road.master) << " " << sentWord(*road.slave);
  EXPECT_TRUE(sentWord(*road.master) & TConProfiler::p_Master);
  EXPECT_FALSE(sentWord(*road.slave) & TConProfiler::p_Master);
  node.SetSyncMode(1);
  ASSERT_TRUE(testing_support::WaitFor([&] { return (sentWord(*road.master) & 0x0C00) == 0x0800; }));
  node.SetSyncMode(2);
  node.SetSlaveEnable(false);
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return (sentWord(*road.master) & (0x0C00 | TConProfiler::p_Master)) == 0; }))
      << std::hex << sentWord(*road.master);
  EXPECT_EQ(node.HeadControlWord() & 0x0C00, 0x0C00) << "the node keeps the mode";
  EXPECT_EQ(node.GetSyncMode(), 2);

  // Every third master line reports both sync errors.
  ASSERT_TRUE(testing_support::WaitFor([&] { return has("Ping Sync Err 20") && has("Scan Sync Err 20"); }));
  // The attitude text: heading, pitch and roll of the ship.
  ASSERT_TRUE(testing_support::WaitFor([&] { return node.LastAuxWasKVT(); }));
  const TCompassRec &ship = road.globals.ShipCompass();
  EXPECT_DOUBLE_EQ(ship.Heading, 123.4);
  EXPECT_DOUBLE_EQ(ship.Pitch, -1.2);
  EXPECT_DOUBLE_EQ(ship.Roll, 2.5);
}

// "Both" over a pair that sees the floor at different depths, 8 m under the
// master and 10 m under the slave, their lines out of turn (the master
// answers each request with two): from the first slave line on, every line
// reads their mean, 9 m, never one head's alone.
TEST(ProfilerWindowOnPty, BothHeadsGiveTheMeanOfTheirFloorsOnEveryLine) {
  PrfRoad road;
  road.Start();
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  road.master->scene.pipe = road.slave->scene.pipe = false;
  road.slave->scene.floorDepthM = 10;
  road.master->linesPerRequest = 2;
  TbaProfilerForm &f = road.Open();
  TPrfPlot &plot = *f.PrfPlotter();
  TConProfiler &node = *f.PrfClient();
  plot.SetMeanAltHeadSelect(3);
  plot.SetMeanAltGating(0.2);
  std::vector<std::pair<TNodes, double>> means;
  node.OnPrfData = [&, inner = node.OnPrfData](TConHead *s, TNodes nd, const TConMsg &m) {
    inner(s, nd, m);
    means.emplace_back(nd, plot.MeanAltitude());
  };
  road.master->StartAlives(40);
  road.slave->StartAlives(40);
  auto lines = [&means](TNodes nd) { return std::count_if(means.begin(), means.end(), [nd](auto &m) { return m.first == nd; }); };
  ASSERT_TRUE(testing_support::WaitFor([&] { return lines(20) >= 6 && lines(21) >= 6; }, 30000));
  const auto firstSlave = std::find_if(means.begin(), means.end(), [](auto &m) { return m.first == 21; });
  const auto outOfTurn = std::adjacent_find(firstSlave, means.end(), [](auto &a, auto &b) { return a.first == b.first; });
  ASSERT_NE(outOfTurn, means.end()) << "the lines came in turn";
  for (auto m = firstSlave; m != means.end(); ++m)
    EXPECT_NEAR(m->second, 9.0, 0.005) << "line " << (m - means.begin()) << " of head " << int(m->first);
  EXPECT_EQ(f.AuxPanel()->GetCaption().toStdString(), "Alt = " + FormatFixed(means.back().second, 3) + "m");
}

namespace {

// The window opened on the road with "Both" chosen (gating 0.2 m), each
// head's lines counted as the window takes them (0 master, 1 slave).
struct PrfBothWindow {
  TbaProfilerForm &f;
  TPrfPlot &plot;
  TConProfiler &node;
  std::array<long, 2> lines{};
  explicit PrfBothWindow(PrfRoad &road) : f(road.Open()), plot(*f.PrfPlotter()), node(*f.PrfClient()) {
    plot.SetMeanAltHeadSelect(3);
    plot.SetMeanAltGating(0.2);
    node.OnPrfData = [this, inner = node.OnPrfData](TConHead *s, TNodes nd, const TConMsg &m) {
      inner(s, nd, m);
      ++lines[nd == 20 ? 0 : 1];
    };
  }
  PrfBothWindow(const PrfBothWindow &) = delete;
  PrfBothWindow &operator=(const PrfBothWindow &) = delete;
};

// "Both" over floors 10 m under the master and 12 m under the slave while
// the slave's simulator stops answering (no lines, no alives), in the sync
// mode given. With ping sync the heads stamp their lines from one clock, as
// heads pinging in step do. The program's clock is the test's: the lines'
// arrival times move only when the test moves it.
void BothWithASilentSlave(int syncMode) {
  testing_support::FakeClock clock;
  PrfRoad road;
  road.Start();
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  for (auto *h : {&*road.master, &*road.slave}) {
    h->scene.pipe = false;
    if (syncMode != 0) h->lineClock = [&clock] { return int32_t(clock.LocalMs() % 86400000); };
  }
  road.master->scene.floorDepthM = 10;
  road.slave->scene.floorDepthM = 12;
  PrfBothWindow w(road);
  TPrfPlot &plot = w.plot;
  std::array<long, 2> &lines = w.lines;
  w.node.SetSyncMode(syncMode);
  auto alt = [&w] { return w.f.AuxPanel()->GetCaption().toStdString(); };
  // Waits for n more lines of the head (0 master, 1 slave).
  auto more = [&lines](int head, long n) {
    const long from = lines[size_t(head)];
    return testing_support::WaitFor([&lines, head, from, n] { return lines[size_t(head)] >= from + n; }, 30000);
  };
  road.master->StartAlives(40);
  road.slave->StartAlives(40);
  ASSERT_TRUE(more(0, 3) && more(1, 3)) << lines[0] << " " << lines[1];
  ASSERT_TRUE(more(0, 1));
  EXPECT_EQ(alt(), "Alt = 11.000m");

  road.slave->faults.silent = true;
  // A line on its way when it fell silent comes in before the master's
  // lines sent after it (the pair share the line): three master lines with
  // none of the slave's among them, and the slave's last is in.
  for (long seen = -1; seen != lines[1];) {
    seen = lines[1];
    ASSERT_TRUE(more(0, 3));
  }
  const long slaveLines = lines[1];
  clock.Advance(1500);
  ASSERT_TRUE(more(0, 3));
  EXPECT_EQ(alt(), "Alt = 11.000m") << "the slave's result 1.5 s old still counts";
  clock.Advance(1000);
  ASSERT_TRUE(more(0, 2));
  EXPECT_EQ(alt(), "Alt = 10.000m") << "2.5 s without the slave: the master's floor";
  EXPECT_NEAR(plot.MeanAltitude(), 10.0, 0.005);
  EXPECT_EQ(lines[1], slaveLines) << "the slave stayed silent";

  road.slave->faults.silent = false;
  ASSERT_TRUE(more(1, 1));
  ASSERT_TRUE(more(0, 2));
  EXPECT_EQ(alt(), "Alt = 11.000m") << "both answer again";
}

} // namespace

TEST(ProfilerWindowOnPty, BothShowsTheLiveHeadWhenTheOtherFallsSilentInFreeRun) { BothWithASilentSlave(0); }
TEST(ProfilerWindowOnPty, BothShowsTheLiveHeadWhenTheOtherFallsSilentWithPingSync) { BothWithASilentSlave(2); }

// The mean altitude is the floor the window draws, the pair rolled 10
// degrees: about a roll sensor 2 m to starboard, the roll in each line
// and the sensor's place set on the plot (both floors drawn at the 10 m
// they lie at); and about the vessel's reference, the roll given by the
// attitude sensor while the lines carry none (roll correction on).
TEST(ProfilerWindowOnPty, TheMeanAltitudeIsTheFloorTheWindowDraws) {
  for (const bool fromAttitude : {false, true}) {
    SCOPED_TRACE(fromAttitude ? "the attitude sensor's roll" : "the lines' roll, the sensor 2 m to the side");
    PrfRoad road;
    road.Start();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    for (auto *h : {&*road.master, &*road.slave}) {
      h->scene.pipe = false;
      h->scene.floorDepthM = 10;
      h->rollDeg = 10;
      h->rollCentreXM = fromAttitude ? 0 : 2;
      h->rollSection = !fromAttitude;
    }
    PrfBothWindow w(road);
    TPrfPlot &plot = w.plot;
    const std::array<long, 2> &lines = w.lines;
    if (fromAttitude) {
      road.globals.SetAttitude(TAttData{1000, 0, 0, 10000, 0});
      w.node.SetRollCorrect(true);
    } else {
      TPrfRollBlock sensor;
      sensor.XOffset = 2000;
      plot.SetRollSensor(sensor);
    }
    road.master->StartAlives(40);
    road.slave->StartAlives(40);
    ASSERT_TRUE(testing_support::WaitFor([&] { return lines[0] >= 4 && lines[1] >= 4; }, 30000))
        << lines[0] << " " << lines[1];
    // Each head's floor as drawn: its dots' depth.
    const double pixel = plot.DpToLp() / 1000;
    double drawn = 0;
    for (int hd : {0, 1}) {
      double sum = 0, top = 1e9, bottom = -1e9;
      int n = 0;
      for (int i = 0; i < plot.HeadCount(hd); ++i) {
        const QPoint p = plot.HeadPixel(hd, i);
        if (p == TBasicPrfPlot::kNoPixel) continue;
        const double y = plot.PixelToPlot(p).Y / 1000;
        sum += y;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        ++n;
      }
      ASSERT_GT(n, 20) << hd;
      EXPECT_LE(bottom - top, 2.5 * pixel) << "head " << hd << " draws its floor flat";
      if (!fromAttitude) {
        EXPECT_NEAR(sum / n, 10, pixel) << "head " << hd << " at the floor's depth";
      }
      drawn += sum / n / 2;
    }
    EXPECT_NEAR(plot.MeanAltitude(), drawn, pixel);
  }
}

namespace {

// Both pairs on the head line: the primary pair 20 and 21, the secondary
// pair 22 and 23, each master 0.2 m left of its slave.
struct PrfTwoPairRoad : PrfRoad {
  std::optional<headsim::ProfilerSim> master2, slave2;
  PrfTwoPairRoad() {
    WriteHeadPair("Head2", "Head3", 22);
    for (int n : {22, 23}) settings.reg.WriteInteger(HeadKey(n), "Resolution", 1);
  }
  void StartBoth() {
    StartPair("ttyPrf");
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    master2.emplace(headsim::ProfilerKind(), 22, line);
    slave2.emplace(headsim::ProfilerSlaveKind(), 23, line);
    master->mountXM = master2->mountXM = -0.2;
    slave->mountXM = slave2->mountXM = 0.2;
    for (auto *h : {&*master, &*slave, &*master2, &*slave2}) {
      h->vos = 1475;
      h->scene.pipe = false;
    }
    StartGroup();
  }
  void StartAlives() {
    for (auto *h : {&*master, &*slave, &*master2, &*slave2}) h->StartAlives(40);
  }
  // Every line either pair hands the window, by its head's node, with the
  // mean altitude it left.
  std::vector<std::pair<TNodes, double>> lines;
  void Watch(TbaProfilerForm &f) {
    for (TConProfiler *node : {f.PrfClient(), f.PrfClient2()})
      node->OnPrfData = [this, &f, inner = node->OnPrfData](TConHead *s, TNodes nd, const TConMsg &m) {
        inner(s, nd, m);
        lines.emplace_back(nd, f.PrfPlotter()->MeanAltitude());
      };
  }
  long Lines(TNodes nd) const {
    return std::count_if(lines.begin(), lines.end(), [nd](auto &l) { return l.first == nd; });
  }
};

} // namespace

// "Both" with a secondary pair in the window, over floors 8, 10, 8 and 10 m
// under heads 20, 21, 22 and 23: the secondary pair's lines take no part,
// so every line from the primary slave's first on reads 9 m; with the
// primary slave switched off every line reads the master's 8 m (a
// secondary line does not bring the slave's last reading back).
TEST(ProfilerWindowOnPty, TheSecondaryPairLeavesThePrimaryPairsMeanAltitude) {
  PrfTwoPairRoad road;
  road.StartBoth();
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  road.master->scene.floorDepthM = road.master2->scene.floorDepthM = 8;
  road.slave->scene.floorDepthM = road.slave2->scene.floorDepthM = 10;
  TbaProfilerForm &f = road.Open();
  ASSERT_TRUE(f.PrfClient2()->Active());
  TPrfPlot &plot = *f.PrfPlotter();
  plot.SetMeanAltHeadSelect(3);
  plot.SetMeanAltGating(0.2);
  road.Watch(f);
  road.StartAlives();
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return road.Lines(20) >= 4 && road.Lines(21) >= 4 && road.Lines(22) >= 4 && road.Lines(23) >= 4; }, 30000))
      << road.Lines(20) << " " << road.Lines(21) << " " << road.Lines(22) << " " << road.Lines(23);
  const auto firstSlave =
      std::find_if(road.lines.begin(), road.lines.end(), [](auto &l) { return l.first == 21; });
  for (auto l = firstSlave; l != road.lines.end(); ++l)
    EXPECT_NEAR(l->second, 9.0, 0.005) << "line " << (l - road.lines.begin()) << " of head " << int(l->first);

  f.PrfClient()->SetSlaveEnable(false);
  // From the primary slave's last line (one may have been on its way).
  auto sinceSlave = [&road] {
    const auto last = std::find_if(road.lines.rbegin(), road.lines.rend(), [](auto &l) { return l.first == 21; });
    return std::vector<std::pair<TNodes, double>>(last.base(), road.lines.end());
  };
  auto count = [](const std::vector<std::pair<TNodes, double>> &ls, TNodes nd) {
    return std::count_if(ls.begin(), ls.end(), [nd](auto &l) { return l.first == nd; });
  };
  ASSERT_TRUE(testing_support::WaitFor(
      [&] {
        const auto ls = sinceSlave();
        return count(ls, 20) >= 3 && count(ls, 22) >= 3 && count(ls, 23) >= 3;
      },
      30000));
  const auto after = sinceSlave();
  const auto firstMaster = std::find_if(after.begin(), after.end(), [](auto &l) { return l.first == 20; });
  for (auto l = firstMaster; l != after.end(); ++l)
    EXPECT_NEAR(l->second, 8.0, 0.005) << "line " << (l - after.begin()) << " of head " << int(l->first)
                                       << " after the slave's last";
}

// A window with both pairs closes cleanly, live with all four heads sending
// and opened while replaying: switching the pairs off reaches no part of
// the window that has gone.
TEST(ProfilerWindowOnPty, AWindowWithTwoPairsClosesLiveAndReplaying) {
  PrfTwoPairRoad road;
  road.StartBoth();
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  TbaProfilerForm &f = road.Open();
  ASSERT_TRUE(f.PrfClient2()->Active());
  road.Watch(f);
  road.StartAlives();
  ASSERT_TRUE(testing_support::WaitFor([&] { return road.Lines(21) >= 2 && road.Lines(23) >= 2; }, 30000))
      << road.Lines(21) << " " << road.Lines(23);
  road.form.reset();
  for (TNodes nd : {20, 21, 22, 23}) EXPECT_EQ(road.main.FirstNodeAt(nd), nullptr) << "head " << int(nd);

  TbaProfilerForm &replay = road.Make(QSize(640, 420), true);
  EXPECT_TRUE(replay.PrfClient2()->Active());
  road.form.reset();
  for (TNodes nd : {20, 21, 22, 23}) EXPECT_EQ(road.main.FirstNodeAt(nd), nullptr) << "head " << int(nd);
}

// The live pair as a new operator sees it (no settings but the heads'): the
// heads' dots two pixels wide in their key colours, red and green on the
// dark blue; the frequency toggle naming the selected channel's frequency
// from the heads' configuration, the other one's once clicked.
TEST(ProfilerWindowOnPty, TheProfileAndTheFrequencyAsANewOperatorSeesThem) {
  PrfRoad road;
  road.Start();
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  // Floors apart, so that neither head's dots lie on the other's.
  road.slave->scene.floorDepthM = 10;
  TbaProfilerForm &f = road.Open();
  TPrfPlot &plot = *f.PrfPlotter();
  TConProfiler &node = *f.PrfClient();
  int lines = 0;
  node.OnPrfData = [&, inner = node.OnPrfData](TConHead *s, TNodes nd, const TConMsg &m) {
    ++lines;
    inner(s, nd, m);
  };
  road.master->StartAlives(40);
  road.slave->StartAlives(40);
  ASSERT_TRUE(testing_support::WaitFor([&] { return lines >= 6; }, 30000));
  EXPECT_EQ(plot.DotSize(), 2);
  const QImage picture = plot.grab().toImage();
  const QRgb key[2] = {qRgb(255, 0, 0), qRgb(0, 255, 0)};
  EXPECT_EQ(picture.pixel(5, picture.height() - 5), qRgb(0, 0, 64)) << "the background";
  for (int hd : {0, 1}) {
    int dots = 0, whole = 0;
    for (int i = 0; i < plot.HeadCount(hd); ++i) {
      const QPoint p = plot.HeadPixel(hd, i);
      if (p == TBasicPrfPlot::kNoPixel || !picture.rect().adjusted(1, 1, 0, 0).contains(p)) continue;
      ++dots;
      // A dot is the square up and left of its point.
      whole += picture.pixel(p) == key[hd] && picture.pixel(p - QPoint(1, 1)) == key[hd];
    }
    EXPECT_GT(dots, 20) << hd;
    EXPECT_GT(whole, dots * 3 / 4) << "head " << hd << ": " << whole << " of " << dots;
  }

  auto *frequency = f.Toolbar()->findChild<THeadBooImgPanel *>(QStringLiteral("bpFrequency"));
  ASSERT_NE(frequency, nullptr);
  EXPECT_EQ(frequency->GetCaption(), QStringLiteral("600kHz"));
  ASSERT_TRUE(frequency->isEnabled());
  QTest::mouseClick(frequency, Qt::LeftButton);
  EXPECT_EQ(frequency->GetCaption(), QStringLiteral("1100kHz"));
}

// The hand-controller panel a key shows at the top of the plot lies under
// a popup open there (the node's Setup, just below the tool bar): the
// popup's caption, close button and edits take their clicks while the
// panel shows, and the panel's keys beside the popup still take theirs.
TEST(ProfilerWindow, TheHandPanelShowsUnderAPopupOpenBelowTheToolBar) {
  PrfWindowRig r;
  r.context.MakeNodePopup = MakeProfilerNodePopup;
  TbaProfilerForm &f = r.Open();
  TConProfiler &n = *f.PrfClient();
  n.ShowPopup(TPrfNodePopup::Setup, true);
  QCoreApplication::processEvents();
  QWidget *popup = n.Popup(TPrfNodePopup::Setup);
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isVisible());
  f.HandleControlKey(5, 0); // a key with nothing else to do shows the panel
  QWidget *panel = f.YerkPanel();
  ASSERT_TRUE(panel->isVisible());
  auto inWindow = [&](const QWidget *w) { return QRect(w->mapTo(&f, QPoint(0, 0)), w->size()); };
  EXPECT_EQ(inWindow(panel).top(), f.PrfPlotter()->y()) << "at the top of the plot";
  ASSERT_TRUE(inWindow(panel).intersects(inWindow(popup))) << "the panel's place is the popup's";

  auto *setup = qobject_cast<TfrmPopup *>(popup);
  ASSERT_NE(setup, nullptr);
  const std::vector<QPoint> onPopup = {setup->CaptionBarRect().center() - QPoint(20, 0),
                                       setup->CloseButtonRect().center()};
  for (QPoint at : onPopup) {
    const QWidget *top = f.childAt(popup->mapTo(&f, at));
    EXPECT_TRUE(top == popup || popup->isAncestorOf(top)) << "covered at " << at.x() << "," << at.y();
  }
  for (QWidget *edit : popup->findChildren<QAbstractSpinBox *>()) {
    if (!edit->isVisible() || !inWindow(panel).intersects(inWindow(edit))) continue;
    const QWidget *top = f.childAt(edit->mapTo(&f, edit->rect().center()));
    EXPECT_TRUE(top == edit || edit->isAncestorOf(top)) << edit->objectName().toStdString();
  }
  int keysBeside = 0;
  for (QToolButton *key : panel->findChildren<QToolButton *>()) {
    if (inWindow(key).intersects(inWindow(popup))) continue;
    ++keysBeside;
    EXPECT_EQ(f.childAt(key->mapTo(&f, key->rect().center())), key) << key->objectName().toStdString();
  }
  EXPECT_GT(keysBeside, 0);
  EXPECT_EQ(LayoutFaults(panel), std::vector<std::string>{});
  f.grab().save(QString::fromStdString(testing_support::TempDir() + "/profiler-hand-panel-under-popup.png"));
}

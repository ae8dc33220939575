// The sonar window's multibeam view: set-up, status reports (texts, fixed
// and steerable heads, wide aperture, zoom items), the fan width and
// direction limits, the sonar selector and the shared selection record,
// steering holds and vehicle-mode logging.

#include "sonar/window/SonarMultibeamView.h"
#include "SonarFixtures.h"
#include "core/base/Bytes.h"
#include "sonar/plot/SonPlot.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace sonar_test;

// A multibeam window's parts around a rig's node.
struct MultibeamWindow {
  // A multibeam node's key names it: the node reads its logging inter-ping
  // index there.
  Rig<> rig{true, "Talmira"};
  QWidget host;
  TSonPlot *plot = new TSonPlot(&host);
  QComboBox *select = new QComboBox(&host);
  QLabel *status = new QLabel(&host);
  QWidget *width = new QWidget(&host), *dir = new QWidget(&host), *res = new QWidget(&host);
  QCheckBox *simulate = new QCheckBox(&host);
  QWidget *colBar = new QWidget(&host), *back = new QWidget(&host);
  QWidget lookUp, lookDown, centre; // the hand-controller panel's look keys
  QAction sonarMenu{"Sonar"};
  QAction acoZoom{"Acoustic Zoom"}, zoom{"Zoom"}, zoomSetup{"Zoom Setup"};
  bool wide = false, vehicle = false, zoomPopup = false;
  int redraws = 0, fanChanges = 0, rebuilds = 0;
  std::vector<bool> dragging;
  std::vector<char> keys;
  std::vector<std::string> messages;
  std::unique_ptr<TSonarMultibeamView> view;

  explicit MultibeamWindow(uint16_t sonarId = 7, int logPingPeriod = 0) {
    rig.settings.reg.WriteInteger("Talmira", "LogPingPeriod", logPingPeriod);
    rig.BringUpMultibeam(sonarId);
    rig.node->SetNode(kSonar);
    for (QAction *a : {&acoZoom, &zoomSetup}) a->setCheckable(true);
    TMultibeamViewParts parts;
    parts.Node = rig.node.get();
    parts.Plot = plot;
    parts.Select = select;
    parts.StatusText = status;
    parts.Width = width;
    parts.Dir = dir;
    parts.Resolution = res;
    parts.Simulate = simulate;
    parts.ColBar = colBar;
    parts.Back = back;
    parts.LookUp = &lookUp;
    parts.LookDown = &lookDown;
    parts.CentreDisplay = &centre;
    parts.SonarMenu = &sonarMenu;
    parts.AcousticZoom = &acoZoom;
    parts.Zoom = &zoom;
    parts.ZoomSetup = &zoomSetup;
    TMultibeamViewHooks hooks;
    hooks.VehicleMode = [this] { return vehicle; };
    hooks.OverlayShown = [] { return true; };
    hooks.OverlayWideFan = [this] { return wide; };
    hooks.SetOverlayWideFan = [this](bool on) { wide = on; };
    hooks.RedrawOverlay = [this] { ++redraws; };
    hooks.OverlayFanChanged = [this] { ++fanChanges; };
    hooks.RebuildPlotAndOverlay = [this] { ++rebuilds; };
    hooks.SetControlDragging = [this](bool on) { dragging.push_back(on); };
    hooks.AcousticZoomPopupOpen = [this] { return zoomPopup; };
    hooks.ControlKey = [this](char c) { keys.push_back(c); };
    hooks.ShowMessage = [this](const std::string &m) { messages.push_back(m); };
    view = std::make_unique<TSonarMultibeamView>(parts, hooks);
    view->Setup(false);
  }
  ~MultibeamWindow() { view.reset(); }

  // A status record of the given words (offsets as the record has them).
  static std::vector<uint8_t> Status(uint16_t id, uint16_t modelWord, uint16_t alarms = 0, uint16_t flags = 8,
                                     uint16_t version = 8000) {
    std::vector<uint8_t> r(TSonarMultibeamView::kStatusMinLength + 10, 0);
    StoreLE<uint16_t>(r, TSonarMultibeamView::kStatusVersion, version);
    StoreLE<uint16_t>(r, TSonarMultibeamView::kStatusId, id);
    StoreLE<uint16_t>(r, TSonarMultibeamView::kStatusModel, modelWord);
    StoreLE<uint16_t>(r, TSonarMultibeamView::kStatusAlarms, alarms);
    StoreLE<uint16_t>(r, TSonarMultibeamView::kStatusFlags, flags);
    StoreLE<uint16_t>(r, TSonarMultibeamView::kStatusLinkA, 96);
    StoreLE<uint16_t>(r, TSonarMultibeamView::kStatusLinkC, 106);
    return r;
  }
  void Report(const std::vector<uint8_t> &r) { rig.node->OnTalmiraStatus(rig.node.get(), kSonar, r); }
  uint8_t CfgHeadType() const { return rig.node->UserCfg()[46]; }
};

uint16_t Model(int code, bool inUse = false) { return uint16_t((code << 8) | (inUse ? 0x8000 : 0)); }

TEST(MultibeamView, SetupMakesAFixedFanView) {
  MultibeamWindow w;
  EXPECT_TRUE(w.plot->Multibeam());
  EXPECT_FALSE(w.plot->BearMarkOn());
  EXPECT_FALSE(w.select->isHidden());
  ASSERT_EQ(w.select->count(), 2);
  EXPECT_EQ(w.select->itemText(0), "ID N/C");
  EXPECT_EQ(w.select->currentText(), "ID 7");
  EXPECT_TRUE(w.res->isHidden());
  EXPECT_TRUE(w.simulate->isHidden());
  EXPECT_TRUE(w.colBar->isHidden()); // service mode only
  EXPECT_TRUE(w.back->isHidden());
  EXPECT_EQ(w.sonarMenu.text(), "Talmira");
  EXPECT_FALSE(w.width->isEnabled());
  EXPECT_EQ(w.width->palette().color(QPalette::Window), QColor(213, 222, 242));
  EXPECT_FALSE(w.lookUp.isEnabled());
  EXPECT_FALSE(w.lookDown.isEnabled());
  EXPECT_EQ(w.rig.node->OwnerControl, w.plot);
  // A second set-up adds no items.
  w.view->Setup(false);
  EXPECT_EQ(w.select->count(), 2);
}

TEST(MultibeamView, StatusReportsSetTheTextInOrder) {
  MultibeamWindow w;
  struct Row {
    uint16_t model, alarms, flags;
    const char *text;
  };
  const Row rows[] = {
      {Model(1, true), 1, 9, "Sonar in use"}, {Model(1), 3, 9, "Over Temp!"}, {Model(1), 6, 9, "Out of Water!"},
      {Model(1), 4, 9, "Out of Water"},       {Model(1), 0, 1, ""},           {Model(1), 0, 9, "Acquiring..."},
  };
  for (const Row &r : rows) {
    w.Report(MultibeamWindow::Status(7, r.model, r.alarms, r.flags));
    EXPECT_EQ(w.status->text().toStdString(), r.text) << r.text;
  }
  // Reporting without acquiring leaves the text as it was.
  w.Report(MultibeamWindow::Status(7, Model(1), 0, 8));
  EXPECT_EQ(w.status->text(), "Acquiring...");
  // Another sonar's report, and a record too short to say whose it is, change nothing.
  w.Report(MultibeamWindow::Status(8, Model(1, true)));
  std::vector<uint8_t> shortRec = MultibeamWindow::Status(7, Model(1, true));
  shortRec.resize(TSonarMultibeamView::kStatusMinLength - 1);
  w.Report(shortRec);
  EXPECT_EQ(w.status->text(), "Acquiring...");
  EXPECT_EQ(w.rig.node->TalmiraStatusFlags, 8);
  EXPECT_EQ(w.rig.node->TalmiraLinkFigures[0], 106);
  EXPECT_EQ(w.rig.node->TalmiraLinkFigures[1], 96);
  // A deselected window says so first.
  w.select->setCurrentIndex(0);
  w.Report(MultibeamWindow::Status(7, Model(1, true)));
  EXPECT_EQ(w.status->text(), "ID deselected");
}

TEST(MultibeamView, ModelsSwitchBetweenFixedAndSteerableFans) {
  MultibeamWindow w;
  // Model 2: the wide aperture, the overlay redrawn once when it turns on.
  w.Report(MultibeamWindow::Status(7, Model(2)));
  w.Report(MultibeamWindow::Status(7, Model(2)));
  EXPECT_TRUE(w.wide);
  EXPECT_EQ(w.redraws, 1);
  // Model 33 on a fixed view: steerable once; zoom items by version.
  w.Report(MultibeamWindow::Status(7, Model(33), 0, 8, 8195));
  EXPECT_FALSE(w.wide);
  EXPECT_TRUE(w.plot->SteerableMultibeam());
  EXPECT_EQ(w.CfgHeadType(), 38);
  EXPECT_TRUE(w.width->isEnabled());
  EXPECT_EQ(w.width->palette().color(QPalette::Window), TSonarMultibeamView::kSteerColour);
  EXPECT_TRUE(w.lookUp.isEnabled());
  EXPECT_TRUE(w.acoZoom.isVisible());
  EXPECT_FALSE(w.zoom.isVisible());
  w.rig.node->SetScanWidth(60);
  w.Report(MultibeamWindow::Status(7, Model(30), 0, 8, 8194));
  EXPECT_EQ(w.CfgHeadType(), 38); // already steerable: only the zoom items follow
  EXPECT_EQ(w.rig.node->GetScanWidth(), 60);
  EXPECT_FALSE(w.acoZoom.isVisible());
  // A fixed model again: width back to 120, an open zoom and its setup closed.
  w.acoZoom.setChecked(true);
  w.zoomSetup.setChecked(true);
  int clicks = 0;
  QObject::connect(&w.acoZoom, &QAction::triggered, [&] { ++clicks; });
  QObject::connect(&w.zoomSetup, &QAction::triggered, [&] { ++clicks; });
  w.Report(MultibeamWindow::Status(7, Model(1)));
  EXPECT_FALSE(w.plot->SteerableMultibeam());
  EXPECT_EQ(w.CfgHeadType(), 34);
  EXPECT_EQ(w.rig.node->GetScanWidth(), 120);
  EXPECT_EQ(w.rig.node->GetScanDir(), 0);
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(w.acoZoom.isChecked());
  EXPECT_FALSE(w.zoomSetup.isChecked());
}

TEST(MultibeamView, FanStaysWithinSixtyDegreesOfAhead) {
  MultibeamWindow w;
  struct Row {
    int dir, width, wantDir, wantWidth;
  };
  const Row rows[] = {{50, 40, 40, 40}, {340, 60, 340, 60}, {320, 120, 0, 120}, {0, 150, 0, 120}, {0, 10, 0, 30}};
  for (const Row &r : rows) {
    w.rig.node->SetScanWidth(r.width);
    w.rig.node->SetScanDir(r.dir);
    const int before = w.fanChanges;
    w.view->WidthChanged();
    EXPECT_EQ(w.rig.node->GetScanDir(), r.wantDir) << r.dir << "/" << r.width;
    EXPECT_EQ(w.rig.node->GetScanWidth(), r.wantWidth) << r.dir << "/" << r.width;
    EXPECT_EQ(w.plot->TalmiraLeftLimit(), w.rig.node->TalmiraLeftLimit());
    EXPECT_EQ(w.plot->TalmiraRightLimit(), w.rig.node->TalmiraRightLimit());
    EXPECT_EQ(w.fanChanges, before + 1);
  }
}

TEST(MultibeamView, WindowsChoosingOneSonarSwapThem) {
  MultibeamWindow a(7);
  TConGlobals &g = a.rig.globals;
  // A second window on another node.
  TConSonar other;
  other.SetNode(3);
  TTalmiraSelection sel{};
  sel[0] = {7, uint8_t(kSonar), 0};
  sel[1] = {9, 3, 0};
  g.SetTalmiraSelection(sel);
  EXPECT_EQ(a.select->count(), 3); // "ID 9" added by the selection change
  EXPECT_EQ(a.rebuilds, 2);
  EXPECT_EQ(a.rig.node->TalmiraParams().SonarId(), 7u);
  // Window A chooses 9: node 3 gets A's old 7.
  a.select->setCurrentIndex(a.select->findText("ID 9"));
  a.view->SelectorChanged();
  // The whole record: the two windows swapped, the free entries stay free.
  TTalmiraSelection want{};
  want[0] = {9, uint8_t(kSonar), 0};
  want[1] = {7, 3, 0};
  EXPECT_EQ(g.TalmiraSelection(), want);
  EXPECT_EQ(a.rig.node->TalmiraParams().SonarId(), 9u);
  // "ID N/C" frees the sonar, and gives it to no free entry.
  a.select->setCurrentIndex(0);
  a.view->SelectorChanged();
  want[0].Id = 0;
  EXPECT_EQ(g.TalmiraSelection(), want);

  // A node without an entry takes the first free one; the sonar leaves its
  // old holder. With no free entry nothing changes.
  TTalmiraSelection full{};
  for (int i = 0; i < 10; ++i) full[size_t(i)] = {uint16_t(20 + i), uint8_t(50 + i), 0};
  g.SetTalmiraSelection(full);
  a.select->setCurrentIndex(a.select->findText("ID 21"));
  a.view->SelectorChanged();
  EXPECT_EQ(g.TalmiraSelection(), full);
  full[9] = {0, 0, 0};
  g.SetTalmiraSelection(full);
  a.select->setCurrentIndex(a.select->findText("ID 21"));
  a.view->SelectorChanged();
  EXPECT_EQ(g.TalmiraSelection()[9].Node, kSonar);
  EXPECT_EQ(g.TalmiraSelection()[9].Id, 21);
  EXPECT_EQ(g.TalmiraSelection()[1].Id, 0);
}

// The other window lets its sonar go and then takes this window's: this
// window drives no sonar and its selector says so, whatever sonar its head
// was configured as; given a sonar again, it shows that one.
TEST(MultibeamView, TheSelectorShowsTheSonarTheWindowDrives) {
  MultibeamWindow a(7);
  TConGlobals &g = a.rig.globals;
  TTalmiraSelection sel{};
  sel[0] = {7, uint8_t(kSonar), 0};
  sel[1] = {8, 3, 0};
  g.SetTalmiraSelection(sel);
  sel[1].Id = 0; // the other window's "ID N/C"
  g.SetTalmiraSelection(sel);
  EXPECT_EQ(a.select->currentText().toStdString(), "ID 7");
  sel[0].Id = 0; // the other window's "ID 7": the two swap
  sel[1].Id = 7;
  g.SetTalmiraSelection(sel);
  EXPECT_EQ(a.rig.node->TalmiraParams().SonarId(), 0u);
  EXPECT_EQ(a.select->currentText().toStdString(), "ID N/C");
  sel[0].Id = 8;
  g.SetTalmiraSelection(sel);
  EXPECT_EQ(a.rig.node->TalmiraParams().SonarId(), 8u);
  EXPECT_EQ(a.select->currentText().toStdString(), "ID 8");
}

// A window made before its node knew its sonar takes the sonar the head's
// configuration names later, unless the operator has chosen in the
// selector since.
TEST(MultibeamView, TheSelectorTakesTheSonarALaterConfigurationNames) {
  MultibeamWindow w(0);
  ASSERT_EQ(w.select->count(), 1);
  EXPECT_EQ(w.select->currentText(), "ID N/C");
  w.rig.BringUpMultibeam(7);
  w.view->NodeConfigured();
  EXPECT_EQ(w.select->count(), 2);
  EXPECT_EQ(w.select->currentText(), "ID 7");
  w.view->NodeConfigured(); // the same sonar named again adds nothing
  EXPECT_EQ(w.select->count(), 2);

  // The operator lets the sonar go; the head configured again (a reboot)
  // names it, and the operator's choice stands.
  w.select->setCurrentIndex(0);
  w.view->SelectorChanged();
  w.rig.BringUpMultibeam(7);
  w.view->NodeConfigured();
  EXPECT_EQ(w.select->currentText(), "ID N/C");
}

TEST(MultibeamView, SteeringHoldsTheParametersOfASteerableFan) {
  MultibeamWindow w;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // A fixed fan is not steered.
  QCoreApplication::sendEvent(w.width, &press);
  QCoreApplication::sendEvent(w.width, &release);
  EXPECT_TRUE(w.dragging.empty());
  w.Report(MultibeamWindow::Status(7, Model(33)));
  QCoreApplication::sendEvent(w.dir, &press);
  EXPECT_TRUE(w.rig.node->Steering);
  QCoreApplication::sendEvent(w.dir, &release);
  EXPECT_FALSE(w.rig.node->Steering);
  EXPECT_EQ(w.dragging, (std::vector<bool>{true, false}));
}

TEST(MultibeamView, VehicleLoggingSlowsThePingsAndSuspendsTheZoom) {
  MultibeamWindow w(7, 3);
  w.vehicle = true;
  ASSERT_EQ(w.rig.node->LogPingPeriod(), 3);
  TTalmiraParamRec rec = w.rig.node->TalmiraParams();
  rec.SetByte(talmiraparam::InterPing, 1);
  w.rig.node->SetTalmiraParams(rec);
  // Logging with the zoom closed changes nothing about the zoom.
  w.view->LogStateChanged(true);
  EXPECT_EQ(w.rig.node->TalmiraParams().Byte(talmiraparam::InterPing), 3);
  EXPECT_TRUE(w.keys.empty());
  w.view->LogStateChanged(false);
  EXPECT_EQ(w.rig.node->TalmiraParams().Byte(talmiraparam::InterPing), 1);
  // A steerable head with its zoom open: the zoom goes off for the log and
  // comes back after it.
  w.Report(MultibeamWindow::Status(7, Model(33), 0, 8, 9000));
  w.zoomPopup = true;
  w.view->LogStateChanged(true);
  EXPECT_EQ(w.messages, std::vector<std::string>{"The Zoom Option will be disabled whilst Logging."});
  EXPECT_TRUE(w.view->ZoomSuspended());
  w.view->LogStateChanged(false);
  EXPECT_EQ(w.keys, (std::vector<char>{8, 8}));
  EXPECT_FALSE(w.view->ZoomSuspended());
  // Not a vehicle mode: the ping rate stays.
  w.vehicle = false;
  w.view->LogStateChanged(true);
  EXPECT_EQ(w.rig.node->TalmiraParams().Byte(talmiraparam::InterPing), 1);
}

} // namespace

#pragma once
// A sonar window on an exchange with a link sink, its head's settings in a
// temporary store, and lines handed straight to its handler.
#include "SonarFixtures.h"
#include "SonarTestSupport.h"

#include "core/base/TimerList.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace sonar_form_test {

using namespace sonar_test;

inline const std::string kWindow = "Apps\\Test\\Sonar";
inline const std::string kHead = "Heads\\Sonar 2";

// How a test's sonar window is made: a replay window, the main window's
// switches, the head kind in the stored record, the application's window
// count, settings written before the window reads them, its size.
struct FormOptions {
  bool replaying = false;
  bool hSwitch = false;
  bool multibeam = false;
  bool vehicle = false;
  bool service = false;
  int windows = 1;
  int processors = 2;
  std::function<void(TRegistryCtrl &)> settings;
  QSize size{300, 300};
  FormOptions &Replay() { return replaying = true, *this; }
  FormOptions &HSwitch() { return hSwitch = true, *this; }
  FormOptions &Multibeam() { return multibeam = true, *this; }
  FormOptions &Vehicle() { return vehicle = true, *this; }
  // The "-S" switch: the global state's service flag.
  FormOptions &Service() { return service = true, *this; }
  FormOptions &Windows(int n) { return windows = n, *this; }
  FormOptions &Processors(int n) { return processors = n, *this; }
  FormOptions &Settings(std::function<void(TRegistryCtrl &)> f) { return settings = std::move(f), *this; }
  FormOptions &Size(int w, int h) { return size = QSize(w, h), *this; }
};

// A sonar window on an exchange with a link sink, its head's settings in a
// temporary store; the simulated head's records bring the node up.
struct FormRig {
  testing_support::TempSettings settings;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TConExchange x;
  testing_support::RecordingNode link{&x, nodes::Link, 1};
  TTimerList timers;
  headsim::ScanningSonarSim head{kSonar};
  TSonarFormContext context;
  bool plottingAllowed = true;
  std::unique_ptr<TbaSonarForm> form;

  explicit FormRig(bool replaying = false, bool hSwitch = false)
      : FormRig(FormOptions{.replaying = replaying,
                            .hSwitch = hSwitch,
                            .multibeam = false,
                            .vehicle = false,
                            .service = false,
                            .windows = 1,
                            .processors = 2,
                            .settings = {},
                            .size = QSize(300, 300)}) {}
  explicit FormRig(const FormOptions &o) {
    globals.SetVOS(1500);
    globals.SetServiceMode(o.service);
    x.SetAllowRemoteConnects(false);
    x.SetActive(true);
    timers.SetExternalTicks(true);
    settings.reg.WriteString(kWindow, "Head", "Sonar 2");
    TSonarParamRec rec = StoredRecord();
    if (o.multibeam) rec.SetHeadType(24);
    WriteSonarSettings(settings.reg, kHead, rec);
    if (o.settings) o.settings(settings.reg);
    context.Connection = &x;
    context.TimerList = &timers;
    context.Globals = &globals;
    context.HSwitch = o.hSwitch;
    context.VehicleMode = o.vehicle;
    context.Processors = o.processors;
    context.PlottingAllowed = [this] { return plottingAllowed; };
    context.WindowCount = [n = o.windows] { return n; };
    TAppFormArgs args = Args();
    args.replaying = o.replaying;
    form = std::make_unique<TbaSonarForm>(args, context);
    form->resize(o.size);
    Show(*form);
  }
  // Shown as the program shows a window: its settings are read once
  // control is back at the event loop.
  static void Show(TbaSonarForm &f) {
    f.show();
    QCoreApplication::sendPostedEvents(&f, QEvent::MetaCall);
  }
  ~FormRig() { form.reset(); }
  // What the window is made with (a second window on the same settings).
  TAppFormArgs Args() {
    TAppFormArgs args;
    args.name = "Sonar";
    args.regPath = kWindow;
    args.settings = &settings.reg;
    return args;
  }
  TConSonar &Node() { return *form->SonClient(); }
  void FromHead(const TConMsg &m) { link.SendTo(kSonar, m); }
  void BringUp() {
    FromHead(head.VersionReply());
    FromHead(head.UserCfgReply());
  }
  // The same as a multibeam head (board type 15, configuration head type
  // 38: 512 beams) whose sonar identifier is sonarId.
  void BringUpMultibeam(uint16_t sonarId) {
    TConMsg version = head.VersionReply();
    version[kMsgHdrLen + 1] = uint8_t((version[kMsgHdrLen + 1] & 0xF0) | 15);
    FromHead(version);
    TConMsg cfg = head.UserCfgReply();
    cfg[kMsgHdrLen + 46] = 38;
    StoreLE<uint16_t>(cfg.MutableBytes(), kMsgHdrLen + 59, sonarId);
    FromHead(cfg);
  }
  // A line straight into the window's handler, decoded by the node first
  // as the node does before it reports one.
  void Line(const ScanLine &l) {
    TConMsg m = MakeScanLine(l);
    ASSERT_TRUE(Node().Decoder.ParseReply(m));
    Node().Decoder.IndexSections();
    form->SonClientData(&Node(), kSonar, m);
  }
};

// The window's pop-up menu as the operator opens it: a right click on the
// picture (the overlay display when it is shown, else the plot). Null when
// no menu came up.
inline QMenu *RightClickMenu(TbaSonarForm &f) {
  QWidget *picture = f.SonarPlotterOverlay()->isVisible() ? static_cast<QWidget *>(f.SonarPlotterOverlay())
                                                          : static_cast<QWidget *>(f.SonPlotter());
  QTest::mouseClick(picture, Qt::RightButton, {}, picture->rect().center());
  auto *menu = f.findChild<QMenu *>(QStringLiteral("SonarPopupMenu"));
  return menu && menu->isVisible() ? menu : nullptr;
}

// Clicks an item of the window's pop-up menu with the mouse, as the
// operator does: the menu opened with a right click, an item under
// "Markers" through its submenu (the pointer rests on "Markers" until it
// opens). False when the item could not be reached.
inline bool ClickMenuItem(TbaSonarForm &f, int item) {
  QMenu *menu = RightClickMenu(f);
  if (!menu) return false;
  QAction *a = f.PopupItem(item);
  QMenu *under = menu;
  if (!menu->actions().contains(a)) {
    QAction *markers = f.PopupItem(smMarkers);
    QTest::mouseMove(menu, menu->actionGeometry(markers).center());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(markers).center());
    under = markers->menu();
    if (!under || !testing_support::WaitFor([under] { return under->isVisible(); })) return false;
  }
  if (!a->isVisible() || !a->isEnabled()) return false;
  QTest::mouseClick(under, Qt::LeftButton, {}, under->actionGeometry(a).center());
  return !menu->isVisible();
}

inline ScanLine Plain(int bearing) {
  return ScanLine()
      .Bearing(bearing)
      .Steps(16)
      .Samples(std::vector<uint8_t>(100, 90))
      .ADInterval(42)
      .LeftLim(2400)
      .RightLim(4000);
}

} // namespace sonar_form_test

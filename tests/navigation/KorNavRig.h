#pragma once
// A navigation window of its own settings store and global state, with what
// the application hands it recorded (status texts, beeps, compass-window
// holds) or set by the test (sonar windows, node links), for the tests of
// the window.
#include "navigation/window/KorNavForm.h"

#include "CompassRecs.h"
#include "TestNodes.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/ScrollingRow.h"
#include "links/ComPortMap.h"
#include "logging/Geodesy.h"
#include "platform/Tone.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/KorNavMessages.h"
#include "sonar/plot/SonPlot.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kornav_test {

// The speaker's beeps, kept instead of sounded.
struct BeepRecorder : platform::ToneOutput {
  BeepRecorder() { platform::SetActiveTone(this); }
  ~BeepRecorder() override { platform::SetActiveTone(nullptr); }
  bool Beep(int frequency, int ms) override {
    beeps.push_back({frequency, ms});
    return true;
  }
  std::vector<std::pair<int, int>> beeps;
};

struct KorNavRig {
  static constexpr const char *kWindow = "Apps\\Sonar\\Nav";
  static constexpr const char *kHead = "Heads\\KorNav 90";
  static constexpr const char *kCharts = "\\SOFTWARE\\Brekkanso\\Drosna\\Charts";
  QTemporaryDir home;
  testing_support::TempSettings settings;
  testing_support::MessageRecorder boxes;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TTimerList timers;
  TTimeNow timeNow;
  TConExchange x;
  BeepRecorder tone;
  // The application's side: the status texts the window reports, the sonar
  // windows' configurations and the nodes' link keys it asks for, and the
  // list told when the application has loaded.
  std::vector<QString> status;
  std::vector<std::vector<uint8_t>> sonarConfigs;
  std::map<TNodes, std::string> linkKeys;
  TNotifyList appLoaded;
  std::vector<uint32_t> mappedPorts;
  // The main window's ship-compass window as the window holds (true) and
  // releases (false) it.
  std::vector<bool> compassHolds;
  // The open sonar windows' nodes and plots, and the link group, as the
  // application hands them.
  std::vector<TNavSonarWindow> sonarWindows;
  TConQelGroup *qelGroup = nullptr;
  // The application's logger, when the test gives one (event-log lines).
  TLogger *logger = nullptr;
  // The open sonar windows' plotters, when the test gives them.
  std::function<std::vector<TSonPlot *>()> sonarPlots;

  KorNavRig() {
    // As the data module wires it: GPS positions go into the user's datum
    // while its shift is on.
    globals.TransformDatum = [](TLLRec &out, const TUserDatumChangeInfo &datum, const TLLRec &wgs84) {
      ::TransformDatum(out, datum, wgs84);
    };
    timers.SetExternalTicks(true);
    x.SetActive(true);
    settings.reg.WriteString(kWindow, "Head", "KorNav 90");
  }
  ~KorNavRig() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (uint32_t port : mappedPorts) TComPortMap::Instance().SetPath(port, std::string());
  }

  TKorNavFormContext Context(bool vehicle = false) {
    TKorNavFormContext c;
    c.Connection = &x;
    c.TimerList = &timers;
    c.TimeNow = &timeNow;
    c.Globals = &globals;
    c.AppReg = &settings.reg;
    c.ProgramFolder = home.path().toStdString();
    c.VehicleMode = vehicle;
    c.AppLoadedList = &appLoaded;
    c.NodeLinkKey = [this](TNodes n) { return linkKeys.count(n) ? linkKeys[n] : std::string(); };
    c.SonarWindowConfigs = [this] { return sonarConfigs; };
    c.CompassWindowHold = [this](bool hold) { compassHolds.push_back(hold); };
    c.SonarWindows = [this] { return sonarWindows; };
    c.QelGroup = qelGroup;
    c.Logger = logger;
    c.SonarPlots = sonarPlots;
    return c;
  }

  // The window as the application makes it, before it is shown.
  std::unique_ptr<TbaKorNavForm> Create(bool vehicle = false, bool replaying = false) {
    TAppFormArgs args;
    args.name = "Nav";
    args.regPath = kWindow;
    args.settings = &settings.reg;
    args.replaying = replaying;
    auto w = std::make_unique<TbaKorNavForm>(args, Context(vehicle));
    w->OnAppMessage = [this](QObject *, const QString &text) { status.push_back(text); };
    return w;
  }

  // The window shown at a working size with its settings read (the first
  // paint's step); the chart display shown or hidden when chart is given.
  std::unique_ptr<TbaKorNavForm> Window(bool vehicle = false, std::optional<bool> chart = std::nullopt) {
    if (chart) settings.reg.WriteBool(kWindow, "ShowChartDisplay", *chart);
    auto w = Create(vehicle);
    w->resize(1100, 760);
    w->show();
    w->LoadSettings();
    // The saved markers all read, as the tests look at them.
    EXPECT_TRUE(testing_support::WaitFor([&] { return !w->SavedMarkersLoading(); }, 120000));
    return w;
  }

  // The units the head pings.
  static void SelectUnits(TbaKorNavForm &w, std::initializer_list<int> units) {
    TKorNavParams p = w.ConKorNav1()->Params();
    TKor100ID_Set set{};
    for (int u : units) SetUnitInSet(set, u, true);
    p.SetUnits(set);
    w.ConKorNav1()->ApplyParams(p);
  }

  // A "Comms" entry of the store: an enabled line of a kind on a port of the
  // port map, which leads to a path (a simulator's terminal) until the rig
  // goes.
  void WriteComms(const char *key, int kind, uint32_t port, const std::string &path) {
    TComPortMap::Instance().SetPath(port, path);
    mappedPorts.push_back(port);
    settings.reg.WriteByte(key, "ComDevice", uint8_t(kind));
    settings.reg.WriteBool(key, "Enabled", true);
    settings.reg.WriteInteger(key, "Port", int32_t(port));
  }

  // The units the head of the store pings, every 50 ms.
  void WriteHeadUnits(std::initializer_list<int> units) {
    TKorNavParams p = TKorNavParams::Default();
    TKor100ID_Set set{};
    for (int u : units) SetUnitInSet(set, u, true);
    p.SetUnits(set);
    settings.reg.WriteBinary(kHead, "Params", p.Bytes.data(), p.Bytes.size());
    settings.reg.WriteString(kHead, "RatesDs", "50");
  }

  // A job of the window's settings store, made current.
  void WriteJob(const std::string &name, const TNavJobRec &job) {
    WriteNavJob(job, &settings.reg, NavJobKey(name));
    settings.reg.WriteString("NavV4", "CurrentPath", home.filePath(QString::fromStdString(name)).toStdString());
    settings.reg.WriteString("NavV4", "CurrentJob", name);
  }

  // A chart of a small picture, 1 m a pixel, its top left at (e, n).
  void WriteChart(const std::string &name, double e, double n, int zone = 30, const char *band = "V") {
    const QString path = home.filePath(QString::fromStdString(name) + ".png");
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(path));
    const std::string key = std::string(kCharts) + "\\" + name;
    TRegistryCtrl &r = settings.reg;
    r.WriteString(key, "BmpPath", path.toStdString());
    r.WriteFloat(key, "SizeX", 400);
    r.WriteFloat(key, "SizeY", 300);
    r.WriteFloat(key, "OriginX", e);
    r.WriteFloat(key, "OriginY", n);
    r.WriteString(key, "ZoneP", band);
    r.WriteInteger(key, "ZoneM", zone);
    r.WriteInteger(key, "Ellipsoid", 9);
  }

  // A picture of a widget for a look by eye: into the folder NAV_GRAB names,
  // or the rig's own.
  void Grab(QWidget &w, const char *name) {
    const QString dir = qEnvironmentVariableIsSet("NAV_GRAB") ? qEnvironmentVariable("NAV_GRAB") : home.path();
    w.grab().save(dir + "/" + name);
  }
};

// The rig with a node at the links' address that records what the window
// sends its head's link (configurations, responder commands).
struct KorNavLinkRig : KorNavRig {
  testing_support::RecordingNode links{&x, 255};
};

// A ship's (or vehicle's) attitude, heading, roll and pitch all valid.
using testing_support::AttitudeRec;

// A valid job with the attitude sensor's alignment: whether the head has an
// attitude sensor of its own, the heading source, and the roll, pitch and
// yaw corrections (degrees).
inline TNavJobRec AttitudeJob(uint8_t ownSensor, uint8_t compass, double roll, double pitch, double yaw) {
  TNavJobRec job;
  job.Valid = true;
  job.Acoustic.AttSensor = ownSensor;
  job.Acoustic.AttSensCorrRoll = roll;
  job.Acoustic.AttSensCorrPitch = pitch;
  job.Acoustic.AttSensCorrYaw = yaw;
  job.Platform.CompassSource = compass;
  return job;
}

// A control's rectangle in the coordinates of a window that holds it.
inline QRect InWindow(const QWidget *window, const QWidget *control) {
  return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

// Brings a control in a strip that scrolls sideways into view as the
// operator does: clicks on the strip's arrow towards its end until the
// control shows whole, clear of the arrows. False when the strip reaches
// its end first.
inline bool ScrollIntoView(QWidget *control) {
  QWidget *p = control->parentWidget();
  while (p && !qobject_cast<TScrollingRow *>(p)) p = p->parentWidget();
  auto *row = qobject_cast<TScrollingRow *>(p);
  if (!row) return true;
  const auto shown = [&] {
    QRect clear = row->viewport()->rect();
    if (row->StartArrow()->isVisible()) clear.setLeft(row->StartArrow()->geometry().right() + 1);
    if (row->EndArrow()->isVisible()) clear.setRight(row->EndArrow()->geometry().left() - 1);
    return clear.contains(InWindow(row->viewport(), control));
  };
  for (int i = 0; i < 50 && !shown(); ++i) {
    if (!row->EndArrow()->isVisible()) return false;
    QTest::mouseClick(row->EndArrow(), Qt::LeftButton);
  }
  return shown();
}

} // namespace kornav_test

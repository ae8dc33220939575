#pragma once
// A navigation window of its own settings store and global state, shown at
// a working size, for the tests of the window's INS, attitude-sensor and
// test groups.
#include "navigation/KorNavForm.h"

#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/TimeNow.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "platform/Tone.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

namespace kornav_test {

struct QuietBeeps : platform::ToneOutput {
  QuietBeeps() { platform::SetActiveTone(this); }
  ~QuietBeeps() override { platform::SetActiveTone(nullptr); }
  bool Beep(int, int) override { return true; }
};

struct KorNavRig {
  static constexpr const char *kWindow = "Apps\\Sonar\\Nav";
  QTemporaryDir home;
  testing_support::TempSettings settings;
  testing_support::MessageRecorder boxes;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TTimerList timers;
  TTimeNow timeNow;
  TConExchange x;
  QuietBeeps beeps;

  KorNavRig() {
    timers.SetExternalTicks(true);
    x.SetActive(true);
    settings.reg.WriteString(kWindow, "Head", "KorNav 90");
  }
  ~KorNavRig() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  TKorNavFormContext Context(bool vehicle = false) {
    TKorNavFormContext c;
    c.Connection = &x;
    c.TimerList = &timers;
    c.TimeNow = &timeNow;
    c.Globals = &globals;
    c.AppReg = &settings.reg;
    c.ProgramFolder = home.path().toStdString();
    c.VehicleMode = vehicle;
    return c;
  }

  std::unique_ptr<TbaKorNavForm> Window(bool vehicle = false) {
    TAppFormArgs args;
    args.name = "Nav";
    args.regPath = kWindow;
    args.settings = &settings.reg;
    auto w = std::make_unique<TbaKorNavForm>(args, Context(vehicle));
    w->resize(1100, 760);
    w->show();
    w->LoadSettings();
    return w;
  }

  void Grab(QWidget &w, const char *name) {
    const QString dir = qEnvironmentVariableIsSet("NAV_GRAB") ? qEnvironmentVariable("NAV_GRAB") : home.path();
    w.grab().save(dir + "/" + name);
  }
};

} // namespace kornav_test

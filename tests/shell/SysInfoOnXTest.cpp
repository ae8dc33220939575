// The keyboard page on a real X server: the test program starts itself
// under a virtual X server (xvfb-run) with the xcb platform, and there the
// lamps follow the server's Caps Lock and the bars set its key repeat, and
// the settings page's boxes switch its screen saver and warning beep.
#include "TestSupport.h"
#include "shell/SysInfoForm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QTimerEvent>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>

// Xlib last, in a file compiled alone: its macros break the headers after it.
#include <X11/XKBlib.h>

namespace {

Display *SysInfoTestDisplay() {
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->display() : nullptr;
}

// Caps Lock locked or released on the server, as its key does.
void LockCaps(Display *display, bool on) {
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
  XSync(display, False);
}

QRgb SysInfoLamp(const TfrmTLMDSysInfo &w, int key) {
  return w.shKeyStates[size_t(key)]->palette().color(QPalette::Window).rgba();
}

// A click on the box's square (a box answers only over its square and text).
void ClickBox(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

void SysInfoLiveTick(TfrmTLMDSysInfo &w) {
  QTimerEvent tick(w.LiveTimer->timerId());
  QCoreApplication::sendEvent(w.LiveTimer, &tick);
}

} // namespace

DROSNA_TEST_WORKER(SysInfoKeyboardOnX) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  Display *display = SysInfoTestDisplay();
  ASSERT_NE(display, nullptr);
  LockCaps(display, false);
  TfrmTLMDSysInfo w;
  w.show();
  w.pcPages->setCurrentIndex(3);
  EXPECT_TRUE(w.lblKeyboardNote->isHidden()) << w.lblKeyboardNote->text().toStdString();
  EXPECT_TRUE(w.tbKeyboardDelay->isEnabled());
  EXPECT_EQ(SysInfoLamp(w, 1), TfrmTLMDSysInfo::kKeyOff);
  LockCaps(display, true);
  SysInfoLiveTick(w);
  EXPECT_EQ(SysInfoLamp(w, 1), TfrmTLMDSysInfo::kKeyOn) << "Caps Lock on: lime at the next refresh";
  EXPECT_EQ(SysInfoLamp(w, 0), TfrmTLMDSysInfo::kKeyOff) << "NumLock";
  LockCaps(display, false);
  SysInfoLiveTick(w);
  EXPECT_EQ(SysInfoLamp(w, 1), TfrmTLMDSysInfo::kKeyOff);

  // The repeat bars set the server's repeat (this server is the test's own).
  ASSERT_TRUE(platform::SetKeyRepeat(500, 40));
  w.pcPages->setCurrentIndex(0);
  w.pcPages->setCurrentIndex(3);
  EXPECT_EQ(w.tbKeyboardDelay->value(), 1);
  w.tbKeyboardDelay->setFocus();
  QTest::keyClick(w.tbKeyboardDelay, Qt::Key_End);
  const platform::KeyboardState k = platform::ReadKeyboardState();
  ASSERT_TRUE(k.repeatKnown);
  EXPECT_EQ(k.repeatDelayMs, 1000);
  EXPECT_EQ(k.repeatIntervalMs, 40);

  // The settings page shows the server's screen saver and beep, and its
  // boxes, clicked, switch them there.
  XSetScreenSaver(display, 600, 600, DefaultBlanking, DefaultExposures);
  XKeyboardControl bell{};
  bell.bell_percent = 50;
  XChangeKeyboardControl(display, KBBellPercent, &bell);
  XSync(display, False);
  const auto saverTimeout = [display] {
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(display, &timeout, &interval, &blanking, &exposures);
    return timeout;
  };
  const auto bellPercent = [display] {
    XKeyboardState state{};
    XGetKeyboardControl(display, &state);
    return state.bell_percent;
  };
  w.pcPages->setCurrentIndex(4);
  ASSERT_EQ(w.pcPages->tabText(4), "Settings");
  EXPECT_TRUE(w.lblSettingsNote->isHidden());
  EXPECT_TRUE(w.cbScreensaver->isChecked());
  EXPECT_EQ(w.lblScreensaverDelay->text(), "10 min");
  EXPECT_TRUE(w.cbWarningBeep->isChecked());
  ClickBox(w.cbScreensaver);
  EXPECT_EQ(saverTimeout(), 0);
  EXPECT_FALSE(w.cbScreensaver->isChecked());
  EXPECT_EQ(w.lblScreensaverDelay->text(), "0 min");
  ClickBox(w.cbScreensaver);
  EXPECT_EQ(saverTimeout(), 600) << "back on with the delay it had";
  EXPECT_EQ(w.lblScreensaverDelay->text(), "10 min");
  ClickBox(w.cbWarningBeep);
  EXPECT_EQ(bellPercent(), 0);
  ClickBox(w.cbWarningBeep);
  EXPECT_GT(bellPercent(), 0);
  EXPECT_TRUE(w.cbWarningBeep->isChecked());
}

TEST(SystemInformation, TheKeyboardPageReadsAndSetsTheXServer) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
  if (xvfb.isEmpty()) GTEST_SKIP() << "no xvfb-run on this machine";
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // The xcb platform's own start-up allocations are no leak of ours.
  if (!env.contains(QStringLiteral("ASAN_OPTIONS")))
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  QStringList args{QStringLiteral("-a"), QCoreApplication::applicationFilePath()};
  args << testing_support::WorkerArguments("SysInfoKeyboardOnX");
  p.start(xvfb, args);
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}

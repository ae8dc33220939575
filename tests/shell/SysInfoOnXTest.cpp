// The keyboard page on a real X server: the test program starts itself
// under a virtual X server (xvfb-run) with the xcb platform, and there the
// lamps follow the server's Caps Lock and the bars set its key repeat.
#include "TestSupport.h"
#include "shell/SysInfoForm.h"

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

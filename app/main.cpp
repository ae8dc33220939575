// The program's entry: the start-up order of the shell. Load-time set-up,
// the coordinate engine, the single-instance check, the title, the data
// module, the splash for one timer period, then the main window; at the end
// the main window goes before the data module. Asked to end from outside
// (SIGTERM, SIGHUP, SIGINT), it closes as when the operator closes it.
//
// DROSNA_STARTUP_PROBE=1 (tests and the start-up benchmark) prints the
// milliseconds since the entry at which the data module was ready and the
// main window shown, and how long the splash held, then closes the main
// window through its normal close.

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "logging/AuxProcessor.h"
#include "logging/CompassProcessor.h"
#include "logging/Logger.h"
#include "logging/ToneSink.h"
#include "platform/SoundServerMessages.h"
#include "platform/Termination.h"
#include "shell/AboutBox.h"
#include "shell/AppClassTable.h"
#include "shell/DataMod.h"
#include "shell/DrosnaMainForm.h"
#include "shell/ProgramSeams.h"
#include "shell/SideBarForm.h"
#include "shell/SplashScreen.h"
#include "shell/Startup.h"
#include "shell/TestForm.h"
#include "shell/WindowClasses.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <memory>

#ifndef DROSNA_FILE_VERSION
#define DROSNA_FILE_VERSION ""
#endif

int main(int argc, char **argv) {
  QElapsedTimer sinceEntry;
  sinceEntry.start();
  QApplication app(argc, argv);
  // A machine without a sound server is said once, in the event log.
  platform::RouteSoundServerMessages();
  QApplication::setApplicationName(QStringLiteral("Drosna"));
  QApplication::setApplicationVersion(QStringLiteral(DROSNA_FILE_VERSION));
  // The toolkit took the user's locale for the C library's number format:
  // the program writes and shows numbers one way.
  UseProgramNumberFormat();
  const bool probe = qEnvironmentVariableIntValue("DROSNA_STARTUP_PROBE") != 0;
  auto report = [&](const char *what, qint64 ms) {
    if (!probe) return;
    std::printf("%s %lld\n", what, static_cast<long long>(ms));
    std::fflush(stdout);
  };

  // Ping beeps and other tones on the default audio output.
  TSinkTone tone;
  platform::SetActiveTone(&tone);

  // Load-time set-up: the default global-state node stands in until the
  // data module's own replaces it.
  DefaultConGlobals();

  RegisterCoordinateEngine();
  TSingleInstance instance;
  const QString programPath = QCoreApplication::applicationFilePath();
  if (!instance.CheckPrevious(programPath)) {
    // One start per program file: this one ends, and the running one shows
    // its window, so that the operator sees where the program is.
    const bool shown = TSingleInstance::AskRunningStartToShow(programPath);
    std::fprintf(stderr, "%s is already running%s.\n", TDrosnaMainForm::kTitle,
                 shown ? "; its window is brought to the front" : "");
    return 1;
  }
  UseProgramTitle();

  auto dataMod = std::make_unique<TDataMod>(ProgramSeams());
  platform::SetSoundServerMessageSink([&dataMod](const std::string &line) { dataMod->Logger()->LogEvent(line); });
  // The window classes of the applications; each subsystem that builds
  // application windows registers its classes here.
  TAppClassTable classes;
  classes.Register(atSideBar, [&dataMod](const TAppFormArgs &args) {
    TConGlobals *g = dataMod->ConGlobals1();
    return new TSideBarFrm(args, *g, dataMod->TimerList(), dynamic_cast<TAuxProcessor *>(g->AuxProcessor),
                           dynamic_cast<TCompassProcessor *>(g->CompassProcessor));
  });
  classes.Register(atTestSonar, [&dataMod](const TAppFormArgs &args) {
    return new TbaTestForm(args, dataMod->MainConnection(), dataMod->TimerList());
  });
  RegisterWindowClasses(classes, *dataMod);
  report("datamod", sinceEntry.elapsed());

  std::unique_ptr<TDrosnaMainForm> mainForm;
  auto splash = std::make_unique<TSplashScreen>(dataMod->AboutDlg()->VersionText());
  QElapsedTimer splashHeld;
  splashHeld.start();
  splash->show();
  instance.ListenForLaterStarts(programPath, [&] {
    if (!mainForm || !mainForm->Started()) return;
    if (mainForm->isMinimized()) mainForm->showNormal();
    mainForm->raise();
    mainForm->activateWindow();
  });
  auto startMainWindow = [&] {
    splash->close();
    splash.reset();
    report("splash", splashHeld.elapsed());
    mainForm = std::make_unique<TDrosnaMainForm>(*dataMod, classes, QCoreApplication::arguments().mid(1));
    // The program ends with its main window, also while a message box that
    // waits for no answer (a serial line that did not open) still stands.
    mainForm->OnClosed = [&app] { app.quit(); };
    if (!mainForm->Started()) return;
    mainForm->show();
    mainForm->raise();
    mainForm->activateWindow();
    report("mainwindow", sinceEntry.elapsed());
    if (probe) QTimer::singleShot(0, mainForm.get(), &QWidget::close);
  };
  // Once the splash agrees to close (its timer has fired), from the event
  // loop: the splash goes, then the main window comes.
  splash->OnTimerDone = [&] { QTimer::singleShot(0, &app, startMainWindow); };
  // The splash stays up for its timer; the program ends with the main
  // window (its OnClosed), not with the splash nor with the last window.
  app.setQuitOnLastWindowClosed(false);
  // Asked from outside to end (a logout, kill, Ctrl+C in its terminal): the
  // program closes as the operator closes it.
  platform::OnTerminationRequest(&app, [&] {
    if (mainForm && mainForm->Started()) mainForm->close();
    app.quit();
  });

  const int result = app.exec();
  splash.reset();
  mainForm.reset();
  platform::SetSoundServerMessageSink(nullptr);
  dataMod.reset();
  platform::SetActiveTone(nullptr);
  return result;
}

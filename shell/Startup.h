#pragma once
// The program's start: the single-instance check, the registration of the
// outside coordinate engine, starting a helper program, and the four
// helpers that read and set the main window's position and border for the
// application command server.

#include "core/remote/AppCommandRecords.h"

#include <QLocalServer>
#include <QLockFile>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QWidget;

// One start per program file: a lock file in the runtime folder named
// after the program's full path with every "/" removed. The lock lives as
// long as this object (the process); a process that dies leaves a lock that
// the next start takes over.
class TSingleInstance {
public:
  // The lock file of a program path (in the runtime folder, or the
  // temporary folder when there is none).
  static QString LockFileName(const QString &programPath);

  // True when this is the only running start of the program file; false
  // when another start of the same file runs. A lock that cannot be
  // created for another reason (an unusable folder) lets the start go on,
  // with a trace.
  bool CheckPrevious(const QString &programPath);
  // True when this process holds the lock of the program path: it is the
  // one running start of that program.
  static bool HeldByThisProcess(const QString &programPath);

  // The running start listens beside its lock: a later start of the same
  // program asks it to show its window, so that a second start is never a
  // silent one. Call once the lock is held; show is called on the main
  // thread for every request.
  void ListenForLaterStarts(const QString &programPath, std::function<void()> show);
  // Asks the running start of the program to show its window; false when
  // it could not be reached within the time given.
  static bool AskRunningStartToShow(const QString &programPath, int timeoutMs = 2000);
  // The local socket the running start listens on (in the runtime folder).
  static QString ShowRequestSocketName(const QString &programPath);

private:
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
};

// Registers the outside coordinate engine when its library is present.
// Nothing of the kind exists on this platform: the engine is reported once
// (a trace) as not present and the start goes on.
void RegisterCoordinateEngine();

// Numbers are written and shown one way whatever the user's locale: "."
// before decimals and "," between thousands (the C locale's, for the C
// library's formatting and for Qt's locale-aware controls alike).
void UseProgramNumberFormat();

// The program's title ("Drosna Pro") for the messages that name none. The
// toolkit's application display name stays unset: set, the window system
// adds it to every window's title, and a small window's own caption is then
// cut ("Application Set...d - Drosna Pro").
void UseProgramTitle();

// Starts a program hidden with its arguments (never through a shell) and
// calls done with its exit code when it ends (-1 when it crashed). False,
// and done is never called, when it could not be started. The main thread
// never waits: the ending arrives from the event loop.
bool RunAndWait(const QString &program, const QStringList &arguments, QObject *owner,
                std::function<void(int exitCode)> done = {});

// The main window's position and border as the application command server
// carries them.
void GetFormPos(const QWidget *form, TAppCmdFormPos &pos);
// The bounds SetFormPos gives the window: at least 20 x 20, kept on the
// screen (width and height cut to it, moved left and up when they reach
// past its right or bottom edge).
QRect FormPosBounds(const TAppCmdFormPos &pos);
// Those bounds and the window state: the bounds first when the state is
// minimised or maximised (an empty rectangle then keeps the bounds the
// window has), the state first when it is normal. The window system applies
// the state in its own time (shell/FormPlacer.h waits for it).
void SetFormPos(QWidget *form, const TAppCmdFormPos &pos);
void GetFormBorder(const QWidget *form, TAppCmdFormBorder &border);
void SetFormBorder(QWidget *form, const TAppCmdFormBorder &border);

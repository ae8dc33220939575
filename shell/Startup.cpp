#include "shell/Startup.h"

#include "core/base/WindowPlacement.h"
#include "platform/Prompt.h"
#include "platform/Trace.h"
#include "shell/DrosnaMainForm.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <clocale>

// ---------------------------------------------------------------------------
// Single instance

QString TSingleInstance::LockFileName(const QString &programPath) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  QString name = QDir::cleanPath(QDir(programPath).absolutePath());
  name.remove(QLatin1Char('/'));
  return folder + QLatin1Char('/') + name + QStringLiteral(".lock");
}

bool TSingleInstance::CheckPrevious(const QString &programPath) {
  const QString name = LockFileName(programPath);
  QDir().mkpath(QFileInfo(name).absolutePath());
  lock_ = std::make_unique<QLockFile>(name);
  // Only a dead owner makes a lock stale, never its age: the program runs
  // for weeks.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return true;
  if (lock_->error() == QLockFile::LockFailedError) {
    lock_.reset();
    return false;
  }
  platform::Trace("CheckPrevious: cannot create " + name.toStdString() + "; starting without the check");
  lock_.reset();
  return true;
}

bool TSingleInstance::HeldByThisProcess(const QString &programPath) {
  qint64 pid = 0;
  QString host, app;
  return QLockFile(LockFileName(programPath)).getLockInfo(&pid, &host, &app) &&
         pid == QCoreApplication::applicationPid();
}

namespace {
// What a later start writes to the running one.
constexpr char kShowRequest[] = "show\n";
} // namespace

QString TSingleInstance::ShowRequestSocketName(const QString &programPath) {
  // A digest of the path: socket paths are short, program paths need not be.
  const QString lock = LockFileName(programPath);
  const QByteArray digest =
      QCryptographicHash::hash(QDir::cleanPath(QDir(programPath).absolutePath()).toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  return QFileInfo(lock).absolutePath() + QStringLiteral("/drosna-") + QString::fromLatin1(digest) +
         QStringLiteral(".show");
}

void TSingleInstance::ListenForLaterStarts(const QString &programPath, std::function<void()> show) {
  const QString name = ShowRequestSocketName(programPath);
  server_ = std::make_unique<QLocalServer>();
  // Only this user may ask (the runtime folder is the user's own as well).
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // The lock is ours: a socket left by a start that died is stale.
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) {
    platform::Trace("ListenForLaterStarts: cannot listen on " + name.toStdString() + ": " +
                    server_->errorString().toStdString());
    server_.reset();
    return;
  }
  QLocalServer *server = server_.get();
  QObject::connect(server, &QLocalServer::newConnection, server, [server, show = std::move(show)] {
    while (QLocalSocket *socket = server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, show] {
        // A request is one short line; anything else is not a start of ours.
        const QByteArray request = socket->read(64);
        socket->disconnectFromServer();
        if (request == kShowRequest && show) show();
      });
    }
  });
}

bool TSingleInstance::AskRunningStartToShow(const QString &programPath, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(ShowRequestSocketName(programPath));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kShowRequest);
  return socket.waitForBytesWritten(timeoutMs);
}

// ---------------------------------------------------------------------------
// Outside programs

void RegisterCoordinateEngine() {
  // The engine is a COM server of another platform; nothing here can
  // register it.
  static bool reported = false;
  if (reported) return;
  reported = true;
  platform::Trace("RegisterCoordinateEngine: GIQ60 not present");
}

bool RunAndWait(const QString &program, const QStringList &arguments, QObject *owner,
                std::function<void(int exitCode)> done) {
  auto *process = new QProcess(owner);
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    if (done) done(status == QProcess::NormalExit ? code : -1);
  });
  process->start(program, arguments);
  // Waits only for the start itself to succeed or fail (the exec), never
  // for the program to run.
  if (process->waitForStarted()) return true;
  delete process;
  return false;
}

// ---------------------------------------------------------------------------
// Window position and border

void GetFormPos(const QWidget *form, TAppCmdFormPos &pos) {
  if (!form) return;
  const Qt::WindowStates state = form->windowState();
  pos.WindowState = (state & Qt::WindowMinimized) ? 1 : (state & Qt::WindowMaximized) ? 2 : 0;
  const QRect r = form->geometry();
  pos.Left = r.left();
  pos.Top = r.top();
  pos.Width = r.width();
  pos.Height = r.height();
}

QRect FormPosBounds(const TAppCmdFormPos &pos) {
  QRect r(pos.Left, pos.Top, pos.Width, pos.Height);
  // A window of no width or height is taken off the screen altogether.
  r.setSize(r.size().expandedTo(QSize(20, 20)));
  KeepRectOnScreen(r);
  return r;
}

void SetFormPos(QWidget *form, const TAppCmdFormPos &pos) {
  if (!form) return;
  const QRect r = FormPosBounds(pos);
  Qt::WindowStates state = form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (pos.WindowState == 1) state |= Qt::WindowMinimized;
  if (pos.WindowState == 2) state |= Qt::WindowMaximized;
  if (pos.WindowState == 1 || pos.WindowState == 2) {
    // The bounds first: the window comes back to them from the state. No
    // bounds (an empty rectangle) keep the ones it has.
    if (pos.Width > 0 && pos.Height > 0) form->setGeometry(r);
    form->setWindowState(state);
  } else {
    // Out of the state first: bounds set while maximised are the window
    // system's to replace when it takes the state off.
    form->setWindowState(state);
    form->setGeometry(r);
  }
}

void GetFormBorder(const QWidget *form, TAppCmdFormBorder &border) {
  if (!form) return;
  const Qt::WindowFlags f = form->windowFlags();
  const bool tool = (f & Qt::WindowType_Mask) == Qt::Tool;
  const bool fixed = form->minimumSize() == form->maximumSize();
  if (f & Qt::FramelessWindowHint)
    border.BorderStyle = 0;
  else if (tool)
    border.BorderStyle = fixed ? 4 : 5;
  else if ((f & Qt::WindowType_Mask) == Qt::Dialog)
    border.BorderStyle = 3;
  else
    border.BorderStyle = fixed ? 1 : 2;
  border.BorderIcons = ((f & Qt::WindowSystemMenuHint) ? 0x01 : 0) | ((f & Qt::WindowMinimizeButtonHint) ? 0x02 : 0) |
                       ((f & Qt::WindowMaximizeButtonHint) ? 0x04 : 0) |
                       ((f & Qt::WindowContextHelpButtonHint) ? 0x08 : 0);
  // The frame's width is the window system's; the value set last is kept.
  border.BorderWidth = form->property("BorderWidth").toInt();
}

void SetFormBorder(QWidget *form, const TAppCmdFormBorder &border) {
  if (!form) return;
  const bool visible = form->isVisible();
  const QRect geometry = form->geometry();
  Qt::WindowFlags f = Qt::Window;
  if (border.BorderStyle == 3) f = Qt::Dialog;
  if (border.BorderStyle == 4 || border.BorderStyle == 5) f = Qt::Tool;
  if (border.BorderStyle == 0) {
    // No frame: no title bar, so none of its buttons either.
    f |= Qt::FramelessWindowHint;
  } else {
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (border.BorderIcons & 0x01) f |= Qt::WindowSystemMenuHint;
    if (border.BorderIcons & 0x02) f |= Qt::WindowMinimizeButtonHint;
    if (border.BorderIcons & 0x04) f |= Qt::WindowMaximizeButtonHint;
    if (border.BorderIcons & 0x08) f |= Qt::WindowContextHelpButtonHint;
  }
  form->setWindowFlags(f);
  // Single and tool windows keep their size; the sizeable ones may change.
  if (border.BorderStyle == 1 || border.BorderStyle == 4 || border.BorderStyle == 3) {
    form->setFixedSize(geometry.size());
  } else {
    form->setMinimumSize(0, 0);
    form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  form->setProperty("BorderWidth", border.BorderWidth);
  form->setGeometry(geometry);
  if (visible) form->show();
}

void UseProgramTitle() { platform::SetDefaultCaption(QString::fromLatin1(TDrosnaMainForm::kTitle)); }

void UseProgramNumberFormat() {
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
}

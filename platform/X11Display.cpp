/*
 * Fetches the X connection through Qt's native interface and words the operator's message for its
 * absence.
 */
#include "platform/X11Display.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace platform {

_XDisplay *ApplicationXDisplay() {
  if (!qGuiApp) return nullptr;
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // Qt gives a null interface when the platform is not X11.
  return x11 ? x11->display() : nullptr;
}

QString WithoutXServer(const QString &what) {
  return QStringLiteral("%1 are kept by an X server, and this program runs without one (on the \"%2\" platform): "
                        "nothing can be read here.")
      .arg(what, QGuiApplication::platformName());
}

} // namespace platform

/*
 * Sends a picture to the printer chosen in Qt's dialog, or hands the request to an installed
 * handler before any check.
 */
#include "platform/Print.h"

#include <QApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace platform {
namespace {

PrintHandler &Handler() {
  static PrintHandler h;
  return h;
}

} // namespace

bool PrintImage(const PrintRequest &r) {
  if (Handler()) return Handler()(r);
  if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || r.image.isNull()) return false;
  QPrinter printer;
  printer.setDocName(r.title);
  QPrintDialog dialog(&printer);
  if (dialog.exec() != QDialog::Accepted) return false;
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRect page = painter.viewport();
  QSize size = r.image.size();
  size.scale(page.size(), Qt::KeepAspectRatio);
  // The window makes image pixels the drawing unit and the viewport maps them to the page: a 400
  // by 200 picture on a 1000 by 1000 page fills 1000 by 500.
  painter.setViewport(page.x(), page.y(), size.width(), size.height());
  painter.setWindow(r.image.rect());
  painter.drawImage(0, 0, r.image);
  return painter.end();
}

PrintHandler SetPrintHandler(PrintHandler handler) {
  PrintHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

} // namespace platform

#pragma once
// Printing a picture (a window's on-screen image) on a printer the user
// picks, scaled to fit the page. Tests install a handler that takes the
// request instead, so that no test opens a print dialog.

#include <QImage>
#include <QString>
#include <functional>

namespace platform {

struct PrintRequest {
  QString title; // the print job's name
  QImage image;
};

// True when the picture was printed; false when the user cancelled.
using PrintHandler = std::function<bool(const PrintRequest &)>;
bool PrintImage(const PrintRequest &request);
// Replace the print dialog (tests); pass an empty function to restore it.
PrintHandler SetPrintHandler(PrintHandler handler);

} // namespace platform

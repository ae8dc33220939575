#pragma once
// The main window's tool-bar pictures, drawn by the program itself at the
// two sizes the tool bar switches between (24 and 32 pixels square, View >
// Toolbar > "Large Icons"). The buttons whose picture follows a state (Play,
// Record, Quick Print, Side Bar, Start Capture) are looked up by the image
// index the state gives; the others by what they do.

#include <QIcon>

enum class TToolPicture {
  Play,
  Playing,
  Record,
  Recording,
  Stop,
  FileSetup,
  Print,
  PrinterSetup,
  QuickPrintOff,
  QuickPrintOn,
  SideBarHidden,
  SideBarShown,
  StartCapture,
  Capturing,
  StopCapture,
  CaptureSetup,
  Snapshot,
};

// The picture at both sizes; a disabled button greys it.
QIcon ToolbarIcon(TToolPicture picture);
// The picture a state's image index names (0 and 34 Play, 1 and 35 Record,
// 12 and 37 Quick Print, 32 and 38 Side Bar, 5 and 39 Start Capture); a
// null icon for any other index.
QIcon ToolbarIconOfImage(int imageIndex);

#pragma once
// TbaAcoZoomDockForm: an application window that holds nothing but room
// for a sonar window's acoustic zoom. A sonar window that opens its zoom
// (or becomes the active one) while such a window is open gives the zoom
// to the last one found, where it fills the window without a frame.

#include "appform/BasicAppForm.h"

class TbaAcoZoomDockForm : public TBasicAppForm {
  Q_OBJECT

public:
  explicit TbaAcoZoomDockForm(const TAppFormArgs &args);
  ~TbaAcoZoomDockForm() override;

  // The last acoustic-zoom dock window among the widgets of the program
  // that holds from (its top-most owner and everything below it).
  static TbaAcoZoomDockForm *LastOpen(const QObject *from);
};

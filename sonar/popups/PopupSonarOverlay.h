#pragma once
// TfrmPopupSonarOverlay: the "Overlay" popup of a sonar plot: the reference
// shape drawn over the picture (circle, rectangle or triangle of a size,
// centre and line width, with an optional centre point) and the switch and
// file of the shapes read from an overlay file.
//
// A plot that is not multibeam draws the shape as a marker of its own (the
// plot keeps and stores it). A multibeam plot draws it on its overlay as the
// fan outline marker; this popup writes that record and has the overlay
// redraw its markers. Size, centre and line width go to both shapes, the
// style to the one the plot's mode shows, the two switches to the fan
// outline in multibeam mode and to the plot's own shape in every mode.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QPushButton;
class TFileOpenEdit;
class TFloatSpinEdit;
class TOverlayFanOutline;
class TSonPlot;
struct TMarkerInfo;

class TfrmPopupSonarOverlay : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupSonarOverlay(QWidget *owner, QObject *data);

  // Marker shape codes of the style list (circle, rectangle, triangle).
  static int StyleCode(int index) { return (index + 1) * 2; }
  static int StyleIndex(int code) { return code / 2 - 1; }

  QComboBox *cbStyle;
  TFloatSpinEdit *seSizeX, *seSizeY, *seCentreX, *seCentreY, *seWidth;
  QCheckBox *chkOverlayOn, *chkDoFiducial, *chkOverlayFileOn;
  TFileOpenEdit *foOverlayFile;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  // The fan outline record on a multibeam plot's overlay; null otherwise.
  TMarkerInfo *FanOutline() const;
  TOverlayFanOutline *Fan() const;
  void cbStyleChange(int index);
  void OverlaySizeChange();
  void OverlayPosnChange();
  void seWidthChange(double width);
  void chkOverlayOnClick(bool on);
  void chkDoFiducialClick(bool on);
  void chkOverlayFileOnClick(bool on);
  void foOverlayFileChange();

  QPointer<TSonPlot> plot_;
};

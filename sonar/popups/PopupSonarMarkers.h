#pragma once
// The marker-pair popups "Markers A-B" .. "Markers G-H": each drops or
// clears the two markers of its pair at the middle of the picture and reads
// out the range and bearing of each marker from the plot centre and of the
// second from the first. The plot and the overlay call UpdateReadouts while
// the operator drags a marker.
//
// A popup works on the sonar plot's marker table (markers 0..7, pair lines
// 8..11) or, when the plot's overlay display is shown, on the overlay's
// marker pairs; the mode is fixed when the popup opens. Data: the plot, or
// the overlay itself (the overlay's own pair popups).

#include "core/widgets/Popup.h"

#include <QImage>
#include <QPointer>

class QPushButton;
class QToolButton;
class TPanel;
class TSonPlot;
class TSonarPlotterOverlay;
struct TMarkerInfo;

class TfrmPopupSonarMarkers : public TfrmPopup {
  Q_OBJECT

public:
  bool OverlayMode() const { return overlayMode_; }
  int MarkerA() const { return markerA_; }
  int MarkerB() const { return markerB_; }
  int PairLine() const { return pairLine_; }

  // Fills the six read-outs ("n/a" for a hidden marker); in plot mode the
  // pair line shows exactly while both markers do.
  void UpdateReadouts();
  // The drop or clear buttons of marker A and B.
  void sbMarker1Click();
  void sbMarker2Click();

  QToolButton *sbMarker1, *sbMarker2;
  TPanel *panMarker1Range, *panMarker1Bearing, *panMarker2Range, *panMarker2Bearing, *panDeltaRange, *panDeltaBearing;
  QPushButton *btnOK;

protected:
  // pair: 0 for A-B .. 3 for G-H; letters: the pair's two letters.
  TfrmPopupSonarMarkers(QWidget *owner, QObject *data, int pair, const char *caption, char first, char second);
  void Loaded() override;

private:
  void DropOrClear(int marker, bool down);
  bool MarkerShown(int marker) const;
  // Plot units: X right, Y up from the plot centre.
  bool MarkerCentre(int marker, double &x, double &y) const;
  TMarkerInfo *OverlayRecord(int marker) const;
  void Glyphs();

  int markerA_, markerB_, pairLine_;
  bool overlayMode_ = false;
  QPointer<TSonPlot> plot_;
  QPointer<TSonarPlotterOverlay> overlay_;
};

class TfrmPopupSonarMarkersAB : public TfrmPopupSonarMarkers {
  Q_OBJECT
public:
  TfrmPopupSonarMarkersAB(QWidget *owner, QObject *data);
};

class TfrmPopupSonarMarkersCD : public TfrmPopupSonarMarkers {
  Q_OBJECT
public:
  TfrmPopupSonarMarkersCD(QWidget *owner, QObject *data);
};

class TfrmPopupSonarMarkersEF : public TfrmPopupSonarMarkers {
  Q_OBJECT
public:
  TfrmPopupSonarMarkersEF(QWidget *owner, QObject *data);
};

class TfrmPopupSonarMarkersGH : public TfrmPopupSonarMarkers {
  Q_OBJECT
public:
  TfrmPopupSonarMarkersGH(QWidget *owner, QObject *data);
};

// The glyph of a pair's button (pair 0..3, second: the B button) on a
// bitmap of size w x h: the marker's shape in red, one pixel wide.
QImage MarkerGlyph(int pair, bool second, int w, int h);

#pragma once
// TfrmGPS: the "GPS" utility popup: the ship's GPS position (latitude and
// longitude, or easting, northing and zone), course, speed and heading, a
// lamp that flashes with every fix, and the GPS setup. Values the GPS stops
// giving turn grey.

#include "core/widgets/Popup.h"

class QLabel;
class QPushButton;
class TConGlobals;
class TLED;
class TPanel;

class TfrmGPS : public TfrmPopup {
  Q_OBJECT

public:
  // data: the global-state node (none: the current one).
  TfrmGPS(QWidget *owner, QObject *data);
  ~TfrmGPS() override;

  static QColor StaleColour() { return QColor(128, 128, 128); }
  void GPSValues();
  void GPSStale();

  QPushButton *btnSettings, *btnOK;
  TLED *DataLED;
  TPanel *panLat, *panLon, *panZone, *panCog, *panSog, *panHeading;
  // "Latitude"/"Longitude", or "Easting"/"Northing" for a grid position.
  QLabel *lblLat, *lblLon;

private:
  void Show(TPanel *panel, const std::string &text);
  void ShowGridNames();

  TConGlobals *node_;
};

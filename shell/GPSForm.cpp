/*
 * Shows the position, course, speed and heading held by a global-state node in a small popup. The
 * constructor builds the grid of names and panels, then registers two callbacks with the node:
 * GPSValues writes the valid values in black, and GPSStale greys the invalid ones without touching
 * their text. Both read the node afresh on each call, so the panels hold the only copy of what was
 * last shown. The node has to outlive the popup, because the destructor still uses it to take the
 * callbacks off.
 */
#include "shell/GPSForm.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "logging/CoordinateEngine.h"
#include "logging/Geodesy.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr int kGpsFormWidth = 190, kGpsFormHeight = 150;
}

TfrmGPS::TfrmGPS(QWidget *owner, QObject *data) : TfrmPopup(owner, data), node_(PopupData<TConGlobals>(data)) {
  // The fallback has to come before ShowGridNames and the connections below, which use node_
  // without a check.
  if (!node_) node_ = CurrentGlobals.Get();
  SetCaption(QStringLiteral("GPS"));
  QWidget *client = Client();
  auto *grid = new QGridLayout(client);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(2);
  btnSettings = new QPushButton(QStringLiteral("..."), client);
  btnSettings->setToolTip(QStringLiteral("Settings"));
  DataLED = new TLED(client);
  DataLED->setObjectName(QStringLiteral("DataLED"));
  DataLED->SetLEDColour(LED_Green);
  DataLED->SetLEDState(LED_Data);
  auto panel = [client](const char *name, const char *hint) {
    auto *p = new TPanel(client);
    p->setObjectName(QString::fromLatin1(name));
    // An empty hint, as for latitude and longitude, sets no tool tip.
    if (*hint) p->setToolTip(QString::fromLatin1(hint));
    p->setMinimumSize(60, 20);
    return p;
  };
  panLat = panel("panLat", "");
  panLon = panel("panLon", "");
  panZone = panel("panZone", "UTM zone");
  panCog = panel("panCog", "Course over ground");
  panSog = panel("panSog", "Speed over ground");
  panHeading = panel("panHeading", "Heading");
  btnOK = new QPushButton(QStringLiteral("OK"), client);
  // Each value beside its name; no value yet shows as "---".
  auto label = [client](const char *name, const char *text) {
    auto *l = new QLabel(QString::fromLatin1(text), client);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  lblLat = label("lblLat", "Latitude");
  lblLon = label("lblLon", "Longitude");
  auto *lblZone = label("lblZone", "Zone");
  auto *lblCog = label("lblCog", "COG");
  auto *lblSog = label("lblSog", "SOG");
  auto *lblHeading = label("lblHeading", "Heading");
  grid->addWidget(btnSettings, 0, 0);
  grid->addWidget(DataLED, 0, 3, Qt::AlignRight);
  grid->addWidget(lblLat, 1, 0);
  grid->addWidget(panLat, 1, 1, 1, 3);
  grid->addWidget(lblLon, 2, 0);
  grid->addWidget(panLon, 2, 1, 1, 3);
  grid->addWidget(lblZone, 3, 0);
  grid->addWidget(panZone, 3, 1, 1, 3);
  grid->addWidget(lblCog, 4, 0);
  grid->addWidget(panCog, 4, 1);
  grid->addWidget(lblSog, 4, 2);
  grid->addWidget(panSog, 4, 3);
  grid->addWidget(lblHeading, 5, 0);
  grid->addWidget(panHeading, 5, 1);
  grid->addWidget(btnOK, 5, 3);
  for (TPanel *p : {panLat, panLon, panZone, panCog, panSog, panHeading}) p->SetCaption(QStringLiteral("---"));
  ShowGridNames();
  const QSize need = grid->minimumSize();
  // The constants are a least size: a layout needing 210 by 140 gives a client area of 210 by 150,
  // so larger fonts do not cut the panels off.
  SetClientSize(std::max(kGpsFormWidth, need.width()), std::max(kGpsFormHeight, need.height()));

  connect(btnSettings, &QPushButton::clicked, this, [this] { node_->ShowGPSSetup(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
  node_->GPSNotifyList.Add(this, [this](QObject *) { GPSValues(); });
  node_->GPSInvalidNotifyList.Add(this, [this](QObject *) { GPSStale(); });
}

TfrmGPS::~TfrmGPS() {
  // The callbacks capture this; left in the node's lists they would be called on a destroyed
  // popup.
  node_->GPSNotifyList.RemoveComponent(this);
  node_->GPSInvalidNotifyList.RemoveComponent(this);
}

// Follows the node's LLtoEN setting. It runs again with each GPSValues call, so a setting changed
// while the popup is open renames the two rows along with their values.
void TfrmGPS::ShowGridNames() {
  const bool grid = node_->LLtoEN();
  lblLat->setText(grid ? QStringLiteral("Easting") : QStringLiteral("Latitude"));
  lblLon->setText(grid ? QStringLiteral("Northing") : QStringLiteral("Longitude"));
}

void TfrmGPS::Show(TPanel *panel, const std::string &text) {
  // Black undoes the grey that GPSStale may have left on this panel.
  panel->SetTextColour(Qt::black);
  panel->SetCaption(FromCp1252(text));
}

// Each group is tested by itself: a fix with a valid position but no valid course updates the
// position and leaves the course panel's text and colour as they were.
void TfrmGPS::GPSValues() {
  const TConGlobals &g = *node_;
  DataLED->SetLit(true);
  ShowGridNames();
  if (g.GPSPositionValid()) {
    if (g.LLtoEN()) {
      TENRec grid;
      // A stored zone counts only when both parts are set. Meridian 33 with parallel 'N' puts a
      // UTM position into that zone; meridian 0 or parallel 'O' lets LatLongToUTM work the zone
      // out from the position.
      const bool zoneStored = g.UTMeridian() != 0 && g.UTMParallel() != 'O';
      if (!g.IsUTM())
        GIQLatLongToGrid(grid, g.GPSPosition(), 0);
      else if (zoneStored)
        LatLongToUTMInZone(grid, g.GPSPosition(), g.Ellipsoid(), TUTMZoneRec{g.UTMParallel(), g.UTMeridian()});
      else
        LatLongToUTM(grid, g.GPSPosition(), g.Ellipsoid());
      Show(panLat, FormatEasting(grid.East));
      Show(panLon, FormatNorthing(grid.North));
      std::string zone;
      if (g.IsUTM() && !zoneStored && g.UTMParallel() == 'O')
        zone = FormatUTMZone(TUTMZoneRec{grid.Band, grid.Zone});
      else if (zoneStored)
        zone = FormatUTMZone(TUTMZoneRec{g.UTMParallel(), g.UTMeridian()});
      // Written even when the text is empty, so that no zone from an earlier setting stays beside
      // the new coordinates.
      Show(panZone, zone);
    } else {
      TDegMinRec dm;
      LatLongToDegMin(dm, g.GPSPosition());
      Show(panLat, FormatLatitudeDegMin(dm));
      Show(panLon, FormatLongitudeDegMin(dm));
      // Latitude and longitude have no zone; this clears one left from a grid position.
      Show(panZone, "");
    }
  }
  if (g.GPSCourseValid()) Show(panCog, FormatCourse(g.GPSCourse()));
  if (g.GPSSpeedValid()) Show(panSog, FormatSpeedKnots(g.GPSSpeed()));
  if (g.GPSHeadingValid()) Show(panHeading, FormatHeading(g.GPSHeading()));
}

// Changes colours only, so the operator can still read the last value received. The three position
// panels share one validity test and turn grey together; the other panels have a test each.
void TfrmGPS::GPSStale() {
  const TConGlobals &g = *node_;
  if (!g.GPSPositionValid())
    for (TPanel *p : {panLat, panLon, panZone}) p->SetTextColour(StaleColour());
  if (!g.GPSCourseValid()) panCog->SetTextColour(StaleColour());
  if (!g.GPSSpeedValid()) panSog->SetTextColour(StaleColour());
  if (!g.GPSHeadingValid()) panHeading->SetTextColour(StaleColour());
}

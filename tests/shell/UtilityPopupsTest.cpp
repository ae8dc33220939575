// The GPS and navigation-centre utility popups.
#include "LayoutCheck.h"
#include "TestSupport.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "logging/Geodesy.h"
#include "shell/GPSForm.h"
#include "shell/NavCentreConfigForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <gtest/gtest.h>

TEST(GPSPopup, ShowsTheFixAndGreysWhatTheGPSStopsGiving) {
  TConGlobals g;
  QWidget owner;
  owner.resize(800, 600);
  owner.show();
  QPoint pos(10, 20);
  QPointer<TfrmGPS> form;
  TfrmGPS *w = TfrmPopup::ShowPopup<TfrmGPS>(&g, &owner, &pos, form);
  ASSERT_TRUE(w);
  // Pending layout and show events are handled first, so that the check measures the final sizes.
  QCoreApplication::processEvents();
  EXPECT_EQ(testing_support::LayoutFaults(w), std::vector<std::string>{});
  // Each box beside its name, and what no fix has given yet as "---".
  EXPECT_EQ(w->Caption(), "GPS");
  EXPECT_EQ(w->lblLat->text(), "Latitude");
  EXPECT_EQ(w->lblLon->text(), "Longitude");
  for (TPanel *p : {w->panLat, w->panLon, w->panZone, w->panCog, w->panSog, w->panHeading})
    EXPECT_EQ(p->GetCaption(), "---") << p->objectName().toStdString();

  const TLLRec fix{50.5, -4.25, 0};
  g.SetGPSPosition(fix);
  g.SetGPSCourse(123.4);
  g.SetGPSSpeed(5.5); // no heading
  TDegMinRec dm;
  // The expected texts come from the same formatters, fed with the position read back from the
  // globals. This checks which value reaches which box, not how the text is worded.
  LatLongToDegMin(dm, g.GPSPosition());
  EXPECT_EQ(w->panLat->GetCaption(), FromCp1252(FormatLatitudeDegMin(dm)));
  EXPECT_EQ(w->panLon->GetCaption(), FromCp1252(FormatLongitudeDegMin(dm)));
  // Latitude and longitude have no zone, so after a fix the box is empty; "---" is kept for values
  // not yet given.
  EXPECT_EQ(w->panZone->GetCaption(), "");
  EXPECT_EQ(w->panCog->GetCaption(), FromCp1252(FormatCourse(123.4)));
  EXPECT_EQ(w->panSog->GetCaption(), FromCp1252(FormatSpeedKnots(5.5)));
  EXPECT_EQ(w->panHeading->GetCaption(), "---"); // no heading yet
  EXPECT_TRUE(w->DataLED->Lit());
  // A lamp the layout gives no room is never seen.
  EXPECT_GE(w->DataLED->width(), 20);
  EXPECT_GE(w->DataLED->height(), 20);

  // Easting and northing in the position's own zone.
  g.SetLLtoEN(true);
  g.SetIsUTM(true);
  // O is not a UTM band letter, so with meridian 0 it can stand for no stored zone, and the zone
  // is worked out from the position.
  g.SetUTMParallel('O');
  g.SetUTMeridian(0);
  // Notifying after all four settings are made has the popup redraw from the complete set, not
  // from a half-changed one.
  g.GPSNotifyList.NotifyAll();
  EXPECT_EQ(w->lblLat->text(), "Easting");
  EXPECT_EQ(w->lblLon->text(), "Northing");
  EXPECT_EQ(testing_support::LayoutFaults(w), std::vector<std::string>{});
  TENRec grid;
  LatLongToUTM(grid, g.GPSPosition(), g.Ellipsoid());
  EXPECT_EQ(w->panLat->GetCaption(), FromCp1252(FormatEasting(grid.East)));
  EXPECT_EQ(w->panLon->GetCaption(), FromCp1252(FormatNorthing(grid.North)));
  EXPECT_EQ(w->panZone->GetCaption(), FromCp1252(FormatUTMZone(TUTMZoneRec{grid.Band, grid.Zone})));

  // A stored zone: the position in that zone, and that zone shown.
  g.SetUTMParallel('U');
  g.SetUTMeridian(31);
  g.GPSNotifyList.NotifyAll();
  // The fix at longitude -4.25 lies in zone 30, so forcing the neighbouring zone 31 gives another
  // easting. A popup that ignored the stored zone would fail here.
  LatLongToUTMInZone(grid, g.GPSPosition(), g.Ellipsoid(), TUTMZoneRec{'U', 31});
  EXPECT_EQ(w->panLat->GetCaption(), FromCp1252(FormatEasting(grid.East)));
  EXPECT_EQ(w->panLon->GetCaption(), FromCp1252(FormatNorthing(grid.North)));
  EXPECT_EQ(w->panZone->GetCaption(), FromCp1252(FormatUTMZone(TUTMZoneRec{'U', 31})));
  g.SetUTMParallel('O');
  g.SetUTMeridian(0);

  // The speed stops: only it greys.
  for (int i = 0; i < 5; ++i) {
    // Position and course are renewed before every tick, so they never grow old, while the speed
    // was last given before the loop and ages through all five. The heading was never given, so it
    // is left out of the colour checks.
    g.SetGPSPosition(fix);
    g.SetGPSCourse(123.4);
    g.Tick();
  }
  EXPECT_EQ(w->panSog->TextColour(), TfrmGPS::StaleColour());
  EXPECT_EQ(w->panCog->TextColour(), QColor(Qt::black));
  EXPECT_EQ(w->panLat->TextColour(), QColor(Qt::black));
  w->Release();
}

TEST(NavCentrePopup, SourcesAndFiltersShowWhole) {
  QWidget owner;
  owner.resize(800, 600);
  owner.show();
  QPoint pos(0, 20);
  QPointer<TfrmPopupNavCentreConfig> form;
  // No globals are passed: the lists must fill without them.
  auto *w = TfrmPopup::ShowPopup<TfrmPopupNavCentreConfig>(nullptr, &owner, &pos, form);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->clShipAttitude->count(), 4);
  EXPECT_EQ(w->clSubPosition->item(1)->text(), "Sub Depth");
  QCoreApplication::processEvents();
  EXPECT_EQ(testing_support::LayoutFaults(w), std::vector<std::string>{});
  w->Release();
}

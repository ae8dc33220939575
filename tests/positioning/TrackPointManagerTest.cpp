// The track point manager: lists, thinning, finding, symbols and files.

#include "positioning/charts/TrackPointManager.h"

#include "core/globals/ConGlobals.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <gtest/gtest.h>

namespace track_point_manager_test {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Sets band and zone along with east and north because a grid position without a zone is only a
// pair of figures. Height is left at its default, which the trail lines in TrailFiles show as 0.
// The caller owns the point until it is moved into AddPoint, so anything needed later, such as its
// id, has to be read before the move.
std::unique_ptr<TTrackPoint> At(double east, double north, const std::string &name = "") {
  auto p = std::make_unique<TTrackPoint>();
  p->SetName(name);
  TENRec pos;
  pos.East = east;
  pos.North = north;
  pos.Band = 'V';
  pos.Zone = 30;
  p->SetGridPosition(pos);
  return p;
}

// Gives a marker without a position; tests that look points up by place set one themselves. The
// picture file is set after the symbol is made, and for a skRange marker its being non-empty is
// what sets a picture target apart from a plain range in the row numbers.
std::unique_ptr<TTrackPoint> Marker(const std::string &name, uint8_t kind, const std::string &pictureFile = "") {
  auto p = TTrackPoint::CreateSymbol(kind, true, 0, 0xFFFF0000u, 5);
  p->SetName(name);
  p->SetPictureFile(pictureFile);
  return p;
}

// Slot 0 is "R0", slots 301 and 303 are "B" codes and 304 is "INS", while the others here take "T"
// and their number. 305 and -1 still get a code although AddPoint refuses both slots, so getting a
// code does not prove that a slot exists.
TEST(TrackPointManager, UnitCodes) {
  const std::pair<int, const char *> cases[] = {{0, "R0"},     {1, "T1"},    {300, "T300"}, {301, "B301"},
                                                {303, "B303"}, {304, "INS"}, {305, "T305"}, {-1, "T-1"}};
  for (auto [slot, code] : cases) EXPECT_EQ(UnitCode(slot), code) << slot;
}

// The 1000 points fill track 7 without any loss, and the thinning happens when one more arrives.
// Indexes 1, 3 up to 997 go, which is 499 points; 501 stay and the new one makes 502. The newest
// old point, index 999, is kept although its index is odd, so the track has no gap before the
// point just added.
TEST(TrackPointManager, ATrackAtItsLimitLosesEverySecondPoint) {
  TTrackPointManager m;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 1000; ++i) {
    auto p = At(500000 + i, 6200000);
    // The id is noted before the move, since p no longer holds the point after AddPoint.
    ids.push_back(p->Id());
    ASSERT_TRUE(m.AddPoint(TTrackPointManager::pkUnit, std::move(p), 7));
  }
  EXPECT_EQ(m.RemovalCount(TTrackPointManager::pkUnit), 0u);
  auto extra = At(0, 0);
  const uint64_t extraId = extra->Id();
  m.AddPoint(TTrackPointManager::pkUnit, std::move(extra), 7);
  const auto &track = m.GetUnitTrack(7);
  ASSERT_EQ(track.size(), 502u);
  std::vector<uint64_t> expected;
  // The even indexes 0 to 998 give 500 ids; the old last point and the new point follow, and
  // together they are the 502 counted above. Comparing whole lists also checks that thinning keeps
  // the order.
  for (int i = 0; i <= 998; i += 2) expected.push_back(ids[size_t(i)]);
  expected.push_back(ids[999]);
  expected.push_back(extraId);
  std::vector<uint64_t> got;
  for (const auto &p : track) got.push_back(p->Id());
  EXPECT_EQ(got, expected);
  // The count goes up by one for each thinning, not for each point removed: 499 points went and it
  // reads 1.
  EXPECT_EQ(m.RemovalCount(TTrackPointManager::pkUnit), 1u);
  EXPECT_EQ(track.front()->IDText(), "T7");

  // Three points at a limit of three: none can go, the track grows.
  TTrackPointManager small;
  // With indexes 0, 1 and 2 the only candidate for removal would be index 1, yet it stays. The
  // limit is therefore a point at which thinning is tried, not a hard maximum, and a very short
  // track may pass it.
  small.MaxShipPoints = 3;
  for (int i = 0; i < 4; ++i) small.AddPoint(TTrackPointManager::pkShip, At(i, i), 0);
  EXPECT_EQ(small.ShipTrack().size(), 4u);
  // No limit.
  small.MaxShipPoints = -1;
  // The four points already there stay, so ten more make 14.
  for (int i = 0; i < 10; ++i) small.AddPoint(TTrackPointManager::pkShip, At(i, i), 0);
  EXPECT_EQ(small.ShipTrack().size(), 14u);
}

TEST(TrackPointManager, PointsOutsideTheSlotsAreRefusedAndEventsFire) {
  TTrackPointManager m;
  std::vector<std::string> events;
  m.OnPointAdded = [&](TTrackPointManager *, int k) { events.push_back("added " + std::to_string(k)); };
  m.OnPointDeleted = [&](TTrackPointManager *, int k) { events.push_back("deleted " + std::to_string(k)); };
  // Valid unit slots end at 304, so 305 and -1 lie just outside either end. The third call has a
  // valid slot but a kind that does not exist. A refused point gives false and fires no event.
  EXPECT_FALSE(m.AddPoint(TTrackPointManager::pkUnit, At(1, 1), 305));
  EXPECT_FALSE(m.AddPoint(TTrackPointManager::pkUnit, At(1, 1), -1));
  EXPECT_FALSE(m.AddPoint(5, At(1, 1), 0));
  EXPECT_TRUE(events.empty());
  // The flag and the name are set before the point is added, so the point's ID label reads "ROV"
  // where it would otherwise carry the slot's code, as "T7" does in the thinning test.
  m.ShowUnitNames = true;
  m.SetUnitName("ROV", 3);
  m.AddPoint(TTrackPointManager::pkUnit, At(1, 1), 3);
  EXPECT_EQ(m.GetUnitTrack(3).back()->IDText(), "ROV");
  m.SetShipName("Vessel");
  m.AddPoint(TTrackPointManager::pkShip, At(1, 1), 0);
  EXPECT_EQ(m.ShipTrack().back()->NameText(), "Vessel");
  // For a marker the last argument is the number shown on its label, not a slot. The marker is
  // named "m", yet its NameText is "4".
  m.AddPoint(TTrackPointManager::pkMarker, Marker("m", 0), 4);
  EXPECT_EQ(m.GetMarker(0)->NameText(), "4");
  // A point the manager does not hold is ignored by DeletePoint. The event list below proves it,
  // since it has one "deleted 2" for two calls.
  TTrackPoint stranger;
  m.DeletePoint(TTrackPointManager::pkMarker, &stranger, 0);
  m.DeletePoint(TTrackPointManager::pkMarker, m.GetMarker(0), 0);
  // The events carry the kind of point, not its slot: 0 for the unit added to slot 3, 1 for the
  // ship and 2 for the marker.
  EXPECT_EQ(events, (std::vector<std::string>{"added 0", "added 1", "added 2", "deleted 2"}));
  EXPECT_EQ(m.GetMarker(0), nullptr);
}

// Row numbers start at 1 and skip targets that have a picture. The list holds picture target,
// "one", "range" and "two" at indexes 0 to 3, so "two" is in row 3. Row 0 means no row, both for a
// picture target and for a point that is not in the list. CountTargets goes by kind instead and
// counts both skRange markers.
TEST(TrackPointManager, MarkerRowsCountEverythingButPictureTargets) {
  TTrackPointManager m;
  m.AddPoint(TTrackPointManager::pkMarker, Marker("picture target", TTrackPoint::skRange, "/t.bmp"), 0);
  m.AddPoint(TTrackPointManager::pkMarker, Marker("one", TTrackPoint::skCircle), 1);
  m.AddPoint(TTrackPointManager::pkMarker, Marker("range", TTrackPoint::skRange), 0);
  m.AddPoint(TTrackPointManager::pkMarker, Marker("two", TTrackPoint::skSquare), 2);
  EXPECT_EQ(m.MarkerRowNumber(m.GetMarker(3)), 3);
  EXPECT_EQ(m.MarkerRowNumber(m.GetMarker(0)), 0);
  TTrackPoint other;
  EXPECT_EQ(m.MarkerRowNumber(&other), 0);
  EXPECT_EQ(m.CountTargets(), 2);
  // The index, unlike the row number, counts picture targets too and starts at 0, so -1 has to
  // stand for a point not found.
  EXPECT_EQ(m.IndexOfMarker(m.GetMarker(2)), 2);
  EXPECT_EQ(m.IndexOfMarker(&other), -1);
}

// The edited point is a separate object, so the stored one is looked up by name and position
// together. A point renamed before the update matches nothing and its text is not taken over.
TEST(TrackPointManager, UpdatePointFindsByNameAndPosition) {
  TTrackPointManager m;
  int changed = 0;
  m.OnPointChanged = [&](TTrackPointManager *, int) { ++changed; };
  m.AddPoint(TTrackPointManager::pkMarker, At(10, 20, "A"), 1);
  m.AddPoint(TTrackPointManager::pkMarker, At(30, 40, "B"), 2);
  auto edited = At(30, 40, "B");
  edited->SetTextLines({"found"});
  m.UpdatePoint(TTrackPointManager::pkMarker, *edited, 0);
  EXPECT_EQ(m.GetMarker(1)->TextLines(), std::vector<std::string>{"found"});
  auto renamed = At(30, 40, "C");
  renamed->SetTextLines({"lost"});
  m.UpdatePoint(TTrackPointManager::pkMarker, *renamed, 0);
  EXPECT_EQ(m.GetMarker(1)->TextLines(), std::vector<std::string>{"found"});
  // Both calls count, including the one that matched no marker. A handler of OnPointChanged must
  // not conclude from the event that a stored point was altered.
  EXPECT_EQ(changed, 2);
}

// The picture target and "near" share the place (100, 200), and the target was added first. The
// search still answers "near", so being first in the list does not decide it.
TEST(TrackPointManager, FindingPoints) {
  TTrackPointManager m;
  auto target = Marker("target", TTrackPoint::skRange, "/t.bmp");
  TENRec pos;
  pos.East = 100;
  pos.North = 200;
  target->SetGridPosition(pos);
  m.AddPoint(TTrackPointManager::pkMarker, std::move(target), 0);
  m.AddPoint(TTrackPointManager::pkMarker, At(100, 200, "near"), 1);
  TENRec probe;
  probe.East = 102;
  probe.North = 197;
  // The probe is 2 east and 3 south of the marker. Limits of 2 and 3 just reach it, while 1.9 to
  // the east does not. The two directions are tested separately, not as one distance.
  EXPECT_EQ(m.FindPointNear(TTrackPointManager::pkMarker, probe, 0, 2, 3)->Name(), "near") << "bounds included";
  EXPECT_EQ(m.FindPointNear(TTrackPointManager::pkMarker, probe, 0, 1.9, 3), nullptr);
  // An unknown kind gives null even with wide limits, so callers have to test the answer before
  // using it.
  EXPECT_EQ(m.FindPointNear(7, probe, 0, 10, 10), nullptr);
  EXPECT_EQ(m.FindPointByName(TTrackPointManager::pkMarker, "near", 0), m.GetMarker(1));
  // Names are compared with their case, so "Near" does not find "near".
  EXPECT_EQ(m.FindPointByName(TTrackPointManager::pkMarker, "Near", 0), nullptr);
  // The id is copied while the marker still exists, because ClearPoints destroys it. An id can be
  // kept past the life of its point and then simply finds nothing, which a kept pointer could not
  // do.
  const uint64_t id = m.GetMarker(1)->Id();
  EXPECT_EQ(m.FindPointById(TTrackPointManager::pkMarker, id, 0), m.GetMarker(1));
  m.ClearPoints(TTrackPointManager::pkMarker);
  EXPECT_EQ(m.FindPointById(TTrackPointManager::pkMarker, id, 0), nullptr);

  // A marker east of 0 degrees (zone 31) is found where it lies on a chart
  // of zone 30, by its place on that zone's grid; its own zone's figures
  // taken as zone 30's are 360 km off.
  auto east = std::make_unique<TTrackPoint>();
  east->SetName("east");
  east->SetEllipsoid(WorldwideEllipsoid);
  TENRec own;
  // Longitude 0.01 east lies just inside zone 31, which runs from 0 to 6 degrees east. The point
  // is stored with its own zone's figures, as the assertion on the zone makes sure.
  LatLongToUTM(own, TLLRec{57.1, 0.01, 0}, WorldwideEllipsoid);
  ASSERT_EQ(own.Zone, 31);
  east->SetGridPosition(own);
  m.AddPoint(TTrackPointManager::pkMarker, std::move(east), 0);
  TENRec onChart;
  LatLongToUTMInZone(onChart, TLLRec{57.1, 0.01, 0}, WorldwideEllipsoid, TUTMZoneRec{'V', 30});
  // Moved 2 m off the exact place, the probe is still within the limit of 3 m. This leaves room
  // for rounding in the projection and still fails if zones are mixed up.
  onChart.East += 2;
  const TTrackPoint *found = m.FindPointNear(TTrackPointManager::pkMarker, onChart, 0, 3, 3);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name(), "east");
  // The last probe takes the zone 31 figures unchanged and calls them zone 30. A plain comparison
  // of east and north would find the marker here, which is why null is the right answer.
  EXPECT_EQ(m.FindPointNear(TTrackPointManager::pkMarker, TENRec{own.East, own.North, 0, 'V', 30}, 0, 3, 3), nullptr);
}

// With the middle at 2.5, the red pixel (2, 0) is 0.5 left and 2.5 above it. A clockwise quarter
// turn makes that 2.5 right and 0.5 above, which is (5, 2). Turning about pixel 3 instead would
// give (6, 2), outside the picture.
TEST(TrackPointManager, RotateBitmapTurnsClockwise) {
  // The turn is about the picture's middle, between pixels 2 and 3 of six.
  QImage source(6, 6, QImage::Format_ARGB32_Premultiplied);
  source.fill(Qt::transparent);
  // Two colours side by side tell a turn from a mirror image: after the turn red must still come
  // before green in clockwise order.
  source.setPixel(2, 0, 0xFFFF0000u); // the top row's middle
  source.setPixel(3, 0, 0xFF00FF00u);
  QImage turned(6, 6, QImage::Format_ARGB32_Premultiplied);
  turned.fill(Qt::transparent);
  TTrackPointManager::RotateBitmap(source, turned, 90);
  EXPECT_EQ(turned.pixel(5, 2), 0xFFFF0000u);
  EXPECT_EQ(turned.pixel(5, 3), 0xFF00FF00u);
  EXPECT_EQ(turned.pixel(2, 0), 0u);
  TTrackPointManager::RotateBitmap(source, turned, 180);
  EXPECT_EQ(turned.pixel(3, 5), 0xFFFF0000u);
  EXPECT_EQ(turned.pixel(2, 5), 0xFF00FF00u);
}

// Pale unit colours (yellow, cyan) on a white chart: every shape has a dark
// edge round its colour, the fix's dot and its trail's alike.
TEST(TrackPointManager, UnitSymbolsHaveADarkEdge) {
  TTrackPointManager m;
  // The loops and probes below rely on this size: the picture is 9 by 9 pixels, with rows and
  // columns 0 to 8.
  m.SetUnitSymbolSize(9);
  for (uint8_t shape : {TTrackPointManager::msCircle, TTrackPointManager::msSquare, TTrackPointManager::msTriangle})
    for (TColor32 pale : {0xFFFFFF80u, 0xFF80FFFFu}) {
      m.SetUnitMarkerShape(shape, 1);
      m.SetUnitMarkerColour(pale, 1);
      m.SetUnitTrailColour(pale, 1);
      for (const QImage &symbol : {m.GetUnitSymbol(1), m.GetUnitTrailSymbol(1)}) {
        // Composed over white as the chart shows it.
        QImage onWhite(symbol.size(), QImage::Format_ARGB32);
        // Partly transparent edge pixels only get their visible lightness once they lie on a
        // background. White is the hardest case for pale colours.
        onWhite.fill(Qt::white);
        // The temporary painter is destroyed at the end of this statement, so painting has
        // finished before the pixels are read.
        QPainter(&onWhite).drawImage(0, 0, symbol);
        // Column 4 is the middle and row 6 lies below it, where a triangle is already wide enough
        // to show its fill. One probe therefore serves all three shapes.
        EXPECT_EQ(onWhite.pixel(4, 6), pale) << int(shape) << " fill";
        int dark = 0;
        for (int y = 0; y < 9; ++y)
          for (int x = 0; x < 9; ++x) dark += QColor(onWhite.pixel(x, y)).lightness() < 80;
        // Lightness runs from 0 to 255 and the pale fills lie far above 80, so the pixels counted
        // can only come from the edge. The bound is a minimum, since the number of edge pixels
        // differs from shape to shape.
        EXPECT_GE(dark, 8) << int(shape) << " " << std::hex << pale;
      }
    }
}

// The symbols are checked by probing single pixels. An arrow of 27 by 27 has its middle at (13,
// 13) and its tip near (13, 1) at heading 0, so a turn of 90 puts the tip at (25, 13) and one of
// 180 at (13, 25).
TEST(TrackPointManager, SymbolsOfUnitsAndShip) {
  TTrackPointManager m;
  m.SetUnitMarkerColour(0xFF0000FFu, 5);
  m.SetUnitTrailColour(0xFF00FF00u, 5);
  m.SetUnitSymbolSize(9);
  EXPECT_EQ(m.GetUnitSymbol(5).size(), QSize(9, 9));
  EXPECT_EQ(m.GetUnitSymbol(5).pixel(4, 4), 0xFF0000FFu);
  EXPECT_EQ(m.GetUnitTrailSymbol(5).pixel(4, 4), 0xFF00FF00u);
  // The arrow is three times the size; its trail symbol a circle.
  m.SetUnitMarkerShape(TTrackPointManager::msArrow, 5);
  EXPECT_EQ(m.GetUnitSymbol(5).size(), QSize(27, 27));
  EXPECT_EQ(m.GetUnitTrailSymbol(5).size(), QSize(9, 9));
  EXPECT_EQ(m.GetUnitTrailSymbol(5).pixel(4, 4), 0xFF00FF00u);
  // The vehicle's arrow turns with its heading (its tip leaves the top).
  m.VehicleSlot = 5;
  TKor100ID_Set units{};
  // Sets bit 5 of the first element, which stands for slot 5.
  units[0] = 1 << 5;
  TConGlobals g;
  // Makes g the current global state for the rest of the test. It is declared after g and so is
  // destroyed first, and the current state never refers to a destroyed object.
  TScopedCurrentGlobals current(&g);
  g.SetNavUnits(units);
  EXPECT_NE(qAlpha(m.GetUnitSymbol(5).pixel(13, 1)), 0);
  m.SetVehicleHeading(90);
  EXPECT_EQ(qAlpha(m.GetUnitSymbol(5).pixel(13, 1)), 0);
  EXPECT_NE(qAlpha(m.GetUnitSymbol(5).pixel(25, 13)), 0);
  // A heading that is no number is set to 0 where it is kept.
  m.SetVehicleHeading(std::nan(""));
  EXPECT_NE(qAlpha(m.GetUnitSymbol(5).pixel(13, 1)), 0);
  EXPECT_EQ(m.VehicleHeading(), 0);
  // The INS arrow (slot 304) follows the INS heading of the global state.
  m.SetUnitMarkerShape(TTrackPointManager::msArrow, kINSSlot);
  m.SetUnitMarkerColour(0xFF0000FFu, kINSSlot);
  TCompassRec ins;
  // The heading of 500 is neither drawn nor wrapped to 140. It becomes 0, the tip is at the top,
  // and RefreshINSMarker writes the 0 back to the global state.
  ins.Heading = 500;
  g.SetINSCompass(ins);
  m.RefreshINSMarker();
  EXPECT_NE(qAlpha(m.GetUnitSymbol(kINSSlot).pixel(13, 1)), 0);
  EXPECT_EQ(g.INSCompass().Heading, 0) << "a heading beyond a turn is reset in the global state";
  ins.Heading = 180;
  g.SetINSCompass(ins);
  m.RefreshINSMarker();
  EXPECT_NE(qAlpha(m.GetUnitSymbol(kINSSlot).pixel(13, 25)), 0);
  // While frozen, the refresh leaves the symbol alone. The new heading of 0 would bring the tip
  // back to the top, but it stays at the bottom where the heading of 180 put it.
  m.SetINSMarkerFrozen(true);
  ins.Heading = 0;
  g.SetINSCompass(ins);
  m.RefreshINSMarker();
  EXPECT_NE(qAlpha(m.GetUnitSymbol(kINSSlot).pixel(13, 25)), 0) << "a frozen INS symbol keeps its turn";
  // The ship outline: the picture turned, then stretched to its size.
  QImage outline(10, 10, QImage::Format_ARGB32_Premultiplied);
  outline.fill(Qt::transparent);
  // Only the top row is drawn, so the side on which the line appears tells the heading. Stretched
  // from 10 to 20 pixels it still touches the top edge at (10, 0), and at heading 90 it lies on
  // the right edge at (19, 10).
  for (int x = 0; x < 10; ++x) outline.setPixel(x, 0, 0xFFFFFFFFu);
  m.SetShipOutline(outline);
  m.SetShipOutlineSize(20);
  m.SetShipMarkerShape(TTrackPointManager::msShipOutline);
  EXPECT_EQ(m.GetShipSymbol().size(), QSize(20, 20));
  EXPECT_NE(qAlpha(m.GetShipSymbol().pixel(10, 0)), 0);
  m.SetShipHeading(90);
  EXPECT_NE(qAlpha(m.GetShipSymbol().pixel(19, 10)), 0);
  // The outline's size of 20 does not reach the trail symbol, which stays at 5 pixels.
  EXPECT_EQ(m.GetShipTrailSymbol().size(), QSize(5, 5)) << "the ship's trail is a circle of the ship size";
}

// --- Files ---

TEST(TrackPointManager, MarkersSavedByExtensionAndReadBack) {
  TTrackPointManager m;
  auto flag = Marker("Flag, north", TTrackPoint::skCircle);
  TENRec pos;
  pos.East = 500000;
  pos.North = 6200000;
  pos.Band = 'V';
  pos.Zone = 30;
  flag->SetGridPosition(pos);
  flag->SetTextLines({"a note"});
  m.AddPoint(TTrackPointManager::pkMarker, std::move(flag), 1);
  const std::string dir = TempDir();
  for (const char *name : {"/m.mrk", "/m.MRK"}) {
    ASSERT_EQ(m.SaveToFile(TTrackPointManager::pkMarker, dir + name, csUTM), "");
    EXPECT_EQ(ReadFile(dir + name), m.GetMarker(0)->FormatMarkerLine() + "\r\n");
  }
  ASSERT_EQ(m.SaveToFile(TTrackPointManager::pkMarker, dir + "/m.txt", csUTM), "");
  EXPECT_EQ(ReadFile(dir + "/m.txt"), m.GetMarker(0)->FormatContactLine() + "\r\n");
  TTrackPointManager back;
  // The file was written in zone 30 and is read for zone 30. Comparing the two formatted lines
  // covers each field a marker line carries.
  ASSERT_EQ(back.LoadFromFile(TTrackPointManager::pkMarker, dir + "/m.MRK", TUTMZoneRec{'V', 30}, 0, 9, csUTM), "");
  ASSERT_EQ(back.Markers().size(), 1u);
  EXPECT_EQ(back.GetMarker(0)->FormatMarkerLine(), m.GetMarker(0)->FormatMarkerLine());
  EXPECT_EQ(back.GetMarker(0)->Name(), "Flag, north");
  // Missing file: nothing; a folder that cannot be written: the error.
  EXPECT_EQ(back.LoadFromFile(TTrackPointManager::pkMarker, dir + "/none.mrk", TUTMZoneRec{'V', 30}, 0, 9, csUTM), "");
  EXPECT_NE(m.SaveToFile(TTrackPointManager::pkMarker, dir + "/no/such/folder/m.mrk", csUTM), "");
}

TEST(TrackPointManager, AMarkerLoadedWithASafetyZoneShowsItAtTheChartsScale) {
  TTrackPointManager m;
  const std::string file = TempDir() + "/zone.MRK";
  // A circle of 5 pixels with a 30 m zone; at 0.5 m a pixel the zone is
  // 120 pixels across.
  WriteFile(file, "wreck,30,500000,6200000,0,V,30,9,5,16/12/2026 00:26:12,0,B2FF0000,00FFFFFF,00000000,7,,note\r\n");
  ASSERT_EQ(m.LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'V', 30}, 0.5, 9, csUTM), "");
  ASSERT_EQ(m.Markers().size(), 1u);
  const TTrackPoint &wreck = *m.GetMarker(0);
  EXPECT_EQ(wreck.Index(), 30);
  // The line has no scale of its own; 0.5 comes from the load call, and the zone is drawn with it.
  EXPECT_EQ(wreck.Scale(), 0.5);
  QImage zone(140, 140, QImage::Format_ARGB32_Premultiplied);
  zone.fill(Qt::transparent);
  QPainter p(&zone);
  wreck.PaintSafetyZone(p, 70, 70);
  p.end();
  // 30 m at 0.5 m a pixel is a radius of 60, so the zone's top edge is at row 70 - 60 = 10. Row 12
  // lies inside it and row 7 outside.
  EXPECT_NE(qAlpha(zone.pixel(70, 12)), 0);
  EXPECT_EQ(qAlpha(zone.pixel(70, 7)), 0) << "60 pixels from the middle, no more";
}

TEST(TrackPointManager, ContactFilesBecomeNumberedMarkers) {
  // One ordinary marker and one target are there before the load. New points go behind them, at
  // indexes 2 and 3, and only the ordinary one counts for the numbering.
  TTrackPointManager m;
  m.AddPoint(TTrackPointManager::pkMarker, Marker("old", TTrackPoint::skCircle), 1);
  m.AddPoint(TTrackPointManager::pkMarker, Marker("target", TTrackPoint::skRange), 0);
  const std::string file = TempDir() + "/buoys.csv";
  // The blank line and the one with two fields are passed over without an error, so two buoys come
  // from four lines. The fourth field of the last line becomes that buoy's note.
  WriteFile(file, "Buoy 1,500000,6200000\r\n\r\nx,y\r\nBuoy 2,500010,6200010,note\r\n");
  ASSERT_EQ(m.LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'V', 30}, 2.5, 9, csUTM), "");
  ASSERT_EQ(m.Markers().size(), 4u);
  const TTrackPoint &buoy = *m.GetMarker(2);
  EXPECT_EQ(buoy.Name(), "Buoy 1");
  EXPECT_EQ(buoy.GridPos().East, 500000);
  EXPECT_EQ(buoy.GridPos().North, 6200000);
  // The file gives only east and north; the band comes from the zone passed to the load.
  EXPECT_EQ(buoy.GridPos().Band, 'V');
  EXPECT_TRUE(buoy.IsMarker());
  EXPECT_TRUE(buoy.ShowPosition());
  EXPECT_EQ(buoy.SymbolKind(), TTrackPoint::skCircle);
  EXPECT_EQ(buoy.Size(), 5);
  EXPECT_EQ(buoy.Colour(), 0xFFFF0000u);
  EXPECT_EQ(buoy.Scale(), 2.5);
  EXPECT_EQ(buoy.NameText(), "2") << "numbered after the one marker that is no target";
  EXPECT_EQ(m.GetMarker(3)->NameText(), "3");
  EXPECT_EQ(m.GetMarker(3)->TextLines(), std::vector<std::string>{"note"});
}

TEST(TrackPointManager, SonarWizExportsNeedTheirHeader) {
  TTrackPointManager m;
  const std::string file = TempDir() + "/contacts.csv";
  // A form A line of fewer than 39 fields: a point with its position only.
  WriteFile(file, "Name,x,Time,y,Lat,Lon,bTargetOnPortSide\r\nc1,x,,y,56.0,-3.5,1\r\n");
  ASSERT_EQ(m.LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'V', 30}, 0, 9, csUTM), "");
  ASSERT_EQ(m.Markers().size(), 1u);
  const TTrackPoint &p = *m.GetMarker(0);
  // The point gets a fixed name and not the "c1" of the line.
  EXPECT_EQ(p.Name(), "SonarWiz");
  TENRec expected;
  LatLongToUTM(expected, TLLRec{56.0, -3.5, 0}, WorldwideEllipsoid);
  // Latitude and longitude are converted to grid metres, although band and zone stay 0 as the
  // checks below show. Longitude -3.5 is west and falls in zone 30.
  EXPECT_NEAR(p.GridPos().East, expected.East, 1e-6);
  EXPECT_EQ(p.GridPos().Band, 0) << "eleven fields: no zone";
  EXPECT_EQ(p.GridPos().Zone, 0);
  EXPECT_FALSE(p.IsMarker());
}

// The colour of B contains "ZZ", which is no hex number. Reading stops there: B is not added, C is
// never reached although its line is good, and A remains. A non-empty answer can thus come with
// points already in the list.
TEST(TrackPointManager, ABadFieldEndsTheFileKeepingEarlierPoints) {
  TTrackPointManager m;
  const std::string file = TempDir() + "/bad.MRK";
  WriteFile(file, "A,0,1,2,3,U,30,9,5,,0,FFFF0000,0,0,1,\r\nB,0,1,2,3,U,30,9,5,,0,FFZZ0000,0,0,1,\r\n"
                  "C,0,1,2,3,U,30,9,5,,0,FFFF0000,0,0,1,\r\n");
  EXPECT_EQ(m.LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'V', 30}, 0, 9, csUTM), "No Hex-Number");
  ASSERT_EQ(m.Markers().size(), 1u);
  EXPECT_EQ(m.GetMarker(0)->Name(), "A");
}

// A marker file is outside input: sizes, zones and notes beyond what a chart
// shows are limited on reading (each becomes a picture of its size), lines
// too short for a marker are skipped, the rest of the file is read, and the
// answer says what was limited where.
TEST(TrackPointManager, AMarkerFileAskingForTooMuchIsLimitedAndReadOn) {
  TTrackPointManager m;
  const std::string file = TempDir() + "/limits.MRK";
  // Starts with a comma, so the date field before it is empty. The 0 that follows is the circle
  // kind and the 7 holds the flags.
  const std::string tail = ",0,FFFF0000,00FFFFFF,00000000,7,";
  std::string notes;
  for (int i = 0; i < 40; ++i) notes += ",note " + std::to_string(i);
  WriteFile(file, "big,0,500000,6200000,0,V,30,9,999999," + tail + "\r\n" +                   // 1
                      "ring,0,500000,6200000,0,V,30,9,999999,,3,80FF0000,0,0,7,,0,0,0,\r\n" + // 2
                      "zone,999999,500000,6200000,0,V,30,9,5," + tail + "\r\n" +              // 3
                      "long,0,500000,6200000,0,V,30,9,5," + tail + "," + std::string(200000, 'W') + notes +
                      "\r\n" +                                                 // 4
                      "\"Wreck,0,500010,6200010,0,V,30,9,5," + tail + "\r\n" + // 5
                      "x,1,2\r\n" +                                            // 6
                      "last,0,500020,6200020,0,V,30,9,12," + tail + "\r\n");   // 7
  EXPECT_EQ(m.LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'V', 30}, 1.5, 9, csUTM),
            "limits.MRK: marker sizes limited to 256 px (ranges to 20 km): 2 lines, first line 1; safety zones "
            "limited to 10 km: line 3; notes limited to 16 lines of 128 characters: line 4; lines of fewer than 5 "
            "fields skipped: line 6.");
  ASSERT_EQ(m.Markers().size(), 6u);
  const TTrackPoint &big = *m.GetMarker(0), &ring = *m.GetMarker(1), &zone = *m.GetMarker(2);
  const TTrackPoint &note = *m.GetMarker(3), &wreck = *m.GetMarker(4), &last = *m.GetMarker(5);
  EXPECT_EQ(big.Size(), 256);
  EXPECT_EQ(big.Symbol().size(), QSize(256, 256));
  EXPECT_EQ(ring.Size(), 20000);
  EXPECT_EQ(zone.Index(), 10000);
  // The line holds 41 notes, the long one and 40 short ones. The first is cut to 128 characters
  // and only 15 of the short ones follow, so "note 0" is the second.
  ASSERT_EQ(note.TextLines().size(), 16u);
  EXPECT_EQ(note.TextLines()[0], std::string(128, 'W'));
  EXPECT_EQ(note.TextLines()[1], "note 0");
  // The notes label stays a picture of a few lines of short text.
  EXPECT_LE(qint64(note.NotesLabel().sizeInBytes()), qint64(8) << 20);
  // A quote that never closes is part of the name, not a field that swallows
  // the line.
  EXPECT_EQ(wreck.Name(), "\"Wreck");
  EXPECT_EQ(wreck.GridPos().East, 500010);
  EXPECT_EQ(wreck.Size(), 5);
  EXPECT_EQ(last.Name(), "last");
  EXPECT_EQ(last.Size(), 12);
  // A file within every bound says nothing.
  TTrackPointManager plain;
  WriteFile(file, "last,0,500020,6200020,0,V,30,9,12," + tail + ",a note\r\n");
  EXPECT_EQ(plain.LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'V', 30}, 1.5, 9, csUTM), "");
}

// Pictures are files a marker file names: twenty markers naming one
// picture read it once and share its pixels, at most 1024 pixels a side
// (icons 256); a picture of more than 4096 x 4096 pixels is not decoded at
// all (a few kilobytes of PNG can ask for that), and the answer says so.
TEST(TrackPointManager, APictureManyMarkersNameIsReadOnceAndAHugeOneNotAtAll) {
  const std::string dir = TempDir();
  const std::string sonar = dir + "/sonar.png", icon = dir + "/icon.png", huge = dir + "/huge.png";
  QImage picture(1500, 300, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  ASSERT_TRUE(picture.save(QString::fromStdString(sonar)));
  ASSERT_TRUE(picture.save(QString::fromStdString(icon)));
  // 6000 x 6000 pixels in a few kilobytes.
  QImage mono(6000, 6000, QImage::Format_Mono);
  mono.fill(0);
  ASSERT_TRUE(mono.save(QString::fromStdString(huge)));
  std::string lines = "big,0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + huge + "\r\n";
  for (int i = 0; i < 20; ++i) {
    lines += "t" + std::to_string(i) + ",0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + sonar + "\r\n";
    lines += "s" + std::to_string(i) + ",0,500000,6200000,0,V,30,9,5,,4,FF000000,0,0,1," + icon + "\r\n";
  }
  const std::string file = dir + "/pictures.MRK";
  WriteFile(file, lines);
  TTrackPointManager m;
  EXPECT_EQ(m.LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'V', 30}, 1.5, 9, csUTM),
            "pictures.MRK: pictures scaled down (icons to 256 px, sonar pictures to 1024 px): 40 lines, first line 2; "
            "pictures of more than 4096 x 4096 pixels not read: line 1.");
  ASSERT_EQ(m.Markers().size(), 41u);
  // The marker itself is kept and only its picture is left out.
  EXPECT_TRUE(m.GetMarker(0)->Picture().isNull());
  const TTrackPoint &first = *m.GetMarker(1), &firstIcon = *m.GetMarker(2);
  // The longer side is brought to the limit and the other follows in proportion: 300 x 1024 / 1500
  // is 204.8, cut to 204. For the icon 300 x 256 / 1500 is 51.2, cut to 51.
  EXPECT_EQ(first.Picture().size(), QSize(1024, 204));
  EXPECT_EQ(firstIcon.Symbol().size(), QSize(256, 51));
  for (int i = 1; i < 41; i += 2) {
    // QImage copies share their pixels until one is changed, and equal cache keys mean the same
    // shared pixels. Equal sizes or colours would not show that the file was read only once.
    EXPECT_EQ(m.GetMarker(i)->Picture().cacheKey(), first.Picture().cacheKey()) << i;
    EXPECT_EQ(m.GetMarker(i + 1)->Symbol().cacheKey(), firstIcon.Symbol().cacheKey()) << i + 1;
  }
  // A picture changed on disk is read again.
  picture.fill(QColor(200, 10, 30));
  const QDateTime was = QFileInfo(QString::fromStdString(sonar)).lastModified();
  ASSERT_TRUE(picture.save(QString::fromStdString(sonar)));
  QFile touched(QString::fromStdString(sonar));
  ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
  // The file's time is moved on by ten seconds because two saves in quick succession may carry the
  // same time. Qt needs the file to be open before its time can be set.
  ASSERT_TRUE(touched.setFileTime(was.addSecs(10), QFileDevice::FileModificationTime));
  touched.close();
  // The whole picture has one colour, so scaling it down does not alter the pixel probed.
  EXPECT_EQ(m.Pictures().Read(sonar, TTrackPoint::kMaxReadPictureSide).Picture.pixel(5, 5), qRgb(200, 10, 30));
}

// Saving by kind writes the tracks of all units into one file in slot order, here 2 before 9, with
// nothing in a line to tell the unit. SaveUnitTrack writes a single slot. Whole numbers are
// written without decimals.
TEST(TrackPointManager, TrailFiles) {
  TTrackPointManager m;
  m.AddPoint(TTrackPointManager::pkUnit, At(500000.5, 6200000), 2);
  m.AddPoint(TTrackPointManager::pkUnit, At(500001, 6200001), 9);
  m.AddPoint(TTrackPointManager::pkShip, At(1, 2), 0);
  const std::string dir = TempDir();
  ASSERT_EQ(m.SaveToFile(TTrackPointManager::pkUnit, dir + "/units.trl", csUTM), "");
  EXPECT_EQ(ReadFile(dir + "/units.trl"), "500000.5,6200000,0\r\n500001,6200001,0\r\n");
  ASSERT_EQ(m.SaveUnitTrack(dir + "/t9.trl", 9), "");
  EXPECT_EQ(ReadFile(dir + "/t9.trl"), "500001,6200001,0\r\n");
  ASSERT_EQ(m.SaveToFile(TTrackPointManager::pkShip, dir + "/ship.trl", csUTM), "");
  EXPECT_EQ(ReadFile(dir + "/ship.trl"), "1,2,0\r\n");
}

} // namespace track_point_manager_test

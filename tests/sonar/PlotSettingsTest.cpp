// A plot's settings: defaults from an empty section, a round trip through
// the store (binary values byte for byte), the marker overlay file, the
// user markers and their pair lines, the pop-up table, and saving a
// target-sectoring single-beam plot.

#include "SonarTestSupport.h"
#include "TestSettings.h"

#include "core/globals/ConGlobals.h"
#include "core/widgets/Popup.h"
#include "sonar/detectors/SonarBellProcessor.h"
#include "sonar/plot/PlotSettings.h"
#include "sonar/plot/SonPlot.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace sonar_test;
using testing_support::TempDir;
using testing_support::TempSettings;

namespace {

// The path handed to the load and save calls and to the direct reads of the store below, so that a
// key checked by name is looked up where the plot put it.
constexpr const char *kSection = "Apps\\Sonar\\Sonar";

// A pop-up form that knows nothing but that it was made.
class BarePopup : public TfrmPopup {
public:
  BarePopup(QWidget *owner, QObject *data) : TfrmPopup(owner, data) {}
};

} // namespace

TEST(PlotSettings, AnEmptySectionGivesTheDefaults) {
  TempSettings s;
  PlotFixture<> f(300, 200);
  // Both setters move the plot away from its defaults first (7 rings, labels off). The 4 rings and
  // the labels expected below therefore have to come from LoadSettings; a load that skipped absent
  // keys would leave 7 and false.
  f.plot.SetNRangeRings(7);
  f.plot.SetRangeLabelsOn(false);
  f.plot.LoadSettings(&s.reg, kSection);
  EXPECT_EQ(f.plot.NRangeRings(), 4u);
  EXPECT_TRUE(f.plot.RangeRingsOn());
  EXPECT_TRUE(f.plot.RangeLabelsOn());
  EXPECT_TRUE(f.plot.RangeCrossOn());
  EXPECT_FALSE(f.plot.RangeGridOn());
  EXPECT_EQ(f.plot.DisplayMode(), dmCentre);
  EXPECT_EQ(f.plot.RadiusPercent(), 50);
  // With the default dmCentre the centre is half of each side of the 300 by 200 fixture.
  EXPECT_EQ(f.plot.Centre(), QPoint(150, 100));
  EXPECT_EQ(f.plot.ZoomSizePercent(), 25);
  EXPECT_EQ(f.plot.ZoomFactor(), 2);
  EXPECT_EQ(f.plot.SnailPoints(), 24);
  EXPECT_EQ(f.plot.USBLUnit(), -1);
  EXPECT_EQ(f.plot.CalMarker2Sel, 1);
  EXPECT_EQ(f.plot.TalmiraLeftLimit(), 2134);
  EXPECT_EQ(f.plot.TalmiraRightLimit(), 4266);
  EXPECT_TRUE(f.plot.ScrnCapPlotData);
  EXPECT_FALSE(f.plot.SonarBellOn());
  EXPECT_EQ(f.plot.BellProcessor().SelectedSet(), 0);
  EXPECT_EQ(f.plot.OverlayStyle(), 2);
  EXPECT_TRUE(f.plot.Popups().Enable[size_t(TPlotPopupKind::Cursor)]);
  EXPECT_FALSE(f.plot.Popups().Enable[size_t(TPlotPopupKind::SonarBell)]);
  // The flipped and inverted events come even when nothing changed.
  int flipped = 0;
  // Attached only after the first load, so the count covers the second load alone, which reads the
  // same empty section and changes no value.
  f.plot.OnTalmiraFlipped = [&](QObject *) { ++flipped; };
  f.plot.LoadSettings(&s.reg, kSection);
  EXPECT_EQ(flipped, 1);
}

TEST(PlotSettings, RoundTripThroughTheStore) {
  TempSettings s;
  {
    // The saving plot lives in its own scope and is gone before the loading plot is made, so the
    // two never exist side by side.
    PlotFixture<> f;
    TSonPlot &p = f.plot;
    p.SetNRangeRings(6);
    p.SetRangeGridOn(true);
    p.SetShipOn(true);
    p.SetShipLength(321);
    p.SetRotation(33.5f);
    p.SetZoomFactor(5);
    // The fractions used here and for the fixed position (.5 and .25) are exact in binary, which
    // is why they can be compared with EXPECT_EQ after the trip.
    p.SetAcoZoomPos(TDoublePoint{1.5, -2.25});
    p.SetSnailPoints(40);
    p.UseFixedGPS = true;
    p.FixedPosition = TLLRec{51.5, -3.25, 0};
    p.SetInstallationOffset(TPoint{120, -40});
    p.MarkerLatLon[7] = TLLRec{10, 20, 30};
    p.CalMarker1Sel = 3;
    p.SetSonarBellOn(true);
    // Set 1 is edited by index and then selected. Reading Current() after the load thus checks the
    // stored contents and the stored selection together.
    p.BellProcessor().Filter(1).TargetLength = 55;
    p.BellProcessor().SelectSet(1);
    p.MarkerManager().SetMarkerCentre(2, TDoublePoint{100, 50});
    p.MarkerManager().SetMarkerVisible(2, true);
    p.MarkerManager().SetMarkerCentre(3, TDoublePoint{-100, 25});
    p.MarkerManager().SetMarkerVisible(3, true);
    p.Popups().Enable[size_t(TPlotPopupKind::Velocity)] = true;
    p.Popups().Pos[size_t(TPlotPopupKind::Ship)] = QPoint(12, 34);
    p.SaveSettings(&s.reg, kSection);
  }
  // Binary values as stored.
  uint8_t bell[28];
  // Asserted, not just expected: after a short or failed read the array would hold uninitialised
  // bytes, and the checks on it would mean nothing. The key counts from 1, so "SonarBellConfig2"
  // holds Filter(1).
  ASSERT_EQ(s.reg.ReadBinary(kSection, "SonarBellConfig2", bell, sizeof bell), 28u);
  // 55 fits in one byte, so offset 8 alone shows where TargetLength lies in the 28-byte record.
  EXPECT_EQ(bell[8], 55);
  EXPECT_EQ(s.reg.ReadInteger(kSection, "SonarBellFilterMode", -1), 1);
  double latLon[24];
  // Eight positions of three doubles make 24 values, or 192 bytes. Entry 7 starts at 7 * 3 = 21,
  // so its 10 is at index 21 and its 30 at index 23.
  ASSERT_EQ(s.reg.ReadBinary(kSection, "MarkerLatLon", latLon, sizeof latLon), 192u);
  EXPECT_EQ(latLon[21], 10);
  EXPECT_EQ(latLon[23], 30);
  double pos[2];
  // Unlike the SonarBell keys, this one carries the marker's index unshifted: "MarkerPos2" holds
  // marker 2, as two doubles in 16 bytes.
  ASSERT_EQ(s.reg.ReadBinary(kSection, "MarkerPos2", pos, sizeof pos), 16u);
  EXPECT_EQ(pos[0], 100);
  EXPECT_FALSE(s.reg.ValueExists(kSection, "Origin"));
  EXPECT_FALSE(s.reg.ValueExists(kSection, "BlankXpdrPing"));
  // This value is kept under a single backslash, not under the plot's own section.
  EXPECT_TRUE(s.reg.ValueExists("\\", "ScrnCapRotateSonar"));
  EXPECT_FALSE(s.reg.ValueExists("\\", "ScrnCapSonarOnly"));

  PlotFixture<> f;
  TSonPlot &p = f.plot;
  p.LoadSettings(&s.reg, kSection);
  EXPECT_EQ(p.NRangeRings(), 6u);
  EXPECT_TRUE(p.RangeGridOn());
  EXPECT_TRUE(p.ShipOn());
  EXPECT_EQ(p.ShipLength(), 321);
  EXPECT_FLOAT_EQ(p.Rotation(), 33.5f);
  EXPECT_EQ(p.ZoomFactor(), 5);
  EXPECT_EQ(p.AcoZoomPos(), (TDoublePoint{1.5, -2.25}));
  EXPECT_EQ(p.SnailPoints(), 40);
  EXPECT_TRUE(p.UseFixedGPS);
  EXPECT_EQ(p.FixedPosition, (TLLRec{51.5, -3.25, 0}));
  EXPECT_EQ(p.InstallationOffset(), (TPoint{120, -40}));
  EXPECT_EQ(p.MarkerLatLon[7], (TLLRec{10, 20, 30}));
  EXPECT_EQ(p.CalMarker1Sel, 3);
  EXPECT_TRUE(p.SonarBellOn());
  EXPECT_EQ(p.BellProcessor().SelectedSet(), 1);
  EXPECT_EQ(p.BellProcessor().Current().TargetLength, 55);
  EXPECT_EQ(p.BellProcessor().CurrentMarker, -1);
  EXPECT_TRUE(p.Popups().Enable[size_t(TPlotPopupKind::Velocity)]);
  EXPECT_EQ(p.Popups().Pos[size_t(TPlotPopupKind::Ship)], QPoint(12, 34));
  // Markers C and D, and the line of their pair between them.
  const TMarkerManager &m = p.MarkerManager();
  EXPECT_TRUE(m.GetMarkerVisible(2));
  EXPECT_EQ(m.GetMarkerCentre(3), (TDoublePoint{-100, 25}));
  // Markers 2 and 3 are the second pair, so their line is kPairLines + 1.
  EXPECT_TRUE(m.GetMarkerVisible(TSonPlot::kPairLines + 1));
  // A pair line uses its two fields as end points: the centre holds marker 2's position and the
  // size holds marker 3's position, not an extent.
  EXPECT_EQ(m.GetMarkerCentre(TSonPlot::kPairLines + 1), (TDoublePoint{100, 50}));
  EXPECT_EQ(m.GetMarkerSize(TSonPlot::kPairLines + 1), (TDoublePoint{-100, 25}));
  // Markers 0 and 1 were not shown, so the line of the first pair stays hidden.
  EXPECT_FALSE(m.GetMarkerVisible(TSonPlot::kPairLines));
  // The fixed position is published at load.
  EXPECT_EQ(CurrentGlobals->SonarPlots()[305].Position, (TLLRec{51.5, -3.25, 0}));
}

TEST(PlotSettings, OverlayFileLines) {
  struct Case {
    const char *line;
    bool marker;
    TOverlayFileMarker want;
  };
  // Fields run shape, centre, half size, pen width, pixel-sized flag, centre-mark flag. Shape
  // names match in either case and blanks around fields are dropped. What is missing or unreadable
  // takes a default: "Cross" alone gets centre 0,0, half size 0,0, pen width 1 and both flags
  // false, and the "x" in the Line case also gives pen width 1 while the flags after it are still
  // read. An unknown shape such as Hexagon rejects the line.
  const Case cases[] = {
      {"; a comment", false, {}},
      {"", false, {}},
      {"   ", false, {}},
      {"Hexagon, 1, 2", false, {}},
      {"circle, 10, 20, 5, 5, 2, T, F", true, {2, {10, 20}, {5, 5}, 2, true, false}},
      {"  DBLTRIANGLE,-1.5,2.5  ", true, {7, {-1.5, 2.5}, {0, 0}, 1, false, false}},
      {"Line, 1, 2, 3, 4, x, f, true", true, {9, {1, 2}, {3, 4}, 1, false, true}},
      {"Cross", true, {0, {0, 0}, {0, 0}, 1, false, false}},
  };
  for (const Case &c : cases) {
    // Made anew for each line, so no field can carry over from the line before.
    TOverlayFileMarker got;
    ASSERT_EQ(ParseOverlayFileLine(c.line, got), c.marker) << c.line;
    if (!c.marker) continue;
    EXPECT_EQ(got.Shape, c.want.Shape) << c.line;
    EXPECT_EQ(got.Centre, c.want.Centre) << c.line;
    EXPECT_EQ(got.HalfSize, c.want.HalfSize) << c.line;
    EXPECT_DOUBLE_EQ(got.PenWidth, c.want.PenWidth) << c.line;
    EXPECT_EQ(got.PixelSized, c.want.PixelSized) << c.line;
    EXPECT_EQ(got.CentreMark, c.want.CentreMark) << c.line;
  }

  // Read with the settings: markers from 13 up, shown with "OverlayFileOn".
  TempSettings s;
  const std::string file = TempDir() + "/overlay.txt";
  {
    // The inner scope closes the stream, which flushes the file before LoadSettings reads it.
    std::ofstream out(file);
    out << "; harbour marks\n\ncircle, 10, 20, 5, 5, 2, T, F\nSquare, 1, 1\nCross, -30, 40\n";
  }
  s.reg.WriteString(kSection, "OverlayFile", file);
  s.reg.WriteBool(kSection, "OverlayFileOn", true);
  PlotFixture<> f;
  f.plot.LoadSettings(&s.reg, kSection);
  const TMarkerManager &m = f.plot.MarkerManager();
  EXPECT_EQ(f.plot.LastOverlayFileMarker(), 14);
  // Asserted because the marker is dereferenced for its pen width below.
  ASSERT_NE(m.Marker(13), nullptr);
  EXPECT_EQ(m.GetMarkerType(13), 2);
  EXPECT_EQ(m.GetMarkerCentre(13), (TDoublePoint{10, 20}));
  EXPECT_TRUE(m.GetMarkerPixelSized(13));
  EXPECT_FALSE(m.GetMarkerCentreMark(13));
  EXPECT_EQ(m.Marker(13)->PenWidth, 2);
  EXPECT_TRUE(m.GetMarkerVisible(14));
  // The overlay marker comes after them.
  EXPECT_EQ(f.plot.OverlayMarker(), 15);
  f.plot.SetOverlayFileOn(false);
  EXPECT_FALSE(m.GetMarkerVisible(13));
  EXPECT_FALSE(m.GetMarkerVisible(14));
}

TEST(PlotSettings, SavingASingleBeamPlotEndsTargetSectoring) {
  TempSettings s;
  PlotFixture<> f;
  f.plot.SetTargetSectoring(true);
  f.plot.SaveSettings(&s.reg, kSection);
  // Saving changes the live plot too, not just the value written.
  EXPECT_FALSE(f.plot.TargetSectoring());
  EXPECT_TRUE(s.reg.ValueExists(kSection, "TargetSectoring"));
  // The fallback is true, so false can only come from the store.
  EXPECT_FALSE(s.reg.ReadBool(kSection, "TargetSectoring", true));
  // A replay plot saves nothing.
  TempSettings r;
  f.plot.SetReplayPlot(true);
  // Saved to a second store, since the first already holds the keys of the earlier save.
  f.plot.SaveSettings(&r.reg, kSection);
  EXPECT_FALSE(r.reg.ValueExists(kSection, "NRings"));
}

TEST(PlotSettings, PopupTable) {
  TempSettings s;
  PlotFixture<> f;
  TPlotPopups &pops = f.plot.Popups();
  std::vector<TPlotPopupKind> made;
  // The QPointer is local and null at each call, so a call here makes a new form; any reuse must
  // come from the table. It does not own the form, which outlives the lambda's return.
  pops.Factory = [&](TPlotPopupKind kind, TSonPlot &plot, QWidget *owner, QPoint *pos) -> TfrmPopup * {
    made.push_back(kind);
    QPointer<BarePopup> form;
    return TfrmPopup::ShowPopup(&plot, owner, pos, form);
  };
  pops.Show(TPlotPopupKind::Cursor, true);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(pops.Visible(TPlotPopupKind::Cursor));
  EXPECT_EQ(pops.Form(TPlotPopupKind::Cursor)->parentWidget(), &f.plot);
  pops.Show(TPlotPopupKind::Cursor, true); // shown already: nothing more
  EXPECT_EQ(made.size(), 1u);
  // The plot's Display and the acoustic zoom's Display hold one form.
  pops.Show(TPlotPopupKind::Display, true);
  pops.Show(TPlotPopupKind::AcoZoomDisplay, true);
  // Two and not three: the second kind found the form made for the first, so the factory was not
  // called again.
  EXPECT_EQ(made.size(), 2u);
  EXPECT_TRUE(pops.Visible(TPlotPopupKind::AcoZoomDisplay));
  f.plot.SaveSettings(&s.reg, kSection);
  // Each fallback is the opposite of what is expected, so a key that was not written fails the
  // check.
  EXPECT_TRUE(s.reg.ReadBool(kSection, "CursorFormVisible", false));
  EXPECT_TRUE(s.reg.ReadBool(kSection, "DisplayFormVisible", false));
  EXPECT_TRUE(s.reg.ReadBool(kSection, "AcoZoomDisplayFormVisible", false));
  EXPECT_FALSE(s.reg.ReadBool(kSection, "ShipFormVisible", true));
  // A released form goes when control returns to the event loop.
  pops.Toggle(TPlotPopupKind::Cursor);
  // No event loop runs in the test, so the deferred deletion has to be delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(pops.Visible(TPlotPopupKind::Cursor));
  // The stored visibility brings back what was shown, in the table's order.
  PlotFixture<> g;
  made.clear();
  // The copied lambda still refers to the same `made`, which was cleared so that it lists g's
  // forms alone.
  g.plot.Popups().Factory = pops.Factory;
  g.plot.LoadFormVisibility(&s.reg, kSection);
  // The save came before the Cursor toggle, so Cursor is still stored as visible. AcoZoomDisplay
  // is stored as visible too but adds no entry, as it shares the Display form.
  EXPECT_EQ(made, (std::vector<TPlotPopupKind>{TPlotPopupKind::Cursor, TPlotPopupKind::Display}));
  // The Installation toggle keeps the georeferencing flag first.
  g.plot.ToggleInstallationForm(false);
  EXPECT_FALSE(g.plot.MarkerGeorefAllowed);
  EXPECT_TRUE(g.plot.Popups().Visible(TPlotPopupKind::Installation));
}

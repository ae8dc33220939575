// The marker-pair popups on the plot and on the overlay: drop and clear,
// the six read-outs and their formats, and the read-outs following a
// marker dragged with the mouse.
#include "sonar/popups/PopupSonarMarkers.h"

#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarTestSupport.h"
#include "core/widgets/Panel.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/popups/PlotPopupFactory.h"

#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace popup_test;
using testing_support::LayoutFaults;

namespace {

struct MarkerPopups : ::testing::Test {
  sonar_test::PlotFixture<> fx;
  TSonPlot &plot = fx.plot;
  MarkerPopups() {
    plot.Popups().Factory = MakePlotPopup;
    plot.show();
  }
  TfrmPopupSonarMarkers *Open(TPlotPopupKind kind) {
    plot.Popups().Show(kind, true);
    return qobject_cast<TfrmPopupSonarMarkers *>(plot.Popups().Form(kind));
  }
  static std::string Caption(TPanel *p) { return p->GetCaption().toStdString(); }
  // The middle of the control, where a marker is dropped.
  QPoint Middle() const { return QPoint(plot.width() / 2, plot.height() / 2); }
  TDoublePoint MiddleUnits() const { return PixelToMetres(Middle(), plot.Centre(), true, plot.Scale()); }
};

} // namespace

TEST_F(MarkerPopups, EachPairHasItsMarkersCaptionAndHints) {
  struct Case {
    TPlotPopupKind kind;
    const char *caption;
    int a, b, line;
    const char *delta;
  } cases[] = {
      {TPlotPopupKind::MarkersAB, "Markers A-B", 0, 1, 8, "Range Form A To B"},
      {TPlotPopupKind::MarkersCD, "Markers C-D", 2, 3, 9, "Range Form C To D"},
      {TPlotPopupKind::MarkersEF, "Markers E-F", 4, 5, 10, "Range Form E To F"},
      {TPlotPopupKind::MarkersGH, "Markers G-H", 6, 7, 11, "Range Form G To H"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caption);
    TfrmPopupSonarMarkers *p = Open(c.kind);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Caption().toStdString(), c.caption);
    EXPECT_EQ(p->MarkerA(), c.a);
    EXPECT_EQ(p->MarkerB(), c.b);
    EXPECT_EQ(p->PairLine(), c.line);
    EXPECT_FALSE(p->OverlayMode());
    EXPECT_EQ(p->panDeltaRange->toolTip().toStdString(), c.delta);
    EXPECT_EQ(LayoutFaults(p), std::vector<std::string>{});
    // Each glyph is drawn in red and differs from its partner's.
    const QImage g1 = MarkerGlyph(c.a / 2, false, 20, 20), g2 = MarkerGlyph(c.a / 2, true, 20, 20);
    EXPECT_NE(g1, g2);
    bool red = false;
    for (int y = 0; y < 20 && !red; ++y)
      for (int x = 0; x < 20 && !red; ++x) red = g1.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_TRUE(red);
  }
}

// Dropping places a marker at the middle of the control (the plot centre
// while centred); the read-outs follow; clearing hides the marker and the
// pair line while the other keeps its read-out.
TEST_F(MarkerPopups, DropAndClearWithReadouts) {
  plot.SetRange(500); // 50 m: two decimals
  TfrmPopupSonarMarkers *p = Open(TPlotPopupKind::MarkersCD);
  ASSERT_NE(p, nullptr);
  TMarkerManager &m = plot.MarkerManager();
  EXPECT_EQ(Caption(p->panMarker1Range), "n/a");
  // B alone: the pair line stays hidden.
  Click(p->sbMarker2);
  EXPECT_TRUE(m.GetMarkerVisible(3));
  EXPECT_FALSE(m.GetMarkerVisible(9));
  EXPECT_EQ(m.GetMarkerCentre(3), MiddleUnits());
  EXPECT_EQ(m.GetMarkerSize(9), MiddleUnits()) << "the line's end";
  EXPECT_EQ(Caption(p->panDeltaRange), "n/a");
  Click(p->sbMarker1);
  EXPECT_TRUE(m.GetMarkerVisible(2));
  EXPECT_TRUE(m.GetMarkerVisible(9));
  EXPECT_EQ(m.GetMarkerCentre(9), MiddleUnits()) << "the line's start";
  EXPECT_EQ(Caption(p->panDeltaRange), "0.00");
  // Move A to the centre and B 30 m east of it (as drags would).
  m.SetMarkerCentre(2, TDoublePoint{0, 0});
  m.SetMarkerCentre(3, TDoublePoint{300, 0});
  p->UpdateReadouts();
  EXPECT_EQ(Caption(p->panMarker1Range), "0.00");
  EXPECT_EQ(Caption(p->panMarker2Range), "30.00");
  EXPECT_EQ(Caption(p->panMarker2Bearing), "90.0\u00B0");
  EXPECT_EQ(Caption(p->panDeltaRange), "30.00");
  EXPECT_EQ(Caption(p->panDeltaBearing), "90.0\u00B0");
  // Clearing A: its panels and the delta go to "n/a", B keeps its read-out.
  Click(p->sbMarker1);
  EXPECT_FALSE(m.GetMarkerVisible(2));
  EXPECT_FALSE(m.GetMarkerVisible(9));
  EXPECT_EQ(m.GetMarkerCentre(2), (TDoublePoint{0, 0}));
  EXPECT_EQ(m.GetMarkerCentre(9), (TDoublePoint{0, 0}));
  EXPECT_EQ(Caption(p->panMarker1Range), "n/a");
  EXPECT_EQ(Caption(p->panMarker1Bearing), "n/a");
  EXPECT_EQ(Caption(p->panDeltaBearing), "n/a");
  EXPECT_EQ(Caption(p->panMarker2Range), "30.00");
  // Close releases the popup; the markers outlive it.
  Click(p->btnOK);
  RunDeferredDeletes();
  EXPECT_FALSE(plot.Popups().Visible(TPlotPopupKind::MarkersCD));
  EXPECT_TRUE(m.GetMarkerVisible(3));
}

TEST_F(MarkerPopups, RangeFormatFollowsThePlotRange) {
  plot.MarkerManager().SetMarkerCentre(0, TDoublePoint{0, 40});
  plot.MarkerManager().SetMarkerVisible(0, true);
  TfrmPopupSonarMarkers *p = Open(TPlotPopupKind::MarkersAB);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->sbMarker1->isChecked());
  EXPECT_FALSE(p->sbMarker2->isChecked());
  struct Case {
    int range;
    const char *text;
  } cases[] = {{80, "4.000"}, {500, "4.00"}, {999, "4.00"}, {1000, "4.0"}, {1500, "4.0"}};
  for (const Case &c : cases) {
    plot.SetRange(c.range);
    p->UpdateReadouts();
    EXPECT_EQ(Caption(p->panMarker1Range), c.text) << c.range;
  }
}

// Dragging marker D on the plot updates the open C-D popup at once.
TEST_F(MarkerPopups, DraggedMarkerUpdatesTheReadouts) {
  plot.SetRange(100);
  TfrmPopupSonarMarkers *p = Open(TPlotPopupKind::MarkersCD);
  ASSERT_NE(p, nullptr);
  Click(p->sbMarker2); // D at the middle
  const QPoint c = Middle();
  QTest::mousePress(&plot, Qt::LeftButton, {}, c);
  ASSERT_EQ(plot.MovingMarker(), 3);
  const int up = 40;
  QTest::mouseMove(&plot, c + QPoint(0, -up));
  const TDoublePoint at = PixelToMetres(c + QPoint(0, -up), plot.Centre(), true, plot.Scale());
  const TPolarRec expected = CartesianToPolar(at.X, at.Y);
  EXPECT_NEAR(p->panMarker2Range->GetCaption().toDouble(), expected.Range / 10, 0.01);
  EXPECT_EQ(plot.MarkerManager().GetMarkerCentre(3), at);
  QTest::mouseRelease(&plot, Qt::LeftButton, {}, c + QPoint(0, -up));
}

// With the overlay display shown, the popup works on the overlay's pairs.
TEST_F(MarkerPopups, OverlayModeUsesTheOverlayPairs) {
  TSonarPlotterOverlay overlay(&plot);
  overlay.setGeometry(plot.rect());
  plot.SetPlotterOverlay(&overlay);
  overlay.show();
  overlay.SetPlotRange(500);
  TfrmPopupSonarMarkers *p = Open(TPlotPopupKind::MarkersEF);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->OverlayMode());
  Click(p->sbMarker2);
  TMarkerInfo *first = overlay.OverlayMarkers().Pair(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->PairNext, nullptr);
  EXPECT_TRUE(first->PairNext->Shown);
  EXPECT_FALSE(first->Shown);
  EXPECT_EQ(first->PairNext->PixelPos, (TSinglePoint{float(plot.width() / 2), float(plot.height() / 2)}));
  EXPECT_TRUE(overlay.LayerDirty(6) || overlay.LayerDraws(6) > 0);
  EXPECT_FALSE(plot.MarkerManager().GetMarkerVisible(5)) << "the plot's markers are left alone";
  // The overlay's own toggle opens the pair's popup on the overlay.
  overlay.ToggleMarkerPopup(1);
  EXPECT_TRUE(overlay.IsMarkerPopupVisible(1));
  auto *own = qobject_cast<TfrmPopupSonarMarkers *>(overlay.MarkerPopup(1));
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->OverlayMode());
  EXPECT_EQ(own->MarkerA(), 2);
  // A marker dragged on the overlay updates the shown popups at once.
  Click(own->sbMarker1);
  TMarkerInfo *c = overlay.OverlayMarkers().Pair(1);
  ASSERT_TRUE(c && c->Shown);
  const QPoint middle(plot.width() / 2, plot.height() / 2);
  // The overlay's marker geometry as its layout gives it over a plot.
  TMarkerManagerV2 &list = overlay.OverlayMarkers();
  list.PlotOrigin = middle;
  list.PlotScale = plot.Scale();
  for (int i = 0; i < list.PairCount(); ++i) {
    list.Pair(i)->PixelPos = list.Pair(i)->PairNext->PixelPos = TSinglePoint{-100, -100};
    list.Pair(i)->PixelSize = list.Pair(i)->PairNext->PixelSize = TSinglePoint{30, 30};
  }
  list.SetPixelPos(*c, TSinglePoint{float(middle.x()), float(middle.y())});
  QTest::mousePress(&overlay, Qt::LeftButton, {}, middle);
  QTest::mouseMove(&overlay, middle + QPoint(20, 0));
  EXPECT_EQ(c->PixelPos, (TSinglePoint{float(middle.x() + 20), float(middle.y())}));
  EXPECT_NE(Caption(own->panMarker1Range), "n/a");
  EXPECT_NEAR(own->panMarker1Range->GetCaption().toDouble(), CartesianToPolar(c->PlotPos.X, c->PlotPos.Y).Range / 10,
              0.01);
  EXPECT_EQ(Caption(own->panMarker1Bearing), "90.0\u00B0");
  QTest::mouseRelease(&overlay, Qt::LeftButton, {}, middle + QPoint(20, 0));
  overlay.ToggleMarkerPopup(1);
  RunDeferredDeletes();
  EXPECT_FALSE(overlay.IsMarkerPopupVisible(1));
  plot.Popups().FreeAll();
  plot.SetPlotterOverlay(nullptr);
}

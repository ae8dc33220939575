// The profiler plot's display popups (Cursor, Position, Markers, Zoom Setup,
// Display) opened through the window's maker, as the plot opens them: each
// control's value reaches the plot and comes back, values outside an
// edit's limits are refused whole, filling the controls writes nothing,
// "Close" frees the popup and the plot keeps where it was.
#include "instruments/profiler/PopupProfilerCursor.h"
#include "instruments/profiler/PopupProfilerDisplay.h"
#include "instruments/profiler/PopupProfilerMaker.h"
#include "instruments/profiler/PopupProfilerMarkers.h"
#include "instruments/profiler/PopupProfilerMeanAltitude.h"
#include "instruments/profiler/PopupProfilerPosition.h"
#include "tests/instruments/ProfilerWindowRig.h"

#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "sonar/plot/MarkerManager.h"
#include "tests/sonar/PopupTestSupport.h"
#include "tests/support/LayoutCheck.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace popup_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;

namespace {

// Every move of a head on the plot counted.
struct PrfDisplayPopups : prf_test::PrfPlotPopupRig {
  // A test clears this after placing heads itself, so that what is counted afterwards comes from
  // the popup.
  int headMoves = 0;

  PrfDisplayPopups() {
    plot->OnHeadPos = [this](TBasicPrfPlot *, TPlotHeads) { ++headMoves; };
  }
};

} // namespace

TEST_F(PrfDisplayPopups, CursorShowsThePlotsCursorTextsAsItMoves) {
  auto *popup = Open<TfrmPopupProfilerCursor>(TPrfPlotPopup::Cursor);
  ASSERT_NE(popup, nullptr);
  // Moved after the popup opened, so the panels must follow the plot and not just be filled once.
  plot->SetCursorPixel(700, 200);
  std::string x, y;
  plot->GetCursorTexts(x, y);
  EXPECT_EQ(popup->panX->GetCaption().toStdString(), x);
  EXPECT_EQ(popup->panY->GetCaption().toStdString(), y);
  // Makes sure the cursor really moved; two readouts still at zero would agree as well.
  EXPECT_NE(x, "0.000");
  EXPECT_EQ(LayoutFaults(popup), Faults{});
  SavedGrab(popup, "prf_cursor");
}

TEST_F(PrfDisplayPopups, PositionEditsReachTheHeadAndComeBack) {
  // Four distinct values, so that a mixed-up field shows. The last, 77, is not edited in this test
  // and must come through each entry unchanged.
  plot->SetHeadPosition(1, TPrfHeadPos{1234, -560, 12.5, 77});
  headMoves = 0;
  auto *popup = Open<TfrmPopupProfilerPosition>(TPrfPlotPopup::Position);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(headMoves, 0) << "filling the controls writes nothing";
  // Choosing the row loads that head's values into the edits, in metres for the centre (1234 mm is
  // 1.234). This must not count as a move either.
  popup->lbHead->setCurrentRow(1);
  EXPECT_DOUBLE_EQ(popup->seHeadCentreX->value(), 1.234);
  EXPECT_DOUBLE_EQ(popup->seHeadCentreY->value(), -0.56);
  EXPECT_DOUBLE_EQ(popup->seHeadRotation->value(), 12.5);
  EXPECT_EQ(headMoves, 0);

  // Each case starts from what the one before left, and the whole position is compared, so an edit
  // that disturbs a neighbouring field fails. Typing -180 gives 180 and the reverse, but 181 is
  // refused, not wrapped to -179.
  struct Case {
    TFloatSpinEdit *edit;
    const char *typed;
    TPrfHeadPos want;
  } cases[] = {
      {popup->seHeadCentreX, "7.5", {7500, -560, 12.5, 77}},
      {popup->seHeadCentreY, "-0.0625", {7500, -62, 12.5, 77}}, // whole millimetres, halves to even
      {popup->seHeadRotation, "-180", {7500, -62, 180, 77}},    // the edit wraps
      {popup->seHeadRotation, "90", {7500, -62, 90, 77}},
      {popup->seHeadRotation, "180", {7500, -62, -180, 77}},
      {popup->seHeadCentreX, "250", {7500, -62, -180, 77}}, // beyond the limits: refused
      {popup->seHeadRotation, "181", {7500, -62, -180, 77}},
  };
  for (const Case &c : cases) {
    EnterInto(c.edit, c.typed);
    EXPECT_EQ(plot->GetHeadPosition(1), c.want) << c.edit->objectName().toStdString() << " " << c.typed;
  }

  // The display centre is taken as typed, without the factor of 1000 between the head centre's
  // metres and millimetres.
  EnterInto(popup->seDispCentreX, "10");
  EnterInto(popup->seDispCentreY, "-20");
  EXPECT_EQ(plot->PlotCentre(), QPoint(10, -20));
  // Beyond the limit: the -20 typed before stays.
  EnterInto(popup->seDispCentreY, "201");
  EXPECT_EQ(plot->PlotCentre(), QPoint(10, -20));

  // Clicked 6 pixels from the left edge at mid height, towards the box itself and not the middle
  // of the widget. The head it shows or hides is the chosen row, 1.
  QTest::mouseClick(popup->chkHeadVisible, Qt::LeftButton, {}, QPoint(6, popup->chkHeadVisible->height() / 2));
  EXPECT_EQ(plot->GetHeadVisible(1), popup->chkHeadVisible->isChecked());
}

TEST_F(PrfDisplayPopups, PositionSetsTheHeadByMouseOnlyWhileTheButtonIsHeld) {
  auto *popup = Open<TfrmPopupProfilerPosition>(TPrfPlotPopup::Position);
  ASSERT_NE(popup, nullptr);
  popup->sbHeadCentre->click();
  // The mode follows the pressed button: 2 places the head, 1 the display centre, 0 neither.
  EXPECT_EQ(popup->MouseMode(), 2);
  EXPECT_EQ(plot->cursor().shape(), Qt::SizeAllCursor);
  const TPrfHeadPos before = plot->GetHeadPosition(0);
  // A move carrying no pressed button: even in head mode it must leave the head alone.
  QMouseEvent move(QEvent::MouseMove, QPointF(300, 300), QPointF(300, 300), Qt::NoButton, Qt::NoButton, {});
  QApplication::sendEvent(plot, &move);
  EXPECT_EQ(plot->GetHeadPosition(0), before) << "no button held";
  QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(300, 300));
  // Built by hand so that it carries the held left button, which is what makes the move a drag. No
  // row was chosen in the list, so it is head 0 that moves.
  QMouseEvent drag(QEvent::MouseMove, QPointF(320, 310), QPointF(320, 310), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(plot, &drag);
  QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(320, 310));
  // The expected place is read from the plot's own cursor at the point of release and rounded to
  // whole millimetres, so the test needs no knowledge of the plot's scale.
  const TDoublePoint at = plot->CursorPosition();
  EXPECT_EQ(plot->GetHeadPosition(0).X, int32_t(std::lround(at.X)));
  EXPECT_EQ(plot->GetHeadPosition(0).Y, int32_t(std::lround(at.Y)));
  EXPECT_DOUBLE_EQ(popup->seHeadCentreX->value(), plot->GetHeadPosition(0).X / 1000.0);

  // The two buttons exclude each other: pressing this one releases the head's. Pressing it again
  // leaves no mode on and brings the arrow cursor back.
  popup->sbDispCentre->click();
  EXPECT_EQ(popup->MouseMode(), 1);
  EXPECT_FALSE(popup->sbHeadCentre->isChecked());
  popup->sbDispCentre->click();
  EXPECT_EQ(popup->MouseMode(), 0);
  EXPECT_EQ(plot->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(PrfDisplayPopups, PositionOffersTheSecondaryHeadsOnlyWithASecondaryPair) {
  plot->SecondaryPair = false;
  auto *popup = Open<TfrmPopupProfilerPosition>(TPrfPlotPopup::Position);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->lbHead->count(), 2);
  EXPECT_EQ(popup->lbHead->item(1)->text(), "Pri Slave");
  EXPECT_EQ(LayoutFaults(popup), Faults{});
  // Closed and opened again around the change, so the list is filled anew: two heads without the
  // secondary pair, four with it.
  plot->SetPopupVisible(TPrfPlotPopup::Position, false);
  plot->SecondaryPair = true;
  popup = Open<TfrmPopupProfilerPosition>(TPrfPlotPopup::Position);
  EXPECT_EQ(popup->lbHead->count(), 4);
  EXPECT_EQ(LayoutFaults(popup), Faults{});
  SavedGrab(popup, "prf_position");
}

TEST_F(PrfDisplayPopups, MarkersFormatByTheRangeScaleAndHideTheLineWithoutBoth) {
  // Markers 0 and 1 are the popup's A and B, placed in millimetres. Marker 2 is the line between
  // them.
  TMarkerManager &m = plot->Markers();
  m.SetMarkerVisible(0, true);
  m.SetMarkerCentre(0, TDoublePoint{1500, -2500});
  m.SetMarkerVisible(1, true);
  m.SetMarkerCentre(1, TDoublePoint{4000, 500});
  auto *popup = Open<TfrmPopupProfilerMarkers>(TPrfPlotPopup::Marker);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->sbMarker1->isChecked());
  // The test never switched the line on; it shows because both its ends do.
  EXPECT_TRUE(m.GetMarkerVisible(2));
  // Values on both sides of each step: three decimals up to 9999, two from 10000 to 99999, one
  // from 100000. A's 1500 mm reads 1.500, and the delta is 4000 - 1500 = 2500 mm, or 2.500.
  const struct {
    uint32_t scale;
    const char *a, *delta;
  } scales[] = {{9999, "1.500", "2.500"}, {10000, "1.50", "2.50"}, {99999, "1.50", "2.50"}, {100000, "1.5", "2.5"}};
  for (const auto &s : scales) {
    plot->SetRangeScale(s.scale);
    // Called by hand after the scale changes, so the panels are written again in the new format.
    popup->MarkersChanged();
    EXPECT_EQ(popup->panMarker1Range->GetCaption(), s.a) << s.scale;
    EXPECT_EQ(popup->panDeltaRange->GetCaption(), s.delta) << s.scale;
  }
  EXPECT_EQ(LayoutFaults(popup), Faults{});
  SavedGrab(popup, "prf_markers");

  popup->sbMarker2->click(); // clears B
  EXPECT_FALSE(m.GetMarkerVisible(1));
  // Clearing a marker also puts its centre back to zero, and the line loses its size and is hidden
  // with it.
  EXPECT_EQ(m.GetMarkerCentre(1), (TDoublePoint{0, 0}));
  EXPECT_EQ(m.GetMarkerSize(2), (TDoublePoint{0, 0}));
  EXPECT_FALSE(m.GetMarkerVisible(2));
  // The delta needs both markers, so it goes blank together with B's own panels while A keeps its
  // reading.
  for (TPanel *p : {popup->panMarker2Range, popup->panMarker2Bearing, popup->panDeltaRange, popup->panDeltaBearing})
    EXPECT_EQ(p->GetCaption(), "n/a") << p->objectName().toStdString();
  EXPECT_NE(popup->panMarker1Range->GetCaption(), "n/a");
}

TEST_F(PrfDisplayPopups, DisplayAndZoomControlsReachThePlotAndComeBack) {
  // Set before the popup opens, so the first checks show that the controls are filled from the
  // plot.
  plot->SetDotSize(3);
  plot->InterpolateDeltaMM = 250;
  auto *display = Open<TfrmPopupProfilerDisplay>(TPrfPlotPopup::Display);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->seDotSize->value(), 3);
  EXPECT_EQ(display->seInterpolateDelta->value(), 250);
  EXPECT_EQ(display->chkGridOn->isChecked(), plot->RangeGridOn());
  // What the plot holds is given as a function because it must be read after the entry, not when
  // the table is built. The last two cases share an edit: 1000 is taken, and then 0 is a valid
  // value as well.
  struct Case {
    QSpinBox *edit;
    const char *typed;
    std::function<int()> stored;
    int want;
  } cases[] = {
      {display->seDotSize, "9", [&] { return plot->DotSize(); }, 9},
      {display->seTickSize, "20", [&] { return plot->TickSize(); }, 20},
      {display->seHeadSize, "7", [&] { return plot->HeadSize(); }, 7},
      {display->seNGrid, "10", [&] { return plot->NGrid(); }, 10},
      {display->seInterpolateDelta, "1000", [&] { return plot->InterpolateDeltaMM; }, 1000},
      {display->seInterpolateDelta, "0", [&] { return plot->InterpolateDeltaMM; }, 0},
  };
  for (const Case &c : cases) {
    EnterInto(c.edit, c.typed);
    EXPECT_EQ(c.stored(), c.want) << c.edit->objectName().toStdString();
  }
  for (QCheckBox *box : {display->chkGridOn, display->chkLabelsOn, display->chkInterpolated}) Click(box);
  // The plot is compared with the box, whichever state the box started in.
  EXPECT_EQ(plot->RangeGridOn(), display->chkGridOn->isChecked());
  EXPECT_EQ(plot->RangeLabelsOn(), display->chkLabelsOn->isChecked());
  EXPECT_EQ(plot->InterpolateOn, display->chkInterpolated->isChecked());
  EXPECT_EQ(LayoutFaults(display), Faults{});
  SavedGrab(display, "prf_display");

  auto *zoom = Open<TfrmPopupProfilerZoom>(TPrfPlotPopup::Zoom);
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->seZoomSize->value(), plot->ZoomSizePct());
  EnterInto(zoom->seZoomSize, "50");
  // 20 is this box's maximum, so the entry also shows that the limit itself is accepted.
  EnterInto(zoom->seZoomFactor, "20");
  EXPECT_EQ(plot->ZoomSizePct(), 50);
  EXPECT_EQ(plot->ZoomFactor(), 20);
  EXPECT_EQ(zoom->seZoomSize->minimum(), 5);
  EXPECT_EQ(zoom->seZoomFactor->maximum(), 20);
  EXPECT_EQ(LayoutFaults(zoom), Faults{});
  SavedGrab(zoom, "prf_zoom");
}

// A minus typed key by key before a number is part of it: a zoom of "-15"
// or a gating of "-40" is beyond its box's limits and refused whole (the
// box shows the plot's value again), never taken as 15 % or 0.40 m.
TEST_F(PrfDisplayPopups, ATypedNegativeNumberIsRefusedWhole) {
  // The starting values differ from the digits typed below, so a dropped minus would show up as 15
  // % or 0.4 and not pass for a refusal.
  plot->SetZoomSizePct(30);
  plot->SetMeanAltGating(0.3);
  auto *zoom = Open<TfrmPopupProfilerZoom>(TPrfPlotPopup::Zoom);
  auto *mean = Open<TfrmPopupProfilerMeanAltitude>(TPrfPlotPopup::MeanAltitude);
  ASSERT_TRUE(zoom && mean);
  // Typing alone commits nothing; the Return that follows does. That is why the text can still be
  // -15 here while the plot keeps 30.
  TypeKeys(zoom->seZoomSize, QStringLiteral("-15"));
  EXPECT_EQ(zoom->seZoomSize->text(), "-15") << "the minus stays while typing";
  QTest::keyClick(zoom->seZoomSize, Qt::Key_Return);
  EXPECT_EQ(plot->ZoomSizePct(), 30);
  EXPECT_EQ(zoom->seZoomSize->text(), "30");
  // The box counts in hundredths of the plot's value: 0.3 shows as 30.
  TypeKeys(mean->seGating, QStringLiteral("-40"));
  QTest::keyClick(mean->seGating, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(plot->MeanAltGating(), 0.3);
  EXPECT_EQ(mean->seGating->text(), "30");
  // The same digits without the minus are accepted, so it was the sign that had the entry refused.
  TypeKeys(mean->seGating, QStringLiteral("40"));
  QTest::keyClick(mean->seGating, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(plot->MeanAltGating(), 0.4);
}

// The common behaviour: "Close" frees the popup, the plot no longer counts
// it open, and it reopens where the operator left it.
TEST_F(PrfDisplayPopups, ClosedPopupsFreeThemselvesAndReopenWhereTheyWereLeft) {
  for (TPrfPlotPopup kind : {TPrfPlotPopup::Cursor, TPrfPlotPopup::Position, TPrfPlotPopup::Marker, TPrfPlotPopup::Zoom,
                             TPrfPlotPopup::Display}) {
    // Opened as the common base class, since the checks are the same for each kind.
    auto *popup = Open<TfrmPopup>(kind);
    ASSERT_NE(popup, nullptr) << TPrfPlot::PopupCaption(kind);
    EXPECT_EQ(popup->Caption(), TPrfPlot::PopupCaption(kind));
    popup->move(120, 90);
    popup->close();
    // Closing only schedules the deletion; this carries it out. The popup pointer must not be used
    // after it, so the checks below ask the plot.
    RunDeferredDeletes();
    EXPECT_EQ(plot->Popup(kind), nullptr);
    EXPECT_FALSE(plot->IsPopupVisible(kind));
    // The place is kept by the plot, so it outlives the popup. The reopened one is a new object
    // and is looked up again by its kind.
    EXPECT_EQ(*plot->PopupPosRef(kind), QPoint(120, 90)) << TPrfPlot::PopupCaption(kind);
    plot->SetPopupVisible(kind, true);
    EXPECT_EQ(plot->Popup(kind)->pos(), QPoint(120, 90));
    // Closed before the next kind is moved to the same spot; a popup still open there would make
    // the reopened one look for a free place.
    plot->SetPopupVisible(kind, false);
  }
}

TEST_F(PrfDisplayPopups, APopupOpensAtTheNearestFreePlaceWhenAnotherCoversItsOwn) {
  *plot->PopupPosRef(TPrfPlotPopup::Cursor) = QPoint(40, 40);
  *plot->PopupPosRef(TPrfPlotPopup::Zoom) = QPoint(40, 40);
  // The first to open finds the shared place free and takes it.
  QWidget *cursor = Open<TfrmPopup>(TPrfPlotPopup::Cursor);
  QWidget *zoom = Open<TfrmPopup>(TPrfPlotPopup::Zoom);
  ASSERT_TRUE(cursor && zoom);
  EXPECT_EQ(cursor->pos(), QPoint(40, 40));
  // Only the absence of overlap is checked, not where exactly the second popup ends up.
  EXPECT_FALSE(cursor->geometry().intersects(zoom->geometry()));
}

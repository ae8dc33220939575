/*
 * Drives two popups of a sonar plot, one that places the plot and one that shows the velocity of
 * sound. The position popup and the plot update each other: a finished number moves or sizes the
 * plot and sets it free, while a rebuild of the plot refills the numbers without counting as an
 * edit. Its two mouse buttons choose what a held left button changes, and the plot's cursor shows
 * the choice until the popup closes. The velocity popup starts from the current globals and then
 * shows the words handed to it.
 */
#include "sonar/popups/PopupSonarPosition.h"
#include "sonar/popups/PopupSonarVelocity.h"

#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarTestSupport.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/Panel.h"

#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace popup_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;

namespace {

// The plot is 300 by 200, which the radius checks rely on. plot refers into fx, so fx has to be
// declared before it. form is a QPointer and turns null once the popup is deleted, which is how
// the tests see that it has gone.
struct PositionPopup : ::testing::Test {
  PopupHost host;
  sonar_test::PlotFixture<> fx{300, 200};
  TSonPlot &plot = fx.plot;
  QPointer<TfrmPopupSonarPosition> form;
  TfrmPopupSonarPosition *Open() { return host.Open(&plot, form); }
  bool DefaultCursor() const { return plot.cursor().shape() == Qt::ArrowCursor; }
};

} // namespace

TEST_F(PositionPopup, NumbersMoveAndSizeThePlotAndFreeIt) {
  plot.SetPlotCentre(QPoint(10, -20));
  plot.SetRadiusPercent(40);
  // The mode is set to dmCentre before the popup opens, so that a switch to dmFree caused by
  // filling the edits would show.
  plot.SetDisplayMode(dmCentre);
  TfrmPopupSonarPosition *p = Open();
  EXPECT_EQ(p->seCentreX->value(), 10);
  EXPECT_EQ(p->seCentreY->value(), -20);
  EXPECT_EQ(p->seRadius->value(), 40);
  EXPECT_EQ(plot.DisplayMode(), dmCentre) << "opening is not an edit";

  EnterInto(p->seCentreX, QStringLiteral("-150"));
  EXPECT_EQ(plot.CentrePercent(), QPoint(-150, -20));
  EXPECT_EQ(plot.DisplayMode(), dmFree);
  // The edit of the centre has freed the plot, so the mode is put back to show that the radius
  // edit frees it by itself.
  plot.SetDisplayMode(dmCentre);
  EnterInto(p->seRadius, QStringLiteral("120"));
  EXPECT_EQ(plot.RadiusPercent(), 120);
  // The smaller side is 200, and 120 percent of it is 240.
  EXPECT_EQ(plot.Radius(), 240) << "percent of the smaller side";
  EXPECT_EQ(plot.DisplayMode(), dmFree);
  // One past the limit of 200 is refused whole: the plot keeps 120 and is not set to the nearest
  // allowed value.
  EnterInto(p->seRadius, QStringLiteral("201"));
  EXPECT_EQ(plot.RadiusPercent(), 120) << "beyond the edit's limits";
}

// Typed key by key, a radius reaches the plot once finished: "120" never
// shrinks the plot to 1 or 12 percent on the way.
TEST_F(PositionPopup, ATypedRadiusReachesThePlotWhenFinished) {
  plot.SetRadiusPercent(40);
  plot.SetDisplayMode(dmCentre);
  TfrmPopupSonarPosition *p = Open();
  TypeKeys(p->seRadius, QStringLiteral("120"));
  EXPECT_EQ(plot.RadiusPercent(), 40) << "while typing";
  EXPECT_EQ(plot.DisplayMode(), dmCentre);
  QTest::keyClick(p->seRadius, Qt::Key_Return);
  EXPECT_EQ(plot.RadiusPercent(), 120);
  TypeKeys(p->seRadius, QStringLiteral("250"));
  QTest::keyClick(p->seRadius, Qt::Key_Return);
  EXPECT_EQ(plot.RadiusPercent(), 120) << "beyond 0..200";
}

TEST_F(PositionPopup, TheMouseSetsCentreOrRadiusOnlyWithTheLeftButtonDown) {
  plot.SetDisplayMode(dmCentre);
  TfrmPopupSonarPosition *p = Open();
  // Taken before the mode button is clicked, to show later that moving without a held button
  // leaves the centre alone.
  const QPoint centre = plot.Centre();
  Click(p->sbCentre);
  EXPECT_EQ(p->MouseMode(), TfrmPopupSonarPosition::mmCentre);
  EXPECT_EQ(plot.cursor().shape(), Qt::SizeAllCursor);
  // The last argument says whether the left button is down. The same point is given twice, so the
  // button alone makes the difference.
  p->MouseAt(40, 50, false);
  EXPECT_EQ(plot.Centre(), centre) << "no button held";
  p->MouseAt(40, 50, true);
  EXPECT_EQ(plot.Centre(), QPoint(40, 50));
  EXPECT_EQ(p->seCentreX->value(), plot.CentrePercent().x()) << "the edits follow";
  EXPECT_EQ(p->seCentreY->value(), plot.CentrePercent().y());
  EXPECT_EQ(plot.DisplayMode(), dmCentre) << "the mouse does not free the plot";

  Click(p->sbRadius);
  EXPECT_FALSE(p->sbCentre->isChecked()) << "one group";
  EXPECT_EQ(p->MouseMode(), TfrmPopupSonarPosition::mmRadius);
  EXPECT_EQ(plot.cursor().shape(), Qt::UpArrowCursor);
  // The point lies 30 across and 40 down from the centre, so the radius is the distance sqrt(900 +
  // 1600) = 50.
  p->MouseAt(40 + 30, 50 + 40, true);
  EXPECT_EQ(plot.Radius(), 50);
  EXPECT_EQ(plot.Centre(), QPoint(40, 50));
  EXPECT_EQ(p->seRadius->value(), plot.RadiusPercent());

  // Clicking the button that is already down releases it, so the group can be left with none
  // checked and the mouse then changes nothing, even with its button held.
  Click(p->sbRadius);
  EXPECT_EQ(p->MouseMode(), TfrmPopupSonarPosition::mmNone);
  EXPECT_TRUE(DefaultCursor());
  p->MouseAt(5, 5, true);
  EXPECT_EQ(plot.Centre(), QPoint(40, 50));
}

TEST_F(PositionPopup, FollowsRebuildsWhileOpenAndRestoresTheCursorWhenClosed) {
  TfrmPopupSonarPosition *p = Open();
  plot.SetDisplayMode(dmCentre);
  plot.SetPlotCentre(QPoint(25, 5)); // elsewhere: a rebuild
  EXPECT_EQ(p->seCentreX->value(), 25);
  EXPECT_EQ(p->seCentreY->value(), 5);
  EXPECT_EQ(plot.DisplayMode(), dmCentre) << "the refill does not echo into the plot";

  // Radius mode gives the plot another cursor, so closing the popup in that mode has one to
  // restore.
  Click(p->sbRadius);
  Click(p->btnOK);
  RunDeferredDeletes();
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(DefaultCursor());
  // The popup has to take itself off the plot's list when it goes. An entry left behind would make
  // the rebuild below call into a deleted form.
  EXPECT_EQ(plot.RebuildNotifyList.Count(), 0);
  plot.Rebuild(true); // nothing left to tell
}

TEST_F(PositionPopup, EveryControlShowsWholeAndTheMouseButtonShowsDown) {
  TfrmPopupSonarPosition *p = Open();
  EXPECT_EQ(LayoutFaults(p), Faults{});
  // Only the button's own rectangle is cut out of the picture, with its corner mapped to the
  // popup, so changes elsewhere on the form don't count.
  const QImage up = Grab(p).copy(QRect(p->sbCentre->mapTo(p, QPoint()), p->sbCentre->size()));
  Click(p->sbCentre);
  const QImage down = Grab(p).copy(QRect(p->sbCentre->mapTo(p, QPoint()), p->sbCentre->size()));
  EXPECT_NE(up, down);
  Click(p->sbCentre);
  EXPECT_EQ(Grab(p).copy(QRect(p->sbCentre->mapTo(p, QPoint()), p->sbCentre->size())), up);
}

// ---------------------------------------------------------------------------

TEST(VelocityPopup, ShowsTheSystemVelocityThenTheHeadsWord) {
  TConGlobals g;
  // The globals have to be current before the popup opens, as it takes its first value from them.
  // Being declared first, they also outlive the popup and the plot.
  TScopedCurrentGlobals current(&g);
  g.SetVOS(1500.04);
  PopupHost host;
  sonar_test::PlotFixture<> fx;
  QPointer<TfrmPopupSonarVelocity> form;
  TfrmPopupSonarVelocity *p = host.Open(&fx.plot, form);
  EXPECT_EQ(p->Caption(), QStringLiteral("Velocity Of Sound"));
  EXPECT_EQ(p->panVOSUsed->GetCaption(), QStringLiteral("1500.0"));
  EXPECT_EQ(p->panVOSAuto->GetCaption(), QStringLiteral("OFF"));
  // The low 15 bits are the velocity in tenths and a set top bit means "OFF". 0x3A06 is 14854,
  // shown as 1485.4; 0xBA06 is the same number with the top bit set. 0xFFFF leaves 32767, shown as
  // 3276.7.
  struct Case {
    uint16_t word;
    const char *used, *automatic;
  } cases[] = {{0x3A06, "1485.4", "ON"}, {0xBA06, "1485.4", "OFF"}, {0x0000, "0.0", "ON"}, {0xFFFF, "3276.7", "OFF"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    p->ShowVelocity(c.word);
    EXPECT_EQ(p->panVOSUsed->GetCaption(), QString::fromUtf8(c.used));
    EXPECT_EQ(p->panVOSAuto->GetCaption(), QString::fromUtf8(c.automatic));
  }
  EXPECT_EQ(LayoutFaults(p), Faults{});
  // The value is drawn on its panel.
  const QImage pic = Grab(p);
  // Walks along the middle row of the panel, leaving out 3 pixels at each end for the frame, until
  // a pixel differs from the plain button face. One such pixel is enough to show that text was
  // drawn.
  bool text = false;
  for (int x = 3; x < p->panVOSUsed->width() - 3 && !text; ++x)
    text = PopupPixel(pic, p, p->panVOSUsed, QPoint(x, p->panVOSUsed->height() / 2)) != TPanel::BtnFace().rgb();
  EXPECT_TRUE(text);
}

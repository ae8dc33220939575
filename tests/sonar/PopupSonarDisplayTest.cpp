/*
 * Drives three sonar popups, for the display, the ship and the ship set-up, against a real plot.
 * The tests mostly put values into the plot first, open a popup through the host, then click or
 * type in its widgets and read the plot back. Opening copies the plot's values into the widgets
 * and must leave the plot as it was; a finished, accepted entry goes the other way. An entry
 * outside a box's limits leaves the plot's value in place. Popups are deleted through deferred
 * deletes, so these must be run before a popup counts as gone.
 */
#include "sonar/popups/PopupSonarDisplay.h"
#include "sonar/popups/PopupSonarShip.h"

#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarTestSupport.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <functional>
#include <gtest/gtest.h>

using namespace popup_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;

namespace {

// The reference plot is bound to fx.plot, so fx has to stay declared before it. The QPointer turns
// null by itself once the popup is deleted, which is how CloseFreesIt sees the end of it.
struct DisplayPopup : ::testing::Test {
  PopupHost host;
  sonar_test::PlotFixture<> fx;
  TSonPlot &plot = fx.plot;
  QPointer<TfrmPopupSonarDisplay> form;
  TfrmPopupSonarDisplay *Open() { return host.Open(&plot, form); }
};

} // namespace

// A full turn is 6400 counts, and the edit shows the angle turned by 180 degrees. So 2400 counts
// are 135 degrees and show as 315, while 4000 counts are 225 degrees, which gives 405 and wraps to
// 45.
TEST_F(DisplayPopup, SectorLimitsShowTurnedByHalfATurnAndGoBack) {
  struct Case {
    int counts, shown;
  } cases[] = {{0, 180}, {3200, 0}, {2400, 315}, {4000, 45}, {6400, 180}, {1600, 270}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.counts);
    EXPECT_EQ(TfrmPopupSonarDisplay::SectorCountsToDegrees(c.counts), c.shown);
    // Both 0 and 6400 counts show as 180, and the way back gives 0, so 6400 cannot make the round
    // trip and is left out of the reverse check.
    if (c.counts < 6400) {
      EXPECT_EQ(TfrmPopupSonarDisplay::SectorDegreesToCounts(c.shown), c.counts);
    }
  }
  plot.SetSector(2400, 4000);
  TfrmPopupSonarDisplay *p = Open();
  EXPECT_EQ(p->seSectorLL->value(), 315);
  EXPECT_EQ(p->seSectorRL->value(), 45);
  EXPECT_EQ(plot.SectorLL(), 2400) << "opening is not an edit";
  EnterInto(p->seSectorLL, QStringLiteral("0"));
  EXPECT_EQ(plot.SectorLL(), 3200);
  // Going back, 90 less the half turn is -90, which wraps to 270 degrees: 270 * 6400 / 360 = 4800
  // counts.
  EnterInto(p->seSectorRL, QStringLiteral("90"));
  EXPECT_EQ(plot.SectorRL(), 4800);
  EnterInto(p->seSectorLL, QStringLiteral("315"));
  EXPECT_EQ(plot.SectorLL(), 2400);
}

TEST_F(DisplayPopup, ChecksAndRingsWriteThePlot) {
  plot.SetNRangeRings(4);
  TfrmPopupSonarDisplay *p = Open();
  // Each row ties a box to the plot getter it must drive, so a box wired to the wrong switch fails
  // under its own object name.
  struct Case {
    QCheckBox *box;
    bool (TBasicSonPlot::*value)() const;
  } cases[] = {
      {p->chkRingsOn, &TBasicSonPlot::RangeRingsOn},      {p->chkGridOn, &TBasicSonPlot::RangeGridOn},
      {p->chkRangeLabels, &TBasicSonPlot::RangeLabelsOn}, {p->chkRangeCross, &TBasicSonPlot::RangeCrossOn},
      {p->chkSectorOn, &TBasicSonPlot::SectorOn},         {p->chkDispMax, &TBasicSonPlot::DisplayMax},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    const bool before = (plot.*c.value)();
    EXPECT_EQ(c.box->isChecked(), before);
    Click(c.box);
    EXPECT_EQ((plot.*c.value)(), !before);
    // The second click puts the switch back, so every row starts from the state the popup opened
    // with.
    Click(c.box);
    EXPECT_EQ((plot.*c.value)(), before);
  }
  EXPECT_EQ(p->seRings->value(), 4);
  EnterInto(p->seRings, QStringLiteral("7"));
  EXPECT_EQ(plot.NRangeRings(), 7u);
  EnterInto(p->seRings, QStringLiteral("11"));
  EXPECT_EQ(plot.NRangeRings(), 7u) << "beyond the edit's limits";
}

// Typed key by key, the number of rings reaches the plot once finished:
// "10" never draws one ring on the way.
TEST_F(DisplayPopup, TypedRingsReachThePlotWhenFinished) {
  plot.SetNRangeRings(4);
  TfrmPopupSonarDisplay *p = Open();
  // The keys alone leave the entry unfinished, and only the Return that follows hands it over.
  // Were each key applied, the plot would pass through 1 on the way to 10.
  TypeKeys(p->seRings, QStringLiteral("10"));
  EXPECT_EQ(plot.NRangeRings(), 4u) << "while typing";
  QTest::keyClick(p->seRings, Qt::Key_Return);
  EXPECT_EQ(plot.NRangeRings(), 10u);
  TypeKeys(p->seRings, QStringLiteral("12"));
  QTest::keyClick(p->seRings, Qt::Key_Return);
  EXPECT_EQ(plot.NRangeRings(), 10u) << "beyond 0..10";
}

TEST_F(DisplayPopup, ASwitchRefreshesEveryBoxFromThePlot) {
  TfrmPopupSonarDisplay *p = Open();
  // The grid switch and the ring count are changed on the plot directly, not through the popup.
  // The click on a different box must then bring both widgets up to date, or the popup would go on
  // showing old values beside the new one.
  plot.SetRangeGridOn(!p->chkGridOn->isChecked()); // changed elsewhere
  plot.SetNRangeRings(9);
  const bool rings = plot.RangeRingsOn();
  Click(p->chkRingsOn);
  EXPECT_EQ(plot.RangeRingsOn(), !rings);
  EXPECT_EQ(p->chkGridOn->isChecked(), plot.RangeGridOn());
  EXPECT_EQ(p->seRings->value(), 9);
}

// Both bars count tenths of a degree, so 12.5 degrees stand at 125 and the top value tried, 3599,
// is 359.9 degrees. Whichever bar moves, its partner, the label and the plot must end on the same
// value.
TEST_F(DisplayPopup, BothRotationBarsAndTheLabelFollowEitherBar) {
  plot.SetRotation(12.5f);
  TfrmPopupSonarDisplay *p = Open();
  EXPECT_EQ(p->seRotation->value(), 125);
  EXPECT_EQ(p->sbLargeRotation->value(), 125) << "the partner follows during creation";
  EXPECT_EQ(p->LabelRotation->text(), QStringLiteral("12.5\u00B0"));
  EXPECT_EQ(plot.Rotation(), 12.5f);

  p->sbLargeRotation->setValue(1800);
  EXPECT_EQ(p->seRotation->value(), 1800);
  EXPECT_EQ(plot.Rotation(), 180.0f);
  // A whole number of degrees loses its decimal in the label: 1800 tenths read 180, not 180.0.
  EXPECT_EQ(p->LabelRotation->text(), QStringLiteral("180\u00B0"));
  p->seRotation->setValue(3599);
  EXPECT_EQ(p->sbLargeRotation->value(), 3599);
  EXPECT_EQ(plot.Rotation(), 359.9f);
  EXPECT_EQ(p->LabelRotation->text(), QStringLiteral("359.9\u00B0"));
  // The arrows: one tenth on the fine bar, one degree on the coarse bar.
  p->sbLargeRotation->setValue(0);
  p->seRotation->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(plot.Rotation(), 0.1f);
  // The coarse step starts from the value the fine bar has just set: 1 tenth plus 10 tenths is 11,
  // hence 1.1 degrees. A coarse bar that had not followed its partner would give 1.0.
  p->sbLargeRotation->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(plot.Rotation(), 1.1f);
}

// With a multibeam plot the sector limits, the rotation and the maximum display are locked, while
// the sector switch itself stays usable. The sector is turned on before opening so that the last
// check can show that the lock does not untick it.
TEST_F(DisplayPopup, AMultibeamPlotKeepsSectorRotationAndDispMax) {
  plot.SetMultibeam(true);
  plot.SetSectorOn(true);
  TfrmPopupSonarDisplay *p = Open();
  for (QWidget *w :
       std::initializer_list<QWidget *>{p->seSectorLL, p->seSectorRL, p->labSector, p->labDegrees, p->seRotation,
                                        p->sbLargeRotation, p->LabelRotation, p->labRotation, p->chkDispMax}) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_FALSE(w->isEnabled());
  }
  for (QWidget *w : std::initializer_list<QWidget *>{p->chkSectorOn, p->chkRingsOn, p->chkGridOn}) {
    EXPECT_TRUE(w->isEnabled());
  }
  EXPECT_TRUE(p->chkSectorOn->isChecked());
}

TEST_F(DisplayPopup, EveryControlShowsWholeAndFixedEditsLookFixed) {
  TfrmPopupSonarDisplay *single = Open();
  EXPECT_EQ(LayoutFaults(single), Faults{});
  // The sample point lies near the left edge at half height. It has to hit the edit's background,
  // because a digit or the frame there would spoil the comparison with the panel colour.
  const QPoint inEdit(4, single->seSectorLL->height() / 2);
  // The colour is kept by value, since this popup is deleted before the comparison at the end of
  // the test.
  const QRgb singleEdit = PopupPixel(Grab(single), single, single->seSectorLL, inEdit);
  EXPECT_EQ(PopupPixel(Grab(single), single, single, QPoint(100, 4)), TfrmChildForm::ActiveCaptionColour().rgb());
  // The single-beam popup is deleted before the plot changes to multibeam, so the second Open has
  // to build a form that reads the new mode.
  single->Release();
  RunDeferredDeletes();

  plot.SetMultibeam(true);
  TfrmPopupSonarDisplay *multi = Open();
  EXPECT_EQ(LayoutFaults(multi), Faults{});
  const QImage pic = Grab(multi);
  EXPECT_EQ(PopupPixel(pic, multi, multi->seSectorLL, inEdit), TPanel::BtnFace().rgb());
  EXPECT_EQ(PopupPixel(pic, multi, multi->seSectorRL, inEdit), TPanel::BtnFace().rgb());
  EXPECT_NE(singleEdit, TPanel::BtnFace().rgb()) << "a free edit keeps the edit colour";
}

TEST_F(DisplayPopup, CloseFreesIt) {
  TfrmPopupSonarDisplay *p = Open();
  Click(p->btnOK);
  RunDeferredDeletes();
  EXPECT_TRUE(form.isNull());
}

// ---------------------------------------------------------------------------

namespace {

// Unlike DisplayPopup this holds no form pointer: the tests open different popups, sometimes two
// on the same plot, and each keeps its own QPointer.
struct ShipPopups : ::testing::Test {
  PopupHost host;
  sonar_test::PlotFixture<> fx;
  TSonPlot &plot = fx.plot;
};

} // namespace

TEST_F(ShipPopups, ShipSwitchesTheOutlineAndSetsItsHeading) {
  plot.SetShipAngle(44.6f);
  QPointer<TfrmPopupSonarShip> form;
  TfrmPopupSonarShip *p = host.Open(&plot, form);
  EXPECT_FALSE(p->chkShipOn->isChecked());
  EXPECT_EQ(p->seShipHeading->value(), 45) << "whole degrees";
  EXPECT_EQ(plot.ShipAngle(), 44.6f) << "opening is not an edit";
  int directions = 0;
  // The counter is attached after opening and read after one click and one accepted heading. A
  // count of 1 therefore means that the outline switch does not report a direction and that the
  // heading reports it once.
  plot.OnDirection = [&](QObject *) { ++directions; };
  Click(p->chkShipOn);
  EXPECT_TRUE(plot.ShipOn());
  EnterInto(p->seShipHeading, QStringLiteral("270"));
  EXPECT_EQ(plot.ShipAngle(), 270.0f);
  EXPECT_EQ(directions, 1);
  EnterInto(p->seShipHeading, QStringLiteral("360"));
  EXPECT_EQ(plot.ShipAngle(), 270.0f) << "beyond the edit's limits";
  EXPECT_EQ(LayoutFaults(p), Faults{});
  // The ticked box is drawn ticked on the popup.
  const QPoint box(6, p->chkShipOn->height() / 2);
  // The pixel is taken while the box is ticked and compared with the same spot after unticking, so
  // no fixed colour is needed.
  const QRgb on = PopupPixel(Grab(p), p, p->chkShipOn, box);
  Click(p->chkShipOn);
  EXPECT_FALSE(plot.ShipOn());
  EXPECT_NE(PopupPixel(Grab(p), p, p->chkShipOn, box), on);
}

// Typed key by key, a ship value reaches the plot once finished (Enter or
// leaving the edit): a width of 25 never passes through as 2, and finished
// beyond the edit's limits it is not handed on.
TEST_F(ShipPopups, TypedShipValuesReachThePlotWhenFinished) {
  // Ship sizes are stored in tenths of a metre, so 50 is a width of 5 m, and the 15 typed later
  // arrives as 150.
  plot.SetShipWidth(50);
  plot.SetShipAngle(10);
  QPointer<TfrmPopupSonarShipSetup> setupForm;
  TfrmPopupSonarShipSetup *setup = host.Open(&plot, setupForm);
  TypeKeys(setup->seWidth, QStringLiteral("25"));
  EXPECT_EQ(plot.ShipWidth(), 50) << "while typing";
  QTest::keyClick(setup->seWidth, Qt::Key_Return);
  EXPECT_EQ(plot.ShipWidth(), 50) << "25 m is beyond 0.1..20";
  TypeKeys(setup->seWidth, QStringLiteral("15"));
  EXPECT_EQ(plot.ShipWidth(), 50) << "while typing";
  QTest::keyClick(setup->seWidth, Qt::Key_Tab);
  EXPECT_EQ(plot.ShipWidth(), 150) << "left with Tab";

  QPointer<TfrmPopupSonarShip> shipForm;
  TfrmPopupSonarShip *ship = host.Open(&plot, shipForm);
  TypeKeys(ship->seShipHeading, QStringLiteral("270"));
  EXPECT_EQ(plot.ShipAngle(), 10.0f) << "while typing";
  QTest::keyClick(ship->seShipHeading, Qt::Key_Return);
  EXPECT_EQ(plot.ShipAngle(), 270.0f);
  TypeKeys(ship->seShipHeading, QStringLiteral("400"));
  QTest::keyClick(ship->seShipHeading, Qt::Key_Return);
  EXPECT_EQ(plot.ShipAngle(), 270.0f) << "beyond 0..359";
  // A refused heading also leaves the box: it shows the 270 the plot still holds, not the 400
  // typed.
  EXPECT_EQ(ship->seShipHeading->value(), 270);
}

// A minus typed key by key into a box that cannot go negative stays part of
// the number, and the number is refused whole, finished with Enter or by
// leaving the box: the box shows the plot's value again and the plot keeps
// it ("-45" never turns the ship to 45°, "-2" never draws two rings). A
// bearing box refuses it too, rather than reading -45 as 315.
TEST_F(ShipPopups, ATypedNegativeNumberIsRefusedWhole) {
  plot.SetShipAngle(10);
  plot.SetNRangeRings(4);
  plot.SetSectorLL(2400); // shown as 315
  QPointer<TfrmPopupSonarShip> shipForm;
  TfrmPopupSonarShip *ship = host.Open(&plot, shipForm);
  QPointer<TfrmPopupSonarDisplay> displayForm;
  TfrmPopupSonarDisplay *display = host.Open(&plot, displayForm);
  // Each row names the key that ends the entry, the value the plot must keep and the text the box
  // must return to. The getters all return double so that float, signed and unsigned values share
  // one comparison. No row may change the plot, so later rows on the same box can rely on the
  // starting values.
  struct Case {
    QSpinBox *edit;
    const char *typed;
    Qt::Key finish;
    std::function<double()> stored;
    double kept;
    const char *shown;
  } cases[] = {
      {ship->seShipHeading, "-45", Qt::Key_Return, [&] { return double(plot.ShipAngle()); }, 10, "10"},
      {ship->seShipHeading, "-", Qt::Key_Return, [&] { return double(plot.ShipAngle()); }, 10, "10"},
      {display->seRings, "-2", Qt::Key_Return, [&] { return double(plot.NRangeRings()); }, 4, "4"},
      {display->seRings, "-2", Qt::Key_Tab, [&] { return double(plot.NRangeRings()); }, 4, "4"},
      {display->seSectorLL, "-45", Qt::Key_Return, [&] { return double(plot.SectorLL()); }, 2400, "315"},
  };
  for (const Case &c : cases) {
    const std::string what = c.edit->objectName().toStdString() + " " + c.typed;
    TypeKeys(c.edit, QString::fromLatin1(c.typed));
    // The text is checked before the finishing key, because a box that dropped the minus at once
    // would go on to accept 45 as a valid heading.
    EXPECT_EQ(c.edit->text().toStdString(), c.typed) << what << ": the minus stays while typing";
    QTest::keyClick(c.edit, c.finish);
    EXPECT_EQ(c.stored(), c.kept) << what;
    EXPECT_EQ(c.edit->text().toStdString(), c.shown) << what;
  }
  // The box takes the next number as before.
  TypeKeys(ship->seShipHeading, QStringLiteral("315"));
  QTest::keyClick(ship->seShipHeading, Qt::Key_Return);
  EXPECT_EQ(plot.ShipAngle(), 315.0f);
}

// The edits show metres and the plot keeps whole tenths, so a centre of -15 shows as -1.5. A typed
// value is rounded to the nearest tenth: 2.56 m is 25.6 tenths and is stored as 26.
TEST_F(ShipPopups, ShipSetupEditsMetresAndStoresTenths) {
  plot.SetShipCentre(QPoint(-15, 30));
  plot.SetShipLength(200);
  plot.SetShipWidth(50);
  plot.SetShipBow(20);
  QPointer<TfrmPopupSonarShipSetup> form;
  TfrmPopupSonarShipSetup *p = host.Open(&plot, form);
  EXPECT_EQ(p->seCentreX->text(), QStringLiteral("-1.5"));
  EXPECT_EQ(p->seCentreY->text(), QStringLiteral("3"));
  EXPECT_EQ(p->seLength->text(), QStringLiteral("20"));
  EXPECT_EQ(p->seWidth->text(), QStringLiteral("5"));
  EXPECT_EQ(p->seBow->text(), QStringLiteral("2"));

  // The rows depend on their order: a refused entry must leave what the row before it stored, so
  // 100.1 and 0.05 both expect the 26 left by 2.56. The limits themselves are accepted, as 20 m
  // gives 200 for the width and 0.1 m gives 1 for the bow.
  struct Case {
    TFloatSpinEdit *edit;
    const char *typed;
    int (TBasicSonPlot::*value)() const;
    int stored;
  } cases[] = {
      {p->seLength, "2.56", &TBasicSonPlot::ShipLength, 26}, {p->seLength, "100.1", &TBasicSonPlot::ShipLength, 26},
      {p->seLength, "0.05", &TBasicSonPlot::ShipLength, 26}, {p->seWidth, "25", &TBasicSonPlot::ShipWidth, 50},
      {p->seWidth, "20", &TBasicSonPlot::ShipWidth, 200},    {p->seBow, "0.1", &TBasicSonPlot::ShipBow, 1},
      {p->seBow, "20.5", &TBasicSonPlot::ShipBow, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    EnterInto(c.edit, QString::fromUtf8(c.typed));
    EXPECT_EQ((plot.*c.value)(), c.stored);
  }
  // 12.34 m is 123.4 tenths and rounds down to 123, and the Y already stored is carried along
  // unchanged.
  EnterInto(p->seCentreX, QStringLiteral("12.34"));
  EXPECT_EQ(plot.ShipCentre(), QPoint(123, 30));
  EnterInto(p->seCentreY, QStringLiteral("-100.5"));
  EXPECT_EQ(plot.ShipCentre(), QPoint(123, 30)) << "both must lie within the limits";
  EnterInto(p->seCentreY, QStringLiteral("-100"));
  EXPECT_EQ(plot.ShipCentre(), QPoint(123, -1000));

  EXPECT_EQ(LayoutFaults(p), Faults{});
  // Values are right-aligned: the left of the length edit is empty.
  const QImage pic = Grab(p);
  const QRgb blank = PopupPixel(pic, p, p->seLength, QPoint(4, p->seLength->height() / 2));
  bool text = false;
  // The right half is searched, less a margin of 4 pixels, until one pixel differs from the blank
  // sample at the left.
  for (int x = p->seLength->width() / 2; x < p->seLength->width() - 4 && !text; ++x)
    for (int y = 4; y < p->seLength->height() - 4 && !text; ++y)
      text = PopupPixel(pic, p, p->seLength, QPoint(x, y)) != blank;
  EXPECT_TRUE(text);

  p->Release();
  RunDeferredDeletes();
  // Reopened, the stored tenths show as metres.
  p = host.Open(&plot, form);
  // The new popup reads the plot, so the length comes back as the rounded 26 tenths and not as the
  // 2.56 first typed.
  EXPECT_EQ(p->seLength->text(), QStringLiteral("2.6"));
}

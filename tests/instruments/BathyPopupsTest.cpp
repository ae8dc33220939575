// The bathy node's popups driven as an operator would: the setup popup's
// alarm limits across units, the offsets in the range units, the
// coefficient and diagnostics read-outs, the profile chart; each laid out
// whole.
#include "instruments/bathy/PopupBathyCoeffs.h"
#include "instruments/bathy/PopupBathyProfile.h"
#include "instruments/bathy/PopupBathySetup.h"

#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/LED.h"
#include "tests/instruments/BathyFixtures.h"
#include "tests/support/IntBoxTyping.h"
#include "tests/support/LayoutCheck.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QValueAxis>
#include <gtest/gtest.h>

using namespace bathy_test;
using testing_support::LayoutFaults;

namespace {

// Common ground for the popup tests: one node configured from a simulated head, with a shown
// widget as its popup owner. Tests open a popup through the node, then either drive its controls
// with key and mouse events and read the node, or change the node and read the popup's labels. The
// head kind chosen at construction decides which board the node is configured for.
struct PopupRig : NodeRig {
  QWidget owner;
  std::unique_ptr<TConBathy> node;
  headsim::BathySim head{headsim::BathyStdKind(), kBathyNode};
  PopupRig(const headsim::HeadKind &kind = headsim::BathyStdKind()) : head(kind, kBathyNode) {
    owner.resize(900, 700);
    owner.show();
    node = Node();
    node->PopupOwner = &owner;
    Configure(*node, head);
  }
  // Members are destroyed in reverse order of declaration, which would take the head before the
  // node. Resetting here ends the node first, while the owner it points to, the head and the base
  // rig all still exist.
  ~PopupRig() { node.reset(); }
  // The getter is a pointer to member, read only after ShowPopup has run. The checks here do not
  // stop the test, so a null popup can be returned and callers assert on it before using it.
  template <class T> T *Open(TConBathy::TPopup p, T *(TConBathy::*get)() const) {
    node->ShowPopup(p, true);
    T *popup = ((*node).*get)();
    EXPECT_NE(popup, nullptr);
    EXPECT_TRUE(node->PopupVisible(p));
    return popup;
  }
};

// Types a value into a spin edit as the operator does.
void Type(QAbstractSpinBox *spin, const QString &text) {
  spin->setFocus();
  // Selecting everything makes the typed text replace the old value instead of being inserted into
  // it; Return then ends the edit.
  spin->selectAll();
  QTest::keyClicks(spin, text);
  QTest::keyClick(spin, Qt::Key_Return);
}

// Steps through the entries with arrow keys, so every entry on the way is selected too. The index
// must be one the keys can reach, because the loops stop only when the box arrives there.
void PickIndex(QComboBox *box, int index) {
  box->setFocus();
  while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
  while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
}

} // namespace

TEST(BathyPopups, SetupAlarmLimitsFollowTheUnitsAsWholeNumbers) {
  PopupRig r;
  auto *p = r.Open(TConBathy::TPopup::Setup, &TConBathy::SetupPopup);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LayoutFaults(p), std::vector<std::string>{});
  EXPECT_EQ(p->Caption(), QStringLiteral("Bathy Setup"));
  Shot(p, "bathy-setup");
  EXPECT_EQ(p->seAlarmMin->value(), 2);
  EXPECT_EQ(p->seAlarmMax->value(), 10);
  EXPECT_EQ(p->cmbManVOS->currentText(), QStringLiteral("Auto"));
  PickIndex(p->ComboBoxUnits, 1);
  EXPECT_EQ(r.node->RangeUnits(), 1);
  // Limits convert to whole feet: 2 m is 6.56 ft and becomes 7, 10 m is 32.8 ft and becomes 33.
  // Going back, 7 ft is 2.13 m and 33 ft is 10.06 m, so the metre limits return as 2 and 10
  // without drift.
  EXPECT_EQ(r.node->DepthAlarmMin, 7);
  EXPECT_EQ(r.node->DepthAlarmMax, 33);
  EXPECT_EQ(p->seAlarmMax->value(), 33);
  EXPECT_EQ(p->Label1->text(), QStringLiteral("ft"));
  PickIndex(p->ComboBoxUnits, 0);
  EXPECT_EQ(r.node->DepthAlarmMin, 2);
  EXPECT_EQ(r.node->DepthAlarmMax, 10);
  // A depth beyond the box's limits, or one that would not keep "On" below
  // "Off", is refused whole: the box shows the depth in force again.
  const struct {
    TFloatSpinEdit *box;
    const char *typed;
  } refused[] = {{p->seAlarmMin, "12"}, {p->seAlarmMin, "-5"}, {p->seAlarmMin, "99999"},
                 {p->seAlarmMax, "1"},  {p->seAlarmMax, "2"},  {p->seAlarmMax, "4001"}};
  // Each entry is ended once with Return and once by tabbing away, as both must refuse it. Typing
  // 2 for the maximum fails because the limits may not be equal, while 4001 is well above the
  // minimum and fails on the box's own limit. A refusal restores the starting state, so the cases
  // can run in sequence.
  for (const auto &c : refused)
    for (Qt::Key end : {Qt::Key_Return, Qt::Key_Tab}) {
      SCOPED_TRACE(c.typed);
      testing_support::TypeOver(c.box, QString::fromLatin1(c.typed));
      QTest::keyClick(c.box, end);
      EXPECT_EQ(r.node->DepthAlarmMin, 2);
      EXPECT_EQ(r.node->DepthAlarmMax, 10);
      EXPECT_EQ(p->seAlarmMin->text(), QStringLiteral("2"));
      EXPECT_EQ(p->seAlarmMax->text(), QStringLiteral("10"));
    }
  Type(p->seAlarmMin, QStringLiteral("4"));
  EXPECT_EQ(r.node->DepthAlarmMin, 4);
  // Modes, display choice and formula.
  PickIndex(p->cmbManDens, 0);
  EXPECT_EQ(r.node->DensityMode(), bmManual);
  QTest::mouseClick(p->radConductivity, Qt::LeftButton);
  EXPECT_TRUE(r.node->DisplayConductivity());
  QTest::mouseClick(p->chkUnesco, Qt::LeftButton);
  EXPECT_TRUE(r.node->ApplyUnescoDepth());
  // The formula choice must reach the shared globals as well as this node.
  EXPECT_TRUE(r.globals.ApplyUnescoDepth());
  QTest::mouseClick(p->btnOK, Qt::LeftButton);
  // Gives the event loop a turn, so that work queued by the click is done before the popup's state
  // is read.
  QTest::qWait(0);
  EXPECT_FALSE(r.node->SetupPopupVisible());
}

TEST(BathyPopups, OffsetsShowInTheRangeUnitsAndStoreMillimetres) {
  PopupRig r;
  r.node->SetParamDQZero(250);
  auto *p = r.Open(TConBathy::TPopup::Offset, &TConBathy::OffsetPopup);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LayoutFaults(p), std::vector<std::string>{});
  // The node stores 250 mm and the popup shows it in metres, hence 0.25; typing 0.015 below stores
  // 15 mm.
  EXPECT_DOUBLE_EQ(p->seDQZero->value(), 0.25);
  Shot(p, "bathy-offsets");
  EXPECT_FALSE(p->seDQTempN->isEnabled()) << "service mode only";
  Type(p->seDQOffset, QStringLiteral("0.015"));
  EXPECT_EQ(r.node->ParamDQOffset(), 15);
  for (const char *typed : {"11", "-10.5", "999"}) {
    Type(p->seAltOffset, QString::fromLatin1(typed));
    EXPECT_EQ(r.node->ParamAltOffset(), 0) << typed << " is outside the limits";
    EXPECT_EQ(p->seAltOffset->text(), QStringLiteral("0")) << typed << ": the offset in force shows";
  }
  // Feet: the captions and values follow the node's units.
  r.node->SetRangeUnits(1);
  // The popup stays open across the change of units, so its captions and values must refresh in
  // place. 250 mm is 0.8202 ft, held as 0.82.
  EXPECT_EQ(p->labUnitZero->text(), QStringLiteral("ft"));
  EXPECT_DOUBLE_EQ(p->seDQZero->value(), 0.82);
  Type(p->seAltOffset, QStringLiteral("1.00"));
  // 1 ft is 304.8 mm, rounded to the whole millimetre.
  EXPECT_EQ(r.node->ParamAltOffset(), 305);
}

TEST(BathyPopups, CoefficientsOfEachBoard) {
  {
    PopupRig r;
    auto *dq = r.Open(TConBathy::TPopup::DQ, &TConBathy::DQPopup);
    auto *ct = r.Open(TConBathy::TPopup::CT, &TConBathy::CTPopup);
    ASSERT_TRUE(dq && ct);
    EXPECT_EQ(LayoutFaults(dq), std::vector<std::string>{});
    EXPECT_EQ(LayoutFaults(ct), std::vector<std::string>{});
    EXPECT_EQ(dq->panDQSer->text(), QString::number(r.head.Coefficients().dqSerial));
    EXPECT_EQ(dq->panDQU0->text(), QStringLiteral("5.800000"));
    EXPECT_EQ(dq->panDQC1->text(), QStringLiteral("90000.000000"));
    EXPECT_EQ(dq->panDQY1->text(), QStringLiteral("-4000.000000"));
    EXPECT_EQ(ct->panCTTh->text(), QStringLiteral("32"));
    EXPECT_EQ(ct->panCTCh->text(), QStringLiteral("70"));
    Shot(dq, "bathy-dq");
    Shot(ct, "bathy-ct");
    // A new configuration refreshes both.
    headsim::BathyCoefficients c = r.head.Coefficients();
    c.dqSerial = 4321;
    c.Ch = 65.5;
    r.head.SetCoefficients(c);
    // SetCoefficients changes only the simulator; the node learns of it when the configuration
    // reply is written to it. Both popups are already open and must update without being reopened.
    r.node->Write(r.head.UserCfgReply());
    EXPECT_EQ(dq->panDQSer->text(), QStringLiteral("4321"));
    EXPECT_EQ(ct->panCTCh->text(), QStringLiteral("65.5"));
  }
  PopupRig v7(headsim::BathyV7Kind());
  auto *ct = v7.Open(TConBathy::TPopup::CT, &TConBathy::CTPopup);
  ASSERT_NE(ct, nullptr);
  EXPECT_EQ(ct->panCTSer->text(), QString::number(v7.head.Coefficients().ctSerial));
  // This head kind still reports a serial number, but the popup has no coefficients to show for
  // it.
  for (QLabel *l : {ct->panCTTl, ct->panCTTh, ct->panCTK, ct->panCTCl, ct->panCTCh})
    EXPECT_EQ(l->text(), QStringLiteral("N/A"));
}

TEST(BathyPopups, DiagnosticsShowRawAndComputedValues) {
  PopupRig r;
  auto *d = r.Open(TConBathy::TPopup::Diag, &TConBathy::DiagPopup);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(LayoutFaults(d), std::vector<std::string>{});
  headsim::BathyReading reading;
  reading.absPsi = 500;
  reading.temperature = reading.dqTemperature = 10;
  reading.conductivity = 40;
  reading.internalTemp = 1234;
  // The LED toggles on a record, so its earlier state is kept for comparison rather than expecting
  // it on or off.
  const bool lit = d->ALed1->Lit();
  r.node->Write(r.head.Record(reading));
  EXPECT_NE(d->ALed1->Lit(), lit);
  const std::array<uint32_t, 4> counts = r.head.Counts(reading);
  EXPECT_EQ(d->panDQ_FP->text(), QString::number(counts[1]));
  EXPECT_EQ(d->panCT_Cond->text(), QString::number(counts[2]));
  EXPECT_EQ(d->panEcho->text(), QStringLiteral("N/A"));
  // The reading holds hundredths of a degree: 1234 shows as 12.34.
  EXPECT_EQ(d->panIntTemp->text(), QStringLiteral("12.34"));
  EXPECT_NEAR(d->panDQ_CalcP->text().toDouble(), 500, 0.02);
  // The part after the decimal point must have exactly five digits, whatever their value.
  EXPECT_EQ(d->panDQ_CalcP->text().section('.', 1).size(), 5);
  EXPECT_EQ(d->panAtmosPress->text(), QStringLiteral("1000"));
  EXPECT_TRUE(d->panDepth->isHidden()) << "a standard head has no depth of its own";
  Shot(d, "bathy-diag");

  PopupRig v7(headsim::BathyV7Kind());
  auto *dv = v7.Open(TConBathy::TPopup::Diag, &TConBathy::DiagPopup);
  v7.node->Write(Digital(v7.head, 300));
  EXPECT_FALSE(dv->panDepth->isHidden());
  EXPECT_EQ(dv->panDQ_FT->text(), QStringLiteral("N/A"));
  EXPECT_EQ(dv->panSalinity->text(), QStringLiteral("35.00"));
  // Checked again because the depth panel, hidden for a standard head, now takes up room.
  EXPECT_EQ(LayoutFaults(dv), std::vector<std::string>{});
}

TEST(BathyPopups, ProfileChartFollowsTheQuantityShown) {
  PopupRig r;
  TBathyProfiles &store = r.node->Profiles();
  TBathyProfiles::TLivePoint p;
  p.LocalDensity = 1.025;
  p.SoundSpeed = 1500;
  p.GaugePsi = 60;
  p.Temperature = 11;
  p.Salinity = 35;
  p.AbsolutePsi = 75;
  store.AddPoint(75, &p);
  auto *c = r.Open(TConBathy::TPopup::Profile, &TConBathy::ProfilePopup);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(LayoutFaults(c), std::vector<std::string>{});
  EXPECT_EQ(c->PointCount(), 1) << "depth: only the captured step; zero entries are no points";
  PickIndex(c->ComboBox, 1);
  EXPECT_EQ(r.node->ProfileChartQuantity(), 1);
  // The first point fills steps 0 to 75 with its temperature, giving 76 points, whereas depth is
  // set at step 75 alone.
  EXPECT_EQ(c->PointCount(), 76);
  EXPECT_EQ(c->AxisLeft->titleText(), QStringLiteral("(deg.C)"));
  // A live depth point does not redraw the temperature; a temperature one does.
  p.AbsolutePsi = p.GaugePsi = 90;
  store.AddPoint(90, &p);
  r.node->AddProfileChartPoint(0, 12.5, 90);
  EXPECT_EQ(c->PointCount(), 76);
  r.node->AddProfileChartPoint(1, 11, 90);
  // The redraw takes the whole store, not just the point passed in: steps 0 to 90 make 91 points,
  // including those filled in between 75 and 90.
  EXPECT_EQ(c->PointCount(), 91);
  // A file loaded while salinity is shown redraws salinity.
  PickIndex(c->ComboBox, 2);
  const std::string file = testing_support::TempDir() + "/chart.BP3";
  testing_support::WriteFile(
      file, testing_support::ReadFile(testing_support::SourceFile("tests/instruments/fixtures/descent.BP3")));
  r.node->ProfileFileName = file;
  // The chart is redrawn only through this callback, so it must be set before the file is read.
  r.node->OnProfileLoaded = [&](QObject *) { r.node->ProfileChartReload(); };
  std::string why;
  ASSERT_TRUE(r.node->ReadProfileFile(why)) << why;
  EXPECT_EQ(c->Quantity(), 2);
  // The file ends at step 30, so 31 points also show that the steps up to 90 from the earlier
  // profile are gone.
  EXPECT_EQ(c->PointCount(), 31);
  EXPECT_DOUBLE_EQ(c->LineSeries3->at(30).y(), 35.2);
  Shot(c, "bathy-chart");
  EXPECT_TRUE(c->Caption().startsWith(QStringLiteral(" Profile Loaded = \"")));
  EXPECT_TRUE(c->Caption().endsWith(QStringLiteral("(End Depth = 11m)")));
  // Values under the mouse.
  const QRectF area = c->Chart->plotArea();
  // The plot area is in the chart's coordinates, while the cursor read-out takes view coordinates,
  // so the centre is mapped through the scene.
  const QPoint inside = c->chartBathyProfiles->mapFromScene(c->Chart->mapToScene(area.center()));
  c->ShowCursorValues(inside);
  EXPECT_NE(c->panDisplay1->text(), QStringLiteral("0.0"));
  // This corner lies outside the plot area, where the read-outs fall back to zero.
  c->ShowCursorValues(QPoint(1, 1));
  EXPECT_EQ(c->panDisplay1->text(), QStringLiteral("0.0"));
  c->MarkNew();
  EXPECT_EQ(c->Caption(), QStringLiteral(" New Profile - Unsaved"));
  EXPECT_EQ(c->PointCount(), 0);
}

// Shown at a point, the resizable popup keeps its caller's point only;
// shown in a rectangle, the rectangle follows its size.
TEST(BathyPopups, ResizablePopupKeepsWhatItWasGiven) {
  PopupRig r;
  QPoint at(30, 40);
  QPointer<TfrmPopupBathyProfile> byPoint;
  TfrmPopup::ShowPopup(r.node.get(), &r.owner, &at, byPoint);
  ASSERT_NE(byPoint, nullptr);
  byPoint->resize(500, 350);
  byPoint->move(60, 70);
  // The popup writes its new position back through the pointer it was given.
  EXPECT_EQ(at, QPoint(60, 70));
  EXPECT_EQ(byPoint->BoundsRef(), nullptr);
  TRect rect{100, 120, 420, 320};
  QPointer<TfrmPopupBathyProfile> byRect;
  TfrmPopupResize::ShowResizePopup(r.node.get(), &r.owner, byRect, &rect);
  ASSERT_NE(byRect, nullptr);
  byRect->resize(450, 330);
  // The last two fields are a width and a height, not a far corner: resizing to 450 by 330 stores
  // just those numbers and leaves 100, 120 alone.
  EXPECT_EQ(rect, (TRect{100, 120, 450, 330}));
  // The popups refer to the local point and rectangle, so they are deleted before those go out of
  // scope.
  delete byPoint.data();
  delete byRect.data();
}

// The acoustic zoom window's "Display" popup: the zoom plot's rings by
// interval, its switches, and the main plot's settings taken over.

#include "sonar/popups/PopupSonarAcoZoomDisplay.h"

#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarTestSupport.h"
#include "core/widgets/FloatSpinEdit.h"
#include "sonar/plot/SonPlot.h"

#include <QCheckBox>
#include <QGroupBox>
#include <gtest/gtest.h>

namespace {

// The zoom window as the popup sees it: what it was told.
struct ZoomWindowStandIn : QWidget, TAcoZoomWindowLink {
  // The overrides only count, so a call from the popup shows up here without changing the zoom
  // plot.
  int stores = 0, applies = 0;
  void StoreDisplaySettings() override { ++stores; }
  void ApplyDisplaySettings() override { ++applies; }
};

} // namespace

TEST(AcoZoomDisplayPopup, RingsByIntervalSwitchesAndTheMainPlotsSettings) {
  ZoomWindowStandIn window;
  window.resize(500, 400);
  window.show();
  QApplication::setActiveWindow(&window);
  sonar_test::PlotFixture<> fx;
  TSonPlot &zoom = fx.plot;
  zoom.SetRange(200); // 20 m
  zoom.SetNRangeRings(4);
  zoom.SetRangeRingsOn(true);
  QPoint pos(5, 5);
  QPointer<TfrmPopupSonarAcoZoomDisplay> form;
  TfrmPopupSonarAcoZoomDisplay *p = TfrmPopup::ShowPopup(&zoom, &window, &pos, form);
  EXPECT_DOUBLE_EQ(p->seRings->value(), 5.0) << "20 m over 4 rings";
  EXPECT_TRUE(p->chkRingsOn->isChecked());
  EXPECT_TRUE(p->chkRangeCross->isEnabled());
  EXPECT_TRUE(p->grpAcoZoomDisplay->isEnabled());
  // A lower bound: opening must store the settings, but how often is left open.
  EXPECT_GE(window.stores, 1);

  // Interval value -> rings and interval; half-metre steps.
  struct Case {
    // The cases run in order on one popup. At 20 m, 2 gives 10 rings; 2.6 snaps to 2.5 and gives
    // 8; 7.3 snaps to 7.5, and 20 / 7.5 = 2.67 rounds to 3. The last case depends on the one
    // before it, whose 7.5 and 3 rings must survive the refusal.
    const char *typed;
    double shown;
    unsigned rings;
  } cases[] = {
      {"2", 2.0, 10}, {"2.6", 2.5, 8}, {"7.3", 7.5, 3}, {"11", 7.5, 3}}; // 11: refused, the interval in force shows
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    popup_test::EnterInto(p->seRings, QString::fromLatin1(c.typed));
    EXPECT_DOUBLE_EQ(p->seRings->value(), c.shown);
    EXPECT_EQ(zoom.NRangeRings(), c.rings) << "beyond 10 m nothing changes";
  }
  // The interval is kept as entered, not worked back from the rings, which would give 20 / 3 =
  // 6.67.
  EXPECT_FLOAT_EQ(zoom.AcoRangeRingInterval(), 7.5f);

  popup_test::Click(p->chkRingsOn);
  EXPECT_FALSE(zoom.RangeRingsOn());
  EXPECT_FALSE(p->chkRangeCross->isEnabled()) << "the cross goes with the rings";
  popup_test::Click(p->chkGridOn);
  EXPECT_TRUE(zoom.RangeGridOn());
  // The test never set the labels, so the click is checked against the state read here.
  const bool labels = zoom.RangeLabelsOn();
  popup_test::Click(p->chkRangeLabels);
  EXPECT_EQ(zoom.RangeLabelsOn(), !labels);

  // Earlier steps have already stored, so only the increase from here counts.
  const int stores = window.stores;
  popup_test::Click(p->chkUseMainPlot);
  EXPECT_TRUE(zoom.AcoUseMainPlotSet());
  EXPECT_GT(window.stores, stores) << "the zoom settings are kept first";
  EXPECT_EQ(window.applies, 1);
  EXPECT_FALSE(p->grpAcoZoomDisplay->isEnabled());
  EXPECT_FALSE(p->chkGridOn->isEnabled());
  EXPECT_EQ(testing_support::LayoutFaults(p), std::vector<std::string>{});
  // The form is released and deleted while its plot and window still exist; fx is declared after
  // window and so is destroyed before it.
  p->Release();
  popup_test::RunDeferredDeletes();
}

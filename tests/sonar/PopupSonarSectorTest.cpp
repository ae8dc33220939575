// The "Target Sector" popup: the plot's sector as width and direction in
// degrees, and the direction edit that runs round.

#include "sonar/popups/PopupSonarSector.h"

#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarTestSupport.h"
#include "sonar/plot/SonPlot.h"

#include <QCheckBox>
#include <QSpinBox>
#include <gtest/gtest.h>

using sonar_test::PlotFixture;

TEST(TargetSectorPopup, WidthAndDirectionInDegreesAndTheDirectionRunsRound) {
  popup_test::PopupHost host;
  PlotFixture<> f;
  f.plot.SetSector(2400, 4000);
  int raised = 0;
  f.plot.OnTargetSector = [&](QObject *) { ++raised; };
  QPointer<TfrmPopupSonarSector> form;
  TfrmPopupSonarSector *p = host.Open(&f.plot, form);
  EXPECT_EQ(p->Caption(), QStringLiteral("Target Sector"));
  EXPECT_EQ(p->seWidth->value(), 90);
  EXPECT_EQ(p->seDir->value(), 0);
  EXPECT_FALSE(p->chkEnabled->isChecked());
  EXPECT_EQ(raised, 0);

  popup_test::Click(p->chkEnabled);
  EXPECT_TRUE(f.plot.TargetSectoring());
  raised = 0;
  // Width 10 at direction 0: 178 steps, limits 3111 and 3289.
  popup_test::EnterInto(p->seWidth, QStringLiteral("10"));
  EXPECT_EQ(p->SectorWidth(), 178);
  EXPECT_EQ(f.plot.SectorLL(), 3111);
  EXPECT_EQ(f.plot.SectorRL(), 3289);
  EXPECT_EQ(raised, 1);

  popup_test::EnterInto(p->seDir, QStringLiteral("5"));
  EXPECT_EQ(f.plot.SectorLL(), 3111 + 89);
  p->seDir->stepDown(); // 5 -> 0: applied, then shown as 359
  EXPECT_EQ(p->SectorDir(), 3200);
  EXPECT_EQ(f.plot.SectorLL(), 3111);
  EXPECT_EQ(p->seDir->value(), 359);
  p->seDir->stepDown();            // 354
  EXPECT_EQ(p->SectorDir(), 3093); // 174 degrees from the bottom
  EXPECT_EQ(p->seDir->value(), 354);
  EXPECT_EQ(testing_support::LayoutFaults(p), std::vector<std::string>{});
}

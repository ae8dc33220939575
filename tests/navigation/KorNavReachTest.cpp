// What the operator of the navigation window can reach and see through the
// window's own controls: in both vehicle layouts and the normal one, chart
// and PPI, with and without the test panel, at the default size and on a
// small screen; the wheel over a pop-up that scrolls; the dock's caption
// after a restart.
#include "navigation/window/KorNavForm.h"

#include "KorNavRig.h"
#include "LayoutCheck.h"
#include "TestSupport.h"
#include "WheelInput.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/ScrollingRow.h"
#include "navigation/popups/PopupKorNavAppSetupForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/KorNavMessages.h"
#include "positioning/processing/KorNavDataRec.h"
#include "sonar/plot/SonPlot.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

namespace {

using kornav_test::InWindow;
using kornav_test::KorNavRig;
using kornav_test::ScrollIntoView;

enum class TLayout { Normal, ZKW, VZKW };

const char *LayoutName(TLayout l) { return l == TLayout::Normal ? "normal" : l == TLayout::ZKW ? "/ZKW" : "/VZKW"; }

// A window as the application makes it in a layout, shown at a size with
// its settings read.
struct ReachRig : KorNavRig {
  std::unique_ptr<TbaKorNavForm> Make(TLayout layout, bool chart, QSize size, bool service = false) {
    settings.reg.WriteBool(kWindow, "ShowChartDisplay", chart);
    settings.reg.WriteBool(kWindow, "ShowRawDataPlot", false);
    TAppFormArgs args;
    args.name = "Nav";
    args.regPath = kWindow;
    args.settings = &settings.reg;
    TKorNavFormContext c = Context(layout != TLayout::Normal);
    c.VZKWMode = layout == TLayout::VZKW;
    c.ServiceMode = service;
    auto w = std::make_unique<TbaKorNavForm>(args, c);
    w->resize(size);
    w->show();
    w->LoadSettings();
    QCoreApplication::processEvents();
    return w;
  }
};

// The control under the middle of a widget is the widget (or a part of it):
// nothing covers it.
bool Uncovered(TbaKorNavForm &w, QWidget *control) {
  QWidget *hit = w.childAt(InWindow(&w, control).center());
  return hit && (hit == control || control->isAncestorOf(hit));
}

TEST(KorNavReach, TheVehicleLayoutsShowTheChartListAndAutoCentre) {
  for (TLayout layout : {TLayout::ZKW, TLayout::VZKW}) {
    ReachRig rig;
    rig.WriteChart("Harbour", 500000, 6000000);
    rig.WriteChart("Wreck", 500400, 6000000);
    auto w = rig.Make(layout, true, QSize(1024, 720));
    const char *name = LayoutName(layout);
    QComboBox *charts = w->cbCharts(), *centre = w->cb_AutoCentre();
    for (QComboBox *list : {charts, centre}) {
      ASSERT_TRUE(list->isVisible()) << name << " " << list->objectName().toStdString();
      // In the strip over the chart, which scrolls sideways when the
      // window is narrower than it.
      EXPECT_TRUE(ScrollIntoView(list)) << name << " " << list->objectName().toStdString();
      EXPECT_TRUE(w->rect().contains(InWindow(w.get(), list))) << name;
      EXPECT_TRUE(Uncovered(*w, list)) << name << " " << list->objectName().toStdString();
    }
    // A chart chosen from the keyboard is the one shown.
    const QString before = charts->currentText();
    QTest::keyClick(charts, charts->currentIndex() + 1 < charts->count() ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_NE(charts->currentText(), before) << name;
    EXPECT_EQ(QString::fromStdString(w->CurrentChartName()), charts->currentText()) << name;
    // "AutoCentre Target", which only the vehicle modes have, can be
    // chosen and stays chosen.
    QTest::keyClick(centre, Qt::Key_End);
    EXPECT_EQ(centre->currentText(), "AutoCentre Target") << name;
    w->SaveSettings();
    EXPECT_EQ(rig.settings.reg.ReadInteger(rig.kWindow, "AutoCentreChartIdx", -1), 3) << name;
  }
}

// Each layout keeps its auto-centre choice through starts in the other:
// "AutoCentre Target", which the normal layout cannot show, outlives a plain
// start there; a choice the operator makes in the normal layout is the
// next vehicle start's.
TEST(KorNavReach, EachLayoutsAutoCentreChoiceSurvivesStartsInTheOther) {
  ReachRig rig;
  const auto start = [&rig](TLayout layout) { return rig.Make(layout, true, QSize(1024, 720)); };
  {
    auto w = start(TLayout::ZKW);
    QComboBox *centre = w->cb_AutoCentre();
    centre->setFocus();
    QTest::keyClick(centre, Qt::Key_End);
    ASSERT_EQ(centre->currentText(), "AutoCentre Target");
  }
  for (TLayout plain : {TLayout::Normal, TLayout::Normal}) {
    auto w = start(plain);
    // The normal layout has no target to follow.
    EXPECT_EQ(w->cb_AutoCentre()->currentText(), "AutoCentre Off");
  }
  for (TLayout vehicle : {TLayout::VZKW, TLayout::ZKW}) {
    auto w = start(vehicle);
    EXPECT_EQ(w->cb_AutoCentre()->currentText(), "AutoCentre Target") << LayoutName(vehicle);
  }
  {
    auto w = start(TLayout::Normal);
    QComboBox *centre = w->cb_AutoCentre();
    centre->setFocus();
    QTest::keyClick(centre, Qt::Key_Home);
    QTest::keyClick(centre, Qt::Key_Down);
    ASSERT_EQ(centre->currentText(), "AutoCentre Ship");
  }
  auto w = start(TLayout::ZKW);
  EXPECT_EQ(w->cb_AutoCentre()->currentText(), "AutoCentre Ship");
}

// On a small screen and at the default size, in every layout and display,
// with the test panel open: every control shows whole, and the display
// keeps the larger share beside the test panel.
TEST(KorNavReach, EveryControlShowsWholeOnASmallScreen) {
  for (TLayout layout : {TLayout::Normal, TLayout::ZKW, TLayout::VZKW})
    for (bool chart : {true, false})
      for (QSize size : {QSize(1024, 720), QSize(800, 600)}) {
        ReachRig rig;
        // The chart's texts too: its grid, its range rings and the scale
        // bar in the corner where it meets the grid's labels.
        rig.settings.reg.WriteByte(rig.kWindow, "ScalePosition", 0);
        rig.settings.reg.WriteBool(rig.kWindow, "ShowScale", true);
        rig.settings.reg.WriteByte(rig.kHead, "PPIRangeLines", 6);
        auto w = rig.Make(layout, chart, size, true);
        if (chart)
          for (const char *name : {"ck_ChartGrid", "ck_PPI"}) {
            auto *box = w->findChild<QCheckBox *>(QString::fromLatin1(name));
            if (!box->isChecked()) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
          }
        const std::string where = std::string(LayoutName(layout)) + (chart ? " chart " : " PPI ") +
                                  std::to_string(size.width()) + "x" + std::to_string(size.height());
        EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{}) << where;
        // The test panel opened through the box the layout shows.
        QCheckBox *test = layout == TLayout::Normal ? w->ck_ShowRawData()
                                                    : w->findChild<QCheckBox *>(QStringLiteral("ck_ShowRawData2"));
        ASSERT_TRUE(test->isVisible()) << where;
        QTest::mouseClick(test, Qt::LeftButton, {}, QPoint(4, test->height() / 2));
        ASSERT_TRUE(w->ck_ShowRawData()->isChecked()) << where;
        QCoreApplication::processEvents();
        EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{})
            << where << " with the test panel";
        // No range label of the plot lies under a panel over it.
        if (!chart)
          for (const QRect &label : w->USBLPPIPlot()->TextBoxes())
            for (const QWidget *panel : w->USBLPPIPlot()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
              if (panel->isVisible()) {
                EXPECT_FALSE(panel->geometry().intersects(label)) << where << " " << panel->objectName().toStdString();
              }
        const QWidget *display = chart ? static_cast<QWidget *>(w->ChartTrackerDisplay()) : w->USBLPPIPlot();
        const QWidget *panel = w->Panel("scr_RawData");
        EXPECT_GT(display->height(), panel->height()) << where;
        EXPECT_GE(display->height() * 5, w->height() * 2) << where << ": " << display->height();
        // The link's state reads whole wherever the layout puts it.
        const TStatusPanel *link = w->lbl_NavHub();
        if (link->isVisible()) {
          EXPECT_GE(link->width(), link->fontMetrics().horizontalAdvance(link->text())) << where;
        }
        rig.Grab(*w, (where + ".png").c_str());
      }
}

// On the PPI's dark background the vehicle layout's "Test" box shows while
// it is not ticked.
TEST(KorNavReach, TheVehicleTestBoxShowsOnThePlot) {
  ReachRig rig;
  auto w = rig.Make(TLayout::VZKW, false, QSize(1024, 720), true);
  auto *box = w->findChild<QCheckBox *>(QStringLiteral("ck_ShowRawData2"));
  ASSERT_TRUE(box->isVisible());
  ASSERT_FALSE(box->isChecked());
  QStyleOptionButton option;
  option.initFrom(box);
  const QRect square = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
  const QImage picture = box->grab().toImage();
  const QColor inside = picture.pixelColor(square.center());
  const uint32_t background = w->findChild<TSonCols *>(QStringLiteral("KorPlotColours"))->GetColour(5);
  const QColor plot(int(background & 0xFF), int((background >> 8) & 0xFF), int((background >> 16) & 0xFF));
  EXPECT_GT(std::abs(inside.lightness() - plot.lightness()), 100)
      << "square " << inside.name().toStdString() << " on " << plot.name().toStdString();
}

// Whether a control stands in a scroll area's viewport inside the window.
bool InScrollingArea(const QWidget *control) {
  for (const QWidget *w = control->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget()); area && area->viewport() == w)
      return true;
  return false;
}

// What a list, number box or track bar shows.
QString ControlValue(const QWidget *w) {
  if (const auto *c = qobject_cast<const QComboBox *>(w)) return c->currentText();
  if (const auto *b = qobject_cast<const QAbstractSpinBox *>(w)) return b->text();
  return QString::number(static_cast<const QAbstractSlider *>(w)->value());
}

// The wheel over every list, number box and track bar that stands in a
// scrolling part of the window (the right column, the test panel, the
// strips over the chart), in every layout, chart and PPI, leaves each as it
// was: they apply at once ("AutoCentre Sub" became "AutoCentre Off" under
// three notches over the vehicle strip). A strip wider than the window
// scrolls sideways under it instead.
TEST(KorNavReach, TheWheelOverTheWindowsListsChangesNothing) {
  for (TLayout layout : {TLayout::Normal, TLayout::ZKW, TLayout::VZKW})
    for (bool chart : {true, false}) {
      ReachRig rig;
      rig.WriteChart("Harbour", 500000, 6000000);
      rig.WriteChart("Wreck", 500400, 6000000);
      rig.settings.reg.WriteInteger(rig.kWindow, "AutoCentreChartIdx", 2);
      rig.settings.reg.WriteString(rig.kHead, "RangesDM", "100,200,500,1000");
      auto w = rig.Make(layout, chart, QSize(800, 420), true);
      w->ck_ShowRawData()->setChecked(true);
      QCoreApplication::processEvents();
      const std::string where = std::string(LayoutName(layout)) + (chart ? " chart" : " PPI");
      ASSERT_EQ(w->cb_AutoCentre()->currentText(), "AutoCentre Sub") << where;
      QList<QWidget *> controls;
      for (QWidget *c : w->findChildren<QWidget *>())
        if ((qobject_cast<QComboBox *>(c) || qobject_cast<QAbstractSpinBox *>(c) ||
             (qobject_cast<QAbstractSlider *>(c) && !qobject_cast<QScrollBar *>(c))) &&
            c->isVisible() && InScrollingArea(c))
          controls << c;
      if (chart || layout == TLayout::Normal) {
        EXPECT_TRUE(controls.contains(w->cb_AutoCentre())) << where;
      }
      if (chart && layout != TLayout::Normal) {
        EXPECT_TRUE(controls.contains(w->findChild<QSlider *>(QStringLiteral("sb_Range")))) << where;
      }
      const int range = w->ConKorNav1()->GetRangeIndex();
      for (QWidget *c : controls) {
        const QString was = ControlValue(c);
        for (int notches : {-3, 3}) {
          testing_support::RollWheel(c, c->rect().center(), notches);
          EXPECT_EQ(ControlValue(c), was) << where << " " << c->objectName().toStdString() << " " << notches;
        }
      }
      EXPECT_EQ(w->cb_AutoCentre()->currentText(), "AutoCentre Sub") << where;
      EXPECT_EQ(w->ConKorNav1()->GetRangeIndex(), range) << where;
      // A strip over the chart wider than the window moves under the wheel.
      for (auto *row : w->findChildren<TScrollingRow *>()) {
        QScrollBar *bar = row->horizontalScrollBar();
        if (!row->isVisible() || bar->maximum() == 0) continue;
        bar->setValue(0);
        testing_support::RollWheel(row->viewport(), QPoint(2, row->viewport()->height() / 2), -2);
        EXPECT_GT(bar->value(), 0) << where << " " << row->widget()->objectName().toStdString();
      }
    }
}

// The head's range and rate bars (on the normal layout's tool bar, on the
// vehicle layouts' PPI) and the PPI's unit list stand outside every
// scrolling part: a wheel rolled over them unclicked leaves them and the
// head as they were (66 ft became 164 ft, commanded to the head at once,
// and "Auto" became "T3"); clicked into, the wheel turns them.
TEST(KorNavReach, TheWheelTurnsTheRangeRateAndUnitControlsOnlyOnceClicked) {
  struct Case {
    TLayout layout;
    bool chart;
  };
  for (const Case c : {Case{TLayout::Normal, true}, Case{TLayout::Normal, false}, Case{TLayout::ZKW, false},
                       Case{TLayout::VZKW, false}}) {
    const std::string where = std::string(LayoutName(c.layout)) + (c.chart ? " chart" : " PPI");
    ReachRig rig;
    rig.settings.reg.WriteString(rig.kHead, "RangesDM", "200,500,1000,2000");
    rig.settings.reg.WriteString(rig.kHead, "RatesDs", "10,20,50");
    rig.WriteHeadUnits({1, 2, 3});
    auto w = rig.Make(c.layout, c.chart, QSize(1024, 600));
    QList<QWidget *> controls{w->sb_Range(), w->sb_Rate()};
    if (c.layout != TLayout::Normal) controls << w->cmbUnitID();
    const int range = w->ConKorNav1()->GetRangeIndex(), rate = w->ConKorNav1()->GetRateIndex();
    for (QWidget *control : controls) {
      const std::string name = where + " " + control->objectName().toStdString();
      ASSERT_TRUE(control->isVisible()) << name;
      ASSERT_TRUE(control->isEnabled()) << name;
      EXPECT_FALSE(InScrollingArea(control)) << name;
      const QString was = ControlValue(control);
      for (int notches : {-3, 3}) {
        testing_support::RollWheel(control, control->rect().center(), notches);
        EXPECT_EQ(ControlValue(control), was) << name << " " << notches;
      }
    }
    EXPECT_EQ(w->ConKorNav1()->GetRangeIndex(), range) << where;
    EXPECT_EQ(w->ConKorNav1()->GetRateIndex(), rate) << where;

    // Clicked into (on its handle, which leaves its value), the range bar
    // takes the wheel and commands the head.
    QSlider *bar = w->sb_Range();
    QStyleOptionSlider handle;
    handle.initFrom(bar);
    handle.orientation = bar->orientation();
    handle.minimum = bar->minimum();
    handle.maximum = bar->maximum();
    handle.sliderPosition = handle.sliderValue = bar->value();
    const QRect knob = bar->style()->subControlRect(QStyle::CC_Slider, &handle, QStyle::SC_SliderHandle, bar);
    QTest::mouseClick(bar, Qt::LeftButton, {}, knob.center());
    ASSERT_TRUE(bar->hasFocus()) << where;
    ASSERT_EQ(w->ConKorNav1()->GetRangeIndex(), range) << where;
    testing_support::RollWheel(bar, bar->rect().center(), 1);
    EXPECT_NE(w->ConKorNav1()->GetRangeIndex(), range) << where << ": the wheel turns the clicked bar";
    if (c.layout == TLayout::Normal) continue;
    // The unit list likewise, once clicked (its list shown and shut).
    QComboBox *units = w->cmbUnitID();
    QTest::mouseClick(units, Qt::LeftButton, {}, units->rect().center());
    ASSERT_NE(QApplication::activePopupWidget(), nullptr) << where;
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    // The window active again as its list shuts (which the offscreen
    // platform leaves to the window system): the list has the focus back.
    units->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(units->hasFocus()) << where;
    const QString unit = units->currentText();
    testing_support::RollWheel(units, units->rect().center(), 1);
    EXPECT_NE(units->currentText(), unit) << where << ": the wheel turns the clicked list";
  }
}

// The wheel over the set-up pop-up, too large for a low window, scrolls the
// pop-up and changes nothing; the scroll bar covers nothing of it.
TEST(KorNavReach, TheWheelScrollsTheNavSetupPopup) {
  ReachRig rig;
  auto w = rig.Make(TLayout::Normal, false, QSize(800, 320));
  // A head has answered: the remote beacons' group is in use.
  rig.globals.SetHeadAliveSeen();
  w->TogglePopup(TbaKorNavForm::TNavPopup::AppSetup);
  auto *setup = static_cast<TfrmPopupKorNavAppSetup *>(w->OwnPopup(TbaKorNavForm::TNavPopup::AppSetup));
  ASSERT_NE(setup, nullptr);
  QCoreApplication::processEvents();
  auto *view = setup->findChild<QAbstractScrollArea *>();
  ASSERT_NE(view, nullptr);
  ASSERT_GT(view->verticalScrollBar()->maximum(), 0) << "the pop-up scrolls";
  // Every list and number box of the pop-up, rolled over from the top to
  // the bottom, is left as it was (they apply at once: the beacon sentence
  // type went to the head).
  const TBeaconStringType sent = w->ConKorNav1()->BeaconStringType();
  const bool imperial = w->ConKorNav1()->ImperialUnits();
  QList<QWidget *> boxes;
  for (QWidget *b : setup->findChildren<QWidget *>())
    if ((qobject_cast<QComboBox *>(b) || qobject_cast<QAbstractSpinBox *>(b)) && b->isVisible()) boxes << b;
  ASSERT_GE(boxes.size(), 2);
  ASSERT_TRUE(boxes.contains(setup->BeaconStringComboBox));
  ASSERT_TRUE(setup->BeaconStringComboBox->isEnabled());
  const auto value = [](QWidget *b) {
    if (auto *c = qobject_cast<QComboBox *>(b)) return c->currentText();
    return static_cast<QAbstractSpinBox *>(b)->text();
  };
  for (int notches : {-1, 1}) {
    int scrolled = 0;
    for (QWidget *b : boxes) {
      const QString was = value(b);
      const int before = view->verticalScrollBar()->value();
      testing_support::RollWheel(b, b->rect().center(), notches);
      EXPECT_EQ(value(b), was) << b->objectName().toStdString() << " " << notches;
      if (view->verticalScrollBar()->value() != before) ++scrolled;
    }
    EXPECT_GT(scrolled, 0) << "the pop-up scrolled";
  }
  EXPECT_EQ(w->ConKorNav1()->BeaconStringType(), sent);
  EXPECT_EQ(w->ConKorNav1()->ImperialUnits(), imperial);
  // "BeepOnPingOk" beside the scroll bar, not under it.
  const QRect beep = InWindow(view->viewport(), setup->ck_BeepOnPingOk);
  EXPECT_LE(beep.right(), view->viewport()->rect().right());
  // The right column scrolls past its lists the same way.
  QComboBox *tracked = w->cb_TrackedPosType();
  const int frame = tracked->currentIndex();
  testing_support::RollWheel(tracked, tracked->rect().center(), -2);
  EXPECT_EQ(tracked->currentIndex(), frame);
}

// The captions of the last fix, "Rng T3" and "RelBrg", head the range and
// bearing columns whose values they name: under the grid, "RelBrg" read as
// a column that never showed a value.
TEST(KorNavReach, TheFixCaptionsHeadTheirColumns) {
  ReachRig rig;
  auto w = rig.Make(TLayout::Normal, false, QSize(1024, 720));
  KorNavRig::SelectUnits(*w, {3});
  TConKorNav &nav = *w->ConKorNav1();
  w->ConKorNav1NavPingID(&nav, 3);
  nav.KorNavCalcProc().NavMessage.Set<uint16_t>(kornavrec::UnitId, 3);
  nav.FixUsable = true;
  nav.TrackedUnitOffset = {3, 4, -12};
  w->ConKorNav1Data(&nav, nav.NavDataMsg());
  QCoreApplication::processEvents();
  QTableWidget *grid = w->grNavigation();
  const QRect headings = InWindow(w.get(), grid->horizontalHeader());
  for (auto [caption, column, text] :
       {std::tuple{w->lbl_Range(), 2, "Rng T3"}, std::tuple{w->lbl_Brg(), 3, "RelBrg"}}) {
    ASSERT_EQ(caption->text(), text);
    ASSERT_TRUE(caption->isVisible()) << text;
    const QRect at = InWindow(w.get(), caption);
    EXPECT_TRUE(headings.contains(at)) << text;
    // Over its column: the cell of the fix's row lies under it.
    const QRect cell(grid->viewport()->mapTo(w.get(), grid->visualItemRect(grid->item(0, column)).topLeft()),
                     grid->visualItemRect(grid->item(0, column)).size());
    EXPECT_EQ(at.left(), cell.left()) << text;
    EXPECT_NEAR(at.width(), cell.width(), 1) << text; // the grid line
    EXPECT_GE(at.width(), caption->fontMetrics().horizontalAdvance(caption->text())) << text;
  }
  EXPECT_EQ(testing_support::GridTextFaults(grid), std::vector<std::string>{});
}

// The dock names the loaded job once the window has been made, as it did
// before the restart.
TEST(KorNavReach, TheDockNamesTheLoadedJobAfterARestart) {
  KorNavRig rig;
  TNavJobRec job;
  job.Valid = true;
  rig.WriteJob("NavJob001", job);
  QDockWidget dock;
  TBasicAppForm::TCreation c;
  c.dock = &dock;
  c.settings = &rig.settings.reg;
  c.name = "Nav";
  c.regPath = rig.kWindow;
  c.formClass = [&rig](const TAppFormArgs &args) -> TBasicAppForm * { return new TbaKorNavForm(args, rig.Context()); };
  ASSERT_NE(TBasicAppForm::CreateAppWindow(c), nullptr);
  dock.resize(1024, 720);
  dock.show();
  EXPECT_TRUE(testing_support::WaitFor([&] { return dock.windowTitle() == "Nav (Job Loaded): NavJob001"; }, 5000))
      << dock.windowTitle().toStdString();
}

} // namespace

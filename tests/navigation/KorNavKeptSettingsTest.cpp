// What the operator sets on the navigation window is kept: changed through
// the window's own controls and popups, saved as the window closes, and
// found again by the next window on the same settings store.

#include "navigation/popups/PopupKorNavAppSetupForm.h"
#include "navigation/popups/PopupKorNavConfigForm.h"
#include "navigation/window/KorNavAttitude.h"
#include "navigation/window/KorNavForm.h"
#include "navigation/window/KorNavTest.h"

#include "KorNavRig.h"
#include "LayoutCheck.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/RadioGroup.h"
#include "ins/PopupSolvaneSetupForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>

namespace {

using Nav = TbaKorNavForm;
using Popup = TbaKorNavForm::TNavPopup;

std::string Hex32(uint32_t v) { return QString::number(v, 16).toStdString(); }
std::string Flag(bool on) { return on ? "1" : "0"; }
std::string At(const QWidget *w) { return std::to_string(w->x()) + "," + std::to_string(w->y()); }

TfrmPopupKorNavConfig &Config(Nav &w) {
  if (!w.OwnPopup(Popup::ChartConfig)) w.TogglePopup(Popup::ChartConfig);
  auto *config = static_cast<TfrmPopupKorNavConfig *>(w.OwnPopup(Popup::ChartConfig));
  return *config;
}

TfrmPopupKorNavAppSetup &AppSetup(Nav &w) {
  if (!w.OwnPopup(Popup::AppSetup)) w.TogglePopup(Popup::AppSetup);
  return *static_cast<TfrmPopupKorNavAppSetup *>(w.OwnPopup(Popup::AppSetup));
}

// A colour chosen in the configuration's colour dialog.
void ChooseColour(TfrmPopupKorNavConfig &config, QPushButton *panel, uint32_t winColour) {
  config.ChooseColour = [winColour](uint32_t &chosen) {
    chosen = winColour;
    return true;
  };
  QTest::mouseClick(panel, Qt::LeftButton);
}

// The configuration's unit choice, as the operator picks it from the list.
void PickUnit(TfrmPopupKorNavConfig &config, const QString &unit) {
  config.ComboBoxUnitID->setCurrentIndex(config.ComboBoxUnitID->findText(unit));
  emit config.ComboBoxUnitID->activated(config.ComboBoxUnitID->currentIndex());
}

// A choice in a list, as the operator picks it.
void Pick(QComboBox *combo, int index) {
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

// A popup dragged to a place; its place is read back where it opens.
void MoveTo(QWidget *popup, QPoint at) { popup->move(at); }

// The window's menu items by name.
QAction *MenuOf(Nav &w, const char *name) {
  for (QMenu *menu : {w.pmKorNav(), w.ContainerMenu(), w.pmKorNavComment()})
    if (QAction *a = w.MenuAction(menu, name)) return a;
  return nullptr;
}

QWidget *InsSetup(Nav &w) { return w.findChild<TfrmPopupSolvaneSetup *>(); }

struct KeptCase {
  const char *name;
  // Changes the value on the window; answers the reading that shows it.
  std::function<std::string(Nav &)> change;
  // The window's reading of the value now.
  std::function<std::string(Nav &)> read;
};

// Each value the window keeps, changed the operator's way. Cases run in
// order on one window; popups opened to change a value are closed again
// (the next test keeps them open across the restart).
std::vector<KeptCase> KeptCases() {
  return {
      {"ShowChartDisplay",
       [](Nav &w) {
         QTest::mouseClick(w.findChild<QToolButton *>("sbDisplayChart"), Qt::LeftButton);
         return Flag(true);
       },
       [](Nav &w) { return Flag(w.ChartMode()); }},
      {"ShowHints",
       [](Nav &w) {
         QTest::mouseClick(AppSetup(w).ChkHints, Qt::LeftButton);
         w.TogglePopup(Popup::AppSetup);
         return Flag(false);
       },
       [](Nav &w) { return Flag(w.ShowHint()); }},
      {"AppSetupFormPosn",
       [](Nav &w) {
         MoveTo(&AppSetup(w), QPoint(40, 30));
         const std::string at = At(&AppSetup(w));
         w.TogglePopup(Popup::AppSetup);
         return at;
       },
       [](Nav &w) {
         const std::string at = At(&AppSetup(w));
         w.TogglePopup(Popup::AppSetup);
         return at;
       }},
      {"ConfigFormPosn",
       [](Nav &w) {
         MoveTo(&Config(w), QPoint(50, 60));
         const std::string at = At(&Config(w));
         w.TogglePopup(Popup::ChartConfig);
         return at;
       },
       [](Nav &w) {
         const std::string at = At(&Config(w));
         w.TogglePopup(Popup::ChartConfig);
         return at;
       }},
      {"PellixINSSetupFormPosn",
       [](Nav &w) {
         w.ShowINSSetup(true);
         QWidget *ins = InsSetup(w);
         if (!ins) return std::string("no INS setup");
         MoveTo(ins, QPoint(70, 20));
         const std::string at = At(ins);
         w.ShowINSSetup(false);
         return at;
       },
       [](Nav &w) {
         w.ShowINSSetup(true);
         QWidget *ins = InsSetup(w);
         const std::string at = ins ? At(ins) : "none";
         w.ShowINSSetup(false);
         return at;
       }},
      {"SetupFormPosn",
       [](Nav &w) {
         w.TogglePopup(Popup::JobSetup);
         QWidget *job = w.JobSetupPopup();
         if (!job) return std::string("no job setup");
         MoveTo(job, QPoint(90, 40));
         const std::string at = At(job);
         w.ShowJobSetup(false);
         return at;
       },
       [](Nav &w) {
         w.ShowJobSetup(true);
         QWidget *job = w.JobSetupPopup();
         const std::string at = job ? At(job) : "none";
         w.ShowJobSetup(false);
         return at;
       }},
      {"PPIFormPosn",
       [](Nav &w) {
         w.TogglePopup(Popup::PPIDisplay);
         MoveTo(w.OwnPopup(Popup::PPIDisplay), QPoint(30, 80));
         const std::string at = At(w.OwnPopup(Popup::PPIDisplay));
         w.TogglePopup(Popup::PPIDisplay);
         return at;
       },
       [](Nav &w) {
         w.TogglePopup(Popup::PPIDisplay);
         const std::string at = At(w.OwnPopup(Popup::PPIDisplay));
         w.TogglePopup(Popup::PPIDisplay);
         return at;
       }},
      {"KorNavTestGraphFormPosn",
       [](Nav &w) {
         w.Test().ShowTestGraph(true);
         QWidget *graph = w.Test().TestGraph();
         if (!graph) return std::string("no test graph");
         MoveTo(graph, QPoint(60, 70));
         const std::string at = At(graph);
         w.Test().ShowTestGraph(false);
         return at;
       },
       [](Nav &w) {
         w.Test().ShowTestGraph(true);
         QWidget *graph = w.Test().TestGraph();
         const std::string at = graph ? At(graph) : "none";
         w.Test().ShowTestGraph(false);
         return at;
       }},
      {"TrackedPosStab",
       [](Nav &w) {
         MenuOf(w, "pmNorthUp")->trigger();
         return Flag(false);
       },
       [](Nav &w) { return Flag(MenuOf(w, "pmShipsHeadup")->isChecked()); }},
      {"ShowPPISubUnitID",
       [](Nav &w) {
         MenuOf(w, "pmShowSubUnitID")->trigger();
         return Flag(true) + Flag(true);
       },
       [](Nav &w) { return Flag(MenuOf(w, "pmShowSubUnitID")->isChecked()) + Flag(w.Settings().ShowPPISubUnitID); }},
      {"SelectedUnitID",
       [](Nav &w) {
         Pick(w.cmbUnitID(), w.cmbUnitID()->findText("T3"));
         return std::string("3");
       },
       [](Nav &w) { return std::to_string(w.SelectedUnitID); }},
      {"Det1Thr",
       [](Nav &w) {
         w.se_Dulmar_ThresholdCalc()->setValue(0.5);
         return std::string("0.5");
       },
       [](Nav &w) { return QString::number(w.se_Dulmar_ThresholdCalc()->value()).toStdString(); }},
      {"Det1ThrHub",
       [](Nav &w) {
         w.se_Dulmar_ThresholdHub()->setValue(0.3);
         return std::string("0.3");
       },
       [](Nav &w) { return QString::number(w.se_Dulmar_ThresholdHub()->value()).toStdString(); }},
      {"TrackPosMin",
       [](Nav &w) {
         w.gb_MinMaxSize_DblClick(w.gb_PosKorNav());
         return Flag(true);
       },
       [](Nav &w) { return Flag(Nav::GroupFolded(w.gb_PosKorNav())); }},
      {"ShipPosMin",
       [](Nav &w) {
         w.gb_MinMaxSize_DblClick(w.gb_DatumPos());
         return Flag(true);
       },
       [](Nav &w) { return Flag(Nav::GroupFolded(w.gb_DatumPos())); }},
      {"ChartPanToggle",
       [](Nav &w) {
         QTest::mouseClick(w.findChild<QToolButton *>("BtnEnableDrag"), Qt::LeftButton);
         return std::string("111");
       },
       [](Nav &w) {
         return Flag(w.ChartTrackerDisplay()->PanMode()) +
                Flag(w.findChild<QToolButton *>("BtnEnableDrag")->isChecked()) +
                Flag(w.findChild<QToolButton *>("butMapDrag")->isChecked());
       }},
      {"ShowVOS",
       [](Nav &w) {
         // Choosing the source in use again hides the controls.
         w.mnuUseVOSClick(w.UseSystemVOS());
         return Flag(false);
       },
       [](Nav &w) { return Flag(w.IsVOSShown()); }},
      {"ColourScheme",
       [](Nav &w) {
         // A second scheme saved from the colour set-up, then chosen from
         // the window's list of schemes.
         auto *palette = w.findChild<TSonCols *>("KorPlotColours");
         palette->SaveSchemeAs("Night");
         const int night = palette->IndexOfScheme("Night");
         QMenu *colours = w.ContainerMenu()->findChild<QMenu *>("mnuColours");
         emit w.ContainerMenu()->aboutToShow();
         for (QAction *a : colours->actions())
           if (a->data().toInt() == 0) a->trigger();
         for (QAction *a : colours->actions())
           if (a->data().toInt() == night) a->trigger();
         return std::to_string(night);
       },
       [](Nav &w) { return std::to_string(w.findChild<TSonCols *>("KorPlotColours")->CurrentScheme()); }},
      {"CoordinateSystem",
       [](Nav &w) {
         TfrmPopupKorNavAppSetup &setup = AppSetup(w);
         QTest::mouseClick(setup.rgCoordinateSystem->Button(3), Qt::LeftButton);
         w.TogglePopup(Popup::AppSetup);
         return std::to_string(csUTM);
       },
       [](Nav &w) { return std::to_string(int(w.ChartTrackerDisplay()->CoordinateSystem())); }},
      {"RangeUnits",
       [](Nav &w) {
         // The units switch sets the chart's measurement with the head's.
         TfrmPopupKorNavAppSetup &setup = AppSetup(w);
         const bool imperial = w.ConKorNav1()->ImperialUnits();
         Pick(setup.ImperialMetricComboBox, imperial ? 0 : 1);
         QTest::mouseClick(setup.OkButton, Qt::LeftButton);
         return Flag(!imperial) + std::to_string(int(imperial ? ruMetres : ruFeet));
       },
       [](Nav &w) {
         return Flag(w.ConKorNav1()->ImperialUnits()) +
                std::to_string(int(w.ChartTrackerDisplay()->MeasurementSystem()));
       }},
      {"PPIColour",
       [](Nav &w) {
         ChooseColour(Config(w), Config(w).pnlPPIColour, 0x123456);
         return Hex32(WinColorToColor32(0x123456));
       },
       [](Nav &w) { return Hex32(w.ChartTrackerDisplay()->PPIColour()); }},
      {"PPIBackgroundColour",
       [](Nav &w) {
         ChooseColour(Config(w), Config(w).pnlPPIBackgroundColour, 0x203040);
         return Hex32(WinColorToColor32(0x203040));
       },
       [](Nav &w) { return Hex32(w.ChartTrackerDisplay()->PPIBackgroundColour()); }},
      {"SubMarkerShape3",
       [](Nav &w) {
         PickUnit(Config(w), "T3");
         Pick(Config(w).cmbSubMarkerShape, 2);
         return std::string("2");
       },
       [](Nav &w) { return std::to_string(w.ChartTrackerDisplay()->GetUnitMarkerShape(3)); }},
      {"ShipMarkerShape",
       [](Nav &w) {
         Pick(Config(w).cmbShipMarkerShape, 1);
         return std::string("1");
       },
       [](Nav &w) { return std::to_string(w.ChartTrackerDisplay()->GetUnitMarkerShape(kShipSlot)); }},
      {"SubMarkerName3",
       [](Nav &w) {
         PickUnit(Config(w), "T3");
         Config(w).Edit1->clear();
         QTest::keyClicks(Config(w).Edit1, "Diver");
         return std::string("Diver");
       },
       [](Nav &w) { return w.ChartTrackerDisplay()->GetUnitName(3); }},
      {"ShipMarkerName",
       [](Nav &w) {
         Config(w).Edit2->clear();
         QTest::keyClicks(Config(w).Edit2, "Tender");
         return std::string("Tender");
       },
       [](Nav &w) { return w.ChartTrackerDisplay()->GetShipName(); }},
      {"SubMarkerSize",
       [](Nav &w) {
         Config(w).seSubPointSize->setValue(9);
         return std::string("9");
       },
       [](Nav &w) { return std::to_string(w.ChartTrackerDisplay()->Manager().UnitSymbolSize()); }},
      {"ShipMarkerSize",
       [](Nav &w) {
         Config(w).seShipPointSize->setValue(11);
         return std::string("11");
       },
       [](Nav &w) { return std::to_string(w.ChartTrackerDisplay()->Manager().ShipSymbolSize()); }},
      {"SubMarkerLinked",
       [](Nav &w) {
         QTest::mouseClick(Config(w).cbSubMarkerLink, Qt::LeftButton);
         return Flag(true);
       },
       [](Nav &w) { return Flag(w.ChartTrackerDisplay()->Manager().SubMarkerLinked()); }},
      {"ShipMarkerLinked",
       [](Nav &w) {
         QTest::mouseClick(Config(w).cbShipMarkerLink, Qt::LeftButton);
         return Flag(true);
       },
       [](Nav &w) { return Flag(w.ChartTrackerDisplay()->Manager().ShipMarkerLinked()); }},
      {"SubLinkColour",
       [](Nav &w) {
         ChooseColour(Config(w), Config(w).pnlSubLinkColour, 0x00AA55);
         return Hex32(WinColorToColor32(0x00AA55));
       },
       [](Nav &w) { return Hex32(w.ChartTrackerDisplay()->Manager().SubLinkColour); }},
      {"ShipLinkColour",
       [](Nav &w) {
         ChooseColour(Config(w), Config(w).pnlShipLinkColour, 0x5500AA);
         Config(w).close();
         return Hex32(WinColorToColor32(0x5500AA));
       },
       [](Nav &w) { return Hex32(w.ChartTrackerDisplay()->Manager().ShipLinkColour); }},
      {"XdcrSosIsWater",
       [](Nav &w) {
         w.MutableSettings().XdcrSosIsWater = true;
         return Flag(true);
       },
       [](Nav &w) { return Flag(w.Settings().XdcrSosIsWater); }},
  };
}

TEST(KorNavKeptSettings, EveryChangeOnTheWindowComesBackInTheNextWindow) {
  // What a window on an empty store shows: every change must differ.
  std::vector<std::string> defaults;
  {
    kornav_test::KorNavRig fresh;
    auto w = fresh.Window();
    kornav_test::KorNavRig::SelectUnits(*w, {1, 3});
    for (const KeptCase &c : KeptCases()) defaults.push_back(c.read(*w));
  }
  kornav_test::KorNavRig rig;
  std::vector<std::string> expected;
  {
    auto w = rig.Window();
    // The units the configuration offers are those the head pings.
    kornav_test::KorNavRig::SelectUnits(*w, {1, 3});
    for (const KeptCase &c : KeptCases()) {
      expected.push_back(c.change(*w));
      EXPECT_EQ(c.read(*w), expected.back()) << c.name << " not shown after the change";
    }
    // Closing the window saves it.
  }
  auto w = rig.Window();
  const std::vector<KeptCase> cases = KeptCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_NE(defaults[i], expected[i]) << cases[i].name << ": the change changed nothing";
    EXPECT_EQ(cases[i].read(*w), expected[i]) << cases[i].name;
  }
  // Everything the operator set shows whole: the chart, the folded groups,
  // the names and shapes.
  EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
}

// The set-up popups open when the window closed open again where they
// were; the PPI display and the chart configuration each with its display.
TEST(KorNavKeptSettings, PopupsOpenAtCloseOpenAgainWithTheirDisplay) {
  kornav_test::KorNavRig rig;
  QPoint appAt, insAt;
  {
    auto w = rig.Window();
    ASSERT_FALSE(w->ChartMode());
    w->TogglePopup(Popup::PPIDisplay);
    ASSERT_TRUE(w->PopupShown(Popup::PPIDisplay));
    // To the chart: the PPI display goes, remembered as open.
    QTest::mouseClick(w->findChild<QToolButton *>("sbDisplayChart"), Qt::LeftButton);
    ASSERT_TRUE(w->ChartMode());
    EXPECT_FALSE(w->PopupShown(Popup::PPIDisplay));
    w->TogglePopup(Popup::ChartConfig);
    TfrmPopupKorNavAppSetup &setup = AppSetup(*w);
    MoveTo(&setup, QPoint(0, 0));
    appAt = setup.pos();
    w->ShowINSSetup(true);
    QWidget *ins = InsSetup(*w);
    ASSERT_NE(ins, nullptr);
    MoveTo(ins, QPoint(setup.geometry().right() + 10, 0));
    insAt = ins->pos();
    // The configuration out of their way.
    QWidget *config = w->OwnPopup(Popup::ChartConfig);
    MoveTo(config, QPoint(0, std::max(setup.geometry().bottom(), ins->geometry().bottom()) + 10));
  }
  auto w = rig.Window();
  ASSERT_TRUE(w->ChartMode());
  EXPECT_TRUE(w->PopupShown(Popup::ChartConfig));
  EXPECT_FALSE(w->PopupShown(Popup::PPIDisplay));
  ASSERT_TRUE(w->PopupShown(Popup::AppSetup));
  ASSERT_TRUE(w->PopupShown(Popup::INSSetup));
  EXPECT_EQ(w->OwnPopup(Popup::AppSetup)->pos(), appAt);
  EXPECT_EQ(InsSetup(*w)->pos(), insAt);
  // Back to the PPI: its display comes back, the configuration goes.
  QTest::mouseClick(w->findChild<QToolButton *>("sbDisplayChart"), Qt::LeftButton);
  EXPECT_TRUE(w->PopupShown(Popup::PPIDisplay));
  EXPECT_FALSE(w->PopupShown(Popup::ChartConfig));
  w.reset();
  // A window closed before it was ever shown leaves them as they were.
  rig.Create().reset();
  for (const char *name : {"AppSetupFormVisible", "PellixINSSetupFormVisible", "PPISetupFormVisible"})
    EXPECT_TRUE(rig.settings.reg.ReadBool(rig.kWindow, name, false)) << name;
}

// The chart's range units are stored as the units switch left them, both
// ways (the head's units, read later, hide them from the window's own
// reading).
TEST(KorNavKeptSettings, TheChartsRangeUnitsAreStoredAsTheUnitsSwitchLeftThem) {
  kornav_test::KorNavRig rig;
  rig.settings.reg.WriteBool(rig.kWindow, "ImperialMetricUnits", false);
  struct Case {
    const char *units;
    TRangeUnits stored;
  };
  for (const Case &c : {Case{"Imperial", ruFeet}, Case{"Metric", ruMetres}}) {
    {
      auto w = rig.Window();
      TfrmPopupKorNavAppSetup &setup = AppSetup(*w);
      Pick(setup.ImperialMetricComboBox, setup.ImperialMetricComboBox->findText(c.units));
      QTest::mouseClick(setup.OkButton, Qt::LeftButton);
    }
    EXPECT_EQ(rig.settings.reg.ReadByte(rig.kHead, "RangeUnits", 255), uint8_t(c.stored)) << c.units;
  }
}

// The chart's PPI comes back with its "PPI" box ticked, where the box's
// click put it: on the relative chart, the ship at the chart's origin in the
// chart's zone (without the click it stayed at a zone-less origin and was
// drawn away from the ship).
TEST(KorNavKeptSettings, TheChartsPPIComesBackWhereItsBoxPutIt) {
  kornav_test::KorNavRig rig;
  TENRec position, centre;
  {
    auto w = rig.Window(false, true);
    auto *box = w->findChild<QCheckBox *>("ck_PPI");
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(w->ChartTrackerDisplay()->PPIOn());
    position = w->ChartTrackerDisplay()->PPIPosition();
    centre = w->ChartTrackerDisplay()->PPICentre;
    ASSERT_TRUE(IsValidZone(position.Band, position.Zone));
  }
  auto w = rig.Window(false, true);
  const TChartDisplay &chart = *w->ChartTrackerDisplay();
  EXPECT_TRUE(w->findChild<QCheckBox *>("ck_PPI")->isChecked());
  EXPECT_TRUE(chart.PPIOn());
  for (const auto &[name, got, want] :
       {std::tuple{"position", chart.PPIPosition(), position}, std::tuple{"centre", chart.PPICentre, centre}}) {
    EXPECT_EQ(got.East, want.East) << name;
    EXPECT_EQ(got.North, want.North) << name;
    EXPECT_EQ(got.Band, want.Band) << name;
    EXPECT_EQ(got.Zone, want.Zone) << name;
  }
}

// Laid out again at another size (the dock resized, the tab restored), the
// window moves the chart's view; the PPI is drawn where it belongs, not
// left where the first layout put it.
TEST(KorNavKeptSettings, TheChartsPPIFollowsTheViewWhenTheWindowIsResized) {
  kornav_test::KorNavRig rig;
  auto w = rig.Window(false, true);
  QTest::mouseClick(w->findChild<QCheckBox *>("ck_PPI"), Qt::LeftButton);
  TChartDisplay &chart = *w->ChartTrackerDisplay();
  ASSERT_TRUE(chart.PPIOn());
  w->resize(1500, 950);
  // The resize timer lays the window out again.
  QTest::qWait(1500);
  const QImage shown = chart.LayerPicture(3);
  chart.SetPPIOn(true); // drawn afresh where it belongs now
  EXPECT_TRUE(shown == chart.LayerPicture(3));
}

// "Use Gyros", which the attitude sensor's set-up writes the moment it is
// clicked, decides whether the window's attitude processing uses the
// sensor's calibrated rates.
TEST(KorNavKeptSettings, TheAttitudeSensorsUseGyrosReachesTheWindowsProcessing) {
  for (const std::optional<bool> stored :
       {std::optional<bool>{}, std::optional<bool>{false}, std::optional<bool>{true}}) {
    kornav_test::KorNavRig rig;
    if (stored) rig.settings.reg.WriteBool("Heads\\ZephAttSen 75", "Use Gyros", *stored);
    auto w = rig.Window();
    EXPECT_EQ(w->Attitude().Processor().AllowCalibratedOutput, stored.value_or(true))
        << (stored ? (*stored ? "stored on" : "stored off") : "not stored");
  }
}

TEST(KorNavKeptSettings, ThePPIBackgroundsDefaultIsTheScrollBarsGrey) {
  // The stored default names the desktop's scroll-bar colour rather than a
  // colour of its own; read as one it was opaque black.
  kornav_test::KorNavRig rig;
  auto w = rig.Window(false, true);
  EXPECT_EQ(w->ChartTrackerDisplay()->PPIBackgroundColour(), 0xFFC8C8C8u);
  w.reset();
  // Saved as the colour it showed, it comes back the same.
  EXPECT_EQ(uint32_t(rig.settings.reg.ReadBinInteger(rig.kHead, "PPIBackgroundColour", 0)), 0xC8C8C8u);
  EXPECT_EQ(rig.Window(false, true)->ChartTrackerDisplay()->PPIBackgroundColour(), 0xFFC8C8C8u);
}

} // namespace

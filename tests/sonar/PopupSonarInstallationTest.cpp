/*
 * Tests the popup that sets where a sonar plot takes its position and heading from, along with its
 * offsets, USBL unit, calibration markers and snapshot options. Two plain tests cover the static
 * conversions behind the edits; the rest open the popup on a plot with its own set of globals.
 * Source, heading, unit and offset changes reach the plot at once. Typed latitudes and longitudes
 * are held in the popup and written only when it goes, so those tests must close it before they
 * read the plot. Notifications from the globals refresh the open popup without discarding such
 * typing.
 */
#include "sonar/popups/PopupSonarInstallation.h"

#include "DecimalBoxTyping.h"
#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarTestSupport.h"
#include "core/base/SysDefs.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/RadioGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace popup_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;
using Split = TLatLongSplit;
using Inst = TfrmPopupSonarInstallation;

namespace {

// The order of the members matters: globals is made current before the plot and the popups are
// built, and being declared first it outlives the scope object that points to it.
struct InstallationPopup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  PopupHost host;
  sonar_test::PlotFixture<> fx;
  TSonPlot &plot = fx.plot;
  QPointer<Inst> form;
  Inst *Open() { return host.Open(&plot, form); }
  // Needs a popup opened through Open, since it clicks the button of form. The deferred deletes
  // have to run here because typed positions are written to the plot only as the popup goes.
  void Close() {
    Click(form->btnOK);
    RunDeferredDeletes();
    ASSERT_TRUE(form.isNull());
  }
  void ChooseSource(Inst *p, int index) { Click(p->rgGeoreference->Button(index)); }
};

} // namespace

// Seconds are rounded to hundredths and a full 60 is carried upwards: 12.999999 degrees is 12
// degrees 59 minutes 59.9964 seconds, which becomes 13, 0, 0. The sign lives only in the
// hemisphere codes, 0 and 1 for north and south, 2 and 3 for east and west. That is what keeps
// -0.0001 negative although its degrees are 0.
TEST(InstallationSplit, DecimalDegreesToEntryAndBack) {
  struct Case {
    double lat, lon;
    Split split;
  } cases[] = {
      {-12.999999, 1.5, {13, 0, 0, 1, 1, 30, 0, 2}},
      {0.0, -0.0001, {0, 0, 0, 0, 0, 0, 0.36, 3}},
      {-0.0001, 179.99999, {0, 0, 0.36, 1, 179, 59, 59.96, 2}},
      {57.123456, -3.5, {57, 7, 24.44, 0, 3, 30, 0, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lat);
    Split s;
    Inst::PositionToSplit(TLLRec{c.lat, c.lon, 7}, s);
    EXPECT_EQ(s.LatDeg, c.split.LatDeg);
    EXPECT_EQ(s.LatMin, c.split.LatMin);
    EXPECT_NEAR(s.LatSec, c.split.LatSec, 1e-9);
    EXPECT_EQ(s.NorthSouth, c.split.NorthSouth);
    EXPECT_EQ(s.LonDeg, c.split.LonDeg);
    EXPECT_EQ(s.LonMin, c.split.LonMin);
    EXPECT_NEAR(s.LonSec, c.split.LonSec, 1e-9);
    EXPECT_EQ(s.EastWest, c.split.EastWest);
    const TLLRec back = Inst::SplitToPosition(s);
    // The tolerance is one hundredth of a second in degrees, enough for the rounding done on the
    // way in.
    EXPECT_NEAR(back.Lat, c.lat, 0.01 / 3600);
    EXPECT_NEAR(back.Lon, c.lon, 0.01 / 3600);
    // The height of 7 passed in does not survive, because the split has no place for it. Code that
    // copies a position back must keep the old height itself.
    EXPECT_EQ(back.Height, 0.0);
  }
}

TEST(InstallationSplit, UnitTextsAndOffsetsInDisplayUnits) {
  // The number follows the letter in either case, INS stands for unit 19, and a text with an
  // unknown letter gives -1.
  struct Unit {
    const char *text;
    int chosen, entry;
  } units[] = {{"R0", 0, 0},       {"T3", 3, 3},    {"t12", 12, 12}, {"B20", 20, 20},
               {"B301", 301, 301}, {"INS", 19, 19}, {"X5", -1, -1}};
  for (const Unit &u : units) {
    SCOPED_TRACE(u.text);
    EXPECT_EQ(Inst::ChosenUnit(QString::fromLatin1(u.text)), u.chosen);
    EXPECT_EQ(Inst::EntryUnit(QString::fromLatin1(u.text)), u.entry);
  }
  // Offsets are kept in whole centimetres and shown to two decimals of the display unit. Both
  // directions round: 150 cm / 30.48 is 4.921 and shows as 4.92 ft, and 4.92 * 30.48 is 149.96,
  // which returns to 150. Without rounding on the way back each showing could lose a centimetre.
  struct Offset {
    int unit;
    int32_t cm;
    double shown;
  } offsets[] = {{unitFeet, 150, 4.92},
                 {unitMetres, 115, 1.15},
                 {unitMetres, -287, -2.87},
                 {unitFathoms, 1000, 5.47},
                 {unitYards, 91, 1.0}};
  for (const Offset &o : offsets) {
    SCOPED_TRACE(o.cm);
    EXPECT_DOUBLE_EQ(Inst::CentimetresToOffset(o.cm, o.unit), o.shown);
    EXPECT_EQ(Inst::OffsetToCentimetres(o.shown, o.unit), o.cm) << "shown and read back";
  }
  EXPECT_EQ(Inst::OffsetToCentimetres(10, unitFeet), 305);
}

TEST_F(InstallationPopup, TheFixedPositionReachesThePlotWhenThePopupGoes) {
  plot.UseFixedGPS = true;
  plot.FixedPosition = TLLRec{-12.999999, 1.5, 0};
  plot.CoordFormat = 0;
  Inst *p = Open();
  EXPECT_EQ(p->Caption(), QStringLiteral("Installation"));
  EXPECT_EQ(p->rgGeoreference->ItemIndex(), Inst::grFixed);
  EXPECT_EQ(p->Fixed.Lat[0]->text(), QStringLiteral("13"));
  // Index 3 is the box for decimal minutes, used in format 0. Index 1 and 2 are the whole minutes
  // and the seconds, which take its place after the toggle, when 45.5 minutes turn into 45 and 30.
  EXPECT_EQ(p->Fixed.Lat[3]->text(), QStringLiteral("0.00000"));
  EXPECT_EQ(p->Fixed.NorthSouth->currentText(), QStringLiteral("S"));
  EXPECT_EQ(p->Fixed.Lon[0]->text(), QStringLiteral("1"));
  EXPECT_EQ(p->Fixed.Lon[3]->text(), QStringLiteral("30.00000"));
  EXPECT_EQ(p->labLatitude->text(), QStringLiteral("Latitude (deg, mins)"));
  EXPECT_FALSE(p->Fixed.Lat[1]->isVisible());
  EXPECT_TRUE(p->butFixedFromGPS->isEnabled());
  EXPECT_FALSE(p->gbGPSOffset->isEnabled());

  TypeInto(p->Fixed.Lon[3], QStringLiteral("45.5"));
  Choose(p->Fixed.EastWest, 1);
  EXPECT_EQ(plot.FixedPosition.Lon, 1.5) << "held until the popup goes";
  // Switching the format keeps what was typed.
  Click(p->butToggle);
  EXPECT_EQ(p->labLatitude->text(), QStringLiteral("Latitude (deg, min, sec)"));
  EXPECT_TRUE(p->Fixed.Lat[1]->isVisible());
  EXPECT_EQ(p->Fixed.Lon[1]->text(), QStringLiteral("45"));
  EXPECT_EQ(p->Fixed.Lon[2]->text(), QStringLiteral("30"));
  EXPECT_EQ(p->Fixed.EastWest->currentText(), QStringLiteral("W"));
  // The hemisphere list gives the sign: a minus typed into the degrees is
  // refused whole (never 13 read as north), also when the popup goes with
  // the box unfinished; a letter is no key of a number.
  TypeInto(p->Fixed.Lat[0], QStringLiteral("-13x"));
  EXPECT_EQ(p->Fixed.Lat[0]->text(), QStringLiteral("-13"));
  Close();
  EXPECT_NEAR(plot.FixedPosition.Lon, -(1 + 45.5 / 60), 1e-12);
  // The latitude comes back as exactly 13 degrees south, not as the -12.999999 it started from,
  // because it has gone through the rounded entry form.
  EXPECT_NEAR(plot.FixedPosition.Lat, -13, 1e-12) << "the degrees it had, south";
  EXPECT_EQ(plot.CoordFormat, 1);
  EXPECT_EQ(globals.SonarPlots()[305].Position.Lon, plot.FixedPosition.Lon) << "published";
}

// A latitude or a longitude of exactly 0 counts as no position, and the whole fix is then refused
// rather than half copied. An accepted one goes to the plot at once, unlike typed values, and
// replaces only latitude and longitude, so the height of 9 stays.
TEST_F(InstallationPopup, SetFixedFromGPSOrUSBLOnlyFromAPosition) {
  plot.UseFixedGPS = true;
  plot.FixedPosition = TLLRec{1, 2, 9};
  plot.SetUSBLUnit(4);
  Inst *p = Open();
  globals.SetGPSPosition(TLLRec{0, 5, 0});
  Click(p->butFixedFromGPS);
  EXPECT_EQ(plot.FixedPosition, (TLLRec{1, 2, 9})) << "no latitude";
  globals.SetGPSPosition(TLLRec{51.25, -1.5, 0});
  Click(p->butFixedFromGPS);
  EXPECT_EQ(plot.FixedPosition, (TLLRec{51.25, -1.5, 9})) << "the third value is kept";
  EXPECT_EQ(p->Fixed.Lat[0]->text(), QStringLiteral("51"));
  // The 4 is the unit the plot was given above, so this is the position the USBL button looks up.
  globals.SetPlotPosition(TLLRec{-33.5, 0, 0}, 4);
  Click(p->butFixedFromUSBL);
  EXPECT_EQ(plot.FixedPosition.Lat, 51.25) << "no longitude";
  globals.SetPlotPosition(TLLRec{-33.5, 18.25, 0}, 4);
  Click(p->butFixedFromUSBL);
  EXPECT_EQ(plot.FixedPosition, (TLLRec{-33.5, 18.25, 9}));
}

TEST_F(InstallationPopup, OffsetsInDisplayUnitsStayPutAcrossRefreshes) {
  plot.SetUnits(unitFeet);
  plot.SetInstallationOffset(TPoint{150, -40});
  Inst *p = Open();
  // The offset group can be used only with a source that has an offset, here GPS. The change also
  // writes the shown offsets back, so 4.92 ft has to return as 150 cm and not as 149.
  ChooseSource(p, Inst::grGPS);
  EXPECT_TRUE(p->gbGPSOffset->isEnabled());
  EXPECT_DOUBLE_EQ(p->seXOffset->value(), 4.92);
  EXPECT_EQ(p->labcm1->text(), QStringLiteral("ft"));
  EXPECT_EQ(plot.InstallationOffset(), (TPoint{150, -40})) << "the source change hands the shown offsets back";
  EnterInto(p->seXOffset, QStringLiteral("10"));
  EXPECT_EQ(plot.InstallationOffset(), (TPoint{305, -40}));
  EXPECT_EQ(globals.SonarPlots()[306].OffsetX, 305);
  // The two limits behave differently: 600 is cut to 500 ft, which is 500 * 30.48 = 15240 cm,
  // whereas -600 is refused and the edit goes back to the offset in force.
  EnterInto(p->seYOffset, QStringLiteral("600"));
  EXPECT_DOUBLE_EQ(p->seYOffset->value(), 500.0);
  EXPECT_EQ(plot.InstallationOffset().Y, 15240);
  EnterInto(p->seYOffset, QStringLiteral("-600"));
  EXPECT_EQ(plot.InstallationOffset().Y, 15240) << "below the limit: refused";
  EXPECT_DOUBLE_EQ(p->seYOffset->value(), 500.0) << "the offset in force shows";
  p->Release();
  RunDeferredDeletes();

  // In metres an offset whose hundredths are no binary fraction keeps its
  // centimetre however often it is shown and handed back.
  plot.SetUnits(unitMetres);
  plot.SetInstallationOffset(TPoint{115, 29});
  p = Open();
  // Each pass shows the offsets and hands them back again. In binary 1.15 * 100 falls just below
  // 115 and 0.29 * 100 just below 29, so a conversion that cut off decimals would drift down by a
  // centimetre.
  for (int i = 0; i < 3; ++i) {
    ChooseSource(p, i % 2 ? Inst::grUSBL : Inst::grGPS);
    globals.SonarPositionNotifyList.NotifyAll();
  }
  p->Release();
  RunDeferredDeletes();
  EXPECT_EQ(plot.InstallationOffset(), (TPoint{115, 29}));
}

TEST_F(InstallationPopup, SourceAndHeadingSetLabelsEnablingAndTables) {
  Inst *p = Open();
  ChooseSource(p, Inst::grGPS);
  // GPS has no flag of its own: it is the source in force when none of these three is set.
  EXPECT_FALSE(plot.UseFixedGPS || plot.UseUSBLPosition || plot.UseMarkerPosition);
  EXPECT_EQ(p->gbGPSOffset->title(), QStringLiteral("Offset (GPS Rx to Sonar)"));
  // Heading 0 names the axes by compass direction, 1 and 2 by the ship. The 0 comes up again after
  // the 1 to show that the labels also change back.
  struct Case {
    int heading;
    const char *x, *y;
  } cases[] = {{0, "X (N/S)", "Y (E/W)"},
               {1, "X (Fore/Aft)", "Y (Port/Stbrd)"},
               {0, "X (N/S)", "Y (E/W)"},
               {2, "X (Fore/Aft)", "Y (Port/Stbrd)"}};
  for (const Case &c : cases) {
    Click(p->rgHeading->Button(c.heading));
    EXPECT_EQ(plot.HeadingSource(), c.heading);
    EXPECT_EQ(p->labX->text(), QString::fromLatin1(c.x));
    EXPECT_EQ(p->labY->text(), QString::fromLatin1(c.y));
  }
  EXPECT_FALSE(p->panLatLon->isEnabled());
  EXPECT_FALSE(p->panUnitID->isEnabled());

  // The list is given by hand so that index 1 is known to be T5, from which the plot must receive
  // unit 5.
  p->SetUnitIDList({QStringLiteral("R0"), QStringLiteral("T5")});
  ChooseSource(p, Inst::grUSBL);
  EXPECT_TRUE(plot.UseUSBLPosition);
  EXPECT_EQ(p->gbGPSOffset->title(), QStringLiteral("Offset (USBL Unit to Sonar)"));
  EXPECT_TRUE(p->panUnitID->isEnabled());
  Choose(p->ComboBoxUnitID, 1);
  EXPECT_EQ(plot.USBLUnit(), 5);
  ChooseSource(p, Inst::grMarkers);
  EXPECT_TRUE(plot.UseMarkerPosition);
  EXPECT_TRUE(p->panLatLon2->isEnabled());
  EXPECT_FALSE(p->gbGPSOffset->isEnabled());
}

TEST_F(InstallationPopup, MarkerChoicesPairUpAndRowsEditTheirReferences) {
  // Marker i lies at latitude 10 + i and longitude -(20 + i), so the degrees in a row tell which
  // marker was loaded: 12 can only be marker 2.
  for (int i = 0; i < 8; ++i) plot.MarkerLatLon[size_t(i)] = TLLRec{10.0 + i, -(20.0 + i), 0};
  plot.UseMarkerPosition = true;
  plot.CoordFormat = 0;
  Inst *p = Open();
  EXPECT_EQ(p->rgGeoreference->ItemIndex(), Inst::grMarkers);
  // The first list holds the even markers and the second the odd ones, so index 1 here is marker
  // 2, and index 3 in the second list is marker 7. Choosing either one pulls the other list to its
  // partner, as the two rows always show one pair.
  Choose(p->ComboBoxMarker1, 1); // "C"
  EXPECT_EQ(p->ComboBoxMarker2->currentText(), QStringLiteral("D"));
  EXPECT_EQ(plot.CalMarker1Sel, 2);
  EXPECT_EQ(plot.CalMarker2Sel, 3);
  EXPECT_EQ(p->RowA.Lat[0]->text(), QStringLiteral("12"));
  EXPECT_EQ(p->RowB.Lat[0]->text(), QStringLiteral("13"));
  EXPECT_EQ(p->RowB.EastWest->currentText(), QStringLiteral("W"));
  Choose(p->ComboBoxMarker2, 3); // "H"
  EXPECT_EQ(p->ComboBoxMarker1->currentText(), QStringLiteral("G"));
  EXPECT_EQ(plot.CalMarker1Sel, 6);
  EXPECT_EQ(plot.CalMarker2Sel, 7);

  // The plot's own reference update reloads both rows.
  TypeInto(p->RowA.Lat[0], QStringLiteral("40"));
  // LoadReferences reads the markers again and so discards the 40 just typed; marker 6 lies at
  // latitude 16. The notification further down must not do this.
  p->LoadReferences();
  EXPECT_EQ(p->RowA.Lat[0]->text(), QStringLiteral("16"));

  TypeInto(p->RowB.Lat[3], QStringLiteral("30.5"));
  // Reference gives the popup's working copy, already split: 30.5 minutes are held as 30 minutes
  // and 30 seconds while the plot still has latitude 17.
  EXPECT_EQ(p->Reference(7).LatDeg, 17);
  EXPECT_EQ(p->Reference(7).LatMin, 30);
  EXPECT_NEAR(p->Reference(7).LatSec, 30, 1e-9);
  EXPECT_EQ(p->Reference(6).LatMin, 0) << "the other row's reference is untouched";
  // A change of the sonar position elsewhere keeps what is being typed.
  TypeInto(p->RowA.Lat[0], QStringLiteral("41"));
  globals.SonarPositionNotifyList.NotifyAll();
  EXPECT_EQ(p->RowA.Lat[0]->text(), QStringLiteral("41"));
  // So does a switch of the reference format.
  Click(p->butToggle2);
  EXPECT_EQ(p->RowB.Lat[1]->text(), QStringLiteral("30"));
  EXPECT_EQ(p->RowB.Lat[2]->text(), QStringLiteral("30"));
  EXPECT_EQ(p->labLatitude2->text(), QStringLiteral("Latitude (deg, min, sec)"));
  EXPECT_NEAR(plot.MarkerLatLon[7].Lat, 17, 1e-12) << "held until the popup goes";
  Close();
  EXPECT_NEAR(plot.MarkerLatLon[6].Lat, 41, 1e-12);
  EXPECT_NEAR(plot.MarkerLatLon[7].Lat, 17 + 30.5 / 60, 1e-9);
  EXPECT_NEAR(plot.MarkerLatLon[7].Lon, -27, 1e-9);
}

// The reference rows' degrees and minutes are unsigned decimal boxes (the
// hemisphere lists give the sign): typed key by key, "-" and "." show and
// are never read as 0, a minus is refused whole, a number is read as typed.
TEST_F(InstallationPopup, ReferenceEntriesAreTakenAsTypedOrRefusedWhole) {
  using testing_support::TFinish;
  for (int i = 0; i < 8; ++i) plot.MarkerLatLon[size_t(i)] = TLLRec{10.0 + i, -(20.0 + i), 0};
  plot.UseMarkerPosition = true;
  plot.CoordFormat = 0;
  Inst *p = Open();
  Choose(p->ComboBoxMarker2, 3); // "G" and "H": references 6 and 7
  // Builds one row for the shared decimal-box check: 0 as the lower limit, no upper one, a good
  // number to type, the value expected when an entry is refused, and the keys that finish it. The
  // callback must read the reference before LoadReferences, which throws the entry away so that
  // the next one starts from the marker's own value.
  const auto entry = [&](const char *name, QWidget *box, double good, double held, auto read) {
    return testing_support::TDecimalBoxRow{
        name, 0, TFloatEdit::kNoLimit, good, held, {TFinish::Enter, TFinish::Tab}, [=](const auto &type, TFinish) {
          type(box);
          const double applied = read();
          p->LoadReferences();
          return applied;
        }};
  };
  testing_support::CheckDecimalBox(
      entry("Degrees", p->RowA.Lat[0], 41, 16, [p] { return double(p->Reference(6).LatDeg); }));
  // The decimal minutes are held as whole minutes and seconds, so both are added up again: 30 + 30
  // / 60 = 30.5.
  testing_support::CheckDecimalBox(
      entry("Minutes", p->RowB.Lat[3], 30.5, 0, [p] { return p->Reference(7).LatMin + p->Reference(7).LatSec / 60; }));
  Close();
  EXPECT_NEAR(plot.MarkerLatLon[6].Lat, 16, 1e-12) << "nothing typed stays";
}

// Here opening does change the plot: a plot set to markers while they are not allowed is moved to
// the fixed source, since its own choice has no visible button.
TEST_F(InstallationPopup, WithoutMarkerGeoreferencingMarkersShowAsFixed) {
  plot.UseMarkerPosition = true;
  plot.MarkerGeorefAllowed = false;
  Inst *p = Open();
  EXPECT_EQ(p->rgGeoreference->ItemIndex(), Inst::grFixed);
  EXPECT_TRUE(plot.UseFixedGPS);
  EXPECT_FALSE(p->rgGeoreference->Button(Inst::grMarkers)->isVisible());
  EXPECT_FALSE(p->panLatLon2->isVisible());
  EXPECT_FALSE(p->ComboBoxMarker1->isVisible());
  EXPECT_EQ(LayoutFaults(p), Faults{});
}

TEST_F(InstallationPopup, TheUnitListFollowsUnitsBeaconsAndTheOption) {
  plot.SetUSBLUnit(-1);
  plot.UseUSBLPosition = true;
  Inst *p = Open();
  // An empty list still offers R0, and as the plot's unit is -1 that entry is also written to the
  // plot.
  p->SetUnitIDList({});
  EXPECT_EQ(p->ComboBoxUnitID->count(), 1);
  EXPECT_EQ(p->ComboBoxUnitID->itemText(0), QStringLiteral("R0"));
  EXPECT_EQ(plot.USBLUnit(), 0) << "no unit yet: the first entry's";

  TKor100ID_Set units{};
  // Unit n is bit n % 8 of byte n / 8, so 19 is bit 3 of byte 2 and 20 is bit 4 of the same byte.
  for (int n : {0, 3, 19, 20}) units[size_t(n / 8)] |= uint8_t(1u << (n % 8));
  // The plot's unit is set before the units are announced, because the rebuilt list selects its
  // entry from it.
  plot.SetUSBLUnit(19);
  globals.SetNavUnits(units);
  QStringList shown;
  for (int i = 0; i < p->ComboBoxUnitID->count(); ++i) shown << p->ComboBoxUnitID->itemText(i);
  EXPECT_EQ(shown, (QStringList{"R0", "T3", "INS", "B20"}));
  EXPECT_EQ(p->ComboBoxUnitID->currentText(), QStringLiteral("INS")) << "the plot's unit is chosen";

  // With the option flag at 1 the INS and beacon entries drop out, though the units themselves are
  // unchanged.
  globals.SetKorNavOptionFlag(1);
  shown.clear();
  for (int i = 0; i < p->ComboBoxUnitID->count(); ++i) shown << p->ComboBoxUnitID->itemText(i);
  EXPECT_EQ(shown, (QStringList{"R0", "T3"}));

  globals.SetKorNavOptionFlag(0);
  // Once a beacon mask is set, R0 and T3 give way to the beacon entries, although their unit bits
  // are still there.
  globals.SetBeaconMask(0x0D); // 301, 303, 304
  shown.clear();
  for (int i = 0; i < p->ComboBoxUnitID->count(); ++i) shown << p->ComboBoxUnitID->itemText(i);
  EXPECT_EQ(shown, (QStringList{"B301", "B303", "INS"}));
  // The entry reads INS and stores 19, while a beacon entry stores the number in its text, such as
  // 301.
  Choose(p->ComboBoxUnitID, 2);
  EXPECT_EQ(plot.USBLUnit(), 19);
  Choose(p->ComboBoxUnitID, 0);
  EXPECT_EQ(plot.USBLUnit(), 301);
}

TEST_F(InstallationPopup, SnapshotOptionsAndNaming) {
  plot.ScrnCapSonarOnly = true;
  // Plotting to the chart starts off, so the outline box must open disabled and come alive when
  // the plotting is switched on.
  plot.ScrnCapPlotToChart = false;
  globals.SetSnapshotBaseName("survey");
  globals.SetAutoSnapMode(1);
  Inst *p = Open();
  EXPECT_TRUE(p->gbSnapshot->isVisible());
  EXPECT_EQ(p->edSnapshotBaseName->text(), QStringLiteral("survey"));
  EXPECT_TRUE(p->radAutoSnapBase->isChecked());
  EXPECT_FALSE(p->cbChartOutline->isEnabled());
  Click(p->cbChartPlot);
  EXPECT_TRUE(plot.ScrnCapPlotToChart);
  EXPECT_TRUE(p->cbChartOutline->isEnabled());
  Click(p->cbChartData);
  // Compared with the box rather than a fixed value, so the check holds whichever state the option
  // started in.
  EXPECT_EQ(plot.ScrnCapPlotData, p->cbChartData->isChecked());
  Click(p->radAutoSnapEN);
  EXPECT_EQ(globals.AutoSnapMode(), 0);
  // The name reaches the globals as it is typed; unlike a position it does not wait for the popup
  // to go.
  TypeInto(p->edSnapshotBaseName, QStringLiteral("dive7"));
  EXPECT_EQ(globals.SnapshotBaseName(), "dive7");
  EXPECT_EQ(LayoutFaults(p), Faults{});
}

TEST_F(InstallationPopup, APictureShowsWhichPositionIsInForce) {
  // The fixed position's edits look enabled with the fixed source and
  // disabled with GPS.
  plot.UseFixedGPS = true;
  Inst *p = Open();
  // Reads the same spot, near the left edge of the latitude degrees, from whichever picture it is
  // given. A picture does not follow the popup, so a new one is grabbed after each change of
  // source.
  auto field = [p](const QImage &pic) {
    return PopupPixel(pic, p, p->Fixed.Lat[0], QPoint(3, p->Fixed.Lat[0]->height() / 2));
  };
  QImage pic = Grab(p);
  EXPECT_EQ(pic.pixel(p->width() / 2, 4), TfrmChildForm::ActiveCaptionColour().rgb());
  const QRgb enabled = field(pic);
  ChooseSource(p, Inst::grGPS);
  pic = Grab(p);
  EXPECT_NE(field(pic), enabled);
  ChooseSource(p, Inst::grFixed);
  // Returning to the fixed source must give exactly the first colour again, which shows that the
  // disabled look does not linger.
  EXPECT_EQ(field(Grab(p)), enabled);
}

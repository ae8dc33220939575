// The sidescan plot's popups: the cursor read-out in every unit and in
// milliseconds, the display settings and event texts, and the installation
// (georeferencing, compass, transducer offsets in centimetres, the unit
// list), each opened by the plot as its menu does.
#include "instruments/sidescan/PopupSidescanCursor.h"
#include "instruments/sidescan/PopupSidescanDisplay.h"
#include "instruments/sidescan/PopupSidescanFactory.h"
#include "instruments/sidescan/PopupSidescanInstallation.h"

#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/RadioGroup.h"
#include "tests/instruments/SideLines.h"
#include "tests/sonar/PopupTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace popup_test;
using namespace side_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;

namespace {

// A plot in a window, with its popups made as the sidescan windows make
// them.
struct SidePopupRig {
  // Member order matters here: members are destroyed in reverse, so the window goes first and
  // takes the plot with it as its child, then the scoped pointer, and the globals last. The
  // widgets thus never outlive the globals that the scope points to.
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  QWidget window;
  TSidePlot *plot = new TSidePlot(&window);
  SidePopupRig() {
    // The time read-outs below rest on this speed of sound: a range of 7.5 m is 15 m there and
    // back, and 15 / 1500 s gives 10 ms.
    globals.SetVOS(1500);
    window.resize(640, 480);
    plot->setGeometry(0, 0, 640, 480);
    plot->Loaded();
    plot->OnMakePopup = [](TSidePlot *p, TSidePlotPopup kind) { return MakeSidePlotPopup(p, kind); };
    window.show();
    // Qt gives keyboard focus only to widgets of the active window, and the tests that type into
    // edits or move the focus between them depend on it.
    QApplication::setActiveWindow(&window);
  }
  // The body runs before the members are destroyed, so popups waiting for a deferred delete go
  // while the plot and the globals still exist.
  ~SidePopupRig() { RunDeferredDeletes(); }
  template <class T> T *Open(TSidePlotPopup kind) {
    plot->ShowPopup(kind, true);
    // The popup is looked up by type among the plot's children, so a closed one must really be
    // deleted before the same kind is opened again, or the old form could be found. A null result
    // is recorded as a failure but still returned, so callers assert on the pointer before they
    // use it.
    T *form = plot->findChild<T *>();
    EXPECT_NE(form, nullptr);
    return form;
  }
};

} // namespace

TEST(SidescanPlotPopups, OpenWhereLeftWithoutCoveringEachOtherAndTheirPlacesAreSaved) {
  SidePopupRig rig;
  TSidePlot &plot = *rig.plot;
  auto *cursor = rig.Open<TfrmPopupSidescanCursor>(TSidePlotPopup::Cursor);
  auto *display = rig.Open<TfrmPopupSidescanDisplay>(TSidePlotPopup::Display);
  ASSERT_TRUE(cursor && display);
  EXPECT_FALSE(cursor->geometry().intersects(display->geometry())) << "both kept at the same place";
  // A popup closed by its own button opens again where it was left.
  display->move(200, 150);
  Click(display->btnOK);
  RunDeferredDeletes();
  EXPECT_FALSE(plot.IsDisplayFormVisible());
  EXPECT_EQ(*plot.PopupPosRef(TSidePlotPopup::Display), QPoint(200, 150));
  display = rig.Open<TfrmPopupSidescanDisplay>(TSidePlotPopup::Display);
  ASSERT_TRUE(display);
  EXPECT_EQ(display->pos(), QPoint(200, 150));
  testing_support::TempSettings settings;
  plot.SaveSettings(&settings.reg, "Side");
  // Each of these three reads passes a default that differs from the expected value, so a key that
  // was never written fails the test.
  EXPECT_EQ(settings.reg.ReadPoint("Side", "DisplayFormPosn", TPoint{}), (TPoint{200, 150}));
  EXPECT_TRUE(settings.reg.ReadBool("Side", "DisplayFormVisible", false));
  EXPECT_FALSE(settings.reg.ReadBool("Side", "SonarInstallationFormVisible", true));
}

// ---------------------------------------------------------------------------
// Cursor

TEST(SidescanCursorPopup, RangeInEveryUnitAndAsTwoWayTime) {
  // The number of decimals follows the size of the value, sign ignored: three below 10, two below
  // 100, one from 100 on. It is picked before rounding, so 99.996 keeps two and becomes 100.00,
  // while 100 m in yards, 109.36, shows as 109.4. In time mode 75 m gives 2 * 75 / 1500 s = 100.0
  // ms.
  const struct {
    double metres;
    uint8_t unit;
    bool msecs;
    double vos;
    const char *shown;
  } rows[] = {
      {7.5, 0, false, 1500, "7.500m"},
      {45.25, 0, false, 1500, "45.25m"},
      {123.4 / 3.2808399, 1, false, 1500, "123.4ft"},
      {-7.5, 0, false, 1500, "-7.500m"}, // port
      {10, 2, false, 1500, "5.468ftm"},
      {100, 3, false, 1500, "109.4yd"},
      {99.996, 0, false, 1500, "100.00m"}, // the format of the value, then rounding
      {75, 0, true, 1500, "100.0ms"},
      {7.5, 1, true, 1500, "10.00ms"}, // the unit does not matter in time
      {75, 0, true, 0, "N/A"},         // no speed of sound: no time
  };
  // The default locale belongs to the whole process, so it is kept here and put back at the end.
  // The checks in between are EXPECTs, which do not leave the test early, so a failing row cannot
  // skip that step.
  const QLocale before;
  for (QLocale locale : {QLocale(QLocale::C), QLocale(QLocale::German, QLocale::Germany)}) {
    QLocale::setDefault(locale); // a point whatever the locale
    for (const auto &r : rows)
      EXPECT_EQ(TfrmPopupSidescanCursor::RangeText(r.metres, r.unit, r.msecs, r.vos), r.shown) << r.metres;
  }
  QLocale::setDefault(before);
}

TEST(SidescanCursorPopup, ReadsTheLineUnderThePointerAndGrowsForAPosition) {
  SidePopupRig rig;
  TSidePlot &plot = *rig.plot;
  for (int side : {1600, 4800})
    plot.AddLine(SideMsg(Line([&](SideLine &l) {
      l.bearing = side;
      l.rangeDm = 150; // 15 m
      l.stamp = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
    })));
  auto *p = rig.Open<TfrmPopupSidescanCursor>(TSidePlotPopup::Cursor);
  ASSERT_TRUE(p);
  const int oneRow = p->ClientHeight();
  // Half way out to starboard on the newest line (the row below the next
  // line's): 7.5 m.
  plot.SetMousePoint({480, 1});
  TLLRec at;
  plot.UpdateCursor(at);
  // The plot is 640 pixels wide with its centre at 320, so each side has 320 pixels for 15 m.
  // Pixel 480 lies 160 to the right: 160 / 320 * 15 = 7.5 m.
  EXPECT_EQ(p->panRange->text(), QStringLiteral("7.500m"));
  EXPECT_EQ(p->panTime->text(), QStringLiteral("05-Mar-2024 14:07:09"));
  EXPECT_EQ(p->panPosX->text(), QStringLiteral("N/A"));
  EXPECT_EQ(p->panPosY->text(), QStringLiteral("N/A"));
  EXPECT_EQ(p->ClientHeight(), oneRow) << "no position: one row";
  EXPECT_TRUE(p->panPosX->isHidden());
  EXPECT_EQ(LayoutFaults(p), Faults{});
  plot.SetDisplayScaleAsMsecs(true);
  plot.UpdateCursor(at);
  EXPECT_EQ(p->panRange->text(), QStringLiteral("10.00ms"));

  // The popup is fed directly here, as the plot has no position to give it. A position adds the
  // second row, and the form grows to the fixed two-row height or further if the panels reach
  // lower.
  p->ShowReadout("5012.345N", "00123.456W", 0, 45.25, 0);
  EXPECT_EQ(p->ClientHeight(), std::max(TfrmPopupSidescanCursor::kTwoRowHeight, p->panPosX->geometry().bottom() + 3));
  EXPECT_EQ(p->panPosX->text(), QStringLiteral("5012.345N"));
  EXPECT_EQ(p->panPosY->text(), QStringLiteral("00123.456W"));
  EXPECT_TRUE(p->panPosX->isVisible());
  EXPECT_EQ(LayoutFaults(p), Faults{}) << "with the position row";
  // White panels in a black frame.
  const QImage img = Grab(p);
  // A failed save shows only in the return value, which is not used, so the test does not depend
  // on the folder being there.
  img.save(QStringLiteral("/tmp/pop54b/cursor.png"));
  // Offset {0, 5} lies on the panel's left edge and {2, 2} just inside its corner, so a frame that
  // grew to three pixels would fail the second check.
  EXPECT_EQ(PopupPixel(img, p, p->panRange, {0, 5}), qRgb(0, 0, 0));
  EXPECT_EQ(PopupPixel(img, p, p->panRange, {2, 2}), qRgb(255, 255, 255));
  // Closed, the plot's read-outs go nowhere.
  plot.ShowPopup(TSidePlotPopup::Cursor, false);
  RunDeferredDeletes();
  // The form no longer exists at this point. A read-out callback still bound to it would be called
  // on a deleted object, which is why closing has to leave OnCursorReadout empty.
  plot.UpdateCursor(at);
  EXPECT_FALSE(plot.OnCursorReadout);
}

// ---------------------------------------------------------------------------
// Display

TEST(SidescanDisplayPopup, EachControlShowsAndSetsItsPlotValue) {
  SidePopupRig rig;
  TSidePlot &plot = *rig.plot;
  plot.SetGridOn(true);
  plot.SetNGrid(4);
  plot.SetScrollFactor(2);
  plot.SetEventInterval(10);
  plot.SetNDetectsToPlot(-1); // none plotted: below the edit's range
  plot.SetEventType(etDateTime);
  auto *p = rig.Open<TfrmPopupSidescanDisplay>(TSidePlotPopup::Display);
  ASSERT_TRUE(p);
  // A spin box clamps what it is given to its range, so the -1 cannot be shown. If the change
  // signal raised while filling reached the plot, the box's minimum would replace it.
  EXPECT_EQ(plot.NDetectsToPlot(), -1) << "filling the controls changes nothing";
  EXPECT_EQ(plot.ScrollFactor(), 2);

  struct Box {
    QCheckBox *box;
    std::function<bool()> get;
  } boxes[] = {{p->chkGridOn, [&] { return plot.GridOn(); }},
               {p->chkRangeLabelsOn, [&] { return plot.RangeLabelsOn(); }},
               {p->chkEventOn, [&] { return plot.EventOn(); }},
               {p->chkEventLineOn, [&] { return plot.EventLineOn(); }},
               {p->chkEventTextOn, [&] { return plot.EventTextOn(); }}};
  for (const Box &b : boxes) {
    SCOPED_TRACE(b.box->objectName().toStdString());
    EXPECT_EQ(b.box->isChecked(), b.get());
    // The state is read before the click and compared with its opposite after it, so the loop
    // works whatever the plot's defaults are.
    const bool before = b.get();
    Click(b.box);
    EXPECT_EQ(b.get(), !before);
  }

  // In each row, typed is the upper limit and refused is one more. For the grid, 9 is accepted,
  // then 10 is entered and the plot must still hold 9.
  struct Spin {
    QSpinBox *spin;
    int shown, typed, refused;
    std::function<int()> get;
  } spins[] = {{p->seNGrid, 4, 9, 10, [&] { return int(plot.NGrid()); }},
               {p->seScrollFactor, 2, 10, 11, [&] { return plot.ScrollFactor(); }},
               {p->se_NDetects, -1, 20, 21, [&] { return plot.NDetectsToPlot(); }},
               {p->seEventInterval, 10, 60, 61, [&] { return int(plot.EventInterval()); }}};
  for (const Spin &s : spins) {
    SCOPED_TRACE(s.spin->objectName().toStdString());
    // The detects row fails this condition, as its -1 lies below the box's minimum and there is no
    // matching value to compare.
    if (s.shown >= s.spin->minimum()) {
      EXPECT_EQ(s.spin->value(), s.shown);
    }
    EnterInto(s.spin, QString::number(s.typed));
    EXPECT_EQ(s.get(), s.typed);
    EnterInto(s.spin, QString::number(s.refused));
    EXPECT_EQ(s.get(), s.typed) << "beyond the limits: refused";
  }
}

TEST(SidescanDisplayPopup, ManualTextAutoScrollAndTheMillisecondScale) {
  SidePopupRig rig;
  TSidePlot &plot = *rig.plot;
  plot.SetScaleMSecsOn(false);
  auto *p = rig.Open<TfrmPopupSidescanDisplay>(TSidePlotPopup::Display);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->ckDisplayScaleAsMsecs->isHidden()) << "the plot offers no time scale";
  EXPECT_EQ(LayoutFaults(p), Faults{});
  // Manual text on either event enables the editor and "Annotate".
  Choose(p->cmbEventType, etGpsEN);
  Choose(p->cmbEvent2Type, etNone);
  EXPECT_FALSE(p->edEventText->isEnabled());
  EXPECT_FALSE(p->btnEventAdd->isEnabled());
  Choose(p->cmbEvent2Type, etTxtManual);
  EXPECT_EQ(plot.Event2Type(), etTxtManual);
  EXPECT_TRUE(p->edEventText->isEnabled());
  EXPECT_TRUE(p->btnEventAdd->isEnabled());
  Choose(p->cmbEventType, etTxtManual);
  EXPECT_EQ(plot.EventType(), etTxtManual);
  TypeInto(p->edEventText, QStringLiteral("Wreck 3"));
  Click(p->btnEventAdd);
  EXPECT_EQ(plot.EventText(), "Wreck 3");
  EXPECT_EQ(plot.Event2Text(), "Wreck 3") << "both events take the same text";
  // From here only the second event is manual, so "Pipe" reaches Event2Text alone. The first event
  // does not hold on to "Wreck 3" either: its text ends up empty.
  Choose(p->cmbEventType, etNone);
  TypeInto(p->edEventText, QStringLiteral("Pipe"));
  Click(p->btnEventAdd);
  EXPECT_EQ(plot.Event2Text(), "Pipe");
  EXPECT_EQ(plot.EventText(), "") << "an event of another kind keeps its own text";

  // "Auto" takes over the scroll amount; off again, the edit's amount holds.
  EnterInto(p->seScrollFactor, QStringLiteral("3"));
  Click(p->chkScrollAuto);
  EXPECT_TRUE(plot.AutoScroll());
  EXPECT_FALSE(p->seScrollFactor->isEnabled());
  plot.SetScrollFactor(7); // as the automatic scroll does
  // The plot holds 7 by now while the disabled edit still holds 3. Switching "Auto" off writes the
  // edit's 3 back to the plot.
  Click(p->chkScrollAuto);
  EXPECT_FALSE(plot.AutoScroll());
  EXPECT_TRUE(p->seScrollFactor->isEnabled());
  EXPECT_EQ(plot.ScrollFactor(), 3);

  // With a time scale on offer the box shows and switches it.
  plot.ShowPopup(TSidePlotPopup::Display, false);
  RunDeferredDeletes();
  plot.SetScaleMSecsOn(true);
  // The earlier popup has been deleted, so the pointer must be fetched again before it is used.
  p = rig.Open<TfrmPopupSidescanDisplay>(TSidePlotPopup::Display);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->ckDisplayScaleAsMsecs->isVisible());
  Click(p->ckDisplayScaleAsMsecs);
  EXPECT_TRUE(plot.DisplayScaleAsMsecs());
  EXPECT_EQ(LayoutFaults(p), Faults{}) << "with the time scale";
  const QImage img = Grab(p);
  img.save(QStringLiteral("/tmp/pop54b/display.png"));
  EXPECT_EQ(img.size(), p->size());
  Click(p->btnOK);
  RunDeferredDeletes();
  EXPECT_FALSE(plot.IsDisplayFormVisible());
}

// ---------------------------------------------------------------------------
// Installation

TEST(SidescanInstallationPopup, OffsetsAreCentimetresOfEachTransducer) {
  SidePopupRig rig;
  TSidePlot &plot = *rig.plot;
  // The four values are X and Y of the port transducer, then X and Y of the starboard one, stored
  // in whole centimetres and edited in metres: 150 shows as 1.5 and -20 as -0.2.
  plot.SetGPSOffsets(150, -20, 310, 45);
  auto *p = rig.Open<TfrmPopupSidescanInstallation>(TSidePlotPopup::Installation);
  ASSERT_TRUE(p);
  EXPECT_EQ(plot.GPSOffsets(), (std::array<int32_t, 4>{150, -20, 310, 45})) << "opening changes nothing";
  EXPECT_EQ(p->seXOffset->text(), QStringLiteral("1.5"));
  EXPECT_EQ(p->seYOffset->text(), QStringLiteral("-0.2"));
  // Entries are clamped to 500 m either way before they are stored, so 600 becomes 50000 cm. Half
  // centimetres go to the even neighbour: 12.5 is stored as 12 and 13.5 as 14, while the edit
  // keeps the text as typed. The rows build on one another, and the last X and Y entries, -50000
  // and -250, are expected again further down.
  const struct {
    TFloatSpinEdit *edit;
    const char *typed;
    const char *shown;
    int32_t stored;
  } rows[] = {
      {p->seXOffset, "5", "5", 500},          {p->seXOffset, "600", "500", 50000},
      {p->seXOffset, "-600", "-500", -50000}, {p->seYOffset, "0.125", "0.125", 12}, // halves to even
      {p->seYOffset, "0.135", "0.135", 14},   {p->seYOffset, "-2.5", "-2.5", -250},
  };
  for (const auto &r : rows) {
    EnterInto(r.edit, QString::fromUtf8(r.typed));
    EXPECT_EQ(r.edit->text(), QString::fromUtf8(r.shown)) << r.typed;
    EXPECT_EQ(plot.GPSOffsets()[r.edit == p->seXOffset ? 0 : 1], r.stored) << r.typed;
  }
  EXPECT_EQ(plot.GPSOffsets()[2], 310) << "the starboard transducer keeps its own";
  // The starboard transducer shown and edited on its own.
  p->lbHead->setCurrentRow(1);
  EXPECT_FALSE(p->PortShown());
  EXPECT_EQ(p->seXOffset->text(), QStringLiteral("3.1"));
  EXPECT_EQ(p->seYOffset->text(), QStringLiteral("0.45"));
  EnterInto(p->seYOffset, QStringLiteral("-1"));
  EXPECT_EQ(plot.GPSOffsets(), (std::array<int32_t, 4>{-50000, -250, 310, -100}));
  // An editor left empty means no offset.
  p->seXOffset->setFocus();
  QTest::keyClick(p->seXOffset, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(p->seXOffset, Qt::Key_Delete);
  // Moving the focus away ends the edit of the emptied field. That is the moment it turns to 0 and
  // the plot's 310 is replaced.
  p->seYOffset->setFocus();
  EXPECT_EQ(p->seXOffset->text(), QStringLiteral("0"));
  EXPECT_EQ(plot.GPSOffsets()[2], 0);
}

TEST(SidescanInstallationPopup, NumbersUseAPointWhateverTheLocale) {
  const QLocale before;
  // The locale is set before the rig exists because a widget picks up its locale when it is made.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  {
    SidePopupRig rig;
    rig.plot->SetGPSOffsets(250, 0, 0, 0);
    auto *p = rig.Open<TfrmPopupSidescanInstallation>(TSidePlotPopup::Installation);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->seXOffset->text(), QStringLiteral("2.5"));
    EnterInto(p->seXOffset, QStringLiteral("3.75"));
    EXPECT_EQ(rig.plot->GPSOffsets()[0], 375);
    // Read as a decimal separator the comma would give 450, and read as a digit group separator
    // 4500. The stored 375 shows that the entry was not taken either way.
    EnterInto(p->seXOffset, QStringLiteral("4,5"));
    EXPECT_EQ(rig.plot->GPSOffsets()[0], 375) << "a comma is no decimal separator";
  }
  QLocale::setDefault(before);
}

TEST(SidescanInstallationPopup, GeoreferencingCompassAndTheirCaptions) {
  SidePopupRig rig;
  TSidePlot &plot = *rig.plot;
  plot.SetGPSOffsets(123, 0, 0, 0);
  auto *p = rig.Open<TfrmPopupSidescanInstallation>(TSidePlotPopup::Installation);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->rgGeoreference->ItemIndex(), 0);
  EXPECT_EQ(p->rgHeading->ItemIndex(), 0);
  EXPECT_EQ(p->gbGPSOffset->title(), QStringLiteral(" Offset (GPS Rx to Transducers) "));
  EXPECT_EQ(p->labX->text(), QStringLiteral("X (N/S)"));
  EXPECT_EQ(p->labY->text(), QStringLiteral("Y (E/W)"));
  EXPECT_FALSE(p->ComboBoxUnitID->isEnabled());
  EXPECT_EQ(LayoutFaults(p), Faults{});
  Click(p->rgHeading->Button(1));
  EXPECT_EQ(plot.ExtCompassType(), 1);
  EXPECT_EQ(p->labX->text(), QStringLiteral("X (For/Aft)"));
  // The compass goes back to its first choice, which restores the north and east captions. The
  // change to fore and aft below is then due to USBL alone.
  Click(p->rgHeading->Button(0));
  Click(p->rgGeoreference->Button(1));
  EXPECT_TRUE(plot.UseUSBLPosition());
  EXPECT_EQ(p->gbGPSOffset->title(), QStringLiteral(" Offset (USBL Unit to Transducers) "));
  EXPECT_EQ(p->labX->text(), QStringLiteral("X (For/Aft)"));
  EXPECT_EQ(p->labY->text(), QStringLiteral("Y (Port/Stbrd)"));
  EXPECT_TRUE(p->ComboBoxUnitID->isEnabled());
  EXPECT_TRUE(p->labUnitID->isEnabled());
  EXPECT_EQ(plot.GPSOffsets()[0], 123) << "the offsets handed on as shown";
  EXPECT_EQ(LayoutFaults(p), Faults{}) << "USBL";
  const QImage img = Grab(p);
  img.save(QStringLiteral("/tmp/pop54b/installation.png"));
  EXPECT_EQ(img.size(), p->size());
  // Closing hands the choice and the offsets over once more.
  plot.SetUseUSBLPosition(false);
  // The plot is changed behind the open popup, which still shows USBL and 1.23. Pressing OK writes
  // both back, so whatever was set in the plot meanwhile is overwritten.
  plot.SetGPSOffsets(0, 0, 0, 0);
  Click(p->btnOK);
  RunDeferredDeletes();
  EXPECT_TRUE(plot.UseUSBLPosition());
  EXPECT_EQ(plot.GPSOffsets()[0], 123);
}

TEST(SidescanInstallationPopup, UnitListsAndTheUnitChosen) {
  SidePopupRig rig;
  TSidePlot &plot = *rig.plot;
  TKor100ID_Set units{};
  // Unit n is bit n % 8 of byte n / 8: units 0, 3 and 7 make 0x89 in byte 0, and unit 17 is bit 1
  // of byte 2.
  for (int n : {0, 3, 7, 17}) units[size_t(n / 8)] |= uint8_t(1u << (n % 8));
  rig.globals.SetNavUnits(units);
  rig.globals.SetBeaconMask(0x0A); // 302 and the INS
  // Unit 17 is in the set but not in the opening list. It appears only once the nav units
  // notification has rebuilt the list.
  EXPECT_EQ(TfrmPopupSidescanInstallation::OpeningUnitList(rig.globals),
            (QStringList{"R0", "T3", "T7", "B302", "INS"}));
  plot.SetUSBLUnitID(-1);
  auto *p = rig.Open<TfrmPopupSidescanInstallation>(TSidePlotPopup::Installation);
  ASSERT_TRUE(p);
  // Unlike the offsets, the unit can be changed by opening the popup: -1 matches no entry, so the
  // first one, R0, is written to the plot.
  EXPECT_EQ(plot.USBLUnitID(), 0) << "a plot without a unit takes the first";
  EXPECT_EQ(p->ComboBoxUnitID->count(), 5);
  // The unit list is enabled only under USBL, so this must come before any choice in it.
  Click(p->rgGeoreference->Button(1));
  const struct {
    const char *entry;
    int unit;
  } rows[] = {{"INS", 304}, {"B302", 302}, {"T7", 7}, {"R0", 0}};
  for (const auto &r : rows) {
    Choose(p->ComboBoxUnitID, p->ComboBoxUnitID->findText(QString::fromUtf8(r.entry)));
    EXPECT_EQ(plot.USBLUnitID(), r.unit) << r.entry;
    // The entry's text alone determines the ID: the number after the letter, or 304 for INS, which
    // has no digits.
    EXPECT_EQ(TfrmPopupSidescanInstallation::EntryUnitID(QString::fromUtf8(r.entry)), r.unit);
  }
  // The lists follow the notifications; the plot's unit stays chosen.
  Choose(p->ComboBoxUnitID, p->ComboBoxUnitID->findText(QStringLiteral("T7")));
  rig.globals.SetNavUnits(units);
  // Each notification replaces the whole list with its own kind. This one leaves the four nav
  // units without beacons, and the beacon one leaves B302 and INS without T7, yet the plot keeps
  // 7.
  rig.globals.NavUnitsNotifyList.NotifyAll();
  EXPECT_EQ(p->ComboBoxUnitID->count(), 4) << "R0, T3, T7, T17";
  EXPECT_EQ(p->ComboBoxUnitID->currentText(), QStringLiteral("T7"));
  rig.globals.BeaconMaskNotifyList.NotifyAll();
  EXPECT_EQ(p->ComboBoxUnitID->count(), 2);
  EXPECT_EQ(plot.USBLUnitID(), 7) << "a list without the unit leaves it";
  // An empty list still offers the reference.
  p->SetUnitIDList({});
  EXPECT_EQ(p->ComboBoxUnitID->count(), 1);
  EXPECT_EQ(p->ComboBoxUnitID->itemText(0), QStringLiteral("R0"));
}

/*
 * Drives two settings windows of a TConGlobals node with simulated keys and mouse clicks, checking
 * both what the controls show and what the node then holds. The EnvironmentPopup fixture opens its
 * popup through ToggleSettingsPopup on a shown main window and finds it among that window's
 * children. The GPSSetup tests build the dialog directly on the fixture's node, except the last
 * one, where the node runs it modally. Values go from the node into the controls on opening and
 * come back through edits, so node settings that a window should start with must be made before it
 * is created.
 */
#include "core/base/Text.h"
#include "core/globals/GPSSetup.h"
#include "core/globals/SystemGlobalsSetup.h"

#include "LayoutCheck.h"
#include "TestSupport.h"
#include "WidgetTestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace widget_test;
using testing_support::LayoutFaults;
using testing_support::MessageRecorder;
using Faults = std::vector<std::string>;

namespace {

// Replaces whatever the edit shows by typing text, as an operator does.
// Types over what the edit holds, key by key, and finishes with Enter (a
// number is handed on once finished).
void TypeInto(QAbstractSpinBox *edit, const QString &text) {
  edit->setFocus();
  // Selecting everything first makes the first typed key replace the old number instead of being
  // inserted into it.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Replaces the text in one edit (a paste) and finishes with Enter.
void PasteInto(QAbstractSpinBox *edit, const QString &text) {
  // This overwrites the application's clipboard, so whatever it held before is lost.
  QApplication::clipboard()->setText(text);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Sends no Enter, unlike the spin box overload: the node is checked right after this call, so the
// dialog has to take over the text while it is being typed.
void TypeInto(QLineEdit *edit, const QString &text) {
  edit->setFocus();
  edit->selectAll();
  // With an empty text keyClicks would send nothing and the selected text would stay, so Delete
  // removes it.
  if (text.isEmpty())
    QTest::keyClick(edit, Qt::Key_Delete);
  else
    QTest::keyClicks(edit, text);
}

// Holds the window that the popup opens in and a node with known settings. Members are destroyed
// in reverse order, so the node goes before the main window when a test ends with the popup still
// open.
struct EnvironmentPopup : ::testing::Test {
  QWidget mainWindow;
  TConGlobals g;
  EnvironmentPopup() {
    mainWindow.resize(600, 400);
    mainWindow.show();
    // Qt gives keyboard focus only within the active window, and the tests rely on focus for
    // typing and for hasFocus.
    QApplication::setActiveWindow(&mainWindow);
    // These values carry more decimals than the popup shows, for example 1475.06 against a shown
    // 1475.1, so rounding on display can be told apart from a change of the stored value.
    g.SetVOS(1475.06);
    g.SetDensity(1.04736);
    g.SetManualBarometer(1013.25);
    g.SetLatitude(50);
    g.SettingsPopupPos = QPoint(30, 40);
  }
  // Toggles rather than opens, so the popup must be closed when this is called. The result is null
  // if no popup was created.
  TfrmSystemGlobalsSetup *Open() {
    g.ToggleSettingsPopup(&mainWindow);
    return mainWindow.findChild<TfrmSystemGlobalsSetup *>();
  }
  // A test body runs no event loop, so objects handed to deleteLater would stay alive. This
  // delivers the pending deletions for all objects at once.
  static void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

TEST_F(EnvironmentPopup, TheNodeTogglesItFilledWithRoundedValues) {
  TfrmSystemGlobalsSetup *p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(g.IsSettingsPopupVisible());
  EXPECT_EQ(p->Caption(), QStringLiteral("Environment"));
  EXPECT_EQ(p->pos(), QPoint(30, 40));
  EXPECT_EQ(p->seManualVOS->value(), 1475.1);
  EXPECT_EQ(p->seManualVOS->text(), QStringLiteral("1475.1"));
  EXPECT_EQ(p->seDensity->text(), QStringLiteral("1.0474"));
  // 1013.25 is exact in binary and so a true tie between 1013.2 and 1013.3; rounding halves up
  // would show 1013.3.
  EXPECT_EQ(p->seManualBarometer->text(), QStringLiteral("1013.2")) << "halves go to the even neighbour";
  EXPECT_EQ(p->seLatitude->text(), QStringLiteral("50"));
  EXPECT_EQ(p->panLocGravity->GetCaption(), QString::fromStdString(FormatFixed(g.Gravity(), 4)));
  EXPECT_EQ(g.VOS(), 1475.06) << "filling the controls is not an edit";
  EXPECT_EQ(p->seManualVOS->toolTip(), QStringLiteral("Manual Velocity of Sound (m/s)"));

  g.ToggleSettingsPopup(&mainWindow);
  // Without this the closed popup could still be found as a child in the check below.
  RunDeferredDeletes();
  EXPECT_FALSE(g.IsSettingsPopupVisible());
  EXPECT_EQ(mainWindow.findChild<TfrmSystemGlobalsSetup *>(), nullptr);
  // An entry left in a list would still refer to the deleted popup at the next change of the
  // value.
  EXPECT_EQ(g.VOSNotifyList.Count(), 0) << "the popup left the node's lists";
  EXPECT_EQ(g.GravityNotifyList.Count(), 0);
}

TEST_F(EnvironmentPopup, EveryControlShowsWholeAtTheDesignedSize) {
  TfrmSystemGlobalsSetup *p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QSize(p->ClientWidth(), p->ClientHeight()), QSize(220, 196));
  // Comparing with an empty list, instead of testing for emptiness, makes a failure print the
  // faults themselves.
  EXPECT_EQ(LayoutFaults(p), Faults{});
  // The last edit of the last group is on the popup's picture.
  const QPoint centre = p->seBarometerHeight->mapTo(p, p->seBarometerHeight->rect().center());
  // Stops here if the point lies outside, because the pixel read below needs a valid position.
  ASSERT_TRUE(p->rect().contains(centre));
  // The same pixel is taken from the popup's picture and from the edit drawn alone; they differ if
  // something covers the edit or it is not painted.
  EXPECT_EQ(Picture(p).pixel(centre), Picture(p->seBarometerHeight).pixel(p->seBarometerHeight->rect().center()));
}

TEST_F(EnvironmentPopup, VOSLimitsComeFromTheNodeAndGoBackOnClose) {
  // Here min and max go into the node, and low and high are expected back. Limits are held within
  // 1000 to 2000, with the maximum at least one above the minimum: 1500..1400 becomes 1500..1501,
  // and 2500..100 becomes 1999..2000.
  struct Case {
    int32_t min, max, low, high;
  } cases[] = {
      {1400, 1600, 1400, 1600},
      {1500, 1400, 1500, 1501},
      {500, 3000, 1000, 2000},
      {2500, 100, 1999, 2000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
    g.SetVOSLimits(c.min, c.max);
    TfrmSystemGlobalsSetup *p = Open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->seManualVOS->MinValue(), c.low);
    EXPECT_EQ(p->seManualVOS->MaxValue(), c.high);
    // Each round has to close and really delete its popup, or the next Open would toggle it shut
    // or find the old one.
    g.ToggleSettingsPopup(&mainWindow);
    RunDeferredDeletes();
    // The node now holds the corrected pair, not the one set above: 500..3000 reads back as
    // 1000..2000.
    EXPECT_EQ(g.VOSMin(), c.low);
    EXPECT_EQ(g.VOSMax(), c.high);
  }
}

TEST_F(EnvironmentPopup, TypedValuesApplyOnlyWithinTheLimits) {
  TfrmSystemGlobalsSetup *p = Open();
  TypeInto(p->seManualVOS, QStringLiteral("1600"));
  EXPECT_EQ(g.VOS(), 1600);
  // Nothing on the way: "1450" of "1450.1" is never applied.
  p->seManualVOS->setFocus();
  // Typed by hand instead of through TypeInto, because TypeInto ends with Enter and would finish
  // the edit.
  QTest::keyClick(p->seManualVOS, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(p->seManualVOS, QStringLiteral("1450"));
  EXPECT_EQ(g.VOS(), 1600) << "not finished";
  TypeInto(p->seManualVOS, QStringLiteral("1600.1"));
  EXPECT_EQ(g.VOS(), 1600) << "above the limit: not applied";
  EXPECT_EQ(p->seManualVOS->text(), QStringLiteral("1600")) << "the edit shows the value in force";
  TypeInto(p->seManualVOS, QStringLiteral("1399.9"));
  EXPECT_EQ(g.VOS(), 1600);

  // Rows come in pairs and depend on their order: the first value of a pair is accepted, the
  // second is out of range and must leave the first in force. Density, for example, takes 1.05 and
  // keeps it when 2.5 is refused.
  struct Case {
    TFloatSpinEdit *edit;
    const char *typed;
    double (TConGlobals::*value)() const;
    double expected;
  } cases[] = {
      {p->seDensity, "1.05", &TConGlobals::Density, 1.05},
      {p->seDensity, "2.5", &TConGlobals::Density, 1.05},
      {p->seManualBarometer, "1010.5", &TConGlobals::ManualBarometer, 1010.5},
      {p->seManualBarometer, "1201", &TConGlobals::ManualBarometer, 1010.5},
      {p->seLatitude, "-45.5", &TConGlobals::Latitude, -45.5},
      {p->seLatitude, "-91", &TConGlobals::Latitude, -45.5},
      {p->seBarometerOffset, "-12.5", &TConGlobals::BaroOffset, -12.5},
      {p->seBarometerOffset, "100.1", &TConGlobals::BaroOffset, -12.5},
      {p->seBarometerHeight, "30", &TConGlobals::BaroHeight, 30},
      {p->seBarometerHeight, "-1", &TConGlobals::BaroHeight, 30},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    // A paste delivers the whole number at once, so the refusal cannot rest on stopping single
    // keys.
    PasteInto(c.edit, QString::fromUtf8(c.typed));
    EXPECT_EQ((g.*c.value)(), c.expected);
    // A value beyond the limits is refused whole: the edit shows the one in force.
    EXPECT_EQ(c.edit->text(), c.edit->textFromValue(c.expected));
  }

  // The arrow keys step by the increment and stop at the limits.
  TypeInto(p->seManualVOS, QStringLiteral("1599.9"));
  // Two presses from 1599.9 end on 1600 and not above it.
  QTest::keyClick(p->seManualVOS, Qt::Key_Up);
  QTest::keyClick(p->seManualVOS, Qt::Key_Up);
  EXPECT_EQ(g.VOS(), 1600);
  EXPECT_EQ(p->seManualVOS->text(), QStringLiteral("1600"));
  TypeInto(p->seDensity, QStringLiteral("1"));
  QTest::keyClick(p->seDensity, Qt::Key_Up);
  // Compared with a small tolerance, since adding the step 0.0001 to 1 need not give the very
  // double written here.
  EXPECT_DOUBLE_EQ(g.Density(), 1.0001);
}

TEST_F(EnvironmentPopup, FollowsTheNodeExceptInTheFieldBeingTyped) {
  TfrmSystemGlobalsSetup *p = Open();
  const QString gravityBefore = p->panLocGravity->GetCaption();
  // Gravity depends on latitude, so one change in the node has to refresh both the edit and the
  // gravity panel.
  g.SetLatitude(10);
  EXPECT_EQ(p->seLatitude->text(), QStringLiteral("10"));
  EXPECT_NE(p->panLocGravity->GetCaption(), gravityBefore);
  // Shown with one decimal this is 1500.0, written as 1500. The node must still hold 1500.04
  // afterwards, so the shown text has not been written back.
  g.SetVOS(1500.04);
  EXPECT_EQ(p->seManualVOS->text(), QStringLiteral("1500"));
  g.SetDensity(1.02);
  g.SetManualBarometer(990);
  EXPECT_EQ(p->seDensity->text(), QStringLiteral("1.02"));
  EXPECT_EQ(p->seManualBarometer->text(), QStringLiteral("990"));
  EXPECT_EQ(g.VOS(), 1500.04) << "a notification is not an edit";

  // Typing a latitude: the field keeps the operator's text, gravity follows.
  TypeInto(p->seLatitude, QStringLiteral("60"));
  // The rest of the test only means something while the field has focus; Enter finishes the edit
  // but does not move the focus away.
  ASSERT_TRUE(p->seLatitude->hasFocus());
  EXPECT_EQ(g.Latitude(), 60);
  // Changed behind the operator's back: the focused field keeps 60 while the panel already shows
  // the gravity for 61.
  g.SetLatitude(61);
  EXPECT_EQ(p->seLatitude->text(), QStringLiteral("60"));
  EXPECT_EQ(p->panLocGravity->GetCaption(), QString::fromStdString(FormatFixed(g.Gravity(), 4)));
}

TEST_F(EnvironmentPopup, GravityPanelShowsItsTextOnThePanelFace) {
  TfrmSystemGlobalsSetup *p = Open();
  TPanel *panel = p->panLocGravity;
  const QImage pic = Picture(panel);
  bool text = false;
  // Scans the middle row, leaving out four pixels at each side so that the panel's border is not
  // taken for text. Any pixel that differs from the face colour counts.
  for (int x = 4; x < panel->width() - 4 && !text; ++x)
    if (pic.pixel(x, panel->height() / 2) != TPanel::BtnFace().rgb()) text = true;
  EXPECT_TRUE(text) << "the gravity is drawn on the panel";
  EXPECT_EQ(pic.pixel(0, 0), TPanel::BtnHighlight().rgb());
  EXPECT_EQ(PixelAt(p, 100, 4), TfrmChildForm::ActiveCaptionColour().rgb()) << "opened as the active popup";
}

// ---------------------------------------------------------------------------

namespace {

// Gives the dialog a node set to UTM with known list entries, and collects the messages that the
// dialog raises so that a test can count them.
struct GPSSetup : ::testing::Test {
  TConGlobals g;
  MessageRecorder boxes;
  GPSSetup() {
    g.SetLLtoEN(true);
    g.SetIsUTM(true);
    g.SetEllipsoid(9);
    g.SetLatLonMsg(2);
    g.SetHeadingMsg(3);
  }
  // The index must lie within the table; a negative one would turn into a huge size_t.
  static QString Area(int i) { return QString::fromUtf8(TfrmGPSSetup::kEllipsoidAreas[size_t(i)]); }
  // Walks to the entry with arrow keys, so entries on the way are chosen too. The index must exist
  // in the list: at either end the key no longer moves the selection and the loop would not
  // finish.
  static void Choose(QComboBox *list, int index) {
    list->setFocus();
    while (list->currentIndex() < index) QTest::keyClick(list, Qt::Key_Down);
    while (list->currentIndex() > index) QTest::keyClick(list, Qt::Key_Up);
  }
};

} // namespace

TEST_F(GPSSetup, FillsFromTheNodeAndWritesEachChoice) {
  // The parallel list has no O, and a meridian of 0 is replaced too, so the dialog has to put N
  // and 30 in their place.
  g.SetUTMParallel('O');
  g.SetUTMeridian(0);
  TfrmGPSSetup d(&g);
  d.show();
  EXPECT_EQ(d.windowTitle(), QStringLiteral("GPS Setup"));
  EXPECT_EQ(d.cbLatLon->currentText(), QStringLiteral("$GPRMC"));
  EXPECT_EQ(d.cbHeading->currentText(), QStringLiteral("$PASHR"));
  EXPECT_EQ(d.cbEllipsoid->currentText(), QStringLiteral("WGS 84"));
  EXPECT_EQ(d.stEllipsoidAreas->text(), Area(9));
  EXPECT_EQ(d.SpinEditMeridian->value(), 30) << "a stored meridian of 0 shows 30";
  EXPECT_EQ(d.ComboBoxParallel->currentText(), QStringLiteral("N")) << "a stored parallel O shows N";
  EXPECT_EQ(d.ComboBoxParallel->count(), 24) << "no I, no O";
  EXPECT_FALSE(d.GroupBoxUTMZoneOverride->isVisibleTo(&d));
  EXPECT_FALSE(d.gbUserDatum->isVisibleTo(&d));
  EXPECT_EQ(d.height(), TfrmGPSSetup::kHeight);
  // Both groups take the same place, which works because only the one for the chosen grid is
  // shown.
  EXPECT_EQ(d.gbOSGB->pos(), d.gbUTM->pos());

  // The position in a list is the number stored in the node, as the checks below show.
  Choose(d.cbCogSog, 2);
  Choose(d.cbSetTime, 4);
  Choose(d.cbLatLon, 0);
  Choose(d.cbEllipsoid, 0);
  EXPECT_EQ(g.CogSogMsg(), 2);
  EXPECT_EQ(g.SetTimeMsg(), 4);
  EXPECT_EQ(g.LatLonMsg(), 0);
  EXPECT_EQ(g.Ellipsoid(), 0);
  EXPECT_EQ(d.stEllipsoidAreas->text(), Area(0));

  // Clicks near the left edge, on the indicator. In a box wider than its label, a click in the
  // middle could miss the part that reacts.
  QTest::mouseClick(d.CheckBoxUTMZoneOverride, Qt::LeftButton, {}, QPoint(6, 10));
  EXPECT_TRUE(g.ApplyUserZone());
  // The node now has the shown N and 30 instead of the O and 0 it started with.
  EXPECT_EQ(g.UTMParallel(), 'N');
  EXPECT_EQ(g.UTMeridian(), 30);
  EXPECT_TRUE(d.GroupBoxUTMZoneOverride->isVisible());
  EXPECT_EQ(d.height(), TfrmGPSSetup::kHeightWithZone);
  d.SpinEditMeridian->setFocus();
  QTest::keyClick(d.SpinEditMeridian, Qt::Key_Up);
  Choose(d.ComboBoxParallel, 0);
  EXPECT_EQ(g.UTMeridian(), 31);
  EXPECT_EQ(g.UTMParallel(), 'A');
  QTest::keyClick(d.SpinEditMeridian, Qt::Key_5);
  EXPECT_EQ(g.UTMeridian(), 31) << "the meridian takes no typing";
}

TEST_F(GPSSetup, GridChoiceEnablesItsControls) {
  // Set before the dialog is built, so it has to open at the taller height with the override
  // already ticked.
  g.SetApplyUserZone(true);
  g.SetUTMParallel('U');
  g.SetUTMeridian(31);
  TfrmGPSSetup d(&g);
  d.show();
  EXPECT_TRUE(d.CheckBoxUTMZoneOverride->isChecked());
  EXPECT_EQ(d.height(), TfrmGPSSetup::kHeightWithZone);
  EXPECT_EQ(d.ComboBoxParallel->currentText(), QStringLiteral("U"));

  // OSGB: the UTM group goes, the OSGB group shows, the zone override ends.
  QTest::mouseClick(d.radOSGB, Qt::LeftButton, {}, QPoint(6, 10));
  EXPECT_FALSE(g.IsUTM());
  EXPECT_FALSE(d.gbUTM->isVisible());
  EXPECT_TRUE(d.gbOSGB->isVisible());
  EXPECT_TRUE(d.cbVertDatum->isEnabled());
  EXPECT_FALSE(d.CheckBoxUTMZoneOverride->isChecked());
  EXPECT_FALSE(d.CheckBoxUTMZoneOverride->isEnabled());
  EXPECT_FALSE(g.ApplyUserZone());
  EXPECT_FALSE(d.GroupBoxUTMZoneOverride->isVisible());
  EXPECT_EQ(d.height(), TfrmGPSSetup::kHeight);
  Choose(d.cbVertDatum, 11);
  EXPECT_EQ(g.VertDatum(), 11);

  // Lat/Lon to E/N off: the grid choice and its lists are disabled.
  QTest::mouseClick(d.radUTM, Qt::LeftButton, {}, QPoint(6, 10));
  QTest::mouseClick(d.ckbLLtoEN, Qt::LeftButton, {}, QPoint(6, 10));
  EXPECT_FALSE(g.LLtoEN());
  EXPECT_FALSE(d.radUTM->isEnabled());
  EXPECT_FALSE(d.radOSGB->isEnabled());
  EXPECT_FALSE(d.cbEllipsoid->isEnabled());
  EXPECT_FALSE(d.cbVertDatum->isEnabled());
  EXPECT_TRUE(d.stEllipsoidAreas->text().isEmpty());
  EXPECT_FALSE(d.CheckBoxUTMZoneOverride->isEnabled());

  QTest::mouseClick(d.ckbLLtoEN, Qt::LeftButton, {}, QPoint(6, 10));
  // Only the controls of the chosen grid come back: UTM is selected, so the vertical datum list
  // stays disabled. The ellipsoid choice has survived, and its area text returns.
  EXPECT_TRUE(d.cbEllipsoid->isEnabled());
  EXPECT_FALSE(d.cbVertDatum->isEnabled());
  EXPECT_EQ(d.stEllipsoidAreas->text(), Area(9));
  EXPECT_TRUE(d.CheckBoxUTMZoneOverride->isEnabled());
}

TEST_F(GPSSetup, EveryControlShowsWholeInEachStateOfTheWindow) {
  TfrmGPSSetup d(&g);
  d.show();
  EXPECT_EQ(d.height(), TfrmGPSSetup::kHeight);
  for (int i = 0; i < d.cbEllipsoid->count(); ++i) { // every area text fits
    SCOPED_TRACE(i);
    Choose(d.cbEllipsoid, i);
    EXPECT_EQ(LayoutFaults(&d), Faults{});
  }
  QTest::mouseClick(d.radOSGB, Qt::LeftButton, {}, QPoint(6, 10));
  EXPECT_EQ(LayoutFaults(&d), Faults{}) << "OSGB";
  // The zone override is disabled under OSGB, so UTM must be chosen again before the box can be
  // ticked.
  QTest::mouseClick(d.radUTM, Qt::LeftButton, {}, QPoint(6, 10));
  QTest::mouseClick(d.CheckBoxUTMZoneOverride, Qt::LeftButton, {}, QPoint(6, 10));
  ASSERT_EQ(d.height(), TfrmGPSSetup::kHeightWithZone);
  EXPECT_EQ(LayoutFaults(&d), Faults{}) << "zone override";
  QTest::mouseClick(d.cbUserDatumEn, Qt::LeftButton, {}, QPoint(6, 10));
  EXPECT_EQ(LayoutFaults(&d), Faults{}) << "user datum edit button";

  // The user-datum panel covers the whole window and hides what is under it.
  QTest::mouseClick(d.butEditUser, Qt::LeftButton);
  ASSERT_TRUE(d.gbUserDatum->isVisible());
  EXPECT_EQ(LayoutFaults(&d, {d.gbUserDatum}), Faults{});
  EXPECT_EQ(d.gbUserDatum->geometry(), d.rect().adjusted(2, 4, -2, -4));
  // A control showing through the panel would make the window's picture differ from the panel
  // drawn alone.
  EXPECT_EQ(Picture(&d).copy(d.gbUserDatum->geometry()), Picture(d.gbUserDatum));
}

TEST_F(GPSSetup, UserDatumIsStoredAllOrNone) {
  g.SetApplyDatumChange(false);
  // A copy, so it keeps the old values while the node changes.
  const TUserDatumChangeInfo before = g.UserDatum();
  TfrmGPSSetup d(&g);
  d.show();
  EXPECT_EQ(d.edSemiMajor->text(), QStringLiteral("6378137"));
  EXPECT_EQ(d.edScale->text(), QStringLiteral("-1.2"));
  EXPECT_FALSE(d.butEditUser->isVisible());
  QTest::mouseClick(d.cbUserDatumEn, Qt::LeftButton, {}, QPoint(6, 10));
  EXPECT_TRUE(g.ApplyDatumChange());
  ASSERT_TRUE(d.butEditUser->isVisible());
  QTest::mouseClick(d.butEditUser, Qt::LeftButton);
  ASSERT_TRUE(d.gbUserDatum->isVisible());
  EXPECT_EQ(d.gbUserDatum->pos(), QPoint(2, 4));

  // A field that is not a number, anywhere in the list, stores nothing:
  // neither the fields before it nor those after it.
  TypeInto(d.edDeltaX, QStringLiteral("12.5"));
  EXPECT_EQ(g.UserDatum().DX, 12.5);
  // From here on the later fields are valid, yet none of them reaches the node while this one is
  // not a number. DX stays 12.5 because it was stored before.
  TypeInto(d.edRotY, QStringLiteral("abc"));
  TypeInto(d.edDatumName, QStringLiteral("Local"));
  TypeInto(d.edSemiMajor, QStringLiteral("6378000"));
  TypeInto(d.edScale, QStringLiteral("2.5"));
  EXPECT_EQ(g.UserDatum().A, before.A);
  EXPECT_EQ(g.UserDatum().Scale, before.Scale);
  EXPECT_EQ(g.UserDatum().Name, before.Name);
  EXPECT_EQ(g.UserDatum().DX, 12.5);

  QTest::mouseClick(d.butReturn, Qt::LeftButton);
  // Asserted, because the next line reads the first element.
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, QStringLiteral("Error: Check Geodetic Shift Parameters!!"));
  EXPECT_TRUE(d.gbUserDatum->isVisible());

  // A lone "-" is accepted silently while typing, refused on Return.
  TypeInto(d.edRotY, QStringLiteral("0.5"));
  // Correcting the one bad field stores everything held back so far, without the other fields
  // being touched again.
  EXPECT_EQ(g.UserDatum().A, 6378000);
  EXPECT_EQ(g.UserDatum().RY, 0.5);
  EXPECT_EQ(g.UserDatum().Scale, 2.5);
  EXPECT_EQ(g.UserDatum().Name, "Local");
  TypeInto(d.edDeltaZ, QStringLiteral("-"));
  EXPECT_EQ(boxes.messages.size(), 1u);
  QTest::mouseClick(d.butReturn, Qt::LeftButton);
  EXPECT_EQ(boxes.messages.size(), 2u);
  EXPECT_TRUE(d.gbUserDatum->isVisible());

  // Closing the window is refused the same way.
  d.close();
  EXPECT_EQ(boxes.messages.size(), 3u);
  EXPECT_TRUE(d.isVisible());
  // Escape is refused too and raises the fourth message, which the final count includes.
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_TRUE(d.isVisible());

  TypeInto(d.edDeltaZ, QStringLiteral("-7"));
  EXPECT_EQ(g.UserDatum().DZ, -7);
  QTest::mouseClick(d.butReturn, Qt::LeftButton);
  EXPECT_FALSE(d.gbUserDatum->isVisible());
  d.close();
  EXPECT_FALSE(d.isVisible());
  // Still four: leaving the panel and closing the window with valid fields raised no message.
  EXPECT_EQ(boxes.messages.size(), 4u);
}

TEST_F(GPSSetup, TheNodeShowsItModallyAndSavesAfterwards) {
  bool shown = false;
  // ShowGPSSetup does not return until the dialog closes, so the steps are queued beforehand and
  // run inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *d = qobject_cast<TfrmGPSSetup *>(modal)) {
      shown = true;
      Choose(d->cbHeading, 1);
    }
    // Closes whatever window is modal, even an unexpected one, since otherwise the call below
    // would never return; shown then stays false and fails the test.
    if (modal) modal->close();
  });
  g.ShowGPSSetup();
  EXPECT_TRUE(shown);
  EXPECT_EQ(g.HeadingMsg(), 1);
}

// The overlay's "Compass Setup" popup: live edits of the insets and
// offsets, "Default", "Cancel" and the overlay's toggle.
#include "sonar/popups/PopupSonarPlotterOverlaySetup.h"

#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "TestSupport.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"
#include "platform/Prompt.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace popup_test;
using testing_support::LayoutFaults;

namespace {

// The overlay is a child of host, so Qt deletes it with the window. host is declared first because
// the overlay's initialiser takes its address. The tests set overlay values before Open() when the
// popup has to find them there.
struct CompassSetup : ::testing::Test {
  QWidget host;
  TSonarPlotterOverlay *overlay = new TSonarPlotterOverlay(&host);
  CompassSetup() {
    host.resize(500, 600);
    overlay->setGeometry(0, 0, 400, 400);
    overlay->SetHaveZephAttSen(true);
    host.show();
  }
  // The call toggles, so it opens the popup only while none is open; a second call in a row would
  // close it. The cast gives null when there is no popup or it is of another class, which is why
  // callers check the result before using it.
  TPopupSonarPlotterOverlaySetupForm *Open() {
    overlay->ToggleSetupPopup();
    return qobject_cast<TPopupSonarPlotterOverlaySetupForm *>(overlay->SetupPopup());
  }
};

} // namespace

TEST_F(CompassSetup, OpensShowingTheOverlayAndLaysOutWhole) {
  struct Case {
    TZephAttSenPosition position;
    bool switched;
  } cases[] = {
      {CompAttTopRightBottomRight, false}, {CompAttBottomRightBottomLeft, true}, {AttCompTopLeftTopRight, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.position));
    overlay->SetAutoPositioning(false); // automatic positioning picks its own corners
    overlay->SetCompassAttitudePosition(c.position);
    TPopupSonarPlotterOverlaySetupForm *p = Open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->SwitchAttitudeCompassCheckBox->isChecked(), c.switched);
    EXPECT_FALSE(p->AutoPositioningCheckBox->isChecked());
    EXPECT_TRUE(p->PositionListBox->isEnabled());
    EXPECT_EQ(p->PositionListBox->count(), 6);
    // No case sets the opacity, so 255 is the overlay's own starting value, and the label has to
    // show the same number as the bar.
    EXPECT_EQ(p->OpacityScrollBar->value(), 255);
    EXPECT_EQ(p->OpacityValueLabel->text(), QStringLiteral("255"));
    EXPECT_EQ(LayoutFaults(p), std::vector<std::string>{});
    // The second toggle closes the popup, and its deletion waits for the event loop. Running the
    // deferred deletes here lets the next round start without a popup, so that its toggle opens
    // one.
    overlay->ToggleSetupPopup();
    RunDeferredDeletes();
    EXPECT_EQ(overlay->SetupPopup(), nullptr);
  }
}

// Every edit reaches the overlay at once: offsets through the overlay's
// handler, the corner list with the switch, opacity and colours.
TEST_F(CompassSetup, EditsAreLive) {
  TPopupSonarPlotterOverlaySetupForm *p = Open();
  ASSERT_NE(p, nullptr);
  // The handler is replaced after opening, so only notices raised by the edits below are counted.
  // The check asks for two or more, not for one per edit.
  int offsetNotices = 0;
  overlay->OnCompassOffsetChange = [&](QObject *) { ++offsetNotices; };
  EnterInto(p->SpinFloatEditPitchOffset, QStringLiteral("1.5"));
  EnterInto(p->SpinFloatEditRollOffset, QStringLiteral("-2.5"));
  EnterInto(p->SpinFloatEditHeadingOffset, QStringLiteral("600")); // beyond the limit: still taken
  EnterInto(p->SpinFloatEditTrueNorth, QStringLiteral("3.5"));
  EXPECT_DOUBLE_EQ(overlay->PitchOffset(), 1.5);
  EXPECT_DOUBLE_EQ(overlay->RollOffset(), -2.5);
  EXPECT_DOUBLE_EQ(overlay->HeadingOffset(), 600);
  EXPECT_DOUBLE_EQ(overlay->TrueNorthOffset(), 3.5);
  EXPECT_GE(offsetNotices, 2);

  // Automatic positioning is on when the popup opens here, so this click turns it off. That has to
  // come before the click in the corner list, as the overlay otherwise picks its own corners.
  Click(p->AutoPositioningCheckBox);
  EXPECT_FALSE(overlay->AutoPositioning());
  EXPECT_TRUE(p->PositionListBox->isEnabled());
  Click(p->SwitchAttitudeCompassCheckBox);
  EXPECT_TRUE(overlay->CompassAttitudeSwitch());
  // Item 2 with the switch checked: CompAttBottomLeftTopLeft.
  QListWidget *list = p->PositionListBox;
  // The click goes to the viewport because visualItemRect() answers in viewport coordinates, not
  // in those of the list widget.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
  EXPECT_EQ(overlay->CompassAttitudePosition(), CompAttBottomLeftTopLeft);

  p->OpacityScrollBar->setValue(180);
  EXPECT_EQ(overlay->ComponentOpacity(), 180);
  EXPECT_EQ(p->OpacityValueLabel->text(), QStringLiteral("180"));

  // The handler stands in for the colour dialog: it writes the chosen colour into its argument and
  // returns true for accepted. SetColourHandler returns the handler it replaces, kept here to be
  // put back.
  const auto old = platform::SetColourHandler([](QColor &c) {
    c = QColor(10, 20, 30);
    return true;
  });
  // The guard puts the old handler back even if a later check leaves the test early. It captures
  // old by reference, which works because old is declared before it and so outlives it.
  testing_support::AtScopeEnd restore([&] { platform::SetColourHandler(old); });
  QTest::mouseClick(p->ForegroundColourPanel, Qt::LeftButton);
  // The mask drops the top byte and compares the colour alone: 10, 20, 30 is 0x0A, 0x14, 0x1E.
  EXPECT_EQ(overlay->CompassForegroundColour() & 0xFFFFFFu, 0x0A141Eu);
  EXPECT_EQ(p->ForegroundColourPanel->Color(), QColor(10, 20, 30));
  // The text takes the complement of the panel's colour, which keeps it readable here: 255 - 10 =
  // 245, 255 - 20 = 235, 255 - 30 = 225.
  EXPECT_EQ(p->ForegroundColourPanel->TextColour(), QColor(245, 235, 225));
  platform::SetColourHandler([](QColor &) { return false; }); // cancelled: nothing changes
  QTest::mouseClick(p->BackgroundColourPanel, Qt::LeftButton);
  EXPECT_EQ(overlay->CompassBackgroundColour() & 0xFFFFFFu, 0x000040u);
}

TEST_F(CompassSetup, DefaultKeepsTheTrueNorthOffset) {
  overlay->SetTrueNorthOffset(4);
  overlay->SetHeadingOffset(7);
  overlay->SetComponentOpacity(150);
  TPopupSonarPlotterOverlaySetupForm *p = Open();
  ASSERT_NE(p, nullptr);
  // Turning automatic positioning off first gives "Default" something to turn on again.
  Click(p->AutoPositioningCheckBox);
  Click(p->DefaultButton);
  EXPECT_TRUE(overlay->AutoPositioning());
  EXPECT_FALSE(overlay->CompassAttitudeSwitch());
  EXPECT_EQ(overlay->CompassForegroundColour() & 0xFFFFFFu, 0x006070u);
  EXPECT_EQ(overlay->CompassBackgroundColour() & 0xFFFFFFu, 0x000040u);
  EXPECT_EQ(overlay->ComponentOpacity(), 255);
  EXPECT_DOUBLE_EQ(overlay->HeadingOffset(), 0);
  EXPECT_DOUBLE_EQ(overlay->TrueNorthOffset(), 4);
}

// "Cancel" puts back what the overlay held when the popup opened, the
// opacity through the scroll bar.
TEST_F(CompassSetup, CancelRestoresTheOpeningValues) {
  // These values go in before the popup opens, because what "Cancel" puts back is what the overlay
  // holds at that moment.
  overlay->SetAutoPositioning(false);
  overlay->SetCompassAttitudePosition(CompAttBottomRightBottomLeft);
  overlay->SetPitchOffset(1);
  overlay->SetComponentOpacity(200);
  const TColor32 fg = overlay->CompassForegroundColour();
  TPopupSonarPlotterOverlaySetupForm *p = Open();
  ASSERT_NE(p, nullptr);
  p->OpacityScrollBar->setValue(120);
  EnterInto(p->SpinFloatEditPitchOffset, QStringLiteral("9"));
  // "Default" comes on top of the two edits, so "Cancel" has to go back past both layers to the
  // opening values, not just undo the last step.
  Click(p->DefaultButton);
  // With the opacity known to be 255 here, the 200 found below can only come from "Cancel".
  ASSERT_EQ(overlay->ComponentOpacity(), 255);
  Click(p->CancelButton);
  EXPECT_EQ(overlay->ComponentOpacity(), 200);
  EXPECT_DOUBLE_EQ(overlay->PitchOffset(), 1);
  EXPECT_FALSE(overlay->AutoPositioning());
  EXPECT_EQ(overlay->CompassAttitudePosition(), CompAttBottomRightBottomLeft);
  EXPECT_EQ(overlay->CompassForegroundColour(), fg);
  RunDeferredDeletes();
  EXPECT_EQ(overlay->SetupPopup(), nullptr);
}

// The profiler's attitude popups: Roll Correction shows the global
// attitude with the roll offset and greys it while correction is off,
// Attitude decodes the head's aux texts with its own calibrated decoder and
// makes them the global attitude, Roll Setup places the roll sensor and
// wraps its rotation into the global roll offset.
#include "instruments/profiler/PopupProfilerAttitude.h"
#include "instruments/profiler/PopupProfilerMaker.h"

#include "core/base/TimerList.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"
#include "links/ALed.h"
#include "tests/sonar/PopupTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <gtest/gtest.h>

using namespace popup_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;

namespace {

// The caption colour the tests expect once a reading has gone stale or while roll correction is
// off.
const QColor kGrey(128, 128, 128);

// A profiler node on a bare window, with global state and timers of its own. The members' order
// matters: they are destroyed in reverse, so the node goes first, while the window, timers and
// globals it was given still exist.
struct PrfAttitudeRig {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TTimerList timers;
  QWidget window;
  TConProfiler node;
  PrfAttitudeRig() {
    // The timers move only when a test calls Tick(), so the number of ticks a reading stays fresh
    // can be counted exactly.
    timers.SetExternalTicks(true);
    window.resize(700, 500);
    node.SetTimerList(&timers);
    node.DisplayControl = &window;
    node.OnMakePopup = MakeProfilerNodePopup;
    node.ApplyParams(TConProfiler::DefaultBlock());
    window.show();
  }
  // Shows the popup and returns it as its own class; null when none was made or it is of another
  // class, so callers assert before using it.
  template <class T> T *Open(TPrfNodePopup kind) {
    node.ShowPopup(kind, true);
    return qobject_cast<T *>(node.Popup(kind));
  }
  // Roll and pitch are in thousandths of a degree: 1500 is 1.5 degrees. The reading goes in
  // through the globals, not the popup, so a popup has to pick it up from there.
  void Attitude(int32_t roll, int32_t pitch) {
    TAttData a;
    a.Roll = roll;
    a.Pitch = pitch;
    globals.SetAttitude(a);
  }
};

} // namespace

TEST(ProfilerAttitudePopups, RollCorrectionAddsTheOffsetAndGreysWhileOff) {
  PrfAttitudeRig r;
  r.node.SetRollCorrect(true);
  // The offset is in degrees, unlike the attitude's thousandths: a roll of 1500 becomes 1.5 + 2 =
  // 3.5 on the panel.
  r.globals.SetRollOffset(2);
  auto *popup = r.Open<TfrmPopupProfilerRollCorrect>(TPrfNodePopup::RollCorrect);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->chkRollCorrect->isChecked());
  // Correction is on, but no attitude has arrived yet.
  EXPECT_EQ(popup->panRoll->GetCaption(), "N/A");
  r.Attitude(1500, -250);
  EXPECT_EQ(popup->panRoll->GetCaption(), QString("3.5") + QChar(0xB0));
  EXPECT_EQ(popup->panPitch->GetCaption(), QString("-0.3") + QChar(0xB0)); // -0.25 to even
  EXPECT_TRUE(popup->ledAttitudeStatus->Value());
  // Fresh for three ticks, then grey; the LED goes out after its three.
  for (int tick = 1; tick <= 4; ++tick) {
    r.timers.Tick();
    EXPECT_EQ(popup->panRoll->TextColour(), tick <= 3 ? QColor(Qt::black) : kGrey) << tick;
  }
  EXPECT_FALSE(popup->ledAttitudeStatus->Value());
  EXPECT_EQ(LayoutFaults(popup), Faults{});
  SavedGrab(popup, "prf_rollcorrect");

  // The click reaches the node and clears the reading at once: no tick runs before the checks that
  // follow.
  Click(popup->chkRollCorrect);
  EXPECT_FALSE(r.node.RollCorrect());
  EXPECT_EQ(popup->panRoll->GetCaption(), "N/A");
  EXPECT_FALSE(popup->ledAttitudeStatus->Value());
  // Attitude still arrives: written, but grey while correction is off.
  r.Attitude(1000, 0);
  r.timers.Tick();
  // 1000 thousandths plus the offset of 2 degrees: the offset is still added while correction is
  // off.
  EXPECT_EQ(popup->panRoll->GetCaption(), QString("3.0") + QChar(0xB0));
  EXPECT_EQ(popup->panRoll->TextColour(), kGrey);
}

TEST(ProfilerAttitudePopups, AttitudeDecodesTheAuxTextsAsTheGlobalAttitude) {
  PrfAttitudeRig r;
  // An offset that must not show in this popup: were it added, the roll of 2.5 decoded below would
  // read 4.5.
  r.globals.SetRollOffset(2);
  auto *popup = r.Open<TfrmPopupProfilerAttitude>(TPrfNodePopup::Attitude);
  ASSERT_NE(popup, nullptr);
  // A configuration without the sensor's calibration is offered again.
  std::vector<uint8_t> cfg(250, 0);
  // The block is filled step by step: all zeros is refused, byte 161 alone is still refused, and
  // with byte 206 set as well it is accepted.
  EXPECT_FALSE(popup->SetCalibration(cfg));
  cfg[161] = 1;
  EXPECT_FALSE(popup->SetCalibration(cfg)) << "no calibration word";
  cfg[206] = 5;
  EXPECT_TRUE(popup->SetCalibration(cfg));

  // The number after P is the pitch and the one after R the roll. The panels show them in degrees,
  // the globals take thousandths: -1.2 becomes -1200.
  popup->ProcessAttitude("$KVTC123.4P-1.2R2.5*00", false, 0);
  EXPECT_EQ(popup->panPitch->GetCaption(), QString("-1.2") + QChar(0xB0));
  EXPECT_EQ(popup->panRoll->GetCaption(), QString("2.5") + QChar(0xB0)) << "raw, without the roll offset";
  EXPECT_EQ(r.globals.Attitude().Pitch, -1200);
  EXPECT_EQ(r.globals.Attitude().Roll, 2500);
  EXPECT_TRUE(r.globals.AttitudeValid());
  EXPECT_TRUE(popup->rxLED->Value());
  EXPECT_EQ(popup->rxLED->TrueColor(), QColor(Qt::green));
  EXPECT_EQ(LayoutFaults(popup), Faults{});
  SavedGrab(popup, "prf_attitude");

  // Text without pitch or roll: the global attitude stays, the LED is red.
  r.Attitude(700, 800);
  // The 700 set just before differs from the 2500 decoded earlier, so a kept attitude can be told
  // from the old reading written again.
  popup->ProcessAttitude("no attitude here", false, 0);
  EXPECT_EQ(r.globals.Attitude().Roll, 700);
  EXPECT_EQ(popup->rxLED->TrueColor(), QColor(Qt::red));
  // One tick puts this LED out, where the roll correction popup's lasts three.
  r.timers.Tick();
  EXPECT_FALSE(popup->rxLED->Value());
}

TEST(ProfilerAttitudePopups, TheNodeFeedsTheAttitudePopupWhileItIsShown) {
  PrfAttitudeRig r;
  auto *popup = r.Open<TfrmPopupProfilerAttitude>(TPrfNodePopup::Attitude);
  ASSERT_NE(popup, nullptr);
  const std::string text = "$KVTC10.0P3.0R-4.5*00";
  // The body is a two-byte length and then the text, with no terminator: 21 characters make 23
  // bytes after the header.
  TConMsg msg(kMsgHdrLen + 2 + text.size());
  MutableByteSpan body = msg.MutableBytes().subspan(kMsgHdrLen);
  StoreLE(body, 0, uint16_t(text.size()));
  std::copy(text.begin(), text.end(), body.begin() + 2);
  // Goes in by the node's own handler instead of ProcessAttitude, so the way from message to open
  // popup is tested too.
  r.node.Aux(msg, body);
  EXPECT_EQ(popup->panRoll->GetCaption(), QString("-4.5") + QChar(0xB0));
  EXPECT_EQ(r.globals.Attitude().Roll, -4500);
}

TEST(ProfilerAttitudePopups, RollSetupPlacesTheSensorAndWrapsTheRotation) {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  QWidget window;
  window.resize(900, 700);
  auto *plot = new TPrfPlot(&window, &globals);
  plot->resize(900, 700);
  plot->OnMakePopup = MakeProfilerPlotPopup;
  window.show();
  plot->Loaded();
  TPrfRollBlock roll;
  roll.XOffset = 1250;
  roll.Enabled = true;
  // Set before the popup opens, which therefore has to fill its controls from the plot: 1250 mm
  // shows as 1.25 m.
  plot->SetRollSensor(roll);
  plot->SetPopupVisible(TPrfPlotPopup::RollSetup, true);
  auto *popup = qobject_cast<TfrmPopupProfilerRollSetup *>(plot->Popup(TPrfPlotPopup::RollSetup));
  ASSERT_NE(popup, nullptr);
  EXPECT_DOUBLE_EQ(popup->seHeadCentreX->value(), 1.25);
  EXPECT_TRUE(popup->chkRollPosEnable->isChecked());

  // The cases build on each other: a row gives the whole state after its entry, so X stays 300
  // once typed. Typing 180 stores -180 and typing -180 stores 180, while the last entry is refused
  // and leaves everything as it was.
  const struct {
    TFloatSpinEdit *edit;
    const char *typed;
    double x, y, rotation, globalOffset;
  } cases[] = {
      {popup->seHeadCentreX, "0.3", 300, 0, 0, 0},
      {popup->seHeadCentreY, "-2.0625", 300, -2062, 0, 0}, // whole millimetres, halves to even
      {popup->seHeadRotation, "180", 300, -2062, -180, -180},
      {popup->seHeadRotation, "12.5", 300, -2062, 12.5, 12.5},
      {popup->seHeadRotation, "-180", 300, -2062, 180, 180},
      {popup->seHeadCentreX, "200.1", 300, -2062, 180, 180}, // refused
  };
  for (const auto &c : cases) {
    EnterInto(c.edit, c.typed);
    EXPECT_EQ(plot->RollSensor().XOffset, c.x) << c.typed;
    EXPECT_EQ(plot->RollSensor().YOffset, c.y) << c.typed;
    EXPECT_EQ(plot->RollSensor().Rotation, c.rotation) << c.typed;
    // The rotation is also the global roll offset, so the two change together.
    EXPECT_EQ(globals.RollOffset(), c.globalOffset) << c.typed;
  }
  // The global roll offset, changed elsewhere, shows.
  globals.SetRollOffset(-7.5);
  EXPECT_DOUBLE_EQ(popup->seHeadRotation->value(), -7.5);
  Click(popup->chkRollPosEnable);
  EXPECT_FALSE(plot->RollSensor().Enabled);
  EXPECT_EQ(LayoutFaults(popup), Faults{});
  SavedGrab(popup, "prf_rollsetup");
}

// The attitude window as the program makes it: its listener at node 60 of
// the data module's exchange shows the pitch and roll of every attitude
// record delivered there.
#include "LayoutCheck.h"
#include "ShellFixtures.h"
#include "TestNodes.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/GlobalRecords.h"
#include "core/widgets/Panel.h"
#include "ins/ConAttitude.h"
#include "shell/AppClassTable.h"
#include "shell/AttitudeForm.h"
#include "shell/WindowClasses.h"
#include "sonar/controls/AttitudeDisplay.h"

#include <QCoreApplication>
#include <QMenu>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// An attitude-data message from the head at node 60 with the record's roll
// and pitch (thousandths of a degree); body cut to bodyLen bytes.
TConMsg AttitudeRecordMsg(int32_t roll, int32_t pitch, size_t bodyLen = TAttData::kSize) {
  TAttData rec;
  rec.Time = 45296789;
  rec.Roll = roll;
  rec.Pitch = pitch;
  std::vector<uint8_t> body(TAttData::kSize);
  rec.Store(MutableByteSpan(body));
  body.resize(bodyLen);
  TConMsg m(kMsgHdrLen + body.size());
  m.SetType(mtAttitudeData);
  m.SetSrc(TConAttitudeClient::kNode);
  m.SetNode(TConAttitudeClient::kNode);
  m.SetSeq(128);
  std::copy(body.begin(), body.end(), m.MutableBytes().begin() + kMsgHdrLen);
  return m;
}

} // namespace

TEST(AttitudeWindow, ShowsThePitchAndRollOfEveryRecordAtNode60) {
  shell_test::DataModRig data;
  TAppClassTable classes;
  RegisterWindowClasses(classes, *data.dm);
  data.dm->SwitchOnNodes(false);
  TAppFormArgs args;
  args.name = "Attitude";
  args.regPath = "Apps\\Attitude\\Attitude";
  args.settings = data.dm->AppReg();
  std::unique_ptr<TBasicAppForm> made(classes.FormClass(atAttitude)(args));
  auto *w = dynamic_cast<TbaAttitudeForm *>(made.get());
  ASSERT_TRUE(w);
  w->resize(300, 300);
  w->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->ConAttitudeClient->Active());
  EXPECT_EQ(w->ConAttitudeClient->Key(), "Apps\\Attitude\\Attitude");
  EXPECT_EQ(w->WindowSettings(), data.dm->AppReg());
  EXPECT_TRUE(w->ToolBar->isHidden());
  EXPECT_EQ(testing_support::LayoutFaults(w), std::vector<std::string>{});
  EXPECT_EQ(w->mnuAttitude->title(), "Attitude");

  testing_support::RecordingNode link(data.dm->MainConnection(), nodes::Link, TPriority(128));
  link.SendTo(TConAttitudeClient::kNode, AttitudeRecordMsg(-1500, 2500));
  EXPECT_EQ(w->panRoll->GetCaption(), "-1.5");
  EXPECT_EQ(w->panPitch->GetCaption(), "2.5");
  EXPECT_DOUBLE_EQ(w->AttitudeDisp->Roll(), -1.5);
  EXPECT_DOUBLE_EQ(w->AttitudeDisp->Pitch(), 2.5);
  EXPECT_DOUBLE_EQ(w->AttitudeDisp->Compass(), 0);

  // A body too short for the record changes nothing.
  link.SendTo(TConAttitudeClient::kNode, AttitudeRecordMsg(9000, 9000, TAttData::kSize - 1));
  EXPECT_EQ(w->panRoll->GetCaption(), "-1.5");

  // Level: sky blue above the ball's centre, olive below, under the
  // heading tape.
  link.SendTo(TConAttitudeClient::kNode, AttitudeRecordMsg(0, 0));
  const QImage ball = w->AttitudeDisp->grab().toImage();
  const int tape = HeadingTapeHeight(w->AttitudeDisp->Look().Font);
  const int cx = ball.width() / 2, cy = (ball.height() - tape) / 2, r = std::min(cx, cy);
  EXPECT_EQ(ball.pixelColor(cx + r * 6 / 10, cy - r * 3 / 10), QColor(166, 202, 240));
  EXPECT_EQ(ball.pixelColor(cx + r * 6 / 10, cy + r * 3 / 10), QColor(128, 128, 0));

  made.reset();
  link.SendTo(TConAttitudeClient::kNode, AttitudeRecordMsg(1, 1)); // no window, no listener
}

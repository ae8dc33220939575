// The USBL debug recording of a replay: with the service switch on and
// "USBL DbgLog" ticked, replaying the positioning sample (copied as
// survey.V4LOG) writes survey.USBLNavV4_1 beside it, its header and one
// record for each positioning message, the fields at their places.
#include "ShellFixtures.h"

#include "TestSupport.h"
#include "core/base/Bytes.h"
#include "core/globals/ConGlobals.h"
#include "logging/Logger.h"
#include "navigation/window/KorNavForm.h"
#include "navigation/window/KorNavTest.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/processing/KORNAVCalcProcessor.h"
#include "positioning/processing/KorNavDataRec.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace shell_test;

namespace {

TEST(NavDebugRecording, AReplayWritesTheRecordingBesideItsLog) {
  testing_support::MessageRecorder boxes;
  NewOperator op;
  op.PastFirstStart();
  op.Start();
  QTemporaryDir dir;
  const QString log = dir.filePath("survey.V4LOG");
  ASSERT_TRUE(
      QFile::copy(QString::fromStdString(testing_support::SourceFile("resources/samples/Positioning.V4LOG")), log));
  op.data.dm->ConGlobals1()->SetServiceMode(true);
  TLogger &logger = *op.data.dm->Logger();
  logger.SetExternalSteps(true);
  logger.ReplayFile(log.toStdString());
  ASSERT_TRUE(logger.IsReplaying());
  TbaKorNavForm *nav = op.Window<TbaKorNavForm>();
  ASSERT_NE(nav, nullptr);
  nav->findChild<QCheckBox *>("ck_USBLDbgLog")->setChecked(true);
  TConKorNav &node = *nav->ConKorNav1();
  int messages = 0;
  auto handler = node.OnData;
  node.OnData = [&](TConHead *sender, TNodes nd, const TConMsg &msg) {
    ++messages;
    handler(sender, nd, msg);
  };
  while (logger.NextStepInterval() >= 0) logger.ReplayStep();
  ASSERT_GT(messages, 0);
  const std::string name = dir.filePath("survey.USBLNavV4_1").toStdString();
  EXPECT_EQ(nav->Test().NavRecording().FileName(), name);
  EXPECT_TRUE(nav->UsblDebugOpen());
  QFile file(QString::fromStdString(name));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_EQ(bytes.size(), 48 + 1328 * messages);
  const ByteSpan b(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
  const TKORNAVCalcProcessor &calc = node.KorNavCalcProc();
  EXPECT_EQ(GetLE<double>(b, 24), calc.TransducerOffsets.Position.East);
  EXPECT_EQ(GetLE<double>(b, 32), calc.TransducerOffsets.Position.North);
  // Each record's navigation record names one of the sample's units, and
  // the last is the processor's record as it stands.
  for (int n = 0; n < messages; ++n) {
    const uint16_t unit = GetLE<uint16_t>(b, size_t(48 + 1328 * n + 928 + kornavrec::UnitId));
    EXPECT_TRUE(unit >= 1 && unit <= 3) << n << " " << unit;
  }
  const size_t last = size_t(48 + 1328 * (messages - 1));
  EXPECT_TRUE(std::equal(calc.NavMessage.Bytes.begin(), calc.NavMessage.Bytes.end(), b.begin() + long(last + 928)));
  EXPECT_TRUE(std::equal(node.Result().Bytes.begin(), node.Result().Bytes.end(), b.begin() + long(last)));
  EXPECT_EQ(GetLE<double>(b, last + 1112), calc.VehicleAbsRaw.Easting);

  // Unticked, the recording closes; ticked again it starts afresh.
  nav->findChild<QCheckBox *>("ck_USBLDbgLog")->setChecked(false);
  node.OnData(&node, node.Node(), node.NavDataMsg());
  EXPECT_FALSE(nav->UsblDebugOpen());
  nav->findChild<QCheckBox *>("ck_USBLDbgLog")->setChecked(true);
  node.OnData(&node, node.Node(), node.NavDataMsg());
  EXPECT_TRUE(nav->UsblDebugOpen());
  EXPECT_EQ(QFile(QString::fromStdString(name)).size(), 48 + 1328);
  logger.CloseReplayForm();
  op.main.reset();
  EXPECT_TRUE(boxes.messages.empty());
}

} // namespace

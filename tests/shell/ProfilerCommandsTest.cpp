// The profiler window's remote calls through the program's application
// command server, driven by a real client on 127.0.0.1: a head record read
// and set byte for byte (the set pushed to every client as the plot moves
// the head), and a gate alarm pushed as the head's node and its record.

#include "AppCmdTestClient.h"
#include "ShellFixtures.h"
#include "core/remote/AppCommsServerSocket.h"
#include "core/settings/RegistryCtrlV4.h"
#include "instruments/profiler/ProfilerForm.h"
#include "shell/AppCommandServer.h"
#include "shell/AppList.h"

#include <gtest/gtest.h>
#include <memory>

using testing_support::AppCmdTestClient;

namespace {

class ListWindow : public shell_test::FakeWindow {
public:
  TAppList list;
  TAppList *Apps() override { return &list; }
};

} // namespace

TEST(ProfilerCommands, HeadRecordsAndGateAlarmsOverLoopback) {
  testing_support::FakeClock clock;
  testing_support::TempRegistry settings;
  shell_test::ScopedEnv homeEnv{"DROSNA_HOME", testing_support::TempDir()};
  ListWindow window;
  auto dm = std::make_unique<TDataMod>();
  dm->TimerList()->SetExternalTicks(true);
  dm->SetMainWindow(&window);
  TRegistryCtrlV4 &reg = *dm->AppReg();
  reg.WriteInteger("System", "AppCommandPort", 0);
  auto *server = dynamic_cast<TAppCommandServer *>(dm->AppCommsServer());
  ASSERT_TRUE(server && server->Open());
  window.list.SetServer(server);

  const std::string key = "Apps\\P\\Profiler";
  reg.WriteString(key, "Head", "Profiler 20");
  reg.WriteString(key, "Head1", "Profiler 21");
  for (int n : {20, 21}) {
    const std::string k = "Heads\\Profiler " + std::to_string(n);
    reg.WriteInteger(k, "Node", n);
    reg.WriteInteger(k, "Priority", n == 20 ? 1 : 0);
    reg.WriteString(k, "Name", "Profiler " + std::to_string(n));
  }
  TAppFormArgs args;
  args.name = "Profiler";
  args.regPath = key;
  args.settings = &reg;
  TProfilerFormContext context;
  context.Connection = dm->MainConnection();
  context.TimerList = dm->TimerList();
  context.Globals = dm->ConGlobals1();
  auto form = std::make_unique<TbaProfilerForm>(args, context);
  window.list.Add(form.get());

  AppCmdTestClient a(server->Socket()->ListeningPort()), b(server->Socket()->ListeningPort());
  ASSERT_TRUE(testing_support::WaitFor([&] { return server->Socket()->ActiveConnections() == 2; }));
  // Set the slave's record: X 350 mm, Y -120 mm, rotation 2.5 degrees,
  // time correction -7; the plot moves the head and both clients hear it.
  const std::string record("\x15\x5e\x01\x00\x00\x88\xff\xff\xff\x00\x00\x20\x40\xf9\xff\xff\xff", 17);
  a.Send(AppCmdRecord(appcmd::NodePos + 2, record));
  for (AppCmdTestClient *c : {&a, &b}) {
    ASSERT_TRUE(c->WaitRecords(1));
    EXPECT_EQ(c->Records()[0], AppCmdRecord(appcmd::NodePos, record));
  }
  const TPrfHeadPos pos = form->PrfPlotter()->GetHeadPosition(1);
  EXPECT_EQ(pos.X, 350);
  EXPECT_EQ(pos.Y, -120);
  EXPECT_DOUBLE_EQ(pos.Rotation, 2.5);
  EXPECT_EQ(pos.TimeCoor, -7);
  // Get it back, byte for byte.
  a.Clear();
  b.Clear();
  a.Send(AppCmdByte(appcmd::NodePos + 1, 21));
  ASSERT_TRUE(a.WaitRecords(1));
  EXPECT_EQ(a.Records()[0], AppCmdRecord(appcmd::NodePos, record));
  // A gate alarm of the master: node 20, then the 13-byte record.
  TGateAlarmRec alarm;
  alarm.DetectionInside = true;
  alarm.DetectionThreshold = 10;
  alarm.TotalPoints = 300;
  alarm.PointsOutside = 295;
  a.Clear();
  form->PrfPlotterAlarmEvent(0, alarm);
  for (AppCmdTestClient *c : {&a, &b}) {
    ASSERT_TRUE(c->WaitRecords(1));
    EXPECT_EQ(c->Records().back(),
              AppCmdRecord(71, std::string("\x14\x01\x0a\x00\x00\x00\x2c\x01\x00\x00\x27\x01\x00\x00", 14)));
  }
  window.list.Clear();
  form.reset();
}

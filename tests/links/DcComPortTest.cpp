#include "links/DcComPort.h"
#include "LinkTestSupport.h"
#include "TestSupport.h"
#include "core/settings/RegistryCtrl.h"
#include "tools/headsim/Pty.h"

#include <QFile>
#include <gtest/gtest.h>

using links_test::FakeSerialDevices;
using links_test::PortTableScope;
using links_test::WaitFor;
using testing_support::MessageRecorder;

TEST(ComPortMap, ExplicitThenSettingsThenNthDevice) {
  PortTableScope scope;
  auto &map = TComPortMap::Instance();
  scope.devices.Add("/dev/ttyS0");
  scope.devices.Add("/dev/ttyUSB0");
  EXPECT_EQ(map.DevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(map.DevicePath(2), "/dev/ttyUSB0");
  EXPECT_EQ(map.DevicePath(3), "");
  EXPECT_EQ(map.DevicePath(0), "");
  // Paths of the settings: one that exists (a terminal), one that does not.
  headsim::Pty pty;
  ASSERT_TRUE(pty.Ok());
  const std::string there = pty.SlavePath();
  map.SettingsReader = [&](uint32_t n) {
    return n == 12 ? there : n == 2 ? std::string("/dev/ttyACM2") : std::string();
  };
  EXPECT_EQ(map.DevicePath(2), "/dev/ttyACM2");
  EXPECT_EQ(map.DevicePath(12), there);
  map.SetPath(2, "/tmp/pty-link");
  EXPECT_EQ(map.DevicePath(2), "/tmp/pty-link");
  map.SetPath(2, "");
  EXPECT_EQ(map.DevicePath(2), "/dev/ttyACM2");

  // The numbers whose device is there now: COM2's is not.
  std::vector<std::string> list;
  ListSerialPorts(&list, false);
  EXPECT_EQ(list, (std::vector<std::string>{"COM1", "COM12"}));
  ListSerialPorts(&list, true);
  EXPECT_EQ(list, (std::vector<std::string>{"1", "12"}));
  ListSerialPorts(nullptr, true); // nothing to fill
}

// Paths set in the settings store override the machine's own list, and
// reading stops when the store goes away.
TEST(ComPortMap, ReadsPathsFromTheSettings) {
  PortTableScope scope;
  auto &map = TComPortMap::Instance();
  scope.devices.Add("/dev/ttyS0");
  headsim::Pty pty;
  ASSERT_TRUE(pty.Ok());
  auto store = std::make_unique<TRegistryCtrl>();
  store->SetRegistry(platform::Registry::Open(testing_support::TempDir() + "/registry.db"));
  store->SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  store->WriteString(TComPortMap::SettingsSection, "COM1", "/dev/ttyUSB3");
  store->WriteString(TComPortMap::SettingsSection, "COM4", pty.SlavePath());
  map.UseSettings(store.get());
  EXPECT_EQ(map.DevicePath(1), "/dev/ttyUSB3");
  EXPECT_EQ(map.DevicePath(4), pty.SlavePath());
  EXPECT_EQ(map.DevicePath(2), "");
  // COM1's device is not there (the settings' entry, not the machine's
  // first device, is what COM1 opens).
  EXPECT_EQ(map.PortNumbers(), (std::vector<uint32_t>{4}));
  store.reset();
  EXPECT_EQ(map.DevicePath(1), "/dev/ttyS0");
  map.UseSettings(nullptr);
  EXPECT_EQ(map.DevicePath(4), "");
}

TEST(DcComPort, DescribeAndSettingRules) {
  TDcComPort port;
  EXPECT_EQ(port.Describe(), "COM1:9600,8,None,1");
  port.SetPort(12);
  port.SetBaudRate(br115200);
  port.SetParity(prEven);
  port.SetStopBits(sbOne5StopBits);
  port.SetDataBits(7);
  EXPECT_EQ(port.Describe(), "COM12:115200,7,Even,1.5");
  port.SetBaudRateUser(250000);
  port.SetStopBits(sbTwoStopBits);
  port.SetParity(prSpace);
  EXPECT_EQ(port.Describe(), "COM12:USER,7,Space,2");
  EXPECT_EQ(port.BaudRate(), brUser);
  port.SetDataBits(4);
  EXPECT_EQ(port.DataBits(), 5);
  port.SetDataBits(9);
  EXPECT_EQ(port.DataBits(), 8);
  EXPECT_EQ(BaudRateValue(br2000000), 2000000u);
  EXPECT_STREQ(BaudRateText(br56000), "56000");
}

// A serial node's line from its settings key: the node's own defaults where
// nothing is kept, the kept rate code over the kept rate of its own, and a
// code or number out of range taken as the default or no line.
TEST(DcComPort, LoadsANodesLineFromItsSettingsKey) {
  TRegistryCtrl store;
  store.SetRegistry(platform::Registry::Open(testing_support::TempDir() + "/registry.db"));
  store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  struct Case {
    const char *key;
    int32_t port, rate;
    int baud, sleep; // -1: not kept
    uint32_t wantPort;
    TBaudRate wantBaud;
    uint32_t wantRate, wantSleep;
  };
  const Case cases[] = {
      {"Empty", -1, -1, -1, -1, 0, br19200, 19200, 1},
      {"Kept", 7, 250000, br57600, 20, 7, br57600, 250000, 20},
      {"OwnRate", 3, 250000, brUser, 0, 3, brUser, 250000, 0},
      {"BadCode", -4, -9, brUser + 1, -2, 0, br19200, 0, 0},
  };
  for (const Case &c : cases) {
    if (c.port != -1) store.WriteInteger(c.key, "Port", c.port);
    if (c.rate != -1) store.WriteInteger(c.key, "BaudRate", c.rate);
    if (c.baud != -1) store.WriteByte(c.key, "Baud", uint8_t(c.baud));
    if (c.sleep != -1) store.WriteInteger(c.key, "ComRxSleepTime", c.sleep);
    TDcComPort port;
    EXPECT_EQ(port.LoadSettings(store, c.key, br19200, 19200), c.wantPort) << c.key;
    EXPECT_EQ(port.Port(), c.wantPort) << c.key;
    EXPECT_EQ(port.BaudRate(), c.wantBaud) << c.key;
    EXPECT_EQ(port.BaudRateUser(), c.wantRate) << c.key;
    EXPECT_EQ(port.RxSleepTime(), c.wantSleep) << c.key;
  }
}

struct PortOnPty : ::testing::Test {
  PortTableScope scope;
  MessageRecorder boxes;
  headsim::Pty pty;
  TDcComPort port;
  int opens = 0, closes = 0, tmos = 0;
  std::vector<std::string> lines;
  std::vector<uint32_t> errors;

  void SetUp() override {
    ASSERT_TRUE(pty.Ok()) << pty.Error();
    TComPortMap::Instance().SetPath(5, pty.SlavePath());
    port.SetPort(5);
    port.SetBaudRate(br115200);
    port.OnOpen = [this](QObject *) { ++opens; };
    port.OnClose = [this](QObject *) { ++closes; };
    port.OnTmo = [this](QObject *) { ++tmos; };
    port.OnRxMsg = [this](QObject *, const std::string &l) { lines.push_back(l); };
    port.OnError = [this](QObject *, uint32_t e) { errors.push_back(e); };
  }
};

TEST_F(PortOnPty, OpensWritesAndCutsLinesAtTheEventCharacter) {
  port.Open();
  ASSERT_TRUE(port.IsOpen()) << (boxes.messages.empty() ? "" : boxes.messages[0].text.toStdString());
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(boxes.messages.empty());

  EXPECT_EQ(port.WriteString("hello\n"), 6);
  std::string got;
  ASSERT_TRUE(WaitFor([&] { return (got += pty.ReadAvailable()).size() >= 6; }));
  EXPECT_EQ(got, "hello\n");

  // A line split over two receive events arrives once, whole; two lines in
  // one event come in order.
  pty.Write("$GPGGA,1,");
  ASSERT_TRUE(WaitFor([&] { return port.InQueue() > 0; }));
  EXPECT_TRUE(lines.empty());
  pty.Write("2\nA\nB\n");
  ASSERT_TRUE(WaitFor([&] { return lines.size() >= 3; }));
  EXPECT_EQ(lines, (std::vector<std::string>{"$GPGGA,1,2\n", "A\n", "B\n"}));

  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.IsActive());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(port.WriteString("x"), 0);
}

TEST_F(PortOnPty, ReceiveCharacterEventGivesTheCountWaiting) {
  std::vector<uint32_t> counts;
  std::string read;
  port.SetEvents(evRxChar);
  port.OnRxChar = [&](QObject *, uint32_t n) {
    counts.push_back(n);
    std::string s;
    read.append(s, 0, size_t(port.Read(s, n)));
  };
  port.Open();
  ASSERT_TRUE(port.IsOpen());
  pty.Write("abc");
  ASSERT_TRUE(WaitFor([&] { return read.size() >= 3; }));
  EXPECT_EQ(read, "abc");
  EXPECT_EQ(counts.front(), 3u);
  EXPECT_TRUE(lines.empty()); // no event-character event asked for
}

TEST_F(PortOnPty, WithoutEventsNothingIsDeliveredButReadWorks) {
  port.SetEvents(0);
  port.SetEvTimeout(10);
  port.Open();
  ASSERT_TRUE(port.IsOpen());
  EXPECT_FALSE(port.EventTimerActive());
  pty.Write("line\n");
  ASSERT_TRUE(WaitFor([&] { return port.InQueue() == 5; }));
  EXPECT_TRUE(lines.empty());
  std::string s;
  EXPECT_EQ(port.Read(s, 10), 5);
  EXPECT_EQ(s.substr(0, 5), "line\n");
  EXPECT_EQ(s.size(), 10u);
}

TEST_F(PortOnPty, EventTimeoutDeliversLeftoversOrReportsSilence) {
  port.SetEvents(evRxFlag);
  port.SetEvTimeout(1500);
  port.Open();
  ASSERT_TRUE(port.IsOpen());
  EXPECT_TRUE(port.EventTimerActive());
  // Silent line: the time-out handling fires OnTmo.
  port.DoOnTmo();
  EXPECT_EQ(tmos, 1);
  // Bytes that came without an event are handed over at the time-out.
  pty.Write("no end yet");
  ASSERT_TRUE(WaitFor([&] { return port.InQueue() == 10; }));
  port.DoOnTmo();
  EXPECT_EQ(tmos, 1);
  EXPECT_EQ(port.InQueue(), 0u);
  pty.Write("\n");
  ASSERT_TRUE(WaitFor([&] { return !lines.empty(); }));
  EXPECT_EQ(lines[0], "no end yet\n");

  // Neither event wanted: the leftovers are thrown away.
  port.SetEvents(evError);
  ASSERT_TRUE(port.IsOpen());
  pty.Write("zz");
  ASSERT_TRUE(WaitFor([&] { return port.InQueue() == 2; }));
  port.DoOnTmo();
  EXPECT_EQ(port.InQueue(), 0u);
  EXPECT_EQ(tmos, 1);
}

TEST_F(PortOnPty, InputQueueOverflowIsAnErrorNotAGrowth) {
  port.SetReadBufSize(16);
  port.SetEvents(evRxFlag | evError);
  port.Open();
  ASSERT_TRUE(port.IsOpen());
  pty.Write(std::string(40, 'x'));
  ASSERT_TRUE(WaitFor([&] { return !errors.empty(); }));
  EXPECT_EQ(errors[0], CE_RXOVER);
  EXPECT_EQ(port.InQueue(), 16u);
}

TEST_F(PortOnPty, MissingDeviceLeavesThePortLostUntilItArrives) {
  const std::string link = testing_support::TempDir() + "/com7";
  TComPortMap::Instance().SetPath(7, link);
  port.SetPort(7);
  port.Open();
  ASSERT_TRUE(WaitFor([&] { return !boxes.messages.empty(); }));
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_TRUE(boxes.messages[0].text.startsWith(QString::fromStdString("Unable to open COM7 (" + link + "): ")))
      << boxes.messages[0].text.toStdString();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(port.IsActive());
  EXPECT_TRUE(port.Lost());
  EXPECT_EQ(opens, 0);

  port.CheckDevice(); // still absent: nothing, and no second message
  EXPECT_FALSE(port.IsOpen());
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes.messages.size(), 1u);

  ASSERT_TRUE(QFile::link(QString::fromStdString(pty.SlavePath()), QString::fromStdString(link)));
  port.CheckDevice();
  EXPECT_TRUE(port.IsOpen());
  EXPECT_FALSE(port.Lost());
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(boxes.messages.size(), 1u);
}

TEST_F(PortOnPty, UnpluggedDeviceClosesAndComesBack) {
  const std::string link = testing_support::TempDir() + "/com9";
  ASSERT_TRUE(QFile::link(QString::fromStdString(pty.SlavePath()), QString::fromStdString(link)));
  TComPortMap::Instance().SetPath(9, link);
  port.SetPort(9);
  port.Open();
  ASSERT_TRUE(port.IsOpen());

  pty.Close(); // the adapter is pulled
  ASSERT_TRUE(WaitFor([&] { return !port.IsOpen(); }));
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(port.Lost());
  EXPECT_TRUE(port.IsActive());

  headsim::Pty again; // plugged back in (a new terminal behind the same name)
  ASSERT_TRUE(again.Ok());
  QFile::remove(QString::fromStdString(link));
  ASSERT_TRUE(QFile::link(QString::fromStdString(again.SlavePath()), QString::fromStdString(link)));
  port.CheckDevice();
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(opens, 2);
  pty.Close();
  again.Write("back\n");
  ASSERT_TRUE(WaitFor([&] { return !lines.empty(); }));
  EXPECT_EQ(lines[0], "back\n");

  // Closed by its owner, a lost port does not come back by itself.
  port.Close();
  port.DeviceArrived();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(boxes.messages.empty());
}

TEST_F(PortOnPty, ChangingASettingReopensAnOpenPort) {
  port.Open();
  ASSERT_TRUE(port.IsOpen());
  port.SetBaudRate(br57600);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(closes, 1);
  port.SetDataBits(7); // used at the next open only
  EXPECT_EQ(opens, 2);
}

TEST_F(PortOnPty, SettingsThatThePtyRefusesRaiseOnlyWhenAsked) {
  // A pseudo-terminal takes every line setting but has no modem lines:
  // asking for DTR and RTS must not fail the port.
  port.FlowControl().ControlDtr = dtrEnable;
  port.FlowControl().ControlRts = rtsEnable;
  for (TBaudRate br : {br110, br14400, br56000, br256000, br2000000}) {
    port.SetBaudRate(br);
    EXPECT_NO_THROW(port.Open()) << BaudRateText(br);
    EXPECT_TRUE(port.IsOpen());
  }
  // A user rate of 0 is no rate at all.
  port.Close();
  port.SetBaudRateUser(0);
  EXPECT_THROW(port.Open(), EComState);
  port.SetRaiseErrors(false);
  EXPECT_NO_THROW(port.Open());
  EXPECT_TRUE(port.IsOpen());
}

// A failure is told once, without waiting for anyone, however often the
// line is built again (every application switch rebuilds the links); the
// reporter (event log, status bar) hears each failure and each recovery.
TEST_F(PortOnPty, AFailureIsToldOnceUntilTheLineOpensAgain) {
  struct Reporter : TSerialLineReporter {
    std::vector<std::string> lines;
    void LineFailed(uint32_t, const std::string &text) override { lines.push_back("failed " + text); }
    void LineRecovered(uint32_t, const std::string &text) override { lines.push_back("open " + text); }
  } reporter;
  TComPortMap::Instance().SetLineReporter(&reporter);
  const std::string link = testing_support::TempDir() + "/com21";
  TComPortMap::Instance().SetPath(21, link);
  auto openLine = [] {
    auto line = std::make_unique<TDcComPort>();
    line->SetPort(21);
    line->Open();
    return line;
  };
  for (int build = 0; build < 3; ++build) EXPECT_FALSE(openLine()->IsOpen());
  ASSERT_TRUE(WaitFor([&] { return !boxes.messages.empty(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.messages.size(), 1u);
  const std::string told = boxes.messages[0].text.toStdString();
  EXPECT_EQ(told.rfind("Unable to open COM21 (" + link + "): ", 0), 0u) << told;
  EXPECT_EQ(told.find(":,"), std::string::npos) << told;
  EXPECT_TRUE(boxes.messages[0].modeless);
  ASSERT_EQ(reporter.lines.size(), 1u);
  EXPECT_EQ("failed " + told.substr(std::string("Unable to open ").size()), reporter.lines[0]);

  // The device is there: the line opens, and the recovery is told.
  ASSERT_TRUE(QFile::link(QString::fromStdString(pty.SlavePath()), QString::fromStdString(link)));
  auto line = openLine();
  ASSERT_TRUE(line->IsOpen());
  ASSERT_EQ(reporter.lines.size(), 2u);
  EXPECT_EQ(reporter.lines[1], "open COM21 (" + link + ")");
  EXPECT_TRUE(TComPortMap::Instance().FailedPorts().empty());

  // Gone again: told again, once.
  line->Close();
  QFile::remove(QString::fromStdString(link));
  for (int build = 0; build < 2; ++build) EXPECT_FALSE(openLine()->IsOpen());
  EXPECT_TRUE(WaitFor([&] { return boxes.messages.size() == 2; }));
  EXPECT_EQ(reporter.lines.size(), 3u);
  TComPortMap::Instance().SetLineReporter(nullptr);
}

// Lines that fail together (the link group opens every line in one go) are
// told in one message that lists them by number; a line failing later gets
// its own.
TEST_F(PortOnPty, TheFailuresOfOneStartAreToldInOneMessage) {
  const std::string dir = testing_support::TempDir();
  std::vector<std::unique_ptr<TDcComPort>> lines;
  for (uint32_t n : {34u, 31u, 32u}) {
    TComPortMap::Instance().SetPath(n, dir + "/com" + std::to_string(n));
    lines.push_back(std::make_unique<TDcComPort>());
    lines.back()->SetPort(n);
    lines.back()->Open();
  }
  EXPECT_TRUE(boxes.messages.empty()) << "told once the start is done";
  ASSERT_TRUE(WaitFor([&] { return !boxes.messages.empty(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.messages.size(), 1u);
  const QStringList told = boxes.messages[0].text.split('\n');
  ASSERT_EQ(told.size(), 4) << boxes.messages[0].text.toStdString();
  EXPECT_EQ(told[0], "Unable to open 3 serial lines:");
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i == 2 ? 34 : 31 + i);
    EXPECT_TRUE(told[i + 1].startsWith(QString::fromStdString("COM" + n + " (" + dir + "/com" + n + "): ")))
        << told[i + 1].toStdString();
  }
  EXPECT_TRUE(boxes.messages[0].modeless);

  TComPortMap::Instance().SetPath(35, dir + "/com35");
  TDcComPort later;
  later.SetPort(35);
  later.Open();
  ASSERT_TRUE(WaitFor([&] { return boxes.messages.size() == 2; }));
  EXPECT_TRUE(boxes.messages[1].text.startsWith(QString::fromStdString("Unable to open COM35 (" + dir + "/com35): ")));
}

// "COM n" with no entry is the n-th device of the machine's list, and the
// list shifts when an adapter before it is unplugged. A line opens only the
// device it opened first (known by its stable name), wherever the list
// has it, and stays lost while that device is away; a line built anew for
// the same number does the same.
TEST_F(PortOnPty, ALostLineReopensOnlyTheDeviceItOpened) {
  headsim::Pty sonar, gps, other;
  ASSERT_TRUE(sonar.Ok() && gps.Ok() && other.Ok());
  FakeSerialDevices &devices = scope.devices;
  devices.Add(sonar.SlavePath(), "/dev/serial/by-id/usb-Maker_Sonar_A1-if00", "sonar adapter", "A1");
  devices.Add(gps.SlavePath(), "/dev/serial/by-id/usb-Maker_Gps_B2-if00", "gps adapter", "B2");
  TDcComPort line;
  line.SetPort(2);
  line.Open();
  ASSERT_TRUE(line.IsOpen());
  EXPECT_EQ(line.DevicePath(), gps.SlavePath());

  // The GPS adapter is pulled; another is plugged in. Its place in the list
  // is second now: COM2 by the list is the other adapter.
  gps.Close();
  ASSERT_TRUE(WaitFor([&] { return !line.IsOpen(); }));
  devices.list = {devices.list[0]};
  devices.Add(other.SlavePath(), "/dev/serial/by-id/usb-Maker_Other_C3-if00", "other adapter", "C3");
  EXPECT_EQ(TComPortMap::Instance().DevicePath(2), other.SlavePath());
  line.CheckDevice();
  EXPECT_FALSE(line.IsOpen()) << "the line must not take another adapter";
  EXPECT_TRUE(line.Lost());
  EXPECT_EQ(line.DevicePath(), "");

  // The GPS adapter comes back at a new device file, first in the list.
  headsim::Pty gpsAgain;
  ASSERT_TRUE(gpsAgain.Ok());
  devices.list.insert(devices.list.begin(),
                      platform::SerialDevice{gpsAgain.SlavePath(), "/dev/serial/by-id/usb-Maker_Gps_B2-if00", "gps adapter", {}, "B2"});
  line.CheckDevice();
  ASSERT_TRUE(line.IsOpen());
  EXPECT_EQ(line.WriteString("fix\n"), 4);
  std::string got;
  ASSERT_TRUE(WaitFor([&] { return (got += gpsAgain.ReadAvailable()).size() >= 4; }));
  EXPECT_EQ(got, "fix\n");

  // The links built again: a new line on COM2 opens the GPS adapter too.
  line.Close();
  TDcComPort rebuilt;
  rebuilt.SetPort(2);
  rebuilt.Open();
  ASSERT_TRUE(rebuilt.IsOpen());
  EXPECT_EQ(rebuilt.DevicePath(), gpsAgain.SlavePath());
  // A device the operator chooses for the number (its entry changes) is
  // what the number opens from then on.
  rebuilt.Close();
  TComPortMap::Instance().SetPath(2, other.SlavePath());
  rebuilt.Open();
  EXPECT_EQ(rebuilt.DevicePath(), other.SlavePath());
}
